/*
 * Draws word-wrapped text, split into paragraphs at line breaks, and tells Qt layouts how tall it
 * is at a given width. Only lines() breaks text into lines. It lays each paragraph out with
 * QTextLayout at the width, stacks the lines with lineSpacing_ between them and stops at
 * maximumLines_. heightForWidth, lineCount and paintEvent all go through lines(), so the measured
 * height and the painted lines agree. Setters that can change the line breaks call relayout(),
 * while colour and alignment only repaint. When the cap cuts text off, paintEvent replaces the
 * last line with the elided rest.
 */
#include "widgets/text_label.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QRegularExpression>
#include <QStringList>
#include <QTextLayout>
#include <cmath>
#include <limits>

namespace orvanti {

namespace {

// Word-wrap option carrying the alignment, shared by lines() and naturalWidth() so both break text
// the same way.
QTextOption wrapping(Qt::Alignment alignment) {
    QTextOption option(alignment);
    option.setWrapMode(QTextOption::WordWrap);
    return option;
}

}  // namespace

TextLabel::TextLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
    : QWidget(parent), text_(text), color_(color) {
    setFont(font);
    // Preferred width with a Minimum height, plus height-for-width: the layout never makes the
    // label shorter than heightForWidth returns for the width it gives.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void TextLabel::setText(const QString& text) {
    // Equal text returns early, so no geometry update or repaint happens.
    if (text == text_) return;
    text_ = text;
    relayout();
}

void TextLabel::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    update();
}

void TextLabel::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

void TextLabel::setLineSpacing(double spacing) {
    lineSpacing_ = spacing;
    relayout();
}

void TextLabel::setMaximumLines(int lines) {
    maximumLines_ = lines;
    relayout();
}

// updateGeometry makes the layout ask sizeHint and heightForWidth again; update repaints with the
// new breaks.
void TextLabel::relayout() {
    updateGeometry();
    update();
}

void TextLabel::changeEvent(QEvent* event) {
    // A new font changes line breaks and heights, so geometry is redone; the base class still
    // handles the event.
    if (event->type() == QEvent::FontChange) relayout();
    QWidget::changeEvent(event);
}

std::vector<TextLabel::Line> TextLabel::lines(double width, double* height) const {
    std::vector<Line> result;
    double y = 0;
    const QStringList paragraphs = text_.split(QLatin1Char('\n'));
    for (int p = 0; p < paragraphs.size(); ++p) {
        QTextLayout layout(paragraphs[p], font());
        layout.setTextOption(wrapping(alignment_));
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            if (!result.empty()) y += lineSpacing_;
            result.push_back({p, line.textStart(), line.textLength(), y, line.height()});
            y += line.height();
            // The cap breaks out of this paragraph here, and the same test below stops the
            // paragraph loop, after endLayout has closed the layout.
            if (maximumLines_ > 0 && static_cast<int>(result.size()) == maximumLines_) break;
        }
        layout.endLayout();
        if (maximumLines_ > 0 && static_cast<int>(result.size()) == maximumLines_) break;
    }
    if (height) *height = y;
    return result;
}

int TextLabel::lineCount(int width) const {
    return static_cast<int>(lines(width, nullptr).size());
}

int TextLabel::heightForWidth(int width) const {
    double height = 0;
    lines(width, &height);
    // Rounded up so a fractional total never clips the last line, e.g. 36.4 becomes 37.
    return static_cast<int>(std::ceil(height));
}

double TextLabel::naturalWidth() const {
    // Measured the way lines() lays the text out: the font's advance can come out narrower (by a
    // pixel after a hyphen), and a label given that width would wrap its last word.
    double widest = 0;
    for (const auto& paragraph : text_.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font());
        layout.setTextOption(wrapping(alignment_));
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // A width too large to wrap at, so each line is a whole paragraph and the widest
            // paragraph sets the result.
            line.setLineWidth(std::numeric_limits<int>::max() / 2.0);
            widest = std::max(widest, line.naturalTextWidth());
        }
        layout.endLayout();
    }
    return std::ceil(widest);
}

QSize TextLabel::sizeHint() const {
    int width = static_cast<int>(naturalWidth());
    width = std::min(width, maximumWidth());
    // A zero-width hint (empty text) is measured at width 1.
    return {width, heightForWidth(std::max(width, 1))};
}

// The height returned is the one at the longest word's width, so it can be tall when the words are
// long.
QSize TextLabel::minimumSizeHint() const {
    // Wide enough for the longest word, so that wrapping never splits one.
    const QFontMetricsF metrics(font());
    double widest = 0;
    for (const auto& word :
         text_.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        widest = std::max(widest, metrics.horizontalAdvance(word));
    }
    const int width = static_cast<int>(std::ceil(widest));
    return {width, heightForWidth(std::max(width, 1))};
}

void TextLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(color_);
    painter.setFont(font());
    const double width = this->width();
    const QFontMetricsF metrics(font());
    // Split exactly as in lines(), so each Line's paragraph index points into this list.
    const QStringList paragraphs = text_.split(QLatin1Char('\n'));
    double height = 0;
    const auto all = lines(width, &height);
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Line& line = all[i];
        const QString& paragraph = paragraphs[line.paragraph];
        QString piece = paragraph.mid(line.start, line.length);
        // The last line is cut only under a cap, and only when text is left after it, either in
        // its own paragraph or in a later one.
        const bool cut =
            maximumLines_ > 0 && i + 1 == all.size() &&
            (line.start + line.length < paragraph.size() || line.paragraph + 1 < paragraphs.size());
        if (cut) {
            // The rest of this paragraph and every later one, joined with spaces, is elided on the
            // right to fit the width.
            QStringList rest{paragraph.mid(line.start)};
            for (int p = line.paragraph + 1; p < paragraphs.size(); ++p) rest << paragraphs[p];
            piece = metrics.elidedText(rest.join(QLatin1Char(' ')), Qt::ElideRight, width);
        }
        // Trimming drops the space a wrap leaves at a line's end, so the alignment below measures
        // only visible glyphs.
        piece = piece.trimmed();
        const double advance = metrics.horizontalAdvance(piece);
        double x = 0;
        // Centred lines take half the slack and right-aligned lines all of it. Example: width 200
        // and advance 150 give x 25 or 50.
        if (alignment_ & Qt::AlignHCenter)
            x = (width - advance) / 2;
        else if (alignment_ & Qt::AlignRight)
            x = width - advance;
        // The baseline sits the font's ascent below the line's top.
        painter.drawText(QPointF(x, line.y + metrics.ascent()), piece);
    }
}

}  // namespace orvanti
