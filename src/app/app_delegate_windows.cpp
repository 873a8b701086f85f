// The onboarding and settings windows, and the start and end of a calibration.
#include <QCloseEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "app/app_delegate.h"

namespace orvanti {

namespace {

// Stands in for a window whose content is not built yet; says so, and reports its closing.
class PlaceholderWindow final : public QWidget {
public:
    PlaceholderWindow(const QString& title, const QString& text, std::function<void()> closing)
        : closing_(std::move(closing)) {
        setWindowTitle(title);
        auto* layout = new QVBoxLayout(this);
        auto* label = new QLabel(text, this);
        label->setWordWrap(true);
        layout->addWidget(label);
        resize(420, 160);
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        QWidget::closeEvent(event);
        if (closing_) closing_();
    }

private:
    std::function<void()> closing_;
};

void bringForward(QWidget& window) {
    window.show();
    window.raise();
    window.activateWindow();
}

}  // namespace

void AppDelegate::calibrate(const std::vector<Display>& /*displays*/) {}

void AppDelegate::startCalibration() {
    calibrate(displays);
}

void AppDelegate::calibrateMissing() {
    calibrate(uncalibratedDisplays());
}

void AppDelegate::calibrationFinished(std::optional<CalibrationTable> /*results*/) {}

void AppDelegate::showOnboarding() {
    if (!onboardingWindow) {
        onboardingWindow = std::make_unique<PlaceholderWindow>(
            "Welcome to Orvanti",
            "Orvanti is running. Use its menu in the panel's status area to calibrate your "
            "displays and to pause tracking.",
            weakly([this] { closeOnboarding(); }));
    }
    bringForward(*onboardingWindow);
}

void AppDelegate::closeOnboarding() {
    if (quitting) return;
    settings.defaults.setBool("onboardingCompleted", true);
    onboarding.reset();
    // Called from the window's own close handling: it goes once that has returned.
    if (onboardingWindow) onboardingWindow.release()->deleteLater();
    refresh();
}

void AppDelegate::showSettings() {
    if (!settingsWindow) {
        settingsWindow = std::make_unique<PlaceholderWindow>(
            "Orvanti Settings", "The settings are not available in this version yet.", nullptr);
    }
    bringForward(*settingsWindow);
}

bool AppDelegate::onboardingOnCalibrationPage() const {
    return false;
}

}  // namespace orvanti
