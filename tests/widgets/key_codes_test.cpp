// Qt keys to the stored key codes and modifier bits, read from synthetic events that carry no
// native codes and, under Control, only control characters as text.
#include "widgets/key_codes.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <optional>

namespace orvanti {
namespace {

// Each modifier is a single bit, so a combination is an OR of them. For example, option | command
// = 0x180000, as the "option command space" case expects.
constexpr std::uint64_t shift = 0x20000;
constexpr std::uint64_t control = 0x40000;
constexpr std::uint64_t option = 0x80000;
constexpr std::uint64_t command = 0x100000;

// An empty expected value means the press has no stored code, either because it is a bare modifier
// or because the key is outside the mapping.
struct PressCase {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    QString text;
    std::optional<KeyPress> expected;
};

// The events are built from a key, modifiers and text only. The mapping therefore has to work from
// those three. Under Control the text is a control character, yet the code still comes from the
// key. Qt's shifted symbols (Key_Exclam, Key_Question, Key_Backtab) map to the codes the case
// names give. The keypad flag chooses a different code, but the keypad flag itself adds no
// modifier bit.
TEST(KeyCodes, EventsGiveTheStoredCodeAndModifierBits) {
    const PressCase cases[] = {
        {"space", Qt::Key_Space, Qt::NoModifier, " ", KeyPress{49, 0}},
        {"return", Qt::Key_Return, Qt::NoModifier, "\r", KeyPress{36, 0}},
        {"escape", Qt::Key_Escape, Qt::NoModifier, "\x1b", KeyPress{53, 0}},
        {"control A: the text is a control character", Qt::Key_A, Qt::ControlModifier, "\x01",
         KeyPress{0, control}},
        {"option command space", Qt::Key_Space, Qt::AltModifier | Qt::MetaModifier, " ",
         KeyPress{49, option | command}},
        {"control shift F5", Qt::Key_F5, Qt::ControlModifier | Qt::ShiftModifier, "",
         KeyPress{96, control | shift}},
        {"command J", Qt::Key_J, Qt::MetaModifier, "j", KeyPress{0x26, command}},
        {"shift 1 reports the exclamation mark", Qt::Key_Exclam, Qt::ShiftModifier, "!",
         KeyPress{18, shift}},
        {"shift tab reports backtab", Qt::Key_Backtab, Qt::ShiftModifier, "", KeyPress{48, shift}},
        {"shift slash reports the question mark", Qt::Key_Question, Qt::ShiftModifier, "?",
         KeyPress{0x2C, shift}},
        {"F1, F2 and F12 are not in order", Qt::Key_F2, Qt::NoModifier, "", KeyPress{120, 0}},
        {"up arrow", Qt::Key_Up, Qt::NoModifier, "", KeyPress{126, 0}},
        {"backspace", Qt::Key_Backspace, Qt::NoModifier, "\b", KeyPress{51, 0}},
        {"forward delete", Qt::Key_Delete, Qt::NoModifier, "", KeyPress{0x75, 0}},
        {"keypad 5 is not the 5 key", Qt::Key_5, Qt::KeypadModifier, "5", KeyPress{0x57, 0}},
        {"the 5 key", Qt::Key_5, Qt::NoModifier, "5", KeyPress{0x17, 0}},
        {"keypad enter", Qt::Key_Enter, Qt::KeypadModifier, "\r", KeyPress{0x4C, 0}},
        {"keypad shift keeps only shift", Qt::Key_Plus, Qt::KeypadModifier | Qt::ShiftModifier, "+",
         KeyPress{0x45, shift}},
        {"keypad home (NumLock off) has no code", Qt::Key_Home, Qt::KeypadModifier, "",
         std::nullopt},
        {"shift alone", Qt::Key_Shift, Qt::ShiftModifier, "", std::nullopt},
        {"super alone", Qt::Key_Meta, Qt::MetaModifier, "", std::nullopt},
        {"a letter the layout lacks", 0x0416, Qt::NoModifier, QString(QChar(0x0436)), std::nullopt},
    };
    // c.name is streamed into each expectation so that a failure names the case that broke.
    for (const auto& c : cases) {
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers, c.text);
        EXPECT_EQ(keyPress(event), c.expected) << c.name;
    }
}

// keyLabel takes both the stored code and the Qt key. Special keys are named from the code, while
// other keys use the key's character, upper-cased, so 'a' and Qt::Key_A both read "A".
TEST(KeyCodes, LabelsNameSpecialKeysAndUpperCaseCharacters) {
    const struct {
        std::uint16_t code;
        int key;
        const char* label;
    } cases[] = {
        {49, Qt::Key_Space, "Space"},
        {36, Qt::Key_Return, "\u21A9"},
        {48, Qt::Key_Backtab, "\u21E5"},
        {51, Qt::Key_Backspace, "\u232B"},
        {123, Qt::Key_Left, "\u2190"},
        {96, Qt::Key_F5, "F5"},
        {111, Qt::Key_F12, "F12"},
        {0, Qt::Key_A, "A"},
        {0, 'a', "A"},
        {18, Qt::Key_Exclam, "!"},
        {0x57, Qt::Key_5, "5"},
        {0x73, Qt::Key_Home, "Home"},
        {0x69, Qt::Key_F13, "F13"},
    };
    for (const auto& c : cases) EXPECT_EQ(keyLabel(c.code, c.key), c.label) << c.label;
    // specialKeyLabel returns something testable as false here, so Escape, which cancels
    // recording, is left with no label.
    EXPECT_FALSE(specialKeyLabel(53)) << "Escape cancels recording; it has no label";
    // A code outside the table with an unknown Qt key falls back to "?".
    EXPECT_EQ(keyLabel(0xFFFF, Qt::Key_unknown), "?");
}

}  // namespace
}  // namespace orvanti
