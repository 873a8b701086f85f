/*
 * Measures a face from its landmarks and grey pixels: head yaw and pitch from a six-point pose fit
 * with OpenCV's PnP solvers, a pupil centre as a darkness-weighted centroid inside an eye contour,
 * and a box stored relative to the landmarks' mean and spread so it can be rebuilt from later
 * landmarks. It also makes coarse appearance grids and compares them by correlation. The functions
 * share no state, and they return an empty optional, zero or infinity when the input cannot give
 * an answer. relateBox and predictBox use the same mean and root-mean-square spread, so predicting
 * from the landmarks a relation came from returns the original box, up to rounding.
 */
#include "vision/face_measure.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <tuple>
#include <vector>

namespace orvanti::vision {

namespace {

// A generic adult face in millimetre-like units, in camera axes (x right, y down, z away from
// the camera) for a face looking into the lens: the nose tip is the origin and nearest point.
constexpr std::array<int, 6> modelLandmarks = {30, 8, 36, 45, 48, 54};
// Each entry pairs with the landmark index at the same position in modelLandmarks, and headAngles
// copies those landmarks into image in that order; reordering one array alone mismatches the
// correspondences given to solvePnP.
const std::array<cv::Point3d, 6> modelPoints = {
    cv::Point3d{0, 0, 0},          // nose tip
    cv::Point3d{0, 330, 65},       // chin
    cv::Point3d{-225, -170, 135},  // outer corner of the eye on the image's left
    cv::Point3d{225, -170, 135},   // outer corner of the eye on the image's right
    cv::Point3d{-150, 150, 125},   // mouth corner, image left
    cv::Point3d{150, 150, 125},    // mouth corner, image right
};

// Rejects NaN and infinity in either coordinate before a point reaches OpenCV or an integer
// conversion.
bool finite(const PixelPoint& p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

}  // namespace

std::optional<HeadAngles> headAngles(std::span<const PixelPoint, 68> landmarks, int imageWidth,
                                     int imageHeight) {
    if (imageWidth <= 0 || imageHeight <= 0) return std::nullopt;
    std::array<cv::Point2d, 6> image;
    for (std::size_t i = 0; i < modelLandmarks.size(); ++i) {
        const PixelPoint& p = landmarks[static_cast<std::size_t>(modelLandmarks[i])];
        if (!finite(p)) return std::nullopt;
        image[i] = {p.x, p.y};
    }
    // The focal length is the image width: a 640x480 frame gives f = 640 and principal point (320,
    // 240).
    const double f = imageWidth;
    const cv::Matx33d camera(f, 0, imageWidth / 2.0, 0, f, imageHeight / 2.0, 0, 0, 1);
    cv::Vec3d rotation;
    cv::Vec3d translation;
    // SQPnP finds the global optimum among poses in front of the camera. The iterative solver,
    // seeded from six points by a direct linear fit, often settles on the mirror pose behind it
    // once the landmarks carry a pixel of noise; it serves only as a second try from a frontal
    // guess.
    const auto solve = [&](int method, bool guess) {
        // Both solvers write rotation and translation through the captured references, and a
        // thrown cv::Exception counts as a failed solve.
        try {
            return cv::solvePnP(modelPoints, image, camera, cv::noArray(), rotation, translation,
                                guess, method);
        } catch (const cv::Exception&) {
            return false;
        }
    };
    // Checks the pose left by the last solve: the face must lie in front of the camera (a NaN z
    // fails too), and it must look toward the lens.
    const auto facing = [&]() -> std::optional<cv::Vec3d> {
        if (!(translation[2] > 0)) return std::nullopt;
        cv::Matx33d r;
        cv::Rodrigues(rotation, r);
        // The direction the face looks in: the model's -z axis turned into camera axes.
        const cv::Vec3d look(-r(0, 2), -r(1, 2), -r(2, 2));
        if (!(look[2] < 0)) return std::nullopt;  // facing away from the camera: a bad fit
        return look;
    };
    std::optional<cv::Vec3d> look;
    if (solve(cv::SOLVEPNP_SQPNP, false)) look = facing();
    if (!look) {
        // Frontal, at the distance the eye corners' spacing implies, in line with the nose.
        const double eyes = std::hypot(image[3].x - image[2].x, image[3].y - image[2].y);
        if (!(eyes > 1)) return std::nullopt;
        // The model's eye corners are 450 units apart: with f = 640 and the eye corners 90 px
        // apart, the depth is 640 * 450 / 90 = 3200.
        const double depth = f * (modelPoints[3].x - modelPoints[2].x) / eyes;
        rotation = cv::Vec3d(0, 0, 0);
        // Back-projects the nose tip's pixel to that depth, so the seed puts the model's origin on
        // the observed nose; a nose at the image centre gives x = y = 0.
        translation = cv::Vec3d((image[0].x - imageWidth / 2.0) * depth / f,
                                (image[0].y - imageHeight / 2.0) * depth / f, depth);
        if (solve(cv::SOLVEPNP_ITERATIVE, true)) look = facing();
    }
    if (!look) return std::nullopt;
    const auto [fx, fy, fz] = std::tuple((*look)[0], (*look)[1], (*look)[2]);
    // An identity rotation gives look (0, 0, -1), so yaw and pitch are both atan2(0, 1) = 0.
    // Turning toward the image's right makes fx positive and yaw positive, and -fy turns
    // image-down y into upward pitch.
    HeadAngles angles{std::atan2(fx, -fz), std::atan2(-fy, std::hypot(fx, fz))};
    if (!std::isfinite(angles.yaw) || !std::isfinite(angles.pitch)) return std::nullopt;
    return angles;
}

std::optional<PixelPoint> estimatePupil(const GreyView& image, std::span<const PixelPoint> eye) {
    // Needs at least four points because eye[0] and eye[3] are read as the corners.
    if (eye.size() < 4 || image.pixels == nullptr) return std::nullopt;
    if (!std::all_of(eye.begin(), eye.end(), finite)) return std::nullopt;
    const double eyeWidth = std::hypot(eye[3].x - eye[0].x, eye[3].y - eye[0].y);
    if (!(eyeWidth >= minEyeWidthForPupil)) return std::nullopt;

    double minX = eye[0].x, maxX = eye[0].x, minY = eye[0].y, maxY = eye[0].y;
    for (const auto& p : eye) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    // Compared before converting: the points may lie anywhere, far beyond what an int holds.
    if (!(std::floor(minX) >= 1 && std::floor(minY) >= 1 && std::ceil(maxX) + 2 <= image.width &&
          std::ceil(maxY) + 2 <= image.height)) {
        return std::nullopt;
    }
    // One pixel of margin on the top-left and two on the bottom-right, which the test above keeps
    // inside the image: minX 10.3 and maxX 20.6 give left 9, right 23 and width 14.
    const int left = static_cast<int>(std::floor(minX)) - 1;
    const int top = static_cast<int>(std::floor(minY)) - 1;
    const int right = static_cast<int>(std::ceil(maxX)) + 2;
    const int bottom = static_cast<int>(std::ceil(maxY)) + 2;

    // Wraps the caller's pixels without copying them; cv::Mat takes only a non-const pointer.
    const cv::Mat whole(image.height, image.width, CV_8UC1, const_cast<std::uint8_t*>(image.pixels),
                        image.stride);
    const cv::Rect box(left, top, right - left, bottom - top);
    cv::Mat smooth;
    // The blur grows with the eye: a width of 28 px gives sigma 2.0, and widths under 8.4 px are
    // held at 0.6. The empty size lets OpenCV derive the kernel from sigma.
    cv::GaussianBlur(whole(box), smooth, cv::Size(), std::max(0.6, eyeWidth / 14));

    cv::Mat mask = cv::Mat::zeros(box.size(), CV_8UC1);
    std::vector<cv::Point> polygon;
    // Rounded and moved into box coordinates so the polygon lines up with mask and smooth.
    for (const auto& p : eye) {
        polygon.emplace_back(static_cast<int>(std::lround(p.x)) - left,
                             static_cast<int>(std::lround(p.y)) - top);
    }
    cv::fillConvexPoly(mask, polygon, cv::Scalar(255));

    std::vector<std::uint8_t> values;
    values.reserve(static_cast<std::size_t>(box.area()));
    for (int y = 0; y < box.height; ++y) {
        for (int x = 0; x < box.width; ++x) {
            if (mask.at<std::uint8_t>(y, x)) values.push_back(smooth.at<std::uint8_t>(y, x));
        }
    }
    // Fewer than six interior pixels, or a range under 8 grey levels, means no pupil can be told
    // apart.
    if (values.size() < 6) return std::nullopt;
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    if (*hi - *lo < 8) return std::nullopt;
    // The darkest quarter of the opening: iris and pupil, seldom the lid's shadow alone.
    auto quarter = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 4);
    std::nth_element(values.begin(), quarter, values.end());
    const double threshold = *quarter;

