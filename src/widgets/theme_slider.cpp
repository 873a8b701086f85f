/*
 * Gives QSlider the same knob and track geometry that the painting uses. SliderGeometry is a proxy
 * style that answers QSlider's metric, rectangle and hit-test questions with ThemeSlider's
 * constants. Every ThemeSlider installs the one shared instance. knobRect asks that style for the
 * handle, and paintEvent draws the track, the filled part and the knob around that rectangle, so a
 * click lands on the knob as drawn.
 */
#include "widgets/theme_slider.h"

#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionSlider>

#include "widgets/shadow.h"
#include "widgets/theme.h"
#include "widgets/wheel_focus.h"

namespace orvanti {

namespace {

// The geometry QSlider asks its style for when it maps a click or a drag to a value: the groove
// spans the whole width and the knob is ThemeSlider::knobDiameter long, so the knob drawn is the
// knob hit.
class SliderGeometry final : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        switch (metric) {
            // The knob's length along the track and its thickness are both the diameter, so
            // QSlider's position mapping leaves room for a round knob.
            case PM_SliderLength:
            case PM_SliderControlThickness:
                return ThemeSlider::knobDiameter;
            case PM_SliderThickness:
                return ThemeSlider::height;
            default:
                return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget) const override {
        const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
        // Other controls, and options that are not slider options, go to the base style unchanged.
        if (control != CC_Slider || !slider) {
            return QProxyStyle::subControlRect(control, option, sub, widget);
        }
        const QRect r = slider->rect;
        const int d = ThemeSlider::knobDiameter;
        switch (sub) {
            case SC_SliderGroove:
                // Full-width groove, centred vertically with the same +1 the handle gets, so the
                // two centres stay level.
                return QRect(r.x(), r.center().y() - ThemeSlider::trackHeight / 2 + 1, r.width(),
                             ThemeSlider::trackHeight);
            case SC_SliderHandle: {
                // The value maps onto 0…width−d, so the knob stays inside. Example: width 160,
                // range 0…100 and position 50 give x 72, a knob from 72 to 88 centred at 80.
                const int x = sliderPositionFromValue(slider->minimum, slider->maximum,
                                                      slider->sliderPosition, r.width() - d,
                                                      slider->upsideDown);
                return QRect(r.x() + x, r.center().y() - d / 2 + 1, d, d);
            }
            default:
                // No other sub-control has an area.
                return QRect();
        }
    }

    SubControl hitTestComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                     const QPoint& point, const QWidget* widget) const override {
        if (control == CC_Slider) {
            // The handle is tested first; any other point inside the slider counts as the groove,
            // where a left click jumps to the value.
            if (subControlRect(control, option, SC_SliderHandle, widget).contains(point)) {
                return SC_SliderHandle;
            }
            if (option->rect.contains(point)) return SC_SliderGroove;
            return SC_None;
        }
        return QProxyStyle::hitTestComplexControl(control, option, point, widget);
    }

    // A click on the track jumps there, as the platform's sliders do, instead of paging.
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        if (hint == SH_Slider_AbsoluteSetButtons) return Qt::LeftButton;
        if (hint == SH_Slider_PageSetButtons) return Qt::NoButton;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

QStyle* sliderGeometry() {
    // Created once and never deleted, so it outlives every slider that points to it; setStyle does
    // not take ownership.
    static QStyle* style = new SliderGeometry;  // shared by every slider, for the process
    return style;
}

}  // namespace

ThemeSlider::ThemeSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setStyle(sliderGeometry());
    // Hover events are turned on; wheelOnlyWhenFocused also gives the slider strong focus.
    setAttribute(Qt::WA_Hover);
    wheelOnlyWhenFocused(*this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QRect ThemeSlider::knobRect() const {
    QStyleOptionSlider option;
    // Fills range, position and rect from the current state, so the handle rectangle matches the
    // present value.
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
}

QSize ThemeSlider::sizeHint() const {
    return {160, height};
}

QSize ThemeSlider::minimumSizeHint() const {
    // Room for three knob widths.
    return {3 * knobDiameter, height};
}

void ThemeSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF knob = QRectF(knobRect());
    const double r = trackHeight / 2.0;
    // The track is centred on the knob rather than on the widget, so the two stay level whatever
    // height the widget gets.
    const double y = knob.center().y() - r;
    const double left = knobDiameter / 2.0;
    // Track ends are the knob centres at the extremes. Example: width 160 gives 8 and 152, and
    // after the r overhang for round caps, a track from x 6 that is 148 wide.
    const double right = width() - knobDiameter / 2.0;

    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::border);
    painter.drawRoundedRect(QRectF(left - r, y, right - left + 2 * r, trackHeight), r, r);
    painter.setBrush(Theme::accent);
    // The accent fill runs from the left end to the knob's centre.
    painter.drawRoundedRect(QRectF(left - r, y, knob.center().x() - left + 2 * r, trackHeight), r,
                            r);

    if (hasFocus()) {
        // Focused (by a click or Tab): the keys and the wheel move it now.
        painter.setBrush(withOpacity(Theme::accent, 0.25));
        painter.drawEllipse(knob.adjusted(-3, -3, 3, 3));
    }
    paintShadow(painter, knob, knobDiameter / 2.0, {QColor::fromRgbF(0, 0, 0, 0.22f), 2, {0, 1}});
    painter.setBrush(Theme::surface);
    painter.setPen(QPen(Theme::border, 1));
    // Inset by half the 1-pixel pen, so the outline lies inside the knob rectangle.
    painter.drawEllipse(knob.adjusted(0.5, 0.5, -0.5, -0.5));
}

}  // namespace orvanti
