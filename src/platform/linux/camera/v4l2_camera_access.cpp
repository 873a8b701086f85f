/*
 * Reports camera permission by opening the nodes whose names begin with "video" in the device
 * folder, without streaming, and asking VIDIOC_QUERYCAP whether they capture video. The first node
 * that opens and captures settles the answer as authorised. Permission failures are only
 * remembered, so the answer is denied only when at least one node refused and none captured.
 * requestAccess runs the same check and answers at once on the calling thread.
 */
#include "platform/linux/camera/v4l2_camera_access.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace orvanti::v4l2 {
namespace {

bool isCaptureDevice(int fd) {
    v4l2_capability caps{};
    int result;
    do {
        result = ::ioctl(fd, VIDIOC_QUERYCAP, &caps);
    } while (result < 0 && errno == EINTR);
    if (result < 0) return false;
    // With V4L2_CAP_DEVICE_CAPS set, device_caps describes this node alone rather than the whole
    // device.
    const auto flags =
        (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
    return flags & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE);
}

}  // namespace

V4l2CameraAccess::V4l2CameraAccess(std::filesystem::path devices) : devices_(std::move(devices)) {}

platform::CameraAuthorization V4l2CameraAccess::authorizationStatus() const {
    bool refused = false;
    std::error_code error;
    // An unreadable or empty folder ends the loop and, with nothing refused, gives authorised.
    for (std::filesystem::directory_iterator it(devices_, error), end; !error && it != end;
         it.increment(error)) {
        if (!it->path().filename().string().starts_with("video")) continue;
        // Opening a node does not start streaming, so a camera in use elsewhere is not disturbed.
        const int fd = ::open(it->path().c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            // Other failures, such as a busy node, are left to the camera list and do not count as
            // refusals.
            if (errno == EACCES || errno == EPERM) refused = true;
            continue;
        }
        const bool capture = isCaptureDevice(fd);
        ::close(fd);
        if (capture) return platform::CameraAuthorization::authorized;
    }
    return refused ? platform::CameraAuthorization::denied
                   : platform::CameraAuthorization::authorized;
}

void V4l2CameraAccess::requestAccess(std::function<void(bool granted)> answer) {
    answer(authorizationStatus() == platform::CameraAuthorization::authorized);
}

}  // namespace orvanti::v4l2
