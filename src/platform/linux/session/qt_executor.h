#pragma once

#include <QObject>

#include "core/executor.h"

namespace orvanti::session {

// The main queue: tasks run on the thread of Qt's event loop that owns this object. post() may be
// called from any thread; after() and every() from the main thread.
class QtExecutor final : public QObject, public Executor {
public:
    explicit QtExecutor(QObject* parent = nullptr);

    void post(Task fn) override;
    [[nodiscard]] TaskHandle after(double seconds, Task fn) override;
    [[nodiscard]] TaskHandle every(double seconds, Task fn) override;

private:
    TaskHandle startTimer(double seconds, bool repeat, Task fn);
};

}  // namespace orvanti::session
