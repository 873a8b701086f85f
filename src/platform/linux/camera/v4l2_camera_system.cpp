#include "platform/linux/camera/v4l2_camera_system.h"

#include <fcntl.h>
#include <libudev.h>
#include <libv4lconvert.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/linux/camera/camera_identity.h"
#include "platform/linux/camera/device_observers.h"
#include "platform/linux/camera/frame_handoff.h"
#include "platform/linux/camera/v4l2_choice.h"

namespace orvanti::v4l2 {

using platform::CameraDevice;
using platform::CameraEvent;
using platform::CaptureHandlers;
using platform::ConfigureResult;
using platform::ConfigureStatus;
using platform::ImageBuffer;
using platform::VideoFrame;

namespace {

int xioctl(int fd, unsigned long request, void* arg) {
    int result;
    do {
        result = ::ioctl(fd, request, arg);
    } while (result < 0 && errno == EINTR);
    return result;
}

std::string systemMessage(int error) {
    return std::system_category().message(error);
}

}  // namespace

std::string captureErrorMessage(int error) {
    // The system's words ("Device or resource busy", "No such device") do not tell the user
    // what happened or what to do.
    switch (error) {
        case EBUSY:
            return cameraBusyMessage;
        case EACCES:
        case EPERM:
            return cameraAccessMessage;
        case ENODEV:
            return cameraGoneMessage;
        default:
            return systemMessage(error);
    }
}

namespace {

std::string text(const __u8* bytes, std::size_t size) {
    const auto* begin = reinterpret_cast<const char*>(bytes);
    return std::string(begin, strnlen(begin, size));
}

// A file descriptor that closes itself.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
    void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
    void operator()(udev_monitor* m) const { udev_monitor_unref(m); }
};
template <typename T>
using UdevPtr = std::unique_ptr<T, UdevDeleter>;

std::vector<std::uint32_t> pixelFormats(int fd) {
    std::vector<std::uint32_t> formats;
    v4l2_fmtdesc desc{};
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    for (desc.index = 0; xioctl(fd, VIDIOC_ENUM_FMT, &desc) == 0; ++desc.index) {
        formats.push_back(desc.pixelformat);
    }
    return formats;
}

// What the driver and udev say about a video4linux device; none when it is not a colour capture
// node.
std::optional<DeviceFacts> factsOf(udev_device* device) {
    const char* node = udev_device_get_devnode(device);
    if (!node) return std::nullopt;
    DeviceFacts facts;
    facts.devnode = node;
    for (udev_list_entry* e = udev_device_get_properties_list_entry(device); e;
         e = udev_list_entry_get_next(e)) {
        const char* value = udev_list_entry_get_value(e);
        facts.properties[udev_list_entry_get_name(e)] = value ? value : "";
    }
    if (udev_device* usb =
            udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device")) {
        if (const char* removable = udev_device_get_sysattr_value(usb, "removable")) {
            facts.usbRemovable = removable;
        }
    }
    const Fd fd(::open(node, O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        // Unplugged a moment ago: udev may not have heard yet, but the camera is gone.
        if (errno == ENODEV || errno == ENXIO || errno == ENOENT) return std::nullopt;
        // Not ours to open (permissions, say): udev's own probe still tells a capture node.
        const auto caps = facts.properties.find("ID_V4L_CAPABILITIES");
        if (caps == facts.properties.end() || caps->second.find(":capture:") == std::string::npos) {
            return std::nullopt;
        }
        return facts;
    }
    v4l2_capability caps{};
    if (xioctl(fd.get(), VIDIOC_QUERYCAP, &caps) < 0) return std::nullopt;
    if (!isVideoCaptureNode(caps.capabilities, caps.device_caps)) return std::nullopt;
    if (isGreyOnly(pixelFormats(fd.get()))) return std::nullopt;
    facts.driver = text(caps.driver, sizeof caps.driver);
    facts.card = text(caps.card, sizeof caps.card);
    facts.busInfo = text(caps.bus_info, sizeof caps.bus_info);
    return facts;
}

struct Found {
    CameraDevice device;
    std::string devnode;
};

// The ids given to cameras so far, shared by the system, its sessions and its hot-plug thread.
struct Identities {
    std::mutex mutex;
    GivenIds given;
};

std::vector<Found> scan(Identities& identities) {
    std::vector<DeviceFacts> cameras;
    const UdevPtr<udev> context(udev_new());
    if (!context) return {};
    const UdevPtr<udev_enumerate> enumerate(udev_enumerate_new(context.get()));
    if (!enumerate) return {};
    udev_enumerate_add_match_subsystem(enumerate.get(), "video4linux");
    udev_enumerate_scan_devices(enumerate.get());
    for (udev_list_entry* e = udev_enumerate_get_list_entry(enumerate.get()); e;
         e = udev_list_entry_get_next(e)) {
        const UdevPtr<udev_device> device(
            udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(e)));
        if (!device) continue;
        if (auto facts = factsOf(device.get())) cameras.push_back(std::move(*facts));
    }
    // Ids are decided together: two identical cameras would otherwise share one.
    std::vector<CameraDevice> described;
    {
        std::lock_guard lock(identities.mutex);
        described = describeCameras(cameras, identities.given);
    }
    std::vector<Found> found;
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        found.push_back({described[i], cameras[i].devnode});
    }
    return found;
}

