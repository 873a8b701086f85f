/*
 * Checks that only one launch per folder becomes the first instance: it creates the folder for its
 * owner alone, answers later launches' askToShow calls through the callback passed to serve, and
 * after it ends or crashes leaves the folder free for the next launch. Folders that are not
 * private yield an unguarded instance with a reason in problem(), and defaultFolder picks the
 * folder from XDG_RUNTIME_DIR or a per-user one in /tmp. Each test gets a fresh temporary
 * directory, and the first instance's answers arrive only while this thread runs the Qt event
 * loop.
 */
#include "platform/linux/session/single_instance.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>

#include "qt_application.h"
#include "scratch.h"

namespace orvanti {
namespace {

using namespace std::chrono_literals;
using session::SingleInstance;
using Role = SingleInstance::Role;

class SingleInstanceTest : public ::testing::Test {
protected:
    // ask() and several tests pump the Qt event loop, so the shared application is made before
    // each test.
    void SetUp() override { testing::application(); }

    // Asks on a thread of its own, as a later launch would, while this thread runs the event
    // loop the first instance answers on.
    std::optional<std::string> ask(const SingleInstance& later,
                                   std::chrono::milliseconds timeout = 10s) {
        // Calling askToShow on this thread would block it, and then the event loop the first
        // instance answers on could never run, so the request would only time out.
        auto answer = std::async(std::launch::async, [&] { return later.askToShow(timeout); });
        // Polls every millisecond, processing events in between, until the other thread has its
        // answer or its own timeout has passed.
        while (answer.wait_for(1ms) != std::future_status::ready) {
            QCoreApplication::processEvents();
        }
        return answer.get();
    }

    testing::TempDir dir;
    // Not created here: the parent exists, and SingleInstance makes the folder itself, as the
    // permission check in the first test shows.
    std::filesystem::path folder = dir.path() / "orvanti";
};

TEST_F(SingleInstanceTest, ALaterLaunchAsksTheFirstToShowItself) {
    SingleInstance first(folder);
    ASSERT_EQ(first.role(), Role::first) << first.problem();
    EXPECT_EQ(first.problem(), "");
    // owner_all is read, write and execute for the owner and nothing for group or others, which is
    // mode 0700.
    EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::owner_all);

    SingleInstance later(folder);
    ASSERT_EQ(later.role(), Role::later);
    // Asked before the first serves: the request waits for it.
    auto early = std::async(std::launch::async, [&] { return later.askToShow(10s); });
    int shown = 0;
    // The returned handle must stay alive for the rest of the test, and the callback runs once for
    // each request it answers.
    auto server = first.serve([&] {
        ++shown;
        return std::string("settings window");
    });
    ASSERT_TRUE(server);
    while (early.wait_for(1ms) != std::future_status::ready) QCoreApplication::processEvents();
    EXPECT_EQ(early.get(), "settings window");
    EXPECT_EQ(ask(later), "settings window");
    // One answer for the request made before serving and one for ask(), so the callback ran twice.
    EXPECT_EQ(shown, 2);
    EXPECT_FALSE(later.serve([] { return std::string(); })) << "only the first serves";
}

TEST_F(SingleInstanceTest, AFirstThatDoesNotAnswerLeavesTheLaterWithout) {
    SingleInstance first(folder);  // never serves: hung, or still starting
    SingleInstance later(folder);
    ASSERT_EQ(later.role(), Role::later);
    // The first never calls serve, so nothing answers and the later launch gives up after its 100
    // ms with no answer.
    EXPECT_EQ(later.askToShow(100ms), std::nullopt);
}

TEST_F(SingleInstanceTest, TheNextLaunchAfterTheFirstEndsIsFirst) {
    {
        SingleInstance first(folder);
        ASSERT_EQ(first.role(), Role::first);
    }
    // Ending normally removes the socket, so the next launch finds nothing left in its way.
    EXPECT_FALSE(std::filesystem::exists(folder / "socket"));
    SingleInstance next(folder);
    EXPECT_EQ(next.role(), Role::first);
}

// A crash leaves the lock file and the socket behind; neither blocks the next launch.
TEST_F(SingleInstanceTest, AnInstanceThatCrashedBlocksNothing) {
    // A separate process can be killed outright, so no destructor runs and its lock file and
    // socket stay on disk.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SingleInstance crashing(folder);
        // Exit code 1 tells a child that could not claim first apart from one that was killed, and
        // the WIFSIGNALED check below fails on it.
        if (crashing.role() != Role::first) ::_exit(1);
        ::kill(::getpid(), SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child did not claim first";
    ASSERT_TRUE(std::filesystem::exists(folder / "lock"));
    ASSERT_TRUE(std::filesystem::exists(folder / "socket"));

    SingleInstance next(folder);
    ASSERT_EQ(next.role(), Role::first) << next.problem();
    auto server = next.serve([] { return std::string("welcome guide"); });
    SingleInstance later(folder);
    EXPECT_EQ(ask(later), "welcome guide");
}

// Without a folder of the user's alone, the program runs unguarded, as it did before, and says why.
TEST_F(SingleInstanceTest, AFolderOthersCouldUseIsNotLockedIn) {
    namespace fs = std::filesystem;
    int made = 0;
    // Each call yields a new path under the temporary directory, case0, case1 and so on, because
    // made is incremented every time.
    const auto fresh = [&] { return dir.path() / ("case" + std::to_string(made++)); };
    const struct {
        const char* name;
        std::function<fs::path()> make;
        const char* problem;
    } cases[] = {
        {"open to others",
         [&] {
             auto p = fresh();
             fs::create_directory(p);
             fs::permissions(p, fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
             return p;
         },
         "is open to other users"},
        {"a file",
         [&] {
             auto p = fresh();
             std::ofstream(p) << "x";
             return p;
         },
         "is not a folder"},
        {"a link to a private folder",
         [&] {
             // Takes two fresh paths, the private target first and then the link to it, so this
             // case uses two numbers.
             const auto target = fresh();
             auto p = fresh();
             fs::create_directory(target);
             fs::permissions(target, fs::perms::owner_all);
             fs::create_directory_symlink(target, p);
             return p;
         },
         "is not a folder"},
        {"its parent missing", [&] { return fresh() / "orvanti"; }, "cannot make"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // make() runs once for each case, so each case gets a path of its own.
        SingleInstance instance(c.make());
        EXPECT_EQ(instance.role(), Role::unguarded);
        EXPECT_NE(instance.problem().find(c.problem), std::string::npos) << instance.problem();
        // An unguarded instance never becomes a server, whatever callback it is given.
        EXPECT_FALSE(instance.serve([] { return std::string(); }));
    }
}

TEST_F(SingleInstanceTest, TheFolderIsInTheRuntimeDirectoryOrAPrivateOneInTmp) {
    // The fallback folder includes the effective user id, so users sharing /tmp get different
    // folders.
    const std::string ownTmp = "/tmp/orvanti-" + std::to_string(::geteuid());
    const struct {
        std::optional<std::string> runtime;
        std::string folder;
    } cases[] = {
        {"/run/user/1000", "/run/user/1000/orvanti"},
        {std::nullopt, ownTmp},
        {"run/user", ownTmp},  // relative: ignored
        {"", ownTmp},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.runtime.value_or("unset"));
        testing::ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
        EXPECT_EQ(SingleInstance::defaultFolder(), c.folder);
    }
}

}  // namespace
}  // namespace orvanti
