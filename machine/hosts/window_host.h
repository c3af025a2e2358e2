// The window host's parts and the one record of its state. Private to the window
// module: host_window.cpp (the seam: opening, the pump, the clock, closing),
// window_present.cpp (the picture, full screen, screenshots, the title),
// window_input.cpp (events: keys, the pointer, the mouse) and window_wait.cpp (the
// one way of waiting). The X server's own answers are window_x11.h's.
#pragma once
#include "machine/framebuffer.h"
#include "machine/hosts/window_module.h"
#include "machine/hosts/window_shape.h"
#include "machine/hosts/window_state.h"

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

struct WindowHostState {
    SDL_Window* window = nullptr;
    SDL_Surface* surface = nullptr; // the window's; renewed after every change of size
    bool own_image = false;         // the surface is the host's image on X (window_x11.h)
    bool sdl_started = false;
    bool shown = false; // the program is in graphics and the window on the desktop
    bool first_showing = true;
    bool display_lost = false;  // set by the X server's I/O error handlers (atomic_ref)
    uint64_t last_pump_ms = 0;  // when SDL last read the display
    uint64_t pump_again_ms = 0; // after input, SDL is asked once more (what it holds back)
    bool clock_read = false;    // the program read the BIOS clock since its last poll
    timespec clock_start{};

    // The pointer and the mouse.
    bool has_focus = false;
    bool program_polls = false; // a screen that reads the mouse runs
    bool pointer_held = false;  // hidden, confined, relative
    bool hold_refused = false;  // could not be held: not asked again until focus changes
    bool pointer_freed = false; // the user let it go (Ctrl+Alt): held again on a click
    bool swallow_click = false; // the click that took hold is the window's
    uint32_t hold_taken_ms = 0;
    int32_t remainder_x = 0, remainder_y = 0; // parts of a mickey not yet given
    // A polling screen reads the keys and then the mouse once a pass: a button that
    // comes after pointer motion waits for the next pass, so that the screen sees
    // the motion first, as it would have between the two on a PC.
    bool pass_polls = false;       // this pump is a polling screen's pass
    bool pass_moved = false;       // motion went to the mouse driver in this pass
    bool button_held_back = false; // and a button after it waits in SDL's queue
    int mouse_speed_percent = 100; // FILLEDIT_MOUSE_SPEED

    // What is kept between runs, and the scale.
    WindowState kept;         // as read at start, then as the user left it
    bool kept_known = false;  // read from a previous run
    bool sharp_scale = true;  // in use (FILLEDIT_SCALE may choose it for one run)
    bool sharp_chosen = true; // as kept: changed only by Ctrl+F11
    bool full_screen = false;
    bool own_full_screen = false;   // made itself screen-sized (no window manager)
    SDL_Rect windowed{};            // its place and size before full screen
    bool windowed_unplaced = false; // that place was never the manager's (a full-screen start)
    // The kept place, held to while a manager frames and places the window at first:
    // managers take the place asked for as the frame's (Openbox) or the window's own
    // (evilwm), so the window is put back where it was if it landed elsewhere.
    bool holding_place = false;
    int place_x = 0, place_y = 0, place_w = 0, place_h = 0;
    uint64_t hold_place_until_ms = 0;
    int place_corrections = 0;
    int32_t desktop_scale = 100; // percent
    WindowSize minimum{640, 480};

    // The picture.
    uint32_t shown_generation = 0;
    bool redraw_needed = true;
    uint64_t redraw_again_ms = 0; // after a new size, drawn once more when it has settled
    uint64_t last_present_ms = 0;
    bool presented_once = false;
    uint32_t frame_ms = 16;
    WindowPicture picture{};              // in surface pixels
    int32_t placed_w = 0, placed_h = 0;   // the framebuffer's size it was placed for
    std::vector<WindowSpan> across, down; // window column / row -> framebuffer pixels
    std::vector<uint32_t> line_a, line_b; // framebuffer rows scaled across, as surface pixels
    int32_t line_a_row = -1, line_b_row = -1;
    int32_t across_repeat = 0; // each framebuffer pixel this many whole columns (0: not so)
    int32_t down_repeat = 0;   // and rows
    bool down_whole = false;   // each framebuffer row whole window rows, none blended
    // The framebuffer as the window shows it (known once drawn whole after placing):
    // what the kit marked but left as it was is not drawn and sent again.
    std::vector<uint8_t> shown_pixels;
    bool shown_known = false;
    // In the present being drawn: which framebuffer rows differ, and where (a changed
    // row's entries in runs, from row_runs up to row_runs_end).
    std::vector<uint8_t> row_changed;
    std::vector<uint32_t> row_runs, row_runs_end;
    struct Run {
        int16_t lo, hi; // framebuffer columns, both included
    };
    std::vector<Run> runs;
    std::vector<SDL_Rect> shown_rects; // what a present sends
    std::vector<size_t> open_rects, next_open_rects;
    uint32_t colours[16]{}; // the palette in the surface's pixel format

    // The title and its passing notices (a screenshot's file, a new scale).
    std::string title_shown;
    uint32_t described_generation = ~0u;
    std::string notice;
    uint64_t notice_until_ms = 0;

    // Waking: a helper thread sleeps on the machine's close pipe and turns a byte
    // there into an SDL event, which wakes the event wait at once.
    Uint32 wake_event = 0;
    SDL_Thread* waker = nullptr;
    int waker_stop[2] = {-1, -1};
};
extern WindowHostState win;

// host_window.cpp
uint64_t window_now_ms();

// window_present.cpp
void update_window(); // shows the window when graphics start, hides it when they end
void update_title();  // the course, the library, the mode and a notice
void show_notice(const std::string& text, uint64_t ms);
int64_t present_if_due(); // shows a changed picture; else ms until it may be, or -1
void set_full_screen(bool on);
void switch_scale();
void save_screenshot(bool raw);
void measure_frame();
void keep_minimum_size();
void keep_place();

// window_input.cpp
void handle_event(const SDL_Event& e);
void update_pointer(bool take_click);
void let_go_of_buttons();
bool display_gone(); // the display went away: the run ends as a close does

// window_wait.cpp
// Handles what is pending, without waiting; `display_has` is x11_wait's answer when
// the caller has it.
constexpr int TAKE_ASK = -2;
bool take_events(int display_has = TAKE_ASK);
void wait_for_events(uint64_t until); // sleeps until an event, a close request or `until`
void start_waker();
void stop_waker();
