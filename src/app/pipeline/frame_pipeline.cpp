#include "app/pipeline/frame_pipeline.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <span>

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

FramePipeline::FramePipeline(Services services, Settings& settings, AppState& state,
                             FocusManager& focus, const std::vector<Display>& displays, Gates gates)
    : services_(services),
      settings_(settings),
      state_(state),
      focus_(focus),
      displays_(displays),
      gates_(std::move(gates)),
      // The tables are prepared again from the stored value on the next frame.
      calibrationChanged_(settings.calibration.subscribe(
          [this](const CalibrationTable&) { tables_.stale = true; })) {}

void FramePipeline::handle(const std::optional<Pose>& pose) {
    state_.pose = pose;
    if (gates_.calibration(pose)) return;
    if (!pose || !gates_.tracking()) {
        // Where the user last looked stays readable; only what would act on it goes.
        hold();
        services_.gazeDot.hide();
        state_.gazeDisplay = std::nullopt;
        return;
    }
    const Pose& p = *pose;

    const CalibrationTable& calibrations = frameCalibrations();
    const double now = services_.clock.media();
    lastPose_ = TimedPose{p, now};

    const ScreenDots& screens = frameScreens(p);
    // The classifier compares head directions as seen from the calibration distance.
    const Pose normalized = p.normalized(tables_.referenceFaceHeight);
    const std::optional<Point> gaze = followGaze(p, normalized, screens, calibrations);

    if (pointerOnUncalibratedDisplay(calibrations)) {
        // The user works there: nothing may pull the focus away, and the classifier starts over
        // once the pointer leaves.
        restart(std::nullopt);
        hold();
        return;
    }
    if (userBusy()) {
        hold();
        return;
    }
    if (switchDisplay(p, normalized, screens, calibrations, now)) return;
    dwellWithin(gaze, now);
}

void FramePipeline::restart(const std::optional<std::string>& display) {
    classifier_.restart(display);
}

void FramePipeline::hold() {
    classifier_.hold();
    pendingTarget_.reset();
}

std::optional<Point> FramePipeline::followGaze(const Pose& p, const Pose& normalized,
                                               const ScreenDots& screens,
                                               const CalibrationTable& calibrations) {
    // Only until the classifier holds a display is the nearest one looked up (and copied).
    std::optional<std::string> nearest;
    const auto& current = classifier_.current();
    if (!current) nearest = GazeClassifier::nearestScreen(normalized, screens);
    const std::optional<std::string>& faced = current ? current : nearest;
    const Display* facedDisplay = faced ? displayWithUUID(displays_, *faced) : nullptr;
    state_.gazeDisplay =
        facedDisplay ? std::optional<std::string>(facedDisplay->name) : std::nullopt;
    state_.facingUUID = faced;

    const std::optional<Point> gaze =
        facedDisplay ? smoothedGazePoint(p, *facedDisplay, calibrations) : std::nullopt;
    state_.gazePoint = gaze;
    if (gaze && faced) TrackingLog::gaze(*faced, *gaze, p.eyeX.has_value());

    if (gaze && settings_.showGazeDot()) {
        services_.gazeDot.show(*gaze);
    } else {
        services_.gazeDot.hide();
    }
    return gaze;
}

bool FramePipeline::pointerOnUncalibratedDisplay(const CalibrationTable& calibrations) const {
    const Point pointer = services_.windowServer.pointerPosition().value_or(Point{});
    const Display* under = Displays::find(pointer, displays_);
    return under && !calibrations.contains(under->uuid);
}

bool FramePipeline::userBusy() const {
    const bool typing =
        settings_.pauseWhileTyping() &&
        inputAge(services_.systemEvents, InputEventType::keyDown) < settings_.typingGraceSeconds();
    return typing || mouseRecentlyUsed();
}

bool FramePipeline::switchDisplay(const Pose& p, const Pose& normalized, const ScreenDots& screens,
                                  const CalibrationTable& calibrations, double now) {
    // The eyes are asked about a move away from the display in use before this frame: the
    // classifier changes `current` only after its last vote.
    struct VoteInput {
        const Pose& pose;
        const std::optional<std::string>& from;
        const CalibrationTable& calibrations;
    } const voteInput{p, classifier_.current(), calibrations};
    const auto target =
        classifier_.update(normalized, screens, settings_.dwellMs() / 1000, settings_.switchPoint(),
                           now, [input = &voteInput](const std::string& to) {
                               return eyeVote(input->pose, input->from, to, input->calibrations);
                           });
    if (!target) return false;
    const Display* display = displayWithUUID(displays_, *target);
    // A display no longer connected: carry on within the screen.
    if (!display) return false;
    pendingTarget_.reset();
    const std::optional<Point> at =
        settings_.focusWithinScreen() ? gazePoint(p, *display, calibrations) : std::nullopt;
    focus_.focus(*display, displays_, at);
    return true;
}

