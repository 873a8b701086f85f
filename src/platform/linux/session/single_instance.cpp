/*
 * Makes this process the one running instance for its user, or finds that another already is. The
 * constructor makes or checks a private folder, takes a non-blocking exclusive flock() on "lock"
 * in it and, once it holds the lock, listens on the Unix socket "socket" beside it; each failure
 * records a message in problem_ and skips the steps after it. A later launch calls askToShow(),
 * which connects before a deadline, sends "show\n" and reads one answer line. serve() gives the
 * first instance's listening descriptor to a Server, which answers requests on the Qt event loop,
 * while the descriptor stays owned by SingleInstance and is closed in its destructor.
 */
#include "platform/linux/session/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QObject>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

namespace orvanti::session {
namespace {

// Both the size of one read and the most a request may hold without a newline; a request that
// grows past it is dropped unanswered.
constexpr std::size_t longestRequest = 64;
// Also the listen() backlog, so the kernel queues about as many connections as the server keeps.
constexpr int mostWaiting = 16;  // connections not yet answered; more are turned away

// Reads errno, so it must be called right after the failing call, before anything else can change
// it.
std::string failure(const std::string& what, const std::filesystem::path& path) {
    return what + " " + path.string() + ": " + std::strerror(errno);
}

// Why `folder` cannot hold the lock (made when missing); none when it can.
std::optional<std::string> privateFolder(const std::filesystem::path& folder) {
    // EEXIST is accepted because a folder that already exists is checked by the tests below.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return failure("cannot make", folder);
    }
    struct stat st {};
    // lstat() rather than stat(): a symbolic link in the folder's place is not followed, so it
    // fails the folder test next.
    if (::lstat(folder.c_str(), &st) != 0) return failure("cannot read", folder);
    if (!S_ISDIR(st.st_mode)) return folder.string() + " is not a folder";
    if (st.st_uid != ::geteuid()) return folder.string() + " belongs to another user";
    // Any group or other permission bit refuses the folder; for example mode 0750 leaves 050,
    // which is not zero.
    if ((st.st_mode & 077) != 0) return folder.string() + " is open to other users";
    return std::nullopt;
}

std::optional<sockaddr_un> socketAddress(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL, so a path as long as sun_path is refused.
    if (path.native().size() >= sizeof address.sun_path) return std::nullopt;
    std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
    return address;
}

// Repeats the call while it fails with EINTR; any other failure returns with its errno kept.
int retrying(auto call) {
    int result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

// Answers the later launches: one short request line each ("show"), one answer line back.
class Server final : public QObject {
public:
    Server(int listenFd, std::function<std::string()> show)
        : show_(std::move(show)), listening_(listenFd, QSocketNotifier::Read) {
        QObject::connect(&listening_, &QSocketNotifier::activated, this, [this] { accept(); });
        accept();  // requests that came before
    }
    ~Server() override {
        // Each notifier goes before its descriptor is closed, so none watches a closed descriptor.
        for (auto& [fd, connection] : waiting_) {
            connection.notifier.reset();
            ::close(fd);
        }
    }

private:
    struct Connection {
        std::unique_ptr<QSocketNotifier> notifier;
        std::string request;
    };

    void accept() {
        for (;;) {
            // The listening socket is non-blocking, so this loop takes every queued connection
            // until accept4() fails with EAGAIN.
            const int fd =
                ::accept4(listening_.socket(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR) continue;
                return;  // EAGAIN: none left
            }
            // A connection beyond mostWaiting, or whose peer credentials cannot be read or name
            // another uid, is closed at once.
            ucred peer{};
            socklen_t size = sizeof peer;
            // The folder is the user's alone; the check costs nothing.
            if (waiting_.size() >= mostWaiting ||
                ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
                peer.uid != ::geteuid()) {
                ::close(fd);
                continue;
            }
            auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
            QObject::connect(notifier.get(), &QSocketNotifier::activated, this,
                             [this, fd] { read(fd); });
            // Keyed by descriptor: the kernel hands out no open descriptor a second time, so two
            // live entries never share a key.
            waiting_[fd] = Connection{std::move(notifier), {}};
        }
    }

    void read(int fd) {
        // A notifier event may still arrive for an entry that is already gone; it is ignored.
        auto it = waiting_.find(fd);
        if (it == waiting_.end()) return;
        std::string& request = it->second.request;
        char buffer[longestRequest];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            // The socket is non-blocking: a partial request stays stored until the next notifier
            // event.
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // more to come
            // End of stream or a read error closes the connection without an answer.
            if (n <= 0) break;                                               // closed, or failed
            request.append(buffer, static_cast<std::size_t>(n));
            const auto end = request.find('\n');
            if (end != std::string::npos) {
                // Only the exact text "show" before the first newline is answered; "shows\n" gets
                // nothing, and bytes after the newline are ignored.
                if (request.compare(0, end, "show") == 0) answer(fd, show_());
                break;
            }
            if (request.size() > longestRequest) break;
        }
        // Every way out of the loop ends here: each connection carries at most one request.
        it->second.notifier.reset();
        waiting_.erase(it);
        ::close(fd);
    }

    static void answer(int fd, const std::string& text) {
        const std::string line = text + "\n";
        // A few bytes into an empty socket buffer: one send takes them all.
        retrying(
            [&] { return static_cast<int>(::send(fd, line.data(), line.size(), MSG_NOSIGNAL)); });
    }

    std::function<std::string()> show_;
    QSocketNotifier listening_;
    std::map<int, Connection> waiting_;
};

}  // namespace

