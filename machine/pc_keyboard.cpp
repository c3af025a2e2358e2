// Key words of a US-layout PC keyboard as BIOS service 0 gives them: scan code of
// set 1 in the high byte, character (or 0 for an extended key) in the low byte.
// The script host builds key strokes from these tables, and so does the window host.
#include "machine/pc_keyboard.h"

#include <cstring>

namespace {

// What one named key gives alone, with Shift, with Ctrl and with Alt.
struct NamedKeyWords {
    const char* name;
    uint16_t plain, shift, ctrl, alt;
};

// Indexed by PcKey. Shift changes only Tab and the function keys; the Ctrl and Alt
// words of the cursor keys are those of the enhanced keyboard.
constexpr NamedKeyWords named_keys[] = {
    {"Esc", 0x011B, 0x011B, 0x011B, 0x0100},       {"Enter", 0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},
    {"Backspace", 0x0E08, 0x0E08, 0x0E7F, 0x0E00}, {"Tab", 0x0F09, 0x0F00, 0x9400, 0xA500},
    {"Space", 0x3920, 0x3920, 0x3920, 0x3920},     {"Up", 0x4800, 0x4800, 0x8D00, 0x9800},
    {"Down", 0x5000, 0x5000, 0x9100, 0xA000},      {"Left", 0x4B00, 0x4B00, 0x7300, 0x9B00},
    {"Right", 0x4D00, 0x4D00, 0x7400, 0x9D00},     {"Home", 0x4700, 0x4700, 0x7700, 0x9700},
    {"End", 0x4F00, 0x4F00, 0x7500, 0x9F00},       {"PgUp", 0x4900, 0x4900, 0x8400, 0x9900},
    {"PgDn", 0x5100, 0x5100, 0x7600, 0xA100},      {"Ins", 0x5200, 0x5200, 0x9200, 0xA200},
    {"Del", 0x5300, 0x5300, 0x9300, 0xA300},       {"F1", 0x3B00, 0x5400, 0x5E00, 0x6800},
    {"F2", 0x3C00, 0x5500, 0x5F00, 0x6900},        {"F3", 0x3D00, 0x5600, 0x6000, 0x6A00},
    {"F4", 0x3E00, 0x5700, 0x6100, 0x6B00},        {"F5", 0x3F00, 0x5800, 0x6200, 0x6C00},
    {"F6", 0x4000, 0x5900, 0x6300, 0x6D00},        {"F7", 0x4100, 0x5A00, 0x6400, 0x6E00},
    {"F8", 0x4200, 0x5B00, 0x6500, 0x6F00},        {"F9", 0x4300, 0x5C00, 0x6600, 0x7000},
    {"F10", 0x4400, 0x5D00, 0x6700, 0x7100},       {"F11", 0x8500, 0x8700, 0x8900, 0x8B00},
    {"F12", 0x8600, 0x8800, 0x8A00, 0x8C00},
};
constexpr int NAMED_KEY_COUNT = int(sizeof named_keys / sizeof named_keys[0]);
static_assert(NAMED_KEY_COUNT == int(PcKey::f12) + 1, "one entry per PcKey");

// One key of the typewriter block: its scan code, the characters it types without
// and with Shift, and what Ctrl and Alt give on it (0: nothing).
struct CharKey {
    uint8_t scan;
    char plain, shifted;
    uint16_t ctrl, alt;
};

constexpr CharKey char_keys[] = {
    {0x02, '1', '!', 0, 0x7800},      {0x03, '2', '@', 0x0300, 0x7900},
    {0x04, '3', '#', 0, 0x7A00},      {0x05, '4', '$', 0, 0x7B00},
    {0x06, '5', '%', 0, 0x7C00},      {0x07, '6', '^', 0x071E, 0x7D00},
    {0x08, '7', '&', 0, 0x7E00},      {0x09, '8', '*', 0, 0x7F00},
    {0x0A, '9', '(', 0, 0x8000},      {0x0B, '0', ')', 0, 0x8100},
    {0x0C, '-', '_', 0x0C1F, 0x8200}, {0x0D, '=', '+', 0, 0x8300},
    {0x1A, '[', '{', 0x1A1B, 0x1A00}, {0x1B, ']', '}', 0x1B1D, 0x1B00},
    {0x27, ';', ':', 0, 0x2700},      {0x28, '\'', '"', 0, 0x2800},
    {0x29, '`', '~', 0, 0x2900},      {0x2B, '\\', '|', 0x2B1C, 0x2B00},
    {0x33, ',', '<', 0, 0x3300},      {0x34, '.', '>', 0, 0x3400},
    {0x35, '/', '?', 0, 0x3500},      {0x39, ' ', ' ', 0x3920, 0x3920},
};

// Scan codes of the letter keys, a to z.
constexpr uint8_t letter_scan[26] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
};

uint16_t word_of(uint8_t scan, uint8_t character)
{
    return uint16_t(scan << 8 | character);
}

} // namespace

uint16_t pc_key_word(PcKey key, uint8_t modifiers)
{
    const int index = int(key);
    if (index < 0 || index >= NAMED_KEY_COUNT)
        return 0;
    const NamedKeyWords& words = named_keys[index];
    // Ctrl+Alt+Del restarts the machine; the program never sees it.
    if (key == PcKey::del && (modifiers & PC_CTRL) && (modifiers & PC_ALT))
        return 0;
    // The BIOS looks at Alt first, then Ctrl, then Shift.
    if (modifiers & PC_ALT)
        return words.alt;
    if (modifiers & PC_CTRL)
        return words.ctrl;
    if (modifiers & PC_SHIFT)
        return words.shift;
    return words.plain;
}

uint16_t pc_char_word(unsigned char c, uint8_t modifiers)
{
    // Characters typed by named keys.
    switch (c) {
    case '\t':
        return pc_key_word(PcKey::tab, modifiers);
    case '\r':
        return pc_key_word(PcKey::enter, modifiers);
    case '\b':
        return pc_key_word(PcKey::backspace, modifiers);
    case 0x1B:
        return pc_key_word(PcKey::esc, modifiers);
    default:
        break;
    }

    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
        const bool upper = c <= 'Z';
        const int letter = upper ? c - 'A' : c - 'a';
        const uint8_t scan = letter_scan[letter];
        if (modifiers & PC_ALT)
            return word_of(scan, 0);
        if (modifiers & PC_CTRL)
            return word_of(scan, uint8_t(letter + 1));
        if (modifiers & PC_SHIFT)
            return word_of(scan, uint8_t('A' + letter));
        return word_of(scan, c);
    }

    for (const CharKey& k : char_keys) {
        if (c != (unsigned char)k.plain && c != (unsigned char)k.shifted)
            continue;
        if (modifiers & PC_ALT)
            return k.alt;
        if (modifiers & PC_CTRL)
            return k.ctrl;
        // Shift types the key's upper character, as it does for the letters.
        if (modifiers & PC_SHIFT)
            return word_of(k.scan, (unsigned char)k.shifted);
        return word_of(k.scan, c);
    }
    return 0;
}

bool pc_key_by_name(const char* name, PcKey& key)
{
    if (!name)
        return false;
    for (int i = 0; i < NAMED_KEY_COUNT; ++i) {
        if (std::strcmp(name, named_keys[i].name) == 0) {
            key = PcKey(i);
            return true;
        }
    }
    return false;
}
