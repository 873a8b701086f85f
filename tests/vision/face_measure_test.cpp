#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "vision/face_measure.h"

namespace orvanti::vision {
namespace {

constexpr double degree = std::numbers::pi / 180;

// Landmarks of a generic face turned by the given angles (signs as HeadAngles documents), seen
// 1.5 m away by a 640x480 camera whose focal length is its width.
std::array<PixelPoint, 68> turnedFace(double yaw, double pitch, double shiftX = 0) {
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
        const cv::Vec3d q = ry * rx * cv::Vec3d(p.x, p.y, p.z) + cv::Vec3d(shiftX, 0, 1500);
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
    Case outside{"partly outside the image", eyeImage(40, {30, 20})};
    for (auto& p : outside.eye.contour) p.x += 25;
    cases.push_back(outside);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(estimatePupil(view(c.eye.pixels), c.eye.contour));
    }
    EXPECT_FALSE(estimatePupil(GreyView{}, eyeImage(40, {30, 20}).contour));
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

TEST(BoxRelationTest, OverlapIsIntersectionOverUnion) {
    EXPECT_DOUBLE_EQ(overlap({0, 0, 10, 10}, {0, 0, 10, 10}), 1);
    EXPECT_DOUBLE_EQ(overlap({0, 0, 10, 10}, {5, 0, 10, 10}), 50.0 / 150);
    EXPECT_DOUBLE_EQ(overlap({0, 0, 10, 10}, {10, 0, 10, 10}), 0);
    EXPECT_DOUBLE_EQ(overlap({0, 0, 0, 10}, {0, 0, 10, 10}), 0);
}

}  // namespace
}  // namespace orvanti::vision
