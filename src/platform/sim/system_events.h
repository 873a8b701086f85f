#pragma once

#include <map>
#include <memory>
#include <vector>

#include "core/clock.h"
#include "platform/system_events.h"

namespace orvanti::sim {

// Events fired by the test; input ages measured on the given clock from input() calls.
class SystemEvents final : public platform::SystemEvents {
public:
    explicit SystemEvents(const Clock& clock) : clock_(clock) {}

    Subscription observe(std::function<void(platform::SystemEvent)> handler) override;
    Subscription observeLeftMouseDown(std::function<void(std::optional<Point>)> handler) override;
    std::optional<double> secondsSinceLastEvent(platform::InputEventType type) const override;
    std::uint32_t pressedMouseButtons() const override { return pressed_; }

    void fire(platform::SystemEvent event);
    // A user's left click: counts as a left-mouse-down input and is reported to the observers.
    void fireLeftMouseDown(std::optional<Point> location);
    // An input event of the type happening now.
    void input(platform::InputEventType type) { last_[type] = clock_.media(); }
    void setPressedMouseButtons(std::uint32_t mask) { pressed_ = mask; }

private:
    template <class Fn>
    struct Handlers {
        std::uint64_t nextId = 0;
        std::map<std::uint64_t, std::shared_ptr<Fn>> list;
    };
    template <class Fn>
    static Subscription add(const std::shared_ptr<Handlers<Fn>>& handlers, Fn fn);
    template <class Fn, class... Args>
    static void call(const std::shared_ptr<Handlers<Fn>>& handlers, const Args&... args);

    const Clock& clock_;
    std::map<platform::InputEventType, double> last_;
    std::uint32_t pressed_ = 0;
    using EventFn = std::function<void(platform::SystemEvent)>;
    using ClickFn = std::function<void(std::optional<Point>)>;
    std::shared_ptr<Handlers<EventFn>> events_ = std::make_shared<Handlers<EventFn>>();
    std::shared_ptr<Handlers<ClickFn>> clicks_ = std::make_shared<Handlers<ClickFn>>();
};

}  // namespace orvanti::sim
