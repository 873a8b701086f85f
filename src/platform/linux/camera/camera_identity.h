#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/camera.h"

// Who a Video4Linux camera is: its stable id, name, model and kind, decided from what the driver
// and udev say about it. Pure, so it tests on recorded property tables.

namespace orvanti::v4l2 {

struct DeviceFacts {
    std::string devnode;  // /dev/videoN: changes with plugging order, never an id
    std::string driver;   // VIDIOC_QUERYCAP driver, e.g. "uvcvideo"
    std::string card;     // VIDIOC_QUERYCAP card, e.g. "Integrated Camera: Integrated C"
    std::string busInfo;  // VIDIOC_QUERYCAP bus_info, e.g. "usb-0000:00:14.0-8"
    // udev properties of the video4linux device (ID_BUS, ID_VENDOR_ID, ID_MODEL_ID, ID_MODEL,
    // ID_V4L_PRODUCT, ID_V4L_CAPABILITIES, DEVLINKS, …).
    std::map<std::string, std::string> properties;
    // The "removable" attribute of the USB device the camera belongs to ("fixed", "removable",
    // "unknown"), when it hangs off one.
    std::optional<std::string> usbRemovable;
};

// The name of the link under /dev/v4l/by-id (else /dev/v4l/by-path) that points at the node, from
// the DEVLINKS property: names that survive replugging and rebooting, unlike /dev/videoN. With
// several by-id links the one ending in "-video-index0" wins, else the first in sorted order.
// Without any link, an id made from the driver and bus position.
std::string cameraUniqueID(const DeviceFacts& facts);

// The ids given out so far, by a camera's plain id (cameraUniqueID()) and bus position, and which
// of them were present at the last look.
struct GivenIds {
    std::map<std::pair<std::string, std::string>, std::string> ids;
    std::vector<std::pair<std::string, std::string>> present;
};

// The ids of several cameras present together, in the same order. Each is cameraUniqueID(), but
// where two cameras would share one (identical cameras without serial numbers get the same
// by-id name), each of those gets its bus position added, "@" and the name of its by-path link
// (else udev's ID_PATH, else the driver's bus), so that the two are told apart. With `given`, a
// camera seen before in the same port keeps the id it got then, so that no id changes while
// cameras come and go beside it; where two would then share one, the one present at the last
// look keeps it.
std::vector<std::string> cameraUniqueIDs(const std::vector<DeviceFacts>& cameras, GivenIds& given);
std::vector<std::string> cameraUniqueIDs(const std::vector<DeviceFacts>& cameras);

// The driver's card name, else udev's model name (its \xNN escapes decoded, underscores read as
// spaces), else the device node.
std::string cameraName(const DeviceFacts& facts);

// "vendor:product" in lower-case hex from udev, else the driver name.
std::string cameraModelID(const DeviceFacts& facts);

// Virtual when the driver or name says so (loopback and test drivers, "virtual" or "loopback" in
// the name); built in when udev reports a fixed USB device or the camera is not on USB at all
// (laptop sensors on the platform or PCI bus); external otherwise.
platform::CameraKind cameraKind(const DeviceFacts& facts);

platform::CameraDevice describeCamera(const DeviceFacts& facts);
// Several cameras present together, their ids as cameraUniqueIDs() gives them.
std::vector<platform::CameraDevice> describeCameras(const std::vector<DeviceFacts>& cameras,
                                                    GivenIds& given);
std::vector<platform::CameraDevice> describeCameras(const std::vector<DeviceFacts>& cameras);

}  // namespace orvanti::v4l2
