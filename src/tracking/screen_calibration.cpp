/*
 * Builds and uses one display's gaze calibration. The constructor keeps the finite exercise
 * samples and takes their upper-median face height as the distance reference. It then normalises
 * the dots and fits two models: a full model over all samples with eye features, and a head model
 * over samples not marked eyes-only, without eye features. Comparing the leave-one-target-out
 * errors of the two sets eyesHelp. Every refit reads calibration samples first, then clicks.
 * estimate prefers the full model only while the stored eye signal matches the current one and
 * eyesHelp is not false, and otherwise falls back to the head model.
 */
#include "tracking/screen_calibration.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "tracking/iris_tracker.h"

namespace orvanti {

namespace {

// Read by storedEyeSignal when eyeSignal is absent; the full model is then used only while the
// current signal equals this text.
constexpr std::string_view visionSignal = "vision";

using Rows = std::vector<std::vector<double>>;

bool isEyesOnly(const GazeSample& sample) {
    // An absent flag counts as a head-and-eyes sample, so such a sample trains both models and can
    // be held out.
    return sample.eyesOnly.value_or(false);
}

// The element at index count / 2 of the sorted values: of two middle values the upper one.
double upperMedian(std::vector<double> values) {
    auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    // nth_element only partly orders the copy: for {4, 1, 3, 2} index 2 then holds 3. Callers pass
    // only non-empty vectors; the constructor checks this, and the self-check skips groups without
    // predictions.
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

double clampUnit(double value) {
    // Zero and negatives give 0 and values above 1 give 1, so 1.3 becomes 1 and -0.2 becomes 0; a
    // NaN fails both tests and comes back unchanged.
    if (value <= 0) return 0;
    if (value > 1) return 1;
    return value;
}

// A sample whose pose yields no feature vector is dropped together with its target, so rows and
// targets stay paired index by index. The model is none when fewer than minimumRows rows remain or
// the fit fails for another reason.
std::optional<GazeModel> fitSamples(const std::vector<const GazeSample*>& samples, double reference,
                                    bool eyes, std::string_view signal) {
    Rows rows;
    std::vector<Point> targets;
    rows.reserve(samples.size());
    targets.reserve(samples.size());
    for (const GazeSample* sample : samples) {
        const auto features = sample->pose().gazeFeatures(reference, eyes, signal);
        if (!features) continue;
        rows.emplace_back(features->begin(), features->end());
        targets.push_back({sample->u, sample->v});
    }
    return GazeModel::fit(rows, targets, GazeModel::ridge);
}

void refitWith(ScreenCalibration& calibration, std::string_view signal) {
    std::vector<const GazeSample*> all;
    std::vector<const GazeSample*> headSamples;
    // Pointers into both vectors stay valid because neither vector changes until both fits are
    // done.
    for (const auto* list : {&calibration.calibrationSamples, &calibration.clickSamples}) {
        for (const GazeSample& sample : *list) {
            all.push_back(&sample);
            if (!isEyesOnly(sample)) headSamples.push_back(&sample);
        }
    }
    const double reference = calibration.referenceFaceHeight;
    auto full = fitSamples(all, reference, true, signal);
    auto head = fitSamples(headSamples, reference, false, signal);
    // Both models are replaced even when a fit gives none, so a failed fit clears the earlier
    // model and estimate falls back or returns none.
    calibration.full = std::move(full);
    calibration.head = std::move(head);
}

std::optional<ScreenCalibration::SelfCheck> selfCheckWith(const ScreenCalibration& calibration,
                                                          bool eyes, std::string_view signal) {
    // For the eyes kind the check gives none unless the stored signal equals the one passed in,
    // the same condition estimate needs before it uses the full model.
    if (eyes && calibration.storedEyeSignal() != signal) return std::nullopt;
    const double reference = calibration.referenceFaceHeight;

    // Every calibration sample with its feature vector of the kind under test; eyes-only samples
    // train only the full model and are never held out.
    struct Entry {
        const GazeSample* sample;
        std::optional<GazeFeatures> features;
    };
    std::vector<Entry> pool;
    for (const GazeSample& sample : calibration.calibrationSamples) {
        if (!eyes && isEyesOnly(sample)) continue;
        // Entries without features are kept so that group members can point at them, but they
        // neither train nor predict; pool is not resized after this loop, so those pointers stay
        // valid.
        pool.push_back({&sample, sample.pose().gazeFeatures(reference, eyes, signal)});
    }

    // Targets in order of first appearance, so that the sums below are reproducible.
    struct Group {
        std::string key;
        double u;
        double v;
        std::vector<const Entry*> members;
    };
    std::vector<Group> groups;
    for (const Entry& entry : pool) {
        // Eyes-only samples remain training rows but form no group, so they are never held out.
        if (isEyesOnly(*entry.sample)) continue;
        std::string key = entry.sample->targetKey();
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const Group& g) { return g.key == key; });
        if (group == groups.end()) {
            groups.push_back({std::move(key), entry.sample->u, entry.sample->v, {}});
            group = std::prev(groups.end());
        }
        group->members.push_back(&entry);
    }

