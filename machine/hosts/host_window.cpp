// The window host: the framebuffer shown in an SDL2 window in the 4:3 shape of the
// screens it was made for, the keyboard and the mouse of that window as a PC's, and
// the BIOS clock from real time. The window is there while the program is in
// graphics; before that (and after) the text console takes the keys from standard
// input. Every wait sleeps: on the event queue, or on standard input. Built into the
// window module (window_module.h), the only code of the program that uses SDL.
//
// The picture goes straight into the window's surface (no renderer, so no GL and
// none of its threads): only the rectangle the kit marked is converted through a
// colour table, scaled by nearest pixels, and handed to the display.
#include "machine/bios_keyboard.h"
#include "machine/framebuffer.h"
#include "machine/host.h"
#include "machine/hosts/screenshot.h"
#include "machine/hosts/window_keys.h"
#include "machine/hosts/window_module.h"
#include "machine/hosts/window_shape.h"
#include "machine/hosts/window_state.h"
#include "machine/machine.h"
#include "machine/mouse_driver.h"
#include "machine/text_console.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int PICTURE_WIDTH = 640; // the picture at scale 1: 640 x 480
constexpr int PICTURE_HEIGHT = 480;
constexpr int KEY_WAIT_MS = 1000;    // a key wait's sleep; a close request wakes it at once
constexpr int POLL_WAIT_MS = 10;     // a polling loop's sleep when nothing is pending
constexpr uint64_t NOTICE_MS = 4000; // how long the title tells where a screenshot went

SDL_Window* window = nullptr;
SDL_Surface* surface = nullptr; // the window's; renewed after every change of size
bool sdl_started = false;
bool window_shown = false;
bool has_focus = false;
bool pointer_held = false;
bool hold_refused = false;  // the pointer could not be held: not asked again until focus changes
bool pointer_freed = false; // the user let it go (Ctrl+Alt): held again on a click
uint32_t hold_taken_ms = 0; // when a click or focus took hold of the pointer
bool swallow_click = false; // that click is the window's, not the program's
int32_t remainder_x = 0, remainder_y = 0;
int mouse_speed_percent = 100; // FILLEDIT_MOUSE_SPEED

WindowState state;        // size, place, full screen and scale, kept between runs
bool state_known = false; // read from a previous run
bool full_screen = false; // as asked; the picture always fits the window's real size
bool sharp_scale = true;  // whole-multiple scale where one fits

uint32_t shown_generation = 0;
bool redraw_needed = true;
uint64_t last_present_ms = 0;
bool presented_once = false;
uint32_t frame_ms = 16;
WindowRect picture{};           // in surface pixels
std::vector<int32_t> column_of; // surface column -> framebuffer column, across the picture
std::vector<int32_t> row_of;    // surface row -> framebuffer row, down the picture
uint32_t colours[16];           // the palette in the surface's pixel format

std::string title_shown;
uint32_t described_generation = ~0u;
std::string notice;
uint64_t notice_until_ms = 0;

timespec clock_start{};

// Waking: on X the host's own wait sleeps on the machine's close pipe too; elsewhere a
// helper thread sleeps on it and turns a byte there (SIGTERM, SIGHUP, SIGINT) into an
// SDL event, which wakes SDL's event wait at once.
Uint32 wake_event = 0;
SDL_Thread* waker = nullptr;
int waker_stop[2] = {-1, -1};

// Losing the display: Xlib calls its I/O error handlers and would then exit(1);
// the handlers here only note it, Xlib's calls fail from then on, and the host ends
// the run as a close does, never speaking to the display again.
volatile bool display_lost = false;

uint64_t now_ms()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    int64_t ms = int64_t(t.tv_sec - clock_start.tv_sec) * 1000 +
                 (int64_t(t.tv_nsec) - int64_t(clock_start.tv_nsec)) / 1000000;
    return ms > 0 ? uint64_t(ms) : 0;
}

// ---- What the X server says itself ----

