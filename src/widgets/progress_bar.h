#pragma once

#include <QWidget>

namespace orvanti {

// A thin linear progress bar: a rounded track with the done fraction filled in the accent.
class ProgressBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int barHeight = 6;

    explicit ProgressBar(QWidget* parent = nullptr);

    double value() const { return value_; }
    // The fraction done, clamped to 0…1 (a value that is not a number shows an empty bar).
    void setValue(double value);

    QSize sizeHint() const override { return {280, barHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double value_ = 0;
};

}  // namespace orvanti
