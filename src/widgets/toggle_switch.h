#pragma once

#include <QAbstractButton>

#include "widgets/animation.h"

namespace orvanti {

// An on/off switch: a capsule in the accent when on, muted when off, with a white knob that
// slides across. Checkable; bind its toggled() signal (see binding.h). No label of its own.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT

public:
    enum class Size { small, regular, large };

    explicit ToggleSwitch(Size size = Size::regular, QWidget* parent = nullptr);

    static QSize trackSize(Size size);
    // Where the knob is, 0 (off) … 1 (on); finishAnimations() ends its slide at once.
    double knobPosition() const { return knob_.value(); }
    void finishAnimations() { knob_.finish(); }

    QSize sizeHint() const override { return trackSize(size_); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void checkStateSet() override;
    void nextCheckState() override;

private:
    Size size_;
    Tween knob_;
};

}  // namespace orvanti
