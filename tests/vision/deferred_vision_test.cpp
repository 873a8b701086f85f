/*
 * Loads the vision module at run time through DeferredVision and checks two cases: with the built
 * module, face detection, landmarks and the eye network work on a test photo; with a missing
 * module, each call returns empty or false instead of failing. The first test skips when the dlib
 * shape model is absent.
 */
#include "vision/deferred_vision.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "vision/dlib_face_analyzer.h"
#include "vision/photo_frames.h"

namespace orvanti::vision {
namespace {

// The vision module as the program loads it, from the build folder.
TEST(DeferredVisionTest, StandInsAnalyseThroughTheModule) {
    if (!std::filesystem::exists(DlibFaceAnalyzer::defaultShapeModel)) {
        GTEST_SKIP() << "no shape model installed (libdlib-data)";
    }
    const cv::Mat photo = testing::load("astronaut.png");
    ASSERT_FALSE(photo.empty()) << "run scripts/deps to unpack the test photos";
    const platform::ImageBuffer frame = testing::frame(photo, 1.15, 0, 0);

    // ORVANTI_BINARY_DIR is the build folder holding the module, and load() is called explicitly
    // here.
    DeferredVision vision(ORVANTI_BINARY_DIR "/liborvanti-vision.so");
    vision.load();
    const auto faces = vision.faceAnalyzer().faces(frame);
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_TRUE(vision.faceAnalyzer().landmarks(frame, faces[0]));

    const auto network = vision.makeEyeNetwork();
    ASSERT_TRUE(network->load(ORVANTI_TEST_EYE_MODEL));
    std::vector<float> input(platform::eyeInputSize, 0.5f);
    EXPECT_TRUE(network->run(input));
    // A bad model path makes load() return false.
    EXPECT_FALSE(vision.makeEyeNetwork()->load("/nonexistent/IrisLandmark.onnx"));
}

TEST(DeferredVisionTest, WithoutTheModuleNothingIsFoundAndNothingFails) {
    const cv::Mat photo = testing::load("astronaut.png");
    ASSERT_FALSE(photo.empty()) << "run scripts/deps to unpack the test photos";
    const platform::ImageBuffer frame = testing::frame(photo, 1.15, 0, 0);

    // Never asked to load: the first use does.
    DeferredVision vision("/nonexistent/liborvanti-vision.so");
    // A missing library yields no faces, no landmarks and an eye network that refuses to load or
    // run.
    EXPECT_TRUE(vision.faceAnalyzer().faces(frame).empty());
    EXPECT_FALSE(vision.faceAnalyzer().landmarks(frame, platform::FaceObservation{}));
    const auto network = vision.makeEyeNetwork();
    EXPECT_FALSE(network->load("/nonexistent/IrisLandmark.onnx"));
    std::vector<float> input(platform::eyeInputSize);
    EXPECT_FALSE(network->run(input));
}

}  // namespace
}  // namespace orvanti::vision
