// The window host: the framebuffer shown in an SDL2 window in the 4:3 shape of the
// screens it was made for, the keyboard and the mouse of that window as a PC's, and
// the BIOS clock from real time. The window is there while the program is in
// graphics; before that (and after) the text console takes the keys from standard
// input. Built into the window module (window_module.h), the only code of the
// program that uses SDL. This file is its seam: opening (the window's first size and
// its kept place), the pump, the clock and closing; window_host.h names the parts.
#include "machine/bios_keyboard.h"
#include "machine/host.h"
#include "machine/hosts/window_host.h"
#include "machine/hosts/window_keys.h"
#include "machine/hosts/window_module.h"
#include "machine/hosts/window_x11.h"
#include "machine/machine.h"
#include "machine/text_console.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

WindowHostState win;

uint64_t window_now_ms()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    const int64_t ms = int64_t(t.tv_sec - win.clock_start.tv_sec) * 1000 +
                       (int64_t(t.tv_nsec) - int64_t(win.clock_start.tv_nsec)) / 1000000;
    return ms > 0 ? uint64_t(ms) : 0;
}

namespace {

void window_close();

// Called by Xlib's I/O error handlers: from here on nothing speaks to the display, and
// the wait wakes (through the close pipe) to end the run as a close does.
void on_display_lost()
{
    std::atomic_ref<bool>(win.display_lost).store(true);
    machine_request_close();
}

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

// SDL_Init with standard error shut: a library it tries on the way (Wayland's
// client, without XDG_RUNTIME_DIR) writes its complaint there, and the program's
// own message, with SDL's reason, says it better.
int quiet_sdl_init()
{
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved >= 0 && null >= 0)
        dup2(null, STDERR_FILENO);
    const int result = SDL_Init(SDL_INIT_VIDEO);
    if (saved >= 0 && null >= 0)
        dup2(saved, STDERR_FILENO);
    if (null >= 0)
        close(null);
    if (saved >= 0)
        close(saved);
    return result;
}

void read_settings()
{
    const char* speed = std::getenv("FILLEDIT_MOUSE_SPEED");
    win.mouse_speed_percent = 100;
    if (speed && *speed) {
        char* end = nullptr;
        const double v = std::strtod(speed, &end);
        if (end != speed && *end == '\0' && v >= 0.1 && v <= 10)
            win.mouse_speed_percent = int(v * 100 + 0.5);
        else
            std::fprintf(stderr,
                         "filledit: FILLEDIT_MOUSE_SPEED=%s is not from 0.1 to 10; using 1\n",
                         speed);
    }
    win.kept = WindowState{};
    win.kept_known = read_window_state(win.kept);
    win.sharp_chosen = win.kept_known ? win.kept.sharp : true;
    // FILLEDIT_SCALE is for this run: what is kept is only what a key chose.
    win.sharp_scale = win.sharp_chosen;
    const char* scale = std::getenv("FILLEDIT_SCALE");
    if (scale && std::strcmp(scale, "sharp") == 0)
        win.sharp_scale = true;
    else if (scale && std::strcmp(scale, "exact") == 0)
        win.sharp_scale = false;
    else if (scale && *scale)
        std::fprintf(stderr, "filledit: FILLEDIT_SCALE=%s is neither sharp nor exact\n", scale);
}

// Where the window opens: the kept place where it can still be seen on a screen (a
// monitor unplugged, a smaller screen: centred instead), at the kept size within
// the work area; a first run centred at its first size (window_first_size).
SDL_Rect first_place(const SDL_Rect& usable)
{
    SDL_Rect r{int(SDL_WINDOWPOS_CENTERED), int(SDL_WINDOWPOS_CENTERED), 0, 0};
    if (!win.kept_known) {
        // The mode is not known yet: the size for 640 x 200, made again for the mode
        // the window first shows (fit_first_window).
        const WindowSize s = window_first_size(usable.w, usable.h, 640, 200, win.desktop_scale);
        r.w = s.w;
        r.h = s.h;
        return r;
    }
    r.w = std::clamp(win.kept.w, win.minimum.w, std::max(win.minimum.w, usable.w));
    r.h = std::clamp(win.kept.h, win.minimum.h, std::max(win.minimum.h, usable.h));
    WindowStateScreen screens[8];
    int count = 0;
    for (int i = 0; i < SDL_GetNumVideoDisplays() && count < 8; ++i) {
        SDL_Rect b;
        if (SDL_GetDisplayBounds(i, &b) == 0)
            screens[count++] = {b.x, b.y, b.w, b.h};
    }
    if (win.kept.placed && window_place_seen(win.kept, screens, count)) {
        r.x = win.place_x = win.kept.x;
        r.y = win.place_y = win.kept.y;
        win.place_w = r.w;
        win.place_h = r.h;
        win.holding_place = true;
    }
    return r;
}

