#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/camera.h"

namespace orvanti::sim {

// What a simulated capture session was asked to do and what it answered, plus the means to feed
// it frames and errors.
class CaptureState {
public:
    struct Configuration {
        platform::CameraDevice device;
        double frameRate = 0;
        platform::ConfigureResult result;
    };

    // Every configure() call, oldest first.
    std::vector<Configuration> configurations() const;
    bool running() const;
    int starts() const;

    // Failures for later configurations: opening this device fails (noInput) / no frame output /
    // the frame-rate lock is refused. Cleared by passing false.
    void failInput(const std::string& uniqueID, bool fail = true);
    void failOutput(bool fail = true);
    void failFrameRateLock(bool fail = true);
    // Later configurations find the camera held by another program: no frame output, and
    // starting reports `message` through the runtime-error handler, on the frame queue, without
    // running. None clears it.
    void failStart(std::optional<std::string> message);

    // Delivers a frame through the frame queue of the latest configuration, as a running camera
    // would: nothing happens while the session is stopped or has no output. Naming a
    // configuration delivers even when stopped: a frame that was already on its way.
    void pushFrame(std::optional<platform::ImageBuffer> image, double timestamp = 0,
                   std::optional<std::size_t> configuration = std::nullopt);
    // A 2x2 grey image, enough for scripted analysis.
    static platform::ImageBuffer tinyImage();
    // Reports a runtime error on the calling thread through a configuration's handler (the latest
    // by default).
    void raiseRuntimeError(std::optional<std::string> message,
                           std::optional<std::size_t> configuration = std::nullopt);

private:
    friend class CaptureSession;
    struct Installed {
        Executor* queue = nullptr;
        platform::CaptureHandlers handlers;
        bool output = false;
    };
    mutable std::mutex mutex_;
    std::vector<Configuration> configurations_;
    std::vector<Installed> installed_;
    std::map<std::string, bool> failInput_;
    bool failOutput_ = false;
    bool failFrameRate_ = false;
    std::optional<std::string> failStart_;
    bool running_ = false;
    int starts_ = 0;
};

class CaptureSession final : public platform::CaptureSession {
public:
    explicit CaptureSession(std::shared_ptr<CaptureState> state) : state_(std::move(state)) {}
    platform::ConfigureResult configure(const platform::CameraDevice& device, double frameRate,
                                        Executor& frameQueue,
                                        platform::CaptureHandlers handlers) override;
    void start() override;
    void stop() override;

private:
    std::shared_ptr<CaptureState> state_;
};

// Scripted cameras: tests connect and disconnect devices and drive the sessions handed out.
class CameraSystem final : public platform::CameraSystem {
public:
    std::vector<platform::CameraDevice> devices() const override;
    [[nodiscard]] Subscription observeDevices(
        std::function<void(platform::CameraEvent)> fn) override;
    std::unique_ptr<platform::CaptureSession> makeSession() override;

    // Adds the device (or marks a known one connected again, with the new details) and notifies
    // on the calling thread.
    void connect(platform::CameraDevice device);
    // Marks the device disconnected (it stays listed) and notifies.
    void disconnect(const std::string& uniqueID);

    // The state of the latest session handed out (created empty when none was yet).
    CaptureState& session();
    int sessionsMade() const;

private:
    void notify(const platform::CameraEvent& event);

    mutable std::mutex mutex_;
    std::vector<platform::CameraDevice> devices_;
    std::vector<std::shared_ptr<CaptureState>> sessions_;

    // Shared with the subscriptions, which may outlive the system. Its mutex is held while
    // observers run, so ending a subscription waits for a call in progress.
    struct Observers {
        std::recursive_mutex mutex;
        std::vector<std::pair<std::uint64_t, std::function<void(platform::CameraEvent)>>> list;
        std::uint64_t next = 0;
    };
    std::shared_ptr<Observers> observers_ = std::make_shared<Observers>();
};

}  // namespace orvanti::sim
