#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/executor.h"
#include "core/published.h"

namespace orvanti::platform {

enum class CameraKind {
    builtIn,        // part of the machine (laptop lid, fixed or non-USB device)
    external,       // a plugged-in camera
    virtualCamera,  // a software source (loopback driver, screen or effects feed)
};

// One capture device. `uniqueID` is stable across reboots and replugging: calibrations are stored
// under it.
struct CameraDevice {
    std::string uniqueID;
    std::string name;
    std::string modelID;
    CameraKind kind = CameraKind::external;
    bool connected = true;

    friend bool operator==(const CameraDevice&, const CameraDevice&) = default;
};

// A packed 8-bit RGB image, rows top to bottom; `stride` bytes from one row to the next
// (at least 3 * width).
struct ImageBuffer {
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
    std::vector<std::uint8_t> pixels;

    friend bool operator==(const ImageBuffer&, const ImageBuffer&) = default;
};

// One delivered frame. `image` is empty when the frame carries no pixels (the tracker drops such
// frames); it is shared so a frame moves between threads without copying. `timestamp` is the
// capture time on the monotonic clock, in seconds.
struct VideoFrame {
    std::shared_ptr<const ImageBuffer> image;
    double timestamp = 0;
};

enum class ConfigureStatus {
    // Input and frame output installed.
    ready,
    // Input installed but no frame output could be added: the session starts, yet no frame will
    // arrive.
    noOutput,
    // The device could not be opened or added; the session is left stopped with nothing
    // installed.
    noInput,
};

struct ConfigureResult {
    ConfigureStatus status = ConfigureStatus::noInput;
    // False when no supported range covers the requested rate or the device refused the change;
    // the camera then runs at its own rate.
    bool frameRateLocked = false;

    friend bool operator==(const ConfigureResult&, const ConfigureResult&) = default;
};

// Where one configuration sends its frames and errors. Handlers belong to the configuration that
// installed them, so a late error or frame of an older configuration can be told apart.
struct CaptureHandlers {
    // Called on the queue given to configure(), one frame at a time; late frames are discarded
    // rather than queued.
    std::function<void(VideoFrame)> onFrame;
    // The running session failed; called on any thread, with the system's message when it has
    // one.
    std::function<void(std::optional<std::string>)> onRuntimeError;
};

// The one capture session of the head tracker, reconfigured for every camera. Driven from one
// thread (the tracker's queue).
class CaptureSession {
public:
    virtual ~CaptureSession() = default;

    // Stops the session, removes the previous input and output (their handlers are never called
    // again), picks the capture size (1280x720, else 640x480, else the smallest offered), opens
    // `device`, fixes its frame duration to 1 / frameRate where a supported range allows, and
    // installs a frame output delivering to `frameQueue`. Does not start the session.
    virtual ConfigureResult configure(const CameraDevice& device, double frameRate,
                                      Executor& frameQueue, CaptureHandlers handlers) = 0;
    // Starts capturing with the installed configuration. When the camera cannot start (another
    // program holds it, say) the configuration's onRuntimeError hears why, on the frame queue.
    virtual void start() = 0;
    // Stops capturing; the configuration stays installed. Harmless when not running.
    virtual void stop() = 0;
};

// Connection changes of capture devices.
struct CameraEvent {
    enum class Kind { connected, disconnected };
    Kind kind = Kind::connected;
    std::string uniqueID;

    friend bool operator==(const CameraEvent&, const CameraEvent&) = default;
};

// The order in which devices() lists cameras: built-in ones first, then the others, each group in
// the given (discovery) order.
inline std::vector<CameraDevice> inListOrder(std::vector<CameraDevice> cameras) {
    std::stable_partition(cameras.begin(), cameras.end(),
                          [](const CameraDevice& c) { return c.kind == CameraKind::builtIn; });
    return cameras;
}

// The machine's cameras. Every operation may be called from any thread. (Whether the program may
// use them at all is platform/camera_access.h.)
class CameraSystem {
public:
    virtual ~CameraSystem() = default;

    // Built-in cameras first, then external and virtual ones, each group in discovery order.
    // Devices that are known but no longer connected may be listed with `connected` false.
    virtual std::vector<CameraDevice> devices() const = 0;

    // Hears every connection and disconnection, on whatever thread notices it. Ending the
    // subscription waits for a call in progress, and no call starts after it.
    [[nodiscard]] virtual Subscription observeDevices(std::function<void(CameraEvent)> fn) = 0;

    virtual std::unique_ptr<CaptureSession> makeSession() = 0;
};

}  // namespace orvanti::platform
