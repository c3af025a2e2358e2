// What the window learns from the X server itself, where SDL does not say, and the
// window's sleep there: each call a no-op answer where the window is not on X (or the
// build has no X headers). Xlib is SDL's own, looked up in the library SDL loaded.
#pragma once
#include <SDL.h>

// Looks the X server up behind `window`, sets Xlib's I/O error handlers so that a
// display that goes away calls `lost` (and Xlib's calls fail) instead of ending the
// process, and says the desktop's Xft.dpi from the X resources (0 when none is set,
// or not on X).
int x11_attach(SDL_Window* window, void (*lost)());
// The window's size as the server has it (SDL's can be the size it asked for, when
// no window manager granted it); false when not on X or the display is gone.
bool x11_window_size(int& w, int& h);
// On X, sleeps until the server has something for SDL (1), or `also` (a descriptor,
// -1 for none) is readable or `timeout_ms` (-1: none) has passed (0); -1 when not on
// X, or the display is gone.
int x11_wait(int timeout_ms, int also);
// Whether a window manager runs (one that says so on the root window, as the
// desktop standard asks); true when not on X: the desktop's own full screen.
bool x11_manager_runs();