// Xlib is SDL's, loaded by it: its few calls used here are looked up in that same
// library, so the module needs no Xlib of its own.
struct XServer {
    Display* display = nullptr;
    Window window = 0;
    decltype(&XGetWindowAttributes) get_attributes = nullptr;
    decltype(&XInternAtom) intern_atom = nullptr;
    decltype(&XGetWindowProperty) get_property = nullptr;
    decltype(&XFree) free = nullptr;
    decltype(&XFlush) flush = nullptr;
    decltype(&XEventsQueued) events_queued = nullptr;
    int connection = -1; // the server's socket, which the host sleeps on itself
} x_server;

void find_x_server(const SDL_SysWMinfo& info, void* x11)
{
    x_server = {};
    x_server.get_attributes =
        reinterpret_cast<decltype(&XGetWindowAttributes)>(dlsym(x11, "XGetWindowAttributes"));
    x_server.intern_atom = reinterpret_cast<decltype(&XInternAtom)>(dlsym(x11, "XInternAtom"));
    x_server.get_property =
        reinterpret_cast<decltype(&XGetWindowProperty)>(dlsym(x11, "XGetWindowProperty"));
    x_server.free = reinterpret_cast<decltype(&XFree)>(dlsym(x11, "XFree"));
    x_server.flush = reinterpret_cast<decltype(&XFlush)>(dlsym(x11, "XFlush"));
    x_server.events_queued =
        reinterpret_cast<decltype(&XEventsQueued)>(dlsym(x11, "XEventsQueued"));
    const auto connection_of =
        reinterpret_cast<decltype(&XConnectionNumber)>(dlsym(x11, "XConnectionNumber"));
    if (x_server.get_attributes && x_server.intern_atom && x_server.get_property && x_server.free &&
        x_server.flush && x_server.events_queued && connection_of) {
        x_server.display = info.info.x11.display;
        x_server.window = info.info.x11.window;
        x_server.connection = connection_of(x_server.display);
    }
}

// The window's size as the server has it: SDL's own idea can be the size it asked
// for (full screen) when no window manager granted it. False when not on X.
bool real_window_size(int& w, int& h)
{
    if (!x_server.display || display_lost)
        return false;
    XWindowAttributes a;
    if (!x_server.get_attributes(x_server.display, x_server.window, &a))
        return false;
    w = a.width;
    h = a.height;
    return true;
}

