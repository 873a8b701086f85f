/*
 * show() records the point and counts the show, unless a given source lists no screens.
 */
#include "platform/sim/gaze_dot_view.h"

namespace orvanti::sim {

void GazeDotView::show(Point at) {
    if (screens_ && screens_->screens().empty()) return;
    visible_ = true;
    position_ = at;
    ++shows_;
}

}  // namespace orvanti::sim
