// The window's input: SDL's events as the PC's keyboard and mouse (window_keys.h
// turns key strokes into key words), the window's own keys (full screen, scale,
// screenshots, letting the pointer go), holding the pointer while a screen reads the
// mouse, and the display going away.
#include "machine/hosts/window_host.h"
#include "machine/hosts/window_keys.h"
#include "machine/machine.h"
#include "machine/mouse_driver.h"

#include <algorithm>
#include <cstdio>

namespace {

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
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESIZED:
        win.surface = nullptr; // SDL renews it; the old one is gone
        win.redraw_needed = true;
        // A manager may let the new size show only once its frame has followed (what
        // is drawn before that is clipped away, and no exposure says so): drawn
        // once more when it has settled.
        win.redraw_again_ms = window_now_ms() + 150;
        keep_minimum_size();
        break;
    case SDL_WINDOWEVENT_MOVED:
        keep_place();
        break;
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
        win.redraw_needed = true;
        break;
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
        measure_frame();
        win.redraw_needed = true;
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        win.has_focus = true;
        win.hold_refused = false;
        update_pointer(true);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        win.has_focus = false;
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
        set_full_screen(!win.full_screen);
        break;
    case WindowKeyAction::switch_scale:
        switch_scale();
        break;
    case WindowKeyAction::screenshot:
        save_screenshot(false);
        break;
    case WindowKeyAction::raw_screenshot:
        save_screenshot(true);
        break;
    case WindowKeyAction::free_pointer:
        win.pointer_freed = true;
        update_pointer(false);
        break;
    default:
        break;
    }
}

// Pointer motion as mickeys: a cell of the pattern editor takes as much pointer
// travel as it is large on the screen, on both axes (window_shape.h), times the
// speed asked for.
void handle_motion(const SDL_MouseMotionEvent& m)
{
    if (!win.pointer_held)
        return;
    int w = 0, h = 0;
    SDL_GetWindowSize(win.window, &w, &h);
    const int fb_w = std::clamp<int>(window_framebuffer().width, 1, FRAMEBUFFER_MAX_WIDTH);
    const int fb_h = std::clamp<int>(window_framebuffer().height, 1, FRAMEBUFFER_MAX_HEIGHT);
    const WindowRect shown = window_picture(w, h, fb_w, fb_h, win.sharp_scale).rect;
    const int64_t speed = win.mouse_speed_percent;
    const int16_t mx = window_motion_mickeys(
        m.xrel, MICKEYS_PER_CELL_ACROSS * int64_t(fb_w) * speed,
        int64_t(CELL_PIXELS_ACROSS) * std::max(shown.w, 1) * 100, win.remainder_x);
    const int16_t my = window_motion_mickeys(m.yrel, MICKEYS_PER_CELL_DOWN * int64_t(fb_h) * speed,
                                             int64_t(CELL_PIXELS_DOWN) * std::max(shown.h, 1) * 100,
                                             win.remainder_y);
    if (mx || my) {
        mouse_driver_motion(mx, my);
        win.pass_moved = true;
    }
}

void handle_button(const SDL_MouseButtonEvent& b)
{
    const int button = mouse_button_of(b.button);
    if (button < 0)
        return;
    const bool down = b.type == SDL_MOUSEBUTTONDOWN;
    if (!win.pointer_held) {
        if (down && win.pointer_freed) { // a click in the window takes the pointer again
            win.pointer_freed = false;
            update_pointer(true);
        }
        return;
    }
    // The click that took hold of the pointer (or brought focus back) is the
    // window's; the program does not see it.
    if (win.swallow_click && uint32_t(window_now_ms()) - win.hold_taken_ms < 300)
        return;
    win.swallow_click = false;
    mouse_driver_button(button, down);
}

} // namespace

void handle_event(const SDL_Event& e)
{
    if (e.type == win.wake_event)
        return; // it only woke the wait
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

// The buttons are let go when the window stops hearing the mouse: a release it will
// never see must not leave the program waiting for one.
void let_go_of_buttons()
{
    mouse_driver_button(0, false);
    mouse_driver_button(1, false);
}

// The pointer is held (hidden, confined, relative) while a screen that reads the
// mouse runs and the window is shown and has focus; a screen that waits for a key
// (the main screen, Copy) lets it go, so the pointer can reach the desktop, and so
// does Ctrl+Alt until the next click in the window.
void update_pointer(bool take_click)
{
    const bool want = win.shown && win.has_focus && mouse_driver_in_use() && win.program_polls &&
                      !win.pointer_freed;
    if (want == win.pointer_held || (want && win.hold_refused))
        return;
    if (want) {
        win.pointer_held = SDL_SetRelativeMouseMode(SDL_TRUE) == 0;
        win.hold_refused = !win.pointer_held;
        win.swallow_click = win.pointer_held && take_click;
        win.hold_taken_ms = uint32_t(window_now_ms());
        win.remainder_x = win.remainder_y = 0;
    } else {
        SDL_SetRelativeMouseMode(SDL_FALSE);
        win.pointer_held = false;
        let_go_of_buttons();
    }
    update_title(); // it says whether the pointer is held
}

// Once the display is gone nothing of SDL is touched again; the run ends as a close
// does.
bool display_gone()
{
    if (win.display_lost && win.window) {
        win.window = nullptr;
        win.surface = nullptr;
        win.shown = win.pointer_held = false;
        let_go_of_buttons();
        std::fputs(
            "filledit: the display went away; saving and ending as the window's close does\n",
            stderr);
        machine_request_close();
    }
    return win.display_lost;
}
