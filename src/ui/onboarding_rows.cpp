/*
 * Builds the onboarding window's rows and cards: step-list items, how-to cards, numbered
 * expectation lines, permission rows, setting tiles, toggle controls, checklist rows and info
 * rows. StepItem, PermissionRow and TaskRow each keep a status or flag plus a spring Curve that
 * runs between 0 and 1. Their setters change the flag and the curve's target, and the curve's
 * callback repaints or recolours by mixing two theme colours by its value. Their constructors call
 * jumpTo with the starting end and then apply the look once, so nothing animates on first show.
 * ToggleControl and the switches follow a Published<bool> through a subscription and bindChecked.
 */
#include "ui/onboarding_rows.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>
#include <cmath>
#include <utility>

#include "widgets/binding.h"
#include "widgets/icon_badge.h"
#include "widgets/layouts.h"
#include "widgets/shadow.h"
#include "widgets/status_pill.h"
#include "widgets/styled_button.h"
#include "widgets/symbol.h"
#include "widgets/theme.h"
#include "widgets/toggle_switch.h"

namespace orvanti {

namespace {

// Every state change of the rows moves on the same spring.
constexpr double rowSpring = 0.5;

// A number centred in a filled circle (the calibration page's items).
class NumberDot : public QWidget {
public:
    NumberDot(int number, double side, QWidget* parent = nullptr)
        : QWidget(parent), number_(number) {
        // The side is rounded up to whole pixels. The calibration items pass 22, which stays 22.
        const int s = static_cast<int>(std::ceil(side));
        setFixedSize(s, s);
        // The widget font is what drawText uses in paintEvent.
        setFont(themeFont(12, QFont::Bold));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::accentSoft);
        painter.drawEllipse(QRectF(rect()));
        painter.setPen(Theme::accent);
        // The number is centred in the full rectangle in the accent colour, over the soft-accent
        // disc.
        painter.drawText(QRectF(rect()), Qt::AlignCenter, QString::number(number_));
    }

private:
    int number_;
};

}  // namespace

// --- StepItem ---

StepItem::StepItem(int number, QString title, StepStatus status, QWidget* parent)
    : QWidget(parent),
      number_(number),
      title_(std::move(title)),
      status_(status),
      current_(
          Curve::spring(rowSpring), [this] { presenceChanged(); }, this) {
    // The width expands to fill the list while the height stays fixed at itemHeight.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(static_cast<int>(itemHeight));
    setCursor(Qt::PointingHandCursor);
    // A single faint shadow layer. Its opacity follows current_, so the shadow fades in and out
    // with the highlight.
    shadow_ = new DropShadow(*this, {{QColor::fromRgbF(0, 0, 0, 0.05f), 3, {0, 1}}}, 9);
    // The curve starts at its end value, 1 for the current step and 0 for any other, so no
    // animation runs on creation.
    current_.jumpTo(status == StepStatus::current ? 1 : 0);
    // Called once by hand, so the shadow opacity matches the starting value before any curve
    // callback has run.
    presenceChanged();
}

// Runs on each curve step: the shadow opacity follows the presence value and the box repaints.
void StepItem::presenceChanged() {
    shadow_->setOpacity(current_.value());
    update();
}

void StepItem::setStatus(StepStatus status) {
    // An unchanged status returns early, so the highlight animation is not restarted.
    if (status == status_) return;
    status_ = status;
    // Only the highlight animates. update() repaints the marker and title in the new status at
    // once.
    current_.setTarget(status == StepStatus::current ? 1 : 0);
    update();
}

QString StepItem::markerSymbol() const {
    // The checkmark is returned only for a done step, and an empty string for any other status.
    return status_ == StepStatus::done ? QStringLiteral("checkmark") : QString();
}

QSize StepItem::sizeHint() const {
    // Measured with the DemiBold font used for the current step. The formula is 10 padding, the
    // marker, 10 gap, the title, then 10 trailing; with a title 80 wide the hint is 110 plus
    // markerSize, rounded up.
    const QFontMetricsF metrics(themeFont(13, QFont::DemiBold));
    return {
        static_cast<int>(std::ceil(10 + markerSize + 10 + metrics.horizontalAdvance(title_) + 10)),
        static_cast<int>(itemHeight)};
}

void StepItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double presence = current_.value();
    // The rounded background is drawn only while the presence value is above 0, with its opacity
    // scaled by that value.
    if (presence > 0) {
        paintRoundedBox(painter, QRectF(rect()), 9, withOpacity(Theme::surface, presence),
                        Qt::transparent, 0);
    }

    // The marker sits 10 in from the left and is centred vertically in the item.
    const QRectF marker(10, (itemHeight - markerSize) / 2, markerSize, markerSize);
    // Current and done steps get a filled accent disc, and upcoming ones only an outline.
    const bool filled = status_ != StepStatus::upcoming;
    if (filled) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::accent);
        painter.drawEllipse(marker);
    } else {
        const double w = 1.5;
        painter.setPen(QPen(withOpacity(Theme::inkTertiary, 0.6), w));
        painter.setBrush(Qt::NoBrush);
        // The ellipse is inset by half the 1.5 pen width, so the outline stays inside the marker
        // box.
        painter.drawEllipse(marker.adjusted(w / 2, w / 2, -w / 2, -w / 2));
    }
    // A done step shows a white checkmark instead of its number.
    if (status_ == StepStatus::done) {
        const double s = 10;
        paintSymbol(painter, QRectF(marker.center() - QPointF(s, s) / 2, QSizeF(s, s)),
                    QStringLiteral("checkmark"), Qt::white, SymbolWeight::heavy);
    } else {
        painter.setFont(themeFont(11, QFont::Bold));
        // The number is white on a filled disc and secondary ink inside an outline.
        painter.setPen(filled ? QColor(Qt::white) : Theme::inkSecondary);
        painter.drawText(marker, Qt::AlignCenter, QString::number(number_));
    }

    const bool current = status_ == StepStatus::current;
    painter.setFont(themeFont(13, current ? QFont::DemiBold : QFont::Normal));
    painter.setPen(status_ == StepStatus::upcoming ? Theme::inkSecondary : Theme::ink);
    // The title starts 10 after the marker and keeps 10 clear at the right edge.
    const double x = marker.right() + 10;
    painter.drawText(QRectF(x, 0, width() - x - 10, itemHeight), Qt::AlignVCenter | Qt::AlignLeft,
                     title_);
}

