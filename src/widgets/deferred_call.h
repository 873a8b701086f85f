#pragma once

#include <QMetaObject>
#include <QObject>
#include <functional>
#include <utility>

namespace orvanti {

// Runs a function once on the next pass of the event loop, however often it is asked before
// then; never after `context` is gone. Published values announce before they store, so whatever
// reads several of them waits until the assignment is done.
class DeferredCall {
public:
    DeferredCall(QObject* context, std::function<void()> fn)
        : context_(context), fn_(std::move(fn)) {}

    void request() {
        if (pending_) return;
        pending_ = true;
        QMetaObject::invokeMethod(
            context_,
            [this] {
                if (pending_) runNow();
            },
            Qt::QueuedConnection);
    }
    // Runs now; a request still waiting is then dropped.
    void runNow() {
        pending_ = false;
        fn_();
    }

private:
    QObject* context_;
    std::function<void()> fn_;
    bool pending_ = false;
};

}  // namespace orvanti