    std::vector<double> errors;
    std::vector<double> spreads;
    Rows rows;
    std::vector<Point> targets;
    std::vector<Point> predictions;
    for (const Group& group : groups) {
        rows.clear();
        targets.clear();
        for (const Entry& entry : pool) {
            // Held out by coordinates, which matches the exact targetKey grouping. This also
            // removes eyes-only samples that share the target, so none of the target's samples
            // trains the model that predicts it.
            if (entry.sample->u == group.u && entry.sample->v == group.v) continue;
            if (!entry.features) continue;
            rows.emplace_back(entry.features->begin(), entry.features->end());
            targets.push_back({entry.sample->u, entry.sample->v});
        }
        auto model = GazeModel::fit(rows, targets, GazeModel::ridge);
        // A target whose remaining rows cannot be fitted, for example fewer than minimumRows, adds
        // nothing to either sum.
        if (!model) continue;

        predictions.clear();
        for (const Entry* member : group.members) {
            if (!member->features) continue;
            if (auto prediction = model->predict(*member->features)) {
                predictions.push_back(*prediction);
            }
        }
        if (predictions.empty()) continue;

        std::vector<double> xs;
        std::vector<double> ys;
        for (const Point& p : predictions) {
            // Error is the distance to the true target: prediction (0.6, 0.5) for target (0.5,
            // 0.5) gives 0.1.
            errors.push_back(std::hypot(p.x - group.u, p.y - group.v));
            xs.push_back(p.x);
            ys.push_back(p.y);
        }
        const Point median{upperMedian(std::move(xs)), upperMedian(std::move(ys))};
        for (const Point& p : predictions) {
            // Spread is the distance to the group's per-axis upper median: predictions (0.4, 0.5)
            // and (0.6, 0.5) give median (0.6, 0.5) and spreads 0.2 and 0.
            spreads.push_back(std::hypot(p.x - median.x, p.y - median.y));
        }
    }
    // No target could be checked: too few samples, all samples eyes-only, or every fit failed.
    if (errors.empty()) return std::nullopt;

    double errorSum = 0;
    for (double error : errors) errorSum += error;
    double spreadSum = 0;
    for (double spread : spreads) spreadSum += spread;
    // Each prediction adds one error and one spread, so both means share this count and targets
    // with more samples weigh more.
    const auto count = static_cast<double>(errors.size());
    return ScreenCalibration::SelfCheck{errorSum / count, spreadSum / count};
}

}  // namespace

GazeSample GazeSample::from(const Pose& pose, double u, double v, std::optional<bool> eyesOnly) {
    return GazeSample{pose.yaw,   pose.pitch, pose.eyeX, pose.eyeY, pose.eyeOpen, pose.faceHeight,
                      pose.faceX, pose.faceY, u,         v,         eyesOnly};
}

Pose GazeSample::pose() const {
    // Inverse of from for the pose fields; u, v and eyesOnly are not part of the pose.
    return Pose{yaw, pitch, eyeX, eyeY, eyeOpen, faceHeight, faceX, faceY};
}

bool GazeSample::isFinite() const {
    auto finite = [](const std::optional<double>& value) {
        // An absent optional value counts as finite.
        return !value || std::isfinite(*value);
    };
    return std::isfinite(yaw) && std::isfinite(pitch) && finite(eyeX) && finite(eyeY) &&
           finite(eyeOpen) && std::isfinite(faceHeight) && std::isfinite(faceX) &&
           std::isfinite(faceY) && std::isfinite(u) && std::isfinite(v);
}

