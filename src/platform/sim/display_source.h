#pragma once

#include <utility>
#include <vector>

#include "core/published.h"
#include "platform/display_source.h"

namespace orvanti::sim {

// A scripted screen list: tests set it and every subscriber hears of the change.
class DisplaySource final : public platform::DisplaySource {
public:
    DisplaySource() = default;
    explicit DisplaySource(std::vector<platform::Screen> screens) : screens_(std::move(screens)) {}

    std::vector<platform::Screen> screens() const override { return screens_; }
    Subscription subscribeChanges(std::function<void()> onChange) override;

    // Replaces the list, then notifies (also when nothing changed, like a repeated layout event).
    void setScreens(std::vector<platform::Screen> screens);

    // A screen with a uuid and a handle derived from its id.
    static platform::Screen screen(std::uint32_t id, std::string uuid, std::string name,
                                   Rect bounds);

private:
    std::vector<platform::Screen> screens_;
    Published<int> changes_{0};  // only its subscriptions are used
};

}  // namespace orvanti::sim
