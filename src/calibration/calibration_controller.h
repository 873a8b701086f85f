#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "calibration/calibration_model.h"
#include "core/clock.h"
#include "core/executor.h"
#include "core/geometry.h"
#include "platform/display_source.h"
#include "tracking/calibration_json.h"
#include "tracking/pose.h"
#include "tracking/screen_calibration.h"

namespace orvanti {

// Runs the calibration exercise over one display after the other: covers the display with an
// overlay, moves a dot through target positions while the user follows it, collects the pose of
// every frame while the dot rests, and turns the samples into one ScreenCalibration per display.
// With the eye network present each display also gets an eyes-only phase of four dots. The run
// reports once through onFinish: the calibrations keyed by display UUID, or none when cancelled.
//
// Main thread only. Frames come from the core through add(); keys come from the overlay and are
// handled on the next turn of the main queue, so that finishing (and the core releasing the
// controller from onFinish) never destroys the overlay from inside its own key handling.
class CalibrationController {
public:
    struct Sample {
        Pose pose;
        Point target;  // normalised position of the dot the sample belongs to
        friend bool operator==(const Sample&, const Sample&) = default;
    };

    // The top inset of a display's screen (room taken by panels), in the units of its bounds;
    // 0 when the screen is not found.
    using TopInset = std::function<double(const Display&)>;
    // The current eye signal, "vision" when the eye network is not installed (empty: read
    // IrisTracker::signal()). Read when a display's normal phase ends.
    using EyeSignal = std::function<std::string()>;

    static constexpr std::uint16_t returnKey = 36;
    static constexpr std::uint16_t spaceKey = 49;
    static constexpr std::uint16_t escapeKey = 53;

    // Normalised to the display, y from the top. The centre first, then clockwise from top-left.
    static constexpr std::array<Point, 9> baseTargets{{{0.5, 0.5},
                                                       {0.1, 0.1},
                                                       {0.5, 0.1},
                                                       {0.9, 0.1},
                                                       {0.9, 0.5},
                                                       {0.9, 0.9},
                                                       {0.5, 0.9},
                                                       {0.1, 0.9},
                                                       {0.1, 0.5}}};
    static constexpr std::array<Point, 4> eyeTargets{
        {{0.15, 0.5}, {0.85, 0.5}, {0.5, 0.15}, {0.5, 0.85}}};

    static constexpr double normalDuration = 1.5;
    static constexpr double normalSettle = 0.6;
    static constexpr double eyesDuration = 2.0;
    static constexpr double eyesSettle = 1.0;
    static constexpr int minimumSamples = 5;
    // Seconds a running dot waits for a frame (since it started, or since the last frame) before
    // it fails as a dot with too few samples: a camera that sends nothing never leaves the user
    // on a dot that cannot end.
    static constexpr double frameTimeout = 3.0;
    static constexpr double minimumSeparation = 4.0;  // degrees between display centres

    // `displays` are calibrated in their order (never empty); `allDisplays` are every connected
    // display, for the neighbours; `keeping` are the calibrations of displays outside this run
    // that stay in use. Shows nothing until showDisplay().
    CalibrationController(std::vector<Display> displays, std::vector<Display> allDisplays,
                          const CalibrationTable& keeping, const Clock& clock, Executor& executor,
                          OverlayFactory& overlays, TopInset topInset, EyeSignal eyeSignal);
    ~CalibrationController();
    CalibrationController(const CalibrationController&) = delete;
    CalibrationController& operator=(const CalibrationController&) = delete;

    // Called once with the results, or with none when the run is cancelled or a screen is
    // missing. It may release the controller.
    std::function<void(std::optional<CalibrationTable>)> onFinish;

    // Starts (or restarts) the exercise on the current display: a new overlay and its intro.
    void showDisplay();
    // One processed frame: its pose, or none when no face was seen. `faceTooSmall` marks a frame
    // without a pose because the face was too small to measure.
    void add(const std::optional<Pose>& pose, bool faceTooSmall);
    // Ends the run: closes the overlay and reports `results` (none cancels). Only the first call
    // reports; nothing of the controller is touched after onFinish.
    void finish(std::optional<CalibrationTable> results);
    // A key pressed on the overlay, as a stored key code: Return or Space starts the phase when no
    // dot runs, Escape cancels.
    void handleKey(std::uint16_t keyCode);

    const CalibrationModel& model() const { return model_; }

    // The targets of `display` among every connected display: the base targets, then points
    // toward each neighbour along the shared edge and at corners where three displays meet.
    // `topInset` as TopInset gives it.
    static std::vector<Point> targets(const Display& display, const std::vector<Display>& all,
                                      double topInset);
    // One or three positions along the stretch lo…hi of an edge.
    static std::vector<double> spots(double lo, double hi);
    // Whether another display sits directly above or below, sharing more than an edge's corner.
    static bool hasScreenAboveOrBelow(const Display& display, const std::vector<Display>& all);
    // The mean of the two middle values for an even count; 0 for none.
    static double median(std::vector<double> values);
    // The samples of one target without the outliers; all of them when too few are left.
    static std::vector<Sample> inliers(const std::vector<Sample>& samples);

private:
    // showDisplay(); false when the run ended instead (the controller may be gone then).
    bool startDisplay();
    void beginTarget(int index);
    void enterEyesOnlyIntro();
    void failTarget();
    // Fails the running dot once no frame came for frameTimeout; looks again `delay` from now.
    void watchFrames(double delay);
    void finishDisplay();
    void checkSeparation();
    std::span<const Point> currentList() const;
    std::string currentEyeSignal() const;

    const Clock& clock_;
    Executor& executor_;
    OverlayFactory& overlays_;
    TopInset topInset_;
    EyeSignal eyeSignal_;

    std::vector<Display> displays_;
    std::vector<Display> allDisplays_;
    std::map<std::string, CalPoint> keptCenters_;
    CalibrationModel model_;
    std::size_t displayIndex_ = 0;
    int targetIndex_ = 0;
    CalibrationTable results_;
    std::vector<Sample> samples_;
    std::vector<Sample> eyeSamples_;
    std::vector<Point> targets_{baseTargets.begin(), baseTargets.end()};
    bool eyesOnly_ = false;
    int targetSamples_ = 0;
    int smallFaceFrames_ = 0;
    std::unique_ptr<Overlay> overlay_;
    std::optional<double> targetStart_;
    double lastFrame_ = 0;  // wall clock of the last frame while a dot runs, or of its start
    TaskHandle frameWatch_;
    bool finished_ = false;
    // Posted key handlers check it, so that a key arriving after the controller is gone is dropped.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace orvanti
