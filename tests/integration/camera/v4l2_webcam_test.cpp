// The Video4Linux camera layer as it runs on a user's machine, against emulated USB webcams:
// udev enumeration and identity, the format, size and rate it asks for, the frames it decodes,
// the errors it reports and what unplugging does.
#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <tuple>

#include "integration/camera/emulated_webcam_fixture.h"
#include "platform/linux/camera/v4l2_camera_access.h"

namespace orvanti::emulated {
namespace {

using platform::CameraKind;
using platform::ConfigureStatus;

// Returns a copy of the spec with its serial replaced, so a factory spec can be varied inline in a
// call to plug().
WebcamSpec withSerial(WebcamSpec spec, std::string serial) {
    spec.serial = std::move(serial);
    return spec;
}

TEST_F(EmulatedWebcamTest, ListsEachCameraOnceNamedAsUdevAndTheDriverNameIt) {
    // This camera is marked not removable and is plugged in second, yet it is expected first in
    // the list, so the listing order does not follow plug order.
    WebcamSpec laptop = WebcamSpec::yuyv();
    laptop.manufacturer = "Chicony Electronics Co.,Ltd.";
    laptop.product = "Integrated Camera";
    laptop.serial = "0001";
    laptop.port = 8;
    laptop.removable = false;
    webcams.plug(withSerial(WebcamSpec::mjpegOnly(), "SN0001"));
    webcams.plug(laptop);

    const auto list = cameras.devices();
    ASSERT_EQ(list.size(), 2u) << "one camera per capture node; metadata nodes are left out";
    // The expected id is the udev by-id name: the spaces and the comma in the manufacturer string
    // come out as underscores.
    EXPECT_EQ(list[0], (platform::CameraDevice{
                           "usb-Chicony_Electronics_Co._Ltd._Integrated_Camera_0001-video-index0",
                           "Integrated Camera", "0c45:6366", CameraKind::builtIn, true}))
        << "a fixed USB camera is the built-in one, listed first";
    EXPECT_EQ(list[1],
              (platform::CameraDevice{"usb-Generic_HD_Webcam_SN0001-video-index0", "HD Webcam",
                                      "1bcf:2284", CameraKind::external, true}));
}

// Identical cameras without serial numbers get the same by-id name from udev; their ports tell
// them apart, and each keeps its id while it stays in its port.
TEST_F(EmulatedWebcamTest, TwoIdenticalCamerasAreToldApartByTheirPorts) {
    // The two specs differ only in their port, so udev gives both the same by-id name.
    WebcamSpec left = WebcamSpec::mjpegOnly();
    WebcamSpec right = left;
    right.port = 2;
    auto& first = webcams.plug(left);
    auto& second = webcams.plug(right);
    // An id joins the by-id name and the by-path name with "@"; the by-path part is what keeps two
    // identical cameras apart.
    const std::string leftId = left.byIdName() + "@" + left.byPathName();
    const std::string rightId = right.byIdName() + "@" + right.byPathName();
    ASSERT_EQ(listedIds(), (std::vector<std::string>{leftId, rightId}));

    // Each id opens its own camera.
    for (const auto& [id, webcam, other] :
         {std::tuple(leftId, &first, &second), std::tuple(rightId, &second, &first)}) {
        SCOPED_TRACE(id);
        const auto camera = listed(id);
        ASSERT_TRUE(camera);
        const auto heard = std::make_shared<Heard>();
        auto [session, result] = capture(*camera, heard);
        ASSERT_EQ(result.status, ConfigureStatus::ready);
        session->start();
        EXPECT_TRUE(webcam->streaming());
        EXPECT_FALSE(other->streaming());
        // Stopping releases the camera before the next id is tried, so the second pass cannot find
        // the first camera still held.
        session->stop();
    }

    // One of them goes: the other is still known by the id it had.
    second.unplug();
    EXPECT_EQ(listedIds(), (std::vector<std::string>{leftId}));
    // Plugged back into the same port, it gets the same by-path name and so the same id as before.
    second.plugIn();
    EXPECT_EQ(listedIds(), (std::vector<std::string>{leftId, rightId}));
}

TEST_F(EmulatedWebcamTest, AsksForTheSizeFormatAndRateTheRulesChoose) {
    WebcamSpec fastOnly = WebcamSpec::yuyv();
    // Keeps the first two modes so that 1280x720 is the only large size on offer.
    fastOnly.modes = {fastOnly.modes[0], fastOnly.modes[1]};
    // An interval is {numerator, denominator}, so {1, 30} is 30 fps; with the count cut to 1, 15
    // fps is no longer on offer at 720p.
    fastOnly.modes[1].intervals[0][1] = 30;  // 1280x720 at 30 fps only
    fastOnly.modes[1].intervalCount = 1;
    struct Case {
        const char* what;
        WebcamSpec spec;
        std::uint32_t format;
        int width, height;
        std::pair<std::uint32_t, std::uint32_t> interval;
        // Expected to be true only when the camera grants the requested 15 fps; the third case
        // falls back to 30 fps and expects it false.
        bool locked;
    };
    const Case cases[] = {
        {"Motion-JPEG only, 720p and 1080p",
         WebcamSpec::mjpegOnly(),
         V4L2_PIX_FMT_MJPEG,
         1280,
         720,
         {1, 15},
         true},
        {"YUYV at 480p and 720p", WebcamSpec::yuyv(), V4L2_PIX_FMT_YUYV, 1280, 720, {1, 15}, true},
        {"720p without 15 fps", fastOnly, V4L2_PIX_FMT_YUYV, 1280, 720, {1, 30}, false},
    };
    // Each case plugs a fresh camera and unplugs it at the end. The YUYV cases may share a by-id
    // name, so listed() must not see the previous camera.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto& webcam = webcams.plug(c.spec);
        const auto camera = listed(c.spec.byIdName());
        ASSERT_TRUE(camera);
        const auto heard = std::make_shared<Heard>();
        auto [session, result] = capture(*camera, heard);
        EXPECT_EQ(result.status, ConfigureStatus::ready);
        EXPECT_EQ(result.frameRateLocked, c.locked);
        EXPECT_EQ(webcam.pixelFormat(), c.format);
        EXPECT_EQ(webcam.width(), c.width);
        EXPECT_EQ(webcam.height(), c.height);
        EXPECT_EQ(webcam.interval(), c.interval);
        session->start();
        EXPECT_TRUE(heard->waitForFrames(2));
        // The session is released before the camera is unplugged, so the case ends with no open
        // handle rather than a disconnect error.
        session.reset();
        webcam.unplug();
    }
}

// The largest difference of any channel between two pictures of blocks(), within the blocks and
// on their edges (the pixels next to a border, where compressed chroma blurs), and where.
struct Difference {
    // The largest difference seen on a pixel that is not near a block border.
    int inside = 0;
    // The largest difference on a pixel near a block border; its position is not kept.
    int edges = 0;
    int x = -1, y = -1;  // of the largest inside
};
// Walks every pixel and channel of the wanted picture. Each buffer is read through its own stride,
// so padding in the captured rows is skipped.
Difference compare(const platform::ImageBuffer& got, const platform::ImageBuffer& want) {
    Difference d;
    // The picture is taken as 8 blocks across and 6 down. For a width of 640 (80-pixel blocks),
    // x=79 gives 632, which is ≥ 640−8; x=80 gives 0, which is < 8. Both count as edges, while
    // x=81 gives 8 and does not.
    const auto nearBorder = [](int v, int size, int count) {
        const int offset = v * count % size;  // within the block, in 1/count pixels
        return offset < count || offset >= size - count;
    };
    for (int y = 0; y < want.height; ++y) {
        for (int x = 0; x < want.width; ++x) {
            const bool edge = nearBorder(x, want.width, 8) || nearBorder(y, want.height, 6);
            for (int c = 0; c < 3; ++c) {
                const auto at = [&](const platform::ImageBuffer& i) {
                    return static_cast<int>(
                        i.pixels[static_cast<std::size_t>(y) * i.stride +
                                 static_cast<std::size_t>(x) * 3 + static_cast<std::size_t>(c)]);
                };
                const int diff = std::abs(at(got) - at(want));
                if (edge) {
                    d.edges = std::max(d.edges, diff);
                } else if (diff > d.inside) {
                    d.inside = diff;
                    d.x = x;
                    d.y = y;
                }
            }
        }
    }
    return d;
}

TEST_F(EmulatedWebcamTest, FramesArriveAsTheCameraFilmedThemPixelForPixel) {
    WebcamSpec padded = WebcamSpec::yuyv();
    // Leaves only the 640x480 mode, so the camera must send that size.
    padded.modes.resize(1);  // 640x480
    // Padding makes the stride larger than width×3, which tests that the decoder honours the
    // stride rather than assuming packed rows.
    padded.rowPadding = 64;  // rows further apart than the pixels need
    struct Case {
        const char* what;
        WebcamSpec spec;
        platform::ImageBuffer picture;  // at the size the camera will send
        // What the format's own rounding and compression allow.
        int inside;
        // The Motion-JPEG allowance on edges is far looser, because compressed chroma blurs at
        // block borders.
        int edges;
    };
    const Case cases[] = {
        {"YUYV with padded rows", padded, blocks(640, 480), 3, 3},
        {"Motion-JPEG", WebcamSpec::mjpegOnly(), blocks(1280, 720), 4, 48},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto& webcam = webcams.plug(c.spec);
        const auto& picture = c.picture;
        // The picture is set before capture starts, so the first frame already carries it.
        webcam.show(picture);
        const auto camera = listed(c.spec.byIdName());
        ASSERT_TRUE(camera);
        const auto heard = std::make_shared<Heard>();
        auto [session, result] = capture(*camera, heard);
        ASSERT_EQ(result.status, ConfigureStatus::ready);
        session->start();
        ASSERT_TRUE(heard->waitForFrames(1));
        // Copies the image pointer under the Heard lock, because the capture thread writes first.
        const auto image = heard->with([&] { return heard->first->image; });
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, picture.width);
        EXPECT_EQ(image->height, picture.height);
        // Three bytes per pixel; these two checks keep compare()'s indexing inside the buffer.
        ASSERT_GE(image->stride, static_cast<std::size_t>(image->width) * 3);
        ASSERT_GE(image->pixels.size(), image->stride * static_cast<std::size_t>(image->height));
        const auto d = compare(*image, picture);
        // On failure, the position of the worst inside pixel is printed.
        EXPECT_LE(d.inside, c.inside) << "at " << d.x << ", " << d.y;
        EXPECT_LE(d.edges, c.edges);
        session.reset();
        webcam.unplug();
    }
}

