// The window's keyboard as a PC's: SDL key strokes and typed text as the BIOS key
// words of a PC keyboard, one word a stroke, and the keys that belong to the window
// (the program never receives them). Plain integers stand for SDL's values (scan
// codes, key symbols, modifier bits), so that callers need no SDL header; the
// window module alone is built from this.
#pragma once
#include <cstdint>

// What pressing one key does.
enum class WindowKeyAction : uint8_t {
    none,           // no key word (a modifier key, or a combination the PC gives nothing for)
    word,           // the key word given with it, found by the key's position
    text,           // the key types a character; its key word comes with the text event
    full_screen,    // F11 or Alt+Enter: the window goes in or out of full screen
    switch_scale,   // Ctrl+F11: whole-multiple scale or exact 4:3
    screenshot,     // F12 or Print Screen: the picture as the window shows it, into a PNG file
    raw_screenshot, // Shift+F12 or Shift+Print Screen: the framebuffer, a pixel a pixel
    free_pointer,   // Ctrl and Alt together: the held pointer is let go
};

struct WindowKeyStroke {
    WindowKeyAction action;
    uint16_t word; // for WindowKeyAction::word
};

// The key at SDL scan code `scancode` (its position), whose SDL key symbol in the
// current layout is `keycode`, pressed with SDL modifier bits `modifiers`.
WindowKeyStroke window_key_down(int32_t scancode, int32_t keycode, uint16_t modifiers);

// The key word of typing the Unicode character `codepoint` on the key at SDL scan
// code `scancode` (0 when not known): the character in the PC's code page 437 and
// the scan code of the key's position. 0 when the PC has no such character.
uint16_t window_text_word(uint32_t codepoint, int32_t scancode);

// The key events of the window, as the host hands them on: a key press (and each
// repeat of a held key) and the text it typed. Key words go into the BIOS buffer,
// held back in order while it is full; a press that gives its key word by position
// swallows the text event that follows it, so that each stroke gives one key word.
// Answers what the window is to do with a window key (none for the others).
WindowKeyAction window_key_pressed(int32_t scancode, int32_t keycode, uint16_t modifiers,
                                   bool repeat);
void window_text_typed(const char* utf8);
// Forgets held-back keys and the state between a press and its text (tests).
void window_keys_reset();
