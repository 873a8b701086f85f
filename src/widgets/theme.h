#pragma once

#include <QColor>
#include <QFont>

class QWidget;

namespace orvanti {

// The palette every window and the calibration overlay draw with: warm, light and opaque.
struct Theme {
    Theme() = delete;

    static inline const QColor canvas{247, 245, 242};        // window backgrounds, overlay backdrop
    static inline const QColor sidebar{239, 236, 231};       // the onboarding sidebar
    static inline const QColor surface{255, 255, 255};       // cards, secondary buttons, key caps
    static inline const QColor surfaceMuted{243, 241, 237};  // muted fills, neutral pill
    static inline const QColor border{228, 223, 215};        // outlines and dividers
    static inline const QColor ink{29, 27, 24};              // primary text
    static inline const QColor inkSecondary{95, 90, 82};     // secondary text, neutral tone
    static inline const QColor inkTertiary{143, 137, 127};   // the faintest text
    static inline const QColor accent{30, 122, 85};          // tint, primary buttons, good status
    static inline const QColor accentSoft{226, 241, 233};    // light accent fills, good pill
    static inline const QColor warning{168, 90, 12};         // warnings, attention tone
    static inline const QColor warningSoft{251, 239, 217};   // light warning fills, attention pill

    // The accent as a plain 0xAARRGGBB value, for drawing outside Qt widgets (the gaze dot).
    static constexpr unsigned int accentArgb = 0xFF1E7A55;

    // Opacity of a disabled control, drawn whole (colours kept).
    static constexpr double disabledOpacity = 0.45;
};

// The text styles the windows name; sizes in pixels.
enum class TextStyle {
    title3,    // 15
    headline,  // 13, bold
    body,      // 13
    callout,   // 12
    caption,   // 10
};

// The application's font at a pixel size and weight.
QFont themeFont(double pixelSize, QFont::Weight weight = QFont::Normal);
QFont themeFont(TextStyle style);

// A colour with `delta` (−1…1) added to each channel, alpha kept: a pressed button's darkening.
QColor brightened(const QColor& color, double delta);

// A colour at a fraction of its alpha.
QColor withOpacity(const QColor& color, double opacity);

// The colour between two, t 0…1 (alpha included).
QColor mix(const QColor& from, const QColor& to, double t);

// Forces the widget and its children into the light palette whatever the desktop's theme: text in
// Theme::ink, the accent as highlight, white bases on the canvas. Call again after reparenting a
// tree that did not inherit it.
void lightTheme(QWidget& widget);

}  // namespace orvanti
