#include "platform/sim/gaze_dot_view.h"

namespace orvanti::sim {

void GazeDotView::show(Point at) {
    if (screens_) {
        bool onScreen = false;
        for (const auto& screen : screens_->screens()) onScreen |= screen.bounds.contains(at);
        if (!onScreen) return;
    }
    visible_ = true;
    position_ = at;
    ++shows_;
}

}  // namespace orvanti::sim
