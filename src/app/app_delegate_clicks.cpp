// The user's clicks as ground truth (drift check, click learning), and the display list with its
// layout watch.
#include "app/app_delegate.h"

#include "platform/displays.h"

namespace orvanti {

namespace {

std::optional<std::string> joinedNames(const std::vector<Display>& list) {
    if (list.empty()) return std::nullopt;
    std::string names;
    for (const auto& display : list) {
        if (!names.empty()) names += ", ";
        names += display.name;
    }
    return names;
}

}  // namespace

void AppDelegate::handleClick(std::optional<Point> location) {
    const Point at =
        location.value_or(services.windowServer.pointerPosition().value_or(Point{0, 0}));
    checkDrift(at);
    learnFromClick(at);
}

void AppDelegate::checkDrift(Point /*click*/) {}

void AppDelegate::learnFromClick(Point /*click*/) {}

void AppDelegate::reloadDisplays() {
    const auto before = displays;
    displays = Displays::all(services.displaySource);
    state.displays = displays;
    if (calibration) calibration->finish(std::nullopt);
    restartClassifier();
    checkLayout();
    notifyNewDisplays(before);
    refresh();
}

void AppDelegate::checkLayout() {}

void AppDelegate::acceptLayout() {}

std::vector<Display> AppDelegate::uncalibratedDisplays() const {
    std::vector<Display> list;
    const auto& stored = settings.calibration();
    for (const auto& display : displays) {
        if (!stored.contains(display.uuid)) list.push_back(display);
    }
    return list;
}

std::optional<std::string> AppDelegate::uncalibratedNames() const {
    return joinedNames(uncalibratedDisplays());
}

std::optional<std::string> AppDelegate::driftedNames() const {
    std::vector<Display> list;
    const auto& drifted = state.driftedDisplays();
    for (const auto& display : displays) {
        if (std::find(drifted.begin(), drifted.end(), display.uuid) != drifted.end()) {
            list.push_back(display);
        }
    }
    return joinedNames(list);
}

void AppDelegate::notifyNewDisplays(const std::vector<Display>& /*before*/) {}

}  // namespace orvanti
