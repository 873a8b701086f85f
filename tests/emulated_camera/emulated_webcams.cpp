/*
 * Builds emulated UVC cameras in a umockdev test bed. Each plugging adds a USB device, its
 * interface and two video4linux nodes (capture, then metadata), with their udev properties, /dev
 * files and by-id and by-path links, plus one shared-memory Control file per node number. The test
 * writes faults and encoded pictures into the capture node's Control and reads back what the
 * program set there. A feeder thread per plugged camera re-encodes the shown picture into one of
 * two slots whenever the picture or the requested format changes. runPreloaded must come first in
 * main(), because it re-executes the process with the preload libraries.
 */
#include "emulated_camera/emulated_webcams.h"

#include <fcntl.h>
#include <link.h>
#include <linux/videodev2.h>
#include <sys/mman.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "emulated_camera/frame_encoder.h"

namespace orvanti::emulated {

namespace {

// Set just before the re-exec in runPreloaded, so that on the second run its presence tells that
// the preloads are already in place.
constexpr const char* preloadedMarker = "ORVANTI_EMULATED_WEBCAMS_PRELOADED";
constexpr const char* umockdevPreload = "libumockdev-preload.so.0";

// Each listed rate becomes one interval of 1/fps, in the order given: {30, 15} gives 1/30 and then
// 1/15.
Mode mode(std::uint32_t format, std::uint32_t width, std::uint32_t height,
          std::initializer_list<std::uint32_t> framesPerSecond) {
    Mode m{format, width, height, 0, {}};
    for (const auto fps : framesPerSecond) {
        m.intervals[m.intervalCount][0] = 1;
        m.intervals[m.intervalCount][1] = fps;
        ++m.intervalCount;
    }
    return m;
}

// udev's ID_* names: spaces and other odd characters become underscores.
std::string udevName(const std::string& text) {
    std::string out;
    for (const char c : text) {
        // The cast keeps std::isalnum defined for bytes above 127. Letters, digits, '-' and '.'
        // are kept, so "HD Webcam" becomes "HD_Webcam".
        const bool plain = std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.';
        out.push_back(plain ? c : '_');
    }
    return out;
}

// udev's *_ENC names: spaces as \x20.
std::string udevEncoded(const std::string& text) {
    std::string out;
    for (const char c : text) {
        // Only spaces are encoded: "HD Webcam" becomes "HD\x20Webcam".
        if (c == ' ') {
            out += "\\x20";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

void copyText(char* to, std::size_t size, const std::string& from) {
    // Zero-filling first and copying at most size - 1 bytes leaves the field NUL-terminated and
    // cuts longer text; size must be at least 1.
    std::memset(to, 0, size);
    from.copy(to, size - 1);
}

void writeFile(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    // Creates an empty file, or truncates an existing one; a failed open is ignored.
    if (FILE* f = std::fopen(path.c_str(), "w")) std::fclose(f);
}

void link(const std::filesystem::path& from, const std::string& to) {
    std::filesystem::create_directories(from.parent_path());
    std::error_code ignored;
    // Removing first lets a replug point an existing link at a new node; errors are ignored, and a
    // relative target such as "../../video0" resolves from the link's own folder.
    std::filesystem::remove(from, ignored);
    std::filesystem::create_symlink(to, from, ignored);
}

// The sanitizer runtime this program links, which must come first among preloaded libraries.
std::string sanitizerRuntime() {
    std::string found;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            // dl_iterate_phdr calls this once per loaded object. Returning 1 stops the walk at the
            // first matching runtime, and found stays empty when there is none.
            const std::string name = info->dlpi_name ? info->dlpi_name : "";
            for (const char* runtime : {"/libasan.so", "/libtsan.so"}) {
                if (name.find(runtime) != std::string::npos) {
                    *static_cast<std::string*>(data) = name;
                    return 1;
                }
            }
            return 0;
        },
        &found);
    return found;
}

}  // namespace

WebcamSpec WebcamSpec::mjpegOnly() {
    WebcamSpec spec;
    // Both modes are Motion-JPEG; 1280x720 lists 1/30 before 1/15.
    spec.modes = {mode(V4L2_PIX_FMT_MJPEG, 1280, 720, {30, 15}),
                  mode(V4L2_PIX_FMT_MJPEG, 1920, 1080, {30})};
    return spec;
}

WebcamSpec WebcamSpec::yuyv() {
    WebcamSpec spec;
    spec.product = "USB Camera";
    spec.vendorID = "0c45";
    spec.productID = "6366";
    spec.modes = {mode(V4L2_PIX_FMT_YUYV, 640, 480, {30, 15}),
                  mode(V4L2_PIX_FMT_YUYV, 1280, 720, {30, 15})};
    return spec;
}

std::string WebcamSpec::udevSerial() const {
    // With the defaults and no serial this gives "Generic_HD_Webcam"; a serial "A 1" makes it
    // "Generic_HD_Webcam_A_1".
    std::string id = udevName(manufacturer) + "_" + udevName(product);
    if (!serial.empty()) id += "_" + udevName(serial);
    return id;
}

std::string WebcamSpec::byIdName() const {
    // Matches the index-0 by-id link that addNodes creates, e.g.
    // "usb-Generic_HD_Webcam-video-index0".
    return "usb-" + udevSerial() + "-video-index0";
}

std::string WebcamSpec::byPathName() const {
    // Port 1 gives "pci-0000:00:14.0-usb-0:1:1.0-video-index0", which is addNodes' idPath with the
    // index-0 suffix.
    return "pci-0000:00:14.0-usb-0:" + std::to_string(port) + ":1.0-video-index0";
}

EmulatedWebcam::EmulatedWebcam(EmulatedWebcams& owner, WebcamSpec spec)
    : owner_(owner),
      spec_(std::move(spec)),
      picture_(platform::ImageBuffer{4, 3, 12, std::vector<std::uint8_t>(36, 128)}) {}

EmulatedWebcam::~EmulatedWebcam() {
    // Unplugging here joins the feeder while the Control mapping still exists, because the owner's
    // destructor clears cameras_ before it unmaps.
    if (plugged()) unplug();
}

std::string EmulatedWebcam::node() const {
    return plugged() ? "/dev/video" + std::to_string(number_) : std::string();
}

void EmulatedWebcam::show(platform::ImageBuffer picture) {
    {
        std::lock_guard lock(mutex_);
        picture_ = std::move(picture);
        // Bumping the serial marks the picture as new even when its size and contents match the
        // last one, so the feeder encodes it again.
        ++pictureSerial_;
    }
    // The feeder runs only while plugged; before the first plugging control_ is null.
    if (plugged_) futexWakeAll(control_->feederWake);
}

void EmulatedWebcam::failOpen(int error) {
    // Covers both the capture node (number_) and its metadata node (number_ + 1); the camera must
    // have been plugged at least once, since controls_ is indexed by number_.
    for (Control* c : {owner_.controls_.at(static_cast<std::size_t>(number_)),
                       owner_.controls_.at(static_cast<std::size_t>(number_) + 1)}) {
        c->openError = error;
    }
}

void EmulatedWebcam::holdElsewhere(bool held) {
    control_->heldElsewhere = held ? 1 : 0;
}

void EmulatedWebcam::stall(bool stalled) {
    // Waking deviceWake makes anything waiting on the device side re-check the flag at once.
    control_->stalled = stalled ? 1 : 0;
    futexWakeAll(control_->deviceWake);
}

void EmulatedWebcam::unplug() {
    if (!plugged()) return;
    // Order matters: set the stop flag, wake the feeder so it does not sit out its 200 ms wait,
    // join it, and only then remove the nodes. The Control stays mapped, so the getters keep
    // returning the last values.
    stopFeeding_ = true;
    futexWakeAll(control_->feederWake);
    if (feeder_.joinable()) feeder_.join();
    owner_.removeNodes(*this);
    plugged_ = false;
}

void EmulatedWebcam::plugIn() {
    // addNodes sets number_ while this camera still counts as unplugged, so its old node number
    // can be handed out again.
    if (plugged()) return;
    control_ = owner_.addNodes(*this);
    plugged_ = true;
    // Reset before the thread starts; otherwise a feeder started after an unplug would stop at
    // once.
    stopFeeding_ = false;
    feeder_ = std::thread([this] { feed(); });
}

std::uint32_t EmulatedWebcam::pixelFormat() const {
    // Like the getters below, it returns zero until the first plugging and afterwards reads the
    // capture node's Control.
    return control_ ? control_->pixelFormat.load() : 0;
}
int EmulatedWebcam::width() const {
    return control_ ? static_cast<int>(control_->width.load()) : 0;
}
int EmulatedWebcam::height() const {
    return control_ ? static_cast<int>(control_->height.load()) : 0;
}
std::pair<std::uint32_t, std::uint32_t> EmulatedWebcam::interval() const {
    if (!control_) return {0, 0};
    return {control_->intervalNumerator.load(), control_->intervalDenominator.load()};
}
bool EmulatedWebcam::streaming() const {
    return control_ && control_->streaming.load() != 0;
}
int EmulatedWebcam::handles() const {
    return control_ ? static_cast<int>(control_->handles.load()) : 0;
}
int EmulatedWebcam::mappings() const {
    return control_ ? static_cast<int>(control_->mappings.load()) : 0;
}
std::uint64_t EmulatedWebcam::framesDelivered() const {
    return control_ ? control_->framesDelivered.load() : 0;
}

// Keeps a picture in the device's current format ready: encodes again whenever the test shows a
// new picture or the program sets another format.
void EmulatedWebcam::feed() {
    // Read once per thread, because plugIn starts a new feeder after each addNodes, which may hand
    // out another node.
    Control& c = *control_;
    struct Encoded {
        std::uint32_t format = 0, width = 0, height = 0;
        std::uint64_t picture = 0;
        bool operator==(const Encoded&) const = default;
    } last;
    while (!stopFeeding_) {
        // Read before the state is checked, so that a show() arriving after this point changes the
        // word the wait below compares against and the change is not missed.
        const std::uint32_t wake = c.feederWake.load(std::memory_order_acquire);
        Encoded want{c.pixelFormat.load(), c.width.load(), c.height.load(), 0};
        std::optional<platform::ImageBuffer> picture;
        {
            std::lock_guard lock(mutex_);
            want.picture = pictureSerial_;
            // The copy is made under the lock, but the encoding runs outside it.
            if (picture_ && !(want == last)) picture = picture_;
        }
        // Format 0 means the program has set none yet. When a frame is skipped, last is left
        // unchanged and the frame is tried again on the next pass.
        if (picture && want.format != 0 && want.width <= maxWidth && want.height <= maxHeight) {
            const auto frame =
                fitted(*picture, static_cast<int>(want.width), static_cast<int>(want.height));
            const bool compressed = want.format == V4L2_PIX_FMT_MJPEG;
            const auto bytes = compressed ? toMjpeg(frame) : toYuyv(frame, spec_.rowPadding);
            // A frame too large for the slot is dropped, and last keeps its old value.
            if (bytes.size() <= maxPictureBytes) {
                // Double buffering: the slot that is not currently published is written. With
                // current 0 this writes slot 1.
                const std::uint32_t index = 1 - (c.current.load() & 1);
                auto& slot = c.pictureSlots[index];
                // A sequence lock: the count is odd while the slot is being written and even once
                // it is done, so a reader can tell a copy that was torn by a write.
                slot.sequence.fetch_add(1, std::memory_order_acq_rel);  // odd: being written
                slot.picture.pixelFormat = want.format;
                slot.picture.width = want.width;
                slot.picture.height = want.height;
                // YUYV takes 2 bytes per pixel plus padding: 640 wide with no padding gives 1280.
                // For MJPEG the field is 0.
                slot.picture.bytesPerLine = compressed ? 0 : want.width * 2 + spec_.rowPadding;
                slot.picture.size = static_cast<std::uint32_t>(bytes.size());
                std::memcpy(slot.picture.data, bytes.data(), bytes.size());
                slot.sequence.fetch_add(1, std::memory_order_release);
                // The slot is published only after its sequence is even again.
                c.current.store(index, std::memory_order_release);
                last = want;
            }
        }
        // Even without a wake, the loop re-reads the format within 200 ms.
        const timespec timeout{0, 200'000'000};
        futexWait(c.feederWake, wake, &timeout);
    }
}

EmulatedWebcams::EmulatedWebcams() {
    testbed_ = umockdev_testbed_new();
    gchar* root = umockdev_testbed_get_root_dir(testbed_);
    // umockdev returns an allocated copy, so it is copied into root_ and freed.
    root_ = root;
    g_free(root);
    // The host controller and root hub every camera hangs off.
    g_free(umockdev_testbed_add_device(testbed_, "pci", "0000:00:14.0", nullptr, "vendor", "0x8086",
                                       "device", "0xa36d", "class", "0x0c0330", nullptr, "DRIVER",
                                       "xhci_hcd", "PCI_SLOT_NAME", "0000:00:14.0", nullptr));
    // The root hub usb1 sits under the PCI controller; each camera's USB device is added beneath
    // it.
    g_free(umockdev_testbed_add_device(
        testbed_, "usb", "usb1", "/sys/devices/0000:00:14.0", "busnum", "1", "devnum", "1",
        "idVendor", "1d6b", "idProduct", "0002", "product", "xHCI Host Controller", "removable",
        "unknown", nullptr, "DEVTYPE", "usb_device", "BUSNUM", "001", "DEVNUM", "001", nullptr));
    // This folder holds the Control file of each node, named videoN.
    std::filesystem::create_directories(root_ + "/" + controlFolder);
}

EmulatedWebcams::~EmulatedWebcams() {
    // Cameras go first so each one unplugs and joins its feeder; then the mappings are released,
    // and then the test bed.
    cameras_.clear();
    for (Control* c : controls_) ::munmap(c, sizeof(Control));
    g_object_unref(testbed_);
}

EmulatedWebcam& EmulatedWebcams::plug(WebcamSpec spec) {
    // The constructor is private, so the unique_ptr is made with new. Heap cameras keep the
    // returned references valid as the vector grows.
    cameras_.push_back(std::unique_ptr<EmulatedWebcam>(new EmulatedWebcam(*this, std::move(spec))));
    cameras_.back()->plugIn();
    return *cameras_.back();
}

std::string EmulatedWebcams::rootDir() const {
    return root_;
}

std::vector<std::string> EmulatedWebcams::programEnvironment() const {
    // Unlike runPreloaded, this puts no sanitizer runtime into the child's LD_PRELOAD.
    return {"UMOCKDEV_DIR=" + root_,
            std::string("LD_PRELOAD=") + EMULATED_WEBCAM_PRELOAD + ":" + umockdevPreload};
}

// Capture nodes take even numbers, their metadata nodes the next one, as the kernel hands them
// out to one camera after another.
int EmulatedWebcams::freeNode() const {
    // Only even numbers are tried, lowest first: with cameras plugged on 0 and 2 it returns 4, and
    // once the one on 0 is unplugged it returns 0.
    for (int n = 0;; n += 2) {
        const bool taken = std::any_of(cameras_.begin(), cameras_.end(), [&](const auto& c) {
            return c->plugged() && c->number_ == n;
        });
        if (!taken) return n;
    }
}

Control* EmulatedWebcams::addNodes(EmulatedWebcam& camera) {
    const WebcamSpec& spec = camera.spec_;
    const int n = freeNode();
    camera.number_ = n;
    // Port 1 gives "1-1", "usb-0000:00:14.0-1" and "pci-0000:00:14.0-usb-0:1:1.0".
    const std::string usb = "1-" + std::to_string(spec.port);
    const std::string busInfo = "usb-0000:00:14.0-" + std::to_string(spec.port);
    const std::string idPath = "pci-0000:00:14.0-usb-0:" + std::to_string(spec.port) + ":1.0";
    const std::string serial = spec.udevSerial();

    // Attributes are flat name/value pairs; devnum is port + 1, so port 1 gives 2.
    std::vector<std::string> usbAttributes = {
        "idVendor",     spec.vendorID,
        "idProduct",    spec.productID,
        "manufacturer", spec.manufacturer,
        "product",      spec.product,
        "removable",    spec.removable ? "removable" : "fixed",
        "busnum",       "1",
        "devnum",       std::to_string(spec.port + 1),
        "speed",        "480"};
    if (!spec.serial.empty()) {
        usbAttributes.push_back("serial");
        usbAttributes.push_back(spec.serial);
    }
    // Pointers into the given strings, followed by the terminating null that umockdev's arrays
    // need; the list must outlive the array and stay unchanged.
    const auto strings = [](std::vector<std::string>& list) {
        std::vector<gchar*> out;
        for (auto& s : list) out.push_back(s.data());
        out.push_back(nullptr);
        return out;
    };
    std::vector<std::string> usbProperties = {
        "DEVTYPE",      "usb_device",  "BUSNUM",
        "001",          "DEVNUM",      "00" + std::to_string(spec.port + 1),
        "ID_VENDOR_ID", spec.vendorID, "ID_MODEL_ID",
        spec.productID, "ID_SERIAL",   serial};
    auto usbA = strings(usbAttributes);
    auto usbP = strings(usbProperties);
    gchar* usbPath = umockdev_testbed_add_devicev(
        testbed_, "usb", usb.c_str(), "/sys/devices/0000:00:14.0/usb1", usbA.data(), usbP.data());
    // Each path umockdev returns is allocated, so it is kept as a std::string and freed.
    camera.usbPath_ = usbPath;
    g_free(usbPath);
    gchar* interfacePath = umockdev_testbed_add_device(
        testbed_, "usb", (usb + ":1.0").c_str(), camera.usbPath_.c_str(), "bInterfaceClass", "0e",
        "bInterfaceNumber", "00", nullptr, "DEVTYPE", "usb_interface", "DRIVER", "uvcvideo",
        "INTERFACE", "14/1/0", nullptr);
    camera.interfacePath_ = interfacePath;
    g_free(interfacePath);

    Control* capture = nullptr;
    // Index 0 is the capture node n, and index 1 is the metadata node n + 1.
    for (int index = 0; index < 2; ++index) {
        const int number = n + index;
        const std::string name = "video" + std::to_string(number);
        const std::string byId = "usb-" + serial + "-video-index" + std::to_string(index);
        const std::string byPath = idPath + "-video-index" + std::to_string(index);

        // The node's control file, kept mapped for the rest of the test bed's life.
        if (controls_.size() <= static_cast<std::size_t>(number)) {
            controls_.resize(static_cast<std::size_t>(number) + 1, nullptr);
        }
        Control*& c = controls_[static_cast<std::size_t>(number)];
        if (!c) {
            const std::string file = root_ + "/" + controlFolder + "/" + name;
            const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            // The file holds exactly one Control. Closing fd after mmap leaves the mapping in
            // place.
            if (fd < 0 || ::ftruncate(fd, sizeof(Control)) != 0) {
                throw std::runtime_error("cannot create " + file);
            }
            void* memory =
                ::mmap(nullptr, sizeof(Control), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            ::close(fd);
            if (memory == MAP_FAILED) throw std::runtime_error("cannot map " + file);
            c = static_cast<Control*>(memory);
        }
        // Every field is set again on each plugging, so no state from an earlier camera on this
        // number carries over.
        copyText(c->driver, sizeof c->driver, "uvcvideo");
        copyText(c->card, sizeof c->card, spec.product);
        copyText(c->busInfo, sizeof c->busInfo, busInfo);
        c->metadataOnly = index;
        // Only the capture node lists modes, at most maxModes of them; the metadata node has none.
        c->modeCount =
            index == 0
                ? static_cast<std::uint32_t>(std::min<std::size_t>(spec.modes.size(), maxModes))
                : 0;
        std::copy_n(spec.modes.begin(), c->modeCount, c->modes);
        c->rowPadding = std::min(spec.rowPadding, maxRowPadding);
        c->openError = 0;
        c->heldElsewhere = 0;
        c->stalled = 0;
        c->pixelFormat = 0;
        c->width = 0;
        c->height = 0;
        c->framesDelivered = 0;
        // instance rises on each plugging of this number, and plugged is set only after all other
        // fields.
        c->magic = controlMagic;
        c->instance.fetch_add(1);
        c->plugged = 1;
        if (index == 0) capture = c;

        // An empty file stands for the node under the test bed's /dev, and the links point at it
        // relatively.
        writeFile(root_ + "/dev/" + name);
        link(root_ + "/dev/v4l/by-id/" + byId, "../../" + name);
        link(root_ + "/dev/v4l/by-path/" + byPath, "../../" + name);
        std::vector<std::string> attributes = {"name",  spec.product,
                                               "index", std::to_string(index),
                                               "dev",   "81:" + std::to_string(number)};
        std::vector<std::string> properties = {
            "DEVNAME",
            "/dev/" + name,
            "MAJOR",
            "81",
            "MINOR",
            std::to_string(number),
            "ID_V4L_VERSION",
            "2",
            "ID_V4L_PRODUCT",
            spec.product,
            "ID_V4L_CAPABILITIES",
            index == 0 ? ":capture:" : ":",
            "ID_BUS",
            "usb",
            "ID_VENDOR",
            udevName(spec.manufacturer),
            "ID_VENDOR_ENC",
            udevEncoded(spec.manufacturer),
            "ID_VENDOR_ID",
            spec.vendorID,
            "ID_MODEL",
            udevName(spec.product),
            "ID_MODEL_ENC",
            udevEncoded(spec.product),
            "ID_MODEL_ID",
            spec.productID,
            "ID_REVISION",
            "0100",
            "ID_SERIAL",
            serial,
            "ID_TYPE",
            "video",
            "ID_USB_INTERFACES",
            ":0e0100:0e0200:",
            "ID_USB_INTERFACE_NUM",
            "00",
            "ID_USB_DRIVER",
            "uvcvideo",
            "ID_PATH",
            idPath,
            "DEVLINKS",
            "/dev/v4l/by-path/" + byPath + " /dev/v4l/by-id/" + byId,
            "TAGS",
            ":uaccess:seat:",
        };
        if (!spec.serial.empty()) {
            // ID_SERIAL_SHORT is present only when the camera has a serial.
            properties.push_back("ID_SERIAL_SHORT");
            properties.push_back(spec.serial);
        }
        auto a = strings(attributes);
        auto p = strings(properties);
        // Both video nodes hang off the interface, and the returned path is kept for removal.
        gchar* path =
            umockdev_testbed_add_devicev(testbed_, "video4linux", name.c_str(),
                                         camera.interfacePath_.c_str(), a.data(), p.data());
        (index == 0 ? camera.capturePath_ : camera.metadataPath_) = path;
        g_free(path);
    }
    return capture;  // adding a device sent its "add" uevent
}

void EmulatedWebcams::removeNodes(EmulatedWebcam& camera) {
    // Order: the driver side fails, then udev gets remove events, then the links, files and sysfs
    // devices go.
    const int n = camera.number_;
    // The driver lets go first: every handle fails from now on.
    for (int number : {n, n + 1}) {
        Control* c = controls_.at(static_cast<std::size_t>(number));
        c->plugged = 0;
        futexWakeAll(c->deviceWake);
    }
    // Then udev hears of it and takes the nodes and links away.
    for (const auto* path : {&camera.capturePath_, &camera.metadataPath_}) {
        umockdev_testbed_uevent(testbed_, path->c_str(), "remove");
    }
    std::error_code ignored;
    for (const auto& folder : {"by-id", "by-path"}) {
        const std::filesystem::path dir = root_ + "/dev/v4l/" + folder;
        // Passing an error code means a missing folder yields no entries instead of throwing.
        for (const auto& entry : std::filesystem::directory_iterator(dir, ignored)) {
            const auto target = std::filesystem::read_symlink(entry.path(), ignored).string();
            // Only links pointing at this camera's two nodes are removed, so other cameras keep
            // theirs.
            if (target == "../../video" + std::to_string(n) ||
                target == "../../video" + std::to_string(n + 1)) {
                std::filesystem::remove(entry.path(), ignored);
            }
        }
    }
    for (int number : {n, n + 1}) {
        std::filesystem::remove(root_ + "/dev/video" + std::to_string(number), ignored);
    }
    // The sysfs devices are removed children first: both nodes, then the interface, then the USB
    // device.
    for (const auto* path :
         {&camera.capturePath_, &camera.metadataPath_, &camera.interfacePath_, &camera.usbPath_}) {
        umockdev_testbed_remove_device(testbed_, path->c_str());
    }
}

void EmulatedWebcams::runPreloaded(int, char** argv) {
    // Second run: the libraries are already loaded, so dropping LD_PRELOAD keeps the programs this
    // one starts from inheriting it.
    if (std::getenv(preloadedMarker)) {
        ::unsetenv("LD_PRELOAD");
        return;
    }
    // The result is runtime:library:libumockdev-preload.so.0, followed by any earlier LD_PRELOAD,
    // with the sanitizer runtime kept first.
    std::string preload;
    if (const auto runtime = sanitizerRuntime(); !runtime.empty()) preload = runtime + ":";
    preload += std::string(EMULATED_WEBCAM_PRELOAD) + ":" + umockdevPreload;
    if (const char* earlier = std::getenv("LD_PRELOAD"); earlier && *earlier) {
        preload += std::string(":") + earlier;
    }
    ::setenv("LD_PRELOAD", preload.c_str(), 1);
    ::setenv(preloadedMarker, "1", 1);
    ::execv("/proc/self/exe", argv);
    // execv returns only on failure; the process then exits with 127.
    std::perror("running again with the emulated webcams");
    std::_Exit(127);
}

}  // namespace orvanti::emulated
