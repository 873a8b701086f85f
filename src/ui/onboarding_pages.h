#pragma once

#include <QString>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "core/published.h"
#include "state/app_state.h"
#include "state/settings.h"
#include "ui/onboarding_flow.h"
#include "ui/onboarding_layout.h"
#include "ui/onboarding_model.h"

class QComboBox;
class QVBoxLayout;

namespace orvanti {

class Binding;
class Card;
class DisplayMap;
class IconBadge;
class InfoRow;
class PermissionRow;
class StatusPill;
class StyledButton;
class SymbolView;
class TaskRow;
class TextLabel;
class ToggleSwitch;

// What every page reads and calls.
struct OnboardingContext {
    OnboardingModel& model;
    Settings& settings;
    AppState& state;
    const OnboardingActions& actions;

    OnboardingFlow flow() const { return OnboardingFlow(model, settings, state); }
};

// One page of the onboarding window: a column aligned to the leading edge that opens with the
// step's header. A page shows the state of the model, the settings and the live state; it watches
// the values it reads and shows them again once per pass of the event loop after any of them is
// assigned (values announce before they store, so the page waits until they have).
class OnboardingPage : public QWidget {
    Q_OBJECT

public:
    using Step = OnboardingModel::Step;
    static constexpr int padding = 44;  // left, right and top

    Step step() const { return step_; }
    // Shows the current state now instead of on the next pass of the event loop.
    void refreshNow();
    // Ends the page's own animations (rows, map).
    virtual void finishAnimations() {}

    // The page of a step.
    static OnboardingPage* make(Step step, const OnboardingContext& context,
                                QWidget* parent = nullptr);

protected:
    OnboardingPage(Step step, const OnboardingContext& context, int spacing, QWidget* parent);

    template <class T>
    void watch(Published<T>& value) {
        watched_.push_back(value.subscribe([this](const T&) { refresher_.request(); }));
    }
    virtual void refresh() {}

    void add(QWidget* widget, int stretch = 0, Qt::Alignment alignment = {});
    // The block that opens every page: "STEP n OF 6", the title and the subtitle.
    QWidget* header(const QString& title, const QString& subtitle);
    // The pause shortcut as running text names it ("Shift+Super+G"); key caps show display().
    QString hotKeyText() const;
    // A symbol beside a text, the way a labelled line shows.
    static QWidget* symbolLabel(const QString& symbol, const QString& text, const QFont& font,
                                const QColor& color);
    // A card of the pages: radius 16, white, with the border colour.
    static Card* pageCard();

    OnboardingContext context_;

private:
    Step step_;
    QVBoxLayout* stack_;
    onboarding::DeferredCall refresher_{this, [this] { refresh(); }};
    std::vector<Subscription> watched_;
};

class WelcomePage : public OnboardingPage {
    Q_OBJECT

public:
    WelcomePage(const OnboardingContext& context, QWidget* parent = nullptr);
    TextLabel* controlText() const { return controlText_; }

protected:
    void refresh() override;

private:
    TextLabel* controlText_;
};

class PermissionsPage : public OnboardingPage {
    Q_OBJECT

public:
    PermissionsPage(const OnboardingContext& context, QWidget* parent = nullptr);
    PermissionRow* cameraRow() const { return camera_; }
    PermissionRow* accessibilityRow() const { return accessibility_; }
    bool showsAllSet() const;
    bool showsHint() const;
    void finishAnimations() override;

protected:
    void refresh() override;

private:
    PermissionRow* camera_;
    PermissionRow* accessibility_;
    QWidget* allSet_;
    QWidget* hint_;
};

class CalibrationPage : public OnboardingPage {
    Q_OBJECT

public:
    struct DisplayRowView {
        QString icon;
        QString name;
        QString pill;
    };

    CalibrationPage(const OnboardingContext& context, QWidget* parent = nullptr);
    QComboBox* cameraPicker() const { return picker_; }
    StatusPill* cameraPill() const { return pill_; }
    std::vector<DisplayRowView> displayRows() const;
    bool showsNoDisplay() const;
    StyledButton* calibrateAgain() const { return again_; }
    TextLabel* tip() const { return tip_; }
    QWidget* actionRow() const { return actions_; }

protected:
    void refresh() override;

private:
    void rebuildDisplays();
    void rebuildCameras();

    QComboBox* picker_;
    Binding* pickerBinding_;
    std::vector<platform::CameraDevice> shownCameras_;
    StatusPill* pill_;
    Card* displayCard_;
    QVBoxLayout* displayList_;
    struct DisplayRowWidgets {
        IconBadge* badge;
        TextLabel* name;
        StatusPill* pill;
    };
    std::vector<Display> shownDisplays_;
    std::vector<DisplayRowWidgets> displayRows_;
    bool displaysBuilt_ = false;
    QWidget* noDisplay_;
    QWidget* actions_;
    StyledButton* again_;
    TextLabel* tip_;
};

class SettingsPage : public OnboardingPage {
    Q_OBJECT

public:
    SettingsPage(const OnboardingContext& context, QWidget* parent = nullptr);
};

class TryItPage : public OnboardingPage {
    Q_OBJECT

public:
    TryItPage(const OnboardingContext& context, QWidget* parent = nullptr);
    DisplayMap* map() const { return map_; }
    SymbolView* facingSymbol() const { return facingSymbol_; }
    TextLabel* facingText() const { return facingText_; }
    // The checklist's rows as shown (hidden ones left out).
    std::vector<TaskRow*> tasks() const;
    bool showsWarning() const;
    void finishAnimations() override;

protected:
    void refresh() override;

private:
    DisplayMap* map_;
    SymbolView* facingSymbol_;
    TextLabel* facingText_;
    TaskRow* other_;
    TaskRow* back_;
    TaskRow* pause_;
    QWidget* warning_;
};

class DonePage : public OnboardingPage {
    Q_OBJECT

public:
    DonePage(const OnboardingContext& context, QWidget* parent = nullptr);
    InfoRow* shortcutRow() const { return shortcut_; }
    ToggleSwitch* launchToggle() const { return launch_; }

protected:
    void refresh() override;

private:
    InfoRow* shortcut_;
    ToggleSwitch* launch_;
};

}  // namespace orvanti
