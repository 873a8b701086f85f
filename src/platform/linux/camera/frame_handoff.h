#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/executor.h"
#include "platform/camera.h"

namespace orvanti::v4l2 {

// Carries frames from a capture thread to the tracker's queue. Only the newest frame waits: one
// that arrives while an older one still waits for the queue replaces it, so a slow consumer
// drops late frames instead of falling behind. Closing it (when its configuration is replaced)
// means its handlers are never called again.
class FrameHandoff : public std::enable_shared_from_this<FrameHandoff> {
public:
    FrameHandoff(Executor& queue, platform::CaptureHandlers handlers);

    // Any thread.
    void deliver(platform::VideoFrame frame);
    // Any thread; the handler runs on the calling thread.
    void fail(std::string message);
    // The same, but the handler runs on the queue.
    void failOnQueue(std::string message);
    void close();

private:
    std::mutex mutex_;
    bool open_ = true;
    bool posted_ = false;
    std::optional<platform::VideoFrame> newest_;
    Executor& queue_;
    platform::CaptureHandlers handlers_;
};

}  // namespace orvanti::v4l2
