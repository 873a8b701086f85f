#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/linux/session/xdg_login_items.h"
#include "scratch.h"

namespace orvanti {
namespace {

using platform::LoginItemStatus;

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(XdgLoginItemsTest, ExecValueQuotesThePathAsOneArgument) {
    struct Case {
        const char* program;
        const char* exec;
    };
    const Case cases[] = {
        {"/usr/bin/orvanti", R"("/usr/bin/orvanti")"},
        {"/home/ann/My Apps/orvanti", R"("/home/ann/My Apps/orvanti")"},
        // Inside quotes '"', '`' and '$' take one backslash; a backslash takes one too, and every
        // backslash is then doubled by the string-value escapes: four for a literal one.
        {"/opt/a\"b", R"("/opt/a\\"b")"},
        {"/opt/$HOME/`x`", R"("/opt/\\$HOME/\\`x\\`")"},
        {"/opt/back\\slash", R"("/opt/back\\\\slash")"},
        {"/opt/100%/run", R"("/opt/100%%/run")"},
        {"/opt/new\nline", R"("/opt/new\nline")"},
    };
    for (const auto& c : cases) EXPECT_EQ(session::XdgLoginItems::execValue(c.program), c.exec);
}

TEST(XdgLoginItemsTest, RegisterWritesTheEntryAndStatusFollowsTheFile) {
    testing::TempDir home;
    const auto autostart = home.path() / "config" / "autostart";
    session::XdgLoginItems items(autostart, "/home/ann/My Apps/orvanti");
    EXPECT_EQ(items.status(), LoginItemStatus::notRegistered);

    ASSERT_TRUE(items.registerApp());  // creates the missing directories
    EXPECT_EQ(items.status(), LoginItemStatus::enabled);
    const std::string entry = readFile(items.file());
    EXPECT_TRUE(entry.starts_with("[Desktop Entry]\n")) << entry;
    EXPECT_NE(entry.find("\nExec=\"/home/ann/My Apps/orvanti\"\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nType=Application\n"), std::string::npos) << entry;
    // Only the entry itself is left: the temporary file was renamed over it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(autostart), {}), 1);

    // Hidden=true in the entry's group switches it off; elsewhere it means nothing.
    for (auto [text, status] :
         {std::pair{"[Desktop Entry]\nExec=x\nHidden = true\n", LoginItemStatus::notRegistered},
          std::pair{"[Desktop Entry]\nHidden=false\n", LoginItemStatus::enabled},
          std::pair{"[Desktop Entry]\nExec=x\n[Desktop Action a]\nHidden=true\n",
                    LoginItemStatus::enabled}}) {
        std::ofstream(items.file()) << text;
        EXPECT_EQ(items.status(), status) << text;
    }
    ASSERT_TRUE(items.registerApp());  // replaces a hidden entry
    EXPECT_EQ(items.status(), LoginItemStatus::enabled);

    EXPECT_TRUE(items.unregisterApp());
    EXPECT_EQ(items.status(), LoginItemStatus::notRegistered);
    EXPECT_TRUE(items.unregisterApp());  // nothing to remove is no failure
}

TEST(XdgLoginItemsTest, FailuresAreReportedAndLeaveNothingBehind) {
    testing::TempDir home;
    // The autostart "directory" is a file: nothing can be written below it.
    std::ofstream(home.path() / "autostart") << "";
    session::XdgLoginItems blocked(home.path() / "autostart", "/usr/bin/orvanti");
    EXPECT_FALSE(blocked.registerApp());
    EXPECT_EQ(blocked.status(), LoginItemStatus::notRegistered);

    session::XdgLoginItems nameless(home.path() / "elsewhere", "");
    EXPECT_FALSE(nameless.registerApp());
    EXPECT_FALSE(std::filesystem::exists(home.path() / "elsewhere" / "orvanti.desktop"));
}

TEST(XdgLoginItemsTest, AutostartDirectoryFollowsAnAbsoluteXdgConfigHomeOnly) {
    testing::TempDir home;
    testing::ScopedEnv homeVar("HOME", home.path().string());
    struct Case {
        std::optional<std::string> configHome;
        std::filesystem::path expected;
    };
    const Case cases[] = {
        {(home.path() / "cfg").string(), home.path() / "cfg" / "autostart" / "orvanti.desktop"},
        {"relative/cfg", home.path() / ".config" / "autostart" / "orvanti.desktop"},
        {"", home.path() / ".config" / "autostart" / "orvanti.desktop"},
        {std::nullopt, home.path() / ".config" / "autostart" / "orvanti.desktop"},
    };
    for (const auto& c : cases) {
        testing::ScopedEnv config("XDG_CONFIG_HOME", c.configHome);
        session::XdgLoginItems items;
        EXPECT_EQ(items.file(), c.expected) << c.configHome.value_or("(unset)");
        // Registers this very program.
        ASSERT_TRUE(items.registerApp());
        EXPECT_NE(readFile(items.file()).find("Exec=\"/"), std::string::npos);
    }
}

}  // namespace
}  // namespace orvanti
