#pragma once

#include <QSlider>
#include <QString>
#include <QWidget>

#include "core/published.h"
#include "state/setting_range.h"

namespace orvanti {

// The theme's slider between two captions at its ends ("Fast" … "Deliberate"), bound to a stored
// number over a range in steps (see bindSlider). The slider takes the width the captions leave.
class CaptionedSlider : public QWidget {
    Q_OBJECT

public:
    using Range = SettingRange;

    CaptionedSlider(Published<double>& value, Range range, const QString& low, const QString& high,
                    QWidget* parent = nullptr);

    QSlider* slider() const { return slider_; }

private:
    QSlider* slider_;
};

}  // namespace orvanti
