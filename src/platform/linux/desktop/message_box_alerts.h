#pragma once

#include "platform/alerts.h"

namespace orvanti::desktop {

// Alerts as message boxes of their own (no parent window, so nothing else is blocked), brought
// to the front; each returns at once. Main thread only; needs a QApplication.
class MessageBoxAlerts final : public platform::Alerts {
public:
    void show(platform::Alert alert, std::function<void()> dismissed) override;
};

}  // namespace orvanti::desktop
