// The X11 implementation's pure parts: EDID identity, display UUIDs, key and modifier
// translation, application-id aliases.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <array>
#include <regex>
#include <set>

#include "focus/focus_manager.h"
#include "platform/hot_key_service.h"
#include "platform/linux/x11/x11_app_ids.h"
#include "platform/linux/x11/x11_edid.h"
#include "platform/linux/x11/x11_keys.h"

namespace orvanti::x11 {
namespace {

// Describes the monitor a test EDID block is made for; an empty name or serialText leaves that
// descriptor out.
struct EdidSpec {
    std::string vendor = "DEL";
    std::uint16_t product = 0xA0B1;
    std::uint32_t serial = 0x01020304;
    std::string name = "U2720Q";
    std::string serialText;
};

// Builds a 128-byte block that parseEdid accepts: the fixed header, the packed vendor and the
// little-endian product and serial, then optional text descriptors, then a checksum.
std::vector<std::uint8_t> buildEdid(const EdidSpec& spec) {
    std::vector<std::uint8_t> b(128, 0);
    const std::uint8_t header[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::copy(std::begin(header), std::end(header), b.begin());
    // Each letter takes five bits with 'A' as 1. For "DEL", D=4, E=5 and L=12 give
    // (4<<10)|(5<<5)|12 = 0x10AC, stored high byte first in bytes 8 and 9.
    const unsigned packed = ((spec.vendor[0] - 'A' + 1) << 10) | ((spec.vendor[1] - 'A' + 1) << 5) |
                            (spec.vendor[2] - 'A' + 1);
    b[8] = static_cast<std::uint8_t>(packed >> 8);
    b[9] = static_cast<std::uint8_t>(packed);
    // The product is stored low byte first: 0xA0B1 puts 0xB1 in byte 10 and 0xA0 in byte 11.
    b[10] = static_cast<std::uint8_t>(spec.product);
    b[11] = static_cast<std::uint8_t>(spec.product >> 8);
    for (int i = 0; i < 4; ++i) b[12 + i] = static_cast<std::uint8_t>(spec.serial >> (8 * i));
    b[54] = 0x3A;  // first slot: a detailed timing, which must not be read as a descriptor
    // Writes an 18-byte slot: the tag goes at offset 3 and up to 13 text bytes at offset 5.
    // Shorter text ends with 0x0A and is padded with 0x20, while exactly 13 characters get no
    // terminator.
    auto descriptor = [&](std::size_t at, std::uint8_t tag, const std::string& text) {
        b[at + 3] = tag;
        std::size_t i = 0;
        for (; i < text.size() && i < 13; ++i) b[at + 5 + i] = static_cast<std::uint8_t>(text[i]);
        if (i < 13) b[at + 5 + i++] = 0x0A;
        for (; i < 13; ++i) b[at + 5 + i] = 0x20;
    };
    // The slots begin at 54 and lie 18 bytes apart: the name takes the second slot, at 72, and the
    // serial text the third, at 90.
    if (!spec.name.empty()) descriptor(72, 0xFC, spec.name);
    if (!spec.serialText.empty()) descriptor(90, 0xFF, spec.serialText);
    std::uint8_t sum = 0;
    for (int i = 0; i < 127; ++i) sum = static_cast<std::uint8_t>(sum + b[i]);
    // Byte 127 makes all 128 bytes add up to zero modulo 256; when the other bytes already add up
    // to zero, 0x100 wraps to 0.
    b[127] = static_cast<std::uint8_t>(0x100 - sum);
    return b;
}

TEST(EdidTest, ReadsTheIdentityAndRefusesDamagedBlocks) {
    auto edid = parseEdid(buildEdid({"DEL", 0xA0B1, 0x01020304, "U2720Q", "7QX1234"}));
    ASSERT_TRUE(edid);
    // Edid lists the serial text before the name, the other way round from EdidSpec.
    EXPECT_EQ(*edid, (Edid{"DEL", 0xA0B1, 0x01020304, "7QX1234", "U2720Q"}));

    EXPECT_EQ(parseEdid(buildEdid({"DEL", 0xA0B1, 0x01020304, "", ""}))->name, std::nullopt);
    // Thirteen characters fill the descriptor with no 0x0A, and the name is still read whole.
    EXPECT_EQ(parseEdid(buildEdid({"DEL", 0xA0B1, 0x01020304, "ThirteenChars", ""}))->name,
              "ThirteenChars");

    auto corrupt = buildEdid({});
    // Flipping one bit changes the checksum, and a block one byte short is refused as well.
    corrupt[20] ^= 0x01;
    auto badHeader = buildEdid({});
    badHeader[0] = 0x01;
    auto shortBlock = buildEdid({});
    shortBlock.resize(127);
    for (const auto& block : {corrupt, badHeader, shortBlock})
        EXPECT_EQ(parseEdid(block), std::nullopt);
}

TEST(DisplayUuidTest, StableDistinctAndWellFormed) {
    const auto dell = parseEdid(buildEdid({}));
    const auto noSerial = parseEdid(buildEdid({"DEL", 0xA0B1, 0, "U2720Q", ""}));
    const std::vector<MonitorIdentity> monitors = {
        {dell, "DP-1", "DP-1"},
        {dell, "DP-2", "DP-2"},  // the same monitor model and serial twice
        {noSerial, "HDMI-1", "HDMI-1"},
        {std::nullopt, "", "LEFT"},  // a virtual server's monitor
        {std::nullopt, "", "RIGHT"},
    };
    const auto uuids = displayUuids(monitors);
    ASSERT_EQ(uuids.size(), monitors.size());
    const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    for (const auto& u : uuids) EXPECT_TRUE(std::regex_match(u, form)) << u;
    // All five UUIDs differ, even for the two monitors with the same EDID, so repeated monitors
    // are told apart.
    EXPECT_EQ(std::set<std::string>(uuids.begin(), uuids.end()).size(), uuids.size());

    // Calibrations are stored under these: the derivation must not change between releases.
    EXPECT_EQ(displayUuids({{dell, "DP-1", "DP-1"}})[0], displayUuids({{dell, "DP-5", "X"}})[0])
        << "a monitor with a serial keeps its UUID on another connector";
    // With serial 0 the connector tells the two monitors apart, so the same model on HDMI-1 and on
    // HDMI-2 gets different UUIDs.
    EXPECT_NE(displayUuids({{noSerial, "HDMI-1", "HDMI-1"}})[0],
              displayUuids({{noSerial, "HDMI-2", "HDMI-2"}})[0]);
    EXPECT_EQ(displayUuids({{std::nullopt, "", "LEFT"}})[0], uuids[3]);
    // Pins the derived value itself, so any change in the derivation fails here.
    EXPECT_EQ(displayUuids({{std::nullopt, "", "LEFT"}})[0],
              "771EC704-C993-5830-9609-80C4F048F419");
}

TEST(KeyTableTest, StoredKeyCodesAndModifiersTranslateBothWays) {
    const std::array<std::pair<std::uint16_t, std::uint32_t>, 8> cases{{
        {5, XK_g},
        {0, XK_a},
        {0x12, XK_1},
        {0x31, XK_space},
        {0x7A, XK_F1},
        {0x7E, XK_Up},
        {0x35, XK_Escape},
        {0x52, XK_KP_0},
    }};
    // Each pair must map both ways: code to keysym and keysym back to the same code.
    for (auto [code, sym] : cases) {
        EXPECT_EQ(keysymForKeyCode(code), sym) << code;
        EXPECT_EQ(keyCodeForKeysym(sym), code) << sym;
    }
    EXPECT_EQ(keyCodeForKeysym(XK_G), 5) << "shifted letters are the same key";
    // A code with no keysym, a keysym with no code, and keysym 0 all give nullopt.
    EXPECT_EQ(keysymForKeyCode(0x34), std::nullopt);
    EXPECT_EQ(keyCodeForKeysym(XK_Hyper_L), std::nullopt);
    EXPECT_EQ(keyCodeForKeysym(0), std::nullopt);

    namespace m = platform::hot_key_modifier;
    const ModifierMasks masks;  // shift 1, control 4, alt 8 (Mod1), super 64 (Mod4)
    // Worked through: the flags 0x120000 become shift 1 plus super 64, which is 0x41.
    EXPECT_EQ(xModifiers(0x120000, masks), 0x41) << "the default shortcut is Shift+Super";
    // Only control and option are kept, 4 + 8 = 0x0C; the extra bits 0x1 and 0x800000 are dropped.
    EXPECT_EQ(xModifiers(m::control | m::option | 0x1 | 0x800000, masks), 0x0C);
    // Num Lock, Caps Lock and 0x100 are ignored on the way back, so only 0x41 is left and it gives
    // the flags 0x120000 again.
    EXPECT_EQ(flagsForXModifiers(0x41 | masks.numLock | masks.capsLock | 0x100, masks), 0x120000u);
    const std::uint64_t all = m::control | m::option | m::shift | m::command;
    // All four modifiers make the round trip with nothing lost.
    EXPECT_EQ(flagsForXModifiers(xModifiers(all, masks), masks), all);
}

TEST(ApplicationIdTest, AliasesMapOntoDesktopFileIdsAndOthersPassThrough) {
    // Known aliases map to desktop file ids, and a ".desktop" suffix is stripped with the case
    // kept ("Gimp.desktop" gives "Gimp"). Every other id, the empty one included, passes through
    // unchanged.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Terminator", "terminator"},
        {"com.gexperts.Tilix", "com.gexperts.Tilix"},
        {"Tilix", "com.gexperts.Tilix"},
        {"konsole", "org.kde.konsole"},
        {"org.kde.konsole.desktop", "org.kde.konsole"},
        {"qterminal", "qterminal"},
        {"kate", "kate"},
        {"kitty", "kitty"},
        {"org.mozilla.firefox", "org.mozilla.firefox"},
        {"Gimp.desktop", "Gimp"},
        {"split_panes_app", "split_panes_app"},
        {"", ""},
    };
    for (auto [linuxId, identifier] : cases) {
        EXPECT_EQ(applicationIdentifier(linuxId), identifier) << linuxId;
    }
}

TEST(ApplicationIdTest, OnlyTheTestedSplitPaneApplicationsArePaneApplications) {
    for (const char* linuxId : {"terminator", "Tilix", "konsole", "org.kde.konsole", "qterminal"}) {
        // Each Linux id is translated first, so "Tilix" and "konsole" count through their aliases.
        EXPECT_TRUE(FocusManager::paneApps().count(applicationIdentifier(linuxId))) << linuxId;
    }
    // Without an accessibility tree (kitty), focus reported on hidden elements (Kate), or
    // untested here: window focus only.
    for (const char* linuxId :
         {"kitty", "kate", "wezterm", "code", "jetbrains-idea", "split_panes_app"}) {
        EXPECT_FALSE(FocusManager::paneApps().count(applicationIdentifier(linuxId))) << linuxId;
    }
}

}  // namespace
}  // namespace orvanti::x11