// Whether a window manager runs (one that says so as the desktop standard asks):
// without one nobody grants a full-screen request, and the window makes itself
// screen-sized instead.
bool window_manager_runs()
{
    if (!x_server.display)
        return true; // not on X: the desktop's own full screen
    const Atom check = x_server.intern_atom(x_server.display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const Window root = DefaultRootWindow(x_server.display);
    const bool found = x_server.get_property(x_server.display, root, check, 0, 1, False, XA_WINDOW,
                                             &type, &format, &items, &after, &data) == Success &&
                       type == XA_WINDOW && items == 1;
    if (data)
        x_server.free(data);
    return found;
}

// ---- The title ----

void update_title()
{
    if (!window)
        return;
    const RunDescription& run = machine_run_description();
    std::string title = "filledit";
    for (const char* part : {run.course, run.library, run.mode})
        if (*part) {
            title += " - ";
            title += part;
        }
    if (pointer_held)
        title += " - pointer held, Ctrl+Alt frees it";
    else if (pointer_freed && window_shown && mouse_driver_in_use())
        title += " - click to hold the pointer";
    if (!notice.empty() && now_ms() < notice_until_ms)
        title += " - " + notice;
    else
        notice.clear();
    described_generation = run.generation;
    if (title != title_shown) {
        SDL_SetWindowTitle(window, title.c_str());
        title_shown = title;
    }
}

// ---- The picture ----

// Works out where the picture goes in a surface of w x h and the nearest-pixel maps.
int placed_height = 0; // the framebuffer's height the picture was placed for

void place_picture(int w, int h)
{
    placed_height = window_framebuffer().height;
    const int fb_w = std::clamp<int>(window_framebuffer().width, 1, FRAMEBUFFER_MAX_WIDTH);
    const int fb_h = std::clamp<int>(window_framebuffer().height, 1, FRAMEBUFFER_MAX_HEIGHT);
    picture = window_picture(w, h, fb_w, fb_h, sharp_scale).rect;
    column_of.resize(size_t(std::max(picture.w, 0)));
    row_of.resize(size_t(std::max(picture.h, 0)));
    for (int32_t x = 0; x < picture.w; ++x)
        column_of[size_t(x)] = int32_t(int64_t(x) * fb_w / picture.w);
    for (int32_t y = 0; y < picture.h; ++y)
        row_of[size_t(y)] = int32_t(int64_t(y) * fb_h / picture.h);
}

// The first surface offset (from the picture's edge) whose source is `from` or later.
int32_t first_at(const std::vector<int32_t>& map, int32_t from)
{
    return int32_t(std::lower_bound(map.begin(), map.end(), from) - map.begin());
}

// Converts and scales the framebuffer's rectangle `c` into the surface; the
// surface rectangle it covered goes to `out`. False when nothing of it shows.
bool draw_rect(const FramebufferRect& c, SDL_Rect& out)
{
    const int32_t x0 = first_at(column_of, c.x1), x1 = first_at(column_of, c.x2 + 1);
    const int32_t y0 = first_at(row_of, c.y1), y1 = first_at(row_of, c.y2 + 1);
    if (x0 >= x1 || y0 >= y1)
        return false;
    const int fb_w = window_framebuffer().width;
    const bool direct = surface->format->BytesPerPixel == 4;
    std::vector<uint32_t> converted;
    if (!direct)
        converted.resize(size_t(x1 - x0));
    uint8_t* const base = static_cast<uint8_t*>(surface->pixels);
    const int bpp = surface->format->BytesPerPixel;
    int32_t previous_source = -1;
    uint8_t* previous_row = nullptr;
    for (int32_t y = y0; y < y1; ++y) {
        const int32_t source_y = row_of[size_t(y)];
        uint8_t* row = base + size_t(picture.y + y) * size_t(surface->pitch) +
                       size_t(picture.x + x0) * size_t(bpp);
        if (source_y == previous_source) { // a row drawn taller: the same pixels again
            std::memcpy(row, previous_row, size_t(x1 - x0) * size_t(bpp));
            continue;
        }
        const uint8_t* from = window_framebuffer().pixels + size_t(source_y) * size_t(fb_w);
        uint32_t* to = direct ? reinterpret_cast<uint32_t*>(row) : converted.data();
        for (int32_t x = x0; x < x1; ++x)
            to[x - x0] = colours[from[column_of[size_t(x)]] & 15];
        if (!direct)
            SDL_ConvertPixels(x1 - x0, 1, SDL_PIXELFORMAT_ARGB8888, converted.data(), 0,
                              surface->format->format, row, surface->pitch);
        previous_source = source_y;
        previous_row = row;
    }
    out = {picture.x + x0, picture.y + y0, x1 - x0, y1 - y0};
    return true;
}

// The surface after a change of size (or at first); false when none can be had.
bool renew_surface()
{
    surface = SDL_GetWindowSurface(window);
    if (!surface)
        return false;
    for (int i = 0; i < 16; ++i)
        colours[i] = surface->format->BytesPerPixel == 4
                         ? SDL_MapRGB(surface->format, ega_palette[i][0], ega_palette[i][1],
                                      ega_palette[i][2])
                         : 0xFF000000u | uint32_t(ega_palette[i][0]) << 16 |
                               uint32_t(ega_palette[i][1]) << 8 | ega_palette[i][2];
    return true;
}

bool frame_dirty()
{
    return window_shown && (redraw_needed || window_framebuffer().generation != shown_generation);
}

void present()
{
    shown_generation = window_framebuffer().generation;
    last_present_ms = now_ms();
    presented_once = true;
    // A new mode (Resolution) changes the picture's rows: drawn anew, placed anew.
    const bool whole = redraw_needed || !surface || window_framebuffer().height != placed_height;
    redraw_needed = false;
    if (whole && !renew_surface())
        return;
    FramebufferRect c = framebuffer_take_changes();
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0)
        return;
    SDL_Rect shown{};
    bool any = false;
    if (whole) {
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
        int w = surface->w, h = surface->h;
        if (real_window_size(w, h)) { // the picture fits what is really there
            w = std::min(w, surface->w);
            h = std::min(h, surface->h);
        }
        place_picture(w, h);
        c = {0, 0, int16_t(window_framebuffer().width - 1),
             int16_t(window_framebuffer().height - 1)};
    }
    if (c.x1 <= c.x2)
        any = draw_rect(c, shown);
    if (SDL_MUSTLOCK(surface))
        SDL_UnlockSurface(surface);
    if (whole)
        SDL_UpdateWindowSurface(window);
    else if (any)
        SDL_UpdateWindowSurfaceRects(window, &shown, 1);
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

void measure_frame()
{
    SDL_DisplayMode mode;
    const int display = SDL_GetWindowDisplayIndex(window);
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
        frame_ms = uint32_t(std::max(1, 1000 / mode.refresh_rate));
    else
        frame_ms = 16;
}

// ---- Full screen, scale, screenshots ----

// Full screen is the desktop's where a window manager grants it; on a bare X server
// the window takes the whole screen itself, without its frame, and gives it back.
bool own_full_screen = false; // the window made itself screen-sized
SDL_Rect windowed{};          // its place and size before

void set_full_screen(bool on)
{
    if (on == full_screen)
        return;
    full_screen = on;
    surface = nullptr;
    redraw_needed = true;
    if (on) {
        SDL_GetWindowPosition(window, &windowed.x, &windowed.y);
        SDL_GetWindowSize(window, &windowed.w, &windowed.h);
    }
    if (on && !window_manager_runs()) {
        SDL_Rect screen;
        if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window)), &screen) != 0)
            return;
        own_full_screen = true;
        SDL_SetWindowBordered(window, SDL_FALSE);
        SDL_SetWindowPosition(window, screen.x, screen.y);
        SDL_SetWindowSize(window, screen.w, screen.h);
    } else if (!on && own_full_screen) {
        own_full_screen = false;
        SDL_SetWindowBordered(window, SDL_TRUE);
        SDL_SetWindowSize(window, windowed.w, windowed.h);
        SDL_SetWindowPosition(window, windowed.x, windowed.y);
    } else {
        SDL_SetWindowFullscreen(window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    }
}

