// The user's clicks as ground truth (drift check, click learning), the display list with its
// layout watch, and what a finished calibration changes.
#include <algorithm>
#include <cmath>

#include "app/app_delegate.h"
#include "platform/displays.h"

namespace orvanti {

namespace {

using Kind = AppDelegate::Status::Kind;

// A pose older than this says nothing about where the user looked when clicking.
constexpr double freshPose = 0.25;
// Distances between the gaze estimate and the click, in fractions of the display.
constexpr double hitDistance = 0.35;
constexpr double learnDistance = 0.45;

std::optional<std::string> joinedNames(const std::vector<Display>& list) {
    if (list.empty()) return std::nullopt;
    std::string names;
    for (const auto& display : list) {
        if (!names.empty()) names += ", ";
        names += display.name;
    }
    return names;
}

double distance(Point a, Point b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// Where B lies seen from A; ties between the axes count as horizontal, dx = 0 as left.
enum class Direction { left, right, above, below };

Direction direction(const Rect& a, const Rect& b) {
    const double dx = b.midX() - a.midX();
    const double dy = b.midY() - a.midY();
    if (std::abs(dx) >= std::abs(dy)) return dx > 0 ? Direction::right : Direction::left;
    return dy > 0 ? Direction::below : Direction::above;
}

}  // namespace

// The conditions under which a click says where the user looked, cheapest first: the handler
// runs for every click on the desktop.
std::optional<AppDelegate::ClickContext> AppDelegate::clickContext(Point click) const {
    if (windows_.calibration()) return std::nullopt;
    if (!status().is(Kind::tracking)) return std::nullopt;
    const auto& lastPose = pipeline_.lastPose();
    if (!lastPose || !(services_.clock.media() - lastPose->time < freshPose)) {
        return std::nullopt;
    }
    const auto display = Displays::containing(click, displays_);
    if (!display || !settings_.calibration().contains(display->uuid)) return std::nullopt;
    const Rect& b = display->bounds;
    const Point target{(click.x - b.minX()) / b.width(), (click.y - b.minY()) / b.height()};
    return ClickContext{*display, target, lastPose->pose};
}

void AppDelegate::handleClick(std::optional<Point> location) {
    const Point at =
        location ? *location : services_.windowServer.pointerPosition().value_or(Point{0, 0});
    checkDrift(at);
    learnFromClick(at);
}

void AppDelegate::checkDrift(Point click) {
    const auto context = clickContext(click);
    if (!context) return;
    const std::string& uuid = context->display.uuid;
    const Pose& pose = context->pose;

    const CalibrationTable& calibrations = pipeline_.frameCalibrations();
    const auto nearest = pipeline_.nearestScreen(pose);

    bool miss = false;
    if (calibrations.size() >= 2 && nearest && *nearest != uuid) {
        // The head pointed at another display altogether.
        miss = true;
    } else {
        const auto estimate = calibrations.at(uuid).estimate(pose);
        if (!estimate) return;
        miss = distance(*estimate, context->target) > hitDistance;
    }

    const bool drifted = drift_.record(uuid, miss);
    if (state_.layoutChanged() && drift_.checksOut(uuid)) {
        // The clicks prove the new arrangement good.
        acceptLayout();
        refresh();
    }
    if (drifted) {
        auto list = state_.driftedDisplays();
        list.push_back(uuid);
        state_.driftedDisplays = std::move(list);
        refresh();
        notifyDrift(context->display);
    }
}

void AppDelegate::learnFromClick(Point click) {
    if (!settings_.learnFromClicks()) return;
    const auto context = clickContext(click);
    if (!context) return;
    const std::string& uuid = context->display.uuid;
    const Pose& pose = context->pose;
    const Point target = context->target;

    CalibrationTable table = settings_.calibration();
    ScreenCalibration& learned = table.at(uuid);
    // The head offset learns from every click, whatever the estimate says.
    learned.addHeadOffset(pose, target);
    const auto estimate = learned.estimate(pose);
    const bool close = estimate && distance(*estimate, target) <= learnDistance;
    // A click far from the estimate, or on a display the classifier does not think in use, is
    // more likely a glance elsewhere than a look at the click.
    if (close && pipeline_.classifier().current() == uuid) {
        learned.addClick(GazeSample::from(pose, target.x, target.y));
    }
    settings_.calibration = std::move(table);
}

void AppDelegate::reloadDisplays() {
    const auto before = displays_;
    displays_ = Displays::all(services_.displaySource);
    pipeline_.displaysChanged();
    state_.displays = displays_;
    // Its overlays and targets belong to the screens as they were.
    if (auto* run = windows_.calibration()) run->finish(std::nullopt);
    restartClassifier();

    const auto uuids = [](const std::vector<Display>& list) {
        std::set<std::string> set;
        for (const auto& display : list) set.insert(display.uuid);
        return set;
    };
    if (!before.empty() && uuids(before) != uuids(displays_)) {
        // The user has likely moved or reseated: let drift show after fewer clicks.
        std::vector<std::string> calibrated;
        for (const auto& [uuid, c] : connectedCalibration()) calibrated.push_back(uuid);
        drift_.watchClosely(calibrated);
    }
    checkLayout();
    notifyNewDisplays(before);
    refresh();
}

void AppDelegate::checkLayout() {
    std::vector<Display> calibrated;
    for (const auto& display : displays_) {
        const auto& stored = settings_.calibration();
        const auto it = stored.find(display.uuid);
        if (it == stored.end()) continue;
        calibrated.push_back(display);
        // The first arrangement seen becomes the reference.
        if (!it->second.bounds) {
            CalibrationTable table = stored;
            table.at(display.uuid).bounds = display.bounds;
            settings_.calibration = std::move(table);
        }
    }

    bool changed = false;
    const auto& stored = settings_.calibration();
    for (std::size_t i = 0; i < calibrated.size(); ++i) {
        for (std::size_t j = i + 1; j < calibrated.size(); ++j) {
            const auto& was = stored.at(calibrated[i].uuid).bounds;
            const auto& wasOther = stored.at(calibrated[j].uuid).bounds;
            if (!was || !wasOther) continue;
            if (direction(calibrated[i].bounds, calibrated[j].bounds) !=
                direction(*was, *wasOther)) {
                changed = true;
            }
        }
    }

    if (changed && !state_.layoutChanged()) {
        std::vector<std::string> uuids;
        for (const auto& display : calibrated) uuids.push_back(display.uuid);
        drift_.watchClosely(uuids);
    }
    state_.layoutChanged = changed;
}

void AppDelegate::acceptLayout() {
    for (const auto& display : displays_) {
        if (!settings_.calibration().contains(display.uuid)) continue;
        CalibrationTable table = settings_.calibration();
        table.at(display.uuid).bounds = display.bounds;
        settings_.calibration = std::move(table);
    }
    state_.layoutChanged = false;
}

std::vector<Display> AppDelegate::uncalibratedDisplays() const {
    std::vector<Display> list;
    const auto& stored = settings_.calibration();
    for (const auto& display : displays_) {
        if (!stored.contains(display.uuid)) list.push_back(display);
    }
    return list;
}

std::optional<std::string> AppDelegate::uncalibratedNames() const {
    return joinedNames(uncalibratedDisplays());
}

std::optional<std::string> AppDelegate::driftedNames() const {
    std::vector<Display> list;
    const auto& drifted = state_.driftedDisplays();
    for (const auto& display : displays_) {
        if (std::find(drifted.begin(), drifted.end(), display.uuid) != drifted.end()) {
            list.push_back(display);
        }
    }
    return joinedNames(list);
}

void AppDelegate::notifyNewDisplays(const std::vector<Display>& before) {
    if (!settings_.onboardingCompleted()) return;
    // The first reading at launch finds every display new.
    if (before.empty()) return;
    // Without any calibration the status already asks for one.
    if (connectedCalibration().empty()) return;
    std::vector<Display> found;
    for (const auto& display : uncalibratedDisplays()) {
        const bool known = std::any_of(before.begin(), before.end(),
                                       [&](const Display& d) { return d.uuid == display.uuid; });
        if (!known && notifiedNewDisplays_.insert(display.uuid).second) found.push_back(display);
    }
    if (auto names = joinedNames(found)) notifyNewDisplaysFound(*names);
}

void AppDelegate::calibrationEnded(const std::optional<CalibrationTable>& results) {
    if (results) {
        CalibrationTable merged = settings_.calibration();
        for (const auto& [uuid, result] : *results) merged.insert_or_assign(uuid, result);
        settings_.calibration = merged;

        std::vector<std::string> calibrated;
        for (const auto& [uuid, result] : *results) calibrated.push_back(uuid);
        drift_.reset(calibrated);
        auto drifted = state_.driftedDisplays();
        std::erase_if(drifted, [&](const std::string& uuid) { return results->contains(uuid); });
        state_.driftedDisplays = drifted;
        checkLayout();
    }
    restartClassifier();
    refresh();
}

}  // namespace orvanti
