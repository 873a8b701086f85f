/*
 * Checks how SystemAppInfo builds its text. prettyName reads PRETTY_NAME out of os-release text,
 * quoting, escapes and trailing comments included. operatingSystem takes the first readable file
 * in the list it is given and adds the kernel release, and version and build come from the project
 * and its revision.
 */
#include "platform/linux/session/system_app_info.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace orvanti {
namespace {

using session::SystemAppInfo;

TEST(SystemAppInfoTest, PrettyNameIsReadAsAShellWould) {
    struct Case {
        const char* text;
        const char* name;
    };
    // Covers double quotes, single quotes, a bare word, backslash escapes inside double quotes
    // with surrounding blanks and a CRLF ending, a trailing comment, a commented-out line, an
    // empty value and empty text.
    const Case cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME='Fedora Linux 40 (Workstation Edition)'",
         "Fedora Linux 40 (Workstation Edition)"},
        {"PRETTY_NAME=Arch", "Arch"},
        {"  PRETTY_NAME=\"Say \\\"hi\\\" \\$HOME\"  \r\n", "Say \"hi\" $HOME"},
        {"PRETTY_NAME=Plain # a comment", "Plain"},
        {"# PRETTY_NAME=\"commented out\"\nNAME=Other", ""},
        {"PRETTY_NAME=\"\"", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SystemAppInfo::prettyName(c.text), c.name) << c.text;
    }
}

TEST(SystemAppInfoTest, OperatingSystemLineFromTheFirstReadableFile) {
    // The files are written under the build directory and rewritten on every run.
    const auto dir = std::filesystem::path(ORVANTI_BINARY_DIR) / "app_info_test";
    std::filesystem::create_directories(dir);
    const auto named = dir / "os-release";
    const auto unnamed = dir / "os-release-without-name";
    std::ofstream(named) << "ID=debian\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n";
    std::ofstream(unnamed) << "ID=something\n";
    // The expected kernel suffix comes from the same call the code under test uses, so these
    // checks do not depend on the machine.
    const std::string kernel = " (kernel " + SystemAppInfo::kernelRelease() + ")";
    ASSERT_NE(SystemAppInfo::kernelRelease(), "unknown");

    EXPECT_EQ(SystemAppInfo({dir / "missing", named}).operatingSystem(),
              "Linux Debian GNU/Linux 12 (bookworm)" + kernel);
    // The file without PRETTY_NAME is readable, so the named file after it is never used and only
    // "Linux" is left.
    EXPECT_EQ(SystemAppInfo({unnamed, named}).operatingSystem(), "Linux" + kernel)
        << "the first readable file decides";
    EXPECT_EQ(SystemAppInfo({dir / "missing"}).operatingSystem(), "Linux" + kernel);
}

TEST(SystemAppInfoTest, VersionFromTheProjectAndBuildFromTheRevision) {
    const SystemAppInfo info;
    EXPECT_EQ(info.version(), "0.1.0");
    const auto build = info.build();
    // The build is either "unknown" or twelve lowercase hexadecimal characters.
    EXPECT_TRUE(
        build == "unknown" ||
        (build.size() == 12 && build.find_first_not_of("0123456789abcdef") == std::string::npos))
        << build;
}

}  // namespace
}  // namespace orvanti
