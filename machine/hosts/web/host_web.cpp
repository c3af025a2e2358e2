// The web host: the machine in a browser page (index.html, web_library.js). The
// framebuffer's changed rectangle goes onto a canvas, placed by the window's sharp
// 4:3 rules; keys come by KeyboardEvent.code through the window's key rules, the
// mouse as relative motion under Pointer Lock. Waits yield to the browser through
// Asyncify: the program sleeps until the page has input for it, and the page's event
// handlers put that input into the machine and wake it.
#include "machine/bios_keyboard.h"
#include "machine/framebuffer.h"
#include "machine/host.h"
#include "machine/hosts/screenshot.h"
#include "machine/hosts/web/web_keys.h"
#include "machine/hosts/window_keys.h"
#include "machine/hosts/window_shape.h"
#include "machine/machine.h"
#include "machine/mouse_driver.h"

#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <string>

// The page's side (web_library.js).
extern "C" {
void web_page_open();
// Shows `w` x `h` pixels of RGBA at (x, y) of a picture fb_w x fb_h.
void web_page_present(const uint8_t* rgba, int x, int y, int w, int h, int fb_w, int fb_h);
// The picture's place in the page, in device pixels; `graphics` false: the text screen.
void web_page_place(int x, int y, int w, int h, int graphics);
void web_page_title(const char* title);
// Whether a screen that reads the mouse runs (the page offers to hold the pointer).
void web_page_mouse_wanted(int wanted);
void web_page_full_screen();
void web_page_screenshot(const char* path);
void web_page_close();
// Sleeps until the page has input for the machine, or `ms` pass (-1: no limit).
void web_wait(int ms);
}

namespace {

constexpr int POLL_WAIT_MS = 10;     // a poll's longest sleep when nothing is pending
constexpr int RELEASE_WAIT_MS = 100; // a wait for a button to be let go
constexpr const char* SHOT_PATH = "/tmp/filledit-screen.png";

uint8_t rgba[FRAMEBUFFER_MAX_WIDTH * FRAMEBUFFER_MAX_HEIGHT * 4];
int view_w = 640, view_h = 480; // the page's picture area, device pixels
bool sharp = true;              // whole-multiple scale (Ctrl+F11 switches)
int16_t shown_height = 0;       // the picture's height as last placed
bool shown_graphics = false;
bool placed = false;
bool program_polls = false;
bool pointer_held = false; // the page holds the pointer (Pointer Lock)
bool mouse_wanted = false;
int32_t remainder_x = 0, remainder_y = 0;
double started_ms = 0;
std::string title_shown;
uint32_t described_state = UINT32_MAX; // what the title was made from

void place_picture()
{
    const int fb_h = framebuffer.height > 0 ? framebuffer.height : FRAMEBUFFER_MAX_HEIGHT;
    const WindowRect r = window_picture(view_w, view_h, 640, fb_h, sharp).rect;
    web_page_place(r.x, r.y, r.w, r.h, framebuffer.graphics ? 1 : 0);
    shown_height = framebuffer.height;
    shown_graphics = framebuffer.graphics;
    placed = true;
}

// The changed rectangle, in the EGA colours, onto the canvas.
void present()
{
    if (!placed || shown_height != framebuffer.height || shown_graphics != framebuffer.graphics) {
        place_picture();
        framebuffer_mark_all();
    }
    const FramebufferRect c = framebuffer_take_changes();
    if (!framebuffer.graphics || c.x1 > c.x2 || c.y1 > c.y2)
        return;
    const int w = c.x2 - c.x1 + 1, h = c.y2 - c.y1 + 1;
    uint8_t* out = rgba;
    for (int y = c.y1; y <= c.y2; ++y) {
        const uint8_t* row = &framebuffer_at(c.x1, y);
        for (int x = 0; x < w; ++x) {
            const uint8_t* colour = ega_palette[row[x] & 0x0F];
            *out++ = colour[0];
            *out++ = colour[1];
            *out++ = colour[2];
            *out++ = 255;
        }
    }
    web_page_present(rgba, c.x1, c.y1, w, h, framebuffer.width, framebuffer.height);
}

// The page's title is the window's: the course, the library and the mode, and what
// the pointer does. Made again only when one of them changed.
void update_title()
{
    const RunDescription& run = machine_run_description();
    const uint32_t state =
        run.generation << 2 | (pointer_held ? 2u : 0u) | (mouse_wanted ? 1u : 0u);
    if (state == described_state && !title_shown.empty())
        return;
    described_state = state;
    std::string title = "filledit";
    for (const char* part : {run.course, run.library, run.mode})
        if (*part) {
            title += " - ";
            title += part;
        }
    if (pointer_held && mouse_wanted)
        title += " - pointer held, Esc frees it";
    else if (mouse_wanted)
        title += " - click to hold the pointer";
    if (title != title_shown) {
        web_page_title(title.c_str());
        title_shown = title;
    }
}

void update_mouse_wanted()
{
    const bool wanted = program_polls && mouse_driver_in_use() && framebuffer.graphics;
    if (wanted != mouse_wanted) {
        mouse_wanted = wanted;
        web_page_mouse_wanted(wanted ? 1 : 0);
    }
}

bool web_open()
{
    started_ms = emscripten_get_now();
    web_page_open();
    return true;
}

void web_pump(HostWait wait)
{
    bios_deliver_held(BIOS_KEY_BUFFER_SIZE);
    program_polls = wait != HostWait::key;
    update_mouse_wanted();
    present();
    update_title();
    switch (wait) {
    case HostWait::key:
        while (bios_keys_waiting() == 0 && !machine_close_requested()) {
            web_wait(-1);
            bios_deliver_held(BIOS_KEY_BUFFER_SIZE);
            present();
            update_title();
        }
        break;
    case HostWait::poll:
        if (bios_keys_waiting() == 0 && !machine_close_requested()) {
            web_wait(POLL_WAIT_MS);
            present();
        }
        break;
    case HostWait::mouse_release:
        if (!pointer_held) { // no mouse heard: nothing is held any more
            mouse_driver_button(0, false);
            mouse_driver_button(1, false);
        } else if (!machine_close_requested()) {
            web_wait(RELEASE_WAIT_MS);
            present();
        }
        break;
    }
}

uint32_t web_ticks()
{
    return window_ticks_at(uint64_t(emscripten_get_now() - started_ms));
}

void web_close()
{
    web_page_close();
}

} // namespace