void StepItem::mousePressEvent(QMouseEvent* event) {
    // Only a left press arms the tap, and any other button clears it.
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void StepItem::mouseReleaseEvent(QMouseEvent* event) {
    // A tap needs a left press, then a left release inside the item, so dragging out before
    // release cancels it. onTap may be empty.
    const bool tap = pressed_ && event->button() == Qt::LeftButton &&
                     rect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    if (tap && onTap) onTap();
}

// --- HowStep ---

HowStep::HowStep(int number, const QString& icon, const QString& title, const QString& body,
                 QWidget* parent)
    : Card(16, Theme::surface, Theme::border, parent) {
    // A fixed height keeps the cards of one row level whatever their body length.
    setFixedHeight(cardHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = columnLayout(this, 10, {16, 16, 16, 16});
    auto* top = rowLayout(nullptr, 0);
    top->addWidget(new IconBadge(icon, 38, Theme::accent, Theme::accentSoft), 0, Qt::AlignVCenter);
    top->addStretch(1);
    // The step number is drawn large in the border colour, at the right end of the badge row.
    auto* numeral = text(QString::number(number), themeFont(22, QFont::Bold), Theme::border);
    top->addWidget(numeral, 0, Qt::AlignVCenter);
    layout->addLayout(top);
    layout->addWidget(text(title, themeFont(TextStyle::headline), Theme::ink));
    layout->addWidget(text(body, themeFont(TextStyle::callout), Theme::inkSecondary));
    // The trailing stretch keeps the content at the top of the fixed-height card.
    layout->addStretch(1);
}

// --- ExpectStep ---

ExpectStep::ExpectStep(int number, const QString& body, QWidget* parent) : QWidget(parent) {
    auto* layout = rowLayout(this, 10);
    // The dot is aligned to the top, so it stays beside the first line of a body that wraps.
    layout->addWidget(new NumberDot(number, 22), 0, Qt::AlignTop);
    layout->addWidget(text(body, themeFont(TextStyle::callout), Theme::ink), 1, Qt::AlignTop);
}

// --- PermissionRow ---

PermissionRow::PermissionRow(const QString& icon, const QString& title, const QString& why,
                             bool granted, const QString& buttonTitle, std::function<void()> action,
                             QWidget* parent)
    : Card(16, Theme::surface, Theme::border, parent),
      granted_(granted),
      tint_(
          Curve::spring(rowSpring), [this] { applyTint(); }, this) {
    auto* layout = rowLayout(this, 16, {16, 16, 16, 16});
    badge_ = new IconBadge(icon, 44, Theme::inkSecondary, Theme::surfaceMuted);
    layout->addWidget(badge_, 0, Qt::AlignVCenter);

    auto* texts = columnLayout(nullptr, 4);
    auto* titleRow = rowLayout(nullptr, 8);
    titleRow->addWidget(text(title, themeFont(TextStyle::headline), Theme::ink), 0,
                        Qt::AlignVCenter);
    pill_ = new StatusPill(QString(), StatusPill::Kind::attention);
    titleRow->addWidget(pill_, 0, Qt::AlignVCenter);
    titleRow->addStretch(1);
    texts->addLayout(titleRow);
    texts->addWidget(text(why, themeFont(TextStyle::callout), Theme::inkSecondary));
    // The warning-coloured detail stays hidden until setDetail gives it non-empty text.
    detail_ = text(QString(), themeFont(TextStyle::callout), Theme::warning);
    detail_->hide();
    texts->addWidget(detail_);
    layout->addLayout(texts, 1);
    layout->addSpacing(12);

    button_ = new StyledButton(buttonTitle, ButtonStyle::primary, false);
    // The action is moved into the lambda. An empty function makes the click do nothing.
    QObject::connect(button_, &QPushButton::clicked, this, [action = std::move(action)] {
        if (action) action();
    });
    layout->addWidget(button_, 0, Qt::AlignVCenter);

    // The curve jumps to the granted end. granted_ is set to the opposite value so setGranted's
    // early return cannot skip it, and it sets the pill text, kind and button visibility. Its
    // setTarget then matches the jumped value.
    tint_.jumpTo(granted ? 1 : 0);
    granted_ = !granted;
    setGranted(granted);
    // Called by hand, so the stroke and badge colours match the starting tint from the start.
    applyTint();
}

void PermissionRow::setGranted(bool granted) {
    // An unchanged value returns early, so the tint animation is not restarted.
    if (granted == granted_) return;
    granted_ = granted;
    pill_->setText(granted ? QStringLiteral("Allowed") : QStringLiteral("Needed"));
    pill_->setKind(granted ? StatusPill::Kind::good : StatusPill::Kind::attention);
    // The request button is shown only while the permission is missing.
    button_->setVisible(!granted);
    tint_.setTarget(granted ? 1 : 0);
}

void PermissionRow::setButtonTitle(const QString& title) {
    button_->setText(title);
}

void PermissionRow::setDetail(const QString& detail) {
    detail_->setText(detail);
    // Empty text hides the detail line, so it takes no space.
    detail_->setVisible(!detail.isEmpty());
}

void PermissionRow::applyTint() {
    // At t 0 the row has the plain border and a grey badge. At t 1 it has an accent stroke at 35
    // percent opacity and an accent badge. At t 0.5 each colour is halfway between.
    const double t = tint_.value();
    setStroke(mix(Theme::border, withOpacity(Theme::accent, 0.35), t));
    badge_->setColors(mix(Theme::inkSecondary, Theme::accent, t),
                      mix(Theme::surfaceMuted, Theme::accentSoft, t));
}

// --- SettingTile ---

SettingTile::SettingTile(const QString& icon, const QString& title, const QString& body,
                         QWidget* control, QWidget* parent)
    : Card(14, Theme::surface, Theme::border, parent) {
    // A fixed tile height keeps the grid rows even.
    setFixedHeight(tileHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = columnLayout(this, 6, {14, 14, 14, 14});
    auto* header = rowLayout(nullptr, 10);
    header->addWidget(new IconBadge(icon, 26, Theme::accent, Theme::accentSoft), 0,
                      Qt::AlignVCenter);
    header->addWidget(text(title, themeFont(TextStyle::headline), Theme::ink), 0, Qt::AlignVCenter);
    header->addStretch(1);
    layout->addLayout(header);
    text_ = text(body, themeFont(TextStyle::callout), Theme::inkSecondary);
    // The body is limited to two lines, so it cannot push the control out of the fixed height.
    text_->setMaximumLines(2);
    layout->addWidget(text_);
    // The stretch pushes the control down to the bottom edge of the tile.
    layout->addStretch(1);
    layout->addWidget(control);
}

// --- ToggleControl ---

ToggleControl::ToggleControl(Published<bool>& isOn, QWidget* parent) : QWidget(parent) {
    auto* layout = rowLayout(this, 0);
    // The small caption at the left shows "On" or "Off". A fixed horizontal policy keeps it at its
    // text width.
    label_ = text(QString(), themeFont(10, QFont::Medium), Theme::inkSecondary);
    label_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    layout->addWidget(label_, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    switch_ = new ToggleSwitch(ToggleSwitch::Size::regular);
    layout->addWidget(switch_, 0, Qt::AlignVCenter);
    // The caption follows the store (the switch's own signal is blocked while it follows).
    following_ = isOn.subscribeNow(
        [this](bool on) { label_->setText(on ? QStringLiteral("On") : QStringLiteral("Off")); });
    bindChecked(isOn, switch_);
}

QString ToggleControl::stateText() const {
    // The caption text is "On" or "Off" as last written by the subscription.
    return label_->text();
}

// --- StruckTextLabel ---

void StruckTextLabel::setStrike(const QColor& color) {
    // The same colour returns early and skips the repaint.
    if (color == strike_) return;
    strike_ = color;
    update();
}

void StruckTextLabel::paintEvent(QPaintEvent* event) {
    // The base label paints the text first, and the strike lines are drawn over it.
    TextLabel::paintEvent(event);
    // An invalid colour means no strike. TaskRow passes one whenever a task is not done.
    if (!strike_.isValid()) return;
    // The lines as the label lays them out (left-aligned, no extra spacing).
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetricsF metrics(font());
    // The pen is at least one pixel wide even when the font's line width is thinner.
    painter.setPen(QPen(strike_, std::max(1.0, metrics.lineWidth())));
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WordWrap);
    double y = 0;
    // Each paragraph is laid out on its own with word wrap at the widget width, to find where
    // every line breaks. y runs on across paragraphs.
    for (const auto& paragraph : this->text().split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font());
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width());
            // The strike height is the line top plus the ascent minus the font's strike-out
            // position.
            const double mid = y + metrics.ascent() - metrics.strikeOutPos();
            // Trimmed, so a space at a wrap point does not lengthen the strike past the visible
            // words.
            const QString piece = paragraph.mid(line.textStart(), line.textLength()).trimmed();
            // Each strike starts at x 0 and spans the trimmed line's advance.
            painter.drawLine(QPointF(0, mid), QPointF(metrics.horizontalAdvance(piece), mid));
            y += line.height();
        }
        layout.endLayout();
    }
}

