#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace orvanti {

// A coloured dot and a short status text in a capsule of the kind's soft tone.
class StatusPill : public QWidget {
    Q_OBJECT

public:
    enum class Kind { good, attention, neutral };

    StatusPill(QString text, Kind kind, QWidget* parent = nullptr);

    // Dot and text colour; capsule colour.
    static QColor tone(Kind kind);
    static QColor softTone(Kind kind);

    const QString& text() const { return text_; }
    Kind kind() const { return kind_; }
    void setText(const QString& text);
    void setKind(Kind kind);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    Kind kind_;
};

}  // namespace orvanti
