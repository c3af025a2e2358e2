// A host for the unit tests of the screens that read the keyboard and the mouse (the
// pattern editor, Copy, the selection field, confirmation, line and number entry).
// It plays a list of steps into the machine the way the script host does: one step
// each time the keyboard is polled, steps until a key when a key is awaited. It can
// copy the screen mid-run and notes the top window at each wait for a key. When the
// steps run out it notes that the run went dry and offers Esc and Enter in turn, so
// whatever is under test ends and the test fails instead of hanging; a screen that
// still has not ended long after that stops the test binary.
// Also here: what the fixtures of those screens share (the start of the graphics,
// the screen copy, the prompts' screen, the fill library of the editing commands).
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "app/filledit.h"
#include "app/run_state.h"
#include "gfx/kit.h"
#include "machine/bios_keyboard.h"
#include "machine/framebuffer.h"
#include "machine/host.h"
#include "machine/machine.h"
#include "machine/mouse_driver.h"
#include "ui/window_stack.h"

namespace fake_host {

// BIOS key words (scan code high, character low) of the keys the tests press.
constexpr uint16_t K_ENTER = 0x1C0D, K_ESC = 0x011B, K_SPACE = 0x3920, K_BACKSPACE = 0x0E08,
                   K_DEL_CHAR = 0x537F, K_RIGHT = 0x4D00, K_LEFT = 0x4B00, K_UP = 0x4800,
                   K_DOWN = 0x5000, K_HOME = 0x4700, K_END = 0x4F00, K_PGUP = 0x4900,
                   K_PGDN = 0x5100, K_CTRL_RIGHT = 0x7400, K_CTRL_LEFT = 0x7300, K_F1 = 0x3B00,
                   K_F8 = 0x4200, K_ALT_F8 = 0x6F00, K_TAB = 0x0F09, K_INS = 0x5200;

// The key word of a printable character as a PC keyboard gives it; the scan code
// does not matter to the program for characters, so a plain one is used.
inline uint16_t char_word(char c)
{
    return uint16_t(0x0200 | uint8_t(c));
}

struct Step {
    uint16_t key = 0;          // a key word, 0 for none
    int16_t dx = 0, dy = 0;    // mouse motion in mickeys
    int clicks = 0;            // bit 0 left, bit 1 right: pressed and released
    bool snap = false;         // copy the screen (and the top window) as it is now
    bool close = false;        // the run is asked to end
    std::function<void()> act; // anything else to do or look at, at this moment
};

struct Snapshot {
    std::vector<uint8_t> pixels; // the whole framebuffer
    int16_t top;                 // window_stack.top
    int16_t width;               // width in pixels of the top window, 0 without one
};

// The top window when the program waited for a key (service 0): which one, and its
// width in text columns; -1 and 0 without a window.
struct Wait {
    int16_t top;
    int16_t columns;
};

// Dry pumps after which the screen under test is taken to be stuck.
constexpr uint32_t DRY_PUMP_LIMIT = 100000;

inline std::deque<Step> steps;
inline std::vector<Snapshot> snapshots;
inline std::vector<Wait> waits;
inline bool went_dry = false;
inline uint32_t dry_count = 0;
inline uint32_t clock_ticks = 0;

inline Step key(uint16_t word)
{
    Step s;
    s.key = word;
    return s;
}
inline Step ch(char c)
{
    return key(char_word(c));
}
inline Step motion(int16_t dx, int16_t dy)
{
    Step s;
    s.dx = dx;
    s.dy = dy;
    return s;
}
inline Step click(int buttons)
{
    Step s;
    s.clicks = buttons;
    return s;
}
inline Step snap()
{
    Step s;
    s.snap = true;
    return s;
}
inline Step close()
{
    Step s;
    s.close = true;
    return s;
}
inline Step nothing()
{
    return Step{};
}
inline Step act(std::function<void()> f)
{
    Step s;
    s.act = std::move(f);
    return s;
}

// Each character of `text` typed in turn, appended to `out`.
inline void type(std::vector<Step>& out, const char* text)
{
    for (; *text; ++text)
        out.push_back(ch(*text));
}

// A copy of the whole framebuffer as it stands.
inline std::vector<uint8_t> screen()
{
    return std::vector<uint8_t>(framebuffer.pixels, framebuffer.pixels + sizeof framebuffer.pixels);
}

inline Wait top_window()
{
    if (window_stack.top < 0)
        return {-1, 0};
    const WindowRecord& w = window_stack.windows[window_stack.top];
    return {window_stack.top, int16_t((w.x2 - w.x1 - 12) / 8)};
}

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
        Snapshot shot{screen(), window_stack.top, 0};
        if (window_stack.top >= 0) {
            const WindowRecord& w = window_stack.windows[window_stack.top];
            shot.width = int16_t(w.x2 - w.x1);
        }
        snapshots.push_back(std::move(shot));
    }
    if (s.act)
        s.act();
    if (s.close)
        machine_request_close();
    if (s.key != 0)
        bios_push_key(s.key);
}

