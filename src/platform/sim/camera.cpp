/*
 * Simulated cameras for tests. CameraSystem lists scripted devices and notifies observers of
 * connects and disconnects on the calling thread. It hands out CaptureSessions, each sharing a
 * CaptureState with the system so the test can reach it through session(). Each configure()
 * records the call in configurations_ and appends an Installed entry (queue, handlers, output) at
 * the same index, and pushFrame and raiseRuntimeError pick an entry by that index. All
 * CaptureState fields sit behind its mutex; pushFrame and raiseRuntimeError copy the handler under
 * the lock and call or post it only after releasing it.
 */
#include "platform/sim/camera.h"

#include <algorithm>

namespace orvanti::sim {

using platform::CameraDevice;
using platform::CameraEvent;
using platform::ConfigureResult;
using platform::ConfigureStatus;

std::vector<CaptureState::Configuration> CaptureState::configurations() const {
    std::lock_guard lock(mutex_);
    return configurations_;
}

bool CaptureState::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

int CaptureState::starts() const {
    std::lock_guard lock(mutex_);
    return starts_;
}

void CaptureState::failInput(const std::string& uniqueID, bool fail) {
    std::lock_guard lock(mutex_);
    failInput_[uniqueID] = fail;
}

void CaptureState::failOutput(bool fail) {
    std::lock_guard lock(mutex_);
    failOutput_ = fail;
}

void CaptureState::failFrameRateLock(bool fail) {
    std::lock_guard lock(mutex_);
    failFrameRate_ = fail;
}

void CaptureState::failStart(std::optional<std::string> message) {
    std::lock_guard lock(mutex_);
    failStart_ = std::move(message);
}

platform::ImageBuffer CaptureState::tinyImage() {
    // Twelve bytes, all 128, fill the 2x2 image.
    return platform::ImageBuffer{2, 2, 6, std::vector<std::uint8_t>(12, 128)};
}

void CaptureState::pushFrame(std::optional<platform::ImageBuffer> image, double timestamp,
                             std::optional<std::size_t> configuration) {
    Executor* queue = nullptr;
    std::function<void(platform::VideoFrame)> onFrame;
    {
        std::lock_guard lock(mutex_);
        if (installed_.empty()) return;
        // With no configuration named, the latest install is used: with three installs, index 2.
        const std::size_t index = configuration.value_or(installed_.size() - 1);
        // A named index past the end drops the frame without a trace.
        if (index >= installed_.size()) return;
        const Installed& target = installed_[index];
        // A configuration without output never delivers. A named configuration skips the running
        // check, so a frame already on its way after stop() still arrives, while the default path
        // needs running_.
        if (!target.output || (!configuration && !running_)) return;
        // Copied out so the handler runs after the mutex is released; a handler that locks this
        // std::mutex again would otherwise deadlock.
        queue = target.queue;
        onFrame = target.handlers.onFrame;
    }
    // An entry whose onFrame handler is empty delivers nothing.
    if (!queue || !onFrame) return;
    platform::VideoFrame frame;
    // Without an image, frame.image stays empty; otherwise the buffer is moved into a shared const
    // image that every copy of the frame points to.
    if (image) frame.image = std::make_shared<const platform::ImageBuffer>(std::move(*image));
    frame.timestamp = timestamp;
    // The handler runs when the queue runs the task, not during this call.
    queue->post([onFrame = std::move(onFrame), frame = std::move(frame)] { onFrame(frame); });
}

void CaptureState::raiseRuntimeError(std::optional<std::string> message,
                                     std::optional<std::size_t> configuration) {
    std::function<void(std::optional<std::string>)> onError;
    {
        std::lock_guard lock(mutex_);
        if (installed_.empty()) return;
        // Same index rule as pushFrame, but there is no running or output check, so errors reach
        // stopped or output-less configurations too.
        const std::size_t index = configuration.value_or(installed_.size() - 1);
        if (index >= installed_.size()) return;
        onError = installed_[index].handlers.onRuntimeError;
    }
    if (onError) onError(std::move(message));
}

ConfigureResult CaptureSession::configure(const CameraDevice& device, double frameRate,
                                          Executor& frameQueue,
                                          platform::CaptureHandlers handlers) {
    std::lock_guard lock(state_->mutex_);
    // Reconfiguring stops the session; frames on the default path need start() again.
    state_->running_ = false;
    ConfigureResult result;
    CaptureState::Installed installed;
    // Devices never named in failInput_ configure normally.
    const auto failing = state_->failInput_.find(device.uniqueID);
    if (failing != state_->failInput_.end() && failing->second) {
        // An empty Installed entry is still appended below, so indices into installed_ keep
        // matching configurations_.
        result = {ConfigureStatus::noInput, false};
    } else {
        installed.queue = &frameQueue;
        installed.handlers = std::move(handlers);
        // failStart also removes output, so a session that cannot start never delivers frames.
        installed.output = !state_->failOutput_ && !state_->failStart_;
        // The flag after the status is false only while failFrameRateLock is set, whatever the
        // output.
        result = {installed.output ? ConfigureStatus::ready : ConfigureStatus::noOutput,
                  !state_->failFrameRate_};
    }
    state_->configurations_.push_back({device, frameRate, result});
    state_->installed_.push_back(std::move(installed));
    return result;
}

void CaptureSession::start() {
    std::lock_guard lock(state_->mutex_);
    // Counted even when the start fails.
    ++state_->starts_;
    // start() acts on the latest configuration only.
    const auto* installed = state_->installed_.empty() ? nullptr : &state_->installed_.back();
    // With failStart set, the error is posted on that configuration's queue and running_ stays
    // false. With no configuration yet, or a noInput one that has no queue, start() just marks the
    // session running.
    if (state_->failStart_ && installed && installed->queue) {
        installed->queue->post(
            [onError = installed->handlers.onRuntimeError, message = *state_->failStart_] {
                if (onError) onError(message);
            });
        return;
    }
    state_->running_ = true;
}

void CaptureSession::stop() {
    std::lock_guard lock(state_->mutex_);
    state_->running_ = false;
}

std::vector<CameraDevice> CameraSystem::devices() const {
    std::lock_guard lock(mutex_);
    return platform::inListOrder(devices_);
}

Subscription CameraSystem::observeDevices(std::function<void(CameraEvent)> fn) {
    std::lock_guard lock(observers_->mutex);
    // Ids only grow, so a cancelled id is never reused and each cancel removes only its own entry.
    const auto id = observers_->next++;
    observers_->list.emplace_back(id, std::move(fn));
    // Only a weak pointer is held, so ending the subscription after the system is gone does
    // nothing.
    return Subscription([weak = std::weak_ptr<Observers>(observers_), id] {
        if (auto observers = weak.lock()) {
            std::lock_guard lock(observers->mutex);
            std::erase_if(observers->list, [id](const auto& o) { return o.first == id; });
        }
    });
}

void CameraSystem::notify(const CameraEvent& event) {
    // Recursive, so an observer may subscribe or unsubscribe from inside its own call on this
    // thread.
    std::lock_guard lock(observers_->mutex);
    // A copy: an observer may end its own subscription while being called.
    auto list = observers_->list;
    for (const auto& [id, fn] : list) {
        // Checked against the live list, so an observer removed earlier in this same round is not
        // called.
        const bool live = std::any_of(observers_->list.begin(), observers_->list.end(),
                                      [id = id](const auto& o) { return o.first == id; });
        if (live) fn(event);
    }
}

std::unique_ptr<platform::CaptureSession> CameraSystem::makeSession() {
    // The system keeps its own pointer, so session() still reaches this state after the session
    // object is destroyed.
    auto state = std::make_shared<CaptureState>();
    {
        std::lock_guard lock(mutex_);
        sessions_.push_back(state);
    }
    return std::make_unique<CaptureSession>(std::move(state));
}

void CameraSystem::connect(CameraDevice device) {
    // Marked connected whatever the caller passed.
    device.connected = true;
    // Built before the move below empties device.
    CameraEvent event{CameraEvent::Kind::connected, device.uniqueID};
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(devices_.begin(), devices_.end(),
                               [&](const auto& d) { return d.uniqueID == device.uniqueID; });
        // A known id is replaced whole, keeping its place in the list.
        if (it != devices_.end()) {
            *it = std::move(device);
        } else {
            devices_.push_back(std::move(device));
        }
    }
    // Observers run after mutex_ is released, so they may call devices().
    notify(event);
}

void CameraSystem::disconnect(const std::string& uniqueID) {
    {
        std::lock_guard lock(mutex_);
        for (auto& d : devices_) {
            // An unknown id changes nothing but is still announced.
            if (d.uniqueID == uniqueID) d.connected = false;
        }
    }
    notify({CameraEvent::Kind::disconnected, uniqueID});
}

CaptureState& CameraSystem::session() {
    std::lock_guard lock(mutex_);
    // Creates a state no session uses, and it counts in sessionsMade().
    if (sessions_.empty()) sessions_.push_back(std::make_shared<CaptureState>());
    return *sessions_.back();
}

int CameraSystem::sessionsMade() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(sessions_.size());
}

}  // namespace orvanti::sim
