/*
 * Checks gaze estimation from pose to screen point: Pose normalisation and feature vectors, the
 * ridge-regression GazeModel with its linear solver, and ScreenCalibration, which fits a full
 * model and a head-only model from calibration samples and clicks and picks one for each pose.
 * Feature length and model choice depend on the global eye signal, which each test sets through
 * EyeSignalScope; a test that calibrates under one signal and queries under another nests a second
 * scope. Synthetic poses come from makePose, the seeded Jitter generator and gridSamples, so every
 * run sees the same numbers and equality checks between two fits are meaningful.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tracking/iris_tracker.h"
#include "tracking/screen_calibration.h"

namespace orvanti {
namespace {

// Quiet NaN used to damage inputs; the APIs under test are expected to refuse it rather than pass
// it on.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Sets the current eye signal for one test and puts the default back.
class EyeSignalScope {
public:
    // Any signal other than "iris2" marks the iris model unavailable, so "vision" and unknown
    // names behave alike.
    explicit EyeSignalScope(const std::string& signal) {
        IrisTracker::setModelAvailable(signal == "iris2");
    }
    // Resets to unavailable rather than to the value seen at construction, so nested scopes all
    // leave the flag false.
    ~EyeSignalScope() { IrisTracker::setModelAvailable(false); }
    // Not copyable, so a copy's destructor cannot reset the flag early.
    EyeSignalScope(const EyeSignalScope&) = delete;
    EyeSignalScope& operator=(const EyeSignalScope&) = delete;
};

// Arguments follow the aggregate order of Pose; the default face height of 0.3 matches the
// reference height these tests pass or rely on, giving a normalisation ratio of 1.
Pose makePose(double yaw, double pitch, std::optional<double> eyeX, std::optional<double> eyeY,
              std::optional<double> eyeOpen, double faceHeight = 0.3, double faceX = 0.5,
              double faceY = 0.5) {
    return Pose{yaw, pitch, eyeX, eyeY, eyeOpen, faceHeight, faceX, faceY};
}

// Relative to the expected value where that exceeds 1.
void expectNear(const std::vector<double>& actual, const std::vector<double>& expected,
                double tolerance, const std::string& what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        // Example: an expected 0.5 with tolerance 1e-9 allows 1e-9, while an expected 2000 allows
        // 2e-6.
        EXPECT_NEAR(actual[i], expected[i], tolerance * std::max(1.0, std::abs(expected[i])))
            << what << " [" << i << "]";
    }
}

// A small deterministic generator for head jitter in [-1, 1].
class Jitter {
public:
    double next() {
        // Multiply-add on a 64-bit unsigned state, wrapping modulo 2^64 and starting from 42, so
        // each new Jitter yields the same sequence.
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        // The top 53 bits form a fraction in [0, 1), which is mapped onto [-1, 1).
        return static_cast<double>(state_ >> 11) / static_cast<double>(1ULL << 53) * 2 - 1;
    }

private:
    std::uint64_t state_ = 42;
};

// A 3 x 3 grid of targets, four samples each. The head turns towards the target with jitter of a
// few degrees; with `eyesInformative` the eyes make up for the jitter exactly, otherwise they
// rest at 0.
std::vector<GazeSample> gridSamples(bool eyesInformative) {
    // A fresh generator per call, so gridSamples(true) and gridSamples(false) share their head
    // poses and differ only in the eye values.
    Jitter jitter;
    std::vector<GazeSample> samples;
    // Nine targets, filled row by row, with four samples each give 36 samples.
    for (double v : {0.1, 0.5, 0.9}) {
        for (double u : {0.1, 0.5, 0.9}) {
            for (int k = 0; k < 4; ++k) {
                const double jx = 3 * jitter.next();
                const double jy = 3 * jitter.next();
                // u = 0.1 gives yaw -16 and u = 0.9 gives 16, each plus up to 3 degrees of jitter;
                // pitch runs opposite to v and covers ±12.
                const double yaw = 40 * (u - 0.5) + jx;
                const double pitch = -30 * (v - 0.5) + jy;
                // -0.01 per degree of jitter: jx = 2 gives eyeX = -0.02.
                const double eyeX = eyesInformative ? -0.01 * jx : 0.0;
                const double eyeY = eyesInformative ? -0.01 * jy : 0.0;
                // Openness and face height grow slightly with k, and face x drifts by up to 0.01,
                // so no two rows are identical.
                Pose pose = makePose(yaw, pitch, eyeX, eyeY, 0.3 + 0.01 * k, 0.3 + 0.002 * k,
                                     0.5 + 0.01 * jitter.next(), 0.5);
                samples.push_back(GazeSample::from(pose, u, v));
            }
        }
    }
    return samples;
}

TEST(PoseFeaturesTest, NormalizedConvertsAnglesToTheReferenceDistance) {
    struct Case {
        double yaw, pitch, faceHeight, reference, expectedYaw, expectedPitch;
    };
    // Normalisation scales the tangent of each angle by reference / faceHeight: tan 45° · 2 = 2
    // gives 63.43°. A zero face height gives a ratio of 30, as if it were floored at 0.01. Equal
    // heights leave the angles unchanged.
    const Case cases[] = {
        {45, -30, 0.15, 0.3, 63.43494882292201, -49.106605350869096},  // farther: angles grow
        {1, 0, 0.0, 0.3, 27.638890312365376, 0},                       // face height floored
        {10, 10, 0.3, 0.3, 10, 10},
    };
    for (const Case& c : cases) {
        const Pose pose = makePose(c.yaw, c.pitch, 0.1, 0.2, 0.3, c.faceHeight, 0.4, 0.6);
        const Pose normalized = pose.normalized(c.reference);
        EXPECT_NEAR(normalized.yaw, c.expectedYaw, 1e-9);
        EXPECT_NEAR(normalized.pitch, c.expectedPitch, 1e-9);
        // Only yaw and pitch may change; restoring them must give back the original pose.
        Pose rest = normalized;
        rest.yaw = pose.yaw;
        rest.pitch = pose.pitch;
        EXPECT_EQ(rest, pose);
    }
}

TEST(PoseFeaturesTest, FeatureVectorsForBothSignals) {
    // Half the reference face height: distance ratio 2, so X = -2 and Y = 2.
    const Pose pose = makePose(-45, 45, 0.05, -0.025, 0.3, 0.15, 0.6, 0.4);
    // Five head entries, unaffected by any eye field.
    const std::vector<double> head{-10, 10, -20, 1, -1};
    std::vector<double> vision = head;
    // Eye position adds two entries, scaled by the same distance ratio of 2.
    vision.insert(vision.end(), {2, -1});
    std::vector<double> iris = vision;
    iris.push_back(3);  // openness is not scaled by distance

    // Each variant lacks one optional input, to show which signal needs which field.
    Pose noOpenness = pose;
    noOpenness.eyeOpen.reset();
    Pose noEyeY = pose;
    noEyeY.eyeY.reset();

    struct Case {
        const char* name;
        Pose pose;
        bool eyes;
        const char* signal;
        std::optional<std::vector<double>> expected;
    };
    // Head-only vectors ignore eye fields, so a missing eyeY is fine. Eye vectors need both eye
    // coordinates, and only iris2 also needs openness.
    const Case cases[] = {
        {"head, vision", pose, false, "vision", head},
        {"head, iris2", noEyeY, false, "iris2", head},
        {"eyes, vision", pose, true, "vision", vision},
        {"eyes, iris2", pose, true, "iris2", iris},
        {"vision needs no openness", noOpenness, true, "vision", vision},
        {"iris2 needs openness", noOpenness, true, "iris2", std::nullopt},
        {"eye position missing", noEyeY, true, "vision", std::nullopt},
    };
    for (const Case& c : cases) {
        // The explicit signal argument overrides the global one; an expected nullopt means the
        // pose cannot supply that vector.
        auto features = c.pose.gazeFeatures(0.3, c.eyes, c.signal);
        ASSERT_EQ(features.has_value(), c.expected.has_value()) << c.name;
        if (features) expectNear(*features, *c.expected, 1e-9, c.name);
    }

    // Without the third argument gazeFeatures follows the current global signal: iris2 gives 5 + 2
    // + 1 = 8 entries.
    EyeSignalScope signal("iris2");
    auto current = pose.gazeFeatures(0.3, true);
    ASSERT_TRUE(current);
    EXPECT_EQ(current->size(), 8u);
}

TEST(GazeModelTest, RidgeFitMatchesHandComputedWeights) {
    // One feature at 1 or 3 (mean 2). Centred rows are -1 and 1, so the normal equations are
    // [[8, 0], [0, 8 + 0.02 * 8]]: the ridge scales with the row count and spares the bias.
    std::vector<std::vector<double>> rows;
    std::vector<Point> targets;
    // Alternating 1 and 3 gives four rows of each; the targets move by 0.1 and -0.2 per unit of x.
    for (int i = 0; i < 8; ++i) {
        const double x = i % 2 == 0 ? 1 : 3;
        rows.push_back({x});
        targets.push_back({0.5 + 0.1 * (x - 2), 0.3 - 0.2 * (x - 2)});
    }
    auto model = GazeModel::fit(rows, targets, 0.02);
    ASSERT_TRUE(model);
    expectNear(model->mean, {2}, 1e-15, "mean");
    // Slope = Sxy / (Sxx + ridge · n) = 8 · 0.1 / 8.16 for x; the bias is the target mean 0.5.
    expectNear(model->wx, {0.5, 0.8 / 8.16}, 1e-15, "wx");
    expectNear(model->wy, {0.3, -1.6 / 8.16}, 1e-15, "wy");
    // Feature 3 centres to 1, so x equals bias plus weight.
    auto point = model->predict({3});
    ASSERT_TRUE(point);
    EXPECT_NEAR(point->x, 0.5 + 0.8 / 8.16, 1e-15);

    // Seven rows against eight targets must not fit.
    rows.pop_back();
    EXPECT_EQ(GazeModel::fit(rows, targets, 0.02), std::nullopt) << "seven rows";
}

TEST(GazeModelTest, FitRefusesDamagedInputAndCopesWithIdenticalRows) {
    // Eight equal rows centre to zero, leaving only the ridge on the diagonal.
    std::vector<std::vector<double>> identical(8, std::vector<double>{1, 2, 3, 4, 5});
    std::vector<Point> targets;
    for (int i = 0; i < 8; ++i) targets.push_back({0.1 * i, 0.8 - 0.1 * i});
    auto model = GazeModel::fit(identical, targets, 0.02);
    ASSERT_TRUE(model);  // the ridge keeps the system regular
    // The model takes five features; the weights hold one more entry for the bias.
    EXPECT_TRUE(model->accepts(5));
    EXPECT_EQ(model->wx.size(), 6u);
    // With zero weights the prediction is the target mean for any input: x is 0.1 · 3.5 = 0.35 and
    // y is 0.8 - 0.35 = 0.45.
    auto point = model->predict({9, -9, 0, 100, 7});
    ASSERT_TRUE(point);
    EXPECT_NEAR(point->x, 0.35, 1e-12);
    EXPECT_NEAR(point->y, 0.45, 1e-12);

    // Each damaged variant breaks one precondition: equal row lengths, finite values, one target
    // per row.
    auto ragged = identical;
    ragged[3].pop_back();
    auto nonFinite = identical;
    nonFinite[5][1] = nan;
    auto fewTargets = targets;
    fewTargets.pop_back();
    EXPECT_EQ(GazeModel::fit(ragged, targets, 0.02), std::nullopt);
    EXPECT_EQ(GazeModel::fit(nonFinite, targets, 0.02), std::nullopt);
    EXPECT_EQ(GazeModel::fit(identical, fewTargets, 0.02), std::nullopt);
}

TEST(GazeModelTest, SolverPivotsAndRejectsSingularSystems) {
    using Matrix = std::vector<std::vector<double>>;
    struct Case {
        const char* name;
        Matrix a;
        std::vector<double> b;
        std::optional<std::vector<double>> expected;
    };
    // The cases cover row exchange, choosing the pivot by magnitude, the rejection limit of 1e-12
    // on |pivot| (the limit itself fails), non-finite input and output, and shape checks. An empty
    // system solves to an empty vector.
    const Case cases[] = {
        {"empty", {}, {}, std::vector<double>{}},
        {"zero on the diagonal", {{0, 1}, {1, 0}}, {2, 3}, std::vector<double>{3, 2}},
        // Eliminating with the tiny pivot would lose x0 entirely.
        {"tiny pivot", {{1e-20, 1}, {1, 1}}, {1, 2}, std::vector<double>{1, 1}},
        {"magnitude, not value", {{1e-20, 1}, {-1, 1}}, {1, 0}, std::vector<double>{1, 1}},
        {"pivot three rows down",
         {{0, 0, 1}, {0, 1, 0}, {2, 0, 0}},
         {3, 2, 2},
         std::vector<double>{1, 2, 3}},
        {"pivot at the limit", {{1e-12}}, {1}, std::nullopt},
        {"negative pivot at the limit", {{-1e-12}}, {1}, std::nullopt},
        {"pivot just above the limit", {{2e-12}}, {1}, std::vector<double>{5e11}},
        {"last column at the limit", {{1, 0}, {0, 1e-12}}, {1, 1}, std::nullopt},
        {"singular", {{1, 2}, {2, 4}}, {1, 2}, std::nullopt},
        {"NaN pivot", {{nan, 0}, {0, 1}}, {1, 1}, std::nullopt},
        {"NaN right-hand side", {{1, 0}, {0, 1}}, {nan, 1}, std::nullopt},
        {"overflowing solution", {{2e-12}}, {1e300}, std::nullopt},
        {"not square", {{1, 0}}, {1, 1}, std::nullopt},
    };
    for (const Case& c : cases) {
        auto x = GazeModel::solve(c.a, c.b);
        ASSERT_EQ(x.has_value(), c.expected.has_value()) << c.name;
        // The tolerance is multiplied by the first expected entry, or by 1 for the empty case.
        if (x)
            expectNear(*x, *c.expected, 1e-9 * std::abs(c.expected->empty() ? 1 : (*c.expected)[0]),
                       c.name);
    }
}

TEST(GazeModelTest, PredictRefusesVectorsOfAnotherLength) {
    // Aggregate order is mean, wx, wy: the centred input {1, 1} gives x = 0.5 + 1 + 1 = 2.5 and y
    // = 0.5.
    const GazeModel model{{1, 2}, {0.5, 1, 1}, {0.5, 0, 0}};
    EXPECT_EQ(model.predict({2, 3}), (Point{2.5, 0.5}));
    EXPECT_EQ(model.predict({2}), std::nullopt);
    EXPECT_EQ(model.predict({2, 3, 4}), std::nullopt);
    // Weights one short of features + 1 leave the model unable to predict.
    const GazeModel shortWeights{{1, 2}, {0.5, 1}, {0.5, 0, 0}};
    EXPECT_EQ(shortWeights.predict({2, 3}), std::nullopt);
    EXPECT_EQ(model.predict({nan, 3}), std::nullopt);
}

TEST(ScreenCalibrationTest, CreationWithoutSamples) {
    EyeSignalScope signal("vision");
    // With no samples nothing is fitted and the defaults remain: reference 0.3, centre {0, 0}, no
    // verdict on the eyes, and the stored signal taken from the current one.
    const ScreenCalibration empty({}, {});
    EXPECT_EQ(empty.referenceFaceHeight, 0.3);
    EXPECT_EQ(empty.center, (CalPoint{0, 0}));
    EXPECT_EQ(empty.full, std::nullopt);
    EXPECT_EQ(empty.head, std::nullopt);
    EXPECT_EQ(empty.eyesHelp, std::nullopt);
    EXPECT_EQ(empty.eyeSignal, "vision");
    // No model means no estimate.
    EXPECT_EQ(empty.estimate(makePose(0, 0, 0, 0, 0.3)), std::nullopt);
}

TEST(ScreenCalibrationTest, CreationTakesUpperMedianFaceHeightAndNormalisesDots) {
    EyeSignalScope signal("iris2");
    // Only face height varies, so the choice of median alone sets the reference.
    auto sampleAt = [](double faceHeight) {
        return GazeSample::from(makePose(0, 0, 0, 0, 0.3, faceHeight), 0.5, 0.5);
    };
    // Its NaN eye position keeps it out of the stored samples, so its height of 0.001 never
    // reaches the median.
    GazeSample broken = sampleAt(0.001);
    broken.eyeX = nan;
    const std::vector<CalPoint> dots{{10, -5}, {-3, 2}};

    // Sorted heights 0.1 0.2 0.3 0.4: the element at index 4 / 2 is 0.3.
    const ScreenCalibration c(dots, {sampleAt(0.2), sampleAt(0.4), sampleAt(0.3), sampleAt(0.1)});
    EXPECT_EQ(c.referenceFaceHeight, 0.3);  // not 0.25, the mean of the middle two
    EXPECT_EQ(c.dots, dots);
    // At the reference of 0.3 the dots are kept as given, and the centre is the first dot.
    EXPECT_EQ(c.center, dots.front());
    EXPECT_EQ(c.eyeSignal, "iris2");
    EXPECT_TRUE(c.clickSamples.empty());
    EXPECT_EQ(c.headOffsets, std::nullopt);
    EXPECT_EQ(c.bounds, std::nullopt);

    // Below the face-height floor the dots move; the non-finite sample is left out.
    const ScreenCalibration close(dots, {sampleAt(0.005), broken});
    EXPECT_EQ(close.calibrationSamples, std::vector<GazeSample>{sampleAt(0.005)});
    // The reference may fall below the floor that normalisation uses; the dots are then scaled by
    // 0.005 / 0.01, which halves tan 10° and gives 5.038°.
    EXPECT_EQ(close.referenceFaceHeight, 0.005);
    EXPECT_NEAR(close.center.yaw, 5.038368773297493, 1e-9);
    EXPECT_EQ(close.center, close.dots.front());
}

TEST(ScreenCalibrationTest, ModelsEstimateTheTargetsAndEyesHelpWhenTheyCarrySignal) {
    EyeSignalScope signal("iris2");
    // The eye features cancel the jitter, so the full model can beat the head model on held-out
    // targets.
    const auto samples = gridSamples(true);
    const ScreenCalibration c({{0, 0}}, samples);
    ASSERT_TRUE(c.full);
    ASSERT_TRUE(c.head);
    // Under iris2 the full model takes 8 features and the head model 5.
    EXPECT_TRUE(c.full->accepts(8));
    EXPECT_TRUE(c.head->accepts(5));
    EXPECT_EQ(c.eyesHelp, true);
    for (const GazeSample& sample : samples) {
        auto point = c.estimate(sample.pose());
        ASSERT_TRUE(point);
        // 0.05 in screen units, while grid targets are 0.4 apart.
        EXPECT_NEAR(point->x, sample.u, 0.05);
        EXPECT_NEAR(point->y, sample.v, 0.05);
    }
    // The self-check leaves out one target at a time; heldOut must be lower when the eyes are
    // used.
    auto withEyes = c.selfCheck(true);
    auto headOnly = c.selfCheck(false);
    ASSERT_TRUE(withEyes && headOnly);
    EXPECT_LT(withEyes->heldOut, headOnly->heldOut);
    EXPECT_GT(headOnly->spread, 0);
    EXPECT_EQ(c.selfCheck(false), headOnly);  // same order, same sums

    // Used with another eye signal, the full model has no self-check and no say.
    EyeSignalScope other("vision");
    // The stored signal is iris2, so the full model no longer applies.
    EXPECT_EQ(c.selfCheck(true), std::nullopt);
    EXPECT_EQ(c.selfCheck(false), headOnly);
    EXPECT_EQ(c.eyeModel(), nullptr);
}

TEST(ScreenCalibrationTest, EqualHeldOutErrorsMeanTheEyesDoNotHelp) {
    EyeSignalScope signal("vision");
    // Eyes at rest add all-zero features: both self-checks give the very same errors.
    const ScreenCalibration c({}, gridSamples(false));
    auto withEyes = c.selfCheck(true);
    ASSERT_TRUE(withEyes);
    EXPECT_EQ(withEyes, c.selfCheck(false));
    // eyesHelp needs a strictly lower held-out error; a tie gives false, not nullopt.
    EXPECT_EQ(c.eyesHelp, false);
}

TEST(ScreenCalibrationTest, EyesOnlySamplesTrainOnlyTheFullModelAndAreNeverHeldOut) {
    EyeSignalScope signal("vision");
    auto samples = gridSamples(true);
    // Baseline from the 36 grid samples, whose heights run from 0.3 to 0.306 with an upper median
    // of 0.304.
    const ScreenCalibration plain({}, samples);
    // Two below and two above the median face height, which therefore stays.
    for (double faceHeight : {0.29, 0.29, 0.32, 0.32}) {
        // The eyes-only samples point at an off-grid target with extreme angles, so any use by the
        // head model would change it.
        samples.push_back(GazeSample::from(makePose(40, 40, 0.3, 0.3, 0.3, faceHeight), 0.3, 0.7,
                                           /*eyesOnly=*/true));
    }
    const ScreenCalibration withEyesOnly({}, samples);
    // Index 20 of the 40 sorted heights lands on the same 0.304 as index 18 of 36.
    ASSERT_EQ(withEyesOnly.referenceFaceHeight, plain.referenceFaceHeight);
    // The head model and the head-only self-check leave eyes-only samples out; the full model
    // takes them in.
    EXPECT_EQ(withEyesOnly.head, plain.head);
    EXPECT_NE(withEyesOnly.full, plain.full);
    EXPECT_EQ(withEyesOnly.selfCheck(false), plain.selfCheck(false));
}

