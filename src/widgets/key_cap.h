#pragma once

#include <QString>
#include <QWidget>

namespace orvanti {

// A keyboard key around a short text ("Space", "Esc", "⇧⌘G"): white, outlined, with a hard
// one-pixel bottom edge, which is part of its height.
class KeyCap : public QWidget {
    Q_OBJECT

public:
    explicit KeyCap(QString text, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(const QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

}  // namespace orvanti