void save_screenshot()
{
    const char* pictures = std::getenv("XDG_PICTURES_DIR");
    struct stat st;
    std::string folder =
        pictures && *pictures && stat(pictures, &st) == 0 && S_ISDIR(st.st_mode) ? pictures : ".";
    char stamp[32];
    const time_t t = time(nullptr);
    struct tm local;
    localtime_r(&t, &local);
    strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::string path;
    for (int n = 1; n < 100; ++n) {
        char name[64];
        if (n > 1)
            std::snprintf(name, sizeof name, "/filledit-%s-%d.png", stamp, n);
        else
            std::snprintf(name, sizeof name, "/filledit-%s.png", stamp);
        path = folder + name;
        if (access(path.c_str(), F_OK) != 0)
            break;
    }
    std::string error;
    if (write_screenshot(path.c_str(), error)) {
        notice = "screenshot " + path;
        std::fprintf(stderr, "filledit: screenshot saved as %s\n", path.c_str());
    } else {
        notice = "no screenshot: " + error;
        std::fprintf(stderr, "filledit: cannot save a screenshot %s\n", error.c_str());
    }
    notice_until_ms = now_ms() + NOTICE_MS;
}

// ---- The pointer ----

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
// (the main screen, Copy) lets it go, so the pointer can reach the desktop, and so
// does Ctrl+Alt until the next click in the window.
void update_pointer(bool take_click)
{
    const bool want =
        window_shown && has_focus && mouse_driver_in_use() && program_polls && !pointer_freed;
    if (want == pointer_held || (want && hold_refused))
        return;
    if (want) {
        pointer_held = SDL_SetRelativeMouseMode(SDL_TRUE) == 0;
        hold_refused = !pointer_held;
        swallow_click = pointer_held && take_click;
        hold_taken_ms = uint32_t(now_ms());
        remainder_x = remainder_y = 0;
    } else {
        SDL_SetRelativeMouseMode(SDL_FALSE);
        pointer_held = false;
        let_go_of_buttons();
    }
    update_title(); // it says whether the pointer is held
}

