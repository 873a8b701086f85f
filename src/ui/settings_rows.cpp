/*
 * Builds the pieces of the settings form. A section stacks its header, a rounded card whose inner
 * column takes the rows, and an optional footer. A row lays its title, info button and hint beside
 * a control it adopts. Toggle and slider rows build on that row: a toggle row passes in a small
 * switch bound to a Bool, and a slider row passes a value capsule as the control, puts a captioned
 * slider below it, and updates the capsule's text from the stored number through a subscription.
 */
#include "ui/settings_rows.h"

#include <QHBoxLayout>
#include <QPainter>

#include "ui/info_button.h"
#include "widgets/controls.h"
#include "widgets/strings.h"

namespace orvanti {

SettingsSection::SettingsSection(QWidget* header, QWidget* footer, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    // Header and footer get 4 px side insets, so they sit slightly in from the card's edges.
    auto* headerBox = new QHBoxLayout;
    headerBox->setContentsMargins(4, 0, 4, 0);
    headerBox->addWidget(header);
    layout->addLayout(headerBox);

    card_ = new Card(12, Theme::surface, Theme::border, this);
    content_ = new QVBoxLayout(card_);
    content_->setContentsMargins(16, 13, 16, 13);
    content_->setSpacing(11);
    layout->addWidget(card_);

    if (footer) {
        auto* footerBox = new QHBoxLayout;
        footerBox->setContentsMargins(4, 0, 4, 0);
        footerBox->addWidget(footer);
        layout->addLayout(footerBox);
    }
}

void SettingsSection::add(QWidget* content) {
    content_->addWidget(content);
}

SectionHeader::SectionHeader(const QString& icon, const QString& title,
                             const std::optional<QString>& info, SettingsUIState* ui,
                             QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    // The label: the symbol, then the title.
    auto* label = new QHBoxLayout;
    label->setSpacing(6);
    label->addWidget(new SymbolView(icon, 14, Theme::ink, SymbolWeight::semibold, this));
    auto* text = new TextLabel(title, themeFont(13, QFont::DemiBold), Theme::ink, this);
    text->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    label->addWidget(text);
    layout->addLayout(label);

    // The info button needs both the explanation and the state that keeps the open popover; with
    // either one missing, the header shows the label alone.
    if (info && ui) {
        info_ = new InfoButton(sectionInfoId(title.toStdString()), *info, *ui, this);
        layout->addWidget(info_);
    }
    layout->addStretch(1);
}

SettingsRow::SettingsRow(const QString& title, const std::optional<QString>& hint,
                         const QString& info, SettingsUIState& ui, QWidget* control,
                         QWidget* parent)
    : QWidget(parent), control_(control) {
    // The same id names the row and its info button, so the row found by name and its popover
    // always match.
    const auto id = rowInfoId(
        title.toStdString(), hint ? std::optional<std::string>(hint->toStdString()) : std::nullopt);
    setObjectName(qs(id));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(4);
    auto* titleLabel = new TextLabel(title, themeFont(TextStyle::body), Theme::ink, this);
    titleLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    titleLine->addWidget(titleLabel);
    info_ = new InfoButton(id, info, ui, this);
    titleLine->addWidget(info_);
    titleLine->addStretch(1);
    text->addLayout(titleLine);
    if (hint) {
        text->addWidget(
            new TextLabel(*hint, themeFont(TextStyle::caption), Theme::inkSecondary, this));
    }
    // The text takes the room the control leaves, its hint wrapping there.
    layout->addLayout(text, 1);
    // The control may arrive without a parent; here it becomes this row's child, placed at the
    // trailing edge and centred vertically.
    control_->setParent(this);
    layout->addWidget(control_, 0, Qt::AlignVCenter);
}

ToggleRow::ToggleRow(const QString& title, const std::optional<QString>& hint, const QString& info,
                     SettingsUIState& ui, Published<bool>& isOn, QWidget* parent)
    : SettingsRow(title, hint, info, ui, new ToggleSwitch(ToggleSwitch::Size::small), parent) {
    toggle().setAccessibleName(title);
    bindChecked(isOn, &toggle());
}

ToggleSwitch& ToggleRow::toggle() const {
    // The cast relies on the constructor, which always hands the base a ToggleSwitch as the
    // control.
    return static_cast<ToggleSwitch&>(control());
}

ValueCapsule::ValueCapsule(QWidget* parent) : TextChip({}, {.padH = 8, .padV = 2}, parent) {}

void ValueCapsule::paintChip(QPainter& painter, const QRectF& chip) const {
    // A corner radius of half the height gives the capsule fully round ends.
    paintRoundedBox(painter, chip, chip.height() / 2, Theme::accentSoft, Qt::transparent, 0);
}

QColor ValueCapsule::textColor() const {
    return Theme::accent;
}

SliderRow::SliderRow(const QString& title, const std::optional<QString>& hint, const QString& info,
                     SettingsUIState& ui, Published<double>& value, Range range, const QString& low,
                     const QString& high, std::function<std::string(double)> format,
                     QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    // The capsule is the inner row's control, so the current value sits at the trailing edge of
    // the title line.
    value_ = new ValueCapsule;
    row_ = new SettingsRow(title, hint, info, ui, value_, this);
    // Taking the inner row's name lets the whole slider row be found by the same id as its title
    // line.
    setObjectName(row_->objectName());
    layout->addWidget(row_);

    auto* line = new CaptionedSlider(value, range, low, high, this);
    slider_ = line->slider();
    slider_->setAccessibleName(title);
    layout->addWidget(line);

    // `format` turns each delivered value into the capsule's text, e.g. formatMilliseconds gives
    // 450 → "450 ms". The subscription is held in a member, so it lasts as long as the row.
    subscription_ = value.subscribeNow(
        [this, format = std::move(format)](double v) { value_->setText(qs(format(v))); });
}

}  // namespace orvanti