TEST(ScreenCalibrationTest, TooFewTargetsLeaveTheSelfCheckWithoutResult) {
    EyeSignalScope signal("vision");
    // Eight samples fit a model, but leaving a target out leaves seven.
    std::vector<GazeSample> samples;
    // Each sample has its own target u = 0.1 · i, so every held-out fold has only seven rows.
    for (int i = 0; i < 8; ++i) {
        samples.push_back(GazeSample::from(makePose(i, -i, 0.01 * i, 0, 0.3), 0.1 * i, 0.5));
    }
    const ScreenCalibration c({}, samples);
    EXPECT_TRUE(c.full);
    EXPECT_TRUE(c.head);
    EXPECT_EQ(c.selfCheck(true), std::nullopt);
    // With no self-check result, eyesHelp stays undecided.
    EXPECT_EQ(c.eyesHelp, std::nullopt);
}

// Models with constant predictions show which one answered.
GazeModel constantModel(std::size_t features, double value) {
    // Zero weights make predict return the bias for any finite input of the right length, so the
    // returned value tells which model answered.
    GazeModel model;
    model.mean.assign(features, 0);
    model.wx.assign(features + 1, 0);
    model.wy.assign(features + 1, 0);
    model.wx[0] = value;
    model.wy[0] = value;
    return model;
}

