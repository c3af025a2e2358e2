// The page's keyboard as the window's: KeyboardEvent.code (the key's position, the
// same on every layout) as the SDL scan code the window's key rules take
// (window_keys.h), and the event's modifier state as SDL's modifier bits, so that
// a key in the page gives the very key word it gives in the window.
#pragma once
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
