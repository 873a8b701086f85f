#include "calibration/qt_overlay_factory.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include "calibration/calibration_view.h"
#include "calibration/overlay_window.h"
#include "platform/displays.h"

namespace orvanti {

namespace {

// Owns one overlay window; destroying it takes the window off the screen at once. A window
// that is still handing out a key press (the run may end from inside onKey) is deleted once that
// press is over.
class QtOverlay final : public Overlay {
public:
    explicit QtOverlay(OverlayWindow* window) : window_(window) {}
    ~QtOverlay() override {
        if (!window_) return;
        window_->setOnKey(nullptr);
        window_->view().detach();  // the model may go before a late deletion
        window_->dismiss();
        if (window_->handlingKey()) {
            window_->deleteLater();
        } else {
            delete window_;
        }
    }

private:
    QPointer<OverlayWindow> window_;
};

QScreen* screenNamed(const std::string& name) {
    const QString wanted = QString::fromStdString(name);
    for (auto* screen : QGuiApplication::screens()) {
        if (screen->name() == wanted) return screen;
    }
    return nullptr;
}

}  // namespace

std::unique_ptr<Overlay> QtOverlayFactory::open(const Display& display, CalibrationModel& model,
                                                std::function<void(std::uint16_t)> onKey) {
    const auto handle = Displays::screen(display.id, displays_);
    if (!handle) return nullptr;
    QScreen* screen = screenNamed(handle->name);
    if (!screen) return nullptr;
    auto* window = new OverlayWindow(model);
    window->setOnKey(std::move(onKey));
    window->showOn(*screen);
    return std::make_unique<QtOverlay>(window);
}

}  // namespace orvanti