// An open that fails with EBUSY and a camera already streaming elsewhere must both give the same
// message.
TEST_F(EmulatedWebcamTest, ACameraThatCannotBeHadSaysWhy) {
    struct Case {
        const char* what;
        std::function<void(EmulatedWebcam&)> fault;
        std::string message;
    };
    const Case cases[] = {
        {"another program streams from it", [](EmulatedWebcam& w) { w.holdElsewhere(true); },
         "Camera is in use by another application"},
        {"its driver refuses a second open", [](EmulatedWebcam& w) { w.failOpen(EBUSY); },
         "Camera is in use by another application"},
        {"the user may not open it", [](EmulatedWebcam& w) { w.failOpen(EACCES); },
         "Camera access is off for your account"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto spec = WebcamSpec::mjpegOnly();
        auto& webcam = webcams.plug(spec);
        c.fault(webcam);
        const auto camera = listed(spec.byIdName());
        ASSERT_TRUE(camera) << "still listed: it is there, only not to be had";
        const auto heard = std::make_shared<Heard>();
        auto [session, result] = capture(*camera, heard);
        // Configure already reports that there is no output, but the reason reaches the error
        // handler only after start().
        EXPECT_EQ(result.status, ConfigureStatus::noOutput);
        session->start();
        ASSERT_TRUE(heard->waitForError());
        EXPECT_EQ(heard->with([&] { return heard->errors; }),
                  (std::vector<std::string>{c.message}));
        EXPECT_EQ(heard->with([&] { return heard->frames; }), 0);
        session.reset();
        // A failed attempt must leave no handle open on the camera.
        EXPECT_EQ(webcam.handles(), 0);
        webcam.unplug();
    }
}

// Authorization is judged by trying cameras. With none present it stays authorized; with one that
// fails with EACCES it is denied; failOpen(0) clears the fault again.
TEST_F(EmulatedWebcamTest, CameraAccessIsDeniedOnlyWhenNoCameraOpens) {
    v4l2::V4l2CameraAccess access;
    EXPECT_EQ(access.authorizationStatus(), platform::CameraAuthorization::authorized)
        << "no camera at all is not a matter of permission";
    auto& webcam = webcams.plug(WebcamSpec::mjpegOnly());
    webcam.failOpen(EACCES);
    EXPECT_EQ(access.authorizationStatus(), platform::CameraAuthorization::denied);
    // Starts as true so the check shows the callback set it to false. The check comes straight
    // after the call, so it expects the answer before requestAccess returns.
    bool granted = true;
    access.requestAccess([&](bool answer) { granted = answer; });
    EXPECT_FALSE(granted);
    webcam.failOpen(0);
    EXPECT_EQ(access.authorizationStatus(), platform::CameraAuthorization::authorized);
}

TEST_F(EmulatedWebcamTest, StoppingReleasesTheCameraAndStartingTakesItAgain) {
    const auto spec = WebcamSpec::mjpegOnly();
    auto& webcam = webcams.plug(spec);
    const auto camera = listed(spec.byIdName());
    ASSERT_TRUE(camera);
    const auto heard = std::make_shared<Heard>();
    auto [session, result] = capture(*camera, heard);
    ASSERT_EQ(result.status, ConfigureStatus::ready);
    // One configure serves both rounds: stop() must leave the session able to start again.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        session->start();
        EXPECT_TRUE(webcam.streaming());
        // The frame count accumulates across rounds, so each round waits for two more than it had.
        const int before = heard->with([&] { return heard->frames; });
        EXPECT_TRUE(heard->waitForFrames(before + 2));
        session->stop();
        EXPECT_FALSE(webcam.streaming());
        EXPECT_EQ(webcam.handles(), 0) << "closed, so another program may have it";
        EXPECT_EQ(webcam.mappings(), 0) << "its buffers unmapped";
    }
    EXPECT_TRUE(heard->with([&] { return heard->errors.empty(); }));
}

