/*
 * Builds the ready-made bindings for buttons, sliders and pickers on the bind template. It also
 * lets a binding change its widget with signals blocked and then show the store's value again.
 */
#include "widgets/binding.h"

#include <QString>
#include <QVariant>
#include <algorithm>

namespace orvanti {

Binding::Binding(QObject* widget, std::function<void()> blockedShow)
    : QObject(widget), show_(std::move(blockedShow)) {}

void Binding::rebuild(const std::function<void()>& change) {
    {
        // The parent is the bound widget. Blocking it keeps a repopulation or range change from
        // emitting the user-change signal that would write to the store; show_ runs only after
        // this blocker is released.
        const QSignalBlocker block(parent());
        change();
    }
    show_();
}

Binding* bindChecked(Published<bool>& store, QAbstractButton* button) {
    return bind(
        store, button, &QAbstractButton::toggled,
        [](QAbstractButton& b, bool on) { b.setChecked(on); },
        [](QAbstractButton& b) { return b.isChecked(); });
}

Binding* bindSlider(Published<double>& store, QSlider* slider, SettingRange range) {
    {
        const QSignalBlocker block(slider);
        // The slider counts whole steps from 0 to range.steps(), and single and page steps of 1
        // move it one setting step per key press.
        slider->setRange(0, range.steps());
        slider->setSingleStep(1);
        slider->setPageStep(1);
    }
    return bind(
        store, slider, &QSlider::valueChanged,
        [range](QSlider& s, double value) {
            // A value that is not a number leaves the slider where it is.
            if (std::isfinite(value)) s.setValue(range.stepNearest(value));
        },
        [range](QSlider& s) { return range.valueAt(s.value()); });
}

Binding* bindCurrentData(Published<std::string>& store, QComboBox* combo) {
    return bind(
        store, combo, &QComboBox::currentIndexChanged,
        [](QComboBox& c, const std::string& value) {
            // findData gives -1 for a value no item carries, and index -1 clears the selection.
            c.setCurrentIndex(c.findData(QString::fromStdString(value)));
        },
        [](QComboBox& c) { return c.currentData().toString().toStdString(); });
}

}  // namespace orvanti
