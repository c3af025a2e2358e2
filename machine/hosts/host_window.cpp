// The window host: the framebuffer shown in an SDL2 window in the 4:3 shape of the
// screens it was made for, the keyboard and the mouse of that window as a PC's, and
// the BIOS clock from real time. The window is there while the program is in
// graphics; before that (and after) the text console takes the keys from standard
// input. Every wait sleeps: on the event queue, or on standard input. Built into the
// window module (window_module.h), the only code of the program that uses SDL.
#include "machine/bios_keyboard.h"
#include "machine/framebuffer.h"
#include "machine/host.h"
#include "machine/hosts/screenshot.h"
#include "machine/hosts/window_keys.h"
#include "machine/hosts/window_module.h"
#include "machine/hosts/window_shape.h"
#include "machine/machine.h"
#include "machine/mouse_driver.h"
#include "machine/text_console.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

// ---- The host ----

namespace {

constexpr int PICTURE_WIDTH = 640; // the picture at scale 1: 640 x 480
constexpr int PICTURE_HEIGHT = 480;
constexpr int KEY_WAIT_MS = 100; // longest sleep before looking for a close request
constexpr int POLL_WAIT_MS = 10; // a polling loop's sleep when nothing is pending

SDL_Window* window = nullptr;
SDL_Renderer* renderer = nullptr;
SDL_Texture* texture = nullptr;
bool sdl_started = false;
bool window_shown = false;
bool has_focus = false;
bool pointer_held = false;
bool hold_refused = false; // relative mode could not be had: not asked again until focus changes
uint32_t hold_taken_on_focus_ms = 0; // when focus came back and the pointer was taken
bool hold_from_focus = false;
int32_t remainder_x = 0, remainder_y = 0;

uint32_t shown_generation = 0;
bool redraw_needed = true;
uint64_t last_present_ms = 0;
bool presented_once = false;
uint32_t frame_ms = 16;

timespec clock_start{};

uint64_t now_ms()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    int64_t ms = int64_t(t.tv_sec - clock_start.tv_sec) * 1000 +
                 (int64_t(t.tv_nsec) - int64_t(clock_start.tv_nsec)) / 1000000;
    return ms > 0 ? uint64_t(ms) : 0;
}

void toggle_window_full_screen()
{
    if (!window)
        return;
    const bool full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
    SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    redraw_needed = true;
}

void measure_frame()
{
    SDL_DisplayMode mode;
    const int display = SDL_GetWindowDisplayIndex(window);
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
        frame_ms = uint32_t(std::max(1, 1000 / mode.refresh_rate));
    else
        frame_ms = 16;
}

// The buttons are let go when the window stops hearing the mouse: a release it
// will never see must not leave the program waiting for one.
void let_go_of_buttons()
{
    mouse_driver_button(0, false);
    mouse_driver_button(1, false);
}

// Whether the program is polling (the pattern editor, a selection field) rather than
// waiting for a key: only a polling screen reads the mouse.
bool program_polls = false;

// The pointer is held (hidden, confined, relative) while a screen that reads the
// mouse runs and the window is shown and has focus; a screen that waits for a key
// (the main screen, Copy) lets it go, so the pointer can reach the desktop.
void update_pointer(bool focus_came_back)
{
    const bool want = window_shown && has_focus && mouse_driver_in_use() && program_polls;
    if (want == pointer_held || (want && hold_refused))
        return;
    if (want) {
        pointer_held = SDL_SetRelativeMouseMode(SDL_TRUE) == 0;
        hold_refused = !pointer_held;
        hold_from_focus = pointer_held && focus_came_back;
        hold_taken_on_focus_ms = uint32_t(now_ms());
        remainder_x = remainder_y = 0;
    } else {
        SDL_SetRelativeMouseMode(SDL_FALSE);
        pointer_held = false;
        let_go_of_buttons();
    }
}

// Shows the window when graphics start and hides it when they end.
void update_window()
{
    if (framebuffer.graphics && !window_shown) {
        SDL_ShowWindow(window);
        SDL_RaiseWindow(window);
        window_shown = true;
        redraw_needed = true;
        measure_frame();
    } else if (!framebuffer.graphics && window_shown) {
        window_shown = false;
        update_pointer(false);
        SDL_HideWindow(window);
    }
    update_pointer(false);
}

bool frame_dirty()
{
    return window_shown && (redraw_needed || framebuffer.generation != shown_generation);
}