TEST_F(EmulatedWebcamTest, UnpluggingMidStreamEndsTheCaptureAndTellsTheObservers) {
    const auto spec = WebcamSpec::mjpegOnly();
    auto& webcam = webcams.plug(spec);
    // Events arrive on the observer's thread, so they are appended and read under this lock.
    Reports observed;
    std::vector<platform::CameraEvent> events;
    // Held in a local so the observer stays subscribed until the test ends.
    Subscription watching = cameras.observeDevices(
        [&](platform::CameraEvent e) { observed.change([&] { events.push_back(e); }); });
    const auto camera = listed(spec.byIdName());
    ASSERT_TRUE(camera);
    const auto heard = std::make_shared<Heard>();
    auto [session, result] = capture(*camera, heard);
    ASSERT_EQ(result.status, ConfigureStatus::ready);
    session->start();
    ASSERT_TRUE(heard->waitForFrames(1));

    webcam.unplug();
    ASSERT_TRUE(heard->waitForError());
    EXPECT_EQ(heard->with([&] { return heard->errors; }),
              (std::vector<std::string>{"Camera was disconnected"}));
    ASSERT_TRUE(observed.waitFor([&] { return !events.empty(); }));
    EXPECT_EQ(observed.with([&] { return events; }),
              (std::vector<platform::CameraEvent>{
                  {platform::CameraEvent::Kind::disconnected, spec.byIdName()}}));
    // stop() after a disconnect still closes the dead handle and unmaps its buffers.
    session->stop();
    EXPECT_EQ(webcam.handles(), 0) << "the dead handle is closed";
    EXPECT_EQ(webcam.mappings(), 0);
    EXPECT_TRUE(listedIds().empty());

    // Plugged in again: heard, and it streams as before.
    webcam.plugIn();
    // Two events: the disconnect first, then this reconnect.
    ASSERT_TRUE(observed.waitFor([&] { return events.size() == 2; }));
    EXPECT_EQ(observed.with([&] { return events.back(); }),
              (platform::CameraEvent{platform::CameraEvent::Kind::connected, spec.byIdName()}));
    const auto again = std::make_shared<Heard>();
    // The same session is configured again with fresh handlers, so frames after the reconnect are
    // counted apart from the old ones.
    ASSERT_EQ(session->configure(*camera, 15, frameQueue, again->handlers()).status,
              ConfigureStatus::ready);
    session->start();
    EXPECT_TRUE(again->waitForFrames(1));
}

}  // namespace
}  // namespace orvanti::emulated
