// What the window learns from the X server itself, where SDL does not say, the
// window's sleep there, and the picture's image in memory shared with the server: each call a no-op answer where the window is not on X (or the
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

// The window's picture as an image of the host's own in memory the X server shares
// (MIT-SHM), a surface of w x h over it (the same one while the size holds): sent
// without waiting for the server, where SDL's window surface waits for a round trip
// at every update. Null where the window is not on a local X server that shares
// memory, or its pixels are not 32-bit RGB: SDL's window surface is used then.
SDL_Surface* x11_image(int w, int h);
// Sends rectangles of the image to the window.
void x11_put_image(const SDL_Rect* rects, int count);
// Before the image is written again: the server has read what was sent of it.
void x11_image_settled();
// Lets go of the image (a new size, the end).
void x11_drop_image();
