// The window host: the framebuffer shown in an SDL2 window in the 4:3 shape of the
// screens it was made for, the keyboard and the mouse of that window as a PC's, and
// the BIOS clock from real time. The window is there while the program is in
// graphics; before that (and after) keys come from standard input, where the text
// console is. Every wait sleeps: on the event queue, or on standard input. This is
// the only file of the program that includes SDL.
#include "machine/hosts/host_window.h"

#include "machine/host.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// ---- The parts that need no window ----

uint32_t window_ticks_at(uint64_t milliseconds)
{
    // 1193182 / 65536 ticks a second; split so that the product cannot overflow.
    constexpr uint64_t MS_PER_ROUND = 65536000; // 1193182 ticks in this many ms
    const uint64_t rounds = milliseconds / MS_PER_ROUND;
    const uint64_t rest = milliseconds % MS_PER_ROUND;
    return uint32_t(rounds * 1193182u + rest * 1193182u / MS_PER_ROUND);
}

int16_t window_motion_mickeys(int32_t motion, int32_t picture_width, int32_t& remainder)
{
    const int64_t width = picture_width > 0 ? picture_width : 640;
    if (remainder <= -width || remainder >= width)
        remainder = 0; // carried from another picture size: a fraction no longer
    const int64_t total = int64_t(motion) * 640 + remainder;
    const int64_t mickeys = total / width;
    remainder = int32_t(total % width);
    if (mickeys > INT16_MAX || mickeys < INT16_MIN) {
        remainder = 0;
        return mickeys > 0 ? INT16_MAX : INT16_MIN;
    }
    return int16_t(mickeys);
}

WindowRect window_picture_rect(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return {0, 0, 0, 0};
    int64_t w = width, h = height;
    if (w * 3 > h * 4)
        w = h * 4 / 3; // wider than 4:3: bars left and right
    else
        h = w * 3 / 4; // taller: bars above and below
    return {int32_t((width - w) / 2), int32_t((height - h) / 2), int32_t(w), int32_t(h)};
}

#ifndef FILLEDIT_HAVE_SDL

// Built without SDL: the window host cannot start, and says how to run instead.
namespace {

bool window_open()
{
    std::fputs("filledit: cannot open a window: this build has no SDL2; "
               "set TALVO_VIDEO=headless to run on an input script\n",
               stderr);
    return false;
}

void window_pump(HostWait) {}
uint32_t window_ticks()
{
    return 0;
}
void window_close() {}

} // namespace

#else

#include "machine/bios_keyboard.h"
#include "machine/cp437.h"
#include "machine/framebuffer.h"
#include "machine/hosts/screenshot.h"
#include "machine/machine.h"
#include "machine/mouse_driver.h"
#include "machine/pc_keyboard.h"
#include "machine/text_console.h"

#include <SDL.h>

#include <cerrno>
#include <ctime>
#include <poll.h>
#include <unistd.h>

// ---- Keys ----

