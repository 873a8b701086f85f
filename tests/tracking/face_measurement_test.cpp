/*
 * Tests the helpers that turn camera face observations into measurements. FramePacer limits
 * processing to a frame rate through due() and take(). chooseFace picks one face by width,
 * measureFace turns a face box and angles into degrees and a face position, and eyeReading merges
 * both eyes weighted by width. EyeHistory rejects blinks against the typical openness and smooths
 * eye position.
 */
#include "tracking/face_measurement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace orvanti {
namespace {

using platform::FaceLandmarks;
using platform::FaceObservation;
using platform::NormalizedPoint;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// due() only asks; take() commits the frame, so a frame that is not taken leaves the pacer's slot
// unchanged.
TEST(FramePacerTest, ProcessesAtMostFifteenFramesPerSecond) {
    struct Case {
        const char* name;
        std::vector<double> arrivals;  // seconds after the first frame
        std::vector<bool> processed;
    };
    // The slot period at 15 frames per second.
    const double p = 1.0 / 15;
    const Case cases[] = {
        {"every 1/30 s after a pause: three, then every second one",
         {0, 1 / 30.0, 2 / 30.0, 3 / 30.0, 4 / 30.0, 5 / 30.0, 6 / 30.0, 7 / 30.0},
         {true, true, true, false, true, false, true, false}},
        // Three frames 1/30 s apart fix the next slot at 2/15 s.
        {"13 ms before the slot is dropped",
         {0, 1 / 30.0, 2 / 30.0, 2 * p - 0.013},
         {true, true, true, false}},
        {"11 ms before the slot is processed",
         {0, 1 / 30.0, 2 / 30.0, 2 * p - 0.011},
         {true, true, true, true}},
        {"after a gap the next frame follows however soon",
         {0, 1.0, 1.0 + 0.001, 1.0 + 0.002},
         {true, true, true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FramePacer pacer(15.0);
        for (std::size_t i = 0; i < c.arrivals.size(); ++i) {
            // Arrivals are offset by 500 s so the first frame is not at time zero.
            const double now = 500.0 + c.arrivals[i];
            const bool due = pacer.due(now);
            EXPECT_EQ(due, c.processed[i]) << "frame " << i;
            if (due) pacer.take(now);
        }
    }
}

// Each face box is 1.5 times as tall as wide; the angle arguments let faces of equal width be told
// apart.
FaceObservation face(double width, std::optional<double> yaw = 0.1,
                     std::optional<double> pitch = 0.2, double x = 0.3) {
    return FaceObservation{{x, 0.2, width, width * 1.5}, yaw, pitch};
}

TEST(FaceChoiceTest, WidestFaceOfAtLeastTheMinimumWidth) {
    struct Case {
        const char* name;
        std::vector<FaceObservation> faces;
        std::optional<FaceObservation> chosen;
    };
    // A NaN width is skipped rather than winning; 0.079 and 0.08 show that exactly the minimum
    // width is still accepted.
    const Case cases[] = {
        {"none", {}, std::nullopt},
        {"equal widths: the first", {face(0.30, 0.1), face(0.30, 0.2)}, face(0.30, 0.1)},
        {"widest wins", {face(0.2), face(0.25), face(0.1)}, face(0.25)},
        {"0.079 is too narrow", {face(0.079)}, std::nullopt},
        {"exactly the minimum", {face(0.08)}, face(0.08)},
        {"width not a number", {face(nan), face(0.1)}, face(0.1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chooseFace(c.faces), c.chosen);
    }
}

TEST(FaceChoiceTest, MeasurementNeedsBothAnglesAndFiniteValues) {
    // Box origin (0.25, 0.5), size 0.25 by 0.375: faceX = 0.25 + 0.125 = 0.375, faceY = 0.5 +
    // 0.1875 = 0.6875 and faceHeight is the box height; π/6 and -π/12 radians give 30 and -15
    // degrees.
    const auto m = measureFace(
        FaceObservation{{0.25, 0.5, 0.25, 0.375}, std::numbers::pi / 6, -std::numbers::pi / 12});
    ASSERT_TRUE(m);
    EXPECT_NEAR(m->yaw, 30.0, 1e-12);
    EXPECT_NEAR(m->pitch, -15.0, 1e-12);
    EXPECT_EQ(m->faceHeight, 0.375);
    EXPECT_EQ(m->faceX, 0.375);
    EXPECT_EQ(m->faceY, 0.6875);

    // Either angle missing, an angle that is NaN or infinite, and a NaN box coordinate each leave
    // no measurement.
    const FaceObservation unusable[] = {
        face(0.2, 0.1, std::nullopt),  // yaw without pitch
        face(0.2, std::nullopt, 0.1),
        face(0.2, nan, 0.1),
        face(0.2, 0.1, std::numeric_limits<double>::infinity()),
        face(0.2, 0.1, 0.1, nan),
        FaceObservation{{0.2, 0.2, 0.2, nan}, 0.1, 0.1},
    };
    for (const auto& f : unusable) EXPECT_EQ(measureFace(f), std::nullopt);
}

// An eye contour whose box spans [x0, x0 + w] x [y0, y0 + h].
std::vector<NormalizedPoint> eyeBox(double x0, double y0, double w, double h) {
    // The midpoints of the four sides, so the contour's bounding box is exactly the given box.
    return {{x0, y0 + h / 2}, {x0 + w / 2, y0 + h}, {x0 + w, y0 + h / 2}, {x0 + w / 2, y0}};
}

// Each eye's x and y are the pupil's offset from the box centre divided by the eye width, and
// openness is height over width: left (0.34 - 0.3) / 0.2 = 0.2, (0.66 - 0.65) / 0.2 = 0.05, 0.1 /
// 0.2 = 0.5. The weights are widths squared.
TEST(EyeReadingTest, WeighsEachEyeByItsWidthSquared) {
    FaceLandmarks marks;
    marks.leftEye = eyeBox(0.2, 0.6, 0.2, 0.1);  // centre (0.3, 0.65)
    // The second pupil point, far outside the eye, does not move the result.
    marks.leftPupil = std::vector<NormalizedPoint>{{0.34, 0.66}, {0.9, 0.9}};
    marks.rightEye = eyeBox(0.6, 0.6, 0.1, 0.04);  // centre (0.65, 0.62)
    marks.rightPupil = std::vector<NormalizedPoint>{{0.64, 0.62}};
    const auto r = eyeReading(marks);
    ASSERT_TRUE(r);
    // Left: x 0.2, y 0.05, openness 0.5, weight 0.04; right: x -0.1, y 0, openness 0.4, weight
    // 0.01.
    EXPECT_NEAR(r->x, (0.04 * 0.2 + 0.01 * -0.1) / 0.05, 1e-12);
    EXPECT_NEAR(r->y, (0.04 * 0.05) / 0.05, 1e-12);
    EXPECT_NEAR(r->openness, (0.04 * 0.5 + 0.01 * 0.4) / 0.05, 1e-12);
}

TEST(EyeReadingTest, SkipsUnusableEyes) {
    FaceLandmarks good;
    good.rightEye = eyeBox(0.6, 0.6, 0.1, 0.04);
    good.rightPupil = std::vector<NormalizedPoint>{{0.64, 0.62}};
    const auto rightAlone = eyeReading(good);
    ASSERT_TRUE(rightAlone);
    EXPECT_NEAR(rightAlone->x, -0.1, 1e-12);

    struct Case {
        const char* name;
        std::optional<std::vector<NormalizedPoint>> leftEye, leftPupil;
    };
    const Case cases[] = {
        {"no pupil region", eyeBox(0.2, 0.6, 0.2, 0.1), std::nullopt},
        {"empty pupil region", eyeBox(0.2, 0.6, 0.2, 0.1), std::vector<NormalizedPoint>{}},
        {"empty eye region", std::vector<NormalizedPoint>{}, {{{0.3, 0.6}}}},
        {"eye 0.01 wide", std::vector<NormalizedPoint>{{0, 0.5}, {0.01, 0.6}}, {{{0.0, 0.5}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FaceLandmarks marks = good;
        marks.leftEye = c.leftEye;
        marks.leftPupil = c.leftPupil;
        // An unusable left eye is simply skipped, giving exactly the right eye's reading.
        EXPECT_EQ(eyeReading(marks), rightAlone);
        marks.rightPupil.reset();
        // With neither eye usable there is no reading at all.
        EXPECT_EQ(eyeReading(marks), std::nullopt);
    }

    FaceLandmarks broken = good;
    // A NaN in a usable eye fails the whole reading instead of dropping that eye.
    broken.rightPupil = std::vector<NormalizedPoint>{{nan, 0.62}};
    EXPECT_EQ(eyeReading(broken), std::nullopt);
}

// Openness comes first here, while EyeReading's braces take x, y, openness.
EyeReading open(double openness, double x = 0, double y = 0) {
    return {x, y, openness};
}

// accept() returns nullopt for a blink, judged only once the new value is the fifteenth held and
// it falls below 0.6 of the typical openness.
TEST(EyeHistoryTest, BlinksAreJudgedFromTheFifteenthValue) {
    struct Case {
        int before;  // readings of openness 1.0 seen first
        double openness;
        bool blink;
    };
    const Case cases[] = {
        {13, 0.1, false},                    // the 14th value: too few to judge
        {14, 0.1, true},                     // the 15th value
        {14, 0.59, true}, {14, 0.6, false},  // not below 0.6 of the typical value
        {40, 0.5, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << " then " << c.openness);
        EyeHistory history;
        for (int i = 0; i < c.before; ++i) ASSERT_TRUE(history.accept(open(1.0)));
        EXPECT_EQ(!history.accept(open(c.openness, 0.7, 0.7)), c.blink);
        // A blink's openness is still counted in the history.
        EXPECT_EQ(history.opennessCount(), static_cast<std::size_t>(c.before + 1));
    }
}

TEST(EyeHistoryTest, OpennessHistoryKeepsTheLast150) {
    EyeHistory history;
    for (int i = 0; i < 75; ++i) history.accept(open(5.0));
    for (int i = 0; i < 75; ++i) history.accept(open(1.0));
    // 75 fives and 75 ones, sorted: the two middle values are 1.0 and 5.0, and the upper one is
    // taken.
    EXPECT_EQ(history.typicalOpenness(), 5.0);  // upper of the two middle values
    history.accept(open(1.0));                  // pushes out one of the oldest
    EXPECT_EQ(history.opennessCount(), 150u);
    // The oldest 5.0 leaves, giving 74 fives and 76 ones, so both middle values are now 1.0.
    EXPECT_EQ(history.typicalOpenness(), 1.0);
}

// Each position coordinate is the median of the last three, taking the upper middle value of two;
// openness passes through unchanged.
TEST(EyeHistoryTest, PositionIsTheMedianOfTheLastThree) {
    EyeHistory history;
    const std::pair<EyeReading, EyeReading> steps[] = {
        {{0.1, 0.9, 0.5}, {0.1, 0.9, 0.5}},
        {{0.5, 0.3, 0.4}, {0.5, 0.9, 0.4}},  // upper of two
        {{0.2, 0.4, 0.6}, {0.2, 0.4, 0.6}},
        {{0.9, 0.0, 0.5}, {0.5, 0.3, 0.5}},  // the first one has left
    };
    for (const auto& [in, out] : steps) EXPECT_EQ(history.accept(in), out);

    // A blink's position is not recorded.
    for (int i = 0; i < 20; ++i) history.accept(open(0.5, 0.0, 0.0));
    EXPECT_EQ(history.accept(open(0.1, 0.8, 0.8)), std::nullopt);
    // The position median is taken over (0, 0), (0, 0) and (0.8, 0.8), giving 0, because the
    // blink's (0.8, 0.8) was never recorded.
    EXPECT_EQ(history.accept(open(0.5, 0.8, 0.8)), open(0.5, 0.0, 0.0));
}

}  // namespace
}  // namespace orvanti