// The device node of a camera id, from a fresh scan: the links under /dev/v4l alone cannot tell
// two identical cameras apart.
std::optional<std::string> locate(Identities& identities, const std::string& uniqueID) {
    if (uniqueID.empty()) return std::nullopt;
    for (const auto& f : scan(identities)) {
        if (f.device.uniqueID == uniqueID) return f.devnode;
    }
    return std::nullopt;
}

std::vector<IntervalRange> intervals(int fd, std::uint32_t format, int width, int height) {
    std::vector<IntervalRange> out;
    v4l2_frmivalenum e{};
    e.pixel_format = format;
    e.width = static_cast<std::uint32_t>(width);
    e.height = static_cast<std::uint32_t>(height);
    for (e.index = 0; xioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &e) == 0; ++e.index) {
        if (e.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
            const Fraction f{e.discrete.numerator, e.discrete.denominator};
            out.push_back({f, f, std::nullopt});
        } else {
            const auto& s = e.stepwise;
            out.push_back({{s.min.numerator, s.min.denominator},
                           {s.max.numerator, s.max.denominator},
                           e.type == V4L2_FRMIVAL_TYPE_STEPWISE
                               ? std::optional(Fraction{s.step.numerator, s.step.denominator})
                               : std::nullopt});
            break;  // a range is the only entry
        }
    }
    return out;
}

// Everything the node offers, as the choice wants it. Stepwise sizes are offered as the
// preferred sizes they contain, and their smallest.
std::vector<FormatOption> offeredFormats(int fd) {
    std::vector<FormatOption> offered;
    v4l2_fmtdesc desc{};
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    for (desc.index = 0; xioctl(fd, VIDIOC_ENUM_FMT, &desc) == 0; ++desc.index) {
        const bool compressed = desc.flags & V4L2_FMT_FLAG_COMPRESSED;
        const auto add = [&](int w, int h) {
            offered.push_back(
                {desc.pixelformat, compressed, w, h, intervals(fd, desc.pixelformat, w, h)});
        };
        v4l2_frmsizeenum size{};
        size.pixel_format = desc.pixelformat;
        for (size.index = 0; xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                add(static_cast<int>(size.discrete.width), static_cast<int>(size.discrete.height));
                continue;
            }
            const auto& s = size.stepwise;
            const auto fits = [&](std::uint32_t w, std::uint32_t h) {
                const auto on = [](std::uint32_t v, std::uint32_t lo, std::uint32_t hi,
                                   std::uint32_t step) {
                    return v >= lo && v <= hi && (step <= 1 || (v - lo) % step == 0);
                };
                return on(w, s.min_width, s.max_width, s.step_width) &&
                       on(h, s.min_height, s.max_height, s.step_height);
            };
            for (const auto& [w, h] : {std::pair(1280u, 720u), std::pair(640u, 480u)}) {
                if (fits(w, h)) add(static_cast<int>(w), static_cast<int>(h));
            }
            add(static_cast<int>(s.min_width), static_cast<int>(s.min_height));
            break;
        }
    }
    return offered;
}

// An open device streaming into memory-mapped buffers.
class Stream {
public:
    ~Stream() { close(); }

