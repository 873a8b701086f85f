#include "widgets/wheel_focus.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QWheelEvent>
#include <QWidget>

namespace orvanti {

namespace {

class WheelGuard final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Wheel) return false;
        auto* control = static_cast<QWidget*>(watched);
        if (control->hasFocus()) return false;
        auto* wheel = static_cast<QWheelEvent*>(event);
        // Handed to the page's scroll area directly: a wheel event the program sends itself
        // would not travel up to it on its own.
        for (QWidget* parent = control->parentWidget(); parent; parent = parent->parentWidget()) {
            auto* area = qobject_cast<QAbstractScrollArea*>(parent);
            if (!area || !area->viewport()->isAncestorOf(control)) continue;
            QWidget* viewport = area->viewport();
            QWheelEvent page(viewport->mapFromGlobal(wheel->globalPosition()),
                             wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(),
                             wheel->buttons(), wheel->modifiers(), wheel->phase(),
                             wheel->inverted(), wheel->source(), wheel->pointingDevice());
            QCoreApplication::sendEvent(viewport, &page);
            wheel->setAccepted(page.isAccepted());
            return true;
        }
        wheel->ignore();
        return true;
    }
};

}  // namespace

void wheelOnlyWhenFocused(QWidget& control) {
    static auto* guard = new WheelGuard;  // one for every control, for the process
    control.setFocusPolicy(Qt::StrongFocus);
    control.installEventFilter(guard);
}

}  // namespace orvanti
