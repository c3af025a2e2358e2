// KeyboardEvent.code to SDL scan codes: the keys of a PC keyboard by position (the
// codes are the USB usage names that SDL's scan codes number).
#include "machine/hosts/web/web_keys.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct CodeKey {
    const char* code;
    SDL_Scancode scancode;
};

// Letters and digits are found by pattern; these are the others.
constexpr CodeKey code_keys[] = {
    {"Escape", SDL_SCANCODE_ESCAPE},
    {"Enter", SDL_SCANCODE_RETURN},
    {"NumpadEnter", SDL_SCANCODE_KP_ENTER},
    {"Backspace", SDL_SCANCODE_BACKSPACE},
    {"Tab", SDL_SCANCODE_TAB},
    {"Space", SDL_SCANCODE_SPACE},
    {"Minus", SDL_SCANCODE_MINUS},
    {"Equal", SDL_SCANCODE_EQUALS},
    {"BracketLeft", SDL_SCANCODE_LEFTBRACKET},
    {"BracketRight", SDL_SCANCODE_RIGHTBRACKET},
    {"Backslash", SDL_SCANCODE_BACKSLASH},
    {"IntlBackslash", SDL_SCANCODE_NONUSBACKSLASH},
    {"Semicolon", SDL_SCANCODE_SEMICOLON},
    {"Quote", SDL_SCANCODE_APOSTROPHE},
    {"Backquote", SDL_SCANCODE_GRAVE},
    {"Comma", SDL_SCANCODE_COMMA},
    {"Period", SDL_SCANCODE_PERIOD},
    {"Slash", SDL_SCANCODE_SLASH},
    {"ArrowUp", SDL_SCANCODE_UP},
    {"ArrowDown", SDL_SCANCODE_DOWN},
    {"ArrowLeft", SDL_SCANCODE_LEFT},
    {"ArrowRight", SDL_SCANCODE_RIGHT},
    {"Home", SDL_SCANCODE_HOME},
    {"End", SDL_SCANCODE_END},
    {"PageUp", SDL_SCANCODE_PAGEUP},
    {"PageDown", SDL_SCANCODE_PAGEDOWN},
    {"Insert", SDL_SCANCODE_INSERT},
    {"Delete", SDL_SCANCODE_DELETE},
    {"F1", SDL_SCANCODE_F1},
    {"F2", SDL_SCANCODE_F2},
    {"F3", SDL_SCANCODE_F3},
    {"F4", SDL_SCANCODE_F4},
    {"F5", SDL_SCANCODE_F5},
    {"F6", SDL_SCANCODE_F6},
    {"F7", SDL_SCANCODE_F7},
    {"F8", SDL_SCANCODE_F8},
    {"F9", SDL_SCANCODE_F9},
    {"F10", SDL_SCANCODE_F10},
    {"F11", SDL_SCANCODE_F11},
    {"F12", SDL_SCANCODE_F12},
    {"PrintScreen", SDL_SCANCODE_PRINTSCREEN},
    {"Numpad0", SDL_SCANCODE_KP_0},
    {"Numpad1", SDL_SCANCODE_KP_1},
    {"Numpad2", SDL_SCANCODE_KP_2},
    {"Numpad3", SDL_SCANCODE_KP_3},
    {"Numpad4", SDL_SCANCODE_KP_4},
    {"Numpad5", SDL_SCANCODE_KP_5},
    {"Numpad6", SDL_SCANCODE_KP_6},
    {"Numpad7", SDL_SCANCODE_KP_7},
    {"Numpad8", SDL_SCANCODE_KP_8},
    {"Numpad9", SDL_SCANCODE_KP_9},
    {"NumpadDecimal", SDL_SCANCODE_KP_PERIOD},
    {"NumpadMultiply", SDL_SCANCODE_KP_MULTIPLY},
    {"NumpadSubtract", SDL_SCANCODE_KP_MINUS},
    {"NumpadAdd", SDL_SCANCODE_KP_PLUS},
    {"NumpadDivide", SDL_SCANCODE_KP_DIVIDE},
    {"ControlLeft", SDL_SCANCODE_LCTRL},
    {"ControlRight", SDL_SCANCODE_RCTRL},
    {"ShiftLeft", SDL_SCANCODE_LSHIFT},
    {"ShiftRight", SDL_SCANCODE_RSHIFT},
    {"AltLeft", SDL_SCANCODE_LALT},
    {"AltRight", SDL_SCANCODE_RALT},
    {"MetaLeft", SDL_SCANCODE_LGUI},
    {"MetaRight", SDL_SCANCODE_RGUI},
    {"CapsLock", SDL_SCANCODE_CAPSLOCK},
    {"NumLock", SDL_SCANCODE_NUMLOCKCLEAR},
    {"ScrollLock", SDL_SCANCODE_SCROLLLOCK},
};

} // namespace

