#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <functional>

#include "core/published.h"
#include "ui/onboarding_flow.h"
#include "widgets/animation.h"
#include "widgets/card.h"
#include "widgets/text_label.h"

namespace orvanti {

class DropShadow;
class IconBadge;
class StatusPill;
class StyledButton;
class SymbolView;
class ToggleSwitch;

// The small views the onboarding pages are built from. Each takes its texts from the page; those
// that change with the state (a step's status, a permission, a checklist task) animate the change
// with a critically damped spring that finishAnimations() ends at once.

// A sidebar entry: a round marker (checkmark when done, else the number) and the step's title, on
// a white rounded background while current.
class StepItem : public QWidget {
    Q_OBJECT

public:
    static constexpr double markerSize = 22;
    static constexpr double itemHeight = 36;  // 22 + 7 above and below

    StepItem(int number, QString title, StepStatus status, QWidget* parent = nullptr);

    StepStatus status() const { return status_; }
    void setStatus(StepStatus status);
    // The symbol in the marker ("checkmark" when done), else empty: the number shows.
    QString markerSymbol() const;
    void finishAnimations() { current_.finish(); }

    // A single click on the entry.
    std::function<void()> onTap;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void presenceChanged();

    int number_;
    QString title_;
    StepStatus status_;
    DropShadow* shadow_ = nullptr;
    Tween current_;  // 1 while current: the background's presence
    bool pressed_ = false;
};

// A numbered card of the welcome page telling one step of how the system works.
class HowStep : public Card {
    Q_OBJECT

public:
    static constexpr int cardHeight = 150;

    HowStep(int number, const QString& icon, const QString& title, const QString& text,
            QWidget* parent = nullptr);
};

// A numbered item of the calibration page telling what to expect.
class ExpectStep : public QWidget {
    Q_OBJECT

public:
    ExpectStep(int number, const QString& text, QWidget* parent = nullptr);
};

// A permission card: the icon, the title with an "Allowed"/"Needed" pill, why it is needed, a
// detail when there is one, and, while not granted, the button that asks for it.
class PermissionRow : public Card {
    Q_OBJECT

public:
    PermissionRow(const QString& icon, const QString& title, const QString& why, bool granted,
                  const QString& buttonTitle, std::function<void()> action,
                  QWidget* parent = nullptr);

    bool granted() const { return granted_; }
    void setGranted(bool granted);
    void setButtonTitle(const QString& title);
    // A line below why, in the warning colour; empty: none.
    void setDetail(const QString& detail);
    TextLabel* detail() const { return detail_; }
    StyledButton* button() const { return button_; }
    StatusPill* pill() const { return pill_; }
    IconBadge* badge() const { return badge_; }
    void finishAnimations() { tint_.finish(); }

private:
    void applyTint();

    bool granted_;
    IconBadge* badge_;
    StatusPill* pill_;
    TextLabel* detail_;
    StyledButton* button_;
    Tween tint_;  // 0 needed … 1 allowed
};

// A settings-page tile: icon and title, a two-line text, the control at the bottom; always 116
// pixels high whatever its text.
class SettingTile : public Card {
    Q_OBJECT

public:
    static constexpr int tileHeight = 116;

    SettingTile(const QString& icon, const QString& title, const QString& text, QWidget* control,
                QWidget* parent = nullptr);

    TextLabel* textLabel() const { return text_; }

private:
    TextLabel* text_;
};

// "On"/"Off" and a switch, bound to a stored flag.
class ToggleControl : public QWidget {
    Q_OBJECT

public:
    explicit ToggleControl(Published<bool>& isOn, QWidget* parent = nullptr);

    ToggleSwitch* toggle() const { return switch_; }
    QString stateText() const;

private:
    TextLabel* label_;
    ToggleSwitch* switch_;
    Subscription following_;
};

// Text that can be struck through with a line of its own colour.
class StruckTextLabel : public TextLabel {
    Q_OBJECT

public:
    using TextLabel::TextLabel;

    void setStrike(const QColor& color);  // an invalid colour: no strike
    bool struck() const { return strike_.isValid(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor strike_;
};

// A checklist task of the try-it page: an empty circle, or a filled checkmark and struck-through
// text once done.
class TaskRow : public QWidget {
    Q_OBJECT

public:
    TaskRow(bool done, const QString& text, QWidget* parent = nullptr);

    bool done() const { return done_; }
    void setDone(bool done);
    void setText(const QString& text);
    QString text() const { return text_->text(); }
    const QString& symbol() const;
    StruckTextLabel* label() const { return text_; }
    void finishAnimations() { change_.finish(); }

private:
    void apply();

    bool done_;
    SymbolView* symbol_;
    StruckTextLabel* text_;
    Tween change_;  // 0 open … 1 done
};

// An information row of the done page: badge, title and text; no card of its own.
class InfoRow : public QWidget {
    Q_OBJECT

public:
    InfoRow(const QString& icon, const QString& title, const QString& text,
            QWidget* parent = nullptr);

    void setText(const QString& text);
    TextLabel* textLabel() const { return text_; }

private:
    TextLabel* text_;
};

}  // namespace orvanti