bool window_open()
{
    clock_gettime(CLOCK_MONOTONIC, &win.clock_start);
    window_keys_reset();
    console_input_reset();
    win = WindowHostState{};
    clock_gettime(CLOCK_MONOTONIC, &win.clock_start);
    read_settings();

    // machine.cpp turns SIGTERM, SIGHUP and SIGINT into a close request.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (quiet_sdl_init() != 0)
        return cannot_open(SDL_GetError());
    win.sdl_started = true;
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

    SDL_Rect usable{0, 0, 0, 0};
    SDL_GetDisplayUsableBounds(0, &usable);
    // The desktop's scale before the window: GDK_SCALE alone here, Xft.dpi once the
    // window has reached the X server (below).
    win.desktop_scale = window_desktop_scale(std::getenv("GDK_SCALE"), 0);
    win.minimum = window_minimum_size(win.desktop_scale, usable.w, usable.h);
    const SDL_Rect place = first_place(usable);
    win.window =
        SDL_CreateWindow("filledit", place.x, place.y, place.w, place.h,
                         SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!win.window)
        return cannot_open(SDL_GetError());
    // On X the window's surface is the server's own image (shared memory), not a
    // texture of a renderer that SDL would otherwise put under it: without a GPU
    // that renderer is GL in software, with its threads and 80 MiB, and with a GPU
    // the server's image is as right and as cheap for the few rectangles shown.
    // Other displays (Wayland) have no such image: SDL's renderer it is there.
    if (std::strcmp(driver ? driver : "", "x11") == 0)
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    const int dpi = x11_attach(win.window, on_display_lost);
    const int32_t scale = window_desktop_scale(std::getenv("GDK_SCALE"), dpi);
    if (scale != win.desktop_scale) {
        win.desktop_scale = scale;
        win.minimum = window_minimum_size(scale, usable.w, usable.h);
        if (!win.kept_known) {
            const WindowSize s = window_first_size(usable.w, usable.h, 640, 200, scale);
            SDL_SetWindowSize(win.window, s.w, s.h);
            SDL_SetWindowPosition(win.window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        }
    }
    SDL_SetWindowMinimumSize(win.window, win.minimum.w, win.minimum.h);
    if (win.kept_known && win.kept.full_screen)
        set_full_screen(true);
    SDL_StartTextInput();
    start_waker();
    return true;
}

// Handles what is pending and waits as `wait` asks: a key wait sleeps until a key
// is in the buffer (or the run is to end), however long; a polling screen sleeps
// until the BIOS clock's next tick, the one thing that moves on its own; a held
// button until the window hears something. A changed picture and a passing notice
// wake it in time for them.
void window_pump(HostWait wait)
{
    bios_deliver_held(BIOS_KEY_BUFFER_SIZE);
    if (display_gone() || !win.window) {
        console_pump(HostWait::mouse_release); // no mouse any more; nothing waits
        return;
    }
    update_window();
    if (win.described_generation != machine_run_description().generation)
        update_title();
    if (!win.shown) {
        // Out of graphics the window has nothing to show; input is standard input's.
        take_events();
        console_pump(wait);
        return;
    }
    win.program_polls = wait != HostWait::key;
    win.pass_polls = wait == HostWait::poll;
    win.pass_moved = win.button_held_back = false;
    const bool was_held = win.pointer_held;
    take_events();
    update_pointer(false);
    switch (wait) {
    case HostWait::key:
        while (bios_keys_waiting() == 0 && !machine_close_requested() && !display_gone()) {
            wait_for_events(UINT64_MAX);
            update_pointer(false);
        }
        break;
    case HostWait::poll:
        // A polling screen that reads the BIOS clock (a key read with a time-out) may
        // see the next tick; one that does not (the pattern editor, Resolution,
        // Confirm?) sees nothing change until input comes, and sleeps as a key wait
        // does. A button held back for the next pass is not waited for.
        if (bios_keys_waiting() == 0 && !machine_close_requested() && !win.button_held_back) {
            const uint64_t next_tick =
                win.clock_read ? window_tick_due(uint64_t(window_ticks_at(window_now_ms())) + 1)
                               : UINT64_MAX;
            win.clock_read = false;
            wait_for_events(next_tick);
            update_pointer(false);
        }
        break;
    case HostWait::mouse_release:
        if (!machine_close_requested())
            wait_for_events(UINT64_MAX);
        update_pointer(false);
        break;
    }
    if (display_gone())
        return;
    present_if_due();
    if (win.pointer_held != was_held || win.pointer_freed)
        update_title();
}

uint32_t window_ticks()
{
    win.clock_read = true;
    return window_ticks_at(window_now_ms());
}

// What is kept: the size and place out of full screen, full screen itself, and
// the scale the user chose with a key.
void remember_window()
{
    if (!win.window || win.first_showing)
        return; // never shown (a start-up message ended the run): nothing to keep
    WindowState s{};
    if (!win.full_screen) {
        SDL_GetWindowSize(win.window, &s.w, &s.h);
        SDL_GetWindowPosition(win.window, &s.x, &s.y);
    } else { // the size to come back to, not the screen's
        s = {win.windowed.x, win.windowed.y, win.windowed.w, win.windowed.h};
    }
    s.placed = true;
    s.full_screen = win.full_screen;
    s.sharp = win.sharp_chosen;
    write_window_state(s);
}

void window_close()
{
    stop_waker();
    if (!win.sdl_started || win.display_lost)
        return; // a display that went away is not spoken to again
    remember_window();
    if (win.pointer_held)
        SDL_SetRelativeMouseMode(SDL_FALSE);
    win.pointer_held = false;
    x11_drop_image();
    if (win.window) {
        SDL_StopTextInput();
        SDL_DestroyWindow(win.window);
    }
    win.window = nullptr;
    win.surface = nullptr;
    win.shown = false;
    SDL_Quit();
    win.sdl_started = false;
}

const Host window_module_host = {"window", window_open, window_pump, window_ticks, window_close};

} // namespace

extern "C" __attribute__((visibility("default"))) const Host*
filledit_window_module(int interface, const char* version, const MachineServices* services)
{
    if (interface != WINDOW_MODULE_INTERFACE || std::strcmp(version, FILLEDIT_MODULE_BUILD) != 0)
        return nullptr;
    window_use_services(services);
    return &window_module_host;
}
