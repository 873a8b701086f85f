#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <vector>

#include "vision/face_measure.h"

namespace orvanti::vision {
namespace {

constexpr double degree = std::numbers::pi / 180;

// Landmarks of a generic face turned by the given angles (signs as HeadAngles documents), seen
// `distance` model units away (1500: a face about 100 px wide) by a 640x480 camera whose focal
// length is its width.
std::array<PixelPoint, 68> turnedFace(double yaw, double pitch, double shiftX = 0,
                                      double distance = 1500) {
    const std::array<std::pair<int, cv::Point3d>, 6> model = {{
        {30, {0, 0, 0}},
        {8, {0, 330, 65}},
        {36, {-225, -170, 135}},
        {45, {225, -170, 135}},
        {48, {-150, 150, 125}},
        {54, {150, 150, 125}},
    }};
    // Turning toward the image's right is a negative turn about the camera's y axis (y down);
    // turning up a negative turn about its x axis.
    const cv::Matx33d ry(std::cos(-yaw), 0, std::sin(-yaw), 0, 1, 0, -std::sin(-yaw), 0,
                         std::cos(-yaw));
    const cv::Matx33d rx(1, 0, 0, 0, std::cos(-pitch), -std::sin(-pitch), 0, std::sin(-pitch),
                         std::cos(-pitch));
    std::array<PixelPoint, 68> points{};
    for (const auto& [index, p] : model) {
        const cv::Vec3d q = ry * rx * cv::Vec3d(p.x, p.y, p.z) + cv::Vec3d(shiftX, 0, distance);
        points[static_cast<std::size_t>(index)] = {640 * q[0] / q[2] + 320,
                                                   640 * q[1] / q[2] + 240};
    }
    return points;
}

TEST(HeadAnglesTest, RecoversTurnsWithTheDocumentedSigns) {
    struct Case {
        double yaw, pitch;
    };
    for (const Case c : {Case{0, 0}, Case{20, 0}, Case{-20, 0}, Case{0, 12}, Case{0, -12},
                         Case{-25, 10}, Case{15, -8}}) {
        SCOPED_TRACE(::testing::Message() << "yaw " << c.yaw << " pitch " << c.pitch);
        const auto angles = headAngles(turnedFace(c.yaw * degree, c.pitch * degree), 640, 480);
        ASSERT_TRUE(angles);
        EXPECT_NEAR(angles->yaw / degree, c.yaw, 0.5);
        EXPECT_NEAR(angles->pitch / degree, c.pitch, 0.5);
    }
}

// A landmark fit is off by a pixel or two; with only six points, that used to send the pose
// solver to the mirror pose behind the camera, most often for faces close to it. Every such face
// must still get its angles, near the true ones.
TEST(HeadAnglesTest, NoisyLandmarksOfNearAndFarFacesAlwaysGiveAngles) {
    const double spread[][2] = {{1.2, -0.7},  {-1.5, 0.9}, {0.6, 1.4},
                                {-0.8, -1.3}, {1.5, 0.3},  {-0.4, -1.5}};
    const int indices[] = {30, 8, 36, 45, 48, 54};
    // 3000: a face about 50 px wide; 450: about 330 px; 375: about 400 px.
    for (const double distance : {3000.0, 1500.0, 600.0, 450.0, 375.0}) {
        for (const double yaw : {-25.0, -10.0, 0.0, 8.0, 20.0}) {
            for (const double pitch : {-12.0, 0.0, 10.0}) {
                for (int k = 0; k < 6; ++k) {
                    SCOPED_TRACE(testing::Message() << "distance " << distance << " yaw " << yaw
                                                    << " pitch " << pitch << " noise " << k);
                    auto points = turnedFace(yaw * degree, pitch * degree, 0, distance);
                    // Noise that grows with the face, as a fit's errors do: 1.5 px at 100 px.
                    const double scale = 1500 / distance;
                    for (int i = 0; i < 6; ++i) {
                        auto& p = points[static_cast<std::size_t>(indices[i])];
                        const auto& e = spread[(i + k) % 6];
                        p.x += e[k % 2] * scale;
                        p.y += e[(k + 1) % 2] * scale;
                    }
                    const auto angles = headAngles(points, 640, 480);
                    ASSERT_TRUE(angles);
                    EXPECT_NEAR(angles->yaw / degree, yaw, 8);
                    EXPECT_NEAR(angles->pitch / degree, pitch, 8);
                }
            }
        }
    }
}

TEST(HeadAnglesTest, RefusesDegenerateInput) {
    auto points = turnedFace(0, 0);
    EXPECT_FALSE(headAngles(points, 0, 480));
    points[30].x = std::nan("");
    EXPECT_FALSE(headAngles(points, 640, 480));
    EXPECT_FALSE(headAngles(std::array<PixelPoint, 68>{}, 640, 480));
}

// A 60x40 grey image with a light eye opening (an ellipse) and a dark iris disc in it.
struct EyeImage {
    cv::Mat pixels;
    std::vector<PixelPoint> contour;
};

EyeImage eyeImage(double eyeWidth, cv::Point2d iris, int skin = 150, int white = 230,
                  int dark = 40) {
    EyeImage eye{cv::Mat(40, 60, CV_8UC1, cv::Scalar(skin)), {}};
    const cv::Point2d centre(30, 20);
    const double a = eyeWidth / 2, b = eyeWidth / 5;
    cv::ellipse(eye.pixels, cv::Point(30, 20), cv::Size(static_cast<int>(a), static_cast<int>(b)),
                0, 0, 360, cv::Scalar(white), cv::FILLED);
    cv::circle(eye.pixels, iris, static_cast<int>(std::max(1.0, eyeWidth / 7)), cv::Scalar(dark),
               cv::FILLED);
    // Corner, two upper-lid points, corner, two lower-lid points.
    eye.contour = {{centre.x - a, centre.y},         {centre.x - a / 3, centre.y - b},
                   {centre.x + a / 3, centre.y - b}, {centre.x + a, centre.y},
                   {centre.x + a / 3, centre.y + b}, {centre.x - a / 3, centre.y + b}};
    return eye;
}

GreyView view(const cv::Mat& m) {
    return {m.data, m.cols, m.rows, static_cast<std::size_t>(m.step)};
}

TEST(PupilTest, FindsTheDarkIrisInsideTheEye) {
    for (const double irisX : {24.0, 30.0, 36.0}) {
        SCOPED_TRACE(irisX);
        const EyeImage eye = eyeImage(40, {irisX, 20});
        const auto pupil = estimatePupil(view(eye.pixels), eye.contour);
        ASSERT_TRUE(pupil);
        EXPECT_NEAR(pupil->x, irisX, 1.5);
        EXPECT_NEAR(pupil->y, 20, 1.5);
    }
}

TEST(PupilTest, AbsentWhenTheEyeCannotBeMeasured) {
    struct Case {
        const char* what;
        EyeImage eye;
    };
    std::vector<Case> cases = {
        {"too narrow", eyeImage(minEyeWidthForPupil - 1, {30, 20})},
        {"no contrast", eyeImage(40, {30, 20}, 150, 150, 150)},
    };
    // Points from a fit on a box far outside the image: beyond what an int holds, or not numbers.
    const auto moved = [](const char* what, double dx, double dy) {
        Case c{what, eyeImage(40, {30, 20})};
        for (auto& p : c.eye.contour) p = {p.x + dx, p.y + dy};
        return c;
    };
    cases.push_back(moved("partly outside the image", 25, 0));
    cases.push_back(moved("far right", 1e12, 0));
    cases.push_back(moved("far above", 0, -1e15));
    cases.push_back(moved("beyond any integer", 1e300, 1e300));
    cases.push_back(moved("just past INT_MAX", 2147483647.0, 0));
    cases.push_back(moved("infinite", std::numeric_limits<double>::infinity(), 0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(estimatePupil(view(c.eye.pixels), c.eye.contour));
    }
    EXPECT_FALSE(estimatePupil(GreyView{}, eyeImage(40, {30, 20}).contour));
}

// A 640x480 grey image with a face-like drawing (a light oval, dark eyes and mouth) whose box is
// `size` pixels wide with its top-left corner at `at`, on a background of stripes that grow with
// it.
cv::Mat drawnFace(cv::Point2d at, double size) {
    cv::Mat image(480, 640, CV_8UC1);
    for (int y = 0; y < image.rows; ++y) {
        for (int x = 0; x < image.cols; ++x) {
            image.at<std::uint8_t>(y, x) =
                static_cast<std::uint8_t>(90 + 40 * std::sin((x - at.x) * 5 / size));
        }
    }
    const auto p = [&](double fx, double fy) {
        return cv::Point(static_cast<int>(at.x + fx * size), static_cast<int>(at.y + fy * size));
    };
    const auto length = [&](double f) { return static_cast<int>(f * size); };
    cv::ellipse(image, p(0.5, 0.5), cv::Size(length(0.4), length(0.5)), 0, 0, 360, 200, -1);
    cv::circle(image, p(0.33, 0.4), length(0.07), 40, -1);
    cv::circle(image, p(0.67, 0.4), length(0.07), 40, -1);
    cv::ellipse(image, p(0.5, 0.75), cv::Size(length(0.15), length(0.04)), 0, 0, 360, 70, -1);
    cv::GaussianBlur(image, image, cv::Size(), 1.5);
    return image;
}

// The look tells whether a tracked box still shows the face it showed: the face moved by a pixel
// or two, lit differently or zoomed looks alike; the background beside it does not.
TEST(LookTest, ResemblesTheSameFaceWhateverItsLightAndSize) {
    const cv::Mat small = drawnFace({200, 150}, 100);
    const cv::Mat large = drawnFace({120, 40}, 380);
    cv::Mat dim;
    small.convertTo(dim, -1, 0.5, 60);
    const cv::Mat flat(480, 640, CV_8UC1, cv::Scalar(128));
    const auto look = [](const cv::Mat& image, const PixelRect& box) {
        return lookOf(view(image), box);
    };
    const auto face = look(small, {200, 150, 100, 100});
    ASSERT_TRUE(face);
    const struct {
        const char* what;
        std::optional<Look> other;
        double atLeast, atMost;
    } cases[] = {
        {"itself", face, 1 - 1e-9, 1 + 1e-9},
        {"moved by two pixels", look(small, {202, 151, 100, 100}), 0.9, 1},
        {"dimmer and duller", look(dim, {200, 150, 100, 100}), 0.98, 1},
        {"nearly four times as wide", look(large, {120, 40, 380, 380}), 0.9, 1},
        {"the background beside it", look(small, {40, 150, 100, 100}), -1, 0.5},
        {"half off the face", look(small, {250, 150, 100, 100}), -1, 0.5},
        {"a flat grey", look(flat, {200, 150, 100, 100}), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.other);
        const double score = likeness(*face, *c.other);
        EXPECT_GE(score, c.atLeast);
        EXPECT_LE(score, c.atMost);
    }
    // Whatever lies outside the image is left out; too little inside gives no look.
    EXPECT_TRUE(look(small, {-50, -50, 100, 100}));
    EXPECT_FALSE(look(small, {637, 200, 100, 100}));
    EXPECT_FALSE(look(small, {100, 100, 3, 3}));
    EXPECT_FALSE(look(small, {std::nan(""), 100, 50, 50}));
    EXPECT_FALSE(lookOf(GreyView{}, {0, 0, 10, 10}));
}

TEST(BoxRelationTest, PredictsTheSameBoxForTheSameLandmarksAndFollowsMotion) {
    const PixelRect box{100, 80, 120, 124};
    std::vector<PixelPoint> landmarks = {
        {120, 110}, {200, 112}, {160, 150}, {140, 190}, {185, 188}};
    const auto relation = relateBox(box, landmarks);
    ASSERT_TRUE(relation);
    const PixelRect same = predictBox(*relation, landmarks);
    EXPECT_NEAR(same.x, box.x, 1e-9);
    EXPECT_NEAR(same.y, box.y, 1e-9);
    EXPECT_NEAR(same.width, box.width, 1e-9);
    EXPECT_NEAR(same.height, box.height, 1e-9);

    // Moved by (10, -5) and grown by half about the landmarks' mean.
    const double mx = 161, my = 150;
    for (auto& p : landmarks) p = {mx + (p.x - mx) * 1.5 + 10, my + (p.y - my) * 1.5 - 5};
    const PixelRect moved = predictBox(*relation, landmarks);
    EXPECT_NEAR(moved.width, 180, 1e-9);
    EXPECT_NEAR(moved.x + moved.width / 2, mx + (160 - mx) * 1.5 + 10, 1e-9);
    EXPECT_NEAR(moved.y + moved.height / 2, my + (142 - my) * 1.5 - 5, 1e-9);

    EXPECT_FALSE(relateBox(box, std::vector<PixelPoint>(3, PixelPoint{5, 5})));
    EXPECT_FALSE(relateBox(box, {}));
}

TEST(BoxRelationTest, RefitShiftIsTheMovementOverTheSpread) {
    const std::vector<PixelPoint> first = {{0, 0}, {4, 0}, {0, 4}, {4, 4}};  // spread 2 * sqrt(2)
    std::vector<PixelPoint> second = first;
    EXPECT_DOUBLE_EQ(refitShift(first, second), 0);
    for (auto& p : second) p.x += 1;
    EXPECT_NEAR(refitShift(first, second), 1 / (2 * std::sqrt(2.0)), 1e-12);
    EXPECT_TRUE(std::isinf(refitShift(first, {first.begin(), first.end() - 1})));
    EXPECT_TRUE(std::isinf(refitShift(std::vector<PixelPoint>(4, {1, 1}), first)));
    second[0].y = std::nan("");
    EXPECT_FALSE(refitShift(first, second) <= 1) << "a NaN point never passes for a small shift";
}

// Whatever a caller hands in as a face box, what reaches integer pixel coordinates lies inside
// the image.
TEST(BoxRelationTest, RegionInImageClipsBeforeConvertingToWholePixels) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* what;
        PixelRect box;
        std::optional<PixelRegion> expected;
    } cases[] = {
        {"inside", {10.5, 20.2, 30, 40}, PixelRegion{10, 20, 31, 41}},
        {"across the top-left corner", {-5, -8, 20, 20}, PixelRegion{0, 0, 15, 12}},
        {"larger than the image", {-1e9, -1e9, 3e9, 3e9}, PixelRegion{0, 0, 640, 480}},
        {"beyond any integer", {-1e300, -1e300, inf, inf}, PixelRegion{0, 0, 640, 480}},
        {"right of the image", {700, 10, 50, 50}, std::nullopt},
        {"far below", {10, 1e15, 50, 50}, std::nullopt},
        {"empty", {10, 10, 0, 10}, std::nullopt},
        {"negative size", {100, 100, -50, 50}, std::nullopt},
        {"NaN left", {nan, 10, 50, 50}, std::nullopt},
        {"NaN top", {10, nan, 50, 50}, std::nullopt},
        {"NaN width", {10, 10, nan, 50}, std::nullopt},
        {"NaN height", {10, 10, 50, nan}, std::nullopt},
        {"infinite left", {-inf, 10, 50, 50}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(regionInImage(c.box, 640, 480), c.expected);
    }
}

// The face search scans no more pixels for a tall or wide frame than for an ordinary one.
TEST(BoxRelationTest, SearchScaleIsBoundedByBothDimensions) {
    const struct {
        double wanted, width, height;
        double expected;
    } cases[] = {
        {1.25, 640, 480, 1.25},
        {1.0, 640, 480, 1.0},
        {0.625, 1280, 720, 0.625},
        {1.25, 640, 8000, std::sqrt(maxSearchPixels / (640.0 * 8000))},
        {1.25, 8000, 640, std::sqrt(maxSearchPixels / (640.0 * 8000))},
        {2.0, 1920, 1080, std::sqrt(maxSearchPixels / (1920.0 * 1080))},
        {1.0, 0, 480, 0},
        {std::nan(""), 640, 480, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.wanted << " on " << c.width << "x" << c.height);
        const double scale = boundedScale(c.wanted, c.width, c.height);
        EXPECT_NEAR(scale, c.expected, 1e-12);
        EXPECT_LE(scale * c.width * scale * c.height, maxSearchPixels * (1 + 1e-12));
    }
}

TEST(BoxRelationTest, OverlapIsIntersectionOverUnion) {
    EXPECT_DOUBLE_EQ(overlap({0, 0, 10, 10}, {0, 0, 10, 10}), 1);
    EXPECT_DOUBLE_EQ(overlap({0, 0, 10, 10}, {5, 0, 10, 10}), 50.0 / 150);
    EXPECT_DOUBLE_EQ(overlap({0, 0, 10, 10}, {10, 0, 10, 10}), 0);
    EXPECT_DOUBLE_EQ(overlap({0, 0, 0, 10}, {0, 0, 10, 10}), 0);
}

}  // namespace
}  // namespace orvanti::vision
