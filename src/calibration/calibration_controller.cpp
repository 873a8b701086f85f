/*
 * Drives a calibration run one display at a time. startDisplay opens an overlay showing an intro.
 * Return or Space, through handleKey, starts the dots with beginTarget, and add() then takes each
 * camera frame, keeps poses only after a dot's settle time, and advances, fails or ends the phase,
 * while watchFrames fails a dot that gets no frames. When a display's dots are done, finishDisplay
 * reduces the inlier samples to one ScreenCalibration. After the last display, checkSeparation
 * either restarts the whole run or hands the results to finish, which reports once through
 * onFinish; the static helpers lay out targets and compute medians and outliers.
 */
#include "calibration/calibration_controller.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "tracking/gaze_classifier.h"
#include "tracking/iris_tracker.h"

namespace orvanti {

namespace {

// Global display coordinates: screens count as neighbours when their edges are this close.
constexpr double edgeTolerance = 2.0;
// Normalised positions for targets added toward neighbours: columns near the left and right edges,
// the bottom row, and the lowest value the top row may take before the panel inset is added.
constexpr double leftColumn = 0.03;
constexpr double rightColumn = 0.97;
constexpr double bottomRow = 0.96;
constexpr double minTopRow = 0.04;
constexpr double topRowMargin = 0.03;
// Spots along a shared edge are kept inside this band, and an extra target closer than
// extraSpacing to an extra already taken is dropped.
constexpr double edgeMin = 0.04;
constexpr double edgeMax = 0.96;
constexpr double extraSpacing = 0.05;

// Never undefined when the bounds cross (a top row pushed below the bottom row by a huge inset).
double clampTo(double value, double lo, double hi) {
    // When lo exceeds hi the result is hi: clampTo(0.5, 0.98, 0.96) takes max 0.98, then min 0.96.
    return std::min(std::max(value, lo), hi);
}

bool near(double a, double b) {
    // Inclusive: edges at 1920 and 1922 touch, at 1920 and 1922.5 they do not.
    return std::abs(a - b) <= edgeTolerance;
}

std::array<Point, 4> corners(const Rect& r) {
    return {
        {{r.minX(), r.minY()}, {r.maxX(), r.minY()}, {r.minX(), r.maxY()}, {r.maxX(), r.maxY()}}};
}

}  // namespace

CalibrationController::CalibrationController(std::vector<Display> displays,
                                             std::vector<Display> allDisplays,
                                             const CalibrationTable& keeping, const Clock& clock,
                                             Executor& executor, OverlayFactory& overlays,
                                             TopInset topInset, EyeSignal eyeSignal)
    : clock_(clock),
      executor_(executor),
      overlays_(overlays),
      topInset_(std::move(topInset)),
      eyeSignal_(std::move(eyeSignal)),
      displays_(std::move(displays)),
      allDisplays_(std::move(allDisplays)) {
    // Only the centres of the kept calibrations are needed, for checkSeparation to compare against
    // this run's displays.
    for (const auto& [uuid, calibration] : keeping) keptCenters_[uuid] = calibration.center;
}

CalibrationController::~CalibrationController() = default;

void CalibrationController::showDisplay() {
    // The result is dropped: whether the run ended shows through onFinish.
    startDisplay();
}

bool CalibrationController::startDisplay() {
    // Nothing happens after finish() or once every display has been calibrated.
    if (finished_ || displayIndex_ >= displays_.size()) return false;
    const Display& display = displays_[displayIndex_];

    // The previous display's overlay is destroyed before the new one opens, and that display's
    // samples and phase are discarded.
    overlay_.reset();
    samples_.clear();
    eyeSamples_.clear();
    eyesOnly_ = false;
    // Without a TopInset callback the inset is 0, so the top row sits at minTopRow unless the
    // margin pushes it lower.
    targets_ = targets(display, allDisplays_, topInset_ ? topInset_(display) : 0.0);
    targetIndex_ = 0;
    targetStart_.reset();

    model_.step =
        fmt::format("Screen {} of {} · {}", displayIndex_ + 1, displays_.size(), display.name);
    model_.icon = std::nullopt;
    model_.title = "Follow the dot";
    const std::string ending =
        fmt::format("It will move through {} spots on this screen.", targets_.size());
    // The longer subtitle is chosen only when another display sits directly above or below with a
    // shared edge.
    if (hasScreenAboveOrBelow(display, allDisplays_)) {
        model_.subtitle =
            "Look at the dot the way you normally would — head and eyes. Your screens are "
            "stacked, so tilt your head a little toward each dot: the camera reads a tilt far "
            "better than eyes alone looking up or down.\n" +
            ending;
    } else {
        model_.subtitle = "Look at the dot the way you normally would — head and eyes.\n" + ending;
    }
    model_.progress = std::nullopt;
    model_.sampling = false;
    // targets() always begins with baseTargets, so the idle dot starts at the centre.
    model_.dot = targets_.front();

    // Opened on the intro it shows: the new window starts with the idle dot at its first spot,
    // not gliding from where the previous display's last dot was sampling.
    // The key is handled on the next turn of the main queue, outside the window's own event
    // handling: Escape closes that window and may release this controller.
    std::weak_ptr<bool> alive = alive_;
    // The key callback only posts: handleKey runs later, and only while alive_ still exists, that
    // is, while the controller has not been destroyed.
    overlay_ = overlays_.open(display, model_,
                              [this, alive, &executor = executor_](std::uint16_t keyCode) {
                                  executor.post([this, alive, keyCode] {
                                      if (alive.lock()) handleKey(keyCode);
                                  });
                              });
    // A display whose overlay cannot be opened ends the whole run without results; after false the
    // caller must not touch the controller, since onFinish may have released it.
    if (!overlay_) {
        finish(std::nullopt);
        return false;
    }
    return true;
}

void CalibrationController::handleKey(std::uint16_t keyCode) {
    if (finished_) return;
    switch (keyCode) {
        case returnKey:
        case spaceKey:
            // Ignored while a dot runs. Otherwise it starts the intro's phase or retries it after
            // a failed dot: only the current phase's samples are cleared, so retrying the
            // eyes-only phase keeps the normal phase's samples, and the phase always restarts from
            // its first dot.
            if (targetStart_) return;
            (eyesOnly_ ? eyeSamples_ : samples_).clear();
            beginTarget(0);
            return;
        case escapeKey:
            finish(std::nullopt);
            return;
        default:
            return;
    }
}

std::span<const Point> CalibrationController::currentList() const {
    // The span refers to the static eyeTargets or to targets_, so it is valid only until the next
    // startDisplay replaces targets_.
    if (eyesOnly_) return eyeTargets;
    return targets_;
}

void CalibrationController::beginTarget(int index) {
    const auto list = currentList();
    targetIndex_ = index;
    // Per-dot counters restart; lastFrame_ is set to the start so the watchdog measures silence
    // from the dot's beginning.
    targetSamples_ = 0;
    smallFaceFrames_ = 0;
    targetStart_ = clock_.wall();
    lastFrame_ = *targetStart_;
    watchFrames(frameTimeout);

    model_.dot = list[static_cast<std::size_t>(index)];
    model_.sampling = false;
    model_.title = eyesOnly_ ? "Eyes only — don't move your head" : "Look at the dot";
    model_.subtitle = fmt::format("Point {} of {} · keep following it", index + 1, list.size());
    // Progress counts finished dots: the third of nine dots starts at 2/9 ≈ 0.22.
    model_.progress = static_cast<double>(index) / static_cast<double>(list.size());
}

void CalibrationController::add(const std::optional<Pose>& pose, bool faceTooSmall) {
    // Frames arriving during an intro, after a failed dot or after the run ended are dropped.
    if (finished_ || !targetStart_) return;
    lastFrame_ = clock_.wall();
    const double elapsed = lastFrame_ - *targetStart_;
    const double duration = eyesOnly_ ? eyesDuration : normalDuration;
    const double settle = eyesOnly_ ? eyesSettle : normalSettle;
    const auto list = currentList();
    const auto count = static_cast<double>(list.size());

    // The current dot's share grows until its duration: dot index 2 of 9, 0.75 s into 1.5 s, gives
    // (2 + 0.5) / 9 ≈ 0.28.
    model_.progress = (targetIndex_ + std::min(elapsed / duration, 1.0)) / count;
    // Frames during the settle time (0.6 s, or 1.0 s eyes-only) still refresh lastFrame_ for the
    // watchdog but give no samples.
    if (elapsed < settle) return;

    model_.sampling = true;
    // Each pose is stored with the dot's target; a frame without a pose counts only when its face
    // was too small, which decides failTarget's message.
    if (pose) {
        (eyesOnly_ ? eyeSamples_ : samples_)
            .push_back({*pose, list[static_cast<std::size_t>(targetIndex_)]});
        ++targetSamples_;
    } else if (faceTooSmall) {
        ++smallFaceFrames_;
    }
    // A dot ends with the first frame at or after its duration (or fails when frames stop).
    if (elapsed < duration) return;

    // Fewer than 5 poses in the sampling window fail the dot; the user then restarts the phase
    // with Return or Space.
    if (targetSamples_ < minimumSamples) {
        failTarget();
        return;
    }
    const int next = targetIndex_ + 1;
    if (next < static_cast<int>(list.size())) {
        beginTarget(next);
        return;
    }
    // Unless the eye signal reads "vision", an eyes-only phase follows this display's normal dots;
    // its intro waits for another key press.
    if (!eyesOnly_ && currentEyeSignal() != "vision") {
        enterEyesOnlyIntro();
        return;
    }
    // Reset first so frames arriving during finishDisplay or later are dropped.
    targetStart_.reset();
    finishDisplay();  // may end the run and release this controller
}

std::string CalibrationController::currentEyeSignal() const {
    // An empty EyeSignal falls back to IrisTracker::signal().
    return eyeSignal_ ? eyeSignal_() : IrisTracker::signal();
}

void CalibrationController::watchFrames(double delay) {
    // The handle is the controller's: the task dies with it.
    frameWatch_ = executor_.after(delay, [this] {
        // The check stops rearming itself once the dot has ended or failed, or the run has
        // finished.
        if (finished_ || !targetStart_) return;
        const double quiet = clock_.wall() - lastFrame_;
        // Looks again exactly when silence would reach the timeout: with the last frame 1.2 s ago
        // and a 3 s timeout, the next check comes in 1.8 s.
        if (quiet >= frameTimeout) {
            failTarget();
        } else {
            watchFrames(frameTimeout - quiet);
        }
    });
}

void CalibrationController::failTarget() {
    // With targetStart_ cleared, add() ignores frames and handleKey accepts Return or Space to
    // retry the phase from its first dot.
    targetStart_.reset();
    model_.sampling = false;
    // The size message wins only when more frames were too small than gave poses, both counted
    // after settle: 3 poses and 10 small frames say the face is too small, while a watchdog
    // failure with no frames at all has 0 and 0 and gives the other message.
    if (targetSamples_ < smallFaceFrames_) {
        model_.title = "Your face is too small in the camera";
        model_.subtitle =
            "Sit closer to the camera, or pick the camera nearest you in Settings, then try this "
            "screen again.";
    } else {
        model_.title = "Couldn't see your face";
        model_.subtitle =
            "Check the lighting, that the camera isn't covered, and that Settings uses the camera "
            "facing you, then try this screen again.";
    }
    model_.progress = std::nullopt;
}

void CalibrationController::enterEyesOnlyIntro() {
    // Waits for a key like the first intro; the normal phase's samples stay in samples_, and the
    // idle dot waits at the centre.
    targetStart_.reset();
    eyesOnly_ = true;
    model_.step = fmt::format("Screen {} of {} · Eyes only", displayIndex_ + 1, displays_.size());
    model_.icon = std::string("eye");
    model_.title = "Eyes only — don't move your head";
    model_.subtitle = fmt::format(
        "Keep your head exactly where it is and move just your eyes to follow the next {} dots. "
        "Each dot waits about 2 seconds.",
        eyeTargets.size());
    model_.progress = std::nullopt;
    model_.sampling = false;
    model_.dot = Point{0.5, 0.5};
}

void CalibrationController::finishDisplay() {
    const Display& display = displays_[displayIndex_];

    // Samples are matched to a target by exact equality, which holds because each was stored with
    // a copy of that same target point.
    auto survivors = [](const std::vector<Sample>& all, Point target) {
        std::vector<Sample> ofTarget;
        for (const Sample& sample : all) {
            if (sample.target == target) ofTarget.push_back(sample);
        }
        return inliers(ofTarget);
    };

    std::vector<CalPoint> dots;
    std::vector<GazeSample> gazeSamples;
    // Each normal target gives one CalPoint, the median yaw and pitch of its inliers, in targets_
    // order, and every inlier also becomes a GazeSample. A completed phase has at least 5 samples
    // per dot, so no median falls back to 0.
    for (const Point& target : targets_) {
        const auto kept = survivors(samples_, target);
        std::vector<double> yaws, pitches;
        for (const Sample& sample : kept) {
            gazeSamples.push_back(GazeSample::from(sample.pose, target.x, target.y));
            yaws.push_back(sample.pose.yaw);
            pitches.push_back(sample.pose.pitch);
        }
        dots.push_back({median(std::move(yaws)), median(std::move(pitches))});
    }
    // Eyes-only samples contribute only gaze samples, passed with the extra true argument; when
    // that phase was skipped eyeSamples_ is empty.
    for (const Point& target : eyeTargets) {
        for (const Sample& sample : survivors(eyeSamples_, target)) {
            gazeSamples.push_back(GazeSample::from(sample.pose, target.x, target.y, true));
        }
    }

    ScreenCalibration calibration(dots, gazeSamples);
    calibration.bounds = display.bounds;
    results_[display.uuid] = std::move(calibration);

    ++displayIndex_;
    // startDisplay may end the run here when the next overlay cannot open.
    if (displayIndex_ < displays_.size()) {
        startDisplay();
    } else {
        checkSeparation();
    }
}

void CalibrationController::checkSeparation() {
    // This run's centres replace kept ones with the same UUID.
    std::map<std::string, CalPoint> centres = keptCenters_;
    for (const auto& [uuid, calibration] : results_) centres[uuid] = calibration.center;

    // Only pairs with a display of this run: kept calibrations that are already too close come
    // from an older layout, and no run over other displays could ever separate them.
    double smallest = std::numeric_limits<double>::infinity();
    // Each display of this run is paired with every other centre, and the smallest value
    // GazeClassifier::minSeparation gives for a pair is kept; with one display and nothing kept
    // the loop never runs, smallest stays infinite and the run passes.
    for (const auto& [uuid, calibration] : results_) {
        for (const auto& [other, centre] : centres) {
            if (other == uuid) continue;
            smallest = std::min(smallest, GazeClassifier::minSeparation(
                                              {{uuid, calibration.center}, {other, centre}}));
        }
    }

    // Below 4 degrees the whole run restarts from its first display with every result discarded,
    // and the intro's title and subtitle are replaced by the explanation.
    if (smallest < minimumSeparation) {
        displayIndex_ = 0;
        results_.clear();
        // If the first overlay fails, the run has already finished and the controller may be gone,
        // so nothing more is touched.
        if (!startDisplay()) return;
        model_.title = "Those screens looked the same to the camera";
        model_.subtitle =
            "Turn your head toward each screen, not just your eyes, then start again.";
        return;
    }
    // The results are moved out, leaving results_ empty.
    finish(std::exchange(results_, {}));
}

void CalibrationController::finish(std::optional<CalibrationTable> results) {
    // Only the first call reports; later calls, such as a posted Escape after the run ended, do
    // nothing.
    if (finished_) return;
    finished_ = true;
    // The overlay is destroyed here, which is why keys are handled on a posted task and not inside
    // the overlay's own handler.
    overlay_.reset();
    targetStart_.reset();
    // Taken out first and called last: the callback may release this controller.
    auto callback = std::exchange(onFinish, nullptr);
    if (callback) callback(std::move(results));
}

std::vector<Point> CalibrationController::targets(const Display& display,
                                                  const std::vector<Display>& all,
                                                  double topInset) {
    const Rect& d = display.bounds;
    double topY = minTopRow;
    // The top row clears the panel inset plus a margin: inset 25 on a 1000-high display gives
    // max(0.04, 0.025 + 0.03) = 0.055. A zero-height display keeps 0.04.
    if (d.height() > 0) topY = std::max(minTopRow, topInset / d.height() + topRowMargin);

    std::vector<Point> extra;
    std::vector<Rect> others;
    for (const Display& other : all) {
        if (other.uuid == display.uuid) continue;
        const Rect& o = other.bounds;
        others.push_back(o);
        const bool left = near(o.maxX(), d.minX());
        const bool right = near(o.minX(), d.maxX());
        const bool above = near(o.maxY(), d.minY());
        const bool below = near(o.minY(), d.maxY());
        // The point for this neighbour: its x is the left column only for a neighbour on the left,
        // its y the top row only for one above.
        const Point pick{left ? leftColumn : rightColumn, above ? topY : bottomRow};

        // A side neighbour overlapping along y by more than the tolerance gets spots along the
        // shared edge, and its above/below test is skipped: d spanning y 0 to 1000 and o spanning
        // 500 to 1500 give lo 0.5, hi 1.0 and spots at 0.625, 0.75 and 0.875.
        if (left || right) {
            const double lo = (std::max(d.minY(), o.minY()) - d.minY()) / d.height();
            const double hi = (std::min(o.maxY(), d.maxY()) - d.minY()) / d.height();
            if (d.height() * (hi - lo) > edgeTolerance) {
                for (double s : spots(lo, hi)) extra.push_back({pick.x, s});
                continue;
            }
        }
        // The same along x for a neighbour above or below; one that touches only diagonally, both
        // beside and above or below, gets the single corner point.
        if (above || below) {
            const double lo = (std::max(d.minX(), o.minX()) - d.minX()) / d.width();
            const double hi = (std::min(o.maxX(), d.maxX()) - d.minX()) / d.width();
            if (d.width() * (hi - lo) > edgeTolerance) {
                for (double s : spots(lo, hi)) extra.push_back({s, pick.y});
            } else if (left || right) {
                extra.push_back(pick);  // meets only at a corner
            }
        }
    }

    // Corners where this display and at least two others meet.
    const Rect grown = d.insetBy(-edgeTolerance, -edgeTolerance);
    std::vector<Rect> rects{d};
    rects.insert(rects.end(), others.begin(), others.end());
    for (const Rect& rect : rects) {
        for (const Point& c : corners(rect)) {
            if (!grown.contains(c)) continue;
            const auto meeting = std::count_if(others.begin(), others.end(), [&](const Rect& o) {
                return o.insetBy(-edgeTolerance, -edgeTolerance).contains(c);
            });
            // A corner touched by at least two other displays is where three meet; it is
            // normalised to this display and clamped into the columns and rows, so this display's
            // own top-left corner becomes (0.03, topY). The same corner found from several
            // rectangles is left to the spacing filter.
            if (meeting < 2) continue;
            extra.push_back({clampTo((c.x - d.minX()) / d.width(), leftColumn, rightColumn),
                             clampTo((c.y - d.minY()) / d.height(), topY, bottomRow)});
        }
    }

    // Base targets are always kept and never tested; an extra point is dropped only when it lies
    // within 0.05 of an extra already accepted, so (0.97, 0.52) after (0.97, 0.5) is dropped.
    std::vector<Point> result(baseTargets.begin(), baseTargets.end());
    const auto firstExtra = static_cast<std::ptrdiff_t>(result.size());
    for (const Point& p : extra) {
        const bool crowded = std::any_of(result.begin() + firstExtra, result.end(), [&](Point q) {
            return std::hypot(p.x - q.x, p.y - q.y) < extraSpacing;
        });
        if (!crowded) result.push_back(p);
    }
    return result;
}

std::vector<double> CalibrationController::spots(double lo, double hi) {
    // A stretch shorter than 0.3 gets its midpoint only, longer ones the quarter points; lo 0.1,
    // hi 0.3 gives 0.2.
    const std::vector<double> fractions =
        hi - lo < 0.3 ? std::vector<double>{0.5} : std::vector<double>{0.25, 0.5, 0.75};
    std::vector<double> result;
    for (double f : fractions) result.push_back(clampTo(lo + f * (hi - lo), edgeMin, edgeMax));
    return result;
}

bool CalibrationController::hasScreenAboveOrBelow(const Display& display,
                                                  const std::vector<Display>& all) {
    const Rect& d = display.bounds;
    return std::any_of(all.begin(), all.end(), [&](const Display& other) {
        const Rect& o = other.bounds;
        // The horizontal overlap must exceed the tolerance, the same test targets() uses for edge
        // spots, so displays meeting only at a corner do not count.
        return other.uuid != display.uuid &&
               (near(o.maxY(), d.minY()) || near(o.minY(), d.maxY())) &&
               std::min(o.maxX(), d.maxX()) - std::max(o.minX(), d.minX()) > edgeTolerance;
    });
}

double CalibrationController::median(std::vector<double> values) {
    if (values.empty()) return 0;
    // Sorts its own copy: median({3, 1, 2, 4}) sorts to 1, 2, 3, 4 and gives (2 + 3) / 2 = 2.5.
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    if (values.size() % 2 == 1) return values[middle];
    return (values[middle - 1] + values[middle]) / 2;
}

std::vector<CalibrationController::Sample> CalibrationController::inliers(
    const std::vector<Sample>& samples) {
    // Fewer than 5 samples are returned unchanged.
    if (samples.size() < 5) return samples;
    std::vector<double> yaws, pitches;
    for (const Sample& sample : samples) {
        yaws.push_back(sample.pose.yaw);
        pitches.push_back(sample.pose.pitch);
    }
    const double my = median(yaws);
    const double mp = median(pitches);
    std::vector<double> yawDeviations, pitchDeviations;
    for (const Sample& sample : samples) {
        yawDeviations.push_back(std::abs(sample.pose.yaw - my));
        pitchDeviations.push_back(std::abs(sample.pose.pitch - mp));
    }
    // The tolerance is three median absolute deviations, at least 1: yaws 10, 10, 11, 12, 30 have
    // median 11 and deviations 1, 1, 0, 1, 19, so the tolerance is 3 and the 30 is dropped.
    const double tolY = std::max(3 * median(std::move(yawDeviations)), 1.0);
    const double tolP = std::max(3 * median(std::move(pitchDeviations)), 1.0);

    std::vector<Sample> kept;
    for (const Sample& sample : samples) {
        // A sample must be within tolerance on both yaw and pitch.
        if (std::abs(sample.pose.yaw - my) <= tolY && std::abs(sample.pose.pitch - mp) <= tolP) {
            kept.push_back(sample);
        }
    }
    // When 2 or fewer survive, the filter is abandoned and every sample is kept.
    return kept.size() > 2 ? kept : samples;
}

}  // namespace orvanti