    // Opens the node; the errno of a failure.
    int open(const std::string& devnode) {
        fd_ = Fd(::open(devnode.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
        return fd_ ? 0 : errno;
    }

    int fd() const { return fd_.get(); }

    // Sets format, size and interval and maps the buffers; false when the device refuses.
    bool prepare(const CaptureChoice& choice, bool& rateLocked) {
        v4l2_format format{};
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        format.fmt.pix.pixelformat = choice.pixelFormat;
        format.fmt.pix.width = static_cast<std::uint32_t>(choice.width);
        format.fmt.pix.height = static_cast<std::uint32_t>(choice.height);
        format.fmt.pix.field = V4L2_FIELD_NONE;
        if (xioctl(fd(), VIDIOC_S_FMT, &format) < 0) return false;
        source_ = format;

        rateLocked = false;
        if (choice.interval) {
            v4l2_streamparm parm{};
            parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            parm.parm.capture.timeperframe = {choice.interval->numerator,
                                              choice.interval->denominator};
            if (xioctl(fd(), VIDIOC_S_PARM, &parm) == 0) {
                const auto& got = parm.parm.capture.timeperframe;
                rateLocked =
                    static_cast<std::uint64_t>(got.numerator) * choice.interval->denominator ==
                    static_cast<std::uint64_t>(choice.interval->numerator) * got.denominator;
            }
        }

        target_ = source_;
        target_.fmt.pix.pixelformat = V4L2_PIX_FMT_RGB24;
        target_.fmt.pix.bytesperline = source_.fmt.pix.width * 3;
        target_.fmt.pix.sizeimage = target_.fmt.pix.bytesperline * source_.fmt.pix.height;
        convert_ = v4lconvert_create(fd());
        if (!convert_) return false;

        v4l2_requestbuffers request{};
        request.count = 4;
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        if (xioctl(fd(), VIDIOC_REQBUFS, &request) < 0) return false;
        if (request.count < 2) {
            errno = ENOMEM;
            return false;
        }
        for (std::uint32_t i = 0; i < request.count; ++i) {
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            buffer.index = i;
            if (xioctl(fd(), VIDIOC_QUERYBUF, &buffer) < 0) return false;
            void* data = ::mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd(),
                                buffer.m.offset);
            if (data == MAP_FAILED) return false;
            mapped_.push_back({data, buffer.length});
        }
        return true;
    }

    // Queues every buffer and starts streaming; the errno of a failure.
    int start() {
        for (std::uint32_t i = 0; i < mapped_.size(); ++i) {
            if (!queue(i)) return errno;
        }
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(fd(), VIDIOC_STREAMON, &type) < 0) return errno;
        streaming_ = true;
        return 0;
    }

    bool queue(std::uint32_t index) {
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = index;
        return xioctl(fd(), VIDIOC_QBUF, &buffer) == 0;
    }

    // Takes one filled buffer: 0 with a frame (or none when the data was unusable), EAGAIN when
    // none is ready, another errno when the device failed.
    int take(std::shared_ptr<ImageBuffer>& frame, double& timestamp) {
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        if (xioctl(fd(), VIDIOC_DQBUF, &buffer) < 0) return errno;
        if (buffer.flags & V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC) {
            timestamp = static_cast<double>(buffer.timestamp.tv_sec) +
                        static_cast<double>(buffer.timestamp.tv_usec) / 1e6;
        } else {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            timestamp = static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
        }
        frame = convert(buffer);
        if (!queue(buffer.index)) return errno;
        return 0;
    }

    void close() {
        if (streaming_) {
            v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            xioctl(fd(), VIDIOC_STREAMOFF, &type);
            streaming_ = false;
        }
        for (const auto& m : mapped_) ::munmap(m.data, m.length);
        mapped_.clear();
        if (convert_) v4lconvert_destroy(convert_);
        convert_ = nullptr;
        fd_.reset();
    }

private:
    std::shared_ptr<ImageBuffer> convert(const v4l2_buffer& buffer) {
        if (buffer.index >= mapped_.size() || (buffer.flags & V4L2_BUF_FLAG_ERROR)) return nullptr;
        auto image = pool_.take();
        image->width = static_cast<int>(target_.fmt.pix.width);
        image->height = static_cast<int>(target_.fmt.pix.height);
        image->stride = target_.fmt.pix.bytesperline;
        image->pixels.resize(target_.fmt.pix.sizeimage);
        const int size = v4lconvert_convert(
            convert_, &source_, &target_, static_cast<unsigned char*>(mapped_[buffer.index].data),
            static_cast<int>(std::min<std::size_t>(buffer.bytesused, mapped_[buffer.index].length)),
            image->pixels.data(), static_cast<int>(image->pixels.size()));
        if (size < 0) return nullptr;  // a damaged compressed frame: skip it
        return image;
    }

    struct Mapping {
        void* data;
        std::size_t length;
    };
    Fd fd_;
    v4l2_format source_{};
    v4l2_format target_{};
    v4lconvert_data* convert_ = nullptr;
    std::vector<Mapping> mapped_;
    FramePool pool_;
    bool streaming_ = false;
};

// The camera was there a moment ago and is gone now.
bool vanished(int error) {
    return error == ENODEV || error == ENXIO || error == ENOENT;
}

