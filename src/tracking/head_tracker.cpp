/*
 * Runs one camera capture session and turns its frames into filtered head poses delivered on the
 * main executor. Public calls post their work to the queue executor, where startStep() and
 * configure() pick a camera, configure the session and arm a first-frame timeout. Every
 * configuration gets a generation number, and frames, errors and timeouts from an older one are
 * ignored. captureOutput() paces frames, measures face and eyes, smooths each value with its own
 * filter and posts the pose; device changes, runtime errors and timeouts go to configure() or
 * fail(), which report through onError. runningDeviceID_ records what was requested,
 * activeCameraID_ whether a camera is in use.
 */
#include "tracking/head_tracker.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "tracking/tracking_log.h"

namespace orvanti {
namespace {

bool saysVirtual(const platform::CameraDevice& camera) {
    // Case-insensitive search of name and model for "virtual".
    std::string text = camera.name + " " + camera.modelID;
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text.find("virtual") != std::string::npos;
}

bool finite(const EyeReading& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.openness);
}

}  // namespace

std::shared_ptr<HeadTracker> HeadTracker::create(platform::CameraSystem& cameras,
                                                 platform::FaceAnalyzer& analyzer, Executor& queue,
                                                 Executor& main, const Clock& clock,
                                                 std::unique_ptr<EyeLandmarkReader> iris) {
    // Built with make_shared so that shared_from_this() and weak_from_this() in the other methods
    // have an owner.
    auto tracker = std::make_shared<HeadTracker>(Passkey{}, cameras, analyzer, queue, main, clock,
                                                 std::move(iris));
    // The notification may come on any thread: it touches no state and only hops to the queue.
    tracker->deviceObserver_ = cameras.observeDevices(
        [weak = std::weak_ptr<HeadTracker>(tracker), &queue](const platform::CameraEvent&) {
            // Only a weak reference is held, so the observer does not keep the tracker alive.
            queue.post([weak] {
                if (auto self = weak.lock()) self->camerasChanged();
            });
        });
    return tracker;
}

HeadTracker::HeadTracker(Passkey, platform::CameraSystem& cameras, platform::FaceAnalyzer& analyzer,
                         Executor& queue, Executor& main, const Clock& clock,
                         std::unique_ptr<EyeLandmarkReader> iris)
    : cameras_(cameras),
      analyzer_(analyzer),
      queue_(queue),
      main_(main),
      clock_(clock),
      session_(cameras.makeSession()),
      iris_(std::move(iris)) {}

HeadTracker::~HeadTracker() {
    // The last reference may go on the queue; make sure the camera is released either way.
    deviceObserver_.cancel();
    if (session_) session_->stop();
}

void HeadTracker::start(std::optional<std::string> deviceID) {
    // The captured shared pointer keeps the tracker alive until the step has run.
    queue_.post([self = shared_from_this(), id = std::move(deviceID)]() mutable {
        self->startStep(std::move(id));
    });
}

void HeadTracker::stop() {
    queue_.post([self = shared_from_this()] { self->stopStep(); });
}

void HeadTracker::setIrisEnabled(bool enabled) {
    queue_.post([self = shared_from_this(), enabled] {
        // The same setting changes nothing; a change clears eye filters and openness history so no
        // value from the other source is smoothed into the new one.
        if (enabled == self->irisEnabled_) return;
        self->irisEnabled_ = enabled;
        self->resetEyes();
        self->eyes_.clearOpenness();
    });
}

std::vector<platform::CameraDevice> HeadTracker::availableCameras(
    const platform::CameraSystem& cameras) {
    auto list = cameras.devices();
    std::erase_if(list, [](const auto& camera) { return !camera.connected; });
    return list;
}

std::optional<platform::CameraDevice> HeadTracker::device(const platform::CameraSystem& cameras,
                                                          const std::optional<std::string>& id) {
    const auto list = availableCameras(cameras);
    // A requested ID that is connected wins; otherwise an external non-virtual camera, then a
    // built-in one, then the first listed. With no ID, [built-in A, external "Virtual Cam" B,
    // external C] gives C.
    if (id) {
        for (const auto& camera : list) {
            if (camera.uniqueID == *id) return camera;
        }
    }
    if (list.empty()) return std::nullopt;
    for (const auto& camera : list) {
        if (camera.kind == platform::CameraKind::external && !saysVirtual(camera)) return camera;
    }
    for (const auto& camera : list) {
        if (camera.kind == platform::CameraKind::builtIn) return camera;
    }
    return list.front();
}

