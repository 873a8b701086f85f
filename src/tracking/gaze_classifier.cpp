/*
 * Decides, frame by frame, whether the head direction has moved from the display in use toward
 * another display, with all geometry in the (yaw, pitch) plane. update() drops a frame when fewer
 * than two displays are listed or the pose is too far from every dot, and adopts the nearest
 * display when none is current. Otherwise bestMove() asks judge() about each other display and
 * keeps the best qualifying move, held() requires that move to last for its dwell and the minimum
 * stay, and switchTo() records it. The shared State keeps the current display, the candidate with
 * its timings, and, after a switch, an anchor line along which a turn back is judged with a band.
 */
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

// The vector from b to a, so t - f points from the current dot toward the target dot.
Vec operator-(CalPoint a, CalPoint b) {
    return {a.yaw - b.yaw, a.pitch - b.pitch};
}
double dot(Vec a, Vec b) {
    return a.yaw * b.yaw + a.pitch * b.pitch;
}
// Signed area of the two vectors; its magnitude divided by |b| is a's perpendicular distance from
// the line along b, as judge() uses it.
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
    // degenerate is compared with the squared length, so A and B closer than about 3e-5 degrees
    // count as one point.
    if (squared <= GazeClassifier::degenerate) return 0;
    // Not clamped: A=(0,0), B=(10,0), P=(4,3) gives 40/100 = 0.4, and a P beyond B gives more than
    // 1.
    return dot(p - a, ab) / squared;
}