class V4l2CaptureSession final : public platform::CaptureSession {
public:
    explicit V4l2CaptureSession(std::shared_ptr<Identities> identities)
        : identities_(std::move(identities)) {}
    ~V4l2CaptureSession() override {
        stop();
        if (delivery_) delivery_->close();
    }

    ConfigureResult configure(const CameraDevice& device, double frameRate, Executor& frameQueue,
                              CaptureHandlers handlers) override {
        stop();
        if (delivery_) delivery_->close();
        delivery_ = std::make_shared<FrameHandoff>(frameQueue, std::move(handlers));
        devnode_.reset();
        deviceID_ = device.uniqueID;
        choice_.reset();
        refusal_.reset();
        framesPerSecond_ = static_cast<int>(std::lround(frameRate));

        const auto devnode = locate(*identities_, device.uniqueID);
        if (!devnode) return {ConfigureStatus::noInput, false};
        // A camera that is there but not to be had (held by another program whose driver allows
        // one open, not ours to open) counts as one without an output: the first-frame check
        // would only say, seconds later, that no video comes; starting reports why at once.
        if (const int error = stream_.open(*devnode); error != 0) {
            if (vanished(error)) return {ConfigureStatus::noInput, false};
            refusal_ = captureErrorMessage(error);
            return {ConfigureStatus::noOutput, false};
        }
        devnode_ = devnode;
        choice_ = chooseCapture(offeredFormats(stream_.fd()), framesPerSecond_);
        bool rateLocked = false;
        if (!choice_ || !stream_.prepare(*choice_, rateLocked)) {
            // Another program streaming from the camera refuses us its format and buffers.
            if (choice_ && errno == EBUSY) refusal_ = captureErrorMessage(EBUSY);
            choice_.reset();
            stream_.close();
            return {ConfigureStatus::noOutput, false};
        }
        return {ConfigureStatus::ready, rateLocked};
    }

    void start() override {
        if (refusal_ && !capturing_.joinable()) return failLater(*refusal_);
        if (capturing_.joinable() || !devnode_ || !choice_) return;
        // Stopping closed the device; open it again with the same choice.
        if (stream_.fd() < 0) {
            // The node may belong to another camera by now (unplugged, another plugged in).
            const auto devnode = locate(*identities_, deviceID_);
            if (!devnode) return failLater(captureErrorMessage(ENODEV));
            devnode_ = devnode;
            bool rateLocked = false;
            if (const int error = stream_.open(*devnode_); error != 0) {
                return failLater(captureErrorMessage(error));
            }
            if (!stream_.prepare(*choice_, rateLocked)) {
                const int error = errno;  // closing may change it
                stream_.close();
                return failLater(captureErrorMessage(error));
            }
        }
        // Without it stop() could not end the capture thread.
        wake_ = Fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!wake_) {
            const int error = errno;
            stream_.close();
            return failLater(captureErrorMessage(error));
        }
        if (const int error = stream_.start(); error != 0) {
            stream_.close();
            return failLater(captureErrorMessage(error));
        }
        capturing_ = std::thread([this, delivery = delivery_] {
            // Apart from the queue that started it (whose name it would take), for the
            // system's tools and scripts/measure-launch: capture and decoding, not analysis.
            pthread_setname_np(pthread_self(), "Orvanti.capture");
            capture(delivery);
        });
    }

    // Ends streaming and closes the device, which frees the camera for others (and turns its
    // light off); the configuration is kept for the next start().
    void stop() override {
        if (capturing_.joinable()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto written = ::write(wake_.get(), &one, sizeof one);
            capturing_.join();
        }
        stream_.close();
    }

private:
    void failLater(std::string message) { delivery_->failOnQueue(std::move(message)); }

    void capture(const std::shared_ptr<FrameHandoff>& delivery) {
        std::array<pollfd, 2> fds = {pollfd{stream_.fd(), POLLIN, 0},
                                     pollfd{wake_.get(), POLLIN, 0}};
        for (;;) {
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) continue;
                return delivery->fail(captureErrorMessage(errno));
            }
            if (fds[1].revents) return;
            if (!fds[0].revents) continue;
            std::shared_ptr<ImageBuffer> image;
            double timestamp = 0;
            int error = stream_.take(image, timestamp);
            // With every buffer queued, an error flag that dequeues nothing is a broken device;
            // waiting on would spin.
            if (error == EAGAIN && (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))) error = EIO;
            if (error == EAGAIN || error == EINTR) continue;
            if (error != 0) {
                // ENODEV when unplugged (the tracker then follows the cameras), EIO when the
                // device broke down.
                return delivery->fail(captureErrorMessage(error));
            }
            if (image) delivery->deliver(VideoFrame{std::move(image), timestamp});
        }
    }

    std::shared_ptr<Identities> identities_;
    Stream stream_;
    std::optional<std::string> devnode_;
    std::string deviceID_;
    std::optional<CaptureChoice> choice_;
    // Why the last configuration could not have the camera, when it could not.
    std::optional<std::string> refusal_;
    int framesPerSecond_ = 15;
    std::shared_ptr<FrameHandoff> delivery_;
    Fd wake_;
    std::thread capturing_;
};

}  // namespace