// Restart only for a new request, or to recover after a failure.
void HeadTracker::startStep(std::optional<std::string> deviceID) {
    // Reconfigures when nothing runs, when another device (or none instead of one) is requested,
    // or when the last attempt left no active camera.
    if (!runningDeviceID_ || *runningDeviceID_ != deviceID || !activeCameraID_) {
        configure(std::move(deviceID));
    }
}

void HeadTracker::stopStep() {
    session_->stop();
    runningDeviceID_.reset();
    activeCameraID_.reset();
    awaitingFirstFrame_ = false;
    firstFrameCheck_.cancel();
    resetFilters();
}

void HeadTracker::configure(std::optional<std::string> deviceID) {
    session_->stop();
    // A new generation for every attempt, failed ones included, so nothing of the previous
    // configuration is taken for this one.
    const auto generation = ++generation_;
    firstFrameCheck_.cancel();
    awaitingFirstFrame_ = false;

    const auto camera = device(cameras_, deviceID);
    if (!camera) return configurationFailed(std::move(deviceID));

    std::weak_ptr<HeadTracker> weak = weak_from_this();
    platform::CaptureHandlers handlers;
    // Each frame carries the generation it was configured under, so captureOutput() can drop
    // frames from replaced configurations.
    handlers.onFrame = [weak, generation](const platform::VideoFrame& frame) {
        if (auto self = weak.lock()) self->captureOutput(generation, frame);
    };
    handlers.onRuntimeError = [weak, &queue = queue_,
                               generation](std::optional<std::string> message) {
        queue.post([weak, generation, message = std::move(message)] {
            if (auto self = weak.lock()) self->runtimeError(generation, message);
        });
    };
    const auto result = session_->configure(*camera, maxFPS, queue_, std::move(handlers));
    // A refused frame-rate lock leaves the camera at its own rate; pacing still holds 15 fps.
    if (result.status == platform::ConfigureStatus::noInput) {
        return configurationFailed(std::move(deviceID));
    }
    // Without a frame output the session still starts: the first-frame check reports it.
    session_->start();
    resetFilters();
    runningDeviceID_ = std::move(deviceID);
    activeCameraID_ = camera->uniqueID;
    awaitingFirstFrame_ = true;
    // The timeout fails only when it is still the same configuration and no frame has arrived.
    firstFrameCheck_ = queue_.after(firstFrameTimeout, [weak, generation] {
        auto self = weak.lock();
        if (self && self->generation_ == generation && self->awaitingFirstFrame_ &&
            self->activeCameraID_) {
            self->fail("Camera isn't sending video");
        }
    });
}

// Counts as running, so that a camera being connected recovers it.
void HeadTracker::configurationFailed(std::optional<std::string> deviceID) {
    // runningDeviceID_ is kept while activeCameraID_ is cleared, so startStep() with the same ID
    // and camerasChanged() both try again.
    session_->stop();
    activeCameraID_.reset();
    runningDeviceID_ = std::move(deviceID);
    resetFilters();
    report("No usable camera found");
}

void HeadTracker::camerasChanged() {
    // Nothing is running, so device changes are ignored.
    if (!runningDeviceID_) return;
    const auto camera = device(cameras_, *runningDeviceID_);
    if (camera) {
        // The same camera would be chosen again: nothing to do. Any other choice, such as a
        // preferred camera appearing, reconfigures.
        if (activeCameraID_ && *activeCameraID_ == camera->uniqueID) return;
        configure(*runningDeviceID_);
    } else if (activeCameraID_) {
        // The active camera is gone and no other is available: configure() ends in
        // configurationFailed() and reports it. With no active camera the failure has already been
        // reported.
        configure(*runningDeviceID_);
    }
}

void HeadTracker::runtimeError(std::uint64_t generation,
                               const std::optional<std::string>& message) {
    // An error of an earlier configuration says nothing about the current one.
    if (generation != generation_ || !runningDeviceID_) return;
    // The camera was unplugged (its error may come before the system says it is gone): do what
    // its disconnection does, so the user hears of another camera taking over or that none is
    // left rather than the system's words for a missing device.
    if (activeCameraID_) {
        const auto cameras = availableCameras(cameras_);
        if (std::none_of(cameras.begin(), cameras.end(),
                         [&](const auto& camera) { return camera.uniqueID == *activeCameraID_; })) {
            return configure(*runningDeviceID_);
        }
    }
    fail(message.value_or("Camera stopped"));
}

void HeadTracker::fail(const std::string& message) {
    // After stopStep() there is nothing to fail.
    if (!runningDeviceID_) return;
    session_->stop();
    activeCameraID_.reset();
    awaitingFirstFrame_ = false;
    firstFrameCheck_.cancel();
    resetFilters();
    report(message);
}

