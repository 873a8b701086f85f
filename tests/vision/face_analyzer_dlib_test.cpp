/*
 * Runs the analyzer on frames built from two photos, one with a face and one without, and checks
 * face boxes, head angles, eye and pupil landmarks, and how the analyzer moves between searching,
 * tracking and confirming over repeated calls. A suite-wide analyzer checks once whether the shape
 * model is installed, and every fixture test is skipped when it is not. Each test builds its own
 * analyzer, so tracking state from one test does not carry into another. Frames come from
 * testing::frame, which scales and shifts a photo into a 640x480 frame, and expectedCentre
 * predicts where the face lands. Two tests outside the fixture give a model path that does not
 * exist, to check the failure path and a first use from two threads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <numbers>
#include <thread>

#include "vision/face_analyzer_dlib.h"
#include "vision/photo_frames.h"

namespace orvanti::vision {
namespace {

using platform::FaceObservation;
using platform::ImageBuffer;
using platform::NormalizedPoint;
using Step = DlibFaceAnalyzer::Step;

// Multiplying by this turns degrees into radians, the unit the yaw and pitch checks compare in.
constexpr double degree = std::numbers::pi / 180;

class FaceAnalyzerTest : public ::testing::Test {
protected:
    // One analyzer lives through the suite so the 96 MB model is read once.
    static void SetUpTestSuite() { keeper_ = std::make_unique<DlibFaceAnalyzer>(); }
    static void TearDownTestSuite() { keeper_.reset(); }

    void SetUp() override {
        // SetUpTestSuite has already run, so keeper_ is set here; only keeper_'s model is checked,
        // not the one in each test's own analyzer.
        if (!keeper_->modelLoaded()) GTEST_SKIP() << "no shape model installed (libdlib-data)";
        face_ = testing::load("astronaut.png");
        noFace_ = testing::load("camera.png");
        ASSERT_FALSE(face_.empty()) << "run scripts/deps to unpack the test photos";
        ASSERT_FALSE(noFace_.empty());
    }

    // Only asked modelLoaded; no test analyses a frame with it.
    static std::unique_ptr<DlibFaceAnalyzer> keeper_;
    cv::Mat face_;
    cv::Mat noFace_;
};

std::unique_ptr<DlibFaceAnalyzer> FaceAnalyzerTest::keeper_;

// The astronaut's face box is about 88 px wide around (223, 127) of the 512x512 photo; in a frame
// made with testing::frame it moves and grows with the photo.
NormalizedPoint expectedCentre(double scale, double dx, double dy) {
    // 320 and 240 are the frame's centre and 256 the photo's, so the face's offset (-33, -129)
    // from the photo centre is scaled and shifted. At scale 1.15 with no shift: x = 320 - 37.95 =
    // 282.05, y = 240 - 148.35 = 91.65.
    const double x = 320 + (223 - 256) * scale + dx;
    const double y = 240 + (127 - 256) * scale + dy;
    // Normalized y counts up from the bottom, hence 1 - y / 480; the example above gives (0.441,
    // 0.809).
    return {x / 640, 1 - y / 480};
}

// Both edges count as inside.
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
    // At scale 1.15 the face is about 101 px, 0.158 of the width; these bounds allow roughly 77 to
    // 192 px.
    EXPECT_GT(face.boundingBox.width, 0.12);
    EXPECT_LT(face.boundingBox.width, 0.3);
    ASSERT_TRUE(face.yaw && face.pitch);
    EXPECT_LT(std::abs(*face.yaw), 30 * degree);
    EXPECT_LT(std::abs(*face.pitch), 30 * degree);

    // Called with the box that faces returned, and the observation must carry back that same box.
    const auto observation = analyzer.landmarks(frame, face);
    ASSERT_TRUE(observation && observation->landmarks);
    EXPECT_EQ(observation->boundingBox, face.boundingBox);
    const auto& regions = *observation->landmarks;
    ASSERT_TRUE(regions.leftEye && regions.rightEye && regions.leftPupil && regions.rightPupil);
    struct Eye {
        const std::vector<NormalizedPoint>& contour;
        const std::vector<NormalizedPoint>& pupil;
    };
    // Eye holds references into regions, which outlives the loop, so copying Eye values out of the
    // list still points at the same vectors.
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
        // The pupil must lie strictly between the contour's x extremes, but may sit up to 0.02
        // above or below its y extremes.
        EXPECT_GT(pupil.y, minY - 0.02);
        EXPECT_LT(pupil.y, maxY + 0.02);
    }
    EXPECT_LT((*regions.leftEye)[3].x, (*regions.rightEye)[0].x) << "left eye on the image's left";
}

TEST_F(FaceAnalyzerTest, FindsFacesFromTheNarrowestWantedToLarge) {
    // The face is about 88 px wide in the photo: 0.083 of the frame at a scale of 0.6.
    // Moved down when large so that the whole face stays in the frame.
    for (const auto& [scale, dy] :
         {std::pair(0.6, 0.0), std::pair(1.0, 0.0), std::pair(2.4, 200.0)}) {
        SCOPED_TRACE(scale);
        // A new analyzer for each scale, so no box from the previous scale carries over.
        DlibFaceAnalyzer analyzer;
        const auto faces = analyzer.faces(testing::frame(face_, scale, 0, dy));
        ASSERT_EQ(faces.size(), 1u);
        // At scale 0.6 this is 0.0825, so the centre may be off by 0.2 of it, about 10.6 px
        // across.
        const double width = 88 * scale / 640;
        EXPECT_NEAR(faces[0].boundingBox.midX(), expectedCentre(scale, 0, dy).x, 0.2 * width);
        EXPECT_NEAR(faces[0].boundingBox.midY(), expectedCentre(scale, 0, dy).y, 0.3 * width);
        EXPECT_NEAR(faces[0].boundingBox.width, width, 0.25 * width);
    }
}

TEST_F(FaceAnalyzerTest, MirroredPhotoTurnsTheOtherWay) {
    DlibFaceAnalyzer analyzer;
    // A second analyzer, so the mirrored frame is analysed on its own rather than through the
    // first one's tracked face.
    DlibFaceAnalyzer mirroredAnalyzer;
    const auto faces = analyzer.faces(testing::frame(face_, 1.15, 0, 0));
    const auto mirrored =
        mirroredAnalyzer.faces(testing::frame(testing::mirrored(face_), 1.15, 0, 0));
    ASSERT_EQ(faces.size(), 1u);
    ASSERT_EQ(mirrored.size(), 1u);
    ASSERT_TRUE(faces[0].yaw && mirrored[0].yaw && faces[0].pitch && mirrored[0].pitch);
    const double yaw = *faces[0].yaw;
    EXPECT_GT(std::abs(yaw), 3 * degree) << "the astronaut looks a little aside";
    // A negative product means opposite signs; the next check also needs the magnitudes to agree
    // within 30 %.
    EXPECT_LT(yaw * *mirrored[0].yaw, 0);
    EXPECT_NEAR(*mirrored[0].yaw, -yaw, 0.3 * std::abs(yaw));
    EXPECT_NEAR(*mirrored[0].pitch, *faces[0].pitch, 4 * degree);
    // Within 0.02 of the frame's width, about 12.8 px.
    EXPECT_NEAR(mirrored[0].boundingBox.midX(), 1 - faces[0].boundingBox.midX(), 0.02);
}

TEST_F(FaceAnalyzerTest, PhotoWithoutAFaceGivesNone) {
    DlibFaceAnalyzer analyzer;
    EXPECT_TRUE(analyzer.faces(testing::frame(noFace_, 1.15, 0, 0)).empty());
    // The first call of a new analyzer must search the whole frame.
    EXPECT_EQ(analyzer.lastStep(), Step::searched);
    // fromMat gives the photo at its own size rather than placed in a 640x480 frame.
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
        // Exact equality of whole observations, so neither tracking nor confirmation may drift
        // even slightly from the first answer.
        ASSERT_EQ(again, first);
        ASSERT_EQ(analyzer.landmarks(frame, again[0]), firstLandmarks);
    }
    EXPECT_EQ(std::count(steps.begin(), steps.end(), Step::searched), 0);
    // Confirmation must come round at least twice within 40 frames, with no full search at all.
    EXPECT_GE(std::count(steps.begin(), steps.end(), Step::confirmed), 2);
}

TEST_F(FaceAnalyzerTest, FollowsAMovingFaceWithoutSearchingAgain) {
    DlibFaceAnalyzer analyzer;
    int searches = 0;
    for (int i = 0; i < 150; ++i) {
        SCOPED_TRACE(i);
        // The expected motion for frame i: t advances by 1/15 per frame, scale swings between 1.07
        // and 1.23, dx by up to 24 px and dy by up to 12 px.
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
    // The only search allowed is on the first frame.
    EXPECT_EQ(searches, 1);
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
    // After the first miss, the next three empty frames must not trigger a full search.
    EXPECT_EQ(steps, std::vector<Step>(3, Step::skippedSearch)) << "searches are spaced out";
    int frames = 0;
    while (analyzer.faces(face).empty() && frames < 10) ++frames;
    // frames counts calls that still gave no face, so the face must be back within four calls.
    EXPECT_LT(frames, 4);
}

TEST_F(FaceAnalyzerTest, FramesTooSmallOrMalformedGiveNoFace) {
    DlibFaceAnalyzer analyzer;
    ImageBuffer shortRows = testing::frame(face_, 1.15, 0, 0);
    // One byte short of 640 pixels of 3 bytes, so each row is shorter than the width needs.
    shortRows.stride = 3 * 640 - 1;
    ImageBuffer truncated = testing::frame(face_, 1.15, 0, 0);
    truncated.pixels.resize(truncated.pixels.size() - 1);
    // A stride so large that stride * (rows - 1) wraps around to nothing.
    ImageBuffer wrappingStride = testing::frame(face_, 0.01, 0, 0, 640, 3);
    // With a 64-bit size_t this is 2^63; times rows - 1 = 2 it wraps to 0.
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
        // Cleared between cases so an earlier frame's tracked face does not affect the next case.
        analyzer.reset();
        EXPECT_TRUE(analyzer.faces(c.image).empty());
        const auto landmarks =
            analyzer.landmarks(c.image, FaceObservation{{0.2, 0.2, 0.5, 0.5}, 0, 0});
        // Small but well-formed frames may or may not get landmarks; only malformed ones must get
        // none.
        if (c.malformed) {
            EXPECT_FALSE(landmarks);
        }
    }
}

TEST(FaceAnalyzerModelTest, MissingModelFindsNothing) {
    DlibFaceAnalyzer::Options options;
    // No file exists here, so the shape model cannot load.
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
    // Starts true so the check below passes only when the other thread's modelLoaded returned
    // false.
    bool askedElsewhere = true;
    std::thread other([&] { askedElsewhere = analyzer.modelLoaded(); });
    EXPECT_TRUE(analyzer.faces(testing::frame(cv::Mat(64, 64, CV_8UC3), 1, 0, 0)).empty());
    // Joined before askedElsewhere is read, since the other thread writes it.
    other.join();
    EXPECT_FALSE(askedElsewhere);
}

}  // namespace
}  // namespace orvanti::vision
