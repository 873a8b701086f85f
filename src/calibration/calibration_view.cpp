/*
 * Builds the full-screen calibration view and keeps it in step with a CalibrationModel. Each model
 * field has a subscription that updates one card widget and re-centres the card, since the card's
 * height follows its text. The dot is painted by a child layer above the card, and its position
 * comes from two Tweens. dotMove_ blends from dotFrom_ to dotTarget_, and samplingLook_ drives
 * size and colour. Both tweens call dotChanged on each step, which repaints only the old and new
 * dot areas. detach must run before the model is destroyed if the view outlives it.
 */
#include "calibration/calibration_view.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "widgets/card.h"
#include "widgets/key_cap.h"
#include "widgets/progress_bar.h"
#include "widgets/shadow.h"
#include "widgets/symbol.h"
#include "widgets/text_label.h"
#include "widgets/theme.h"

namespace orvanti {

// The dot lies over the card; it paints through the view, which knows where the dot is.
class CalibrationView::DotLayer : public QWidget {
public:
    // As a child created after the card and raised, the layer draws above the card; ignoring the
    // mouse lets clicks reach whatever lies beneath.
    explicit DotLayer(CalibrationView& view) : QWidget(&view), view_(view) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    // Holds no state of its own; position, scale and colours are all read from the view at paint
    // time.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        view_.paintDot(painter);
    }

private:
    CalibrationView& view_;
};

namespace {

// A widget around one child with padding, centred across the card.
QWidget* padded(QWidget* parent, QWidget* child, int top, int bottom) {
    // The box, not the child, is what gets hidden, so its margins vanish with it and the layout
    // closes up.
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, top, 0, bottom);
    layout->setSpacing(0);
    // AlignHCenter keeps a fixed-width child, such as the 280 px progress bar, centred rather than
    // stretched.
    layout->addWidget(child, 0, Qt::AlignHCenter);
    return box;
}

// A key cap followed by what the key does.
QLayout* keyHint(QWidget* parent, const QString& key, const QString& action) {
    // Returns a layout, not a widget; the cap and label are parented to parent, so they belong to
    // it once the caller adds the row.
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(new KeyCap(key, parent), 0, Qt::AlignVCenter);
    auto* label = new TextLabel(action, themeFont(TextStyle::callout), Theme::inkSecondary, parent);
    row->addWidget(label, 0, Qt::AlignVCenter);
    return row;
}

}  // namespace

// Both tween callbacks go to dotChanged, so every animation step invalidates the dot's area.
CalibrationView::CalibrationView(CalibrationModel& model, QWidget* parent)
    : QWidget(parent),
      dotMove_(Curve::spring(0.5), [this] { dotChanged(); }),
      samplingLook_(Curve::easeInOut(0.3), [this] { dotChanged(); }) {
    lightTheme(*this);

    card_ = new Card(cardRadius, Theme::surface, Theme::border, this);
    auto* stack = new QVBoxLayout(card_);
    stack->setContentsMargins(36, 26, 36, 26);
    stack->setSpacing(10);

    icon_ = new SymbolView({}, 40, Theme::accent, SymbolWeight::semibold, card_);
    iconBox_ = padded(card_, icon_, 0, 4);
    stack->addWidget(iconBox_);

    QFont stepFont = themeFont(12, QFont::Bold);
    stepFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    step_ = new TextLabel({}, stepFont, Theme::accent, card_);
    step_->setAlignment(Qt::AlignHCenter);
    stack->addWidget(step_);

    title_ = new TextLabel({}, themeFont(26, QFont::Bold), Theme::ink, card_);
    title_->setAlignment(Qt::AlignHCenter);
    stack->addWidget(title_);

    subtitle_ = new TextLabel({}, themeFont(15), Theme::inkSecondary, card_);
    subtitle_->setAlignment(Qt::AlignHCenter);
    subtitle_->setLineSpacing(3);
    stack->addWidget(subtitle_);

    progress_ = new ProgressBar(card_);
    progress_->setFixedWidth(280);
    progressBox_ = padded(card_, progress_, 6, 0);
    stack->addWidget(progressBox_);

    hints_ = new QWidget(card_);
    auto* hintRow = new QHBoxLayout(hints_);
    hintRow->setContentsMargins(0, 6, 0, 0);
    hintRow->setSpacing(14);
    hintRow->addStretch();
    hintRow->addLayout(keyHint(hints_, QStringLiteral("Space"), QStringLiteral("start")));
    hintRow->addLayout(keyHint(hints_, QStringLiteral("Esc"), QStringLiteral("cancel")));
    hintRow->addStretch();
    stack->addWidget(hints_);

    // Created last, so it stacks above the card; its geometry is set to the whole view in
    // resizeEvent.
    dotLayer_ = new DotLayer(*this);
    dotLayer_->raise();

    subscriptions_.push_back(model.step.subscribeNow([this](const std::string& text) {
        // The step line always shows upper case, whatever case the model holds.
        step_->setText(QString::fromStdString(text).toUpper());
        placeCard();
    }));
    subscriptions_.push_back(
        model.icon.subscribeNow([this](const std::optional<std::string>& name) {
            // No name clears the symbol and hides its box, so the icon's bottom padding goes too.
            icon_->setSymbol(name ? QString::fromStdString(*name) : QString());
            iconBox_->setVisible(name.has_value());
            placeCard();
        }));
    subscriptions_.push_back(model.title.subscribeNow([this](const std::string& text) {
        title_->setText(QString::fromStdString(text));
        placeCard();
    }));
    subscriptions_.push_back(model.subtitle.subscribeNow([this](const std::string& text) {
        subtitle_->setText(QString::fromStdString(text));
        placeCard();
    }));
    subscriptions_.push_back(
        model.progress.subscribeNow([this](const std::optional<double>& progress) {
            // The bar and the key hints are never shown together; without progress the bar keeps
            // its last value, hidden.
            progressBox_->setVisible(progress.has_value());
            hints_->setVisible(!progress.has_value());
            if (progress) progress_->setValue(*progress);
            placeCard();
        }));
    subscriptions_.push_back(
        model.dot.subscribeNow([this](const std::optional<Point>& dot) { setDot(dot); }));
    subscriptions_.push_back(model.sampling.subscribeNow(
        [this](bool sampling) { samplingLook_.setTarget(sampling ? 1 : 0); }));
    samplingLook_.finish();  // the first look is not animated
}