const Host web_host = {"web", web_open, web_pump, web_ticks, web_close};
const HostRegistration web_registration{web_host, HOST_BUILD_DEFAULT};

// The page's events, handed in while the program sleeps in web_wait.
extern "C" {

// A key pressed (KeyboardEvent.code and .key, as UTF-8). Answers what the page is to
// do: 0 nothing more, 1 the key went to the program (the page keeps the browser's
// own use of it), 2 full screen, 3 the page's scale rule switched, 4 a screenshot,
// 5 the pointer let go.
EMSCRIPTEN_KEEPALIVE int web_key(const char* code, const char* key, int shift, int ctrl, int alt,
                                 int alt_graph, int num_lock, int repeat)
{
    const int before = bios_keys_waiting() + bios_keys_held();
    const WebModifiers m = {shift != 0, ctrl != 0, alt != 0, alt_graph != 0, num_lock != 0};
    switch (web_key_pressed(code, key, m, repeat != 0)) {
    case WindowKeyAction::full_screen:
        web_page_full_screen();
        return 2;
    case WindowKeyAction::switch_scale:
        sharp = !sharp;
        place_picture();
        return 3;
    case WindowKeyAction::screenshot: {
        std::string error;
        if (framebuffer.graphics && write_screenshot(SHOT_PATH, error))
            web_page_screenshot(SHOT_PATH);
        return 4;
    }
    case WindowKeyAction::free_pointer:
        return 5;
    default:
        return bios_keys_waiting() + bios_keys_held() != before ? 1 : 0;
    }
}

// Pointer motion in CSS pixels while the page holds the pointer, over a picture
// shown `picture_w` x `picture_h` of the same pixels: a cell of the pattern editor
// takes as much travel as it is large on the screen, as in the window.
EMSCRIPTEN_KEEPALIVE void web_motion(int dx, int dy, int picture_w, int picture_h)
{
    if (!pointer_held || !program_polls)
        return;
    const int64_t fb_w = framebuffer.width > 0 ? framebuffer.width : 640;
    const int64_t fb_h = framebuffer.height > 0 ? framebuffer.height : 480;
    const int16_t mx =
        window_motion_mickeys(dx, MICKEYS_PER_CELL_ACROSS * fb_w,
                              int64_t(CELL_PIXELS_ACROSS) * std::max(picture_w, 1), remainder_x);
    const int16_t my =
        window_motion_mickeys(dy, MICKEYS_PER_CELL_DOWN * fb_h,
                              int64_t(CELL_PIXELS_DOWN) * std::max(picture_h, 1), remainder_y);
    if (mx || my)
        mouse_driver_motion(mx, my);
}

// A button (0 left, 2 right, as MouseEvent.button) pressed or let go under the lock.
EMSCRIPTEN_KEEPALIVE void web_button(int button, int down)
{
    if (!pointer_held || (button != 0 && button != 2))
        return;
    mouse_driver_button(button == 0 ? 0 : 1, down != 0);
}

// The page took or lost the pointer. Losing it lets go of the buttons: a release
// the page will not hear must not leave the program waiting for one.
EMSCRIPTEN_KEEPALIVE void web_pointer(int held)
{
    pointer_held = held != 0;
    remainder_x = remainder_y = 0;
    if (!pointer_held) {
        mouse_driver_button(0, false);
        mouse_driver_button(1, false);
    }
    update_title();
}

// The picture area changed size (device pixels).
EMSCRIPTEN_KEEPALIVE void web_resize(int width, int height)
{
    view_w = width > 0 ? width : 1;
    view_h = height > 0 ? height : 1;
    if (placed)
        place_picture();
}

// The page is going away (closed, reloaded, left): the run ends as Quit does.
EMSCRIPTEN_KEEPALIVE void web_request_close()
{
    machine_request_close();
}

} // extern "C"
