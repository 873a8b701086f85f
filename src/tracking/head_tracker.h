#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/executor.h"
#include "core/published.h"
#include "platform/camera.h"
#include "platform/face_analyzer.h"
#include "tracking/eye_landmark_reader.h"
#include "tracking/face_measurement.h"
#include "tracking/one_euro_filter.h"
#include "tracking/pose.h"

namespace orvanti {

// The camera side: picks and runs a camera at 15 frames per second on its own serial queue, turns
// each frame into a smoothed Pose (or none), and reports camera failures and recoveries. All
// tracker state lives on the queue; start(), stop() and setIrisEnabled() only post to it. The
// callbacks are set and called on the main executor. Tasks in flight keep the tracker alive, so
// it is always held by a shared_ptr.
class HeadTracker : public std::enable_shared_from_this<HeadTracker> {
public:
    static constexpr double maxFPS = 15.0;
    static constexpr double firstFrameTimeout = 10.0;
    static constexpr double eyeHold = 0.3;

    // `queue` is the tracker's serial queue ("Orvanti.camera"), `main` the main executor. All
    // arguments but `iris` must outlive the tracker. `iris` is the eye-landmark reader when one
    // is installed. Starts nothing.
    static std::shared_ptr<HeadTracker> create(platform::CameraSystem& cameras,
                                               platform::FaceAnalyzer& analyzer, Executor& queue,
                                               Executor& main, const Clock& clock,
                                               std::unique_ptr<EyeLandmarkReader> iris = nullptr);
    ~HeadTracker();
    HeadTracker(const HeadTracker&) = delete;
    HeadTracker& operator=(const HeadTracker&) = delete;

    // Set once on the main thread before the first start; called there.
    std::function<void(std::optional<Pose>)> onPose;
    // A camera error message, or none when video arrives after a (re)configuration.
    std::function<void(std::optional<std::string>)> onError;

    // Captures from the camera with this unique id (none: the automatic choice).
    void start(std::optional<std::string> deviceID);
    void stop();
    // Whether eye readings come from `iris` (when there is one) rather than the face landmarks.
    void setIrisEnabled(bool enabled);

    // The connected cameras, in the system's order. Any thread.
    static std::vector<platform::CameraDevice> availableCameras(
        const platform::CameraSystem& cameras);
    // The camera with that id when connected, else the automatic choice: an external camera
    // whose name and model do not say "virtual", else a built-in one, else the first. Any thread.
    static std::optional<platform::CameraDevice> device(const platform::CameraSystem& cameras,
                                                        const std::optional<std::string>& id);

private:
    struct Passkey {};

public:
    HeadTracker(Passkey, platform::CameraSystem& cameras, platform::FaceAnalyzer& analyzer,
                Executor& queue, Executor& main, const Clock& clock,
                std::unique_ptr<EyeLandmarkReader> iris);

private:
    // Everything below runs on the queue.
    void startStep(std::optional<std::string> deviceID);
    void stopStep();
    void configure(std::optional<std::string> deviceID);
    void configurationFailed(std::optional<std::string> deviceID);
    void camerasChanged();
    void runtimeError(std::uint64_t generation, const std::optional<std::string>& message);
    void fail(const std::string& message);
    void report(std::optional<std::string> error);
    void resetFilters();
    void resetEyes();

    void captureOutput(std::uint64_t generation, const platform::VideoFrame& frame);
    void noFace();
    std::optional<EyeReading> rawEyeReading(const platform::ImageBuffer& image,
                                            const platform::FaceObservation& face);
    void post(std::optional<Pose> pose);

    platform::CameraSystem& cameras_;
    platform::FaceAnalyzer& analyzer_;
    Executor& queue_;
    Executor& main_;
    const Clock& clock_;
    std::unique_ptr<platform::CaptureSession> session_;
    Subscription deviceObserver_;

    OneEuroFilter yawFilter{0.25, 0.03, 1.0};
    OneEuroFilter pitchFilter{0.25, 0.03, 1.0};
    OneEuroFilter eyeXFilter{1.0, 0.8, 1.0};
    OneEuroFilter eyeYFilter{1.0, 0.8, 1.0};
    OneEuroFilter eyeOpenFilter{1.0, 0.8, 1.0};
    OneEuroFilter faceHeightFilter{0.5, 1.0, 1.0};
    OneEuroFilter faceXFilter{0.5, 1.0, 1.0};
    OneEuroFilter faceYFilter{0.5, 1.0, 1.0};

    struct HeldEyes {
        double x, y, open, time;
    };
    EyeHistory eyes_;
    std::optional<HeldEyes> lastEyes_;
    FramePacer pacer_{maxFPS};

    // Absent: stopped. Present: running for that request (an empty inner value is the automatic
    // choice).
    std::optional<std::optional<std::string>> runningDeviceID_;
    // The camera capturing now; none while stopped or failed.
    std::optional<std::string> activeCameraID_;
    // Counts configurations; frames, errors and the first-frame check of an older one are
    // ignored.
    std::uint64_t generation_ = 0;
    bool awaitingFirstFrame_ = false;
    TaskHandle firstFrameCheck_;

    std::unique_ptr<EyeLandmarkReader> iris_;
    bool irisEnabled_ = true;
};

}  // namespace orvanti