// --- TaskRow ---

TaskRow::TaskRow(bool done, const QString& body, QWidget* parent)
    : QWidget(parent),
      done_(done),
      change_(
          Curve::spring(rowSpring), [this] { apply(); }, this) {
    auto* layout = rowLayout(this, 10);
    // The row starts with a grey circle and empty-state colours. apply() then sets the look for
    // the given state.
    symbol_ = new SymbolView(QStringLiteral("circle"), 18, Theme::inkTertiary);
    layout->addWidget(symbol_, 0, Qt::AlignTop);
    text_ = new StruckTextLabel(body, themeFont(TextStyle::body), Theme::ink);
    layout->addWidget(text_, 1, Qt::AlignTop);
    // The curve starts at the given state's end and the look is applied at once, so a row created
    // done shows done without animating.
    change_.jumpTo(done ? 1 : 0);
    apply();
}

void TaskRow::setDone(bool done) {
    if (done == done_) return;
    // apply() runs now so the symbol and the strike's presence switch at once, while the curve
    // then fades the colours toward the new end.
    done_ = done;
    change_.setTarget(done ? 1 : 0);
    apply();
}

void TaskRow::setText(const QString& body) {
    text_->setText(body);
}

const QString& TaskRow::symbol() const {
    return symbol_->symbol();
}

void TaskRow::apply() {
    const double t = change_.value();
    // The symbol follows done_ directly, not t, so it swaps the moment the state changes.
    symbol_->setSymbol(done_ ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"));
    symbol_->setColor(mix(Theme::inkTertiary, Theme::accent, t));
    text_->setColor(mix(Theme::ink, Theme::inkSecondary, t));
    // While done, the strike fades in with t. Clearing done removes it at once by passing an
    // invalid colour.
    text_->setStrike(done_ ? withOpacity(Theme::inkTertiary, t) : QColor());
}

// --- InfoRow ---

InfoRow::InfoRow(const QString& icon, const QString& title, const QString& body, QWidget* parent)
    : QWidget(parent) {
    // The margins, 36-pixel badge and title and body column here are the layout the done page
    // copies for its launch row.
    auto* layout = rowLayout(this, 14, {14, 14, 14, 14});
    layout->addWidget(new IconBadge(icon, 36, Theme::accent, Theme::accentSoft), 0,
                      Qt::AlignVCenter);
    auto* texts = columnLayout(nullptr, 2);
    texts->addWidget(text(title, themeFont(TextStyle::headline), Theme::ink));
    // The body label is kept, so setText can replace it later.
    text_ = text(body, themeFont(TextStyle::callout), Theme::inkSecondary);
    texts->addWidget(text_);
    layout->addLayout(texts, 1);
}

void InfoRow::setText(const QString& body) {
    text_->setText(body);
}

}  // namespace orvanti
