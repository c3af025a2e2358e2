// The window's keyboard as a PC's: SDL scan codes, key symbols and modifiers as the
// BIOS key words of a PC keyboard (scan codes of set 1, the Shift, Ctrl and Alt
// variants), typed text in the PC's character set, and the window's own keys.
#include "machine/hosts/window_keys.h"

#include "machine/bios_keyboard.h"
#include "machine/cp437.h"
#include "machine/pc_keyboard.h"

#include <SDL.h>

namespace {

// The named keys of the PC keyboard, by position.
struct NamedScancode {
    SDL_Scancode scancode;
    PcKey key;
};

constexpr NamedScancode named_scancodes[] = {
    {SDL_SCANCODE_ESCAPE, PcKey::esc},
    {SDL_SCANCODE_RETURN, PcKey::enter},
    {SDL_SCANCODE_KP_ENTER, PcKey::enter},
    {SDL_SCANCODE_RETURN2, PcKey::enter},
    {SDL_SCANCODE_BACKSPACE, PcKey::backspace},
    {SDL_SCANCODE_TAB, PcKey::tab},
    {SDL_SCANCODE_UP, PcKey::up},
    {SDL_SCANCODE_DOWN, PcKey::down},
    {SDL_SCANCODE_LEFT, PcKey::left},
    {SDL_SCANCODE_RIGHT, PcKey::right},
    {SDL_SCANCODE_HOME, PcKey::home},
    {SDL_SCANCODE_END, PcKey::end},
    {SDL_SCANCODE_PAGEUP, PcKey::pgup},
    {SDL_SCANCODE_PAGEDOWN, PcKey::pgdn},
    {SDL_SCANCODE_INSERT, PcKey::ins},
    {SDL_SCANCODE_DELETE, PcKey::del},
    {SDL_SCANCODE_F1, PcKey::f1},
    {SDL_SCANCODE_F2, PcKey::f2},
    {SDL_SCANCODE_F3, PcKey::f3},
    {SDL_SCANCODE_F4, PcKey::f4},
    {SDL_SCANCODE_F5, PcKey::f5},
    {SDL_SCANCODE_F6, PcKey::f6},
    {SDL_SCANCODE_F7, PcKey::f7},
    {SDL_SCANCODE_F8, PcKey::f8},
    {SDL_SCANCODE_F9, PcKey::f9},
    {SDL_SCANCODE_F10, PcKey::f10},
    {SDL_SCANCODE_F11, PcKey::f11},
    {SDL_SCANCODE_F12, PcKey::f12},
};

// The keypad keys that move the cursor while NumLock is off, and their set-1 scan
// codes (the character they type with NumLock on comes as text).
struct KeypadKey {
    SDL_Scancode scancode;
    uint8_t scan;
    bool has_cursor_key;
    PcKey cursor_key;
};

constexpr KeypadKey keypad_keys[] = {
    {SDL_SCANCODE_KP_7, 0x47, true, PcKey::home},
    {SDL_SCANCODE_KP_8, 0x48, true, PcKey::up},
    {SDL_SCANCODE_KP_9, 0x49, true, PcKey::pgup},
    {SDL_SCANCODE_KP_4, 0x4B, true, PcKey::left},
    {SDL_SCANCODE_KP_5, 0x4C, false, PcKey::esc},
    {SDL_SCANCODE_KP_6, 0x4D, true, PcKey::right},
    {SDL_SCANCODE_KP_1, 0x4F, true, PcKey::end},
    {SDL_SCANCODE_KP_2, 0x50, true, PcKey::down},
    {SDL_SCANCODE_KP_3, 0x51, true, PcKey::pgdn},
    {SDL_SCANCODE_KP_0, 0x52, true, PcKey::ins},
    {SDL_SCANCODE_KP_PERIOD, 0x53, true, PcKey::del},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37, false, PcKey::esc},
    {SDL_SCANCODE_KP_MINUS, 0x4A, false, PcKey::esc},
    {SDL_SCANCODE_KP_PLUS, 0x4E, false, PcKey::esc},
    {SDL_SCANCODE_KP_DIVIDE, 0x35, false, PcKey::esc},
};

// The keys of the typewriter block other than letters and digits, with the
// character each types on a US keyboard: what Ctrl and Alt give there goes by it.
struct TypewriterKey {
    SDL_Scancode scancode;
    char us_char;
};