void present()
{
    const int height = std::clamp<int>(framebuffer.height, 1, FRAMEBUFFER_MAX_HEIGHT);
    const int width = std::clamp<int>(framebuffer.width, 1, FRAMEBUFFER_MAX_WIDTH);
    void* pixels = nullptr;
    int pitch = 0;
    const SDL_Rect source = {0, 0, width, height};
    if (SDL_LockTexture(texture, &source, &pixels, &pitch) == 0) {
        uint32_t colours[16];
        for (int i = 0; i < 16; ++i)
            colours[i] = 0xFF000000u | uint32_t(ega_palette[i][0]) << 16 |
                         uint32_t(ega_palette[i][1]) << 8 | ega_palette[i][2];
        for (int y = 0; y < height; ++y) {
            uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
            const uint8_t* from = framebuffer.pixels + size_t(y) * size_t(width);
            for (int x = 0; x < width; ++x)
                row[x] = colours[from[x] & 15];
        }
        SDL_UnlockTexture(texture);
    }
    int out_w = 0, out_h = 0;
    SDL_GetRendererOutputSize(renderer, &out_w, &out_h);
    const WindowRect r = window_picture_rect(out_w, out_h);
    const SDL_Rect target = {r.x, r.y, r.w, r.h};
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, &source, &target);
    SDL_RenderPresent(renderer);
    shown_generation = framebuffer.generation;
    redraw_needed = false;
    last_present_ms = now_ms();
    presented_once = true;
}

// Shows the framebuffer if it changed and a display frame has gone by since the
// last showing; otherwise says how long until it may be shown (or -1: no need).
int present_if_due()
{
    if (!frame_dirty())
        return -1;
    const uint64_t now = now_ms();
    const uint64_t due = last_present_ms + frame_ms;
    if (!presented_once || now >= due) {
        present();
        return -1;
    }
    return int(due - now);
}

bool recreate_texture()
{
    if (texture)
        SDL_DestroyTexture(texture);
    texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                FRAMEBUFFER_MAX_WIDTH, FRAMEBUFFER_MAX_HEIGHT);
    if (!texture)
        return false;
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
    redraw_needed = true;
    return true;
}

int mouse_button_of(uint8_t sdl_button)
{
    if (sdl_button == SDL_BUTTON_LEFT)
        return 0;
    if (sdl_button == SDL_BUTTON_RIGHT)
        return 1;
    return -1;
}

void handle_window_event(const SDL_WindowEvent& e)
{
    switch (e.event) {
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
        redraw_needed = true;
        break;
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
        measure_frame();
        redraw_needed = true;
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        has_focus = true;
        hold_refused = false;
        update_pointer(true);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        has_focus = false;
        update_pointer(false);
        break;
    case SDL_WINDOWEVENT_CLOSE:
        machine_request_close();
        break;
    default:
        break;
    }
}

void handle_event(const SDL_Event& e)
{
    switch (e.type) {
    case SDL_QUIT:
        machine_request_close();
        break;
    case SDL_WINDOWEVENT:
        handle_window_event(e.window);
        break;
    case SDL_KEYDOWN:
        if (window_key_pressed(e.key.keysym.scancode, e.key.keysym.sym, e.key.keysym.mod,
                               e.key.repeat != 0) == WindowKeyAction::full_screen)
            toggle_window_full_screen();
        break;
    case SDL_TEXTINPUT:
        window_text_typed(e.text.text);
        break;
    case SDL_MOUSEMOTION:
        if (pointer_held) {
            int w = 0, h = 0;
            SDL_GetWindowSize(window, &w, &h);
            const int32_t picture_width = window_picture_rect(w, h).w;
            const int16_t mx = window_motion_mickeys(e.motion.xrel, picture_width, remainder_x);
            const int16_t my = window_motion_mickeys(e.motion.yrel, picture_width, remainder_y);
            if (mx || my)
                mouse_driver_motion(mx, my);
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const int button = mouse_button_of(e.button.button);
        if (button < 0 || !pointer_held)
            break;
        const bool down = e.type == SDL_MOUSEBUTTONDOWN;
        // The click that brought focus back took hold of the pointer; the program
        // does not see it.
        if (down && hold_from_focus && uint32_t(now_ms()) - hold_taken_on_focus_ms < 300)
            break;
        mouse_driver_button(button, down);
        break;
    }
    case SDL_RENDER_DEVICE_RESET:
        recreate_texture();
        redraw_needed = true;
        break;
    case SDL_RENDER_TARGETS_RESET:
        redraw_needed = true;
        break;
    default:
        break;
    }
}