void HeadTracker::report(std::optional<std::string> error) {
    // onError runs on the main executor; the first frame of a configuration sends none.
    main_.post([self = shared_from_this(), error = std::move(error)] {
        if (self->onError) self->onError(error);
    });
}

void HeadTracker::post(std::optional<Pose> pose) {
    main_.post([self = shared_from_this(), pose] {
        if (self->onPose) self->onPose(pose);
    });
}

void HeadTracker::resetFilters() {
    // eyeOpenFilter is left out of this list but is reset through resetEyes().
    for (OneEuroFilter* filter : {&yawFilter, &pitchFilter, &eyeXFilter, &eyeYFilter,
                                  &faceHeightFilter, &faceXFilter, &faceYFilter}) {
        filter->reset();
    }
    resetEyes();
    eyes_.clearOpenness();
}

void HeadTracker::resetEyes() {
    eyeXFilter.reset();
    eyeYFilter.reset();
    eyeOpenFilter.reset();
    eyes_.clearPositions();
    lastEyes_.reset();
}

void HeadTracker::captureOutput(std::uint64_t generation, const platform::VideoFrame& frame) {
    // A frame still on its way from a configuration that was replaced, stopped or failed.
    if (generation != generation_ || !activeCameraID_) return;
    if (awaitingFirstFrame_) {
        awaitingFirstFrame_ = false;
        firstFrameCheck_.cancel();
        // The first frame of a configuration cancels the timeout and reports that no error stands.
        report(std::nullopt);
    }
    const double now = clock_.media();
    if (!pacer_.due(now)) return;
    if (!frame.image) return;
    // The pacing slot is used only once a frame has an image, so a frame without one does not
    // spend it.
    pacer_.take(now);
    const platform::ImageBuffer& image = *frame.image;

    const auto face = chooseFace(analyzer_.faces(image));
    if (!face) return noFace();
    const auto measured = measureFace(*face);
    if (!measured) return noFace();

    const auto raw = rawEyeReading(image, *face);
    // eyes_ may reject a raw reading; the raw values still go to the log.
    const auto accepted = raw ? eyes_.accept(*raw) : std::nullopt;

    // Unfiltered values, used only for the tracking log.
    Pose rawPose{measured->yaw, measured->pitch,      std::nullopt,    std::nullopt,
                 std::nullopt,  measured->faceHeight, measured->faceX, measured->faceY};
    if (raw) {
        rawPose.eyeX = raw->x;
        rawPose.eyeY = raw->y;
        rawPose.eyeOpen = raw->openness;
    }

    Pose pose;
    pose.yaw = yawFilter.filter(measured->yaw, now);
    pose.pitch = pitchFilter.filter(measured->pitch, now);
    pose.faceHeight = faceHeightFilter.filter(measured->faceHeight, now);
    pose.faceX = faceXFilter.filter(measured->faceX, now);
    pose.faceY = faceYFilter.filter(measured->faceY, now);

    if (accepted) {
        pose.eyeX = eyeXFilter.filter(accepted->x, now);
        pose.eyeY = eyeYFilter.filter(accepted->y, now);
        pose.eyeOpen = eyeOpenFilter.filter(accepted->openness, now);
        lastEyes_ = HeldEyes{*pose.eyeX, *pose.eyeY, *pose.eyeOpen, now};
    } else if (lastEyes_ && now - lastEyes_->time < eyeHold) {
        pose.eyeX = lastEyes_->x;
        pose.eyeY = lastEyes_->y;
        pose.eyeOpen = lastEyes_->open;
    } else {
        resetEyes();
    }

    TrackingLog::frame(rawPose, pose, raw ? std::optional(raw->openness) : std::nullopt,
                       eyes_.typicalOpenness());
    post(pose);
}

std::optional<EyeReading> HeadTracker::rawEyeReading(const platform::ImageBuffer& image,
                                                     const platform::FaceObservation& face) {
    const auto observation = analyzer_.landmarks(image, face);
    if (!observation || !observation->landmarks) return std::nullopt;
    std::optional<EyeReading> reading;
    if (irisEnabled_ && iris_) {
        // The reader's answer stands, none included: no fall-back to the landmark pupils.
        reading = iris_->reading(image, observation->boundingBox, *observation->landmarks);
    } else {
        reading = eyeReading(*observation->landmarks);
    }
    // A reading with any non-finite value counts as none.
    if (reading && !finite(*reading)) return std::nullopt;
    return reading;
}

void HeadTracker::noFace() {
    // All filters restart, so the next face is not smoothed against the last one, and listeners
    // get a pose of none.
    resetFilters();
    TrackingLog::record("noface");
    post(std::nullopt);
}

}  // namespace orvanti
