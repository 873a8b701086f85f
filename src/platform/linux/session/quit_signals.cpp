/*
 * Installs one handler for SIGTERM and SIGINT that writes the signal's number into a nonblocking
 * pipe; a QSocketNotifier on the read end calls readPipe on the loop's thread, which drains the
 * pipe and hands each number to the callback. The handler finds the pipe only through a file-scope
 * atomic, which the constructor sets and the destructor clears before the descriptors are closed.
 */
#include "platform/linux/session/quit_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>

namespace orvanti::session {
namespace {

std::atomic<int> pipeForHandler{-1};
// Set by the first signal and never cleared by the handler, so any later signal takes the default
// action; only the constructor resets it.
volatile std::sig_atomic_t quitting = 0;

static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");

// Only async-signal-safe calls here.
extern "C" void onQuitSignal(int signal) {
    // write() may change errno under the interrupted code.
    const int savedErrno = errno;
    if (quitting) {
        ::signal(signal, SIG_DFL);
        ::raise(signal);  // delivered once this handler returns
    } else {
        quitting = 1;
        if (const int fd = pipeForHandler.load(std::memory_order_relaxed); fd >= 0) {
            const auto number = static_cast<unsigned char>(signal);
            [[maybe_unused]] const ssize_t written = ::write(fd, &number, 1);
        }
    }
    errno = savedErrno;
}

}  // namespace

QuitSignals::QuitSignals(std::function<void(int)> onSignal) : onSignal_(std::move(onSignal)) {
    int fds[2];
    // On failure both descriptors stay -1 and no handler is installed, so installed() is false and
    // the destructor does nothing.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    readFd_ = fds[0];
    writeFd_ = fds[1];
    quitting = 0;
    pipeForHandler.store(writeFd_);

    notifier_ = std::make_unique<QSocketNotifier>(readFd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readPipe(); });

    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    installed_ = ::sigaction(SIGTERM, &action, &previousTerm_) == 0;
    // Both calls always run; installed_ is true only when both succeed.
    installed_ = ::sigaction(SIGINT, &action, &previousInt_) == 0 && installed_;
}

QuitSignals::~QuitSignals() {
    if (readFd_ < 0) return;
    ::sigaction(SIGTERM, &previousTerm_, nullptr);
    ::sigaction(SIGINT, &previousInt_, nullptr);
    pipeForHandler.store(-1);
    notifier_.reset();
    ::close(readFd_);
    ::close(writeFd_);
}

void QuitSignals::readPipe() {
    unsigned char numbers[16];
    for (;;) {
        const ssize_t n = ::read(readFd_, numbers, sizeof numbers);
        if (n < 0 && errno == EINTR) continue;
        // An empty nonblocking pipe gives -1 with EAGAIN, which ends the drain.
        if (n <= 0) return;
        for (ssize_t i = 0; i < n; ++i) {
            if (onSignal_) onSignal_(numbers[i]);
        }
    }
}

}  // namespace orvanti::session
