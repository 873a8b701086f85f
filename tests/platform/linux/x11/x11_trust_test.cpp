#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/x11/x11_accessibility.h"
#include "platform/linux/x11/x11_connection.h"
#include "qt_application.h"
#include "scratch.h"

namespace orvanti {
namespace {

// A child process, killed and reaped at the end of the test.
class Child {
public:
    Child() = default;
    explicit Child(pid_t pid) : pid_(pid) {}
    Child(Child&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
    Child& operator=(Child&& other) noexcept {
        stop();
        pid_ = std::exchange(other.pid_, -1);
        return *this;
    }
    ~Child() { stop(); }
    void stop(int signal = SIGKILL) {
        if (pid_ <= 0) return;
        ::kill(pid_, signal);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

bool onPath(const char* program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= dirs.size();) {
        auto end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        if (::access((dirs.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// A private X server; its display name is read from the pipe it reports it on.
std::optional<std::pair<Child, std::string>> startXvfb() {
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
                 "320x240x24", "+extension", "RANDR", static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    ::close(fds[1]);
    Child server(pid);
    std::string number;
    pollfd watch{fds[0], POLLIN, 0};
    char c = 0;
    while (::poll(&watch, 1, 20000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) return std::nullopt;
    return std::pair{std::move(server), ":" + number};
}

Child startOpenbox(const std::string& display) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("DISPLAY", display.c_str(), 1);
        ::execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    return Child(pid);
}

// Waits, without a fixed delay, for the next event of the kind; false after 20 s without one.
bool waitFor(xcb_connection_t* c, std::uint8_t kind) {
    xcb_flush(c);
    for (;;) {
        while (auto* event = xcb_poll_for_event(c)) {
            const bool match = (event->response_type & 0x7f) == kind;
            std::free(event);
            if (match) return true;
        }
        pollfd watch{xcb_get_file_descriptor(c), POLLIN, 0};
        if (::poll(&watch, 1, 20000) != 1) return false;
    }
}

// On its own X server, since the window manager is killed on the way.
TEST(X11AccessibilityTrustTest, TrustedExactlyWhileAWindowManagerRuns) {
    if (!onPath("Xvfb") || !onPath("openbox")) GTEST_SKIP() << "needs Xvfb and openbox";
    testing::application();  // the connection's socket notifier wants one
    auto xvfb = startXvfb();
    ASSERT_TRUE(xvfb);
    auto& [server, display] = *xvfb;
    auto x11 = x11::X11Connection::open(display);
    ASSERT_TRUE(x11);
    x11::X11AccessibilityTrust trust(*x11);
    EXPECT_FALSE(trust.isTrusted());  // an X session, but nobody manages its windows

    xcb_connection_t* watcher = xcb_connect(display.c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(watcher));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(watcher)).data->root;
    const std::uint32_t propertyChanges = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(watcher, root, XCB_CW_EVENT_MASK, &propertyChanges);
    xcb_flush(watcher);

    Child openbox = startOpenbox(display);
    while (!trust.isTrusted()) ASSERT_TRUE(waitFor(watcher, XCB_PROPERTY_NOTIFY));

    // A manager killed outright leaves its root property behind, naming a window that is gone.
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(watcher, xcb_intern_atom(watcher, 0, 24, "_NET_SUPPORTING_WM_CHECK"),
                              nullptr),
        &std::free);
    ASSERT_TRUE(atom);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(
            watcher, xcb_get_property(watcher, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1),
            nullptr),
        &std::free);
    ASSERT_TRUE(reply && xcb_get_property_value_length(reply.get()) == 4);
    const xcb_window_t check = *static_cast<xcb_window_t*>(xcb_get_property_value(reply.get()));
    const std::uint32_t structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(watcher, check, XCB_CW_EVENT_MASK, &structure);
    std::free(xcb_get_input_focus_reply(watcher, xcb_get_input_focus(watcher), nullptr));  // sync
    openbox.stop(SIGKILL);
    ASSERT_TRUE(waitFor(watcher, XCB_DESTROY_NOTIFY));
    EXPECT_FALSE(trust.isTrusted());
    xcb_disconnect(watcher);

    server.stop();  // the connection breaks: not trusted, and no crash
    EXPECT_FALSE(trust.isTrusted());
    EXPECT_FALSE(trust.isTrusted());
}

}  // namespace
}  // namespace orvanti
