#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QObject;

namespace orvanti::session {

// One running program per user. The first launch holds an flock()ed lock file in a private
// folder and listens on a Unix socket beside it; a later launch finds the lock held and asks the
// first, through the socket, to show itself. The kernel drops the lock with the process holding
// it, so an instance that crashed leaves nothing that blocks the next launch (a socket file left
// behind is replaced by the next first instance). Needs no session bus: an X session started
// without D-Bus, or one reached over the network, keeps a single instance too.
//
// Claims in the constructor with plain system calls: no Qt, nothing else of the program started.
class SingleInstance {
public:
    enum class Role {
        first,      // this process holds the lock and listens
        later,      // another process holds it: ask it to show itself, then end
        unguarded,  // no private folder to lock in: run as before, and say why (problem())
    };

    // $XDG_RUNTIME_DIR/orvanti when XDG_RUNTIME_DIR is an absolute path, else
    // /tmp/orvanti-<uid>.
    static std::filesystem::path defaultFolder();

    // Takes the lock in `folder`, which is made (mode 0700) when missing and must be a directory
    // of this user's that nobody else may enter.
    explicit SingleInstance(std::filesystem::path folder);
    // The first instance removes its socket; the lock goes with its file descriptor.
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    Role role() const { return role_; }
    // What keeps the guard from working (unguarded, or a first instance that later launches
    // cannot reach), for the system log; empty otherwise.
    const std::string& problem() const { return problem_; }

    // A later launch: asks the first instance to show itself and gives its one-line answer, or
    // none when it did not answer within `timeout` (starting up slowly, or hung).
    std::optional<std::string> askToShow(std::chrono::milliseconds timeout) const;

    // The first instance: answers later launches on the Qt event loop of the calling thread,
    // which must have a QCoreApplication: each request runs `show`, whose result is the answer.
    // Requests that came before wait until then. Stops when the returned object goes (before
    // the application object).
    [[nodiscard]] std::unique_ptr<QObject> serve(std::function<std::string()> show);

private:
    std::filesystem::path folder_;
    Role role_ = Role::unguarded;
    std::string problem_;
    int lockFd_ = -1;
    int listenFd_ = -1;
};

}  // namespace orvanti::session
