// The per-frame pipeline: from a tracked pose to the display and the window or pane looked at,
// the gaze point and its dot.
#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <span>

#include "app/app_delegate.h"
#include "platform/displays.h"
#include "tracking/tracking_log.h"

namespace orvanti {

namespace {

using platform::InputEventType;

// Input newer than this means the user is using the mouse: no switch under their hand.
constexpr double mouseActivityWindow = 1.5;
// The head shift is tried at these fractions of its full size, largest first.
constexpr std::array<double, 4> headShiftScales{1.0, 0.75, 0.5, 0.25};
// The shift may bring two displays' dots no closer than this share of their unshifted gap...
constexpr double keptGapShare = 0.5;
// ...nor closer than this many degrees (unless they were that close already).
constexpr double smallestKeptGap = 2.0;
// How far inside (or outside) the display an eye prediction must be to count, in display
// fractions.
constexpr double eyeVoteMargin = 0.02;

// Seconds since the last input of that type; none since the monitor started reads as long ago.
double inputAge(const platform::SystemEvents& events, InputEventType type) {
    return events.secondsSinceLastEvent(type).value_or(std::numeric_limits<double>::infinity());
}

const Display* displayWithUUID(const std::vector<Display>& displays, const std::string& uuid) {
    const auto it = std::find_if(displays.begin(), displays.end(),
                                 [&](const Display& d) { return d.uuid == uuid; });
    return it == displays.end() ? nullptr : &*it;
}

// Whether every calibrated display is connected: then the stored table is the connected one.
bool allConnected(const CalibrationTable& stored, const std::vector<Display>& displays) {
    return std::all_of(stored.begin(), stored.end(), [&](const auto& entry) {
        return displayWithUUID(displays, entry.first) != nullptr;
    });
}

// Distance to the nearest edge of the unit square: positive inside, negative outside.
double insideBy(Point p) {
    return std::min({p.x, 1 - p.x, p.y, 1 - p.y});
}

// Where the eyes alone say the user looks on that display, in display fractions.
std::optional<Point> eyePrediction(const Pose& pose, const std::string& uuid,
                                   const CalibrationTable& calibrations) {
    const auto it = calibrations.find(uuid);
    if (it == calibrations.end()) return std::nullopt;
    const GazeModel* model = it->second.eyeModel();
    if (!model) return std::nullopt;
    const auto features = pose.gazeFeatures(it->second.referenceFaceHeight, true);
    if (!features) return std::nullopt;
    return model->predict(*features);
}

// The gap between displays that a head shift must keep, from their calibrated dots: a shift
// learned on one display must never make two displays hard to tell apart.
double gapToKeep(const ScreenDots& calibrated) {
    return std::max(keptGapShare * GazeClassifier::gap(calibrated), smallestKeptGap);
}

// Moves every display's dots (the table's keys are the calibrations') to their calibrated place
// plus the largest share of the display's head shift that keeps the displays `gap` apart.
void placeShifted(ScreenDots& screens, const CalibrationTable& calibrations,
                  std::span<const CalPoint> shifts, double gap) {
    const auto place = [&](double k) {
        auto shift = shifts.begin();
        auto calibration = calibrations.begin();
        for (auto& [uuid, dots] : screens) {
            for (std::size_t i = 0; i < dots.size(); ++i) {
                const CalPoint base = calibration->second.dots[i];
                dots[i] = {base.yaw + k * shift->yaw, base.pitch + k * shift->pitch};
            }
            ++shift;
            ++calibration;
        }
    };
    if (calibrations.size() < 2) {
        place(1.0);
        return;
    }
    for (const double k : headShiftScales) {
        place(k);
        if (GazeClassifier::gap(screens) >= gap) return;
    }
    place(0.0);
}

}  // namespace

void AppDelegate::handle(const std::optional<Pose>& pose) {
    state.pose = pose;
    if (calibration) {
        // The tracker does not say why a frame has no pose, so none is never taken for a face
        // too small.
        calibration->add(pose, false);
        return;
    }

    if (!pose || !status().is(Status::Kind::tracking)) {
        // Where the user last looked stays readable; only what would act on it goes.
        classifier.hold();
        pendingTarget.reset();
        gazeDot.hide();
        state.gazeDisplay = std::nullopt;
        return;
    }
    const Pose& p = *pose;

    const CalibrationTable& calibrations = frameCalibrations();
    const double now = services.clock.media();
    lastPose = TimedPose{p, now};

    const ScreenDots& screens = frameScreens(p);

    // The classifier compares head directions as seen from the calibration distance.
    const Pose normalized = p.normalized(frameTables.referenceFaceHeight);

    // Only until the classifier holds a display is the nearest one looked up (and copied).
    std::optional<std::string> nearest;
    if (!classifier.current()) nearest = GazeClassifier::nearestScreen(normalized, screens);
    const std::optional<std::string>& faced = classifier.current() ? classifier.current() : nearest;
    const Display* facedDisplay = faced ? displayWithUUID(displays, *faced) : nullptr;
    state.gazeDisplay =
        facedDisplay ? std::optional<std::string>(facedDisplay->name) : std::nullopt;
    state.facingUUID = faced;

    const std::optional<Point> gaze =
        facedDisplay ? smoothedGazePoint(p, *facedDisplay, calibrations) : std::nullopt;
    state.gazePoint = gaze;
    if (gaze && faced) TrackingLog::gaze(*faced, *gaze, p.eyeX.has_value());

    if (gaze && settings.showGazeDot()) {
        gazeDot.show(*gaze);
    } else {
        gazeDot.hide();
    }

    // A pointer resting on a display without a calibration means the user works there: nothing
    // may pull the focus away, and the classifier starts over once the pointer leaves.
    const Point pointer = services.windowServer.pointerPosition().value_or(Point{});
    if (const Display* under = Displays::find(pointer, displays);
        under && !calibrations.contains(under->uuid)) {
        classifier.restart(std::nullopt);
        pendingTarget.reset();
        return;
    }

    const bool typing =
        settings.pauseWhileTyping() &&
        inputAge(services.systemEvents, InputEventType::keyDown) < settings.typingGraceSeconds();
    if (typing || mouseRecentlyUsed()) {
        classifier.hold();
        pendingTarget.reset();
        return;
    }

    // The eyes are asked about a move away from the display in use before this frame: the
    // classifier changes `current` only after its last vote.
    struct VoteInput {
        const Pose& pose;
        const std::optional<std::string>& from;
        const CalibrationTable& calibrations;
    } const voteInput{p, classifier.current(), calibrations};
    const auto target =
        classifier.update(normalized, screens, settings.dwellMs() / 1000, settings.switchPoint(),
                          now, [input = &voteInput](const std::string& to) {
                              return eyeVote(input->pose, input->from, to, input->calibrations);
                          });

    if (target) {
        if (const Display* display = displayWithUUID(displays, *target)) {
            pendingTarget.reset();
            const std::optional<Point> at =
                settings.focusWithinScreen() ? gazePoint(p, *display, calibrations) : std::nullopt;
            focus.focus(*display, displays, at);
            return;
        }
        // A display no longer connected: carry on within the screen.
    }

    ++frameCount;
    // The window and pane search is the costly part: every second frame is often enough.
    if (!settings.focusWithinScreen() || !gaze || frameCount % 2 != 0) return;
    const auto looked = focus.target(*gaze);
    if (!looked) {
        pendingTarget.reset();
    } else if (!looked->same(pendingTarget)) {
        pendingTarget = looked;
        pendingSince = now;
    } else if (now - pendingSince >= settings.withinDwellMs() / 1000) {
        pendingTarget.reset();
        focus.apply(*looked, displays, settings.allowClick());
    }
}

CalibrationTable AppDelegate::connectedCalibration() const {
    CalibrationTable table;
    const auto& stored = settings.calibration();
    for (const auto& display : displays) {
        if (auto it = stored.find(display.uuid); it != stored.end()) {
            table.insert_or_assign(display.uuid, it->second);
        } else {
            table.erase(display.uuid);
        }
    }
    return table;
}

std::size_t AppDelegate::connectedCalibrationCount() const {
    const auto& stored = settings.calibration();
    return static_cast<std::size_t>(std::count_if(stored.begin(), stored.end(), [&](const auto& e) {
        return displayWithUUID(displays, e.first) != nullptr;
    }));
}

const CalibrationTable& AppDelegate::frameCalibrations() {
    FrameTables& t = frameTables;
    // Usually every calibrated display is connected: the frame then reads the stored table as it
    // is instead of a copy of every calibration with its samples.
    const CalibrationTable& stored = settings.calibration();
    if (!t.stale) return t.subset ? *t.subset : stored;

    t.subset.reset();
    if (!allConnected(stored, displays)) t.subset = connectedCalibration();
    const CalibrationTable& calibrations = t.subset ? *t.subset : stored;
    t.headShifts.clear();
    t.screens.clear();
    t.referenceFaceHeight = 0;
    for (const auto& [uuid, c] : calibrations) {
        t.headShifts.push_back(c.headShift());
        t.screens.emplace(uuid, c.dots);
        t.referenceFaceHeight += c.referenceFaceHeight;
    }
    if (!calibrations.empty()) {
        t.referenceFaceHeight /= static_cast<double>(calibrations.size());
    }
    t.shifts.assign(calibrations.size(), CalPoint{});
    t.keptGap = gapToKeep(t.screens);
    t.stale = false;
    return calibrations;
}

ScreenDots AppDelegate::adjustedScreens(const Pose& pose, const CalibrationTable& calibrations) {
    ScreenDots screens;
    std::vector<CalPoint> shifts;
    shifts.reserve(calibrations.size());
    for (const auto& [uuid, c] : calibrations) {
        screens.emplace(uuid, c.dots);
        shifts.push_back(c.shift(pose));
    }
    placeShifted(screens, calibrations, shifts, gapToKeep(screens));
    return screens;
}

const ScreenDots& AppDelegate::frameScreens(const Pose& pose) {
    FrameTables& t = frameTables;
    const CalibrationTable& calibrations = frameCalibrations();
    for (std::size_t i = 0; i < t.headShifts.size(); ++i) t.shifts[i] = t.headShifts[i].at(pose);
    placeShifted(t.screens, calibrations, t.shifts, t.keptGap);
    return t.screens;
}

std::optional<Point> AppDelegate::smoothedGazePoint(const Pose& pose, const Display& display,
                                                    const CalibrationTable& calibrations) {
    const auto raw = gazePoint(pose, display, calibrations);
    if (!raw) return std::nullopt;
    // The filters smooth within one display; carried over, they would drag the point across.
    if (gazeDisplay != display.uuid) {
        gazeDisplay = display.uuid;
        gazeXFilter.reset();
        gazeYFilter.reset();
    }
    const double t = services.clock.media();
    return Point{gazeXFilter.filter(raw->x, t), gazeYFilter.filter(raw->y, t)};
}

std::optional<Point> AppDelegate::gazePoint(const Pose& pose, const Display& display,
                                            const CalibrationTable& calibrations) const {
    const auto it = calibrations.find(display.uuid);
    if (it == calibrations.end()) return std::nullopt;
    const auto e = it->second.estimate(pose);
    if (!e) return std::nullopt;
    const Rect& b = display.bounds;
    return Point{b.minX() + e->x * b.width(), b.minY() + e->y * b.height()};
}

bool AppDelegate::mouseRecentlyUsed() const {
    const auto& events = services.systemEvents;
    if (events.pressedMouseButtons() != 0) return true;
    double newest = std::numeric_limits<double>::infinity();
    for (const auto type :
         {InputEventType::mouseMoved, InputEventType::leftMouseDown, InputEventType::rightMouseDown,
          InputEventType::leftMouseDragged, InputEventType::scrollWheel}) {
        newest = std::min(newest, inputAge(events, type));
    }
    return newest < mouseActivityWindow;
}

std::optional<bool> AppDelegate::eyeVote(const Pose& pose, const std::optional<std::string>& from,
                                         const std::string& to,
                                         const CalibrationTable& calibrations) {
    if (!from || calibrations.empty()) return std::nullopt;
    const auto a = eyePrediction(pose, *from, calibrations);
    if (!a) return std::nullopt;
    const auto b = eyePrediction(pose, to, calibrations);
    if (!b) return std::nullopt;
    const double inA = insideBy(*a);
    const double inB = insideBy(*b);
    if (inB > eyeVoteMargin && inA < -eyeVoteMargin) return true;
    if (inA > eyeVoteMargin && inB < -eyeVoteMargin) return false;
    return std::nullopt;
}

}  // namespace orvanti
