#pragma once

#include <QWidget>

namespace orvanti {

// A one-pixel line in Theme::border across its container, optionally starting `indent` pixels in.
class Divider : public QWidget {
    Q_OBJECT

public:
    explicit Divider(int indent = 0, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {indent_ + 1, 1}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int indent_;
};

}  // namespace orvanti
