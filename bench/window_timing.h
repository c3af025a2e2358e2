// The window figures, timed from outside as a user sees them: filledit runs in its
// window on an X server (an Xvfb of the benchmark's own where Xvfb is installed, else
// the one DISPLAY names), and the benchmark reads the window's pixels back from the
// server to see when a picture has arrived.
//   startup_ms            from starting the program to its first full picture in the
//                         window, and the same of a minimal SDL2 program opening the
//                         same window (startup_window_sdl is their ratio)
//   key_to_present_ms     from a key sent through the X server (XTEST) to the window
//                         showing what the key changed
//   idle_editor_percent   the most CPU the program takes on any of its screens (main,
//   idle_editor_wakeups   pattern editor, Resolution) while nothing moves, and the
//                         most wake-ups a second, from /proc/PID/task/*/schedstat
//   key_marker_ms         CPU time of a marker key (Right, Left), and of a page key
//   key_page_ms           (PgDn, PgUp), less what idle costs meanwhile
//   fullscreen_settle_ms  from F11 to the window at its new size with its picture
#pragma once
#include <string>

struct WindowTimes {
    bool ok = false; // false: not measured, `how` says why
    double startup_ms = 0, peer_startup_ms = 0, key_to_present_ms = 0; // medians
    double idle_percent = 0, idle_wakeups = 0;                         // the worst screen's
    double key_marker_ms = 0, key_page_ms = 0, fullscreen_settle_ms = 0;
    std::string how; // what was measured, on what; or why nothing was
};

// The goals of the window figures.
constexpr double STARTUP_SDL_GOAL = 1.1;
constexpr double IDLE_PERCENT_GOAL = 0.1;
constexpr double IDLE_WAKEUPS_GOAL = 19;
constexpr double KEY_MARKER_GOAL_MS = 0.3;
constexpr double KEY_PAGE_GOAL_MS = 0.5;
constexpr double FULLSCREEN_SETTLE_GOAL_MS = 33;

WindowTimes measure_window();
