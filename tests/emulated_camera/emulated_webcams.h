#pragma once

// USB webcams for tests, plugged into a umockdev test bed: sysfs and the udev database describe
// them as the kernel and udev describe a UVC camera (parent USB device with its serial and
// "removable" attribute, ID_PATH, /dev/v4l/by-id and by-path links, a metadata node beside the
// capture node), add and remove uevents reach udev monitors, and the preload library
// (webcam_preload.cpp) answers for their device nodes with frames of the picture the test shows.
//
// The process that uses the cameras must run with that library and umockdev's preloaded:
// EmulatedWebcams::runPreloaded() at the top of main() sees to it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "emulated_camera/webcam_control.h"
#include "platform/camera.h"

struct _UMockdevTestbed;  // NOLINT(bugprone-reserved-identifier): the library's own tag

namespace orvanti::emulated {

struct WebcamSpec {
    std::string manufacturer = "Generic";
    std::string product = "HD Webcam";
    std::string serial;  // none: as many cheap cameras, which udev then names alike
    std::string vendorID = "1bcf";
    std::string productID = "2284";
    int port = 1;  // on the root hub of bus 1: where the camera sits, in ID_PATH and by-path
    bool removable = true;
    std::vector<Mode> modes;
    std::uint32_t rowPadding = 0;

    // Motion-JPEG only, at 1280x720 (30 and 15 fps) and 1920x1080 (30 fps), as many current
    // webcams offer it over USB 2.
    static WebcamSpec mjpegOnly();
    // YUYV only, at 640x480 and 1280x720, each at 30 and 15 fps.
    static WebcamSpec yuyv();

    // What udev names it: ID_SERIAL, and the by-id and by-path link names of its capture node.
    std::string udevSerial() const;
    std::string byIdName() const;
    std::string byPathName() const;
};

class EmulatedWebcams;

// One camera: what it films, the faults it plays, and what the program asked of it.
class EmulatedWebcam {
public:
    ~EmulatedWebcam();
    EmulatedWebcam(const EmulatedWebcam&) = delete;
    EmulatedWebcam& operator=(const EmulatedWebcam&) = delete;

    const WebcamSpec& spec() const { return spec_; }
    bool plugged() const { return plugged_; }
    // "/dev/videoN" while plugged in.
    std::string node() const;

    // The picture it films from now on, in any size: fitted to the frame size in use and sent as
    // its format wants, in every frame until the next picture. Until the first, it films grey.
    void show(platform::ImageBuffer picture);

    // Every open of its node fails with this errno (0: opens again).
    void failOpen(int error);
    // Another program streams from it: the format, rate, buffers and streaming are refused.
    void holdElsewhere(bool held);
    // It streams but sends no frame.
    void stall(bool stalled);

    // Pulled out mid-stream: every call on its node fails with ENODEV and a handle polls as an
    // error, then udev hears it removed. Plugging it in again gives it the lowest free node.
    void unplug();
    void plugIn();

    // What the program set and did, as the driver saw it (after unplugging: at the end).
    std::uint32_t pixelFormat() const;
    int width() const;
    int height() const;
    // Seconds per frame, as numerator and denominator.
    std::pair<std::uint32_t, std::uint32_t> interval() const;
    bool streaming() const;
    int handles() const;
    int mappings() const;
    std::uint64_t framesDelivered() const;

private:
    friend class EmulatedWebcams;
    EmulatedWebcam(EmulatedWebcams& owner, WebcamSpec spec);
    void feed();

    EmulatedWebcams& owner_;
    WebcamSpec spec_;
    int number_ = -1;  // N of the capture node /dev/videoN; N + 1 is its metadata node
    std::string usbPath_, interfacePath_, capturePath_, metadataPath_;
    bool plugged_ = false;
    Control* control_ = nullptr;  // the capture node's, from the first plugging on

    std::mutex mutex_;  // guards picture_ and pictureSerial_
    std::optional<platform::ImageBuffer> picture_;
    std::uint64_t pictureSerial_ = 0;
    std::atomic<bool> stopFeeding_{false};
    std::thread feeder_;
};

class EmulatedWebcams {
public:
    // A test bed of its own, empty; sets UMOCKDEV_DIR for this process.
    EmulatedWebcams();
    ~EmulatedWebcams();
    EmulatedWebcams(const EmulatedWebcams&) = delete;
    EmulatedWebcams& operator=(const EmulatedWebcams&) = delete;

    // Plugs a camera in; it lives as long as this object.
    EmulatedWebcam& plug(WebcamSpec spec);

    std::string rootDir() const;
    // The environment a program of its own needs to see the cameras: UMOCKDEV_DIR and
    // LD_PRELOAD, as "NAME=value" strings.
    std::vector<std::string> programEnvironment() const;

    // Runs this program again with the sanitizer runtime it uses (if any), the emulated webcam
    // library and umockdev's preloaded, unless that is done already; then takes LD_PRELOAD out of
    // the environment so that the programs it starts run as usual. Call first in main().
    static void runPreloaded(int argc, char** argv);

private:
    friend class EmulatedWebcam;
    int freeNode() const;
    Control* addNodes(EmulatedWebcam& camera);
    void removeNodes(EmulatedWebcam& camera);

    _UMockdevTestbed* testbed_ = nullptr;
    std::string root_;
    std::vector<std::unique_ptr<EmulatedWebcam>> cameras_;
    std::vector<Control*> controls_;  // by node number, mapped once
};

}  // namespace orvanti::emulated