std::string GazeSample::targetKey() const {
    return fmt::format("{},{}", u, v);
}

ScreenCalibration::ScreenCalibration(const std::vector<CalPoint>& dots,
                                     const std::vector<GazeSample>& samples) {
    // Read once so that the stored eyeSignal, both fits and both self-checks all use the same
    // value.
    const std::string signal = IrisTracker::signal();

    // A non-finite sample would poison every fit and could never be stored.
    for (const GazeSample& sample : samples) {
        if (sample.isFinite()) calibrationSamples.push_back(sample);
    }

    // With no finite samples the reference stays at the default.
    referenceFaceHeight = defaultReferenceFaceHeight;
    if (!calibrationSamples.empty()) {
        std::vector<double> heights;
        heights.reserve(calibrationSamples.size());
        for (const GazeSample& sample : calibrationSamples) heights.push_back(sample.faceHeight);
        // Heights 0.2, 0.3, 0.4 and 0.5 give 0.4.
        referenceFaceHeight = upperMedian(std::move(heights));
    }

    this->dots.reserve(dots.size());
    for (const CalPoint& dot : dots) {
        Pose pose;
        pose.yaw = dot.yaw;
        pose.pitch = dot.pitch;
        pose.faceHeight = referenceFaceHeight;
        // Each dot becomes a pose at the reference face height, and its stored angles are that
        // pose's normalised ones.
        const Pose normalized = pose.normalized(referenceFaceHeight);
        this->dots.push_back({normalized.yaw, normalized.pitch});
    }
    // The first dot in target order becomes the centre; without dots the centre stays (0, 0).
    center = this->dots.empty() ? CalPoint{} : this->dots.front();
    eyeSignal = signal;

    // The fits need referenceFaceHeight set above, and the eyes self-check below compares against
    // the eyeSignal just stored.
    refitWith(*this, signal);

    // eyesHelp stays absent unless both checks give a result; estimate and eyeModel reject only
    // false, so absent acts like true.
    if (auto withEyes = selfCheckWith(*this, true, signal)) {
        if (auto headOnly = selfCheckWith(*this, false, signal)) {
            // Equal errors do not count as help.
            eyesHelp = withEyes->heldOut < headOnly->heldOut;
        }
    }
}

void ScreenCalibration::refit() {
    refitWith(*this, IrisTracker::signal());
}

std::optional<Point> ScreenCalibration::estimate(const Pose& pose) const {
    const std::string signal = IrisTracker::signal();
    const double reference = referenceFaceHeight;
    std::optional<Point> point;
    if (storedEyeSignal() == signal && eyesHelp != false && full) {
        if (auto features = pose.gazeFeatures(reference, true, signal)) {
            point = full->predict(*features);
        }
    }
    // The head model also serves when a stored full model does not fit the features.
    if (!point && head) {
        if (auto features = pose.gazeFeatures(reference, false, signal)) {
            point = head->predict(*features);
        }
    }
    if (!point) return std::nullopt;
    return Point{clampUnit(point->x), clampUnit(point->y)};
}

const GazeModel* ScreenCalibration::eyeModel() const {
    // The same three conditions as estimate's first branch, so a caller gets exactly the model
    // estimate would try first.
    if (!full || eyesHelp == false || storedEyeSignal() != IrisTracker::signal()) return nullptr;
    return &*full;
}

void ScreenCalibration::addClick(const GazeSample& sample) {
    if (sample.isFinite()) {
        clickSamples.push_back(sample);
        // With 200 kept, the 201st click erases only the oldest, leaving the newest 200 in their
        // order.
        if (clickSamples.size() > clickSamplesKept) {
            clickSamples.erase(clickSamples.begin(), clickSamples.end() - clickSamplesKept);
        }
    }
    // The refit also runs after a rejected sample, with the current signal.
    refit();
}

std::optional<ScreenCalibration::SelfCheck> ScreenCalibration::selfCheck(bool eyes) const {
    return selfCheckWith(*this, eyes, IrisTracker::signal());
}

std::string_view ScreenCalibration::storedEyeSignal() const {
    return eyeSignal ? std::string_view(*eyeSignal) : visionSignal;
}

}  // namespace orvanti
