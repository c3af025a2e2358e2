// Key words of a PC keyboard: what BIOS service 0 gives for a key with Shift, Ctrl
// or Alt held. Shared by the script host (key names) and the window host.
#pragma once
#include <cstdint>

constexpr uint8_t PC_SHIFT = 1, PC_CTRL = 2, PC_ALT = 4;

// Named keys of a PC keyboard (not characters).
enum class PcKey : uint8_t {
    esc,
    enter,
    backspace,
    tab,
    space,
    up,
    down,
    left,
    right,
    home,
    end,
    pgup,
    pgdn,
    ins,
    del,
    f1,
    f2,
    f3,
    f4,
    f5,
    f6,
    f7,
    f8,
    f9,
    f10,
    f11,
    f12,
};

// The key word of a named key with modifiers; 0 when the PC gives none for it.
uint16_t pc_key_word(PcKey key, uint8_t modifiers);
// The key word of typing the character `c` (its key's scan code, c as character);
// with PC_CTRL or PC_ALT the letter and digit keys give their control/Alt words.
// 0 when no key of the PC keyboard types it.
uint16_t pc_char_word(unsigned char c, uint8_t modifiers);
// Looks up a key name such as "PgDn" or "F10" (case as in the script syntax).
bool pc_key_by_name(const char* name, PcKey& key);