std::filesystem::path SingleInstance::defaultFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An empty or relative XDG_RUNTIME_DIR is ignored.
    if (runtime && runtime[0] == '/') return std::filesystem::path(runtime) / "orvanti";
    // For uid 1000 this is /tmp/orvanti-1000; privateFolder() refuses it if another user made it
    // first.
    return std::filesystem::path("/tmp") / ("orvanti-" + std::to_string(::geteuid()));
}

SingleInstance::SingleInstance(std::filesystem::path folder) : folder_(std::move(folder)) {
    const std::string unguarded = "running without the single-instance lock: ";
    if (auto problem = privateFolder(folder_)) {
        problem_ = unguarded + *problem;
        return;
    }
    const auto lock = folder_ / "lock";
    // O_NOFOLLOW makes open() fail on a symbolic link named "lock" instead of locking the file it
    // leads to.
    lockFd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd_ < 0) {
        problem_ = unguarded + failure("cannot open", lock);
        return;
    }
    // LOCK_NB returns at once; EWOULDBLOCK means another process holds the lock, so this one is a
    // later launch.
    if (retrying([&] { return ::flock(lockFd_, LOCK_EX | LOCK_NB); }) != 0) {
        if (errno == EWOULDBLOCK) {
            role_ = Role::later;
        } else {
            problem_ = unguarded + failure("cannot lock", lock);
        }
        ::close(lockFd_);
        // Marked closed so the destructor does not close it again.
        lockFd_ = -1;
        return;
    }
    // From here the role stays first even if the socket fails; problem_ then says why.
    role_ = Role::first;

    // The lock guards the settings even when later launches cannot reach this one.
    const auto socketPath = folder_ / "socket";
    const std::string unreachable = "later launches cannot reach this instance: ";
    const auto address = socketAddress(socketPath);
    if (!address) {
        problem_ = unreachable + socketPath.string() + " is too long for a socket";
        return;
    }
    ::unlink(socketPath.c_str());  // one an instance that crashed left behind
    // The socket file is removed only while this process holds the lock, so no running first
    // instance still listens on it.
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd_ < 0 ||
        ::bind(listenFd_, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
        ::listen(listenFd_, mostWaiting) != 0) {
        problem_ = unreachable + failure("cannot listen on", socketPath);
        if (listenFd_ >= 0) ::close(listenFd_);
        listenFd_ = -1;
    }
}

SingleInstance::~SingleInstance() {
    // Only a first instance that listens removes the socket file; a later launch never touches it.
    if (listenFd_ >= 0) {
        ::unlink((folder_ / "socket").c_str());
        ::close(listenFd_);
    }
    if (lockFd_ >= 0) ::close(lockFd_);
}

std::optional<std::string> SingleInstance::askToShow(std::chrono::milliseconds timeout) const {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    const auto address = socketAddress(folder_ / "socket");
    // The first and unguarded roles get no answer.
    if (role_ != Role::later || !address) return std::nullopt;

    // The first instance may be starting: its socket comes a moment after its lock.
    int fd = -1;
    // Connecting is retried every 50 ms until the deadline; a 200 ms timeout allows about five
    // tries.
    for (;;) {
        // Each try uses a new socket.
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return std::nullopt;
        if (retrying([&] {
                return ::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
            }) == 0) {
            break;
        }
        ::close(fd);
        fd = -1;
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    std::optional<std::string> answer;
    const std::string request = "show\n";
    if (retrying([&] {
            return static_cast<int>(::send(fd, request.data(), request.size(), MSG_NOSIGNAL));
        }) == static_cast<int>(request.size())) {
        std::string line;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd readable{fd, POLLIN, 0};
            // poll() waits only for the time left before the deadline the connect used, so
            // `timeout` bounds the whole exchange.
            if (left.count() <= 0 ||
                retrying([&] { return ::poll(&readable, 1, static_cast<int>(left.count())); }) <=
                    0) {
                break;
            }
            char buffer[256];
            const ssize_t n =
                retrying([&] { return static_cast<int>(::read(fd, buffer, sizeof buffer)); });
            // End of stream before a newline gives no answer.
            if (n <= 0) break;
            line.append(buffer, static_cast<std::size_t>(n));
            if (const auto end = line.find('\n'); end != std::string::npos) {
                answer = line.substr(0, end);
                break;
            }
            // An answer longer than 4096 bytes without a newline is abandoned.
            if (line.size() > 4096) break;
        }
    }
    ::close(fd);
    return answer;
}

std::unique_ptr<QObject> SingleInstance::serve(std::function<std::string()> show) {
    // A later or unguarded launch, or a first instance without a socket, gets nothing to serve
    // with.
    if (role_ != Role::first || listenFd_ < 0) return nullptr;
    return std::make_unique<Server>(listenFd_, std::move(show));
}

}  // namespace orvanti::session
