#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/published.h"
#include "state/app_state.h"
#include "state/settings.h"
#include "ui/settings_ui_state.h"
#include "ui/settings_values.h"

class QComboBox;
class QGraphicsOpacityEffect;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QScrollBar;
class QVBoxLayout;

namespace orvanti {

class Binding;
class Card;
class KeyCap;
class StatusPill;
class StyledButton;
class TextLabel;
class Tween;
class HotKeyRecorder;
class SettingsSection;
class SliderRow;
class ToggleRow;
template <class T>
class Mirror;

// The content of the settings window: the status card, then the sections "Switching screens",
// "Within the same screen", "While typing", "Behavior", "Camera" and "Screens", in a vertical
// scroll area exactly 560 px wide. It keeps no setting of its own: every control is bound to
// `settings`, the status and live reading follow `state`, and the window's interface state lives
// in `ui`. The "Screens" buttons call back into the core. Each time it is shown it reads the
// camera list and the login-item state again. All of them must outlive the view. Main thread
// only.
class SettingsView : public QWidget {
    Q_OBJECT

public:
    static constexpr int contentWidth = 560;
    static constexpr int minimumContentHeight = 360;

    SettingsView(Settings& settings, AppState& state, SettingsUIState& ui,
                 std::function<void()> recalibrate, std::function<void()> calibrateMissing,
                 QWidget* parent = nullptr);
    ~SettingsView() override;

    // The whole form's height at the fixed width: the window's natural height.
    QSize sizeHint() const override;

    // The parts tests and the window reach.
    QScrollArea& scrollArea() const { return *scroll_; }
    Card& statusCard() const { return *statusCard_; }
    StatusPill& statusPill() const { return *statusPill_; }
    HotKeyRecorder& hotKeyRecorder() const { return *recorder_; }
    QComboBox& cameraPicker() const { return *cameraPicker_; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildStatusCard();
    SettingsSection* buildSwitchingScreens();
    SettingsSection* buildWithinScreen();
    SettingsSection* buildWhileTyping();
    SettingsSection* buildBehavior();
    SettingsSection* buildCamera();
    SettingsSection* buildScreens();

    void refreshStatus();
    void refreshScreens();
    void refreshLiveReading();
    void refreshCameras(const std::vector<platform::CameraDevice>& cameras);
    void dim(QWidget& group, QGraphicsOpacityEffect& effect, bool enabled);
    // Reads the login-item service into the switch without registering anything.
    void readLoginItem();
    void loginItemChanged(bool on);

    Settings& settings_;
    AppState& state_;
    SettingsUIState& ui_;
    std::function<void()> recalibrate_;
    std::function<void()> calibrateMissing_;

    QScrollArea* scroll_ = nullptr;
    QScrollBar* indicator_ = nullptr;

    Card* statusCard_ = nullptr;
    StatusPill* statusPill_ = nullptr;
    TextLabel* statusLine_ = nullptr;
    KeyCap* hotKeyCap_ = nullptr;
    QLabel* trackingState_ = nullptr;
    Tween* stroke_ = nullptr;

    QWidget* withinGroup_ = nullptr;
    QGraphicsOpacityEffect* withinDim_ = nullptr;
    SliderRow* typingPause_ = nullptr;
    QGraphicsOpacityEffect* typingDim_ = nullptr;
    HotKeyRecorder* recorder_ = nullptr;
    QComboBox* cameraPicker_ = nullptr;
    Binding* cameraBinding_ = nullptr;
    QLabel* liveText_ = nullptr;
    StatusPill* livePill_ = nullptr;

    QVBoxLayout* displayRows_ = nullptr;
    QWidget* displayList_ = nullptr;
    QHBoxLayout* buttonsBox_ = nullptr;
    std::vector<StyledButton*> buttons_;
    std::vector<ScreensButton> shownButtons_;

    // Set while the view writes the service's own answer into the switch: that is no request.
    bool readingLoginItem_ = false;

    // Declared last: destroyed first, before any widget they update.
    std::unique_ptr<Mirror<bool>> enabled_;
    std::unique_ptr<Mirror<std::vector<Display>>> displays_;
    std::unique_ptr<Mirror<CalibrationTable>> calibration_;
    std::unique_ptr<Mirror<std::vector<std::string>>> drifted_;
    std::unique_ptr<Mirror<bool>> layoutChanged_;
    std::unique_ptr<Mirror<std::optional<Pose>>> pose_;
    std::unique_ptr<Mirror<std::optional<std::string>>> gazeDisplay_;
    std::vector<Subscription> subscriptions_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace orvanti