// Shows the window when graphics start and hides it when they end.
// The first showing of a window no earlier run sized: as tall as it takes for a
// whole-multiple scale at the same width, where the desktop has room (640 x 200 at
// 2 x 5 is 1280 x 1000, where 1280 x 960 could only be the uneven exact 4:3).
bool first_showing = true;

void fit_window_to_mode()
{
    first_showing = false;
    if (state_known || full_screen || !sharp_scale)
        return;
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(std::max(0, SDL_GetWindowDisplayIndex(window)), &usable) != 0)
        return;
    const int room = usable.h - 64; // the frame and a panel
    const WindowRect r =
        window_picture(w, std::max(h, room), 640, window_framebuffer().height, true).rect;
    if (r.w == w && r.h != h && r.h <= room) {
        SDL_SetWindowSize(window, r.w, r.h);
        SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
}

void update_window()
{
    if (window_framebuffer().graphics && !window_shown) {
        if (first_showing)
            fit_window_to_mode();
        SDL_ShowWindow(window);
        SDL_RaiseWindow(window);
        window_shown = true;
        redraw_needed = true;
        measure_frame();
    } else if (!window_framebuffer().graphics && window_shown) {
        window_shown = false;
        update_pointer(false);
        SDL_HideWindow(window);
    }
    update_pointer(false);
}

int mouse_button_of(uint8_t sdl_button)
{
    if (sdl_button == SDL_BUTTON_LEFT)
        return 0;
    if (sdl_button == SDL_BUTTON_RIGHT)
        return 1;
    return -1;
}

// ---- Events ----

void handle_window_event(const SDL_WindowEvent& e)
{
    switch (e.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESIZED:
        surface = nullptr; // SDL renews it; the old one is gone
        redraw_needed = true;
        break;
    case SDL_WINDOWEVENT_EXPOSED:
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

void handle_key(const SDL_KeyboardEvent& k)
{
    switch (window_key_pressed(k.keysym.scancode, k.keysym.sym, k.keysym.mod, k.repeat != 0)) {
    case WindowKeyAction::full_screen:
        set_full_screen(!full_screen);
        break;
    case WindowKeyAction::switch_scale:
        sharp_scale = !sharp_scale;
        redraw_needed = true;
        break;
    case WindowKeyAction::screenshot:
        save_screenshot();
        break;
    case WindowKeyAction::free_pointer:
        pointer_freed = true;
        update_pointer(false);
        break;
    default:
        break;
    }
}

void handle_motion(const SDL_MouseMotionEvent& m)
{
    if (!pointer_held)
        return;
    // A cell of the pattern editor takes as much pointer travel as it is large on the
    // screen, on both axes (window_shape.h), times the speed asked for.
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    const int fb_w = std::clamp<int>(window_framebuffer().width, 1, FRAMEBUFFER_MAX_WIDTH);
    const int fb_h = std::clamp<int>(window_framebuffer().height, 1, FRAMEBUFFER_MAX_HEIGHT);
    const WindowRect shown = window_picture(w, h, fb_w, fb_h, sharp_scale).rect;
    const int64_t speed = mouse_speed_percent;
    const int16_t mx = window_motion_mickeys(
        m.xrel, MICKEYS_PER_CELL_ACROSS * int64_t(fb_w) * speed,
        int64_t(CELL_PIXELS_ACROSS) * std::max(shown.w, 1) * 100, remainder_x);
    const int16_t my =
        window_motion_mickeys(m.yrel, MICKEYS_PER_CELL_DOWN * int64_t(fb_h) * speed,
                              int64_t(CELL_PIXELS_DOWN) * std::max(shown.h, 1) * 100, remainder_y);
    if (mx || my)
        mouse_driver_motion(mx, my);
}

void handle_button(const SDL_MouseButtonEvent& b)
{
    const int button = mouse_button_of(b.button);
    if (button < 0)
        return;
    const bool down = b.type == SDL_MOUSEBUTTONDOWN;
    if (!pointer_held) {
        if (down && pointer_freed) { // a click in the window takes the pointer again
            pointer_freed = false;
            update_pointer(true);
        }
        return;
    }
    // The click that took hold of the pointer (or brought focus back) is the
    // window's; the program does not see it.
    if (swallow_click && uint32_t(now_ms()) - hold_taken_ms < 300)
        return;
    swallow_click = false;
    mouse_driver_button(button, down);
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
        handle_key(e.key);
        break;
    case SDL_TEXTINPUT:
        window_text_typed(e.text.text);
        break;
    case SDL_MOUSEMOTION:
        handle_motion(e.motion);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        handle_button(e.button);
        break;
    default:
        break;
    }
}

// Handles the events already in SDL's queue, without asking the display again;
// true when there was any.
bool take_queued_events()
{
    bool any = false;
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        handle_event(e);
        any = true;
    }
    bios_deliver_held(BIOS_KEY_BUFFER_SIZE);
    return any;
}

