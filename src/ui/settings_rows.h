#pragma once

#include <QSlider>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "core/published.h"
#include "ui/settings_ui_state.h"
#include "widgets/captioned_slider.h"
#include "widgets/text_chip.h"

namespace orvanti {

class Card;
class InfoButton;
class TextLabel;
class ToggleSwitch;

// A titled group of the settings form: the header, then the rows on a card (corner radius 12,
// white, outlined), then an optional footer.
class SettingsSection : public QWidget {
    Q_OBJECT

public:
    SettingsSection(QWidget* header, QWidget* footer = nullptr, QWidget* parent = nullptr);

    // Adds a row (or a divider, or a group of rows) below the others.
    void add(QWidget* content);
    QVBoxLayout& contentLayout() const { return *content_; }
    Card& card() const { return *card_; }

private:
    Card* card_;
    QVBoxLayout* content_;
};

// A section's title with its symbol, and an info button when it has an explanation and a state
// to keep the popover in.
class SectionHeader : public QWidget {
    Q_OBJECT

public:
    SectionHeader(const QString& icon, const QString& title,
                  const std::optional<QString>& info = std::nullopt, SettingsUIState* ui = nullptr,
                  QWidget* parent = nullptr);

    InfoButton* infoButton() const { return info_; }

private:
    InfoButton* info_ = nullptr;
};

// One setting: the title with its info button, the hint below it, and the control at the
// trailing edge. Named after its info id (title followed by the hint), which tests use too.
class SettingsRow : public QWidget {
    Q_OBJECT

public:
    SettingsRow(const QString& title, const std::optional<QString>& hint, const QString& info,
                SettingsUIState& ui, QWidget* control, QWidget* parent = nullptr);

    InfoButton& infoButton() const { return *info_; }
    QWidget& control() const { return *control_; }

private:
    InfoButton* info_;
    QWidget* control_;
};

// A row whose control is a small switch bound to a stored Bool.
class ToggleRow : public SettingsRow {
    Q_OBJECT

public:
    ToggleRow(const QString& title, const std::optional<QString>& hint, const QString& info,
              SettingsUIState& ui, Published<bool>& isOn, QWidget* parent = nullptr);

    ToggleSwitch& toggle() const;
};

// The current value of a slider row, in accent on a soft accent capsule.
class ValueCapsule : public TextChip {
    Q_OBJECT

public:
    explicit ValueCapsule(QWidget* parent = nullptr);

protected:
    void paintChip(QPainter& painter, const QRectF& chip) const override;
    QColor textColor() const override;
};

// A row showing a stored number in its format, over a slider that changes it in steps.
class SliderRow : public QWidget {
    Q_OBJECT

public:
    using Range = CaptionedSlider::Range;

    SliderRow(const QString& title, const std::optional<QString>& hint, const QString& info,
              SettingsUIState& ui, Published<double>& value, Range range, const QString& low,
              const QString& high, std::function<std::string(double)> format,
              QWidget* parent = nullptr);

    SettingsRow& row() const { return *row_; }
    QSlider& slider() const { return *slider_; }
    ValueCapsule& value() const { return *value_; }

private:
    SettingsRow* row_;
    ValueCapsule* value_;
    QSlider* slider_;
    Subscription subscription_;
};

}  // namespace orvanti
