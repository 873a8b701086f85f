#pragma once

#include <signal.h>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace orvanti::session {

// Turns SIGTERM and SIGINT into an orderly quit on the Qt event loop (the settings saved, the
// camera closed): the handler only writes the signal's number to a pipe, all a handler may safely
// do, and `onSignal` runs on the loop's thread when the loop reads it. A second signal before the
// process ends takes the default action at once, so a quit that hangs can still be interrupted.
// One instance at a time, made on the thread of the event loop after the application object;
// destroying it puts back the earlier handlers.
//
//     session::QuitSignals quitSignals([](int) { QCoreApplication::quit(); });
class QuitSignals {
public:
    explicit QuitSignals(std::function<void(int signal)> onSignal);
    ~QuitSignals();
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    // False when the pipe or a handler could not be set up; the signals then keep what they had.
    bool installed() const { return installed_; }

private:
    void readPipe();

    std::function<void(int)> onSignal_;
    int readFd_ = -1;
    int writeFd_ = -1;
    bool installed_ = false;
    struct sigaction previousTerm_ {};
    struct sigaction previousInt_ {};
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace orvanti::session