bool on_x_server()
{
    return x_server.connection >= 0 && !display_lost;
}

// Whether the X server has anything for SDL: events Xlib has read already (a reply
// waited for brings the events before it along), or bytes on the socket within
// `timeout_ms`; a byte on the close pipe ends the wait too. Draws go out first.
uint64_t last_pump_ms = 0;

bool x_events_waiting(int timeout_ms)
{
    if (x_server.events_queued(x_server.display, QueuedAlready) > 0)
        return true;
    x_server.flush(x_server.display);
    const int close_fd = machine_close_wake_fd();
    struct pollfd p[2] = {{x_server.connection, POLLIN, 0}, {close_fd, POLLIN, 0}};
    const int r =
        machine_close_requested() ? 0 : poll(p, close_fd >= 0 ? 2 : 1, std::max(timeout_ms, 0));
    if (r > 0 && close_fd >= 0 && p[1].revents) {
        char drain[64];
        while (read(close_fd, drain, sizeof drain) > 0) {
        }
    }
    // SDL times a few things itself (a focus change it holds back): it is asked at
    // least every 100 ms.
    return (r > 0 && p[0].revents) || now_ms() - last_pump_ms >= 100;
}

// Handles every event that is pending. On X SDL is asked only when the server has
// something: each asking reads the socket nine times over, and a polling screen
// asks a hundred times a second.
bool pump_events()
{
    last_pump_ms = now_ms();
    SDL_PumpEvents();
    return take_queued_events();
}

bool drain_events()
{
    if (!on_x_server() || x_events_waiting(0))
        return pump_events();
    return take_queued_events();
}

// On X the host sleeps in poll(2) on the server's socket and the close pipe itself.
void wait_on_x_server(int timeout_ms)
{
    if (x_events_waiting(timeout_ms))
        pump_events();
}

// Sleeps on the event queue for at most `timeout_ms`, first showing the
// framebuffer if it changed (waking early to show it when a frame has not yet
// gone by); handles what came. A close request wakes it (the waker thread).
void wait_for_events(int timeout_ms)
{
    const int until_frame = present_if_due();
    if (until_frame >= 0)
        timeout_ms = std::min(timeout_ms, std::max(until_frame, 1));
    if (!notice.empty())
        timeout_ms = std::min<int>(timeout_ms, int(NOTICE_MS));
    if (on_x_server()) {
        wait_on_x_server(timeout_ms);
    } else {
        SDL_Event e;
        if (!machine_close_requested() && SDL_WaitEventTimeout(&e, timeout_ms)) {
            handle_event(e);
            take_queued_events();
        }
    }
    present_if_due();
}

