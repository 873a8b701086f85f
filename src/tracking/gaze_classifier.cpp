#include "tracking/gaze_classifier.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "tracking/tracking_log.h"

namespace orvanti {

namespace {

struct Vec {
    double yaw;
    double pitch;
};

Vec operator-(CalPoint a, CalPoint b) {
    return {a.yaw - b.yaw, a.pitch - b.pitch};
}
double dot(Vec a, Vec b) {
    return a.yaw * b.yaw + a.pitch * b.pitch;
}
double cross(Vec a, Vec b) {
    return a.yaw * b.pitch - a.pitch * b.yaw;
}
double length(Vec v) {
    return std::sqrt(dot(v, v));
}
double distance(CalPoint a, CalPoint b) {
    return length(a - b);
}

// How far P has come along the line from A to B: 0 at A, 1 at B; 0 when A and B coincide.
double fraction(CalPoint p, CalPoint a, CalPoint b) {
    const Vec ab = b - a;
    const double squared = dot(ab, ab);
    if (squared <= GazeClassifier::degenerate) return 0;
    return dot(p - a, ab) / squared;
}

// nearestScreen() as the table's own entry: a frame copies no display id.
const ScreenDots::value_type* nearestScreenIn(const ScreenDots& screens, CalPoint p) {
    const ScreenDots::value_type* best = nullptr;
    double bestDistance = 0;
    for (const auto& entry : screens) {
        if (entry.second.empty()) continue;
        const double d = distance(p, *GazeClassifier::nearestDot(p, entry.second));
        if (!best || d < bestDistance) {
            best = &entry;
            bestDistance = d;
        }
    }
    return best;
}

const char* eyeWord(std::optional<bool> vote) {
    if (!vote) return "none";
    return *vote ? "other" : "stay";
}

}  // namespace

std::optional<CalPoint> GazeClassifier::nearestDot(CalPoint point,
                                                   const std::vector<CalPoint>& dots) {
    if (dots.empty()) return std::nullopt;
    // Starting from the first dot rather than from infinity: a point that is not finite then
    // still gets a dot, and its distance (not a number) tells the caller it is lost.
    const CalPoint* best = &dots.front();
    double bestDistance = distance(point, *best);
    for (const auto& dot : dots) {
        const double d = distance(point, dot);
        if (d < bestDistance) {
            best = &dot;
            bestDistance = d;
        }
    }
    return *best;
}

std::optional<CalPoint> GazeClassifier::nearestDot(const Pose& pose,
                                                   const std::vector<CalPoint>& dots) {
    return nearestDot(CalPoint{pose.yaw, pose.pitch}, dots);
}

std::optional<std::string> GazeClassifier::nearestScreen(const Pose& pose,
                                                         const ScreenDots& screens) {
    const auto* nearest = nearestScreenIn(screens, {pose.yaw, pose.pitch});
    if (!nearest) return std::nullopt;
    return nearest->first;
}

CalPoint GazeClassifier::centroid(const std::vector<CalPoint>& dots) {
    CalPoint sum;
    for (const auto& dot : dots) {
        sum.yaw += dot.yaw;
        sum.pitch += dot.pitch;
    }
    const double n = dots.empty() ? 1.0 : static_cast<double>(dots.size());
    return {sum.yaw / n, sum.pitch / n};
}

double GazeClassifier::gap(const ScreenDots& screens) {
    // Squared distances: the root of the smallest is the smallest root, and it is taken once.
    double smallest = std::numeric_limits<double>::infinity();
    for (auto a = screens.begin(); a != screens.end(); ++a) {
        for (auto b = std::next(a); b != screens.end(); ++b) {
            for (const auto& p : a->second) {
                for (const auto& q : b->second) {
                    const Vec d = p - q;
                    smallest = std::min(smallest, dot(d, d));
                }
            }
        }
    }
    return std::sqrt(smallest);
}

double GazeClassifier::minSeparation(const std::map<std::string, CalPoint>& centres) {
    double smallest = std::numeric_limits<double>::infinity();
    for (auto a = centres.begin(); a != centres.end(); ++a) {
        for (auto b = std::next(a); b != centres.end(); ++b) {
            smallest = std::min(smallest, distance(a->second, b->second));
        }
    }
    return smallest;
}

std::optional<std::string> GazeClassifier::update(const Pose& pose, const ScreenDots& screens,
                                                  double dwell, double switchPoint, double now,
                                                  const EyeVote& eyeVote) {
    if (screens.size() < 2) return std::nullopt;
    const CalPoint p{pose.yaw, pose.pitch};
    const auto* near = nearestScreenIn(screens, p);
    if (!near) return std::nullopt;

    double reach = reachFactor * gap(screens);
    if (!(reach >= smallestReach)) reach = smallestReach;
    const double nearDistance = distance(p, *nearestDot(p, near->second));
    if (!(nearDistance <= reach)) {
        candidate.reset();
        return std::nullopt;
    }

    const auto currentEntry = current ? screens.find(*current) : screens.end();
    if (currentEntry == screens.end() || currentEntry->second.empty()) {
        current = near->first;
        previous.reset();
        anchor.reset();
        candidate.reset();
        return std::nullopt;
    }

    const auto& currentDots = currentEntry->second;
    const CalPoint f = *nearestDot(p, currentDots);
    const CalPoint c = centroid(currentDots);
    const double acrossThreshold = std::min(switchPoint, thresholdCap);
    const double verticalThreshold = std::min(switchPoint + verticalExtraSwitch, thresholdCap);

    struct Best {
        const std::string* uuid;
        bool vertical;
        double threshold;
    };
    std::optional<Best> best;
    double bestScore = 0;
    bool candidateOffLine = false;

    for (const auto& [uuid, dots] : screens) {
        if (uuid == currentEntry->first || dots.empty()) continue;
        const CalPoint t = *nearestDot(p, dots);
        const Vec d = t - f;
        const double span = length(d);
        const double offLine =
            span > degenerate ? std::abs(cross(p - f, d)) / span : distance(p, f);
        if (!(offLine <= std::max(offLineMin, offLineFraction * span))) {
            TrackingLog::record("offline current={} target={} degrees={}", *current, uuid,
                                TrackingLog::f(offLine, 1));
            if (candidate == uuid) candidateOffLine = true;
            continue;
        }

        const double progress = fraction(p, f, t);
        std::optional<bool> vote;
        if (eyeVote) vote = eyeVote(uuid);
        const double eye = vote ? (*vote ? eyeBand : -eyeBand) : 0.0;
        const CalPoint oc = centroid(dots);
        const bool vertical = std::abs(oc.pitch - c.pitch) > std::abs(oc.yaw - c.yaw);
        const double threshold = (vertical ? verticalThreshold : acrossThreshold) - eye;

        bool qualifies;
        double score;
        if (previous == uuid && anchor) {
            // Turning back: judged along the line of the last switch, with a band around where
            // it was accepted so that a head resting near that point does not flip back and forth.
            const double band = vertical ? verticalReturnBand : returnBand;
            const double along = fraction(p, anchor->from, anchor->to);
            const double back = 1 - along;
            const double limit = switchedAt - band + eye;
            TrackingLog::record("decide current={} target={} progress={} threshold={} eyes={}",
                                *current, uuid, TrackingLog::f(back, 3),
                                TrackingLog::f(1 - limit, 3), eyeWord(vote));
            qualifies = along <= limit;
            score = progress <= back ? back : progress;
        } else {
            TrackingLog::record("decide current={} target={} progress={} threshold={} eyes={}",
                                *current, uuid, TrackingLog::f(progress, 3),
                                TrackingLog::f(threshold, 3), eyeWord(vote));
            qualifies = progress >= threshold;
            score = progress;
        }
        if (qualifies && score > bestScore) {
            best = Best{&uuid, vertical, threshold};
            bestScore = score;
        }
    }

    if (!best) {
        if (!(candidateOffLine && now - candidateSeen <= offLineHold)) candidate.reset();
        return std::nullopt;
    }

    const std::string& target = *best->uuid;
    candidateSeen = now;
    if (candidate != target) {
        candidate = target;
        candidateSince = now;
        return std::nullopt;
    }
    const double hold = best->vertical ? dwell + verticalExtraDwell : dwell;
    if (now - candidateSince < hold) return std::nullopt;
    if (now - lastSwitchAt < minStay) return std::nullopt;

    std::string left = std::exchange(*current, target);
    lastSwitchAt = now;
    candidate.reset();
    TrackingLog::record("switch to={}", target);

    if (previous == target) {
        anchor.reset();
        previous.reset();
        return target;
    }
    const CalPoint to = *nearestDot(f, screens.at(target));
    anchor = Anchor{f, to};
    switchedAt = std::min(best->threshold, fraction(p, f, to));
    previous = std::move(left);
    return target;
}

}  // namespace orvanti
