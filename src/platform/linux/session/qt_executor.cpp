/*
 * Runs tasks on this object's thread through Qt's event loop. post() queues one call; after() and
 * every() make a timer owned by the executor. Each timer and its returned TaskHandle share a
 * CancelToken, which the timer checks before each run.
 */
#include "platform/linux/session/qt_executor.h"

#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace orvanti::session {

QtExecutor::QtExecutor(QObject* parent) : QObject(parent) {}

void QtExecutor::post(Task fn) {
    QMetaObject::invokeMethod(
        this, [fn = std::move(fn)] { fn(); }, Qt::QueuedConnection);
}

TaskHandle QtExecutor::after(double seconds, Task fn) {
    return startTimer(seconds, false, std::move(fn));
}

TaskHandle QtExecutor::every(double seconds, Task fn) {
    return startTimer(seconds, true, std::move(fn));
}

TaskHandle QtExecutor::startTimer(double seconds, bool repeat, Task fn) {
    auto token = std::make_shared<CancelToken>();
    auto* timer = new QTimer(this);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(!repeat);
    // Seconds become whole milliseconds, clamped to 0 through 2^30: 0.0004 gives 0, 1.25 gives
    // 1250, and a negative delay gives 0.
    timer->setInterval(static_cast<int>(std::clamp(std::lround(seconds * 1000.0), 0L, 1L << 30)));
    // A cancelled timer stops and goes away the next time it fires; until then it costs one
    // wake-up.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, token, repeat, fn = std::move(fn)] {
        if (token->cancelled) {
            timer->stop();
            timer->deleteLater();
            return;
        }
        // A one-shot timer schedules its own deletion before the task runs; deleteLater waits, so
        // fn still runs.
        if (!repeat) timer->deleteLater();
        fn();
    });
    timer->start();
    return TaskHandle(token);
}

}  // namespace orvanti::session