CalibrationView::~CalibrationView() = default;

// Works by dropping every Subscription.
void CalibrationView::detach() {
    subscriptions_.clear();
}

QRect CalibrationView::cardGeometry() const {
    return card_->geometry();
}

void CalibrationView::placeCard() {
    // Width is clamped to cardMaxWidth, and the height is measured for that width. On a 1920×1080
    // view the card is 580 wide, centred at (960, 680), with its left edge at 670.
    const int width = std::min(cardMaxWidth, this->width());
    const int height = card_->heightForWidth(width);
    const QPoint centre(this->width() / 2, this->height() / 2 + cardOffset);
    card_->setGeometry(centre.x() - width / 2, centre.y() - height / 2, width, height);
}

void CalibrationView::resizeEvent(QResizeEvent*) {
    placeCard();
    dotLayer_->setGeometry(rect());
}

void CalibrationView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Source mode replaces pixels instead of blending, so the backdrop's 0.97 alpha reaches the
    // translucent window as is.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), withOpacity(Theme::canvas, backdropOpacity));
}

void CalibrationView::setDot(const std::optional<Point>& dot) {
    // Only a move between two shown positions glides. Going from (0.2, 0.5) toward (0.8, 0.5), a
    // new target at t = 0.5 restarts the glide from (0.5, 0.5), so the dot never jumps.
    if (dot && dotTarget_) {
        // Glide from wherever the dot is drawn now.
        const double t = dotMove_.value();
        dotFrom_ = {dotFrom_.x + (dotTarget_->x - dotFrom_.x) * t,
                    dotFrom_.y + (dotTarget_->y - dotFrom_.y) * t};
        dotTarget_ = dot;
        dotMove_.jumpTo(0);
        dotMove_.setTarget(1);
    } else {
        // Appearing or vanishing is immediate.
        dotTarget_ = dot;
        // With t at 1 the drawn position is the target, so dotFrom_ only needs to match it for a
        // later glide to start right.
        if (dot) dotFrom_ = *dot;
        dotMove_.jumpTo(1);
    }
    dotChanged();
}

std::optional<QPointF> CalibrationView::dotCentre() const {
    if (!dotTarget_) return std::nullopt;
    const double t = dotMove_.value();
    const double x = dotFrom_.x + (dotTarget_->x - dotFrom_.x) * t;
    const double y = dotFrom_.y + (dotTarget_->y - dotFrom_.y) * t;
    // Fractions become view pixels: (0.5, 0.25) on a 1920×1080 view gives (960, 270).
    return QPointF(x * width(), y * height());
}

double CalibrationView::dotScale() const {
    // Linear in the sampling look: 1 at 0, 0.925 at 0.5, 0.85 at 1.
    return 1 - (1 - samplingScale) * samplingLook_.value();
}

QRectF CalibrationView::dotBounds() const {
    const auto centre = dotCentre();
    if (!centre) return {};
    const double d = ringDiameter * dotScale();
    const QRectF ring(*centre - QPointF(d, d) / 2, QSizeF(d, d));
    // Uses the unscaled blur 10 and offset 3, which cover the painted shadow at any scale up to 1.
    // The extra pixel on each side covers antialiased edges.
    return shadowBounds(ring, {Qt::black, 10, {0, 3}}).adjusted(-1, -1, 1, 1);
}

void CalibrationView::dotChanged() {
    const QRectF bounds = dotBounds();
    // Repainting the union of the last and the new bounds erases the old dot as well as drawing
    // the new one; toAlignedRect rounds outward.
    dotLayer_->update(paintedDot_.united(bounds).toAlignedRect());
    paintedDot_ = bounds;
}

void CalibrationView::paintDot(QPainter& painter) const {
    const auto centre = dotCentre();
    if (!centre) return;
    const double look = samplingLook_.value();
    const double scale = dotScale();
    painter.setRenderHint(QPainter::Antialiasing);

    const double ring = ringDiameter * scale;
    const QRectF ringRect(*centre - QPointF(ring, ring) / 2, QSizeF(ring, ring));
    paintShadow(painter, ringRect, ring / 2,
                {QColor::fromRgbF(0, 0, 0, 0.08f), 10 * scale, QPointF(0, 3 * scale)});
    // Fill and border blend from surface and border colours toward accent colours as the sampling
    // look goes from 0 to 1.
    paintRoundedBox(painter, ringRect, ring / 2, mix(Theme::surface, Theme::accentSoft, look),
                    mix(Theme::border, Theme::accent, look), 2 * scale);

    // The core shrinks with the same scale as the ring: 14 px idle, 11.9 px while sampling.
    const double core = coreDiameter * scale;
    painter.setPen(Qt::NoPen);
    painter.setBrush(mix(Theme::ink, Theme::accent, look));
    painter.drawEllipse(QRectF(*centre - QPointF(core, core) / 2, QSizeF(core, core)));
}

void CalibrationView::finishAnimations() {
    dotMove_.finish();
    samplingLook_.finish();
}

}  // namespace orvanti