// Handles every event that is pending; true when there was any.
bool drain_events()
{
    bool any = false;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        handle_event(e);
        any = true;
    }
    bios_deliver_held(BIOS_KEY_BUFFER_SIZE);
    return any;
}

// Sleeps on the event queue for at most `timeout_ms`, first showing the
// framebuffer if it changed (waking early to show it when a frame has not yet
// gone by); handles what came.
void wait_for_events(int timeout_ms)
{
    const int until_frame = present_if_due();
    if (until_frame >= 0)
        timeout_ms = std::min(timeout_ms, std::max(until_frame, 1));
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, timeout_ms)) {
        handle_event(e);
        drain_events();
    }
    present_if_due();
}

// ---- The seam ----

void window_close();

// The one way out of a failed start: says why, and undoes whatever was set up.
bool cannot_open(const char* reason)
{
    std::fprintf(stderr,
                 "filledit: cannot open a window: %s; set TALVO_VIDEO=headless to run on an "
                 "input script\n",
                 reason);
    window_close();
    return false;
}

bool window_open()
{
    clock_gettime(CLOCK_MONOTONIC, &clock_start);
    window_keys_reset();
    console_input_reset();
    window_shown = has_focus = pointer_held = hold_refused = false;
    redraw_needed = true;
    presented_once = false;

    // machine.cpp turns SIGTERM, SIGHUP and SIGINT into a close request.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return cannot_open(SDL_GetError());
    sdl_started = true;
    // Without a display SDL falls back to drivers that show nothing and take no keys;
    // a run there would wait for ever. They count only when asked for by name.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
        !(asked && std::strcmp(asked, driver) == 0)) {
        char reason[120];
        std::snprintf(reason, sizeof reason, "no display (SDL found only its %s driver)", driver);
        return cannot_open(reason);
    }

    // Twice the 640 x 480 picture when the desktop has room for it, else once.
    int scale = 1;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w >= 2 * PICTURE_WIDTH &&
        usable.h >= 2 * PICTURE_HEIGHT + 64)
        scale = 2;
    window = SDL_CreateWindow("filledit", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              scale * PICTURE_WIDTH, scale * PICTURE_HEIGHT,
                              SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window)
        renderer = SDL_CreateRenderer(window, -1, 0);
    if (!window || !renderer || !recreate_texture())
        return cannot_open(SDL_GetError());
    SDL_SetWindowMinimumSize(window, PICTURE_WIDTH / 2, PICTURE_HEIGHT / 2);
    SDL_StartTextInput();
    return true;
}

void window_pump(HostWait wait)
{
    bios_deliver_held(BIOS_KEY_BUFFER_SIZE);
    if (!window)
        return;
    update_window();
    if (!window_shown) {
        // Out of graphics the window has nothing to show; input is standard input's.
        drain_events();
        console_pump(wait);
        return;
    }
    program_polls = wait != HostWait::key;
    switch (wait) {
    case HostWait::key:
        for (;;) {
            drain_events();
            update_pointer(false);
            if (bios_keys_waiting() > 0 || machine_close_requested())
                break;
            wait_for_events(KEY_WAIT_MS);
        }
        break;
    case HostWait::poll:
        if (!drain_events() && bios_keys_waiting() == 0)
            wait_for_events(POLL_WAIT_MS);
        update_pointer(false);
        present_if_due();
        break;
    case HostWait::mouse_release:
        if (!drain_events() && !machine_close_requested())
            wait_for_events(KEY_WAIT_MS);
        update_pointer(false);
        present_if_due();
        break;
    }
}

uint32_t window_ticks()
{
    return window_ticks_at(now_ms());
}

void window_close()
{
    if (!sdl_started)
        return;
    if (pointer_held)
        SDL_SetRelativeMouseMode(SDL_FALSE);
    pointer_held = false;
    if (window)
        SDL_StopTextInput();
    if (texture)
        SDL_DestroyTexture(texture);
    if (renderer)
        SDL_DestroyRenderer(renderer);
    if (window)
        SDL_DestroyWindow(window);
    texture = nullptr;
    renderer = nullptr;
    window = nullptr;
    window_shown = false;
    SDL_Quit();
    sdl_started = false;
}

const Host window_module_host = {"window", window_open, window_pump, window_ticks, window_close};

} // namespace

extern "C" __attribute__((visibility("default"))) const Host*
filledit_window_module(int interface, const char* version)
{
    if (interface != WINDOW_MODULE_INTERFACE || std::strcmp(version, FILLEDIT_MODULE_BUILD) != 0)
        return nullptr;
    return &window_module_host;
}
