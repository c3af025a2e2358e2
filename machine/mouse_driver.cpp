// The mouse driver behind interrupt 33h: functions 0 to 15 over the motion and
// buttons the host reports. The driver keeps its own position, turning mickeys into
// pixels by the mickey ratio (remainders kept, so slow motion adds up), clamped to
// the ranges the program sets, and counts presses and releases of both buttons.
#include "machine/mouse_driver.h"

#include "machine/host.h"
#include "machine/machine.h"
#include "machine/state_reset.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr int BUTTONS = 2;

struct ButtonEvents {
    int16_t count;
    int16_t x, y; // position at the last one
};

struct MouseDriverState {
    bool installed = true;
    bool in_use = false;
    int16_t x = 320, y = 100;
    int16_t x_min = 0, x_max = 639, y_min = 0, y_max = 199;
    int16_t ratio_x = 8, ratio_y = 16;        // mickeys per 8 pixels
    int32_t remainder_x = 0, remainder_y = 0; // eighths of mickeys not yet a pixel
    int16_t motion_x = 0, motion_y = 0;       // mickeys since function 11 last read them
    uint8_t held = 0;                         // bit 0 left, bit 1 right
    ButtonEvents presses[BUTTONS] = {};
    ButtonEvents releases[BUTTONS] = {};
};

MouseDriverState driver;

int16_t clamp16(int32_t v, int32_t lo, int32_t hi)
{
    return int16_t(std::clamp(v, lo, hi));
}

void count_event(ButtonEvents& e)
{
    if (e.count < INT16_MAX)
        ++e.count;
    e.x = driver.x;
    e.y = driver.y;
}

void reset_driver()
{
    // The buttons are as the hand holds them; everything else starts afresh.
    const bool installed = driver.installed;
    const uint8_t held = driver.held;
    driver = MouseDriverState{};
    driver.installed = installed;
    driver.held = held;
    driver.in_use = true;
    driver.x = int16_t((driver.x_min + driver.x_max + 1) / 2);
    driver.y = int16_t((driver.y_min + driver.y_max + 1) / 2);
    for (int b = 0; b < BUTTONS; ++b) {
        driver.presses[b] = {0, driver.x, driver.y};
        driver.releases[b] = {0, driver.x, driver.y};
    }
}

void set_range(int16_t a, int16_t b, int16_t& lo, int16_t& hi, int16_t& position)
{
    lo = std::min(a, b);
    hi = std::max(a, b);
    position = clamp16(position, lo, hi);
}

// Moves one axis by `mickeys` at `ratio` mickeys per 8 pixels.
void move_axis(int16_t mickeys, int16_t ratio, int32_t& remainder, int16_t& position, int16_t lo,
               int16_t hi)
{
    const int32_t eighths = int32_t(mickeys) * 8 + remainder;
    const int32_t pixels = eighths / ratio;
    remainder = eighths % ratio;
    position = clamp16(int32_t(position) + pixels, lo, hi);
}

// Functions 5 and 6: the count since the last call for the button, then cleared.
void read_button_events(ButtonEvents* events, const MouseRegisters& in, MouseRegisters& out)
{
    out.ax = driver.held;
    if (in.bx < 0 || in.bx >= BUTTONS) {
        out.bx = 0;
        out.cx = driver.x;
        out.dx = driver.y;
        return;
    }
    ButtonEvents& e = events[in.bx];
    out.bx = e.count;
    out.cx = e.x;
    out.dx = e.y;
    e.count = 0;
}

} // namespace

void mouse_driver_install(bool present)
{
    driver.installed = present;
    driver.in_use = false;
}

bool mouse_driver_in_use()
{
    return driver.installed && driver.in_use;
}

void mouse_driver_motion(int16_t mickeys_x, int16_t mickeys_y)
{
    driver.motion_x = clamp16(int32_t(driver.motion_x) + mickeys_x, INT16_MIN, INT16_MAX);
    driver.motion_y = clamp16(int32_t(driver.motion_y) + mickeys_y, INT16_MIN, INT16_MAX);
    move_axis(mickeys_x, driver.ratio_x, driver.remainder_x, driver.x, driver.x_min, driver.x_max);
    move_axis(mickeys_y, driver.ratio_y, driver.remainder_y, driver.y, driver.y_min, driver.y_max);
}

void mouse_driver_button(int button, bool down)
{
    if (button < 0 || button >= BUTTONS)
        return;
    const uint8_t bit = uint8_t(1 << button);
    const bool is_held = (driver.held & bit) != 0;
    if (down && !is_held) {
        driver.held |= bit;
        count_event(driver.presses[button]);
    } else if (!down && is_held) {
        driver.held &= uint8_t(~bit);
        count_event(driver.releases[button]);
    }
}

void mouse_interrupt(const MouseRegisters& in, MouseRegisters& out)
{
    // Registers a function does not answer in come back as they went in; with no
    // driver every function answers nothing, so function 0 leaves ax = 0.
    out = in;
    if (!driver.installed)
        return;

    switch (in.ax) {
    case 0: // reset
        reset_driver();
        out.ax = -1;
        out.bx = BUTTONS;
        break;
    case 3: // button state and position
        out.bx = driver.held;
        out.cx = driver.x;
        out.dx = driver.y;
        break;
    case 4: // set position
        driver.x = clamp16(in.cx, driver.x_min, driver.x_max);
        driver.y = clamp16(in.dx, driver.y_min, driver.y_max);
        break;
    case 5: // presses
        read_button_events(driver.presses, in, out);
        break;
    case 6: // releases
        if (in.bx >= 0 && in.bx < BUTTONS) {
            const uint8_t bit = uint8_t(1 << in.bx);
            // The program is waiting for a held button to be let go: the host may
            // deliver input meanwhile (the script host reads one line).
            if ((driver.held & bit) && driver.releases[in.bx].count == 0)
                machine_pump(HostWait::mouse_release);
            // A run that is ending lets go of every button, so no wait outlasts it.
            if ((driver.held & bit) && machine_close_requested())
                mouse_driver_button(in.bx, false);
        }
        read_button_events(driver.releases, in, out);
        break;
    case 7: // horizontal range
        set_range(in.cx, in.dx, driver.x_min, driver.x_max, driver.x);
        break;
    case 8: // vertical range
        set_range(in.cx, in.dx, driver.y_min, driver.y_max, driver.y);
        break;
    case 11: // motion counters
        out.cx = driver.motion_x;
        out.dx = driver.motion_y;
        driver.motion_x = 0;
        driver.motion_y = 0;
        break;
    case 15: // mickey ratio
        driver.ratio_x = std::max<int16_t>(in.cx, 1);
        driver.ratio_y = std::max<int16_t>(in.dx, 1);
        driver.remainder_x = 0;
        driver.remainder_y = 0;
        break;
    default: // 1, 2, 9, 10, 12, 13, 14 and the rest: accepted, no effect here
        break;
    }
}

namespace {
// The buttons let go, as the hardware is at start-up.
void reset_buttons()
{
    mouse_driver_button(0, false);
    mouse_driver_button(1, false);
}
const StateReset registration{StateLayer::machine, reset_buttons};
} // namespace
