/*
 * Tests the eye network wrapper and its use by the iris reader. The crop tests feed synthetic
 * frames through crop() with transforms from IrisTracker::cropTransform. They compare every crop
 * pixel with where the inverted transform says it came from, and check mirroring and refusal of
 * bad input. The network tests load the generated ONNX model, run it on planar RGB input and read
 * its named outputs. Last comes the search for the model file across data directories.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "scratch.h"
#include "tracking/iris_tracker.h"
#include "vision/opencv_eye_network.h"

namespace orvanti {
namespace {

namespace fs = std::filesystem;
using platform::AffineTransform;
using platform::eyeInputSize;
using testing::TempDir;

// One 64x64 channel. The input holds the red, green and blue planes one after another, so blue
// starts at 2 * plane.
constexpr std::size_t plane = std::size_t{64} * 64;

// Tightly packed RGB, stride exactly width * 3, every pixel the same colour.
platform::ImageBuffer solid(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    platform::ImageBuffer image{width, height, std::size_t(width) * 3,
                                std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
    for (std::size_t i = 0; i < image.pixels.size(); i += 3) {
        image.pixels[i] = r, image.pixels[i + 1] = g, image.pixels[i + 2] = b;
    }
    return image;
}

// Red counts the column and green the row; blue is fixed.
platform::ImageBuffer gradient(int width, int height) {
    // Red is x and green is y truncated to a byte. A 256x200 frame keeps both exact (red 0..255,
    // green 0..199), so a sampled value gives back its position.
    auto frame = solid(width, height, 0, 0, 200);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            auto* p = &frame.pixels[(std::size_t(y) * width + x) * 3];
            p[0] = std::uint8_t(x), p[1] = std::uint8_t(y);
        }
    }
    return frame;
}

// Undoes the affine map, taking a crop position back to the frame position it was sampled from. A
// zero determinant (the flat transform below) would divide by zero.
Point inverse(const AffineTransform& t, Point p) {
    const double det = t.xx * t.yy - t.xy * t.yx;
    const double x = p.x - t.x0, y = p.y - t.y0;
    return {(t.yy * x - t.xy * y) / det, (-t.yx * x + t.xx * y) / det};
}

// EXPECT rather than ASSERT, since gtest's fatal assertions cannot be used in a function returning
// a value.
std::unique_ptr<vision::OpenCvEyeNetwork> loadedNetwork() {
    auto network = std::make_unique<vision::OpenCvEyeNetwork>();
    EXPECT_TRUE(network->load(ORVANTI_TEST_EYE_MODEL));
    return network;
}

TEST(OpenCvEyeCropTest, SamplesTheFrameWhereTheTransformSaysWithEdgesRepeated) {
    // Bilinear sampling of a linear ramp is exact, so every crop pixel must show the (clamped)
    // frame position its centre maps back to: this pins the geometry, the pixel-centre convention,
    // the channel order and the repeated edges at once.
    const auto frame = gradient(256, 200);
    struct Case {
        const char* name;
        Point a, b;
        bool mirrored;
    } cases[] = {
        {"level eye inside the frame", {100, 100}, {140, 100}, false},
        {"mirrored", {100, 100}, {140, 100}, true},
        {"tilted", {80.5, 120.25}, {120, 96}, false},
        {"at the top-left corner: edges repeated", {2, 3}, {40, 3}, false},
        {"past the right and bottom edges", {230, 190}, {262, 196}, true},
    };
    vision::OpenCvEyeNetwork network;
    // Prefilled with -1 so any entry crop() failed to write stands out against the 0..1 expected
    // values.
    std::vector<float> input(eyeInputSize, -1.0f);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto t = IrisTracker::cropTransform(c.a, c.b, c.mirrored);
        ASSERT_TRUE(network.crop(frame, t, input));
        double worst = 0, redBias = 0, greenBias = 0;
        for (int v = 0; v < 64; ++v) {
            for (int u = 0; u < 64; ++u) {
                // Crop pixel centres sit at half-integers, the same convention the sampler must
                // follow.
                const Point at = inverse(t, {u + 0.5, v + 0.5});
                // Frame pixel x has its centre at x + 0.5 and holds red x, so the ramp's value at
                // position at.x is at.x - 0.5. Clamping to the first and last column models the
                // repeated edge, and rows stop at 199.
                const double red = std::clamp(at.x - 0.5, 0.0, 255.0) / 255;
                const double green = std::clamp(at.y - 0.5, 0.0, 199.0) / 255;
                const std::size_t i = std::size_t(v) * 64 + u;
                worst =
                    std::max({worst, std::abs(input[i] - red), std::abs(input[plane + i] - green),
                              std::abs(input[2 * plane + i] - 200 / 255.0)});
                // Signed mean error in whole levels over the plane. A consistent sub-pixel shift
                // would accumulate here, where rounding errors cancel.
                redBias += (input[i] - red) * 255 / plane;
                greenBias += (input[plane + i] - green) * 255 / plane;
            }
        }
        // Whole levels after rounding, plus OpenCV's 1/32-pixel sampling grid; the rounding
        // averages out, a sampling offset (a fifth of a pixel for half a pixel in the crop) would
        // not.
        EXPECT_LT(worst, 0.6 / 255);
        EXPECT_LT(std::abs(redBias), 0.05);
        EXPECT_LT(std::abs(greenBias), 0.05);
    }
}

TEST(OpenCvEyeCropTest, MirroringFlipsTheCropLeftToRight) {
    const auto frame = gradient(256, 200);
    vision::OpenCvEyeNetwork network;
    std::vector<float> plain(eyeInputSize), mirrored(eyeInputSize);
    ASSERT_TRUE(network.crop(frame, IrisTracker::cropTransform({90, 80}, {150, 80}, false), plain));
    ASSERT_TRUE(
        network.crop(frame, IrisTracker::cropTransform({90, 80}, {150, 80}, true), mirrored));
    for (int v = 0; v < 64; v += 7) {
        for (int u = 0; u < 64; u += 5) {
            // Column u of one crop should match column 63 - u of the other.
            const std::size_t i = std::size_t(v) * 64 + u, flipped = std::size_t(v) * 64 + 63 - u;
            EXPECT_NEAR(plain[i], mirrored[flipped], 1.0 / 255) << u << "," << v;
            EXPECT_NEAR(plain[plane + i], mirrored[plane + flipped], 1.0 / 255) << u << "," << v;
        }
    }
    // Left of the crop shows the frame's left unmirrored, its right when mirrored.
    EXPECT_LT(plain[32 * 64 + 5], plain[32 * 64 + 58]);
    EXPECT_GT(mirrored[32 * 64 + 5], mirrored[32 * 64 + 58]);
}

TEST(OpenCvEyeCropTest, RefusesWhatItCannotCropAndLeavesTheInputAlone) {
    const auto frame = solid(32, 32, 10, 20, 30);
    vision::OpenCvEyeNetwork network;
    std::vector<float> input(eyeInputSize, 7.0f), shortInput(eyeInputSize - 1);
    const auto good = IrisTracker::cropTransform({8, 16}, {24, 16}, false);
    AffineTransform flat = good;
    // Zeroing the second row makes the determinant zero, so the crop has no inverse.
    flat.yx = 0, flat.yy = 0;
    auto narrowStride = frame, shortPixels = frame;
    // One byte short of a full RGB row.
    narrowStride.stride = 3 * 32 - 1;
    // One byte short of width * height * 3.
    shortPixels.pixels.pop_back();

    EXPECT_FALSE(network.crop({}, good, input));
    EXPECT_FALSE(network.crop(narrowStride, good, input));
    EXPECT_FALSE(network.crop(shortPixels, good, input));
    EXPECT_FALSE(network.crop(frame, flat, input));
    EXPECT_FALSE(network.crop(frame, good, shortInput));
    // None of the refused calls wrote into the input, so it still holds the 7.0 fill.
    EXPECT_TRUE(std::all_of(input.begin(), input.end(), [](float v) { return v == 7.0f; }));
}

TEST(OpenCvEyeNetworkTest, LoadsOnlyAReadableModelThatAnswersAnImage) {
    TempDir dir;
    // A file that exists but is no model.
    std::ofstream(dir.path() / "garbage.onnx") << "not a network";
    vision::OpenCvEyeNetwork network;
    std::vector<float> input(eyeInputSize);

    EXPECT_FALSE(network.load((dir.path() / "missing.onnx").string()));
    EXPECT_FALSE(network.load((dir.path() / "garbage.onnx").string()));
    // A directory rather than a file.
    EXPECT_FALSE(network.load(dir.path().string()));
    EXPECT_FALSE(network.load(ORVANTI_TEST_EYE_MODEL_OTHER_INPUT)) << "input not named \"image\"";
    // Running before any successful load returns empty.
    EXPECT_FALSE(network.run(input)) << "nothing loaded";
    EXPECT_TRUE(network.load(ORVANTI_TEST_EYE_MODEL));
}

TEST(OpenCvEyeNetworkTest, RunsTheGeneratedModelOnACropInPlanarRgb) {
    auto network = loadedNetwork();
    // An orange frame makes each plane constant: red 1, green 128/255, blue 0.
    const auto orange = solid(120, 90, 255, 128, 0);
    std::vector<float> input(eyeInputSize);
    ASSERT_TRUE(
        network->crop(orange, IrisTracker::cropTransform({40, 45}, {80, 45}, false), input));

    const auto outputs = network->run(input);

    ASSERT_TRUE(outputs);
    const auto& iris = outputs->at("output_iris");
    const auto& contours = outputs->at("output_eyes_contours_and_brows");
    // Fixed output lengths of the generated model.
    ASSERT_EQ(iris.size(), 15u);
    ASSERT_EQ(contours.size(), 213u);
    // The stand-in answers the means of the R, G and B planes at 3, 4 and 5.
    EXPECT_NEAR(iris[3], 1.0, 1e-4);
    EXPECT_NEAR(iris[4], 128 / 255.0, 1e-4);
    EXPECT_NEAR(iris[5], 0.0, 1e-4);

    // Input one value short of eyeInputSize is refused at run.
    EXPECT_FALSE(network->run(std::vector<float>(eyeInputSize - 1)));
}

TEST(OpenCvEyeNetworkTest, TheReaderRunsOnTheRealNetwork) {
    // On a white frame the stand-in answers corners 27.8 apart, lids 8 apart and the iris 3 toward
    // the second corner and 1 up.
    auto reader = IrisTracker::create(loadedNetwork(), std::string(ORVANTI_TEST_EYE_MODEL));
    ASSERT_TRUE(reader);
    const auto white = solid(320, 240, 255, 255, 255);
    // Four eye points: two corners at y 120, and lids 4 above and below the corners' midpoint.
    auto eye = [](double left, double right) {
        return std::vector<Point>{
            {left, 120}, {(left + right) / 2, 116}, {right, 120}, {(left + right) / 2, 124}};
    };
    // Reader values are scaled by the corner distance the model reports, 27.8.
    const double x = 3 / 27.8, y = 1 / 27.8, openness = 8 / 27.8;

    // An empty second eye leaves the reading to the first eye alone.
    const auto one = reader->reading(white, std::vector{eye(60, 100), std::vector<Point>{}});
    ASSERT_TRUE(one);
    EXPECT_NEAR(one->x, x, 1e-4);
    EXPECT_NEAR(one->y, y, 1e-4);
    EXPECT_NEAR(one->openness, openness, 1e-4);

    // Weights 1600 and 400; the eye on the right is mirrored.
    const auto two = reader->reading(white, std::vector{eye(60, 100), eye(200, 220)});
    ASSERT_TRUE(two);
    EXPECT_NEAR(two->x, (1600 * x - 400 * x) / 2000, 1e-4);
    EXPECT_NEAR(two->y, y, 1e-4);
}

TEST(EyeModelPathTest, TakesTheFirstDirectoryHoldingTheModel) {
    TempDir first, second;
    // Neither directory holds the model yet, so the search finds nothing.
    EXPECT_EQ(vision::eyeModelPath({first.path().string(), second.path().string()}), std::nullopt);
    std::ofstream(second.path() / "IrisLandmark.onnx") << "x";
    // The earlier directory now has an entry with the model's name, but a directory, so the file
    // in the second directory is chosen.
    fs::create_directory(first.path() / "IrisLandmark.onnx");  // a directory is no model
    EXPECT_EQ(vision::eyeModelPath({first.path().string(), second.path().string()}),
              (second.path() / "IrisLandmark.onnx").string());
    EXPECT_FALSE(vision::dataDirectories().empty());
}

}  // namespace
}  // namespace orvanti
