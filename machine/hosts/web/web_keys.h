// The page's keyboard as the window's: KeyboardEvent.code (the key's position, the
// same on every layout) as the SDL scan code the window's key rules take
// (window_keys.h), and the event's modifier state as SDL's modifier bits, so that
// a key in the page gives the very key word it gives in the window.
#pragma once
#include "machine/hosts/window_keys.h"

#include <cstdint>

// The SDL scan code of the key KeyboardEvent.code names ("KeyA", "Numpad7", "F10"),
// 0 (SDL_SCANCODE_UNKNOWN) for a code the PC keyboard has no key for.
int32_t web_key_scancode(const char* code);

// SDL's modifier bits of a key event's state.
struct WebModifiers {
    bool shift, ctrl, alt, alt_graph, num_lock;
};
uint16_t web_key_modifiers(const WebModifiers& m);

// The SDL key symbol the window's rules want for Ctrl+letter: the layout's letter
// (KeyboardEvent.key when it is one letter), else 0.
int32_t web_key_symbol(const char* key);

// The KeyboardEvent.code of the key at SDL scan code `scancode`, or null.
const char* web_key_code_name(int32_t scancode);

// A key event of the page, as the window's key press and the text it types: the key
// word goes into the BIOS buffer (held back in order while it is full). `key` is
// KeyboardEvent.key, as UTF-8: a key that types one character types it. Answers what
// the page is to do with a window key (none for the others).
WindowKeyAction web_key_pressed(const char* code, const char* key, const WebModifiers& m,
                                bool repeat);
