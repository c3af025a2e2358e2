// Key words of the PC keyboard: named keys with their modifiers, typed characters,
// and the combinations the keyboard gives nothing for.
#include "machine/pc_keyboard.h"

#include <gtest/gtest.h>

namespace {

struct NamedCase {
    PcKey key;
    uint8_t modifiers;
    uint16_t word;
};

TEST(PcKeyboard, NamedKeyWords)
{
    const NamedCase cases[] = {
        {PcKey::esc, 0, 0x011B},
        {PcKey::esc, PC_ALT, 0x0100},
        {PcKey::enter, 0, 0x1C0D},
        {PcKey::enter, PC_CTRL, 0x1C0A},
        {PcKey::enter, PC_ALT, 0x1C00},
        {PcKey::enter, PC_SHIFT, 0x1C0D},
        {PcKey::backspace, 0, 0x0E08},
        {PcKey::backspace, PC_CTRL, 0x0E7F},
        {PcKey::backspace, PC_ALT, 0x0E00},
        {PcKey::tab, 0, 0x0F09},
        {PcKey::tab, PC_SHIFT, 0x0F00},
        {PcKey::space, 0, 0x3920},
        {PcKey::up, 0, 0x4800},
        {PcKey::down, 0, 0x5000},
        {PcKey::left, 0, 0x4B00},
        {PcKey::right, 0, 0x4D00},
        {PcKey::left, PC_SHIFT, 0x4B00},
        {PcKey::up, PC_CTRL, 0x8D00},
        {PcKey::down, PC_CTRL, 0x9100},
        {PcKey::left, PC_CTRL, 0x7300},
        {PcKey::right, PC_CTRL, 0x7400},
        {PcKey::home, 0, 0x4700},
        {PcKey::end, 0, 0x4F00},
        {PcKey::pgup, 0, 0x4900},
        {PcKey::pgdn, 0, 0x5100},
        {PcKey::home, PC_CTRL, 0x7700},
        {PcKey::end, PC_CTRL, 0x7500},
        {PcKey::pgup, PC_CTRL, 0x8400},
        {PcKey::pgdn, PC_CTRL, 0x7600},
        {PcKey::ins, 0, 0x5200},
        {PcKey::del, 0, 0x5300},
        {PcKey::del, PC_CTRL | PC_ALT, 0},
        {PcKey::f1, 0, 0x3B00},
        {PcKey::f10, 0, 0x4400},
        {PcKey::f8, 0, 0x4200},
        {PcKey::f8, PC_ALT, 0x6F00},
        {PcKey::f1, PC_SHIFT, 0x5400},
        {PcKey::f10, PC_SHIFT, 0x5D00},
        {PcKey::f1, PC_CTRL, 0x5E00},
        {PcKey::f10, PC_CTRL, 0x6700},
        {PcKey::f1, PC_ALT, 0x6800},
        {PcKey::f10, PC_ALT, 0x7100},
        {PcKey::f11, 0, 0x8500},
        {PcKey::f12, 0, 0x8600},
        {PcKey::f11, PC_SHIFT, 0x8700},
        {PcKey::f12, PC_SHIFT, 0x8800},
        {PcKey::f11, PC_CTRL, 0x8900},
        {PcKey::f12, PC_CTRL, 0x8A00},
        {PcKey::f11, PC_ALT, 0x8B00},
        {PcKey::f12, PC_ALT, 0x8C00},
        // Alt goes before Ctrl, Ctrl before Shift, as in the BIOS.
        {PcKey::f1, PC_CTRL | PC_SHIFT, 0x5E00},
        {PcKey::f1, PC_ALT | PC_CTRL, 0x6800},
    };
    for (const NamedCase& c : cases)
        EXPECT_EQ(pc_key_word(c.key, c.modifiers), c.word)
            << "key " << int(c.key) << " modifiers " << int(c.modifiers);
}

struct CharCase {
    char c;
    uint8_t modifiers;
    uint16_t word;
};

TEST(PcKeyboard, CharacterWords)
{
    const CharCase cases[] = {
        {'a', 0, 0x1E61},        {'A', 0, 0x1E41},
        {'z', 0, 0x2C7A},        {'q', 0, 0x1071},
        {'m', 0, 0x326D},        {'1', 0, 0x0231},
        {'0', 0, 0x0B30},        {'!', 0, 0x0221},
        {')', 0, 0x0B29},        {' ', 0, 0x3920},
        {'-', 0, 0x0C2D},        {'_', 0, 0x0C5F},
        {'=', 0, 0x0D3D},        {'+', 0, 0x0D2B},
        {'[', 0, 0x1A5B},        {'}', 0, 0x1B7D},
        {';', 0, 0x273B},        {'"', 0, 0x2822},
        {'`', 0, 0x2960},        {'~', 0, 0x297E},
        {'\\', 0, 0x2B5C},       {'|', 0, 0x2B7C},
        {',', 0, 0x332C},        {'>', 0, 0x343E},
        {'/', 0, 0x352F},        {'?', 0, 0x353F},
        {'#', 0, 0x0423},        {'@', 0, 0x0340},
        {'a', PC_SHIFT, 0x1E41}, {'a', PC_CTRL, 0x1E01},
        {'A', PC_CTRL, 0x1E01},  {'z', PC_CTRL, 0x2C1A},
        {'m', PC_CTRL, 0x320D},  {'[', PC_CTRL, 0x1A1B},
        {'2', PC_CTRL, 0x0300},  {'6', PC_CTRL, 0x071E},
        {'1', PC_CTRL, 0},       {'.', PC_CTRL, 0},
        {'a', PC_ALT, 0x1E00},   {'X', PC_ALT, 0x2D00},
        {'1', PC_ALT, 0x7800},   {'9', PC_ALT, 0x8000},
        {'0', PC_ALT, 0x8100},   {'-', PC_ALT, 0x8200},
        {'=', PC_ALT, 0x8300},   {'a', PC_ALT | PC_CTRL, 0x1E00},
        {'\t', 0, 0x0F09},       {'\r', 0, 0x1C0D},
        {0x1B, 0, 0x011B},       {'\b', 0, 0x0E08},
    };
    for (const CharCase& c : cases)
        EXPECT_EQ(pc_char_word((unsigned char)c.c, c.modifiers), c.word)
            << "character " << int(c.c) << " modifiers " << int(c.modifiers);
}

TEST(PcKeyboard, EveryPrintableCharacterHasItsOwnWord)
{
    for (int c = 0x20; c < 0x7F; ++c) {
        const uint16_t w = pc_char_word((unsigned char)c, 0);
        EXPECT_EQ(w & 0xFF, c) << "character " << c;
        EXPECT_NE(w >> 8, 0) << "character " << c;
    }
}

TEST(PcKeyboard, CharactersNoKeyTypes)
{
    for (int c : {0, 1, 0x7F, 0x80, 0xE9, 0xFF})
        EXPECT_EQ(pc_char_word((unsigned char)c, 0), 0) << "character " << c;
}

TEST(PcKeyboard, KeyNames)
{
    const struct {
        const char* name;
        PcKey key;
    } names[] = {
        {"Esc", PcKey::esc},   {"Enter", PcKey::enter}, {"Backspace", PcKey::backspace},
        {"Tab", PcKey::tab},   {"Space", PcKey::space}, {"Up", PcKey::up},
        {"Down", PcKey::down}, {"Left", PcKey::left},   {"Right", PcKey::right},
        {"Home", PcKey::home}, {"End", PcKey::end},     {"PgUp", PcKey::pgup},
        {"PgDn", PcKey::pgdn}, {"Ins", PcKey::ins},     {"Del", PcKey::del},
        {"F1", PcKey::f1},     {"F9", PcKey::f9},       {"F10", PcKey::f10},
        {"F11", PcKey::f11},   {"F12", PcKey::f12},
    };
    for (const auto& n : names) {
        PcKey key = PcKey::esc;
        ASSERT_TRUE(pc_key_by_name(n.name, key)) << n.name;
        EXPECT_EQ(key, n.key) << n.name;
    }
    PcKey key;
    for (const char* bad : {"", "esc", "F0", "F13", "PageUp", "Enter ", "a", "Shift"})
        EXPECT_FALSE(pc_key_by_name(bad, key)) << "'" << bad << "'";
    EXPECT_FALSE(pc_key_by_name(nullptr, key));
}

} // namespace
