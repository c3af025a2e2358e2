// A host for the editing screens' unit tests: plays a list of steps into the machine
// the way the script host does (one step each time the keyboard is polled, steps
// until a key when a key is awaited), and can copy the screen as it stands mid-run.
// When the steps run out it delivers Esc, so a screen under test always ends.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "gfx/framebuffer.h"
#include "machine/bios_keyboard.h"
#include "machine/host.h"
#include "machine/machine.h"
#include "machine/mouse_driver.h"
#include "ui/window_stack.h"

namespace fake_host {

constexpr uint16_t ESC_WORD = 0x011B;

struct Step {
    uint16_t key = 0;          // a key word, 0 for none
    int16_t dx = 0, dy = 0;    // mouse motion in mickeys
    int clicks = 0;            // bit 0 left, bit 1 right: pressed and released
    bool snap = false;         // copy the screen (and the window count) as it is now
    bool close = false;        // the run is asked to end
};

struct Snapshot {
    std::vector<uint8_t> pixels;
    int16_t top;      // window_stack.top
    int16_t width;    // width in pixels of the top window, 0 without one
};

inline std::deque<Step> steps;
inline std::vector<Snapshot> snapshots;
inline uint32_t clock_ticks = 0;

inline Step key(uint16_t word) { Step s; s.key = word; return s; }
inline Step motion(int16_t dx, int16_t dy) { Step s; s.dx = dx; s.dy = dy; return s; }
inline Step click(int buttons) { Step s; s.clicks = buttons; return s; }
inline Step snap() { Step s; s.snap = true; return s; }
inline Step close() { Step s; s.close = true; return s; }

inline void apply(const Step& s)
{
    if (s.dx != 0 || s.dy != 0)
        mouse_driver_motion(s.dx, s.dy);
    for (int b = 0; b < 2; ++b)
        if (s.clicks & (1 << b)) {
            mouse_driver_button(b, true);
            mouse_driver_button(b, false);
        }
    if (s.snap) {
        Snapshot shot;
        shot.pixels.assign(framebuffer.pixels, framebuffer.pixels + sizeof framebuffer.pixels);
        shot.top = window_stack.top;
        shot.width = 0;
        if (window_stack.top >= 0) {
            const WindowRecord& w = window_stack.windows[window_stack.top];
            shot.width = int16_t(w.x2 - w.x1);
        }
        snapshots.push_back(std::move(shot));
    }
    if (s.close)
        machine_request_close();
    if (s.key != 0)
        bios_push_key(s.key);
}

inline long pumps_past_end = 0;

// Delivers the next step; Esc once there are none left. A screen that still has not
// ended long after that would hang the test run: it stops the run instead.
inline bool next()
{
    if (steps.empty()) {
        if (++pumps_past_end > 100000) {
            std::fputs("fake host: the screen under test does not end on Esc\n", stderr);
            std::_Exit(1);
        }
        bios_push_key(ESC_WORD);
        return true;
    }
    const Step s = steps.front();
    steps.pop_front();
    apply(s);
    return s.key != 0;
}

inline bool open_host() { return true; }

inline void pump(HostWait wait)
{
    switch (wait) {
    case HostWait::poll:
        next();
        break;
    case HostWait::key:
        while (!next() && !machine_close_requested()) {
        }
        break;
    case HostWait::mouse_release:
        // Steps click whole; a button left held is let go.
        mouse_driver_button(0, false);
        mouse_driver_button(1, false);
        break;
    }
}

inline uint32_t ticks() { return clock_ticks++; }
inline void close_host() {}

inline const Host host_record = {"fake", open_host, pump, ticks, close_host};

// Installs the fake host with these steps; uninstall() puts no host back.
inline void install(const std::vector<Step>& list)
{
    steps.assign(list.begin(), list.end());
    snapshots.clear();
    pumps_past_end = 0;
    host = &host_record;
}

inline void uninstall()
{
    host = nullptr;
    steps.clear();
}

} // namespace fake_host