int waker_main(void*)
{
    const int close_fd = machine_close_wake_fd();
    for (;;) {
        struct pollfd p[2] = {{close_fd, POLLIN, 0}, {waker_stop[0], POLLIN, 0}};
        if (poll(p, 2, -1) < 0 && errno != EINTR)
            return 0;
        if (p[1].revents)
            return 0;
        if (p[0].revents) {
            char drain[64];
            while (read(close_fd, drain, sizeof drain) > 0) {
            }
            SDL_Event e{};
            e.type = wake_event;
            SDL_PushEvent(&e);
        }
    }
}

void start_waker()
{
    wake_event = SDL_RegisterEvents(1);
    if (wake_event == Uint32(-1) || machine_close_wake_fd() < 0 ||
        pipe2(waker_stop, O_CLOEXEC) != 0)
        return; // then a key wait wakes at its time-out
    // The helper must not take the signals that end a run: the main thread's
    // waits see them.
    sigset_t ending, old;
    sigemptyset(&ending);
    for (int sig : {SIGTERM, SIGHUP, SIGINT})
        sigaddset(&ending, sig);
    pthread_sigmask(SIG_BLOCK, &ending, &old);
    waker = SDL_CreateThread(waker_main, "filledit-waker", nullptr);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void stop_waker()
{
    if (waker) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = write(waker_stop[1], &byte, 1);
        SDL_WaitThread(waker, nullptr);
        waker = nullptr;
    }
    for (int& fd : waker_stop)
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
}

// ---- The display going away ----

extern "C" int on_display_error(Display*)
{
    display_lost = true;
    return 0;
}

extern "C" void on_display_exit(Display*, void*)
{
    display_lost = true; // and return: the program saves and ends
}

// Xlib is SDL's, loaded by it; the handlers are set through that same library.
void watch_display()
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return;
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!x11)
        return;
    using SetExit = void (*)(Display*, void (*)(Display*, void*), void*);
    using SetError = int (*(*)(int (*)(Display*)))(Display*);
    const auto set_exit = reinterpret_cast<SetExit>(dlsym(x11, "XSetIOErrorExitHandler"));
    const auto set_error = reinterpret_cast<SetError>(dlsym(x11, "XSetIOErrorHandler"));
    if (set_exit && set_error) { // Xlib 1.7 or later: it can go on without exiting
        set_error(on_display_error);
        set_exit(info.info.x11.display, on_display_exit, nullptr);
    }
    find_x_server(info, x11);
    dlclose(x11); // SDL keeps it loaded
}

// Once the display is gone: nothing of SDL is touched again; the run ends as a
// close does.
void lose_display()
{
    window = nullptr;
    surface = nullptr;
    window_shown = pointer_held = false;
    let_go_of_buttons();
    std::fputs("filledit: the display went away; saving and ending as the window's close does\n",
               stderr);
    machine_request_close();
}

bool display_gone()
{
    if (display_lost && window)
        lose_display();
    return display_lost;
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
    mouse_speed_percent = 100;
    if (speed && *speed) {
        char* end = nullptr;
        const double v = std::strtod(speed, &end);
        if (end != speed && *end == '\0' && v >= 0.1 && v <= 10)
            mouse_speed_percent = int(v * 100 + 0.5);
        else
            std::fprintf(stderr,
                         "filledit: FILLEDIT_MOUSE_SPEED=%s is not from 0.1 to 10; using 1\n",
                         speed);
    }
    state_known = read_window_state(state);
    sharp_scale = state_known ? state.sharp : true;
    const char* scale = std::getenv("FILLEDIT_SCALE");
    if (scale && std::strcmp(scale, "sharp") == 0)
        sharp_scale = true;
    else if (scale && std::strcmp(scale, "exact") == 0)
        sharp_scale = false;
    else if (scale && *scale)
        std::fprintf(stderr, "filledit: FILLEDIT_SCALE=%s is neither sharp nor exact\n", scale);
}