namespace {

constexpr uint16_t ENTER_WORD = 0x1C0D;

// The named keys of the PC keyboard, by position.
struct NamedScancode {
    SDL_Scancode scancode;
    PcKey key;
};

constexpr NamedScancode named_scancodes[] = {
    {SDL_SCANCODE_ESCAPE, PcKey::esc},
    {SDL_SCANCODE_RETURN, PcKey::enter},
    {SDL_SCANCODE_KP_ENTER, PcKey::enter},
    {SDL_SCANCODE_RETURN2, PcKey::enter},
    {SDL_SCANCODE_BACKSPACE, PcKey::backspace},
    {SDL_SCANCODE_TAB, PcKey::tab},
    {SDL_SCANCODE_UP, PcKey::up},
    {SDL_SCANCODE_DOWN, PcKey::down},
    {SDL_SCANCODE_LEFT, PcKey::left},
    {SDL_SCANCODE_RIGHT, PcKey::right},
    {SDL_SCANCODE_HOME, PcKey::home},
    {SDL_SCANCODE_END, PcKey::end},
    {SDL_SCANCODE_PAGEUP, PcKey::pgup},
    {SDL_SCANCODE_PAGEDOWN, PcKey::pgdn},
    {SDL_SCANCODE_INSERT, PcKey::ins},
    {SDL_SCANCODE_DELETE, PcKey::del},
    {SDL_SCANCODE_F1, PcKey::f1},
    {SDL_SCANCODE_F2, PcKey::f2},
    {SDL_SCANCODE_F3, PcKey::f3},
    {SDL_SCANCODE_F4, PcKey::f4},
    {SDL_SCANCODE_F5, PcKey::f5},
    {SDL_SCANCODE_F6, PcKey::f6},
    {SDL_SCANCODE_F7, PcKey::f7},
    {SDL_SCANCODE_F8, PcKey::f8},
    {SDL_SCANCODE_F9, PcKey::f9},
    {SDL_SCANCODE_F10, PcKey::f10},
    {SDL_SCANCODE_F11, PcKey::f11},
    {SDL_SCANCODE_F12, PcKey::f12},
};

// The keypad keys that move the cursor while NumLock is off, and their set-1 scan
// codes (the character they type with NumLock on comes as text).
struct KeypadKey {
    SDL_Scancode scancode;
    uint8_t scan;
    bool has_cursor_key;
    PcKey cursor_key;
};

constexpr KeypadKey keypad_keys[] = {
    {SDL_SCANCODE_KP_7, 0x47, true, PcKey::home},
    {SDL_SCANCODE_KP_8, 0x48, true, PcKey::up},
    {SDL_SCANCODE_KP_9, 0x49, true, PcKey::pgup},
    {SDL_SCANCODE_KP_4, 0x4B, true, PcKey::left},
    {SDL_SCANCODE_KP_5, 0x4C, false, PcKey::esc},
    {SDL_SCANCODE_KP_6, 0x4D, true, PcKey::right},
    {SDL_SCANCODE_KP_1, 0x4F, true, PcKey::end},
    {SDL_SCANCODE_KP_2, 0x50, true, PcKey::down},
    {SDL_SCANCODE_KP_3, 0x51, true, PcKey::pgdn},
    {SDL_SCANCODE_KP_0, 0x52, true, PcKey::ins},
    {SDL_SCANCODE_KP_PERIOD, 0x53, true, PcKey::del},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37, false, PcKey::esc},
    {SDL_SCANCODE_KP_MINUS, 0x4A, false, PcKey::esc},
    {SDL_SCANCODE_KP_PLUS, 0x4E, false, PcKey::esc},
    {SDL_SCANCODE_KP_DIVIDE, 0x35, false, PcKey::esc},
};

// The keys of the typewriter block other than letters and digits, with the
// character each types on a US keyboard: what Ctrl and Alt give there goes by it.
struct TypewriterKey {
    SDL_Scancode scancode;
    char us_char;
};

constexpr TypewriterKey typewriter_keys[] = {
    {SDL_SCANCODE_SPACE, ' '},        {SDL_SCANCODE_MINUS, '-'},
    {SDL_SCANCODE_EQUALS, '='},       {SDL_SCANCODE_LEFTBRACKET, '['},
    {SDL_SCANCODE_RIGHTBRACKET, ']'}, {SDL_SCANCODE_BACKSLASH, '\\'},
    {SDL_SCANCODE_NONUSHASH, '\\'},   {SDL_SCANCODE_SEMICOLON, ';'},
    {SDL_SCANCODE_APOSTROPHE, '\''},  {SDL_SCANCODE_GRAVE, '`'},
    {SDL_SCANCODE_COMMA, ','},        {SDL_SCANCODE_PERIOD, '.'},
    {SDL_SCANCODE_SLASH, '/'},
};

// The 102nd key of ISO keyboards (between left Shift and Z): scan code 56h.
constexpr uint8_t NON_US_BACKSLASH_SCAN = 0x56;

