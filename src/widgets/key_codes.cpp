/*
 * Turns Qt key events into the stored KeyPress form and labels stored key codes for display.
 * keyCodeForQtKey searches one of two tables, chosen by the keypad modifier, and modifierFlags
 * maps Qt modifiers onto the platform bits; keyPress joins the two. keyLabel prefers a fixed label
 * for the code, then the key's own character, then Qt's name for the key.
 */
#include "widgets/key_codes.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QString>
#include <utility>

#include "platform/hot_key_service.h"

namespace orvanti {

namespace {

// Every symbol of the ANSI layout, unshifted and shifted (US labels), with its key's code.
constexpr std::pair<int, std::uint16_t> keyTable[] = {
    {Qt::Key_A, 0x00},           {Qt::Key_S, 0x01},
    {Qt::Key_D, 0x02},           {Qt::Key_F, 0x03},
    {Qt::Key_H, 0x04},           {Qt::Key_G, 0x05},
    {Qt::Key_Z, 0x06},           {Qt::Key_X, 0x07},
    {Qt::Key_C, 0x08},           {Qt::Key_V, 0x09},
    {Qt::Key_section, 0x0A},     {Qt::Key_plusminus, 0x0A},
    {Qt::Key_B, 0x0B},           {Qt::Key_Q, 0x0C},
    {Qt::Key_W, 0x0D},           {Qt::Key_E, 0x0E},
    {Qt::Key_R, 0x0F},           {Qt::Key_Y, 0x10},
    {Qt::Key_T, 0x11},           {Qt::Key_1, 0x12},
    {Qt::Key_Exclam, 0x12},      {Qt::Key_2, 0x13},
    {Qt::Key_At, 0x13},          {Qt::Key_3, 0x14},
    {Qt::Key_NumberSign, 0x14},  {Qt::Key_4, 0x15},
    {Qt::Key_Dollar, 0x15},      {Qt::Key_6, 0x16},
    {Qt::Key_AsciiCircum, 0x16}, {Qt::Key_5, 0x17},
    {Qt::Key_Percent, 0x17},     {Qt::Key_Equal, 0x18},
    {Qt::Key_Plus, 0x18},        {Qt::Key_9, 0x19},
    {Qt::Key_ParenLeft, 0x19},   {Qt::Key_7, 0x1A},
    {Qt::Key_Ampersand, 0x1A},   {Qt::Key_Minus, 0x1B},
    {Qt::Key_Underscore, 0x1B},  {Qt::Key_8, 0x1C},
    {Qt::Key_Asterisk, 0x1C},    {Qt::Key_0, 0x1D},
    {Qt::Key_ParenRight, 0x1D},  {Qt::Key_BracketRight, 0x1E},
    {Qt::Key_BraceRight, 0x1E},  {Qt::Key_O, 0x1F},
    {Qt::Key_U, 0x20},           {Qt::Key_BracketLeft, 0x21},
    {Qt::Key_BraceLeft, 0x21},   {Qt::Key_I, 0x22},
    {Qt::Key_P, 0x23},           {Qt::Key_Return, 0x24},
    {Qt::Key_L, 0x25},           {Qt::Key_J, 0x26},
    {Qt::Key_Apostrophe, 0x27},  {Qt::Key_QuoteDbl, 0x27},
    {Qt::Key_K, 0x28},           {Qt::Key_Semicolon, 0x29},
    {Qt::Key_Colon, 0x29},       {Qt::Key_Backslash, 0x2A},
    {Qt::Key_Bar, 0x2A},         {Qt::Key_Comma, 0x2B},
    {Qt::Key_Less, 0x2B},        {Qt::Key_Slash, 0x2C},
    {Qt::Key_Question, 0x2C},    {Qt::Key_N, 0x2D},
    {Qt::Key_M, 0x2E},           {Qt::Key_Period, 0x2F},
    {Qt::Key_Greater, 0x2F},     {Qt::Key_Tab, 0x30},
    {Qt::Key_Backtab, 0x30},  // Shift+Tab
    {Qt::Key_Space, 0x31},       {Qt::Key_QuoteLeft, 0x32},
    {Qt::Key_AsciiTilde, 0x32},  {Qt::Key_Backspace, 0x33},
    {Qt::Key_Escape, 0x35},      {Qt::Key_F17, 0x40},
    {Qt::Key_Enter, 0x4C},       {Qt::Key_F18, 0x4F},
    {Qt::Key_F19, 0x50},         {Qt::Key_F20, 0x5A},
    {Qt::Key_F5, 0x60},          {Qt::Key_F6, 0x61},
    {Qt::Key_F7, 0x62},          {Qt::Key_F3, 0x63},
    {Qt::Key_F8, 0x64},          {Qt::Key_F9, 0x65},
    {Qt::Key_F11, 0x67},         {Qt::Key_F13, 0x69},
    {Qt::Key_F16, 0x6A},         {Qt::Key_F14, 0x6B},
    {Qt::Key_F10, 0x6D},         {Qt::Key_F12, 0x6F},
    {Qt::Key_F15, 0x71},         {Qt::Key_Insert, 0x72},  // where the layout has Help
    {Qt::Key_Help, 0x72},        {Qt::Key_Home, 0x73},
    {Qt::Key_PageUp, 0x74},      {Qt::Key_Delete, 0x75},
    {Qt::Key_F4, 0x76},          {Qt::Key_End, 0x77},
    {Qt::Key_F2, 0x78},          {Qt::Key_PageDown, 0x79},
    {Qt::Key_F1, 0x7A},          {Qt::Key_Left, 0x7B},
    {Qt::Key_Right, 0x7C},       {Qt::Key_Down, 0x7D},
    {Qt::Key_Up, 0x7E},
};

// Keypad keys while NumLock is on; Qt marks them with KeypadModifier. With NumLock off they
// report Home, arrows … and have no code: the keys of those names are elsewhere.
constexpr std::pair<int, std::uint16_t> keypadTable[] = {
    {Qt::Key_Period, 0x41}, {Qt::Key_Comma, 0x41}, {Qt::Key_Asterisk, 0x43}, {Qt::Key_Plus, 0x45},
    {Qt::Key_Slash, 0x4B},  {Qt::Key_Enter, 0x4C}, {Qt::Key_Minus, 0x4E},    {Qt::Key_Equal, 0x51},
    {Qt::Key_0, 0x52},      {Qt::Key_1, 0x53},     {Qt::Key_2, 0x54},        {Qt::Key_3, 0x55},
    {Qt::Key_4, 0x56},      {Qt::Key_5, 0x57},     {Qt::Key_6, 0x58},        {Qt::Key_7, 0x59},
    {Qt::Key_8, 0x5B},      {Qt::Key_9, 0x5C},
};

// These codes are written in decimal, the same values keyTable writes in hex (Space is 49 here and
// 0x31 there). A code missing from this list gets its label from the Qt key instead.
constexpr std::pair<std::uint16_t, std::string_view> specialLabels[] = {
    {49, "Space"},   {36, "\u21A9"},  {48, "\u21E5"},  {51, "\u232B"}, {123, "\u2190"},
    {124, "\u2192"}, {125, "\u2193"}, {126, "\u2191"}, {122, "F1"},    {120, "F2"},
    {99, "F3"},      {118, "F4"},     {96, "F5"},      {97, "F6"},     {98, "F7"},
    {100, "F8"},     {101, "F9"},     {109, "F10"},    {103, "F11"},   {111, "F12"},
};

// A linear search that returns the first entry with a matching Qt key. N is deduced from the
// array, so both tables share this one function. Several entries may carry the same code, as
// shifted symbols do.
template <std::size_t N>
std::optional<std::uint16_t> find(const std::pair<int, std::uint16_t> (&table)[N], int key) {
    for (const auto& [k, code] : table) {
        if (k == key) return code;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::uint16_t> keyCodeForQtKey(int key, Qt::KeyboardModifiers modifiers) {
    // The keypad table decides alone when KeypadModifier is set, with no fallback to the main
    // table. Key_1 gives 0x53 with the modifier and 0x12 without it.
    if (modifiers & Qt::KeypadModifier) return find(keypadTable, key);
    return find(keyTable, key);
}

std::uint64_t modifierFlags(Qt::KeyboardModifiers modifiers) {
    namespace m = platform::hot_key_modifier;
    // Flags are a bitwise OR of one bit per modifier, so Shift+Control gives shift | control, and
    // no modifiers give 0.
    std::uint64_t flags = 0;
    if (modifiers & Qt::ShiftModifier) flags |= m::shift;
    if (modifiers & Qt::ControlModifier) flags |= m::control;
    if (modifiers & Qt::AltModifier) flags |= m::option;
    if (modifiers & Qt::MetaModifier) flags |= m::command;
    return flags;
}

std::optional<KeyPress> keyPress(const QKeyEvent& event) {
    // The same modifiers choose the table and make the flags, so a keypad key is told apart by its
    // code, not by any stored bit.
    const auto code = keyCodeForQtKey(event.key(), event.modifiers());
    // An unmapped key, such as a modifier pressed alone, yields no press rather than code 0, which
    // stands for A.
    if (!code) return std::nullopt;
    return KeyPress{*code, modifierFlags(event.modifiers())};
}

std::optional<std::string_view> specialKeyLabel(std::uint16_t keyCode) {
    for (const auto& [code, label] : specialLabels) {
        if (code == keyCode) return label;
    }
    return std::nullopt;
}

std::string keyLabel(std::uint16_t keyCode, int qtKey) {
    // The special label wins whatever qtKey is passed, so Space shows a word instead of a blank
    // character.
    if (auto special = specialKeyLabel(keyCode)) return std::string(*special);
    // Qt numbers character keys by their character value and starts its other keys at Key_Escape,
    // so this range holds only characters. The space itself (0x20) is excluded. toUpper makes a
    // letter show as a capital.
    if (qtKey > 0x20 && qtKey < Qt::Key_Escape) {  // Qt keys below Escape are characters
        const auto character = static_cast<char32_t>(qtKey);
        return QString::fromUcs4(&character, 1).toUpper().toStdString();
    }
    // Any other key gets Qt's portable name, for example Home for Qt::Key_Home. A key Qt cannot
    // name gives an empty string, which becomes "?".
    const QString name = QKeySequence(qtKey).toString(QKeySequence::PortableText);
    return name.isEmpty() ? std::string("?") : name.toStdString();
}

}  // namespace orvanti
