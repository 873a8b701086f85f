#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <thread>

#include "vision/dlib_face_analyzer.h"
#include "vision/photo_frames.h"

namespace orvanti::vision {
namespace {

using platform::FaceObservation;
using platform::ImageBuffer;
using platform::NormalizedPoint;
using Step = DlibFaceAnalyzer::Step;

constexpr double degree = std::numbers::pi / 180;

class FaceAnalyzerTest : public ::testing::Test {
protected:
    // One analyzer lives through the suite so the 96 MB model is read once.
    static void SetUpTestSuite() { keeper_ = std::make_unique<DlibFaceAnalyzer>(); }
    static void TearDownTestSuite() { keeper_.reset(); }

    void SetUp() override {
        if (!keeper_->modelLoaded()) GTEST_SKIP() << "no shape model installed (libdlib-data)";
        face_ = testing::load("astronaut.png");
        noFace_ = testing::load("camera.png");
        ASSERT_FALSE(face_.empty()) << "run scripts/deps to unpack the test photos";
        ASSERT_FALSE(noFace_.empty());
    }

    static std::unique_ptr<DlibFaceAnalyzer> keeper_;
    cv::Mat face_;
    cv::Mat noFace_;
};

std::unique_ptr<DlibFaceAnalyzer> FaceAnalyzerTest::keeper_;

// The astronaut's face box is about 88 px wide around (223, 127) of the 512x512 photo; in a frame
// made with testing::frame it moves and grows with the photo.
NormalizedPoint expectedCentre(double scale, double dx, double dy) {
    const double x = 320 + (223 - 256) * scale + dx;
    const double y = 240 + (127 - 256) * scale + dy;
    return {x / 640, 1 - y / 480};
}

bool inUnitSquare(const NormalizedPoint& p) {
    return p.x >= 0 && p.x <= 1 && p.y >= 0 && p.y <= 1;
}

TEST_F(FaceAnalyzerTest, FindsTheOneFaceWithEyesAndPupilsInsideItsBox) {
    DlibFaceAnalyzer analyzer;
    const ImageBuffer frame = testing::frame(face_, 1.15, 0, 0);
    const auto faces = analyzer.faces(frame);
    ASSERT_EQ(faces.size(), 1u);
    const FaceObservation& face = faces[0];
    const NormalizedPoint centre = expectedCentre(1.15, 0, 0);
    EXPECT_NEAR(face.boundingBox.midX(), centre.x, 0.04);
    EXPECT_NEAR(face.boundingBox.midY(), centre.y, 0.05);
    EXPECT_GT(face.boundingBox.width, 0.12);
    EXPECT_LT(face.boundingBox.width, 0.3);
    ASSERT_TRUE(face.yaw && face.pitch);
    EXPECT_LT(std::abs(*face.yaw), 30 * degree);
    EXPECT_LT(std::abs(*face.pitch), 30 * degree);

    const auto observation = analyzer.landmarks(frame, face);
    ASSERT_TRUE(observation && observation->landmarks);
    EXPECT_EQ(observation->boundingBox, face.boundingBox);
    const auto& regions = *observation->landmarks;
    ASSERT_TRUE(regions.leftEye && regions.rightEye && regions.leftPupil && regions.rightPupil);
    struct Eye {
        const std::vector<NormalizedPoint>& contour;
        const std::vector<NormalizedPoint>& pupil;
    };
    for (const Eye eye :
         {Eye{*regions.leftEye, *regions.leftPupil}, Eye{*regions.rightEye, *regions.rightPupil}}) {
        ASSERT_EQ(eye.contour.size(), 6u);
        ASSERT_EQ(eye.pupil.size(), 1u);
        double minX = 1, maxX = 0, minY = 1, maxY = 0;
        for (const auto& p : eye.contour) {
            EXPECT_TRUE(inUnitSquare(p));
            EXPECT_GT(p.y, 0.5) << "eyes lie in the upper half of the face";
            minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
        }
        const NormalizedPoint pupil = eye.pupil[0];
        EXPECT_GT(pupil.x, minX);
        EXPECT_LT(pupil.x, maxX);
        EXPECT_GT(pupil.y, minY - 0.02);
        EXPECT_LT(pupil.y, maxY + 0.02);
    }
    EXPECT_LT((*regions.leftEye)[3].x, (*regions.rightEye)[0].x) << "left eye on the image's left";
}

TEST_F(FaceAnalyzerTest, FindsFacesFromTheNarrowestWantedToLargeWithTheirAngles) {
    // The face is about 88 px wide in the photo: 0.083 of the frame at a scale of 0.6, 320 to
    // 400 px (a user close to a laptop's camera) at 3.6 to 4.5. Moved so that the whole face
    // stays in the frame when large.
    const struct {
        double scale, dx, dy;
    } cases[] = {{0.6, 0, 0},     {1.0, 0, 0},     {2.4, 0, 200},
                 {3.6, 119, 464}, {4.1, 135, 529}, {4.5, 149, 581}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        DlibFaceAnalyzer analyzer;
        const ImageBuffer frame = testing::frame(face_, c.scale, c.dx, c.dy);
        for (int i = 0; i < 3; ++i) {  // found, then tracked
            const auto faces = analyzer.faces(frame);
            ASSERT_EQ(faces.size(), 1u);
            const double width = 88 * c.scale / 640;
            const NormalizedPoint centre = expectedCentre(c.scale, c.dx, c.dy);
            EXPECT_NEAR(faces[0].boundingBox.midX(), centre.x, 0.2 * width);
            EXPECT_NEAR(faces[0].boundingBox.midY(), centre.y, 0.3 * width);
            EXPECT_NEAR(faces[0].boundingBox.width, width, 0.25 * width);
            ASSERT_TRUE(faces[0].yaw && faces[0].pitch) << "a face with landmarks has angles";
            EXPECT_LT(std::abs(*faces[0].yaw), 30 * degree);
            EXPECT_LT(std::abs(*faces[0].pitch), 30 * degree);
        }
    }
}

// A frame far taller than a camera's is searched at a scale that keeps the number of pixels
// scanned that of an ordinary frame (a 640x8000 frame once took seconds); faces large enough
// for that scale are still found.
TEST_F(FaceAnalyzerTest, TallFramesAreSearchedWithinTheUsualBudget) {
    for (const auto& [height, scale] : {std::pair(4000, 2.5), std::pair(8000, 3.5)}) {
        SCOPED_TRACE(height);
        DlibFaceAnalyzer analyzer;
        const auto faces = analyzer.faces(testing::frame(face_, scale, 60, 250, 640, height));
        EXPECT_EQ(analyzer.lastStep(), Step::searched);
        ASSERT_EQ(faces.size(), 1u);
        const double width = 88 * scale;
        const double x = (320 + (223 - 256) * scale + 60) / 640;
        const double y = 1 - (height / 2.0 + (127 - 256) * scale + 250) / height;
        EXPECT_NEAR(faces[0].boundingBox.midX(), x, 0.2 * width / 640);
        EXPECT_NEAR(faces[0].boundingBox.midY(), y, 0.3 * width / height);
    }
}

TEST_F(FaceAnalyzerTest, MirroredPhotoTurnsTheOtherWay) {
    DlibFaceAnalyzer analyzer;
    DlibFaceAnalyzer mirroredAnalyzer;
    const auto faces = analyzer.faces(testing::frame(face_, 1.15, 0, 0));
    const auto mirrored =
        mirroredAnalyzer.faces(testing::frame(testing::mirrored(face_), 1.15, 0, 0));
    ASSERT_EQ(faces.size(), 1u);
    ASSERT_EQ(mirrored.size(), 1u);
    ASSERT_TRUE(faces[0].yaw && mirrored[0].yaw && faces[0].pitch && mirrored[0].pitch);
    const double yaw = *faces[0].yaw;
    EXPECT_GT(std::abs(yaw), 3 * degree) << "the astronaut looks a little aside";
    EXPECT_LT(yaw * *mirrored[0].yaw, 0);
    EXPECT_NEAR(*mirrored[0].yaw, -yaw, 0.3 * std::abs(yaw));
    EXPECT_NEAR(*mirrored[0].pitch, *faces[0].pitch, 4 * degree);
    EXPECT_NEAR(mirrored[0].boundingBox.midX(), 1 - faces[0].boundingBox.midX(), 0.02);
}

TEST_F(FaceAnalyzerTest, PhotoWithoutAFaceGivesNone) {
    DlibFaceAnalyzer analyzer;
    EXPECT_TRUE(analyzer.faces(testing::frame(noFace_, 1.15, 0, 0)).empty());
    EXPECT_EQ(analyzer.lastStep(), Step::searched);
    EXPECT_TRUE(analyzer.faces(testing::fromMat(noFace_)).empty());
}

TEST_F(FaceAnalyzerTest, RepeatedFramesGiveTheSameAnswerThroughTrackingAndConfirmation) {
    DlibFaceAnalyzer analyzer;
    const ImageBuffer frame = testing::frame(face_, 1.15, 10, -6);
    const auto first = analyzer.faces(frame);
    ASSERT_EQ(first.size(), 1u);
    const auto firstLandmarks = analyzer.landmarks(frame, first[0]);
    std::vector<Step> steps;
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(i);
        const auto again = analyzer.faces(frame);
        steps.push_back(analyzer.lastStep());
        ASSERT_EQ(again, first);
        ASSERT_EQ(analyzer.landmarks(frame, again[0]), firstLandmarks);
    }
    EXPECT_EQ(std::count(steps.begin(), steps.end(), Step::searched), 0);
    EXPECT_GE(std::count(steps.begin(), steps.end(), Step::confirmed), 2);
}

TEST_F(FaceAnalyzerTest, FollowsAMovingFaceWithoutSearchingAgain) {
    DlibFaceAnalyzer analyzer;
    int searches = 0;
    for (int i = 0; i < 150; ++i) {
        SCOPED_TRACE(i);
        const double t = i / 15.0;
        const double scale = 1.15 + 0.08 * std::sin(t * 0.9);
        const double dx = 24 * std::sin(t * 1.3), dy = 12 * std::sin(t * 0.7 + 1);
        const auto faces = analyzer.faces(testing::sequenceFrame(face_, i));
        searches += analyzer.lastStep() == Step::searched;
        ASSERT_EQ(faces.size(), 1u);
        const NormalizedPoint centre = expectedCentre(scale, dx, dy);
        EXPECT_NEAR(faces[0].boundingBox.midX(), centre.x, 0.04);
        EXPECT_NEAR(faces[0].boundingBox.midY(), centre.y, 0.05);
    }
    EXPECT_EQ(searches, 1);
}

// Sweeps of the face across the frame, growing, shrinking and turning, tracked, against a search
// and landmark fit of every frame on its own. Tracking may save work but never the truth: at no
// speed up to 40 px per frame may a tracked frame be off in yaw, place or size, and up to 20 px
// per frame its yaw stays close. Where tracking is unsure it detects again around the face, or
// reports no face, but not for long, and seldom needs to search the whole frame for it.
TEST_F(FaceAnalyzerTest, TrackingAgreesWithPerFrameAnalysisThroughFastSweeps) {
    DlibFaceAnalyzer::Options perFrame;
    perFrame.track = false;
    DlibFaceAnalyzer reference(perFrame);
    const struct {
        double step, zoom, turn;
        double maxYawError;  // degrees
    } sweeps[] = {{5, 0.25, 6, 4}, {10, 0.25, 6, 4}, {20, 0.25, 6, 4}, {40, 0.25, 6, 10}};
    for (const auto& sweep : sweeps) {
        SCOPED_TRACE(::testing::Message() << sweep.step << " px per frame, zoom " << sweep.zoom
                                          << ", turn " << sweep.turn);
        DlibFaceAnalyzer analyzer;
        int compared = 0, missed = 0, searches = 0;
        for (int i = 0; i < 36; ++i) {
            const ImageBuffer frame =
                testing::sweepFrame(face_, i, sweep.step, sweep.zoom, sweep.turn);
            const auto tracked = analyzer.faces(frame);
            searches += analyzer.lastStep() == Step::searched;
            const auto alone = reference.faces(frame);
            if (alone.empty()) continue;
            if (tracked.empty() || !tracked[0].yaw) {
                ++missed;
                continue;
            }
            // The face of the frame analysed alone that the tracked one is, in pixels.
            const auto& box = tracked[0].boundingBox;
            const auto distance = [&](const FaceObservation& f) {
                return std::hypot((f.boundingBox.midX() - box.midX()) * frame.width,
                                  (f.boundingBox.midY() - box.midY()) * frame.height);
            };
            const auto truth = *std::min_element(
                alone.begin(), alone.end(),
                [&](const auto& a, const auto& b) { return distance(a) < distance(b); });
            if (!truth.yaw) continue;
            ++compared;
            const double yawError = std::abs(*tracked[0].yaw - *truth.yaw) / degree;
            const double offCentre = distance(truth) / (truth.boundingBox.width * frame.width);
            const double size = box.width / truth.boundingBox.width;
            EXPECT_TRUE(yawError <= sweep.maxYawError && offCentre <= 0.15 && size <= 1.35 &&
                        size >= 1 / 1.35)
                << "frame " << i << ": yaw " << *tracked[0].yaw / degree << " against "
                << *truth.yaw / degree << ", centre off by " << offCentre << " box widths, " << size
                << " times as wide";
        }
        EXPECT_LE(missed, compared / 5);
        EXPECT_GE(compared, 24);
        EXPECT_LE(searches, 2);
    }
}

// Only the widest face counts. The confirmation that runs every so often while a face is tracked
// looks at the whole frame, so a wider face that comes into view takes over.
TEST_F(FaceAnalyzerTest, AWiderFaceComingIntoViewTakesOver) {
    // The photo scaled about its face, which lands at (x, y) of a 640x480 frame.
    const auto placed = [](const cv::Mat& rgb, double scale, double x, double y) {
        cv::Mat out;
        cv::warpAffine(rgb, out, cv::Matx23d(scale, 0, x - 223 * scale, 0, scale, y - 127 * scale),
                       cv::Size(640, 480), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        return out;
    };
    const auto sideBySide = [](const cv::Mat& left, const cv::Mat& right) {
        cv::Mat out = left.clone();
        right.colRange(320, 640).copyTo(out.colRange(320, 640));
        return testing::fromMat(out);
    };
    const cv::Mat narrow = placed(face_, 0.9, 160, 220);  // about 80 px wide
    const ImageBuffer alone = sideBySide(narrow, placed(noFace_, 1.0, 480, 240));
    const ImageBuffer both = sideBySide(narrow, placed(face_, 1.4, 480, 240));  // 125 px

    DlibFaceAnalyzer analyzer;
    for (int i = 0; i < 3; ++i) {
        const auto faces = analyzer.faces(alone);
        ASSERT_EQ(faces.size(), 1u);
        EXPECT_LT(faces[0].boundingBox.midX(), 0.5);
    }
    const int confirmEvery = DlibFaceAnalyzer::Options{}.confirmEvery;
    int frames = 0;
    while (frames < confirmEvery + 1) {
        const auto faces = analyzer.faces(both);
        ++frames;
        ASSERT_EQ(faces.size(), 1u);
        if (faces[0].boundingBox.midX() > 0.5) break;
    }
    EXPECT_LE(frames, confirmEvery) << "the wider face never took over";
    for (int i = 0; i < confirmEvery + 2; ++i) {
        const auto faces = analyzer.faces(both);
        ASSERT_EQ(faces.size(), 1u);
        EXPECT_GT(faces[0].boundingBox.midX(), 0.5) << "and keeps it";
    }
}

// Boxes that no analysis of this frame produced: the landmarks of a sensible one, and for one
// that is not a number or lies far outside the frame no landmarks, never a crash.
TEST_F(FaceAnalyzerTest, LandmarksForAnyBoxAnswerSafely) {
    DlibFaceAnalyzer analyzer;
    const ImageBuffer frame = testing::frame(face_, 1.15, 0, 0);
    ASSERT_EQ(analyzer.faces(frame).size(), 1u);  // the analyzer now holds this frame
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* what;
        platform::NormalizedRect box;
        bool answers;
    } cases[] = {
        {"inside", {0.3, 0.5, 0.2, 0.25}, true},
        {"partly outside", {-0.05, 0.7, 0.2, 0.4}, true},
        {"the whole frame", {0, 0, 1, 1}, true},
        {"NaN left", {nan, 0.5, 0.2, 0.25}, false},
        {"NaN bottom", {0.3, nan, 0.2, 0.25}, false},
        {"NaN width", {0.3, 0.5, nan, 0.25}, false},
        {"NaN height", {0.3, 0.5, 0.2, nan}, false},
        {"infinite", {-inf, -inf, inf, inf}, false},
        {"far right", {1e9, 0.5, 0.2, 0.25}, false},
        {"far below", {0.3, -1e12, 0.2, 0.25}, false},
        {"beyond any integer", {1e300, 1e300, 0.2, 0.25}, false},
        {"enormous", {-1e6, -1e6, 2e6, 2e6}, false},
        {"negative size", {0.5, 0.5, -0.2, 0.25}, false},
        {"empty", {0.5, 0.5, 0, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto observation = analyzer.landmarks(frame, FaceObservation{c.box, 0, 0});
        ASSERT_EQ(observation.has_value(), c.answers);
        if (!observation) continue;
        ASSERT_TRUE(observation->landmarks);
        for (const auto* region :
             {&observation->landmarks->leftEye, &observation->landmarks->rightEye,
              &observation->landmarks->leftPupil, &observation->landmarks->rightPupil}) {
            if (!*region) continue;
            for (const auto& p : **region) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
        }
    }
    EXPECT_EQ(analyzer.faces(frame).size(), 1u) << "and the analysis goes on";
}

TEST_F(FaceAnalyzerTest, LosesAFaceThatLeavesAndFindsItWhenItReturns) {
    DlibFaceAnalyzer analyzer;
    const ImageBuffer face = testing::frame(face_, 1.15, 0, 0);
    const ImageBuffer empty = testing::frame(noFace_, 1.15, 0, 0);
    ASSERT_EQ(analyzer.faces(face).size(), 1u);
    EXPECT_TRUE(analyzer.faces(empty).empty()) << "gone on the first frame without it";
    std::vector<Step> steps;
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(analyzer.faces(empty).empty());
        steps.push_back(analyzer.lastStep());
    }
    EXPECT_EQ(steps, std::vector<Step>(3, Step::skippedSearch)) << "searches are spaced out";
    int frames = 0;
    while (analyzer.faces(face).empty() && frames < 10) ++frames;
    EXPECT_LT(frames, 4);
}

TEST_F(FaceAnalyzerTest, FramesTooSmallOrMalformedGiveNoFace) {
    DlibFaceAnalyzer analyzer;
    ImageBuffer shortRows = testing::frame(face_, 1.15, 0, 0);
    shortRows.stride = 3 * 640 - 1;
    ImageBuffer truncated = testing::frame(face_, 1.15, 0, 0);
    truncated.pixels.resize(truncated.pixels.size() - 1);
    // A stride so large that stride * (rows - 1) wraps around to nothing.
    ImageBuffer wrappingStride = testing::frame(face_, 0.01, 0, 0, 640, 3);
    wrappingStride.stride = (std::numeric_limits<std::size_t>::max() >> 1) + 1;
    const struct {
        const char* what;
        ImageBuffer image;
        bool malformed;
    } cases[] = {
        {"empty", ImageBuffer{}, true},
        {"one pixel", testing::frame(face_, 0.002, 0, 0, 1, 1), false},
        {"narrower than the smallest face", testing::frame(face_, 0.06, 0, 0, 40, 30), false},
        {"rows shorter than the width", shortRows, true},
        {"fewer bytes than rows", truncated, true},
        {"stride wrapping around", wrappingStride, true},
        // The search shrinks such a frame below one row.
        {"a long thin strip", testing::frame(face_, 0.06, 0, 0, 4000, 2), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        analyzer.reset();
        EXPECT_TRUE(analyzer.faces(c.image).empty());
        const auto landmarks =
            analyzer.landmarks(c.image, FaceObservation{{0.2, 0.2, 0.5, 0.5}, 0, 0});
        if (c.malformed) {
            EXPECT_FALSE(landmarks);
        }
    }
}

TEST(FaceAnalyzerModelTest, MissingModelFindsNothing) {
    DlibFaceAnalyzer::Options options;
    options.shapeModel = "/nonexistent/shape.dat";
    DlibFaceAnalyzer analyzer(options);
    EXPECT_FALSE(analyzer.modelLoaded());
    EXPECT_TRUE(analyzer.faces(testing::frame(cv::Mat(64, 64, CV_8UC3), 1, 0, 0)).empty());
}

// While the models still load, a second thread asks whether they loaded as the first one
// analyses a frame: both wait for the one load.
TEST(FaceAnalyzerModelTest, TwoThreadsWaitForTheSameLoad) {
    DlibFaceAnalyzer::Options options;
    options.shapeModel = "/nonexistent/shape.dat";
    DlibFaceAnalyzer analyzer(options);
    bool askedElsewhere = true;
    std::thread other([&] { askedElsewhere = analyzer.modelLoaded(); });
    EXPECT_TRUE(analyzer.faces(testing::frame(cv::Mat(64, 64, CV_8UC3), 1, 0, 0)).empty());
    other.join();
    EXPECT_FALSE(askedElsewhere);
}

}  // namespace
}  // namespace orvanti::vision