// The character a US keyboard types on the typewriter key at `scancode`, or 0.
char us_char_at(int32_t scancode)
{
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
        return char('a' + (scancode - SDL_SCANCODE_A));
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9)
        return char('1' + (scancode - SDL_SCANCODE_1));
    if (scancode == SDL_SCANCODE_0)
        return '0';
    for (const TypewriterKey& k : typewriter_keys)
        if (k.scancode == scancode)
            return k.us_char;
    return 0;
}

const KeypadKey* keypad_key_at(int32_t scancode)
{
    for (const KeypadKey& k : keypad_keys)
        if (k.scancode == scancode)
            return &k;
    return nullptr;
}

// The set-1 scan code of the typing key at `scancode`, or 0.
uint8_t position_scan(int32_t scancode)
{
    if (const char c = us_char_at(scancode))
        return uint8_t(pc_char_word((unsigned char)c, 0) >> 8);
    if (scancode == SDL_SCANCODE_NONUSBACKSLASH)
        return NON_US_BACKSLASH_SCAN;
    if (const KeypadKey* k = keypad_key_at(scancode))
        return k->scan;
    return 0;
}

bool is_modifier_key(int32_t scancode)
{
    return (scancode >= SDL_SCANCODE_LCTRL && scancode <= SDL_SCANCODE_RGUI) ||
           scancode == SDL_SCANCODE_CAPSLOCK || scancode == SDL_SCANCODE_NUMLOCKCLEAR ||
           scancode == SDL_SCANCODE_SCROLLLOCK || scancode == SDL_SCANCODE_MODE;
}

WindowKeyStroke stroke_of(uint16_t word)
{
    return word ? WindowKeyStroke{WindowKeyAction::word, word}
                : WindowKeyStroke{WindowKeyAction::none, 0};
}

} // namespace

WindowKeyStroke window_key_down(int32_t scancode, int32_t keycode, uint16_t modifiers)
{
    const bool shift = (modifiers & KMOD_SHIFT) != 0;
    // AltGr (the Mode modifier) picks a character of the layout: it is not Ctrl or
    // Alt for the PC.
    const bool alt_gr = (modifiers & KMOD_MODE) != 0;
    const bool ctrl = !alt_gr && (modifiers & KMOD_CTRL) != 0;
    const bool alt = !alt_gr && (modifiers & KMOD_ALT) != 0;
    const uint8_t pc = uint8_t((shift ? PC_SHIFT : 0) | (ctrl ? PC_CTRL : 0) | (alt ? PC_ALT : 0));

    // Window keys: the program has no code for them.
    if (scancode == SDL_SCANCODE_F11)
        return {WindowKeyAction::full_screen, 0};
    if (alt && (scancode == SDL_SCANCODE_RETURN || scancode == SDL_SCANCODE_KP_ENTER))
        return {WindowKeyAction::full_screen, 0};

    for (const NamedScancode& n : named_scancodes)
        if (n.scancode == scancode)
            return stroke_of(pc_key_word(n.key, pc));

    if (const KeypadKey* k = keypad_key_at(scancode)) {
        // NumLock off moves the cursor; Shift turns that round, as on a PC.
        const bool num_lock = (modifiers & KMOD_NUM) != 0;
        if (k->has_cursor_key && num_lock == shift)
            return stroke_of(pc_key_word(k->cursor_key, uint8_t(pc & ~PC_SHIFT)));
        if (ctrl || alt)
            return {WindowKeyAction::none, 0};
        return {WindowKeyAction::text, 0}; // a digit, or + - * /
    }

    if (is_modifier_key(scancode))
        return {WindowKeyAction::none, 0};

    if (!ctrl && !alt)
        return {WindowKeyAction::text, 0};

    // Ctrl and Alt with a typing key.
    const char us = us_char_at(scancode);
    if (ctrl && !alt) {
        // Ctrl+letter: the letter the layout puts on the key, as a control
        // character, with the scan code of the key's position.
        char letter = 0;
        if (keycode >= 'a' && keycode <= 'z')
            letter = char(keycode);
        else if (us >= 'a' && us <= 'z')
            letter = us;
        const uint8_t scan = position_scan(scancode);
        if (letter && scan)
            return stroke_of(uint16_t(scan << 8 | (letter - 'a' + 1)));
    }
    if (!us)
        return {WindowKeyAction::none, 0};
    return stroke_of(pc_char_word((unsigned char)us, pc));
}

