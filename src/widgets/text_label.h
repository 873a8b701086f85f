#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include "widgets/theme.h"

class QTextLayout;

namespace orvanti {

// Text that wraps at word boundaries to the width it is given and takes the full height of its
// lines (its layout asks heightForWidth), with extra spacing between lines and an optional cap
// on the number of lines, the last one then ending in "…". Line breaks in the text start new
// paragraphs.
class TextLabel : public QWidget {
    Q_OBJECT

public:
    explicit TextLabel(const QString& text = {}, const QFont& font = QFont(),
                       const QColor& color = Theme::ink, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    const QColor& color() const { return color_; }
    void setText(const QString& text);
    void setColor(const QColor& color);
    // Horizontal alignment of each line: Qt::AlignLeft (the default), Qt::AlignHCenter …
    void setAlignment(Qt::Alignment alignment);
    // Pixels added between lines.
    void setLineSpacing(double spacing);
    // At most this many lines; 0 for no limit.
    void setMaximumLines(int lines);

    // The number of lines the text takes at a width.
    int lineCount(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Line {
        int paragraph;
        int start;
        int length;
        double y;
        double height;
    };
    // Lines at a width, capped; the total height goes to height.
    std::vector<Line> lines(double width, double* height) const;
    double naturalWidth() const;
    void relayout();

    QString text_;
    QColor color_;
    Qt::Alignment alignment_ = Qt::AlignLeft;
    double lineSpacing_ = 0;
    int maximumLines_ = 0;
};

}  // namespace orvanti
