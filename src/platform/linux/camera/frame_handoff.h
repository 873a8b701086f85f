#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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

// The buffers a capture thread converts frames into, reused once the last holder of a frame (the
// tracker's queue, usually) lets go of it. Handing a buffer back is a release on its own atomic
// flag and taking it again an acquire on the same flag, so whatever the holder did with the
// pixels happens before the capture thread writes them again.
class FramePool {
public:
    // At most `keep` buffers are kept for reuse; beyond them each frame gets a new one.
    explicit FramePool(std::size_t keep = 3) : keep_(keep) {}

    // A buffer no one holds any more, else a new one. Called by one thread at a time (the
    // capture thread); the buffers it hands out may be let go of on any thread.
    std::shared_ptr<platform::ImageBuffer> take();

private:
    struct Slot {
        platform::ImageBuffer image;
        std::atomic<bool> held{false};
    };
    static std::shared_ptr<platform::ImageBuffer> handOut(const std::shared_ptr<Slot>& slot);

    std::size_t keep_;
    // Shared with the buffers handed out, which may outlive the pool.
    std::vector<std::shared_ptr<Slot>> slots_;
};

}  // namespace orvanti::v4l2
