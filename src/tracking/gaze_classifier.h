#pragma once

#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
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
// The core writes `current`, `previous`, `anchor` and `candidate` directly when it restarts or
// pauses switching; the other fields belong to update(). Every move considered is written to the
// tracking log.
class GazeClassifier {
public:
    struct Anchor {
        CalPoint from;  // the previous display's dot nearest to the pose at the switch
        CalPoint to;    // the new display's dot nearest to `from`
        friend bool operator==(const Anchor&, const Anchor&) = default;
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

    std::optional<std::string> current;
    std::optional<std::string> previous;
    std::optional<Anchor> anchor;
    double switchedAt = 0;  // a fraction along the anchor line, not a time
    std::optional<std::string> candidate;
    double candidateSince = 0;
    double candidateSeen = 0;
    double lastSwitchAt = -std::numeric_limits<double>::infinity();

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
};

}  // namespace orvanti
