#pragma once

#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tracking/pose.h"
#include "tracking/screen_calibration.h"

namespace orvanti {

// Display UUID to that display's calibration dots, shifted for the current head position. Walked
// in key order, which settles ties between equally near displays and equal scores.
using ScreenDots = std::map<std::string, std::vector<CalPoint>>;

// Decides, once per tracked frame, whether the user has turned from the display in use to another
// one. Works in the (yaw, pitch) plane of head directions, in degrees. Main thread only.
//
// Its state is its own: the core starts it over on a display (restart()) or drops the display it
// is waiting on (hold()); the rest belongs to update(). Every move considered is written to the
// tracking log.
class GazeClassifier {
public:
    struct Anchor {
        CalPoint from;  // the previous display's dot nearest to the pose at the switch
        CalPoint to;    // the new display's dot nearest to `from`
        friend bool operator==(const Anchor&, const Anchor&) = default;
    };

    // Where the classifier stands between two frames.
    struct State {
        // The display in use.
        std::optional<std::string> current{};
        // The display left at the last switch, while a turn back to it is judged along `anchor`.
        std::optional<std::string> previous{};
        std::optional<Anchor> anchor{};
        double switchedAt = 0;  // a fraction along the anchor line, not a time
        // The display the user seems to turn to, waiting for its dwell, since when and when it
        // last qualified.
        std::optional<std::string> candidate{};
        double candidateSince = 0;
        double candidateSeen = 0;
        double lastSwitchAt = -std::numeric_limits<double>::infinity();
        friend bool operator==(const State&, const State&) = default;
    };

    // Asked per display examined on the line: true when the eyes agree the user looks there,
    // false when they disagree, none without an opinion.
    using EyeVote = std::function<std::optional<bool>(const std::string& display)>;

    static constexpr double returnBand = 0.12;
    static constexpr double eyeBand = 0.25;
    static constexpr double verticalExtraSwitch = 0.15;
    static constexpr double verticalExtraDwell = 0.3;
    static constexpr double verticalReturnBand = 0.2;
    static constexpr double minStay = 0.4;
    static constexpr double offLineMin = 5;
    static constexpr double offLineFraction = 0.5;
    static constexpr double thresholdCap = 0.9;
    static constexpr double reachFactor = 0.8;
    static constexpr double smallestReach = 12;
    static constexpr double offLineHold = 0.25;
    static constexpr double degenerate = 1e-9;

    GazeClassifier() = default;
    // Goes on from where another classifier stood.
    explicit GazeClassifier(State state) : state_(std::move(state)) {}

    const State& state() const { return state_; }
    const std::optional<std::string>& current() const { return state_.current; }
    const std::optional<std::string>& candidate() const { return state_.candidate; }

    // Starts over on that display (none: the next update adopts the nearest one): no switch to
    // turn back from, no candidate. The minimum stay after the last switch still holds.
    void restart(const std::optional<std::string>& display);
    // Drops the candidate, for a frame that may not switch: its dwell starts again.
    void hold();

    // One frame: the distance-normalised pose (yaw and pitch only), the dots table, the dwell in
    // seconds, the switch point (fraction of the way), the media-clock time and an optional eye
    // vote. Gives the display to switch to, or none.
    std::optional<std::string> update(const Pose& pose, const ScreenDots& screens, double dwell,
                                      double switchPoint, double now, const EyeVote& eyeVote = {});

    // The display whose nearest dot is closest to the pose; the first listed wins ties. A pose
    // that is not finite gets the first display with dots, so that update() finds it lost.
    static std::optional<std::string> nearestScreen(const Pose& pose, const ScreenDots& screens);
    // The dot closest to the pose, the first of equals; none for no dots.
    static std::optional<CalPoint> nearestDot(const Pose& pose, const std::vector<CalPoint>& dots);
    static std::optional<CalPoint> nearestDot(CalPoint point, const std::vector<CalPoint>& dots);
    // Mean yaw and pitch; (0, 0) for no dots.
    static CalPoint centroid(const std::vector<CalPoint>& dots);
    // Smallest distance between dots of two different displays; infinity with fewer than two
    // displays with dots.
    static double gap(const ScreenDots& screens);
    // Smallest distance between two of the given points; infinity for fewer than two.
    static double minSeparation(const std::map<std::string, CalPoint>& centres);

private:
    struct Move;
    // No switch to turn back from, no candidate.
    void forgetSwitch();
    // Whether the pose lies too far from every dot to say anything.
    static bool lost(CalPoint p, const ScreenDots& screens, const std::vector<CalPoint>& nearest);
    // The best qualifying move from `currentEntry` (f: its dot nearest to the pose) for this
    // frame, if any; notes whether the candidate was seen off its line.
    std::optional<Move> bestMove(CalPoint p, CalPoint f, const ScreenDots& screens,
                                 const ScreenDots::value_type& currentEntry, double switchPoint,
                                 const EyeVote& eyeVote, bool& candidateOffLine) const;
    // One display judged as a move from the current display's dot f.
    Move judge(CalPoint p, CalPoint f, CalPoint c, const ScreenDots::value_type& entry,
               double acrossThreshold, double verticalThreshold, const EyeVote& eyeVote) const;
    // Follows the candidate: whether the move has been held for its dwell and the last switch
    // is long enough ago.
    bool held(const Move& move, double dwell, double now);
    // Switches to the move's display; gives its UUID.
    std::string switchTo(const Move& move, CalPoint p, CalPoint f, const ScreenDots& screens,
                         double now);

    State state_;
};

}  // namespace orvanti
