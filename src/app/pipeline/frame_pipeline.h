#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/geometry.h"
#include "core/published.h"
#include "focus/focus_manager.h"
#include "focus/window_ref.h"
#include "platform/display_source.h"
#include "platform/gaze_dot_view.h"
#include "platform/system_events.h"
#include "platform/window_server.h"
#include "state/app_state.h"
#include "state/settings.h"
#include "tracking/gaze_classifier.h"
#include "tracking/one_euro_filter.h"
#include "tracking/pose.h"
#include "tracking/screen_calibration.h"

namespace orvanti {

// A tracked pose with the media-clock time it arrived.
struct TimedPose {
    Pose pose;
    double time = 0;
    friend bool operator==(const TimedPose&, const TimedPose&) = default;
};

// From each tracked pose to the display and the window or pane looked at: publishes the pose and
// the gaze point, shows the gaze dot, pauses while the mouse or the keyboard is in use, asks the
// classifier whether the user turned to another display and focuses it, and otherwise focuses
// what has been looked at within the display for the dwell. Main thread only; free of Qt.
//
// A frame copies and allocates nothing once its tables are prepared: what it needs of the
// calibrations is kept between frames and prepared again only after they or the displays changed.
class FramePipeline {
public:
    // The services a frame uses; they must outlive the pipeline.
    struct Services {
        const Clock& clock;
        platform::WindowServer& windowServer;
        platform::SystemEvents& systemEvents;
        platform::GazeDotView& gazeDot;
    };
    // What a frame asks of the core around the pipeline.
    struct Gates {
        // A running calibration takes every frame in place of the pipeline: true when it took it.
        std::function<bool(const std::optional<Pose>&)> calibration;
        // Whether frames may act now: the overall status is tracking.
        std::function<bool()> tracking;
    };

    // Reads the connected displays from `displays`, whose owner calls displaysChanged() after
    // changing them. Everything referred to must outlive the pipeline.
    FramePipeline(Services services, Settings& settings, AppState& state, FocusManager& focus,
                  const std::vector<Display>& displays, Gates gates);
    FramePipeline(const FramePipeline&) = delete;
    FramePipeline& operator=(const FramePipeline&) = delete;

    // One processed frame from the tracker: its pose, or none without a usable face.
    void handle(const std::optional<Pose>& pose);
    // The classifier starts over on that display (a UUID; none: on the one faced next).
    void restart(const std::optional<std::string>& display);
    // Nothing may switch now: the display the classifier waits on and the pending target go.
    void hold();
    // The last pose that reached the tracking steps, with its media-clock time.
    const std::optional<TimedPose>& lastPose() const { return lastPose_; }
    // The connected displays changed: the frame's tables are prepared again.
    void displaysChanged() { tables_.stale = true; }

    const GazeClassifier& classifier() const { return classifier_; }
    // The within-screen target waiting for its dwell, and since when (media clock).
    const std::optional<FocusTarget>& pendingTarget() const { return pendingTarget_; }
    double pendingSince() const { return pendingSince_; }
    // Frames that reached the within-screen step.
    int frameCount() const { return frameCount_; }
    // The display UUID whose gaze filters hold state (not AppState::gazeDisplay, a name), and
    // the filter of the gaze point's x.
    const std::optional<std::string>& gazeDisplay() const { return gazeDisplay_; }
    const OneEuroFilter& gazeXFilter() const { return gazeXFilter_; }

    // The connected displays' calibrations as the frame reads them.
    const CalibrationTable& frameCalibrations();
    // adjustedScreens() for frameCalibrations(), in a table kept from frame to frame.
    const ScreenDots& frameScreens(const Pose& pose);
    // The display whose dots, shifted for the head position of the pose, lie nearest to it.
    std::optional<std::string> nearestScreen(const Pose& pose);
    std::optional<Point> smoothedGazePoint(const Pose& pose, const Display& display,
                                           const CalibrationTable& calibrations);
    std::optional<Point> gazePoint(const Pose& pose, const Display& display,
                                   const CalibrationTable& calibrations) const;
    bool mouseRecentlyUsed() const;

    // The stored calibrations of the connected displays, by display UUID.
    static CalibrationTable connectedCalibration(const CalibrationTable& stored,
                                                 const std::vector<Display>& displays);
    // The calibration dots of each display, shifted for the head position of the pose.
    static ScreenDots adjustedScreens(const Pose& pose, const CalibrationTable& calibrations);
    // Whether the eyes agree with a switch from `from` to `to`; none without an opinion.
    static std::optional<bool> eyeVote(const Pose& pose, const std::optional<std::string>& from,
                                       const std::string& to, const CalibrationTable& calibrations);

private:
    // The display faced, the gaze point on it and the dot; gives the point.
    std::optional<Point> followGaze(const Pose& pose, const Pose& normalized,
                                    const ScreenDots& screens,
                                    const CalibrationTable& calibrations);
    // Whether the pointer rests on a display without a calibration.
    bool pointerOnUncalibratedDisplay(const CalibrationTable& calibrations) const;
    // Whether the user is typing or using the mouse.
    bool userBusy() const;
    // Asks the classifier whether the user turned to another display and focuses that one:
    // true when it did.
    bool switchDisplay(const Pose& pose, const Pose& normalized, const ScreenDots& screens,
                       const CalibrationTable& calibrations, double now);
    // Every second frame, the window or pane under the gaze point; focused once looked at for
    // the within-screen dwell.
    void dwellWithin(const std::optional<Point>& gaze, double now);

    Services services_;
    Settings& settings_;
    AppState& state_;
    FocusManager& focus_;
    const std::vector<Display>& displays_;
    Gates gates_;

    GazeClassifier classifier_;
    std::optional<FocusTarget> pendingTarget_;
    double pendingSince_ = 0;
    int frameCount_ = 0;
    std::optional<std::string> gazeDisplay_;
    OneEuroFilter gazeXFilter_{0.6, 0.004, 1.0};
    OneEuroFilter gazeYFilter_{0.6, 0.004, 1.0};
    std::optional<TimedPose> lastPose_;

    // What every frame needs of the calibrations in use, kept between frames.
    struct Tables {
        bool stale = true;
        // A copy of the connected displays' calibrations while a calibrated display is not
        // connected; otherwise the frame reads the stored table.
        std::optional<CalibrationTable> subset;
        // In table order: each display's head shift, and its value for the current frame.
        std::vector<ScreenCalibration::HeadShift> headShifts;
        std::vector<CalPoint> shifts;
        // The gap between displays that a head shift must keep.
        double keptGap = 0;
        // The calibrations' mean reference face height.
        double referenceFaceHeight = 0;
        // The dots of each display, rewritten in place for each frame's head position.
        ScreenDots screens;
    } tables_;
    // Marks the tables stale when the calibrations change.
    Subscription calibrationChanged_;
};

}  // namespace orvanti
