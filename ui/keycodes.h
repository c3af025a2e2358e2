// Key codes: one byte per key stroke, the program's own numbering (see key_input).
#pragma once
#include <cstdint>

using KeyCode = uint8_t;

constexpr KeyCode NO_KEY = 0;
constexpr KeyCode KEY_BACKSPACE = 8;
constexpr KeyCode KEY_ESC = 10;
constexpr KeyCode KEY_ENTER = 13;
constexpr KeyCode KEY_UP = 24;
constexpr KeyCode KEY_DOWN = 25;
constexpr KeyCode KEY_RIGHT = 26;
constexpr KeyCode KEY_LEFT = 27;
constexpr KeyCode KEY_F1 = 128; // F1..F10: 128..137
constexpr KeyCode KEY_F8 = 135;
constexpr KeyCode KEY_F10 = 137;
constexpr KeyCode KEY_SHIFT_F1 = 138; // ..147
constexpr KeyCode KEY_CTRL_F1 = 148;  // ..157
constexpr KeyCode KEY_ALT_F1 = 158;   // ..167
constexpr KeyCode KEY_ALT_F8 = 165;
constexpr KeyCode KEY_ALT_F10 = 167;
constexpr KeyCode KEY_HOME = 168;
constexpr KeyCode KEY_PGUP = 169;
constexpr KeyCode KEY_END = 170;
constexpr KeyCode KEY_PGDN = 171;
constexpr KeyCode KEY_CTRL_LEFT = 173;
constexpr KeyCode KEY_CTRL_RIGHT = 174;

// Upper-cases a - z only; every other code (128 and up included) is left alone.
inline KeyCode key_upper(KeyCode k)
{
    return (k >= 'a' && k <= 'z') ? KeyCode(k - 32) : k;
}
