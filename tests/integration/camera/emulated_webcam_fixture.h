#pragma once

// The Video4Linux camera layer against emulated USB webcams: a test bed of the test's own, the
// real V4l2CameraSystem on it, and what a capture configuration hears from its capture thread.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/serial_queue.h"
#include "emulated_camera/emulated_webcams.h"
#include "platform/camera.h"
#include "platform/linux/camera/v4l2_camera_system.h"

namespace orvanti::emulated {

// Waits, on the test's thread, for what other threads report. Bounded, so a fault fails the test
// instead of hanging it.
class Reports {
public:
    template <typename F>
    auto with(F&& f) {
        std::lock_guard lock(mutex_);
        return f();
    }
    template <typename F>
    void change(F&& f) {
        {
            std::lock_guard lock(mutex_);
            f();
        }
        changed_.notify_all();
    }
    bool waitFor(const std::function<bool()>& condition,
                 std::chrono::milliseconds bound = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, bound, condition);
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
};

// Frames and errors of one capture configuration. Its handlers hold it, so that one still
// running on the frame queue when the test is done with it does no harm.
struct Heard : Reports, std::enable_shared_from_this<Heard> {
    int frames = 0;
    std::optional<platform::VideoFrame> first;
    std::vector<std::string> errors;

    platform::CaptureHandlers handlers() {
        return {[self = shared_from_this()](platform::VideoFrame frame) {
                    self->change([&] {
                        if (!self->first) self->first = frame;
                        ++self->frames;
                    });
                },
                [self = shared_from_this()](std::optional<std::string> message) {
                    self->change([&] { self->errors.push_back(message.value_or("(none)")); });
                }};
    }
    bool waitForFrames(int count) {
        return waitFor([&] { return frames >= count; });
    }
    bool waitForError() {
        return waitFor([&] { return !errors.empty(); });
    }
};

class EmulatedWebcamTest : public ::testing::Test {
protected:
    EmulatedWebcams webcams;
    v4l2::V4l2CameraSystem cameras;
    SerialQueue frameQueue{"test.frames"};

    // A session configured for `camera` at 15 fps, telling `heard`, and how configuring went.
    struct Capture {
        std::unique_ptr<platform::CaptureSession> session;
        platform::ConfigureResult result;
    };
    Capture capture(const platform::CameraDevice& camera, const std::shared_ptr<Heard>& heard) {
        auto session = cameras.makeSession();
        const auto result = session->configure(camera, 15, frameQueue, heard->handlers());
        return {std::move(session), result};
    }

    // The listed camera with this id.
    std::optional<platform::CameraDevice> listed(const std::string& id) const {
        for (const auto& camera : cameras.devices()) {
            if (camera.uniqueID == id) return camera;
        }
        return std::nullopt;
    }
    std::vector<std::string> listedIds() const {
        std::vector<std::string> ids;
        for (const auto& camera : cameras.devices()) ids.push_back(camera.uniqueID);
        return ids;
    }
};

// A picture of coloured blocks, 8 across and 6 down, each a colour of its own, at the frame size:
// a decoder that mixes up channels, rows or the stride shows it at once.
inline platform::ImageBuffer blocks(int width, int height) {
    platform::ImageBuffer image;
    image.width = width;
    image.height = height;
    image.stride = static_cast<std::size_t>(width) * 3;
    image.pixels.resize(image.stride * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int block = (y * 6 / height) * 8 + x * 8 / width;
            std::uint8_t* p = image.pixels.data() + static_cast<std::size_t>(y) * image.stride +
                              static_cast<std::size_t>(x) * 3;
            p[0] = static_cast<std::uint8_t>(40 + (block * 37) % 180);
            p[1] = static_cast<std::uint8_t>(40 + (block * 71) % 180);
            p[2] = static_cast<std::uint8_t>(40 + (block * 113) % 180);
        }
    }
    return image;
}

}  // namespace orvanti::emulated
