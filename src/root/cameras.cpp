/*
 * Chooses the camera backend: Video4Linux's system and access, or a simulated camera that is
 * connected and a simulated access. Given an image path, a Qt timer decodes the file on its first
 * tick and from then on pushes the same buffer on each tick, stamped with the clock's media time.
 */
#include "root/cameras.h"

#include <QImage>

#include "platform/linux/camera/v4l2_camera_access.h"
#include "platform/linux/camera/v4l2_camera_system.h"
#include "platform/sim/camera.h"
#include "platform/sim/permissions.h"

namespace orvanti::root {
namespace {

// Converts the image to 24-bit RGB; stride is Qt's row length, which may include padding, so
// pixels holds height × stride bytes rather than width × 3.
std::optional<platform::ImageBuffer> imageBuffer(const std::string& path) {
    QImage image(QString::fromStdString(path));
    // A missing or unreadable file gives none; the timer then pushes the empty frame and tries
    // decoding again on the next tick.
    if (image.isNull()) return std::nullopt;
    image = image.convertToFormat(QImage::Format_RGB888);
    platform::ImageBuffer buffer;
    buffer.width = image.width();
    buffer.height = image.height();
    buffer.stride = static_cast<std::size_t>(image.bytesPerLine());
    buffer.pixels.assign(image.constBits(), image.constBits() + image.sizeInBytes());
    return buffer;
}

}  // namespace

Cameras::Cameras(const Clock& clock, const std::optional<Simulated>& simulated) {
    if (!simulated) {
        system_ = std::make_unique<v4l2::V4l2CameraSystem>();
        access_ = std::make_unique<v4l2::V4l2CameraAccess>();
        return;
    }
    auto camera = std::make_unique<sim::CameraSystem>();
    camera->connect(
        {"simulated", "Simulated Camera", "simulated", platform::CameraKind::external, true});
    access_ = std::make_unique<sim::CameraAccess>();
    if (simulated->image) {
        QObject::connect(&frames_, &QTimer::timeout,
                         [this, &clock, camera = camera.get(), path = *simulated->image] {
                             if (!frame_) frame_ = imageBuffer(path);
                             camera->session().pushFrame(frame_, clock.media());
                         });
        // 1000 / 15 truncates to 66 ms, about 15.2 frames a second.
        frames_.start(1000 / 15);
    }
    system_ = std::move(camera);
}

}  // namespace orvanti::root
