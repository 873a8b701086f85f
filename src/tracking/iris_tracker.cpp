/*
 * Reads one eye measurement from a camera frame through the eye network. The landmark reading
 * converts each eye region to image pixels with rows counted from the top. The span reading keeps
 * eyes of more than three points and picks which to mirror. The per-eye reading finds the corners,
 * crops with cropTransform, runs the network and projects the predicted iris centre onto the
 * corner axis. Per-eye results are averaged with weights equal to the squared corner distance in
 * the frame, so the eye that is larger in the image counts more.
 */
#include "tracking/iris_tracker.h"

#include <array>
#include <atomic>
#include <cmath>
#include <numeric>

namespace orvanti {

namespace {

// Atomic, so that a write from setModelAvailable and reads from signal() on other threads do not
// race.
std::atomic<bool> modelAvailable{false};

// Where the network puts the points this reader uses: x at the index, y right after it, in crop
// pixels.
constexpr const char* contoursOutput = "output_eyes_contours_and_brows";
constexpr const char* irisOutput = "output_iris";
constexpr std::size_t cornerA = 0, cornerB = 24, lidP = 12, lidQ = 36, irisCentre = 0;

// The corners span 1 / 2.3 of the crop, leaving room for the lids and brow.
constexpr double cropSpan = 2.3;
constexpr double minFrameCornerDistance = 4;
constexpr double minCropCornerDistance = 10;
constexpr double maxCropCornerDistance = 50;
// Iris offsets of 0.6 eye widths or more in either direction are rejected as implausible.
constexpr double maxIrisOffset = 0.6;

double distance(Point a, Point b) {
    return std::hypot(b.x - a.x, b.y - a.y);
}

// The point at `index` of an output, or none when the output is missing or too short: the indices
// are fixed, the output's length is not.
std::optional<Point> pointAt(const platform::EyeOutputs& outputs, std::string_view name,
                             std::size_t index) {
    auto found = outputs.find(name);
    // Needs index + 2 values so that both x and y exist; for example index 36 needs at least 38.
    if (found == outputs.end() || found->second.size() < index + 2) return std::nullopt;
    return Point{found->second[index], found->second[index + 1]};
}

// Only called on contours of more than three points, so the division is never by zero.
double meanX(const std::vector<Point>& points) {
    return std::accumulate(points.begin(), points.end(), 0.0,
                           [](double sum, Point p) { return sum + p.x; }) /
           static_cast<double>(points.size());
}

}  // namespace

std::string IrisTracker::signal() {
    // Follows the flag given to setModelAvailable, not whether any create() call succeeded.
    return modelAvailable ? "iris2" : "vision";
}

void IrisTracker::setModelAvailable(bool available) {
    modelAvailable = available;
}

IrisTracker::IrisTracker(std::unique_ptr<platform::EyeNetwork> network)
    : network_(std::move(network)), input_(platform::eyeInputSize, 0.0f) {}

std::unique_ptr<IrisTracker> IrisTracker::create(std::unique_ptr<platform::EyeNetwork> network,
                                                 const std::optional<std::string>& modelPath) {
    // Without a network, a path or a successful load, the network is released with its unique_ptr
    // and no reader is made.
    if (!network || !modelPath || !network->load(*modelPath)) return nullptr;
    return std::unique_ptr<IrisTracker>(new IrisTracker(std::move(network)));
}

platform::AffineTransform IrisTracker::cropTransform(Point a, Point b, bool mirrored) {
    const double d = distance(a, b);
    // Scales the corner distance d to eyeCropSide / 2.3; on a 64-pixel crop with d = 23 frame
    // pixels, s = 64 / 52.9 ≈ 1.21.
    const double s = platform::eyeCropSide / (cropSpan * d);
    const double angle = std::atan2(b.y - a.y, b.x - a.x);
    const double c = std::cos(angle), n = std::sin(angle);
    // Negating only the x row flips the crop left-right about its centre, so b lands left of a.
    const double sx = mirrored ? -s : s;
    const Point mid{(a.x + b.x) / 2, (a.y + b.y) / 2};
    const double centre = platform::eyeCropSide / 2.0;
    // Scale · rotate by −angle · translate by −mid, then move to the crop's centre.
    platform::AffineTransform t;
    t.xx = sx * c;
    t.xy = sx * n;
    t.yx = -s * n;
    t.yy = s * c;
    // The offsets are chosen so that mid maps exactly onto (centre, centre).
    t.x0 = centre - (t.xx * mid.x + t.xy * mid.y);
    t.y0 = centre - (t.yx * mid.x + t.yy * mid.y);
    return t;
}

std::optional<EyeReading> IrisTracker::reading(const platform::ImageBuffer& image,
                                               const platform::NormalizedRect& faceBox,
                                               const platform::FaceLandmarks& landmarks) {
    std::array<std::vector<Point>, 2> eyes;
    const std::optional<std::vector<platform::NormalizedPoint>>* regions[] = {&landmarks.leftEye,
                                                                              &landmarks.rightEye};
    for (std::size_t i = 0; i < eyes.size(); ++i) {
        // An absent region leaves that eye's contour empty, and the span reading then drops it.
        if (!*regions[i]) continue;
        // The analysis counts y up from the bottom; the image's rows run down from the top.
        for (auto p : platform::pointsInImage(**regions[i], faceBox, image.width, image.height)) {
            eyes[i].push_back({p.x, image.height - p.y});
        }
    }
    return reading(image, eyes);
}

std::optional<EyeReading> IrisTracker::reading(const platform::ImageBuffer& image,
                                               std::span<const std::vector<Point>> eyes) {
    std::vector<const std::vector<Point>*> kept;
    for (const auto& eye : eyes) {
        if (eye.size() > 3) kept.push_back(&eye);
    }
    // With no eye kept this stays −∞, no reading is made, and the weights stay 0, giving none.
    double rightmost = -INFINITY;
    for (const auto* eye : kept) rightmost = std::max(rightmost, meanX(*eye));

    double weights = 0, x = 0, y = 0, openness = 0;
    for (const auto* eye : kept) {
        // Only with exactly two eyes; if both mean x values are equal, both count as rightmost and
        // both are mirrored.
        const bool mirrored = kept.size() == 2 && meanX(*eye) == rightmost;
        auto one = reading(image, *eye, mirrored);
        if (!one) continue;
        weights += one->weight;
        x += one->weight * one->reading.x;
        y += one->weight * one->reading.y;
        openness += one->weight * one->reading.openness;
    }
    if (!(weights > 0)) return std::nullopt;
    // For example, corner distances 20 and 30 give weights 400 and 900, so x = (400·x₁ + 900·x₂) /
    // 1300.
    return EyeReading{x / weights, y / weights, openness / weights};
}

std::optional<IrisTracker::WeightedReading> IrisTracker::reading(const platform::ImageBuffer& image,
                                                                 std::span<const Point> eye,
                                                                 bool mirrored) {
    if (eye.empty()) return std::nullopt;

    // Corners: the leftmost and rightmost points, the first of equals.
    Point a = eye.front(), b = eye.front();
    for (Point p : eye) {
        if (p.x < a.x) a = p;
        if (p.x > b.x) b = p;
    }
    const double d = distance(a, b);
    // At 4 pixels or less, or non-finite, the crop scale would blow up; the negated test also
    // drops NaN.
    if (!(d > minFrameCornerDistance) || !std::isfinite(d)) return std::nullopt;

    // crop writes into input_ in place; a false crop or an empty network answer drops this eye.
    if (!network_->crop(image, cropTransform(a, b, mirrored), input_)) return std::nullopt;
    auto outputs = network_->run(input_);
    if (!outputs) return std::nullopt;

    auto netA = pointAt(*outputs, contoursOutput, cornerA);
    auto netB = pointAt(*outputs, contoursOutput, cornerB);
    auto lidTop = pointAt(*outputs, contoursOutput, lidP);
    auto lidBottom = pointAt(*outputs, contoursOutput, lidQ);
    auto iris = pointAt(*outputs, irisOutput, irisCentre);
    // Any missing point drops the eye rather than reading from part of the answer.
    if (!netA || !netB || !lidTop || !lidBottom || !iris) return std::nullopt;

    const double w = distance(*netA, *netB);
    // The network's corners must lie strictly between 10 and 50 crop pixels apart; the crop aims
    // them about 64 / 2.3 ≈ 27.8 apart.
    if (!(w > minCropCornerDistance && w < maxCropCornerDistance)) return std::nullopt;
    const Point u{(netB->x - netA->x) / w, (netB->y - netA->y) / w};
    const Point v{iris->x - (netA->x + netB->x) / 2, iris->y - (netA->y + netB->y) / 2};

    // Projection onto the corner axis in eye widths: with w = 28 and the iris 7 pixels from the
    // midpoint toward netB, x = 0.25.
    double x = (v.x * u.x + v.y * u.y) / w;
    if (!(std::abs(x) < maxIrisOffset)) return std::nullopt;
    // The range check is symmetric, so negating afterwards only makes a mirrored eye's sign match
    // the unmirrored one.
    if (mirrored) x = -x;
    // Crop rows run downward, so minus the cross product points up.
    const double y = -(u.x * v.y - u.y * v.x) / w;
    if (!(std::abs(y) < maxIrisOffset)) return std::nullopt;
    // Openness is the lid distance in eye widths, so it does not change with the eye's size in the
    // crop.
    const double openness = distance(*lidTop, *lidBottom) / w;
    // A non-number here would poison the head tracker's filters.
    if (!std::isfinite(openness)) return std::nullopt;

    // The weight uses the corner distance in the frame, not in the crop, because every crop is
    // scaled to the same size.
    return WeightedReading{{x, y, openness}, d * d};
}

}  // namespace orvanti