TEST(ScreenCalibrationTest, EstimateChoosesBetweenFullAndHeadModel) {
    constexpr double full = 0.2;
    constexpr double head = 0.7;
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        std::string current;
        std::optional<bool> eyesHelp;
        std::size_t fullFeatures;  // 0: no full model
        bool hasHead;
        bool poseEyes;
        bool poseOpenness;
        std::optional<double> expected;
    };
    // The full model answers only when eyesHelp is not false, the stored signal (vision when
    // absent) equals the current one, the pose has the eye fields that signal needs, and the
    // model's length matches the current feature count: 7 for vision, 8 for iris2. Otherwise the
    // head model answers if there is one.
    const Case cases[] = {
        {"absent signal reads as vision", std::nullopt, "vision", std::nullopt, 7, true, true, true,
         full},
        {"vision, eyes help", "vision", "vision", true, 7, true, true, true, full},
        {"eyes do not help", "vision", "vision", false, 7, true, true, true, head},
        {"iris2 calibration under vision", "iris2", "vision", std::nullopt, 7, true, true, true,
         head},
        {"vision calibration under iris2", std::nullopt, "iris2", true, 8, true, true, true, head},
        {"iris2, eyes help", "iris2", "iris2", true, 8, true, true, true, full},
        {"iris2 without openness", "iris2", "iris2", true, 8, true, true, false, head},
        {"vision without openness", "vision", "vision", true, 7, true, true, false, full},
        {"pose without eyes", "vision", "vision", true, 7, true, false, false, head},
        {"no full model", "vision", "vision", true, 0, true, true, true, head},
        {"stored full model of another length", "vision", "vision", true, 8, true, true, true,
         head},
        {"only a full model of another length", "vision", "vision", true, 8, false, true, true,
         std::nullopt},
        {"only a full model, pose without eyes", "vision", "vision", true, 7, false, false, false,
         std::nullopt},
        {"only a full model that may not be used", "vision", "vision", false, 7, false, true, true,
         std::nullopt},
        {"no models", "vision", "vision", true, 0, false, true, true, std::nullopt},
    };
    for (const Case& c : cases) {
        EyeSignalScope signal(c.current);
        ScreenCalibration calibration;
        calibration.eyeSignal = c.stored;
        calibration.eyesHelp = c.eyesHelp;
        if (c.fullFeatures) calibration.full = constantModel(c.fullFeatures, full);
        if (c.hasHead) calibration.head = constantModel(5, head);
        // Start with no eye data and add only what the case asks for.
        Pose pose = makePose(3, -2, std::nullopt, std::nullopt, std::nullopt);
        if (c.poseEyes) {
            pose.eyeX = 0.1;
            pose.eyeY = -0.1;
        }
        if (c.poseOpenness) pose.eyeOpen = 0.3;

        auto point = calibration.estimate(pose);
        ASSERT_EQ(point.has_value(), c.expected.has_value()) << c.name;
        if (point) {
            EXPECT_EQ(*point, (Point{*c.expected, *c.expected})) << c.name;
        }

        // eyeModel checks for a full model, eyesHelp and a matching signal, but not the pose or
        // the model length.
        const bool eyeModelAllowed =
            c.fullFeatures != 0 && c.eyesHelp != false && c.stored.value_or("vision") == c.current;
        EXPECT_EQ(calibration.eyeModel() != nullptr, eyeModelAllowed) << c.name;
    }
}