// Delivers the next step; true when it gave a key.
inline bool next()
{
    if (steps.empty()) {
        went_dry = true;
        if (dry_count >= DRY_PUMP_LIMIT) {
            std::fputs("fake host: the steps ran out and the screen under test ends on neither Esc "
                       "nor Enter\n",
                       stderr);
            std::_Exit(1);
        }
        bios_push_key(dry_count++ % 2 == 0 ? K_ESC : K_ENTER);
        return true;
    }
    const Step s = steps.front();
    steps.pop_front();
    apply(s);
    return s.key != 0;
}

inline bool open_host()
{
    return true;
}

inline void pump(HostWait wait)
{
    switch (wait) {
    case HostWait::poll:
        next();
        break;
    case HostWait::key:
        waits.push_back(top_window());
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

inline uint32_t ticks()
{
    return clock_ticks++;
}
inline void close_host() {}

inline const Host host_record = {"fake", open_host, pump, ticks, close_host};

// Installs the fake host with these steps and an empty key buffer; uninstall() puts
// no host back.
inline void install(const std::vector<Step>& list)
{
    bios_clear_keys();
    steps.assign(list.begin(), list.end());
    snapshots.clear();
    waits.clear();
    went_dry = false;
    dry_count = 0;
    machine_use_host(&host_record);
}

inline void uninstall()
{
    machine_use_host(nullptr);
    steps.clear();
    bios_clear_keys();
}

// ---- the fixtures' common ground

// Starts the graphics as the program does: defaults, the driver file the build
// writes, mode 5. Call it under ASSERT_NO_FATAL_FAILURE.
inline void start_graphics()
{
    set_defaults();
    set_device(VGA_DEV_PATH);
    init_graphics(5);
    int16_t function = 0, error = 0;
    inquire_error(function, error);
    ASSERT_EQ(error, 0) << "kit function " << function;
}

// The screen the prompts are tried on: the graphics, a mouse, and one window two rows
// high and `columns` wide standing for the menu, its corner at (8, 172). Call it
// under ASSERT_NO_FATAL_FAILURE.
inline void open_prompt_screen(int16_t columns)
{
    ASSERT_NO_FATAL_FAILURE(start_graphics());
    mouse_driver_install(true);
    ASSERT_EQ(open_window(PLACE_CASCADE, 0, 0, columns, 2, 1), 1);
    ASSERT_EQ(window_stack.windows[0].x1, 8);
    ASSERT_EQ(window_stack.windows[0].y1, 172);
}

// Puts no host back and closes every window left open.
inline void close_prompt_screen()
{
    uninstall();
    while (window_stack.top >= 0)
        close_window(0);
}

// The fill library the editing commands work on: these patterns, in this order.
inline void load_library(std::initializer_list<FillPattern> patterns)
{
    fill_library.count = int16_t(patterns.size());
    fill_library.patterns = std::make_unique<FillPattern[]>(patterns.size());
    std::copy(patterns.begin(), patterns.end(), fill_library.patterns.get());
}

// After a test of an editing command: no host, no window (each close draws the frame
// of the window below again, as the program's own closes do) and an empty library.
inline void close_main_screen()
{
    uninstall();
    while (window_stack.top >= 0)
        close_window(1);
    fill_library.patterns.reset();
    fill_library.count = 0;
}

} // namespace fake_host
