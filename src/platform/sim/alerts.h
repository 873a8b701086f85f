#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "platform/alerts.h"

namespace orvanti::sim {

// Records every alert; each stays open until the test dismisses it.
class Alerts final : public platform::Alerts {
public:
    void show(platform::Alert alert, std::function<void()> dismissed) override;

    // Every alert shown, oldest first.
    const std::vector<platform::Alert>& shown() const { return shown_; }
    // The alerts still open, oldest first.
    std::vector<platform::Alert> open() const;
    // The user dismisses the oldest open alert; false when none is open.
    bool dismiss();

private:
    struct Open {
        platform::Alert alert;
        std::function<void()> dismissed;
    };
    std::vector<platform::Alert> shown_;
    std::vector<Open> open_;
};

}  // namespace orvanti::sim
