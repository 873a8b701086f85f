#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QWidget>

class QPainter;

namespace orvanti {

// Symbols are one-colour SVG drawings compiled in from resources/icons/NAME.svg
// (":/icons/NAME.svg"), named like the symbols the windows ask for ("eye", "lock.fill" …). Drawn at
// a pixel size: the drawing fills a square of that side, its aspect kept.

// The weight a place asks a symbol in, as it would a font: the lines of the drawing grow thicker,
// the shapes stay. Filled parts keep their outline.
enum class SymbolWeight { regular, medium, semibold, bold, heavy };

// The line width of a weight on the drawings' 24-unit grid (regular is the files' own 1.75).
double symbolStrokeWidth(SymbolWeight weight);
// The weight that matches a font's, for a symbol set beside text in that font.
SymbolWeight symbolWeight(const QFont& font);

bool hasSymbol(const QString& name);

// Paints the symbol centred in the box, in the colour. False (nothing painted) for an unknown name.
bool paintSymbol(QPainter& painter, const QRectF& box, const QString& name, const QColor& color,
                 SymbolWeight weight = SymbolWeight::regular);

// The symbol as a square pixmap of pixelSize logical pixels at the device pixel ratio; null for an
// unknown name.
QPixmap symbolIcon(const QString& name, const QColor& color, int pixelSize, double dpr = 1.0,
                   SymbolWeight weight = SymbolWeight::regular);

// The application's icon: the one the application set, else the one compiled in (":/orvanti.svg").
QIcon applicationIcon();

// A symbol on its own, as a widget: a square of its pixel size.
class SymbolView : public QWidget {
    Q_OBJECT

public:
    SymbolView(QString name, double pixelSize, QColor color, QWidget* parent = nullptr);
    SymbolView(QString name, double pixelSize, QColor color, SymbolWeight weight,
               QWidget* parent = nullptr);

    void setSymbol(const QString& name);
    void setColor(const QColor& color);
    const QString& symbol() const { return name_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    double pixelSize_;
    QColor color_;
    SymbolWeight weight_ = SymbolWeight::regular;
};

}  // namespace orvanti