    double sum = 0, sumX = 0, sumY = 0;
    for (int y = 0; y < box.height; ++y) {
        for (int x = 0; x < box.width; ++x) {
            if (!mask.at<std::uint8_t>(y, x)) continue;
            const double v = smooth.at<std::uint8_t>(y, x);
            if (v > threshold) continue;
            // Darker pixels weigh more, and a pixel exactly at the threshold still counts with
            // weight 1: threshold 60 and value 50 give weight 11.
            const double w = threshold - v + 1;
            sum += w;
            sumX += w * x;
            sumY += w * y;
        }
    }
    if (!(sum > 0)) return std::nullopt;
    // The centroid is in box coordinates and is shifted back into the image by left and top.
    return PixelPoint{left + sumX / sum, top + sumY / sum};
}

// Example: landmarks with mean (100, 100) and spread 20, and a 60x80 box centred at (100, 110),
// give offsets (0, 0.5) and size (3, 4).
std::optional<BoxRelation> relateBox(const PixelRect& box, std::span<const PixelPoint> landmarks) {
    if (landmarks.empty()) return std::nullopt;
    double mx = 0, my = 0;
    for (const auto& p : landmarks) {
        mx += p.x;
        my += p.y;
    }
    mx /= static_cast<double>(landmarks.size());
    my /= static_cast<double>(landmarks.size());
    double spread = 0;
    for (const auto& p : landmarks) spread += (p.x - mx) * (p.x - mx) + (p.y - my) * (p.y - my);
    spread = std::sqrt(spread / static_cast<double>(landmarks.size()));
    // Coincident or non-finite landmarks leave no scale to divide by.
    if (!(spread > 0) || !std::isfinite(spread)) return std::nullopt;
    return BoxRelation{(box.x + box.width / 2 - mx) / spread,
                       (box.y + box.height / 2 - my) / spread, box.width / spread,
                       box.height / spread};
}

// Continuing the example: the same relation with landmarks now at mean (200, 150) and spread 40
// gives a 120x160 box centred at (200, 170). Empty landmarks hold n at 1 and yield a zero-sized
// box at the origin.
PixelRect predictBox(const BoxRelation& relation, std::span<const PixelPoint> landmarks) {
    double mx = 0, my = 0;
    for (const auto& p : landmarks) {
        mx += p.x;
        my += p.y;
    }
    const double n = std::max<double>(1, static_cast<double>(landmarks.size()));
    mx /= n;
    my /= n;
    double spread = 0;
    for (const auto& p : landmarks) spread += (p.x - mx) * (p.x - mx) + (p.y - my) * (p.y - my);
    spread = std::sqrt(spread / n);
    const double width = relation.width * spread;
    const double height = relation.height * spread;
    return {mx + relation.offsetX * spread - width / 2, my + relation.offsetY * spread - height / 2,
            width, height};
}

// Two 10x10 boxes offset by 5 along x share 50 pixels out of a union of 150, which gives 1/3.
double overlap(const PixelRect& a, const PixelRect& b) {
    // This test also turns NaN sizes into 0.
    if (!(a.width > 0 && a.height > 0 && b.width > 0 && b.height > 0)) return 0;
    const double w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    const double h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    // Boxes that only touch, or lie apart, share nothing.
    if (w <= 0 || h <= 0) return 0;
    const double common = w * h;
    return common / (a.width * a.height + b.width * b.height - common);
}

std::optional<Look> lookOf(const GreyView& image, const PixelRect& box) {
    const auto region = regionInImage(box, image.width, image.height);
    if (!region || region->width < 4 || region->height < 4 || image.pixels == nullptr) {
        return std::nullopt;
    }
    // Four samples a cell along each axis, at the centres of equal parts of the region.
    constexpr int perCell = 4;
    constexpr int samples = lookSide * perCell;
    std::array<int, samples> columns{};
    for (int k = 0; k < samples; ++k)
        columns[k] = region->x + (2 * k + 1) * region->width / (2 * samples);
    Look look{};
    for (int k = 0; k < samples; ++k) {
        const int y = region->y + (2 * k + 1) * region->height / (2 * samples);
        // The row offset is computed in size_t, so y times stride is not limited to int.
        const std::uint8_t* row = image.pixels + static_cast<std::size_t>(y) * image.stride;
        // Four consecutive sample rows and columns fall in one cell, so each of the 256 cells sums
        // 16 raw pixel values; likeness removes brightness and contrast later.
        float* cells = look.data() + std::size_t{lookSide} * (k / perCell);
        for (int j = 0; j < samples; ++j) cells[j / perCell] += row[columns[j]];
    }
    return look;
}

// Pearson correlation over all cells. A zero-variance look returns 0 instead of dividing by zero,
// and the negated test sends NaN to 0 as well.
double likeness(const Look& a, const Look& b) {
    constexpr auto n = static_cast<double>(std::tuple_size_v<Look>);
    double sumA = 0, sumB = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        sumA += a[i];
        sumB += b[i];
    }
    const double meanA = sumA / n, meanB = sumB / n;
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double da = a[i] - meanA, db = b[i] - meanB;
        ab += da * db;
        aa += da * da;
        bb += db * db;
    }
    if (!(aa > 0 && bb > 0)) return 0;
    return ab / std::sqrt(aa * bb);
}