bool window_open()
{
    clock_gettime(CLOCK_MONOTONIC, &clock_start);
    window_keys_reset();
    console_input_reset();
    window_shown = has_focus = pointer_held = hold_refused = pointer_freed = false;
    full_screen = own_full_screen = false;
    first_showing = true;
    redraw_needed = true;
    presented_once = false;
    display_lost = false;
    title_shown.clear();
    read_settings();

    // machine.cpp turns SIGTERM, SIGHUP and SIGINT into a close request.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (quiet_sdl_init() != 0)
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

    // As the last run left it; else twice the 640 x 480 picture when the desktop
    // has room for it, else once.
    int scale = 1;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w >= 2 * PICTURE_WIDTH &&
        usable.h >= 2 * PICTURE_HEIGHT + 64)
        scale = 2;
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
    int w = scale * PICTURE_WIDTH, h = scale * PICTURE_HEIGHT;
    if (state_known) {
        w = state.w;
        h = state.h;
        if (state.placed) {
            x = state.x;
            y = state.y;
        }
    }
    window = SDL_CreateWindow("filledit", x, y, w, h,
                              SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window)
        return cannot_open(SDL_GetError());
    // On X the window's surface is the server's own image (shared memory), not a
    // texture of a renderer that SDL would otherwise put under it: without a GPU
    // that renderer is GL in software, with its threads and 80 MiB, and with a GPU
    // the server's image is as right and as cheap for the few rectangles shown.
    // Other displays (Wayland) have no such image: SDL's renderer it is there.
    if (std::strcmp(driver ? driver : "", "x11") == 0)
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    watch_display();
    SDL_SetWindowMinimumSize(window, PICTURE_WIDTH / 2, PICTURE_HEIGHT / 2);
    if (state_known && state.full_screen)
        set_full_screen(true);
    SDL_StartTextInput();
    if (x_server.connection < 0)
        start_waker(); // elsewhere SDL's own wait sleeps, and a signal must wake it
    return true;
}

void window_pump(HostWait wait)
{
    bios_deliver_held(BIOS_KEY_BUFFER_SIZE);
    if (display_gone() || !window) {
        console_pump(HostWait::mouse_release); // no mouse any more; nothing waits
        return;
    }
    update_window();
    if (described_generation != machine_run_description().generation || !notice.empty())
        update_title();
    if (!window_shown) {
        // Out of graphics the window has nothing to show; input is standard input's.
        drain_events();
        console_pump(wait);
        return;
    }
    program_polls = wait != HostWait::key;
    const bool was_held = pointer_held;
    switch (wait) {
    case HostWait::key:
        for (;;) {
            drain_events();
            if (display_gone())
                return;
            update_pointer(false);
            if (bios_keys_waiting() > 0 || machine_close_requested())
                break;
            wait_for_events(KEY_WAIT_MS);
            if (!notice.empty())
                update_title();
        }
        break;
    case HostWait::poll:
        // On X the wait itself sees what is pending: one poll(2) a wake-up.
        if (on_x_server() ? bios_keys_waiting() == 0 : !drain_events() && bios_keys_waiting() == 0)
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
    if (display_gone())
        return;
    if (pointer_held != was_held || pointer_freed)
        update_title();
}

uint32_t window_ticks()
{
    return window_ticks_at(now_ms());
}

void remember_window()
{
    if (!window || first_showing)
        return; // never shown (a start-up message ended the run): nothing to keep
    WindowState s = state;
    s.full_screen = full_screen;
    s.sharp = sharp_scale;
    if (!full_screen) {
        SDL_GetWindowSize(window, &s.w, &s.h);
        SDL_GetWindowPosition(window, &s.x, &s.y);
    } else { // the size to come back to, not the screen's
        s = {windowed.x, windowed.y, windowed.w, windowed.h, true, true, sharp_scale};
    }
    s.placed = true;
    write_window_state(s);
}

void window_close()
{
    stop_waker();
    if (!sdl_started || display_lost)
        return; // a display that went away is not spoken to again
    remember_window();
    if (pointer_held)
        SDL_SetRelativeMouseMode(SDL_FALSE);
    pointer_held = false;
    if (window) {
        SDL_StopTextInput();
        SDL_DestroyWindow(window);
    }
    window = nullptr;
    surface = nullptr;
    window_shown = false;
    SDL_Quit();
    sdl_started = false;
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
