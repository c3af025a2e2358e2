// The window figures, timed from outside as a user sees them: filledit runs in its
// window on an X server (an Xvfb of the benchmark's own where Xvfb is installed, else
// the one DISPLAY names), and the benchmark reads the window's pixels back from the
// server to see when a picture has arrived.
//   startup_ms         from starting the program to its first full screen in the window
//   key_to_present_ms  from a key sent through the X server (XTEST) to the window
//                      showing what the key changed
#pragma once
#include <string>

struct WindowTimes {
    bool ok;                              // false: not measured, `how` says why
    double startup_ms, key_to_present_ms; // medians
    std::string how;                      // what was measured, on what; or why nothing was
};

// Window start to first frame, as the program's goals set it.
constexpr double WINDOW_STARTUP_GOAL_MS = 40;

WindowTimes measure_window();