uint16_t window_text_word(uint32_t codepoint, int32_t scancode)
{
    uint8_t character = 0;
    if (codepoint < 0x80) {
        if (codepoint < 0x20 || codepoint == 0x7F)
            return 0; // control characters come from their keys, by position
        character = uint8_t(codepoint);
    } else {
        character = cp437_from_unicode(codepoint);
        if (character < 0x80)
            return 0; // below 80h only ASCII is typed, from its own keys
    }
    uint8_t scan = position_scan(scancode);
    if (!scan && character < 0x80)
        scan = uint8_t(pc_char_word(character, 0) >> 8);
    return uint16_t(scan << 8 | character);
}

namespace {

// Key words the BIOS buffer had no room for, in order, delivered as it empties:
// while the program waits for a held button it reads no keys, and a stroke typed
// meanwhile must not be lost. Past this many the keyboard drops strokes, as a
// PC's does when its buffer is full.
constexpr int HELD_KEYS = 64;
uint16_t held_keys[HELD_KEYS];
int held_head = 0, held_count = 0;

// The scan code of the last key pressed, for the text it types; and whether the
// text of that press is to be dropped (the press gave its key word already).
int32_t text_scancode = 0;
bool swallow_text = false;

// Set by the host while a window exists: F11 and Alt+Enter.
void (*toggle_full_screen)() = nullptr;

void deliver_held_keys()
{
    while (held_count > 0 && bios_push_key(held_keys[held_head])) {
        held_head = (held_head + 1) % HELD_KEYS;
        --held_count;
    }
}

void type_key(uint16_t word)
{
    deliver_held_keys();
    if (held_count == 0 && bios_push_key(word))
        return;
    if (held_count < HELD_KEYS) {
        held_keys[(held_head + held_count) % HELD_KEYS] = word;
        ++held_count;
    }
}

// The next code point of UTF-8 text at `p`, advancing it; 0xFFFD for a bad byte.
uint32_t next_code_point(const unsigned char*& p)
{
    const unsigned char lead = *p++;
    if (lead < 0x80)
        return lead;
    int extra = 0;
    uint32_t cp = 0;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        cp = lead & 0x07;
    } else {
        return 0xFFFD;
    }
    for (int i = 0; i < extra; ++i) {
        if ((*p & 0xC0) != 0x80)
            return 0xFFFD; // cut short: the byte that broke it is read next
        cp = cp << 6 | (*p++ & 0x3F);
    }
    return cp;
}

} // namespace

void window_key_pressed(int32_t scancode, int32_t keycode, uint16_t modifiers, bool repeat)
{
    deliver_held_keys();
    const WindowKeyStroke stroke = window_key_down(scancode, keycode, modifiers);
    text_scancode = scancode;
    swallow_text = stroke.action != WindowKeyAction::text;
    switch (stroke.action) {
    case WindowKeyAction::word:
        type_key(stroke.word);
        break;
    case WindowKeyAction::full_screen:
        if (!repeat && toggle_full_screen)
            toggle_full_screen();
        break;
    case WindowKeyAction::none:
    case WindowKeyAction::text:
        break;
    }
}

void window_text_typed(const char* utf8)
{
    if (!utf8 || swallow_text)
        return;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8);
    while (*p) {
        const uint16_t word = window_text_word(next_code_point(p), text_scancode);
        if (word)
            type_key(word);
    }
}

void window_keys_reset()
{
    held_head = held_count = 0;
    text_scancode = 0;
    swallow_text = false;
}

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
bool stdin_ended = false;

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
        window_key_pressed(e.key.keysym.scancode, e.key.keysym.sym, e.key.keysym.mod,
                           e.key.repeat != 0);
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
    deliver_held_keys();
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

