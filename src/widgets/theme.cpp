/*
 * Turns the theme's values into fonts and colours. themeFont resizes the application font to a
 * pixel size and weight, and its TextStyle overload picks a size and weight for each style. The
 * colour helpers work on floating-point channels clamped to 0…1. lightTheme fills a fresh palette
 * for the active, inactive and disabled groups, then sets it on one widget.
 */
#include "widgets/theme.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace orvanti {

QFont themeFont(double pixelSize, QFont::Weight weight) {
    QFont font = QApplication::font();
    // Rounded to whole pixels and kept at 1 or more, so 0.4 becomes 1 and 12.5 becomes 13.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixelSize))));
    font.setWeight(weight);
    return font;
}

QFont themeFont(TextStyle style) {
    switch (style) {
        case TextStyle::title3:
            return themeFont(15);
        case TextStyle::headline:
            return themeFont(13, QFont::Bold);
        case TextStyle::body:
            return themeFont(13);
        case TextStyle::callout:
            return themeFont(12);
        case TextStyle::caption:
            return themeFont(10);
    }
    // A value outside the enumerators falls back to the body size.
    return themeFont(13);
}

QColor brightened(const QColor& color, double delta) {
    // Each colour channel moves by delta and is clamped, e.g. 0.9 + 0.2 gives 1.0; alpha is copied
    // unchanged.
    const auto channel = [delta](double c) { return std::clamp(c + delta, 0.0, 1.0); };
    return QColor::fromRgbF(static_cast<float>(channel(color.redF())),
                            static_cast<float>(channel(color.greenF())),
                            static_cast<float>(channel(color.blueF())), color.alphaF());
}

QColor withOpacity(const QColor& color, double opacity) {
    QColor c = color;
    // Scales the alpha the colour already has, so alpha 0.5 at opacity 0.5 ends at 0.25.
    c.setAlphaF(static_cast<float>(std::clamp(color.alphaF() * opacity, 0.0, 1.0)));
    return c;
}

QColor mix(const QColor& from, const QColor& to, double t) {
    // t is clamped first, so t 1.5 returns `to` exactly; alpha is blended like the other channels.
    t = std::clamp(t, 0.0, 1.0);
    const auto lerp = [t](double a, double b) { return static_cast<float>(a + (b - a) * t); };
    return QColor::fromRgbF(lerp(from.redF(), to.redF()), lerp(from.greenF(), to.greenF()),
                            lerp(from.blueF(), to.blueF()), lerp(from.alphaF(), to.alphaF()));
}

void lightTheme(QWidget& widget) {
    QPalette p;
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        // The disabled group differs only in tertiary ink for text roles and the border colour as
        // highlight.
        const bool disabled = group == QPalette::Disabled;
        const QColor text = disabled ? Theme::inkTertiary : Theme::ink;
        p.setColor(group, QPalette::Window, Theme::canvas);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, Theme::surface);
        p.setColor(group, QPalette::AlternateBase, Theme::surfaceMuted);
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::PlaceholderText, Theme::inkTertiary);
        p.setColor(group, QPalette::Button, Theme::surface);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::BrightText, Theme::surface);
        p.setColor(group, QPalette::Highlight, disabled ? Theme::border : Theme::accent);
        p.setColor(group, QPalette::HighlightedText, Theme::surface);
        p.setColor(group, QPalette::Link, Theme::accent);
        p.setColor(group, QPalette::LinkVisited, Theme::accent);
        p.setColor(group, QPalette::ToolTipBase, Theme::surface);
        p.setColor(group, QPalette::ToolTipText, Theme::ink);
        p.setColor(group, QPalette::Light, Theme::surface);
        p.setColor(group, QPalette::Midlight, Theme::surfaceMuted);
        p.setColor(group, QPalette::Mid, Theme::border);
        p.setColor(group, QPalette::Dark, Theme::inkTertiary);
        p.setColor(group, QPalette::Shadow, Theme::inkSecondary);
    }
    widget.setPalette(p);
}

}  // namespace orvanti
