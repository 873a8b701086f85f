#include "platform/linux/desktop/gaze_dot.h"

#include <QGuiApplication>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QWidget>
#include <cmath>

namespace orvanti::desktop {

namespace {

constexpr double dotSize = platform::GazeDotView::size;
constexpr double ringWidth = 2;

QRectF pixelFrame(QScreen& screen) {
    const QRect g = screen.geometry();
    const double ratio = screen.devicePixelRatio();
    return QRectF(g.x(), g.y(), g.width() * ratio, g.height() * ratio);
}

}  // namespace

QScreen* screenAtPixel(Point p) {
    for (auto* screen : QGuiApplication::screens()) {
        const QRectF f = pixelFrame(*screen);
        if (p.x >= f.left() && p.x < f.right() && p.y >= f.top() && p.y < f.bottom()) {
            return screen;
        }
    }
    return nullptr;
}

QPointF logicalFromPixel(QScreen& screen, Point p) {
    const QPoint origin = screen.geometry().topLeft();
    const double ratio = screen.devicePixelRatio();
    return QPointF(origin.x() + (p.x - origin.x()) / ratio,
                   origin.y() + (p.y - origin.y()) / ratio);
}

Point pixelFromLogical(QScreen& screen, QPointF p) {
    const QPoint origin = screen.geometry().topLeft();
    const double ratio = screen.devicePixelRatio();
    return {origin.x() + (p.x() - origin.x()) * ratio, origin.y() + (p.y() - origin.y()) * ratio};
}

class GazeDot::Window final : public QWidget {
public:
    // A tool-tip window: showing an ordinary window would close a menu that is open (the status
    // menu, while the dot follows the eyes).
    explicit Window(QColor accent)
        : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                               Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput |
                               Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint),
          accent_(accent) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setWindowTitle("Orvanti gaze dot");
        const int side = static_cast<int>(dotSize);
        setFixedSize(side, side);
        // Without a compositor translucency is lost; the shape keeps the corners clear anyway.
        setMask(QRegion(0, 0, side, side, QRegion::Ellipse));
    }

    QColor fill() const {
        if (!composited_) return accent_;
        QColor fill = accent_;
        fill.setAlphaF(0.7f);
        return fill;
    }
    QColor ring() const {
        const QColor white(255, 255, 255, static_cast<int>(std::lround(0.9 * 255)));
        if (composited_) return white;
        // What the ring would look like over the accent, without blending.
        return QColor::fromRgbF(accent_.redF() + (1 - accent_.redF()) * 0.9f,
                                accent_.greenF() + (1 - accent_.greenF()) * 0.9f,
                                accent_.blueF() + (1 - accent_.blueF()) * 0.9f);
    }
    void setComposited(bool composited) {
        if (composited == composited_) return;
        composited_ = composited;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        if (!composited_) {
            // Every pixel opaque: a half-covered edge pixel would show darkened, unblended. The
            // window's shape cuts the circle.
            painter.fillRect(rect(), ring());
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill());
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            painter.drawEllipse(
                QRectF(ringWidth, ringWidth, dotSize - 2 * ringWidth, dotSize - 2 * ringWidth));
            return;
        }
        painter.fillRect(rect(), Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill());
        painter.drawEllipse(QRectF(0, 0, dotSize, dotSize));
        // The ring lies inside the circle's edge.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(ring(), ringWidth));
        painter.drawEllipse(
            QRectF(ringWidth / 2, ringWidth / 2, dotSize - ringWidth, dotSize - ringWidth));
    }

private:
    QColor accent_;
    bool composited_ = true;
};

GazeDot::GazeDot(QColor accent, std::function<bool()> composited)
    : accent_(accent), composited_(std::move(composited)) {}

GazeDot::~GazeDot() = default;

void GazeDot::show(Point at) {
    // A point outside every screen puts the dot there too, out of sight, rather than leaving it
    // where the eyes were last seen; only a desktop without screens leaves it alone.
    QScreen* screen = screenAtPixel(at);
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    if (!window_) window_ = std::make_unique<Window>(accent_);
    if (!window_->isVisible() && composited_) window_->setComposited(composited_());
    const QPointF centre = logicalFromPixel(*screen, at);
    const QPoint topLeft(static_cast<int>(std::lround(centre.x() - dotSize / 2)),
                         static_cast<int>(std::lround(centre.y() - dotSize / 2)));
    if (window_->pos() != topLeft) window_->move(topLeft);
    if (!window_->isVisible()) window_->show();
    // Windows raised since stack above an override-redirect window: keep the dot on top.
    window_->raise();
}

void GazeDot::hide() {
    if (window_) window_->hide();
}

QColor GazeDot::fill() const {
    return window_ ? window_->fill() : QColor();
}

QWidget* GazeDot::window() const {
    return window_.get();
}

std::optional<Rect> GazeDot::frame() const {
    if (!window_ || !window_->isVisible()) return std::nullopt;
    QScreen* screen = window_->screen();
    if (!screen) return std::nullopt;
    const QRect g = window_->geometry();
    const Point origin = pixelFromLogical(*screen, g.topLeft());
    const double ratio = screen->devicePixelRatio();
    return Rect(origin.x, origin.y, g.width() * ratio, g.height() * ratio);
}

}  // namespace orvanti::desktop