// nearestScreen() as the table's own entry: a frame copies no display id.
const ScreenDots::value_type* nearestScreenIn(const ScreenDots& screens, CalPoint p) {
    const ScreenDots::value_type* best = nullptr;
    double bestDistance = 0;
    for (const auto& entry : screens) {
        // Displays without dots are skipped, so the result is null only when no display has any.
        if (entry.second.empty()) continue;
        const double d = distance(p, *GazeClassifier::nearestDot(p, entry.second));
        // Strict comparison keeps the first display in key order on ties; a NaN distance never
        // beats the first entry taken through !best.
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
    // Dividing by 1 for an empty list leaves the zero sum, giving (0, 0).
    const double n = dots.empty() ? 1.0 : static_cast<double>(dots.size());
    return {sum.yaw / n, sum.pitch / n};
}

double GazeClassifier::gap(const ScreenDots& screens) {
    // Squared distances: the root of the smallest is the smallest root, and it is taken once.
    double smallest = std::numeric_limits<double>::infinity();
    // Cost is the product of the dot counts over every pair of displays; displays without dots add
    // nothing.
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

// One display other than the current one, judged for this frame.
struct GazeClassifier::Move {
    // Points into the key of the table passed to update(), so a Move must not outlive that table.
    const std::string* display = nullptr;  // the table's own key
    bool offLine = false;
    bool vertical = false;
    bool qualifies = false;
    double threshold = 0;
    double score = 0;
};

void GazeClassifier::restart(const std::optional<std::string>& display) {
    // lastSwitchAt is left as it is, so minStay still runs from the last real switch.
    state_.current = display;
    forgetSwitch();
}

void GazeClassifier::hold() {
    state_.candidate.reset();
}

void GazeClassifier::forgetSwitch() {
    state_.previous.reset();
    state_.anchor.reset();
    state_.candidate.reset();
}

std::optional<std::string> GazeClassifier::update(const Pose& pose, const ScreenDots& screens,
                                                  double dwell, double switchPoint, double now,
                                                  const EyeVote& eyeVote) {
    // With one display or none there is nothing to switch to, and the state is left untouched.
    if (screens.size() < 2) return std::nullopt;
    const CalPoint p{pose.yaw, pose.pitch};
    const auto* near = nearestScreenIn(screens, p);
    if (!near) return std::nullopt;
    // Dropping the candidate means a dwell cannot carry across frames where the pose is lost.
    if (lost(p, screens, near->second)) {
        hold();
        return std::nullopt;
    }

    // The current display may be missing from this table or have no dots.
    const auto currentEntry = state_.current ? screens.find(*state_.current) : screens.end();
    if (currentEntry == screens.end() || currentEntry->second.empty()) {
        // Nothing to switch from: the nearest display is taken silently.
        state_.current = near->first;
        forgetSwitch();
        return std::nullopt;
    }

    const CalPoint f = *nearestDot(p, currentEntry->second);
    bool candidateOffLine = false;
    const auto best =
        bestMove(p, f, screens, *currentEntry, switchPoint, eyeVote, candidateOffLine);
    if (!best) {
        // A candidate that was off its line within 0.25 s of last qualifying keeps its dwell: seen
        // at 10.0, a frame at 10.2 keeps it and one at 10.3 drops it.
        if (!(candidateOffLine && now - state_.candidateSeen <= offLineHold)) hold();
        return std::nullopt;
    }
    if (!held(*best, dwell, now)) return std::nullopt;
    return switchTo(*best, p, f, screens, now);
}

bool GazeClassifier::lost(CalPoint p, const ScreenDots& screens,
                          const std::vector<CalPoint>& nearest) {
    // 0.8 of the closest approach between displays, at least 12 degrees: a gap of 20 gives 16, a
    // gap of 10 gives 8, raised to 12.
    double reach = reachFactor * gap(screens);
    if (!(reach >= smallestReach)) reach = smallestReach;
    // Written so that a NaN distance counts as lost.
    return !(distance(p, *nearestDot(p, nearest)) <= reach);
}

std::optional<GazeClassifier::Move> GazeClassifier::bestMove(
    CalPoint p, CalPoint f, const ScreenDots& screens, const ScreenDots::value_type& currentEntry,
    double switchPoint, const EyeVote& eyeVote, bool& candidateOffLine) const {
    const CalPoint c = centroid(currentEntry.second);
    // Thresholds are capped at 0.9: a switch point of 0.6 gives 0.6 across and 0.75 vertically;
    // 0.8 gives 0.8 and 0.95, capped to 0.9.
    const double acrossThreshold = std::min(switchPoint, thresholdCap);
    const double verticalThreshold = std::min(switchPoint + verticalExtraSwitch, thresholdCap);
    std::optional<Move> best;
    for (const auto& entry : screens) {
        if (entry.first == currentEntry.first || entry.second.empty()) continue;
        const Move move = judge(p, f, c, entry, acrossThreshold, verticalThreshold, eyeVote);
        if (move.offLine) {
            // Only the waiting candidate's off-line sighting is reported back to update().
            if (state_.candidate == entry.first) candidateOffLine = true;
            continue;
        }
        // A score must exceed 0 to win; among equal scores the earlier display in key order stays.
        if (move.qualifies && move.score > (best ? best->score : 0)) best = move;
    }
    return best;
}

GazeClassifier::Move GazeClassifier::judge(CalPoint p, CalPoint f, CalPoint c,
                                           const ScreenDots::value_type& entry,
                                           double acrossThreshold, double verticalThreshold,
                                           const EyeVote& eyeVote) const {
    const auto& [uuid, dots] = entry;
    Move move{&uuid};
    const CalPoint t = *nearestDot(p, dots);
    const Vec d = t - f;
    const double span = length(d);
    // Perpendicular distance from the line through f and t: f=(0,0), t=(30,0), p=(12,4) gives
    // |−120|/30 = 4, within max(5, 15) = 15.
    const double offLine = span > degenerate ? std::abs(cross(p - f, d)) / span : distance(p, f);
    // Negated so that a NaN distance is off the line too.
    if (!(offLine <= std::max(offLineMin, offLineFraction * span))) {
        TrackingLog::record("offline current={} target={} degrees={}", *state_.current, uuid,
                            TrackingLog::f(offLine, 1));
        move.offLine = true;
        return move;
    }

    const double progress = fraction(p, f, t);
    std::optional<bool> vote;
    if (eyeVote) vote = eyeVote(uuid);
    // An agreeing vote lowers the threshold by 0.25 and a disagreeing one raises it: 0.6 becomes
    // 0.35 or 0.85.
    const double eye = vote ? (*vote ? eyeBand : -eyeBand) : 0.0;
    const CalPoint oc = centroid(dots);
    // Vertical when the centroids differ more in pitch than in yaw, measured against the current
    // display's centroid c.
    move.vertical = std::abs(oc.pitch - c.pitch) > std::abs(oc.yaw - c.yaw);
    move.threshold = (move.vertical ? verticalThreshold : acrossThreshold) - eye;

    if (state_.previous == uuid && state_.anchor) {
        // Turning back: judged along the line of the last switch, with a band around where it
        // was accepted so that a head resting near that point does not flip back and forth.
        const double band = move.vertical ? verticalReturnBand : returnBand;
        // along runs from the previous display's dot (0) to the current one's (1) on the anchor
        // line.
        const double along = fraction(p, state_.anchor->from, state_.anchor->to);
        const double back = 1 - along;
        const double limit = state_.switchedAt - band + eye;
        TrackingLog::record("decide current={} target={} progress={} threshold={} eyes={}",
                            *state_.current, uuid, TrackingLog::f(back, 3),
                            TrackingLog::f(1 - limit, 3), eyeWord(vote));
        // switchedAt 0.6 with band 0.12 and no vote gives a limit of 0.48: along 0.5 stays, 0.45
        // turns back.
        move.qualifies = along <= limit;
        // The larger of the two measures, so a turn back is ranked against other moves.
        move.score = progress <= back ? back : progress;
    } else {
        TrackingLog::record("decide current={} target={} progress={} threshold={} eyes={}",
                            *state_.current, uuid, TrackingLog::f(progress, 3),
                            TrackingLog::f(move.threshold, 3), eyeWord(vote));
        move.qualifies = progress >= move.threshold;
        move.score = progress;
    }
    return move;
}

bool GazeClassifier::held(const Move& move, double dwell, double now) {
    // Stamped on every qualifying frame; update() measures offLineHold from it.
    state_.candidateSeen = now;
    // A new candidate starts its dwell and never switches on its first frame.
    if (state_.candidate != *move.display) {
        state_.candidate = *move.display;
        state_.candidateSince = now;
        return false;
    }
    // A dwell of 0.5 s becomes 0.8 s for a vertical move.
    const double hold = move.vertical ? dwell + verticalExtraDwell : dwell;
    if (now - state_.candidateSince < hold) return false;
    // lastSwitchAt starts at minus infinity, so the first switch is never delayed by minStay.
    return !(now - state_.lastSwitchAt < minStay);
}

std::string GazeClassifier::switchTo(const Move& move, CalPoint p, CalPoint f,
                                     const ScreenDots& screens, double now) {
    const std::string& target = *move.display;
    // current is set to the target and left receives the display being left.
    std::string left = std::exchange(*state_.current, target);
    state_.lastSwitchAt = now;
    state_.candidate.reset();
    TrackingLog::record("switch to={}", target);

    // Clearing the anchor means a later move away is judged afresh rather than as a return.
    if (state_.previous == target) {
        // Back where the last switch came from: that switch is undone.
        state_.anchor.reset();
        state_.previous.reset();
        return target;
    }
    // The target's dot nearest the current dot f, not nearest the pose.
    const CalPoint to = *nearestDot(f, screens.at(target));
    state_.anchor = Anchor{f, to};
    // With threshold 0.6 and the pose at 0.7 along f→to, switchedAt is 0.6, which makes the return
    // limit 0.48.
    state_.switchedAt = std::min(move.threshold, fraction(p, f, to));
    state_.previous = std::move(left);
    return target;
}

}  // namespace orvanti