int32_t web_key_scancode(const char* code)
{
    if (!code)
        return SDL_SCANCODE_UNKNOWN;
    // "KeyA" ... "KeyZ", "Digit0" ... "Digit9"
    if (std::strncmp(code, "Key", 3) == 0 && code[3] >= 'A' && code[3] <= 'Z' && !code[4])
        return SDL_SCANCODE_A + (code[3] - 'A');
    if (std::strncmp(code, "Digit", 5) == 0 && code[5] >= '0' && code[5] <= '9' && !code[6])
        return code[5] == '0' ? SDL_SCANCODE_0 : SDL_SCANCODE_1 + (code[5] - '1');
    for (const CodeKey& k : code_keys)
        if (std::strcmp(k.code, code) == 0)
            return k.scancode;
    return SDL_SCANCODE_UNKNOWN;
}

uint16_t web_key_modifiers(const WebModifiers& m)
{
    // AltGr comes to a page as Ctrl and Alt both held, with AltGraph set: it picks a
    // character of the layout and is neither for the PC (the window's Mode).
    if (m.alt_graph)
        return uint16_t((m.shift ? KMOD_LSHIFT : 0) | KMOD_MODE | (m.num_lock ? KMOD_NUM : 0));
    return uint16_t((m.shift ? KMOD_LSHIFT : 0) | (m.ctrl ? KMOD_LCTRL : 0) |
                    (m.alt ? KMOD_LALT : 0) | (m.num_lock ? KMOD_NUM : 0));
}

int32_t web_key_symbol(const char* key)
{
    if (!key || !key[0] || key[1])
        return 0;
    const char c = key[0];
    if (c >= 'a' && c <= 'z')
        return c;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 'a';
    return 0;
}

const char* web_key_code_name(int32_t scancode)
{
    static char name[8];
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
        std::snprintf(name, sizeof name, "Key%c", char('A' + (scancode - SDL_SCANCODE_A)));
        return name;
    }
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_0) {
        const int digit = scancode == SDL_SCANCODE_0 ? 0 : 1 + (scancode - SDL_SCANCODE_1);
        std::snprintf(name, sizeof name, "Digit%d", digit);
        return name;
    }
    for (const CodeKey& k : code_keys)
        if (k.scancode == scancode)
            return k.code;
    return nullptr;
}

namespace {

// Whether `key` is one character, in UTF-8 ("a", "é", "€"; not "Enter" or "Dead").
bool one_character(const char* key)
{
    if (!key || !key[0])
        return false;
    const unsigned char lead = static_cast<unsigned char>(key[0]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    return std::strlen(key) == length;
}

} // namespace

WindowKeyAction web_key_pressed(const char* code, const char* key, const WebModifiers& m,
                                bool repeat)
{
    const int32_t scancode = web_key_scancode(code);
    if (scancode == SDL_SCANCODE_UNKNOWN)
        return WindowKeyAction::none;
    const WindowKeyAction action =
        window_key_pressed(scancode, web_key_symbol(key), web_key_modifiers(m), repeat);
    // The page has no text event of its own: a key's character comes with its press,
    // and the window's rules drop it when the press gave its word by position.
    if (action == WindowKeyAction::none && one_character(key))
        window_text_typed(key);
    return action;
}