constexpr TypewriterKey typewriter_keys[] = {
    {SDL_SCANCODE_SPACE, ' '},        {SDL_SCANCODE_MINUS, '-'},
    {SDL_SCANCODE_EQUALS, '='},       {SDL_SCANCODE_LEFTBRACKET, '['},
    {SDL_SCANCODE_RIGHTBRACKET, ']'}, {SDL_SCANCODE_BACKSLASH, '\\'},
    {SDL_SCANCODE_NONUSHASH, '\\'},   {SDL_SCANCODE_SEMICOLON, ';'},
    {SDL_SCANCODE_APOSTROPHE, '\''},  {SDL_SCANCODE_GRAVE, '`'},
    {SDL_SCANCODE_COMMA, ','},        {SDL_SCANCODE_PERIOD, '.'},
    {SDL_SCANCODE_SLASH, '/'},
};

// The 102nd key of ISO keyboards (between left Shift and Z): scan code 56h.
constexpr uint8_t NON_US_BACKSLASH_SCAN = 0x56;

// The character a US keyboard types on the typewriter key at `scancode`, or 0.
char us_char_at(int32_t scancode)
{
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
        return char('a' + (scancode - SDL_SCANCODE_A));
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9)
        return char('1' + (scancode - SDL_SCANCODE_1));
    if (scancode == SDL_SCANCODE_0)
        return '0';
    for (const TypewriterKey& k : typewriter_keys)
        if (k.scancode == scancode)
            return k.us_char;
    return 0;
}

const KeypadKey* keypad_key_at(int32_t scancode)
{
    for (const KeypadKey& k : keypad_keys)
        if (k.scancode == scancode)
            return &k;
    return nullptr;
}

// The set-1 scan code of the typing key at `scancode`, or 0.
uint8_t position_scan(int32_t scancode)
{
    if (const char c = us_char_at(scancode))
        return uint8_t(pc_char_word((unsigned char)c, 0) >> 8);
    if (scancode == SDL_SCANCODE_NONUSBACKSLASH)
        return NON_US_BACKSLASH_SCAN;
    if (const KeypadKey* k = keypad_key_at(scancode))
        return k->scan;
    return 0;
}

bool is_modifier_key(int32_t scancode)
{
    return (scancode >= SDL_SCANCODE_LCTRL && scancode <= SDL_SCANCODE_RGUI) ||
           scancode == SDL_SCANCODE_CAPSLOCK || scancode == SDL_SCANCODE_NUMLOCKCLEAR ||
           scancode == SDL_SCANCODE_SCROLLLOCK || scancode == SDL_SCANCODE_MODE;
}

WindowKeyStroke stroke_of(uint16_t word)
{
    return word ? WindowKeyStroke{WindowKeyAction::word, word}
                : WindowKeyStroke{WindowKeyAction::none, 0};
}

} // namespace

