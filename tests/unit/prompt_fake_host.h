// A host for the prompts' unit tests (selection field, confirmation, line and number
// entry): plays a list of steps into the machine the way the script host does, one
// step each time the keyboard is polled and steps until a key when a key is awaited,
// and copies the screen when a step asks. When the steps run out it notes that the
// run went dry and offers Esc and Enter in turn, so that whatever is under test ends
// and the test can fail instead of hanging.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <vector>

#include "gfx/framebuffer.h"
#include "machine/bios_keyboard.h"
#include "machine/host.h"
#include "machine/mouse_driver.h"
#include "ui/window_stack.h"

namespace prompt_host {

// BIOS key words (scan code high, character low) of the keys the tests press.
constexpr uint16_t K_ENTER = 0x1C0D, K_ESC = 0x011B, K_SPACE = 0x3920, K_BACKSPACE = 0x0E08,
                   K_DEL_CHAR = 0x537F, K_RIGHT = 0x4D00, K_LEFT = 0x4B00, K_UP = 0x4800,
                   K_DOWN = 0x5000, K_HOME = 0x4700, K_END = 0x4F00, K_PGUP = 0x4900,
                   K_PGDN = 0x5100, K_CTRL_RIGHT = 0x7400, K_CTRL_LEFT = 0x7300, K_F1 = 0x3B00,
                   K_F8 = 0x4200, K_ALT_F8 = 0x6F00, K_TAB = 0x0F09, K_INS = 0x5200;

// The key word of a printable character as a PC keyboard gives it; the scan code
// does not matter to the program for characters, so a plain one is used.
inline uint16_t char_word(char c) { return uint16_t(0x0200 | uint8_t(c)); }

struct Step {
    uint16_t key = 0;       // a key word, 0 for none
    int16_t dx = 0, dy = 0; // mouse motion in mickeys
    int clicks = 0;         // bit 0 left, bit 1 right: pressed and released
    bool snap = false;      // copy the screen as it is now
    std::function<void()> act; // anything else to do or look at, at this moment
};

// The top window when the program waited for a key (service 0): which one, and its
// width in text columns; -1 and 0 without a window.
struct Wait {
    int16_t top;
    int16_t columns;
};

inline std::deque<Step> steps;
inline std::vector<std::vector<uint8_t>> snapshots;
inline std::vector<Wait> waits;
inline bool went_dry = false;
inline uint32_t dry_count = 0;
inline uint32_t clock_ticks = 0;

inline Step key(uint16_t word) { Step s; s.key = word; return s; }
inline Step ch(char c) { return key(char_word(c)); }
inline Step motion(int16_t dx, int16_t dy) { Step s; s.dx = dx; s.dy = dy; return s; }
inline Step click(int buttons) { Step s; s.clicks = buttons; return s; }
inline Step snap() { Step s; s.snap = true; return s; }
inline Step nothing() { return Step{}; }
inline Step act(std::function<void()> f) { Step s; s.act = std::move(f); return s; }

// Each character of `text` typed in turn, appended to `out`.
inline void type(std::vector<Step>& out, const char* text)
{
    for (; *text; ++text)
        out.push_back(ch(*text));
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
    if (s.snap)
        snapshots.emplace_back(framebuffer.pixels, framebuffer.pixels + sizeof framebuffer.pixels);
    if (s.act)
        s.act();
    if (s.key != 0)
        bios_push_key(s.key);
}

inline Wait top_window()
{
    if (window_stack.top < 0)
        return {-1, 0};
    const WindowRecord& w = window_stack.windows[window_stack.top];
    return {window_stack.top, int16_t((w.x2 - w.x1 - 12) / 8)};
}

// Delivers the next step; true when it gave a key.
inline bool next()
{
    if (steps.empty()) {
        went_dry = true;
        bios_push_key(dry_count++ % 2 == 0 ? K_ESC : K_ENTER);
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
        waits.push_back(top_window());
        while (!next()) {
        }
        break;
    case HostWait::mouse_release:
        mouse_driver_button(0, false);
        mouse_driver_button(1, false);
        break;
    }
}

inline uint32_t ticks() { return clock_ticks++; }
inline void close_host() {}

inline const Host host_record = {"prompt test", open_host, pump, ticks, close_host};

inline void install(const std::vector<Step>& list)
{
    bios_clear_keys();
    steps.assign(list.begin(), list.end());
    snapshots.clear();
    waits.clear();
    went_dry = false;
    dry_count = 0;
    host = &host_record;
}

inline void install(std::initializer_list<Step> list) { install(std::vector<Step>(list)); }

inline void uninstall()
{
    host = nullptr;
    steps.clear();
    bios_clear_keys();
}

} // namespace prompt_host