TEST(ScreenCalibrationTest, EstimateClampsToTheDisplayAndRefusesNonFinitePredictions) {
    EyeSignalScope signal("vision");
    struct Case {
        double bias;
        std::optional<double> expected;
    };
    // Predictions are clamped to [0, 1] on each axis: 1.5 gives 1 and -0.25 gives 0, while values
    // inside pass through.
    const Case cases[] = {{1.5, 1.0}, {1.0, 1.0}, {0.0, 0.0}, {-0.25, 0.0}, {0.4, 0.4}};
    for (const Case& c : cases) {
        ScreenCalibration calibration;
        calibration.head = constantModel(5, c.bias);
        // Empty eye fields do not matter to the head model.
        EXPECT_EQ(calibration.estimate(makePose(0, 0, {}, {}, {})),
                  (Point{*c.expected, *c.expected}))
            << c.bias;
    }
    ScreenCalibration calibration;
    calibration.head = constantModel(5, 0.5);
    // A weight on the first feature lets the NaN yaw reach the prediction, which must be refused
    // rather than clamped.
    calibration.head->wx[1] = 1;
    EXPECT_EQ(calibration.estimate(makePose(nan, 0, {}, {}, {})), std::nullopt);
}

TEST(ScreenCalibrationTest, ClicksKeepTheNewest200AndRefit) {
    EyeSignalScope signal("vision");
    ScreenCalibration c({}, {});
    // Targets take 17 by 5 positions, with small eye offsets that vary per click.
    auto click = [](int i) {
        return GazeSample::from(
            makePose(i % 17 - 8, i % 5 - 2, 0.001 * (i % 7), 0.001 * (i % 3), 0.3), (i % 17) / 16.0,
            (i % 5) / 4.0);
    };
    // Seven clicks are too few to fit; the eighth reaches the minimum row count.
    for (int i = 0; i < 7; ++i) c.addClick(click(i));
    EXPECT_EQ(c.head, std::nullopt);
    c.addClick(click(7));
    ASSERT_TRUE(c.head);  // the eighth click makes a model
    EXPECT_TRUE(c.full);

    // A click with a non-finite target is dropped and not stored.
    GazeSample broken = click(8);
    broken.u = nan;
    c.addClick(broken);
    EXPECT_EQ(c.clickSamples.size(), 8u);

    // The valid clicks 0 to 200 make 201, so the oldest, click 0, is dropped to keep 200.
    for (int i = 8; i < 201; ++i) c.addClick(click(i));
    ASSERT_EQ(c.clickSamples.size(), 200u);
    EXPECT_EQ(c.clickSamples.front(), click(1));
    EXPECT_EQ(c.clickSamples.back(), click(200));

    // Clearing both models and refitting from the stored samples gives back the same calibration,
    // so fitting depends only on stored state.
    ScreenCalibration refitted = c;
    refitted.full.reset();
    refitted.head.reset();
    refitted.refit();
    EXPECT_EQ(refitted, c);
}

}  // namespace
}  // namespace orvanti