// ---- Text mode: keys from standard input ----

// Reads what standard input has, waiting up to `timeout_ms`, as key words.
void read_standard_input(int timeout_ms)
{
    if (stdin_ended) {
        // No keyboard is coming: a wait for Enter is answered, any other wait ends
        // the run as closing the window would.
        if (console_waiting_for_enter())
            type_key(ENTER_WORD);
        else
            machine_request_close();
        return;
    }
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    const int r = poll(&p, 1, timeout_ms);
    if (r == 0 || (r < 0 && errno == EINTR))
        return;
    unsigned char buffer[256];
    const ssize_t n =
        r > 0 && !(p.revents & POLLNVAL) ? read(STDIN_FILENO, buffer, sizeof buffer) : 0;
    if (n < 0 && errno == EINTR)
        return;
    if (n <= 0) {
        stdin_ended = true;
        read_standard_input(0);
        return;
    }
    for (ssize_t i = 0; i < n; ++i) {
        const unsigned char c = buffer[i];
        const uint16_t word = c == '\n' ? ENTER_WORD : pc_char_word(c, 0);
        if (word)
            type_key(word);
    }
}

void text_mode_pump(HostWait wait)
{
    switch (wait) {
    case HostWait::key:
        while (bios_keys_waiting() == 0 && !machine_close_requested())
            read_standard_input(KEY_WAIT_MS);
        break;
    case HostWait::poll:
        read_standard_input(POLL_WAIT_MS);
        break;
    case HostWait::mouse_release:
        // No window, no mouse: nothing is held.
        let_go_of_buttons();
        break;
    }
}

// ---- The seam ----

bool window_open()
{
    clock_gettime(CLOCK_MONOTONIC, &clock_start);
    window_keys_reset();
    stdin_ended = false;
    window_shown = has_focus = pointer_held = hold_refused = false;
    redraw_needed = true;
    presented_once = false;

    // machine.cpp turns SIGTERM, SIGHUP and SIGINT into a close request.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr,
                     "filledit: cannot open a window: %s; set TALVO_VIDEO=headless to run on "
                     "an input script\n",
                     SDL_GetError());
        return false;
    }
    sdl_started = true;
    // Without a display SDL falls back to drivers that show nothing and take no keys;
    // a run there would wait for ever. They count only when asked for by name.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
        !(asked && std::strcmp(asked, driver) == 0)) {
        std::fprintf(stderr,
                     "filledit: cannot open a window: no display (SDL found only its %s "
                     "driver); set TALVO_VIDEO=headless to run on an input script\n",
                     driver);
        SDL_Quit();
        sdl_started = false;
        return false;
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
    if (!window || !renderer || !recreate_texture()) {
        std::fprintf(stderr,
                     "filledit: cannot open a window: %s; set TALVO_VIDEO=headless to run on "
                     "an input script\n",
                     SDL_GetError());
        if (renderer)
            SDL_DestroyRenderer(renderer);
        if (window)
            SDL_DestroyWindow(window);
        renderer = nullptr;
        window = nullptr;
        SDL_Quit();
        sdl_started = false;
        return false;
    }
    SDL_SetWindowMinimumSize(window, PICTURE_WIDTH / 2, PICTURE_HEIGHT / 2);
    SDL_StartTextInput();
    toggle_full_screen = toggle_window_full_screen;
    return true;
}

void window_pump(HostWait wait)
{
    deliver_held_keys();
    if (!window)
        return;
    update_window();
    if (!window_shown) {
        // Out of graphics the window has nothing to show; input is standard input's.
        drain_events();
        text_mode_pump(wait);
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
    toggle_full_screen = nullptr;
    if (!sdl_started)
        return;
    if (pointer_held)
        SDL_SetRelativeMouseMode(SDL_FALSE);
    pointer_held = false;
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

} // namespace

#endif // FILLEDIT_HAVE_SDL

const Host window_host = {"window", window_open, window_pump, window_ticks, window_close};
