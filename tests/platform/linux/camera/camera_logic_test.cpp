/*
 * Tests the pure decision logic behind the V4L2 camera backend, with no device opened. It covers
 * choosing a capture format, size and frame rate from the options a camera offers, and deciding
 * whether a frame-interval range reaches a rate. It also covers filtering device nodes by their
 * capability bits and format lists. The rest checks how camera identity is derived from driver
 * facts and udev properties: id, name, model and kind. That includes telling identical cameras
 * apart by port, keeping ids stable across scans through a shared GivenIds, and the order cameras
 * are listed in.
 */
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include "platform/linux/camera/camera_identity.h"
#include "platform/linux/camera/v4l2_choice.h"

namespace orvanti::v4l2 {
namespace {

using platform::CameraKind;

// Min equal to max with no step is how a discrete interval is written. Intervals are seconds per
// frame, so discrete(1, 15) means 15 fps.
IntervalRange discrete(std::uint32_t n, std::uint32_t d) {
    return {{n, d}, {n, d}, std::nullopt};
}

// Values follow FormatOption's field order: pixel format, compressed flag, width, height,
// intervals. Only the MJPEG and H.264 options pass true.
FormatOption option(std::uint32_t format, int w, int h, std::vector<IntervalRange> intervals,
                    bool compressed = false) {
    return {format, compressed, w, h, std::move(intervals)};
}

constexpr std::uint32_t yuyv = V4L2_PIX_FMT_YUYV;
constexpr std::uint32_t mjpg = V4L2_PIX_FMT_MJPEG;

// chooseCapture is expected to settle the size first (1280x720, else 640x480, else the smallest
// area). It then picks a format of that size whose intervals cover the rate, and prefers the
// uncompressed one.
TEST(CaptureChoiceTest, SizeThenRateThenCheapestFormat) {
    const Fraction fifteen{1, 15};
    struct Case {
        const char* what;
        std::vector<FormatOption> offered;
        std::optional<CaptureChoice> chosen;
    };
    // Traces: 720p YUYV only reaches 10 and 5 fps, so 720p MJPEG beats 640x480 YUYV. 160x120 and
    // 120x160 both have area 19200, and the one offered first is kept. With only 1/30 and 1/25
    // offered, the rate is left unset. H.264 at 720p is skipped, so 640x480 wins. A 0x0 option or
    // no options gives no choice.
    const Case cases[] = {
        {"720p wanted; only the compressed format keeps 15 fps there",
         {option(yuyv, 640, 480, {discrete(1, 30), discrete(1, 15)}),
          option(yuyv, 1280, 720, {discrete(1, 10), discrete(1, 5)}),
          option(mjpg, 1280, 720, {discrete(1, 30), discrete(1, 15)}, true)},
         CaptureChoice{mjpg, 1280, 720, fifteen}},
        {"both keep 15 fps: the uncompressed one",
         {option(mjpg, 1280, 720, {discrete(1, 30), discrete(1, 15)}, true),
          option(yuyv, 1280, 720, {discrete(2, 30)})},
         CaptureChoice{yuyv, 1280, 720, fifteen}},
        {"no 720p: 640x480 even beside larger sizes",
         {option(yuyv, 1920, 1080, {discrete(1, 15)}), option(yuyv, 640, 480, {discrete(1, 15)})},
         CaptureChoice{yuyv, 640, 480, fifteen}},
        {"neither: the smallest, first of equal areas",
         {option(yuyv, 352, 288, {discrete(1, 15)}), option(yuyv, 160, 120, {discrete(1, 15)}),
          option(mjpg, 120, 160, {discrete(1, 15)}, true)},
         CaptureChoice{yuyv, 160, 120, fifteen}},
        {"no interval reaches 15 fps: the camera keeps its own",
         {option(yuyv, 640, 480, {discrete(1, 30), discrete(1, 25)})},
         CaptureChoice{yuyv, 640, 480, std::nullopt}},
        {"continuous range",
         {option(yuyv, 640, 480, {{{1, 60}, {1, 5}, std::nullopt}})},
         CaptureChoice{yuyv, 640, 480, fifteen}},
        {"a format that cannot be converted is passed over",
         {option(V4L2_PIX_FMT_H264, 1280, 720, {discrete(1, 15)}, true),
          option(yuyv, 640, 480, {discrete(1, 15)})},
         CaptureChoice{yuyv, 640, 480, fifteen}},
        {"nothing offered", {}, std::nullopt},
        {"only empty sizes", {option(yuyv, 0, 0, {})}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case asks for 15 fps.
        EXPECT_EQ(chooseCapture(c.offered, 15), c.chosen);
    }
}

TEST(CaptureChoiceTest, IntervalCoverage) {
    struct Case {
        IntervalRange range;
        bool covered;
    };
    // Traces for 15 fps (interval 1/15): a continuous 1/30..1/5 range holds 1/15, but 1/10..1/5
    // starts above it. With a step of 1/20 from 1/30 the next point is 5/60 = 1/12, which skips
    // 1/15. A zero denominator never covers.
    const Case cases[] = {
        {discrete(1, 15), true},
        {discrete(2, 30), true},
        {discrete(1, 30), false},
        {discrete(1, 0), false},
        {{{1, 30}, {1, 5}, std::nullopt}, true},
        {{{1, 10}, {1, 5}, std::nullopt}, false},
        {{{1, 30}, {1, 5}, Fraction{1, 30}}, true},   // 1/30 + 1 * 1/30
        {{{1, 30}, {1, 5}, Fraction{1, 20}}, false},  // steps land on 1/30, 1/12, …
        {{{1, 60}, {1, 5}, Fraction{1, 60}}, true},
        {{{1, 60}, {1, 5}, Fraction{0, 1}}, true},  // a zero step means continuous
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.range.min.numerator << "/" << c.range.min.denominator << " .. "
                     << c.range.max.numerator << "/" << c.range.max.denominator);
        EXPECT_EQ(covers(c.range, 15), c.covered);
    }
    // A requested rate of zero is never covered, even by an exact 1/15 interval.
    EXPECT_FALSE(covers(discrete(1, 15), 0));
}

TEST(CaptureNodeTest, OnlyColourVideoCaptureNodes) {
    struct Case {
        const char* what;
        std::uint32_t capabilities, deviceCaps;
        bool capture;
    };
    constexpr std::uint32_t both =
        V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_DEVICE_CAPS;
    // The node must offer single-planar video capture plus streaming. When capabilities carries
    // V4L2_CAP_DEVICE_CAPS, the per-node deviceCaps are what count, which is how the metadata
    // sibling of a camera is told apart. Without that bit the whole-device capabilities are used.
    const Case cases[] = {
        {"camera node", both, V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING, true},
        {"its metadata node", both, V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING, false},
        {"old driver without device caps", V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING, 0, true},
        {"read() only", V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_READWRITE, 0, false},
        {"multi-planar only", V4L2_CAP_DEVICE_CAPS,
         V4L2_CAP_VIDEO_CAPTURE_MPLANE | V4L2_CAP_STREAMING, false},
        {"output device", V4L2_CAP_DEVICE_CAPS, V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_STREAMING, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(isVideoCaptureNode(c.capabilities, c.deviceCaps), c.capture);
    }

    // A node is grey-only when every format it lists is grey or depth data. An empty list is not
    // grey-only.
    EXPECT_TRUE(isGreyOnly({V4L2_PIX_FMT_GREY}));
    EXPECT_TRUE(isGreyOnly({V4L2_PIX_FMT_Y8I, V4L2_PIX_FMT_Z16}));
    EXPECT_FALSE(isGreyOnly({V4L2_PIX_FMT_GREY, V4L2_PIX_FMT_YUYV}));
    EXPECT_FALSE(isGreyOnly({}));
}

// Property tables as udev reports them for a few kinds of camera.
DeviceFacts laptopCamera() {
    // The bus field is "fixed", which the laptop case expects to map to builtIn. The vendor id
    // "04F2" shows up lower-cased in the model "04f2:b6dd", and the by-id link is chosen even
    // though the by-path link is listed first.
    return {"/dev/video0",
            "uvcvideo",
            "Integrated Camera: Integrated C",
            "usb-0000:00:14.0-8",
            {{"ID_BUS", "usb"},
             {"ID_VENDOR_ID", "04F2"},
             {"ID_MODEL_ID", "b6dd"},
             {"ID_MODEL", "Integrated_Camera"},
             {"DEVLINKS",
              "/dev/v4l/by-path/pci-0000:00:14.0-usb-0:8:1.0-video-index0 "
              "/dev/v4l/by-id/usb-Chicony_Electronics_Integrated_Camera_0001-video-index0"}},
            "fixed"};
}

DeviceFacts deskCamera() {
    // The index1 by-id link comes before index0 in DEVLINKS, yet the expected id is the index0
    // link.
    return {"/dev/video2",
            "uvcvideo",
            "HD Pro Webcam C920",
            "usb-0000:00:14.0-2",
            {{"ID_BUS", "usb"},
             {"ID_VENDOR_ID", "046d"},
             {"ID_MODEL_ID", "082d"},
             {"DEVLINKS",
              "/dev/v4l/by-id/usb-046d_HD_Pro_Webcam_C920_ABCD1234-video-index1 "
              "/dev/v4l/by-id/usb-046d_HD_Pro_Webcam_C920_ABCD1234-video-index0 "
              "/dev/v4l/by-path/pci-0000:00:14.0-usb-0:2:1.0-video-index0"}},
            "removable"};
}

TEST(CameraIdentityTest, DescribesCamerasFromDriverAndUdev) {
    DeviceFacts unknownRemovable = deskCamera();
    // Only the removable flag changes, and an unknown port is still expected to give an external
    // camera.
    unknownRemovable.usbRemovable = "unknown";
    // This sensor has no ID_BUS and only a by-path link, so its id comes from that link and its
    // model from the driver name.
    DeviceFacts sensor{"/dev/video0", "ipu6", "Intel MIPI Camera", "platform:ipu6", {}, {}};
    sensor.properties["DEVLINKS"] = "/dev/v4l/by-path/pci-0000:00:05.0-video-index0";
    const DeviceFacts loopback{"/dev/video9",
                               "v4l2 loopback",
                               "Dummy video device (0x0000)",
                               "platform:v4l2loopback-000",
                               {},
                               {}};
    // A copy of the loopback with another driver and card; with no links, its expected id is
    // "v4l2-" + driver + "-" + bus.
    DeviceFacts obs = loopback;
    obs.driver = "v4l2loopback";
    obs.card = "OBS Virtual Camera";
    DeviceFacts namedVirtual = deskCamera();
    // A plain USB camera whose card name contains "Virtual" is expected to be classed
    // virtualCamera despite its USB facts.
    namedVirtual.card = "Snap Virtual Cam";

    struct Case {
        const char* what;
        DeviceFacts facts;
        platform::CameraDevice described;
    };
    const Case cases[] = {
        {"laptop camera on a fixed USB port",
         laptopCamera(),
         {"usb-Chicony_Electronics_Integrated_Camera_0001-video-index0",
          "Integrated Camera: Integrated C", "04f2:b6dd", CameraKind::builtIn, true}},
        {"plugged-in camera: its first by-id link",
         deskCamera(),
         {"usb-046d_HD_Pro_Webcam_C920_ABCD1234-video-index0", "HD Pro Webcam C920", "046d:082d",
          CameraKind::external, true}},
        {"USB port of unknown kind",
         unknownRemovable,
         {"usb-046d_HD_Pro_Webcam_C920_ABCD1234-video-index0", "HD Pro Webcam C920", "046d:082d",
          CameraKind::external, true}},
        {"sensor off USB: by-path id",
         sensor,
         {"pci-0000:00:05.0-video-index0", "Intel MIPI Camera", "ipu6", CameraKind::builtIn, true}},
        {"loopback without links: driver and bus",
         loopback,
         {"v4l2-v4l2 loopback-platform:v4l2loopback-000", "Dummy video device (0x0000)",
          "v4l2 loopback", CameraKind::virtualCamera, true}},
        {"named virtual by its driver",
         obs,
         {"v4l2-v4l2loopback-platform:v4l2loopback-000", "OBS Virtual Camera", "v4l2loopback",
          CameraKind::virtualCamera, true}},
        {"a USB camera whose name says virtual",
         namedVirtual,
         {"usb-046d_HD_Pro_Webcam_C920_ABCD1234-video-index0", "Snap Virtual Cam", "046d:082d",
          CameraKind::virtualCamera, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(describeCamera(c.facts), c.described);
        // None of these facts names node video0 in an id, so a "video0" match would mean the node
        // path leaked into the id.
        EXPECT_EQ(describeCamera(c.facts).uniqueID.find("video0"), std::string::npos)
            << "the device node never names a camera";
    }
}

// Two cameras of one model without serial numbers ask udev for the same by-id link; their ids
// must still differ (calibrations are stored per camera), and a camera alone keeps its plain id.
TEST(CameraIdentityTest, IdenticalCamerasAreToldApartByTheirPort) {
    // Every twin asks for the same by-id link and differs only in node, bus and by-path port.
    const auto twin = [](const std::string& node, const std::string& port, const std::string& bus) {
        return DeviceFacts{node,
                           "uvcvideo",
                           "USB Camera",
                           bus,
                           {{"ID_BUS", "usb"},
                            {"ID_VENDOR_ID", "0c45"},
                            {"ID_MODEL_ID", "6366"},
                            {"DEVLINKS",
                             "/dev/v4l/by-id/usb-0c45_USB_Camera-video-index0 "
                             "/dev/v4l/by-path/pci-0000:00:14.0-usb-0:" +
                                 port + ":1.0-video-index0"}},
                           "removable"};
    };
    const DeviceFacts left = twin("/dev/video0", "1", "usb-0000:00:14.0-1");
    const DeviceFacts right = twin("/dev/video2", "4", "usb-0000:00:14.0-4");
    DeviceFacts withoutLinks = twin("/dev/video4", "5", "usb-0000:00:14.0-5");
    // With the by-path link dropped, the port must come from ID_PATH, so this twin's suffix lacks
    // "-video-index0".
    withoutLinks.properties["DEVLINKS"] = "/dev/v4l/by-id/usb-0c45_USB_Camera-video-index0";
    withoutLinks.properties["ID_PATH"] = "pci-0000:00:14.0-usb-0:5:1.0";

    const std::string plain = "usb-0c45_USB_Camera-video-index0";
    struct Case {
        const char* what;
        std::vector<DeviceFacts> cameras;
        std::vector<std::string> ids;
    };
    // Rules traced: a twin alone keeps the plain link. Twins present together get "@" plus their
    // by-path name, or their ID_PATH when there is no by-path link. Cameras with unique links are
    // never suffixed.
    const Case cases[] = {
        {"one alone", {left}, {plain}},
        {"two on different ports",
         {left, right},
         {plain + "@pci-0000:00:14.0-usb-0:1:1.0-video-index0",
          plain + "@pci-0000:00:14.0-usb-0:4:1.0-video-index0"}},
        {"the other alone", {right}, {plain}},
        {"beside cameras with serial numbers",
         {deskCamera(), left, laptopCamera()},
         {"usb-046d_HD_Pro_Webcam_C920_ABCD1234-video-index0", plain,
          "usb-Chicony_Electronics_Integrated_Camera_0001-video-index0"}},
        {"three, one without a by-path link",
         {left, withoutLinks, right},
         {plain + "@pci-0000:00:14.0-usb-0:1:1.0-video-index0",
          plain + "@pci-0000:00:14.0-usb-0:5:1.0",
          plain + "@pci-0000:00:14.0-usb-0:4:1.0-video-index0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(cameraUniqueIDs(c.cameras), c.ids);
        // describeCameras must give the same ids as cameraUniqueIDs, in input order, with names
        // taken from describeCamera.
        const auto described = describeCameras(c.cameras);
        ASSERT_EQ(described.size(), c.cameras.size());
        for (std::size_t i = 0; i < described.size(); ++i) {
            EXPECT_EQ(described[i].uniqueID, c.ids[i]);
            EXPECT_EQ(described[i].name, describeCamera(c.cameras[i]).name);
        }
    }
}

// Cameras come and go while the program runs: a camera keeps the id it was given for as long as
// it stays in its port, whatever is plugged in or pulled out beside it, and no two cameras
// present together share one.
TEST(CameraIdentityTest, ACameraKeepsItsIdWhileItStaysInItsPort) {
    // Like the twin above but without ID_BUS or vendor properties; only DEVLINKS and the port
    // matter here.
    const auto twin = [](const std::string& node, const std::string& port) {
        return DeviceFacts{node,
                           "uvcvideo",
                           "USB Camera",
                           "usb-0000:00:14.0-" + port,
                           {{"DEVLINKS",
                             "/dev/v4l/by-id/usb-0c45_USB_Camera-video-index0 "
                             "/dev/v4l/by-path/pci-0000:00:14.0-usb-0:" +
                                 port + ":1.0-video-index0"}},
                           "removable"};
    };
    const DeviceFacts left = twin("/dev/video0", "1");
    const DeviceFacts right = twin("/dev/video2", "4");
    const std::string plain = "usb-0c45_USB_Camera-video-index0";
    const std::string leftPort = plain + "@pci-0000:00:14.0-usb-0:1:1.0-video-index0";
    const std::string rightPort = plain + "@pci-0000:00:14.0-usb-0:4:1.0-video-index0";
    using Ids = std::vector<std::string>;
    struct Scan {
        std::vector<DeviceFacts> present;
        Ids ids;
    };
    struct Case {
        const char* what;
        std::vector<Scan> scans;  // one after another, in one process
    };
    // Traces: in the second case the camera that was alone keeps the plain id when its twin joins,
    // so only the newcomer gets a port id. In the third case both have held the plain id; when
    // both are present, the right one, which held it last, keeps it and the left one gets its port
    // id.
    const Case cases[] = {
        {"twins found together, then one goes and comes back",
         {{{left, right}, {leftPort, rightPort}},
          {{left}, {leftPort}},
          {{left, right}, {leftPort, rightPort}}}},
        {"a twin joins a camera that was alone",
         {{{left}, {plain}}, {{left, right}, {plain, rightPort}}, {{right}, {rightPort}}}},
        {"each was alone once, in its own port",
         {{{left}, {plain}}, {{}, {}}, {{right}, {plain}}, {{left, right}, {leftPort, plain}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh GivenIds per case; within a case it carries ids from one scan to the next.
        GivenIds given;
        for (const auto& scan : c.scans) {
            EXPECT_EQ(cameraUniqueIDs(scan.present, given), scan.ids);
        }
    }
}

TEST(CameraIdentityTest, NameFallsBackToUdevThenTheNode) {
    struct Case {
        std::map<std::string, std::string> properties;
        const char* name;
    };
    // Expected fallbacks: udev escapes in ID_MODEL_ENC decode and the trailing space is trimmed,
    // taking precedence over ID_MODEL. Underscores in ID_MODEL become spaces. Without properties,
    // the node path is the name.
    const Case cases[] = {
        {{{"ID_MODEL_ENC", "HD\\x20Pro\\x20Webcam\\x20"}, {"ID_MODEL", "HD_Pro_Webcam"}},
         "HD Pro Webcam"},
        {{{"ID_V4L_PRODUCT", "Integrated Camera"}}, "Integrated Camera"},
        {{{"ID_MODEL", "HD_Pro_Webcam"}}, "HD Pro Webcam"},
        {{}, "/dev/video4"},
    };
    for (const auto& c : cases) {
        // The card is only spaces, so it counts as blank and the udev fallbacks apply.
        DeviceFacts facts{"/dev/video4", "uvcvideo", "  ", "usb-1", c.properties, {}};
        EXPECT_EQ(cameraName(facts), c.name);
    }
}

TEST(CameraIdentityTest, BuiltInCamerasListFirstKeepingDiscoveryOrder) {
    const auto cam = [](std::string id, CameraKind kind) {
        return platform::CameraDevice{std::move(id), "", "", kind, true};
    };
    const auto listed =
        platform::inListOrder({cam("e1", CameraKind::external), cam("b1", CameraKind::builtIn),
                               cam("v1", CameraKind::virtualCamera), cam("b2", CameraKind::builtIn),
                               cam("e2", CameraKind::external)});
    std::vector<std::string> ids;
    for (const auto& c : listed) ids.push_back(c.uniqueID);
    // Built-in cameras move to the front; the others keep their discovery order, so the virtual
    // one stays between the two external ones.
    EXPECT_EQ(ids, (std::vector<std::string>{"b1", "b2", "e1", "v1", "e2"}));
}

}  // namespace
}  // namespace orvanti::v4l2