void FramePipeline::dwellWithin(const std::optional<Point>& gaze, double now) {
    ++frameCount_;
    // The window and pane search is the costly part: every second frame is often enough.
    if (!settings_.focusWithinScreen() || !gaze || frameCount_ % 2 != 0) return;
    const auto looked = focus_.target(*gaze);
    if (!looked) {
        pendingTarget_.reset();
    } else if (!looked->same(pendingTarget_)) {
        pendingTarget_ = looked;
        pendingSince_ = now;
    } else if (now - pendingSince_ >= settings_.withinDwellMs() / 1000) {
        pendingTarget_.reset();
        focus_.apply(*looked, displays_, settings_.allowClick());
    }
}

CalibrationTable FramePipeline::connectedCalibration(const CalibrationTable& stored,
                                                     const std::vector<Display>& displays) {
    CalibrationTable table;
    for (const auto& display : displays) {
        if (auto it = stored.find(display.uuid); it != stored.end()) {
            table.insert_or_assign(display.uuid, it->second);
        } else {
            table.erase(display.uuid);
        }
    }
    return table;
}

const CalibrationTable& FramePipeline::frameCalibrations() {
    Tables& t = tables_;
    // Usually every calibrated display is connected: the frame then reads the stored table as it
    // is instead of a copy of every calibration with its samples.
    const CalibrationTable& stored = settings_.calibration();
    if (!t.stale) return t.subset ? *t.subset : stored;

    t.subset.reset();
    if (!allConnected(stored, displays_)) t.subset = connectedCalibration(stored, displays_);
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

ScreenDots FramePipeline::adjustedScreens(const Pose& pose, const CalibrationTable& calibrations) {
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

const ScreenDots& FramePipeline::frameScreens(const Pose& pose) {
    Tables& t = tables_;
    const CalibrationTable& calibrations = frameCalibrations();
    for (std::size_t i = 0; i < t.headShifts.size(); ++i) t.shifts[i] = t.headShifts[i].at(pose);
    placeShifted(t.screens, calibrations, t.shifts, t.keptGap);
    return t.screens;
}

std::optional<std::string> FramePipeline::nearestScreen(const Pose& pose) {
    const ScreenDots& screens = frameScreens(pose);
    return GazeClassifier::nearestScreen(pose.normalized(tables_.referenceFaceHeight), screens);
}

std::optional<Point> FramePipeline::smoothedGazePoint(const Pose& pose, const Display& display,
                                                      const CalibrationTable& calibrations) {
    const auto raw = gazePoint(pose, display, calibrations);
    if (!raw) return std::nullopt;
    // The filters smooth within one display; carried over, they would drag the point across.
    if (gazeDisplay_ != display.uuid) {
        gazeDisplay_ = display.uuid;
        gazeXFilter_.reset();
        gazeYFilter_.reset();
    }
    const double t = services_.clock.media();
    return Point{gazeXFilter_.filter(raw->x, t), gazeYFilter_.filter(raw->y, t)};
}

std::optional<Point> FramePipeline::gazePoint(const Pose& pose, const Display& display,
                                              const CalibrationTable& calibrations) const {
    const auto it = calibrations.find(display.uuid);
    if (it == calibrations.end()) return std::nullopt;
    const auto e = it->second.estimate(pose);
    if (!e) return std::nullopt;
    const Rect& b = display.bounds;
    return Point{b.minX() + e->x * b.width(), b.minY() + e->y * b.height()};
}

bool FramePipeline::mouseRecentlyUsed() const {
    const auto& events = services_.systemEvents;
    if (events.pressedMouseButtons() != 0) return true;
    double newest = std::numeric_limits<double>::infinity();
    for (const auto type :
         {InputEventType::mouseMoved, InputEventType::leftMouseDown, InputEventType::rightMouseDown,
          InputEventType::leftMouseDragged, InputEventType::scrollWheel}) {
        newest = std::min(newest, inputAge(events, type));
    }
    return newest < mouseActivityWindow;
}

std::optional<bool> FramePipeline::eyeVote(const Pose& pose, const std::optional<std::string>& from,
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
