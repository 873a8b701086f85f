/*
 * Exercises QSettingsDefaults, a typed defaults store kept in a QSettings INI file. Values of
 * every kind are written and then read back by a fresh instance. Registered defaults answer reads
 * without being saved, and non-finite doubles are kept but hidden from doubleValue. Other tests
 * check that writes reach disk even when a forked child ends with _Exit, that hand-edited entries
 * of the wrong shape read as absent, and that concurrent writers never let a reader see a torn
 * value. Each test keeps to a temporary directory, either through XDG_CONFIG_HOME or by passing
 * the file path.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <thread>
#include <vector>

#include "platform/linux/session/qsettings_defaults.h"
#include "scratch.h"

namespace orvanti {
namespace {

using platform::Data;
using platform::DefaultsValue;

// Copies the characters of a string into Data, one byte each.
Data bytes(std::string_view text) {
    return Data(text.begin(), text.end());
}

// Values that an untyped INI file would confuse with one another or mangle.
std::vector<std::pair<std::string, DefaultsValue>> awkwardValues() {
    // All 256 byte values in order, so any byte the INI encoding mishandles shows up.
    Data everyByte;
    for (int b = 0; b < 256; ++b) everyByte.push_back(static_cast<std::uint8_t>(b));
    // Each entry targets one confusion: strings that look like bools, numbers or @-tagged values,
    // the smallest subnormal and the largest finite double, INI separators and comment characters,
    // a newline with surrounding spaces, non-ASCII text, and empty and full-range Data.
    return {
        {"enabled", true},
        {"showGazeDot", false},
        {"dwellMs", 300.0},
        {"switchPoint", 0.1},
        {"tiny", -4.9e-324},
        {"huge", 1.7976931348623157e308},
        {"cameraID", std::string("usb-0c45_USB_Camera-video-index0")},
        {"empty", std::string()},
        {"looksBool", std::string("true")},
        {"looksNumber", std::string("300")},
        {"looksTagged", std::string("@Bool(true)")},
        {"leadingAt", std::string("@@x")},
        {"comma", std::string("a, b")},
        {"quotes", std::string("say \"hi\"; \\ ok = yes # no")},
        {"lines", std::string(" two\nlines ")},
        {"unicode", std::string("\u21E7\u2318G \u00FCber")},
        {"calibrationsByCamera.v1", bytes(R"({"A":{"D1":{"referenceFaceHeight":0.3}}})")},
        {"noData", Data()},
        {"binary", everyByte},
    };
}

TEST(QSettingsDefaultsTest, EveryKindReadsBackAsWrittenInANewInstance) {
    testing::TempDir config;
    testing::ScopedEnv xdg("XDG_CONFIG_HOME", config.path().string());
    // With XDG_CONFIG_HOME set, the default file lies in the program's folder beneath it.
    EXPECT_EQ(session::QSettingsDefaults::defaultFile(),
              config.path() / "orvanti" / "orvanti.conf");
    {
        // Scoped so this store is destroyed before the second one reads, which forces every read
        // below to come from the file.
        session::QSettingsDefaults store;
        for (const auto& [key, value] : awkwardValues()) store.set(key, value);
        store.set("gone", 1.0);
        // A removed key must not come back from the file in the new instance.
        store.remove("gone");
        store.set("", true);  // ignored, and does not wipe the file on remove("")
        store.remove("");
    }
    session::QSettingsDefaults store;
    // DefaultsValue equality compares the kind as well as the value, so the string "300" read back
    // as a double would fail here.
    for (const auto& [key, value] : awkwardValues()) EXPECT_EQ(store.value(key), value) << key;
    EXPECT_EQ(store.value("gone"), std::nullopt);
    EXPECT_EQ(store.value(""), std::nullopt);
    // The kinds stay apart: a string "true" is no Bool, a Bool no Double.
    EXPECT_EQ(store.boolValue("looksBool"), std::nullopt);
    EXPECT_EQ(store.doubleValue("enabled"), std::nullopt);
}

TEST(QSettingsDefaultsTest, RegisteredDefaultsAnswerButAreNeverWritten) {
    testing::TempDir config;
    const auto file = config.path() / "orvanti.conf";
    // Takes the file path directly instead of the XDG default.
    session::QSettingsDefaults store(file);
    store.registerDefaults({{"dwellMs", 300.0}, {"enabled", true}});
    // NaN and negative infinity are stored for the checks below on how typed reads treat them.
    store.setDouble("switchPoint", std::numeric_limits<double>::quiet_NaN());
    store.setDouble("typingGraceSeconds", -std::numeric_limits<double>::infinity());

    EXPECT_EQ(store.doubleValue("dwellMs"), 300.0);
    store.setDouble("dwellMs", 450.0);
    EXPECT_EQ(store.doubleValue("dwellMs"), 450.0);
    // Removing the written value lets the registered default answer again.
    store.remove("dwellMs");
    EXPECT_EQ(store.doubleValue("dwellMs"), 300.0);

    // Non-finite numbers are kept as written but read as absent through the typed read.
    EXPECT_TRUE(std::isnan(std::get<double>(*store.value("switchPoint"))));
    // value() returns the stored NaN, but doubleValue treats a non-finite number as absent, while
    // negative infinity compares equal through value().
    EXPECT_EQ(store.doubleValue("switchPoint"), std::nullopt);
    EXPECT_EQ(store.value("typingGraceSeconds"),
              DefaultsValue(-std::numeric_limits<double>::infinity()));

    // A new instance on the same file has no registered defaults, which shows they never reached
    // disk.
    session::QSettingsDefaults reopened(file);
    EXPECT_EQ(reopened.value("enabled"), std::nullopt);
    EXPECT_EQ(reopened.value("dwellMs"), std::nullopt);
}

TEST(QSettingsDefaultsTest, WritesSurviveAProcessThatExitsWithoutCleanup) {
    testing::TempDir config;
    const auto file = config.path() / "orvanti.conf";
    // Forks so the child can end with _Exit, which loses anything not yet on disk.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // No destructors, no atexit handlers, no QSettings flush on the way out.
        auto* store = new session::QSettingsDefaults(file);
        store->setBool("enabled", false);
        store->setData("hotKey", bytes(R"({"keyCode":40,"modifiers":786432,"key":"K"})"));
        store->setDouble("dwellMs", 420.5);
        std::_Exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Fails unless the child ended normally with status zero.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // Reads the file the child left behind.
    session::QSettingsDefaults store(file);
    EXPECT_EQ(store.boolValue("enabled"), false);
    EXPECT_EQ(store.dataValue("hotKey"), bytes(R"({"keyCode":40,"modifiers":786432,"key":"K"})"));
    EXPECT_EQ(store.doubleValue("dwellMs"), 420.5);
}

TEST(QSettingsDefaultsTest, HandEditedValuesOfTheWrongShapeReadAsAbsent) {
    testing::TempDir config;
    const auto file = config.path() / "orvanti.conf";
    // Hand-written INI: a Bool tag around a word that is no bool, a Double tag around text that is
    // no number, an unquoted comma list and a plain untagged word.
    std::ofstream(file) << "[General]\nenabled=@Bool(maybe)\ndwellMs=@Double(3x)\n"
                           "list=a, b\nplain=hello\n";
    session::QSettingsDefaults store(file);
    // The registered default shows that a stored but unreadable value still hides it.
    store.registerDefaults({{"enabled", true}});
    EXPECT_EQ(store.boolValue("enabled"), std::nullopt);  // stored, though unreadable
    EXPECT_EQ(store.value("dwellMs"), std::nullopt);
    // An unquoted comma list reads as absent rather than as a string.
    EXPECT_EQ(store.value("list"), std::nullopt);
    // An untagged word reads as a String.
    EXPECT_EQ(store.stringValue("plain"), "hello");
}

TEST(QSettingsDefaultsTest, ConcurrentWritersAndReadersStayConsistent) {
    testing::TempDir config;
    session::QSettingsDefaults store(config.path() / "orvanti.conf");
    // Each writer sets its key to 1, 2 and so on up to 20, in order.
    auto writer = [&](std::string key) {
        for (int i = 1; i <= 20; ++i) store.setDouble(key, i);
    };
    std::thread a(writer, "a"), b(writer, "b");
    for (int i = 0; i < 200; ++i) {
        auto v = store.doubleValue("a");
        // A read during the writes sees either nothing yet or one whole value in range.
        EXPECT_TRUE(!v || (*v >= 1 && *v <= 20));
    }
    a.join();
    b.join();
    EXPECT_EQ(store.doubleValue("a"), 20.0);
    // A fresh instance reads b from the file, so the last write must be on disk by now.
    EXPECT_EQ(session::QSettingsDefaults(config.path() / "orvanti.conf").doubleValue("b"), 20.0);
}

}  // namespace
}  // namespace orvanti