WindowKeyStroke window_key_down(int32_t scancode, int32_t keycode, uint16_t modifiers)
{
    const bool shift = (modifiers & KMOD_SHIFT) != 0;
    // AltGr (the Mode modifier) picks a character of the layout: it is not Ctrl or
    // Alt for the PC.
    const bool alt_gr = (modifiers & KMOD_MODE) != 0;
    const bool ctrl = !alt_gr && (modifiers & KMOD_CTRL) != 0;
    const bool alt = !alt_gr && (modifiers & KMOD_ALT) != 0;
    const uint8_t pc = uint8_t((shift ? PC_SHIFT : 0) | (ctrl ? PC_CTRL : 0) | (alt ? PC_ALT : 0));

    // Window keys: the program has no code for them.
    if (scancode == SDL_SCANCODE_F11)
        return {ctrl ? WindowKeyAction::switch_scale : WindowKeyAction::full_screen, 0};
    if (scancode == SDL_SCANCODE_F12 || scancode == SDL_SCANCODE_PRINTSCREEN)
        return {shift ? WindowKeyAction::raw_screenshot : WindowKeyAction::screenshot, 0};
    if (((scancode == SDL_SCANCODE_LCTRL || scancode == SDL_SCANCODE_RCTRL) && alt) ||
        ((scancode == SDL_SCANCODE_LALT || scancode == SDL_SCANCODE_RALT) && ctrl))
        return {WindowKeyAction::free_pointer, 0};
    if (alt && (scancode == SDL_SCANCODE_RETURN || scancode == SDL_SCANCODE_KP_ENTER))
        return {WindowKeyAction::full_screen, 0};

    for (const NamedScancode& n : named_scancodes)
        if (n.scancode == scancode)
            return stroke_of(pc_key_word(n.key, pc));

    if (const KeypadKey* k = keypad_key_at(scancode)) {
        // NumLock off moves the cursor; Shift turns that round, as on a PC.
        const bool num_lock = (modifiers & KMOD_NUM) != 0;
        if (k->has_cursor_key && num_lock == shift)
            return stroke_of(pc_key_word(k->cursor_key, uint8_t(pc & ~PC_SHIFT)));
        if (ctrl || alt)
            return {WindowKeyAction::none, 0};
        return {WindowKeyAction::text, 0}; // a digit, or + - * /
    }

    if (is_modifier_key(scancode))
        return {WindowKeyAction::none, 0};

    if (!ctrl && !alt)
        return {WindowKeyAction::text, 0};

    // Ctrl and Alt with a typing key.
    const char us = us_char_at(scancode);
    if (ctrl && !alt) {
        // Ctrl+letter: the letter the layout puts on the key, as a control
        // character, with the scan code of the key's position.
        char letter = 0;
        if (keycode >= 'a' && keycode <= 'z')
            letter = char(keycode);
        else if (us >= 'a' && us <= 'z')
            letter = us;
        const uint8_t scan = position_scan(scancode);
        if (letter && scan)
            return stroke_of(uint16_t(scan << 8 | (letter - 'a' + 1)));
    }
    if (!us)
        return {WindowKeyAction::none, 0};
    return stroke_of(pc_char_word((unsigned char)us, pc));
}

uint16_t window_text_word(uint32_t codepoint, int32_t scancode)
{
    uint8_t character = 0;
    if (codepoint < 0x80) {
        if (codepoint < 0x20 || codepoint == 0x7F)
            return 0; // control characters come from their keys, by position
        character = uint8_t(codepoint);
    } else {
        character = cp437_from_unicode(codepoint);
        if (character < 0x80)
            return 0; // below 80h only ASCII is typed, from its own keys
    }
    uint8_t scan = position_scan(scancode);
    if (!scan && character < 0x80)
        scan = uint8_t(pc_char_word(character, 0) >> 8);
    return uint16_t(scan << 8 | character);
}

namespace {

// The scan code of the last key pressed, for the text it types; and whether the
// text of that press is to be dropped (the press gave its key word already).
int32_t text_scancode = 0;
bool swallow_text = false;

// The next code point of UTF-8 text at `p`, advancing it; 0xFFFD for a bad byte.
uint32_t next_code_point(const unsigned char*& p)
{
    const unsigned char lead = *p++;
    if (lead < 0x80)
        return lead;
    int extra = 0;
    uint32_t cp = 0;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        cp = lead & 0x07;
    } else {
        return 0xFFFD;
    }
    for (int i = 0; i < extra; ++i) {
        if ((*p & 0xC0) != 0x80)
            return 0xFFFD; // cut short: the byte that broke it is read next
        cp = cp << 6 | (*p++ & 0x3F);
    }
    return cp;
}

} // namespace

WindowKeyAction window_key_pressed(int32_t scancode, int32_t keycode, uint16_t modifiers,
                                   bool repeat)
{
    bios_deliver_held(BIOS_KEY_BUFFER_SIZE);
    const WindowKeyStroke stroke = window_key_down(scancode, keycode, modifiers);
    text_scancode = scancode;
    swallow_text = stroke.action != WindowKeyAction::text;
    switch (stroke.action) {
    case WindowKeyAction::word:
        bios_type_key(stroke.word);
        return WindowKeyAction::none;
    case WindowKeyAction::none:
    case WindowKeyAction::text:
        return WindowKeyAction::none;
    default: // the window's own keys act once, not again while held
        return repeat ? WindowKeyAction::none : stroke.action;
    }
}

void window_text_typed(const char* utf8)
{
    if (!utf8 || swallow_text)
        return;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8);
    while (*p) {
        const uint16_t word = window_text_word(next_code_point(p), text_scancode);
        if (word)
            bios_type_key(word);
    }
}

void window_keys_reset()
{
    text_scancode = 0;
    swallow_text = false;
}
