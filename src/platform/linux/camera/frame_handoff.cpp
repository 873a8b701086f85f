/*
 * FrameHandoff keeps at most one waiting frame under its mutex and at most one task posted on the
 * queue: posted_ is set while a task is outstanding, so further deliveries only replace newest_.
 * The task clears posted_ before taking the frame, so a frame delivered while onFrame runs posts a
 * new task. FramePool hands out buffers that live in shared slots, and their deleter marks the
 * slot free instead of destroying the buffer.
 */
#include "platform/linux/camera/frame_handoff.h"

#include <utility>

namespace orvanti::v4l2 {

FrameHandoff::FrameHandoff(Executor& queue, platform::CaptureHandlers handlers)
    : queue_(queue), handlers_(std::move(handlers)) {}

void FrameHandoff::deliver(platform::VideoFrame frame) {
    std::lock_guard lock(mutex_);
    if (!open_) return;
    newest_ = std::move(frame);
    // A task already waits and will pick up this newer frame.
    if (posted_) return;
    posted_ = true;
    queue_.post([self = shared_from_this()] {
        std::optional<platform::VideoFrame> next;
        {
            std::lock_guard lock(self->mutex_);
            self->posted_ = false;
            if (!self->open_) return;
            next = std::exchange(self->newest_, std::nullopt);
        }
        // Closing happens on this same queue, so the handlers cannot go stale meanwhile.
        if (next && self->handlers_.onFrame) self->handlers_.onFrame(std::move(*next));
    });
}

void FrameHandoff::fail(std::string message) {
    std::function<void(std::optional<std::string>)> handler;
    {
        std::lock_guard lock(mutex_);
        if (!open_) return;
        // Copied under the lock and called outside it, so the handler can call close() without
        // blocking on the mutex.
        handler = handlers_.onRuntimeError;
    }
    if (handler) handler(std::move(message));
}

void FrameHandoff::failOnQueue(std::string message) {
    queue_.post([self = shared_from_this(), message = std::move(message)]() mutable {
        self->fail(std::move(message));
    });
}

void FrameHandoff::close() {
    std::lock_guard lock(mutex_);
    open_ = false;
    newest_.reset();
}

std::shared_ptr<platform::ImageBuffer> FramePool::handOut(const std::shared_ptr<Slot>& slot) {
    slot->held.store(true, std::memory_order_relaxed);  // no one else sees the slot now
    // The buffer lives in the slot; the last holder only hands it back.
    return {&slot->image,
            [slot](platform::ImageBuffer*) { slot->held.store(false, std::memory_order_release); }};
}

std::shared_ptr<platform::ImageBuffer> FramePool::take() {
    for (const auto& slot : slots_) {
        if (!slot->held.load(std::memory_order_acquire)) return handOut(slot);
    }
    if (slots_.size() < keep_) {
        slots_.push_back(std::make_shared<Slot>());
        return handOut(slots_.back());
    }
    // Once all keep_ slots are held, for example three by default, the frame gets a buffer outside
    // the pool that is freed normally.
    return std::make_shared<platform::ImageBuffer>();
}

}  // namespace orvanti::v4l2
