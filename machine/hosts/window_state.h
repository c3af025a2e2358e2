// What the window keeps between runs: its size, its place, full screen and the
// choice of scale, in $XDG_STATE_HOME/filledit/window (~/.local/state when unset),
// one line of numbers.
#pragma once

struct WindowState {
    int x = 0, y = 0; // place on the desktop, when `placed`
    int w = 0, h = 0; // size out of full screen
    bool placed = false;
    bool full_screen = false;
    bool sharp = true; // whole-multiple scale where one fits
};

// The state file's path; "" when neither XDG_STATE_HOME nor HOME is set.
const char* window_state_path();
// False (and `state` untouched) when there is none or it does not read as one.
bool read_window_state(WindowState& state);
// Quietly does nothing when the folder cannot be made or the file written.
void write_window_state(const WindowState& state);

// A screen of the desktop, in the desktop's pixels.
struct WindowStateScreen {
    int x, y, w, h;
};
// Whether the window's kept place can be seen on one of `count` screens: its top
// rows, where it is taken hold of, on a screen (not above it, nor off its sides).
// A place off every screen (a monitor unplugged, a smaller screen) is not used.
bool window_place_seen(const WindowState& state, const WindowStateScreen* screens, int count);
