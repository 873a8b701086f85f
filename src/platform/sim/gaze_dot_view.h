#pragma once

#include <optional>

#include "platform/display_source.h"
#include "platform/gaze_dot_view.h"

namespace orvanti::sim {

// Records where the dot is, a point outside every screen included (the dot is there, out of
// sight). Built on a display source, it ignores every point while no screen is listed, as the
// desktop's dot does; built without one, there is always a screen.
class GazeDotView final : public platform::GazeDotView {
public:
    GazeDotView() = default;
    explicit GazeDotView(const platform::DisplaySource& screens) : screens_(&screens) {}

    void show(Point at) override;
    void hide() override {
        visible_ = false;
        ++hides_;
    }

    bool visible() const { return visible_; }
    // The last point shown (kept while hidden); none before the first.
    std::optional<Point> position() const { return position_; }
    int shows() const { return shows_; }
    int hides() const { return hides_; }

private:
    const platform::DisplaySource* screens_ = nullptr;
    bool visible_ = false;
    std::optional<Point> position_;
    int shows_ = 0;
    int hides_ = 0;
};

}  // namespace orvanti::sim
