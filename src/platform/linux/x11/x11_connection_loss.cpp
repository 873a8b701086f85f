#include "platform/linux/x11/x11_connection_loss.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <atomic>
#include <thread>

namespace orvanti::x11 {

struct X11ConnectionLoss::Watch {
    std::function<void()> stop;
    xcb_connection_t* connection = nullptr;
    bool stopping = false;
};

namespace {

// Messages come from any thread; only the main thread, which also takes the watch down, looks
// into it.
std::atomic<X11ConnectionLoss::Watch*> current{nullptr};
std::atomic<QtMessageHandler> previous{nullptr};
std::thread::id mainThread;  // written before `current` is published

void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (auto handler = previous.load()) handler(type, context, text);
    auto* watch = current.load();
    if (!watch || std::this_thread::get_id() != mainThread || watch->stopping) return;
    if (xcb_connection_has_error(watch->connection) == 0) return;
    watch->stopping = true;  // the stop may warn too
    watch->stop();
}

}  // namespace

X11ConnectionLoss::X11ConnectionLoss(std::function<void()> stop) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return;
    watch_ = std::make_unique<Watch>(Watch{std::move(stop), x11->connection()});
    mainThread = std::this_thread::get_id();
    previous.store(qInstallMessageHandler(onMessage));
    current.store(watch_.get());
}

X11ConnectionLoss::~X11ConnectionLoss() {
    if (!watch_) return;
    current.store(nullptr);
    qInstallMessageHandler(previous.load());
}

}  // namespace orvanti::x11
