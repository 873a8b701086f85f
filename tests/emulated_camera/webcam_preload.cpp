// The kernel side of an emulated USB webcam, loaded with LD_PRELOAD in front of umockdev's
// library: umockdev answers for sysfs, the udev database and uevents, this library for the
// device node. An open of /dev/videoN, when the test bed holds a camera for that node, gives a
// handle whose V4L2 ioctls, buffer mappings and readiness behave as a UVC driver's do; every other
// call goes on to the next library unchanged.
//
// A handle is an eventfd: it polls readable while a filled buffer waits, so poll, select and
// epoll need no help. While streaming, a thread per handle plays the sensor: at every frame
// interval it copies the test's current picture into the oldest queued buffer. Unplugging makes
// every call fail with ENODEV and turns the handle into one that polls as an error.
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "webcam_control.h"

namespace {

using orvanti::emulated::Control;
using orvanti::emulated::Mode;

template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

struct Real {
    int (*open)(const char*, int, ...) = next<decltype(open)>("open");
    int (*open64)(const char*, int, ...) = next<decltype(open64)>("open64");
    int (*openat)(int, const char*, int, ...) = next<decltype(openat)>("openat");
    int (*openat64)(int, const char*, int, ...) = next<decltype(openat64)>("openat64");
    int (*open_2)(const char*, int) = next<decltype(open_2)>("__open_2");
    int (*open64_2)(const char*, int) = next<decltype(open64_2)>("__open64_2");
    int (*openat_2)(int, const char*, int) = next<decltype(openat_2)>("__openat_2");
    int (*openat64_2)(int, const char*, int) = next<decltype(openat64_2)>("__openat64_2");
    int (*close)(int) = next<decltype(close)>("close");
    int (*ioctl)(int, unsigned long, ...) = next<decltype(ioctl)>("ioctl");
    long (*syscall)(long, ...) = next<decltype(syscall)>("syscall");
    void* (*mmap)(void*, size_t, int, int, int, off_t) = next<decltype(mmap)>("mmap");
    void* (*mmap64)(void*, size_t, int, int, int, off64_t) = next<decltype(mmap64)>("mmap64");
    int (*munmap)(void*, size_t) = next<decltype(munmap)>("munmap");
    // The C library's own: a sanitizer's would check the copy against memory it cannot see
    // being handed over (the picture is guarded by a sequence count in shared memory).
    void* (*memcpy)(void*, const void*, size_t) = next<decltype(memcpy)>("memcpy");
};

const Real& real() {
    static const Real functions;
    return functions;
}

double monotonicNow() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The control file of a node, mapped once per process and kept: a test bed's files stay where
// they are while it lives, and each test bed has a folder of its own.
Control* controlFor(const std::string& file) {
    static std::mutex mutex;
    static std::map<std::string, Control*> mapped;
    std::lock_guard lock(mutex);
    if (const auto it = mapped.find(file); it != mapped.end()) return it->second;
    const int fd = real().open(file.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return nullptr;
    void* memory = real().mmap(nullptr, sizeof(Control), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    real().close(fd);
    if (memory == MAP_FAILED) return nullptr;
    auto* control = static_cast<Control*>(memory);
    if (control->magic != orvanti::emulated::controlMagic) {
        real().munmap(memory, sizeof(Control));
        return nullptr;
    }
    mapped[file] = control;
    return control;
}

// The control of the node an open names when it is one of the test bed's cameras ("/dev/videoN"
// exactly; the path is absolute, so the directory does not matter), and its file as `key`.
Control* emulatedNode(const char* path, std::string& key) {
    if (!path || std::strncmp(path, "/dev/video", 10) != 0 || std::strchr(path + 5, '/')) {
        return nullptr;
    }
    const char* root = std::getenv("UMOCKDEV_DIR");
    if (!root || !*root) return nullptr;
    key = std::string(root) + "/" + orvanti::emulated::controlFolder + "/" + (path + 5);
    return controlFor(key);
}

struct Buffer {
    std::uint32_t offset = 0;
    std::uint32_t bytesUsed = 0;
    std::uint32_t sequence = 0;
    double timestamp = 0;
    bool queued = false;
    bool done = false;
};

struct Handle;

// What a node holds in this process: its format and rate, and which handle owns its buffers.
struct Device {
    Control* control = nullptr;
    std::uint32_t instance = 0;  // the plugging it belongs to
    std::uint32_t pixelFormat = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t intervalNumerator = 1;
    std::uint32_t intervalDenominator = 30;
    Handle* owner = nullptr;
};

struct Handle {
    int fd = -1;
    bool blocking = false;
    std::uint32_t instance = 0;
    std::uint64_t serial = 0;
    Device* device = nullptr;

    // Guarded by deviceMutex, as are the devices.
    std::vector<Buffer> buffers;
    std::uint32_t bufferSize = 0;  // per buffer, page-aligned
    std::uint32_t sizeImage = 0;
    int memory = -1;  // memfd holding every buffer
    std::uint8_t* pixels = nullptr;
    std::deque<std::uint32_t> queued;
    std::deque<std::uint32_t> done;
    std::uint32_t sequence = 0;
    bool streaming = false;
    bool dead = false;  // unplugged while streaming: polls as an error from now on

    std::atomic<bool> stopping{false};
    std::thread sensor;
};

struct Mapping {
    void* address;
    std::uint64_t handle;  // serial of the handle whose buffer it maps
    Control* control;
};

// Everything the library keeps. Never destroyed: a program may leave handles open, their sensors
// running, until it exits.
struct State {
    // Lock order: deviceMutex, then tableMutex.
    std::mutex deviceMutex;
    std::map<std::string, std::unique_ptr<Device>> devices;
    std::vector<std::unique_ptr<Device>> retired;  // still named by handles of theirs
    std::mutex tableMutex;
    std::map<int, std::shared_ptr<Handle>> handles;
    std::uint64_t nextSerial = 1;
    std::vector<Mapping> mappings;
};

// Built in static storage, not on the heap. This library is not instrumented, so a thread
// sanitizer in the program sees its first use of the state without the once-only guard that
// orders it; a heap block would read to it as written by one thread and locked by another,
// and its report would then hang: symbolising maps a file through mmap() below, whose lock
// the reporting thread already holds.
State& state() {
    alignas(State) static unsigned char storage[sizeof(State)];
    static State* const kept = new (storage) State;
    return *kept;
}

// Fast ways out for the calls every program makes, while none of ours is open or mapped.
std::atomic<int> handleCount{0};
std::atomic<int> mappingCount{0};

std::shared_ptr<Handle> handleOf(int fd) {
    if (handleCount.load(std::memory_order_acquire) == 0) return nullptr;
    std::lock_guard lock(state().tableMutex);
    const auto it = state().handles.find(fd);
    return it == state().handles.end() ? nullptr : it->second;
}

bool unplugged(const Handle& h) {
    return h.device->control->plugged.load() == 0 ||
           h.device->control->instance.load() != h.instance;
}

const Mode* findMode(const Control& c, std::uint32_t format, std::uint32_t w, std::uint32_t h) {
    for (std::uint32_t i = 0; i < c.modeCount; ++i) {
        const Mode& m = c.modes[i];
        if (m.pixelFormat == format && m.width == w && m.height == h) return &m;
    }
    return nullptr;
}

bool compressed(std::uint32_t format) {
    return format == V4L2_PIX_FMT_MJPEG || format == V4L2_PIX_FMT_JPEG;
}

std::uint32_t bytesPerLine(const Control& c, std::uint32_t format, std::uint32_t width) {
    return compressed(format) ? 0 : width * 2 + c.rowPadding;
}

std::uint32_t sizeImage(const Control& c, std::uint32_t format, std::uint32_t w, std::uint32_t h) {
    // A UVC camera announces its largest compressed frame; most say two bytes a pixel.
    return compressed(format) ? w * h * 2 : bytesPerLine(c, format, w) * h;
}

void publishFormat(Device& d) {
    Control& c = *d.control;
    c.pixelFormat = d.pixelFormat;
    c.width = d.width;
    c.height = d.height;
    c.bytesPerLine = bytesPerLine(c, d.pixelFormat, d.width);
    c.intervalNumerator = d.intervalNumerator;
    c.intervalDenominator = d.intervalDenominator;
    orvanti::emulated::futexWakeAll(c.feederWake);
}

void setMode(Device& d, const Mode& m) {
    d.pixelFormat = m.pixelFormat;
    d.width = m.width;
    d.height = m.height;
    d.intervalNumerator = m.intervals[0][0];
    d.intervalDenominator = m.intervals[0][1];
}

// A device plugged in afresh starts from its defaults; handles of the earlier plugging keep
// theirs, dead.
Device& deviceFor(const std::string& node, Control* control) {
    auto& slot = state().devices[node];
    const std::uint32_t instance = control->instance.load();
    if (!slot || slot->control != control || slot->instance != instance) {
        if (slot) state().retired.push_back(std::move(slot));
        slot = std::make_unique<Device>();
        slot->control = control;
        slot->instance = instance;
    }
    return *slot;
}

void fillFormat(const Device& d, v4l2_format& f) {
    const Control& c = *d.control;
    f.fmt.pix = {};
    f.fmt.pix.width = d.width;
    f.fmt.pix.height = d.height;
    f.fmt.pix.pixelformat = d.pixelFormat;
    f.fmt.pix.field = V4L2_FIELD_NONE;
    f.fmt.pix.bytesperline = bytesPerLine(c, d.pixelFormat, d.width);
    f.fmt.pix.sizeimage = sizeImage(c, d.pixelFormat, d.width, d.height);
    f.fmt.pix.colorspace = compressed(d.pixelFormat) ? V4L2_COLORSPACE_JPEG : V4L2_COLORSPACE_SRGB;
}

// The mode a UVC driver settles on: the asked format if offered (else the first offered), at
// the size whose non-overlapping area with the asked one is smallest.
const Mode* closestMode(const Control& c, std::uint32_t format, std::uint32_t w, std::uint32_t h) {
    bool offered = false;
    for (std::uint32_t i = 0; i < c.modeCount; ++i) offered |= c.modes[i].pixelFormat == format;
    if (!offered && c.modeCount > 0) format = c.modes[0].pixelFormat;
    const Mode* best = nullptr;
    std::uint64_t bestDistance = 0;
    for (std::uint32_t i = 0; i < c.modeCount; ++i) {
        const Mode& m = c.modes[i];
        if (m.pixelFormat != format) continue;
        const std::uint64_t overlap =
            static_cast<std::uint64_t>(std::min(m.width, w)) * std::min(m.height, h);
        const std::uint64_t distance = static_cast<std::uint64_t>(m.width) * m.height +
                                       static_cast<std::uint64_t>(w) * h - 2 * overlap;
        if (!best || distance < bestDistance) {
            best = &m;
            bestDistance = distance;
        }
    }
    return best;
}

void drainReadiness(Handle& h) {
    std::uint64_t count = 0;
    [[maybe_unused]] const auto n = ::read(h.fd, &count, sizeof count);
}

void signalReadiness(Handle& h) {
    if (h.dead) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(h.fd, &one, sizeof one);
}

// Copies the test's current picture into `out` when it is in the device's format; false when
// none is (the test has not caught up with a format change yet).
bool takePicture(const Device& d, std::uint8_t* out, std::uint32_t room, std::uint32_t& size) {
    Control& c = *d.control;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::uint32_t index = c.current.load(std::memory_order_acquire) & 1;
        auto& slot = c.pictureSlots[index];
        const std::uint32_t before = slot.sequence.load(std::memory_order_acquire);
        if (before & 1) continue;
        const auto& p = slot.picture;
        if (before == 0 || p.pixelFormat != d.pixelFormat || p.width != d.width ||
            p.height != d.height || p.size > room ||
            p.bytesPerLine != bytesPerLine(c, d.pixelFormat, d.width)) {
            return false;
        }
        size = p.size;
        real().memcpy(out, p.data, size);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (slot.sequence.load(std::memory_order_relaxed) == before) return true;
    }
    return false;
}

// Turns the handle into one that polls as an error, as a node does once its device is gone:
// the write end of a pipe whose reader is closed. The number stays the program's.
void becomeDead(Handle& h) {
    signalReadiness(h);  // a poll already waiting wakes up and meets ENODEV
    h.dead = true;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    // Closed the way they were made, through whatever wraps the C library (a sanitizer keeps
    // count of descriptors), and so through our close(), which lets them pass.
    ::close(ends[0]);
    ::dup3(ends[1], h.fd, O_CLOEXEC);
    ::close(ends[1]);
}

void runSensor(Handle* h) {
    Control& c = *h->device->control;
    const double interval = static_cast<double>(h->device->intervalNumerator) /
                            std::max<std::uint32_t>(1, h->device->intervalDenominator);
    double due = monotonicNow() + interval;
    while (!h->stopping.load()) {
        const std::uint32_t seen = c.deviceWake.load(std::memory_order_acquire);
        if (h->stopping.load()) break;
        if (unplugged(*h)) {
            std::lock_guard lock(state().deviceMutex);
            becomeDead(*h);
            return;
        }
        const double now = monotonicNow();
        if (now < due) {
            const double wait = due - now;
            timespec timeout{static_cast<time_t>(wait),
                             static_cast<long>((wait - static_cast<time_t>(wait)) * 1e9)};
            orvanti::emulated::futexWait(c.deviceWake, seen, &timeout);
            continue;
        }
        // A late wake-up does not make up for the frames it missed.
        due = std::max(due + interval, now + interval / 2);
        if (c.stalled.load()) continue;
        std::lock_guard lock(state().deviceMutex);
        if (h->queued.empty()) continue;  // no buffer to fill: the frame is dropped
        Buffer& b = h->buffers[h->queued.front()];
        std::uint32_t size = 0;
        if (!takePicture(*h->device, h->pixels + b.offset, h->sizeImage, size)) continue;
        h->queued.pop_front();
        b.queued = false;
        b.done = true;
        b.bytesUsed = size;
        b.sequence = h->sequence++;
        b.timestamp = monotonicNow();
        h->done.push_back(static_cast<std::uint32_t>(&b - h->buffers.data()));
        c.framesDelivered.fetch_add(1);
        signalReadiness(*h);
    }
}

void stopSensor(Handle& h) {
    if (!h.sensor.joinable()) return;
    h.stopping = true;
    orvanti::emulated::futexWakeAll(h.device->control->deviceWake);
    h.sensor.join();
    h.stopping = false;
}

// Everything of streaming ends; the buffers go back to the program. Called with the lock held
// and the sensor stopped.
void endStreaming(Handle& h) {
    h.streaming = false;
    h.queued.clear();
    h.done.clear();
    for (auto& b : h.buffers) b.queued = b.done = false;
    if (!h.dead) drainReadiness(h);
    h.device->control->streaming = 0;
}

void freeBuffers(Handle& h) {
    if (h.pixels) {
        real().munmap(h.pixels, static_cast<std::size_t>(h.bufferSize) * h.buffers.size());
    }
    if (h.memory >= 0) ::close(h.memory);
    h.pixels = nullptr;
    h.memory = -1;
    h.buffers.clear();
    h.device->control->buffers = 0;
    if (h.device->owner == &h) h.device->owner = nullptr;
}

int fail(int error) {
    errno = error;
    return -1;
}

void describe(const Handle& h, const Buffer& b, v4l2_buffer& out) {
    const auto index = static_cast<std::uint32_t>(&b - h.buffers.data());
    out.index = index;
    out.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    out.memory = V4L2_MEMORY_MMAP;
    out.m.offset = b.offset;
    out.length = h.sizeImage;
    out.bytesused = b.done ? b.bytesUsed : 0;
    out.field = V4L2_FIELD_NONE;
    out.sequence = b.sequence;
    out.flags =
        V4L2_BUF_FLAG_MAPPED | V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC | V4L2_BUF_FLAG_TSTAMP_SRC_SOE;
    if (b.queued) out.flags |= V4L2_BUF_FLAG_QUEUED;
    if (b.done) out.flags |= V4L2_BUF_FLAG_DONE;
    const auto seconds = static_cast<long>(b.timestamp);
    out.timestamp.tv_sec = seconds;
    out.timestamp.tv_usec = static_cast<long>((b.timestamp - static_cast<double>(seconds)) * 1e6);
}

void copyText(__u8* to, std::size_t size, const char* from) {
    std::memset(to, 0, size);
    std::memcpy(to, from, strnlen(from, size - 1));
}

// One V4L2 request on one of our handles, as the uvcvideo driver answers it.
int answer(Handle& h, unsigned long request, void* arg) {
    Device& d = *h.device;
    Control& c = *d.control;
    if (unplugged(h)) return fail(ENODEV);
    std::lock_guard lock(state().deviceMutex);
    // Another handle (ours or another program's) holds the device for streaming.
    const auto busy = [&] { return c.heldElsewhere.load() != 0 || (d.owner && d.owner != &h); };
    if (request == VIDIOC_QUERYCAP) {
        auto& caps = *static_cast<v4l2_capability*>(arg);
        caps = {};
        copyText(caps.driver, sizeof caps.driver, c.driver);
        copyText(caps.card, sizeof caps.card, c.card);
        copyText(caps.bus_info, sizeof caps.bus_info, c.busInfo);
        caps.version = (6u << 16) | (1u << 8);
        caps.device_caps =
            c.metadataOnly ? V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING
                           : V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_EXT_PIX_FORMAT;
        caps.capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING |
                            V4L2_CAP_EXT_PIX_FORMAT | V4L2_CAP_DEVICE_CAPS;
        return 0;
    }
    // The metadata node answers only for metadata, which no client of ours asks for.
    if (c.metadataOnly)
        return fail(request == VIDIOC_G_INPUT || request == VIDIOC_S_INPUT ? ENOTTY : EINVAL);
    switch (request) {
        case VIDIOC_ENUM_FMT: {
            auto& desc = *static_cast<v4l2_fmtdesc*>(arg);
            if (desc.type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
            std::vector<std::uint32_t> formats;
            for (std::uint32_t i = 0; i < c.modeCount; ++i) {
                if (std::find(formats.begin(), formats.end(), c.modes[i].pixelFormat) ==
                    formats.end()) {
                    formats.push_back(c.modes[i].pixelFormat);
                }
            }
            if (desc.index >= formats.size()) return fail(EINVAL);
            const std::uint32_t index = desc.index;
            desc = {};
            desc.index = index;
            desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            desc.pixelformat = formats[index];
            desc.flags = compressed(desc.pixelformat) ? V4L2_FMT_FLAG_COMPRESSED : 0;
            copyText(desc.description, sizeof desc.description,
                     compressed(desc.pixelformat) ? "Motion-JPEG" : "YUYV 4:2:2");
            return 0;
        }
        case VIDIOC_ENUM_FRAMESIZES: {
            auto& size = *static_cast<v4l2_frmsizeenum*>(arg);
            std::uint32_t seen = 0;
            for (std::uint32_t i = 0; i < c.modeCount; ++i) {
                if (c.modes[i].pixelFormat != size.pixel_format) continue;
                if (seen++ != size.index) continue;
                size.type = V4L2_FRMSIZE_TYPE_DISCRETE;
                size.discrete = {c.modes[i].width, c.modes[i].height};
                return 0;
            }
            return fail(EINVAL);
        }
        case VIDIOC_ENUM_FRAMEINTERVALS: {
            auto& e = *static_cast<v4l2_frmivalenum*>(arg);
            const Mode* m = findMode(c, e.pixel_format, e.width, e.height);
            if (!m || e.index >= m->intervalCount) return fail(EINVAL);
            e.type = V4L2_FRMIVAL_TYPE_DISCRETE;
            e.discrete = {m->intervals[e.index][0], m->intervals[e.index][1]};
            return 0;
        }
        case VIDIOC_G_FMT: {
            auto& f = *static_cast<v4l2_format*>(arg);
            if (f.type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
            fillFormat(d, f);
            return 0;
        }
        case VIDIOC_TRY_FMT:
        case VIDIOC_S_FMT: {
            auto& f = *static_cast<v4l2_format*>(arg);
            if (f.type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
            const Mode* m =
                closestMode(c, f.fmt.pix.pixelformat, f.fmt.pix.width, f.fmt.pix.height);
            if (!m) return fail(EINVAL);
            if (request == VIDIOC_TRY_FMT) {
                Device probe = d;
                setMode(probe, *m);
                fillFormat(probe, f);
                return 0;
            }
            if (busy() || !h.buffers.empty()) return fail(EBUSY);
            setMode(d, *m);
            fillFormat(d, f);
            publishFormat(d);
            return 0;
        }
        case VIDIOC_G_PARM:
        case VIDIOC_S_PARM: {
            auto& p = *static_cast<v4l2_streamparm*>(arg);
            if (p.type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
            if (request == VIDIOC_S_PARM) {
                if (busy() || h.streaming) return fail(EBUSY);
                const Mode* m = findMode(c, d.pixelFormat, d.width, d.height);
                const auto& want = p.parm.capture.timeperframe;
                if (m && want.denominator != 0) {
                    const double wanted = static_cast<double>(want.numerator) / want.denominator;
                    const std::uint32_t* best = nullptr;
                    for (std::uint32_t i = 0; i < m->intervalCount; ++i) {
                        const std::uint32_t* it = m->intervals[i];
                        const auto value = [](const std::uint32_t* f) {
                            return static_cast<double>(f[0]) / f[1];
                        };
                        if (!best ||
                            std::abs(value(it) - wanted) < std::abs(value(best) - wanted)) {
                            best = it;
                        }
                    }
                    d.intervalNumerator = best[0];
                    d.intervalDenominator = best[1];
                    publishFormat(d);
                }
            }
            p.parm.capture = {};
            p.parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
            p.parm.capture.timeperframe = {d.intervalNumerator, d.intervalDenominator};
            return 0;
        }
        case VIDIOC_REQBUFS: {
            auto& r = *static_cast<v4l2_requestbuffers*>(arg);
            if (r.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || r.memory != V4L2_MEMORY_MMAP) {
                return fail(EINVAL);
            }
            if (busy() || h.streaming) return fail(EBUSY);
            {
                std::lock_guard table(state().tableMutex);
                for (const auto& m : state().mappings) {
                    if (m.handle == h.serial) return fail(EBUSY);  // still mapped
                }
            }
            freeBuffers(h);
            if (r.count == 0) return 0;
            const std::uint32_t count = std::clamp<std::uint32_t>(r.count, 2, 8);
            const long page = ::sysconf(_SC_PAGESIZE);
            h.sizeImage = sizeImage(c, d.pixelFormat, d.width, d.height);
            h.bufferSize = static_cast<std::uint32_t>((h.sizeImage + page - 1) / page * page);
            h.memory = ::memfd_create("emulated-webcam", MFD_CLOEXEC);
            const std::size_t total = static_cast<std::size_t>(h.bufferSize) * count;
            if (h.memory < 0 || ::ftruncate(h.memory, static_cast<off_t>(total)) != 0) {
                freeBuffers(h);
                return fail(ENOMEM);
            }
            void* pixels =
                real().mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, h.memory, 0);
            if (pixels == MAP_FAILED) {
                freeBuffers(h);
                return fail(ENOMEM);
            }
            h.pixels = static_cast<std::uint8_t*>(pixels);
            h.buffers.resize(count);
            for (std::uint32_t i = 0; i < count; ++i) h.buffers[i].offset = i * h.bufferSize;
            d.owner = &h;
            c.buffers = count;
            r.count = count;
            r.capabilities = V4L2_BUF_CAP_SUPPORTS_MMAP;
            return 0;
        }
        case VIDIOC_QUERYBUF:
        case VIDIOC_QBUF:
        case VIDIOC_DQBUF: {
            auto& b = *static_cast<v4l2_buffer*>(arg);
            if (b.type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
            if (request != VIDIOC_QUERYBUF && busy()) return fail(EBUSY);
            if (request == VIDIOC_DQBUF) {
                if (!h.streaming) return fail(EINVAL);
                if (h.done.empty()) return fail(EAGAIN);  // a blocking handle waits outside
                const std::uint32_t index = h.done.front();
                h.done.pop_front();
                if (h.done.empty()) drainReadiness(h);
                h.buffers[index].done = false;
                describe(h, h.buffers[index], b);
                b.flags |= V4L2_BUF_FLAG_DONE;
                b.bytesused = h.buffers[index].bytesUsed;
                return 0;
            }
            if (b.index >= h.buffers.size() || b.memory != V4L2_MEMORY_MMAP) return fail(EINVAL);
            Buffer& buffer = h.buffers[b.index];
            if (request == VIDIOC_QBUF) {
                if (buffer.queued || buffer.done) return fail(EINVAL);
                buffer.queued = true;
                h.queued.push_back(b.index);
            }
            describe(h, buffer, b);
            return 0;
        }
        case VIDIOC_STREAMON:
        case VIDIOC_STREAMOFF: {
            if (*static_cast<int*>(arg) != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
            if (busy()) return fail(EBUSY);
            if (request == VIDIOC_STREAMON) {
                if (h.buffers.empty()) return fail(EINVAL);
                if (h.streaming) return 0;
                h.streaming = true;
                c.streaming = 1;
                h.sensor = std::thread(runSensor, &h);
                return 0;
            }
            return 0;  // stopped by the caller, outside the lock
        }
        case VIDIOC_G_INPUT:
            *static_cast<int*>(arg) = 0;
            return 0;
        case VIDIOC_S_INPUT:
            return *static_cast<int*>(arg) == 0 ? 0 : fail(EINVAL);
        case VIDIOC_ENUMINPUT: {
            auto& input = *static_cast<v4l2_input*>(arg);
            if (input.index != 0) return fail(EINVAL);
            input = {};
            copyText(input.name, sizeof input.name, "Camera 1");
            input.type = V4L2_INPUT_TYPE_CAMERA;
            return 0;
        }
        case VIDIOC_QUERYCTRL:
        case VIDIOC_QUERY_EXT_CTRL:
        case VIDIOC_G_CTRL:
        case VIDIOC_S_CTRL:
        case VIDIOC_QUERYMENU:
            return fail(EINVAL);  // a camera without controls
        default:
            return fail(ENOTTY);
    }
}

int handleIoctl(Handle& h, unsigned long request, void* arg) {
    if (request == VIDIOC_STREAMOFF && arg &&
        *static_cast<int*>(arg) == V4L2_BUF_TYPE_VIDEO_CAPTURE) {
        // The sensor thread takes the lock; stop it first.
        if (!unplugged(h) && !h.device->control->heldElsewhere.load() &&
            (!h.device->owner || h.device->owner == &h)) {
            stopSensor(h);
            std::lock_guard lock(state().deviceMutex);
            endStreaming(h);
            return 0;
        }
    }
    for (;;) {
        const int result = answer(h, request, arg);
        if (result == 0 || errno != EAGAIN || request != VIDIOC_DQBUF || !h.blocking) return result;
        // A blocking handle waits for a filled buffer, or for the error of an unplugged one.
        pollfd ready{h.fd, POLLIN, 0};
        ::poll(&ready, 1, -1);
    }
}

int openNode(int flags, Control* control, const std::string& node) {
    if (const int error = control->openError.load(); error != 0) return fail(error);
    if (control->plugged.load() == 0) return fail(ENODEV);
    int efdFlags = EFD_NONBLOCK;
    if (flags & O_CLOEXEC) efdFlags |= EFD_CLOEXEC;
    const int fd = ::eventfd(0, efdFlags);
    if (fd < 0) return -1;
    auto h = std::make_shared<Handle>();
    h->fd = fd;
    h->blocking = !(flags & O_NONBLOCK);
    h->instance = control->instance.load();
    std::lock_guard lock(state().deviceMutex);
    std::lock_guard table(state().tableMutex);
    h->serial = state().nextSerial++;
    Device& d = deviceFor(node, control);
    h->device = &d;
    if (d.pixelFormat == 0 && control->modeCount > 0) {
        setMode(d, control->modes[0]);
        publishFormat(d);
    }
    state().handles[fd] = std::move(h);
    handleCount.fetch_add(1, std::memory_order_release);
    control->handles.fetch_add(1);
    return fd;
}

int closeHandle(const std::shared_ptr<Handle>& h) {
    {
        std::lock_guard lock(state().tableMutex);
        state().handles.erase(h->fd);
        handleCount.fetch_sub(1, std::memory_order_release);
    }
    stopSensor(*h);
    {
        std::lock_guard lock(state().deviceMutex);
        if (h->streaming) endStreaming(*h);
        freeBuffers(*h);
    }
    h->device->control->handles.fetch_sub(1);
    return ::close(h->fd);  // no longer ours: passes through
}

template <typename Open>
int openWith(const char* path, int flags, Open&& fallthrough) {
    std::string key;
    if (Control* control = emulatedNode(path, key)) return openNode(flags, control, key);
    return fallthrough();
}

mode_t modeArgument(int flags, va_list args) {
    return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

void* mapBuffer(Handle& h, void* address, std::size_t length, int prot, int flags, off_t offset) {
    if (unplugged(h)) {
        errno = ENODEV;
        return MAP_FAILED;
    }
    std::lock_guard lock(state().deviceMutex);
    const auto it = std::find_if(h.buffers.begin(), h.buffers.end(), [&](const Buffer& b) {
        return static_cast<off_t>(b.offset) == offset;
    });
    if (it == h.buffers.end() || length > h.bufferSize || !(flags & MAP_SHARED)) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    void* mapped = real().mmap(address, length, prot, flags, h.memory, offset);
    if (mapped != MAP_FAILED) {
        std::lock_guard table(state().tableMutex);
        state().mappings.push_back({mapped, h.serial, h.device->control});
        mappingCount.fetch_add(1);
        h.device->control->mappings.fetch_add(1);
    }
    return mapped;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    return openWith(path, flags, [&] { return real().open(path, flags, mode); });
}

__attribute__((visibility("default"))) int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    return openWith(path, flags, [&] { return real().open64(path, flags, mode); });
}

__attribute__((visibility("default"))) int openat(int dirfd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    return openWith(path, flags, [&] { return real().openat(dirfd, path, flags, mode); });
}

__attribute__((visibility("default"))) int openat64(int dirfd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    return openWith(path, flags, [&] { return real().openat64(dirfd, path, flags, mode); });
}

// Programs built with _FORTIFY_SOURCE may call open() through glibc's checking entry points.
// NOLINTBEGIN(bugprone-reserved-identifier)
__attribute__((visibility("default"))) int __open_2(const char* path, int flags) {
    return openWith(path, flags, [&] { return real().open_2(path, flags); });
}

__attribute__((visibility("default"))) int __open64_2(const char* path, int flags) {
    return openWith(path, flags, [&] { return real().open64_2(path, flags); });
}

__attribute__((visibility("default"))) int __openat_2(int dirfd, const char* path, int flags) {
    return openWith(path, flags, [&] { return real().openat_2(dirfd, path, flags); });
}

__attribute__((visibility("default"))) int __openat64_2(int dirfd, const char* path, int flags) {
    return openWith(path, flags, [&] { return real().openat64_2(dirfd, path, flags); });
}
// NOLINTEND(bugprone-reserved-identifier)

__attribute__((visibility("default"))) int close(int fd) {
    if (const auto h = handleOf(fd)) return closeHandle(h);
    return real().close(fd);
}

__attribute__((visibility("default"))) int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    if (const auto h = handleOf(fd)) return handleIoctl(*h, request, arg);
    return real().ioctl(fd, request, arg);
}

// libv4lconvert reaches the device through syscall(SYS_ioctl, …), past any ioctl wrapper.
__attribute__((visibility("default"))) long syscall(long number, ...) {
    va_list args;
    va_start(args, number);
    long a[6];
    for (long& v : a) v = va_arg(args, long);
    va_end(args);
    if (number == SYS_ioctl || number == SYS_close) {
        if (const auto h = handleOf(static_cast<int>(a[0]))) {
            if (number == SYS_close) return closeHandle(h);
            // The ioctl's argument comes as a long: it is the caller's pointer.
            auto* argument = reinterpret_cast<void*>(a[2]);  // NOLINT(performance-no-int-to-ptr)
            return handleIoctl(*h, static_cast<unsigned long>(a[1]), argument);
        }
    }
    return real().syscall(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

__attribute__((visibility("default"))) void* mmap(void* address, size_t length, int prot, int flags,
                                                  int fd, off_t offset) {
    if (fd >= 0) {
        if (const auto h = handleOf(fd)) return mapBuffer(*h, address, length, prot, flags, offset);
    }
    return real().mmap(address, length, prot, flags, fd, offset);
}

__attribute__((visibility("default"))) void* mmap64(void* address, size_t length, int prot,
                                                    int flags, int fd, off64_t offset) {
    if (fd >= 0) {
        if (const auto h = handleOf(fd)) return mapBuffer(*h, address, length, prot, flags, offset);
    }
    return real().mmap64(address, length, prot, flags, fd, offset);
}

__attribute__((visibility("default"))) int munmap(void* address, size_t length) {
    if (mappingCount.load() > 0) {
        std::lock_guard lock(state().tableMutex);
        const auto it = std::find_if(state().mappings.begin(), state().mappings.end(),
                                     [&](const Mapping& m) { return m.address == address; });
        if (it != state().mappings.end()) {
            it->control->mappings.fetch_sub(1);
            state().mappings.erase(it);
            mappingCount.fetch_sub(1);
        }
    }
    return real().munmap(address, length);
}

}  // extern "C"