// Both sums run over the same points, so the count cancels: if every point moves 2 px and each
// lies 20 px from the mean, the result is sqrt(4 / 400) = 0.1.
double refitShift(std::span<const PixelPoint> first, std::span<const PixelPoint> second) {
    constexpr double never = std::numeric_limits<double>::infinity();
    if (first.empty() || first.size() != second.size()) return never;
    const auto n = static_cast<double>(first.size());
    double mx = 0, my = 0;
    for (const auto& p : first) {
        mx += p.x;
        my += p.y;
    }
    mx /= n;
    my /= n;
    double spread = 0, moved = 0;
    for (std::size_t i = 0; i < first.size(); ++i) {
        spread += (first[i].x - mx) * (first[i].x - mx) + (first[i].y - my) * (first[i].y - my);
        moved += (second[i].x - first[i].x) * (second[i].x - first[i].x) +
                 (second[i].y - first[i].y) * (second[i].y - first[i].y);
    }
    if (!(spread > 0) || !std::isfinite(spread) || !std::isfinite(moved)) return never;
    return std::sqrt(moved / spread);
}

// Clips in double, then widens to whole pixels: x 10.5 with width 5 in a 100-wide image gives left
// 10.5 and right 15.5, so x is 10 and width is 16 - 10 = 6.
std::optional<PixelRegion> regionInImage(const PixelRect& box, int width, int height) {
    const double left = std::max(box.x, 0.0);
    const double top = std::max(box.y, 0.0);
    const double right = std::min(box.x + box.width, static_cast<double>(width));
    const double bottom = std::min(box.y + box.height, static_cast<double>(height));
    // Written so that NaN anywhere fails.
    if (!(left < right && top < bottom)) return std::nullopt;
    const int x = static_cast<int>(std::floor(left));
    const int y = static_cast<int>(std::floor(top));
    const int w = static_cast<int>(std::ceil(right)) - x;
    const int h = static_cast<int>(std::ceil(bottom)) - y;
    if (w <= 0 || h <= 0) return std::nullopt;
    return PixelRegion{x, y, w, h};
}

double boundedScale(double wanted, double width, double height) {
    const double pixels = width * height;
    if (!(pixels > 0) || !(wanted > 0)) return 0;
    return std::min(wanted, std::sqrt(maxSearchPixels / pixels));
}

}  // namespace orvanti::vision
