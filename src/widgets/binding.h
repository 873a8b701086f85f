#pragma once

#include <QAbstractButton>
#include <QComboBox>
#include <QObject>
#include <QSignalBlocker>
#include <QSlider>
#include <cmath>
#include <functional>
#include <string>
#include <utility>

#include "core/published.h"
#include "state/setting_range.h"

namespace orvanti {

// Keeps a widget and a Published value in step for as long as the widget lives (the binding is
// the widget's child; delete it to end the binding sooner). The widget follows every assignment
// of the store with its own signals blocked, so a widget that clamps or drops the value (a slider
// with a smaller range, a picker without that item) shows what it can and never writes back a
// value the user did not choose. Each change the user makes is written to the store once. The
// store must outlive the widget.
class Binding : public QObject {
    Q_OBJECT

public:
    // Changes the widget (its items, its range …) with its signals blocked, then shows the store's
    // value again: repopulating a picker this way writes nothing.
    void rebuild(const std::function<void()>& change);
    // Shows the store's current value again.
    void refresh() { show_(); }

private:
    Binding(QObject* widget, std::function<void()> blockedShow);

    std::function<void()> show_;
    Subscription subscription_;

    template <class T, class W, class Signal, class Show, class Read>
    friend Binding* bind(Published<T>& store, W* widget, Signal changed, Show show, Read read);
};

// The general form: show(widget, value) puts a stored value into the widget; read(widget) is the
// value the user chose, read when the widget emits `changed` (a signal of W).
template <class T, class W, class Signal, class Show, class Read>
Binding* bind(Published<T>& store, W* widget, Signal changed, Show show, Read read) {
    auto showValue = [widget, show](const T& value) {
        const QSignalBlocker block(widget);
        show(*widget, value);
    };
    auto* binding = new Binding(widget, [&store, showValue] { showValue(store.value()); });
    binding->subscription_ = store.subscribeNow(showValue);
    QObject::connect(widget, changed, binding,
                     [&store, widget, read] { store.set(read(*widget)); });
    return binding;
}

// A check box, radio button or ToggleSwitch: checked while the store is true.
Binding* bindChecked(Published<bool>& store, QAbstractButton* button);

// A slider over a setting's range (the slider counts steps; the store holds values). Sets the
// slider's range.
Binding* bindSlider(Published<double>& store, QSlider* slider, SettingRange range);

// A picker whose items carry the stored string as their data (QComboBox::addItem(text, id)). A
// stored value no item carries selects nothing. Repopulate it through Binding::rebuild.
Binding* bindCurrentData(Published<std::string>& store, QComboBox* combo);

}  // namespace orvanti