// Hot-plug: one udev monitor thread tells every observer about cameras coming and going.
struct V4l2CameraSystem::Monitor {
    std::shared_ptr<DeviceObservers> observers = std::make_shared<DeviceObservers>();
    std::shared_ptr<Identities> identities = std::make_shared<Identities>();

    std::mutex mutex;  // guards the fields below
    std::map<std::string, std::string> idByNode;
    Fd wake;
    std::thread thread;

    ~Monitor() {
        if (thread.joinable()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto written = ::write(wake.get(), &one, sizeof one);
            thread.join();
        }
    }

    void remember(const std::vector<Found>& found) {
        std::lock_guard lock(mutex);
        for (const auto& f : found) idByNode[f.devnode] = f.device.uniqueID;
    }

    void notify(const CameraEvent& event) { observers->notify(event); }

    void startOnce() {
        std::lock_guard lock(mutex);
        if (thread.joinable()) return;
        wake = Fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!wake) return;
        UdevPtr<udev> context(udev_new());
        if (!context) return;
        UdevPtr<udev_monitor> monitor(udev_monitor_new_from_netlink(context.get(), "udev"));
        if (!monitor ||
            udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "video4linux", nullptr) <
                0 ||
            udev_monitor_enable_receiving(monitor.get()) < 0) {
            return;
        }
        thread = std::thread([this, context = std::move(context), monitor = std::move(monitor)] {
            run(monitor.get());
        });
    }

    void run(udev_monitor* monitor) {
        std::array<pollfd, 2> fds = {pollfd{udev_monitor_get_fd(monitor), POLLIN, 0},
                                     pollfd{wake.get(), POLLIN, 0}};
        for (;;) {
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) return;
            if (!fds[0].revents) continue;
            if (fds[0].revents & POLLNVAL) return;
            // An error alone (the socket overflowed) stays until a read clears it; waiting for
            // POLLIN instead would spin.
            const UdevPtr<udev_device> device(udev_monitor_receive_device(monitor));
            if (!device) continue;
            const std::string action =
                udev_device_get_action(device.get()) ? udev_device_get_action(device.get()) : "";
            const char* node = udev_device_get_devnode(device.get());
            if (!node) continue;
            if (action == "add") {
                if (!factsOf(device.get())) continue;
                // Scanned with the others: its id depends on whether a twin is present.
                const auto found = scan(*identities);
                remember(found);
                const auto it = std::find_if(found.begin(), found.end(),
                                             [&](const Found& f) { return f.devnode == node; });
                if (it == found.end()) continue;
                notify({CameraEvent::Kind::connected, it->device.uniqueID});
            } else if (action == "remove") {
                std::optional<std::string> id;
                {
                    std::lock_guard lock(mutex);
                    if (const auto it = idByNode.find(node); it != idByNode.end()) {
                        id = it->second;
                        idByNode.erase(it);
                    }
                }
                if (id) notify({CameraEvent::Kind::disconnected, *id});
            }
        }
    }
};

V4l2CameraSystem::V4l2CameraSystem() : monitor_(std::make_shared<Monitor>()) {}

V4l2CameraSystem::~V4l2CameraSystem() = default;

std::vector<CameraDevice> V4l2CameraSystem::devices() const {
    const auto found = scan(*monitor_->identities);
    monitor_->remember(found);
    std::vector<CameraDevice> cameras;
    for (const auto& f : found) cameras.push_back(f.device);
    return platform::inListOrder(std::move(cameras));
}

Subscription V4l2CameraSystem::observeDevices(std::function<void(CameraEvent)> fn) {
    // Removal events no longer carry what identified the camera; remember the present ones.
    monitor_->remember(scan(*monitor_->identities));
    monitor_->startOnce();
    return monitor_->observers->add(std::move(fn));
}

std::unique_ptr<platform::CaptureSession> V4l2CameraSystem::makeSession() {
    return std::make_unique<V4l2CaptureSession>(monitor_->identities);
}

}  // namespace orvanti::v4l2
