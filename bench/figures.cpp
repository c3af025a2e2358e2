// The benchmarks: each figure of figures.h as a subject and its peer, run in turn in
// batches of about BATCH_NS each. Every benchmark sets up the state it needs afresh,
// since the repetitions of different figures run interleaved in one process and share
// the program's module-level state. Where a peer makes the same pixels as its subject,
// the benchmark checks first that it does, so that no peer is faster by doing less.
#include "bench/figures.h"

#include "bench/floors.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#ifdef FILLEDIT_BENCH_SDL
#include <SDL.h>
#endif
#ifdef FILLEDIT_BENCH_PIXMAN
#include <pixman.h>
#endif

#include "app/fill_display.h"
#include "app/filledit.h"
#include "app/library_store.h"
#include "app/pattern_editor.h"
#include "app/run_state.h"
#include "gfx/kit.h"
#include "machine/framebuffer.h"
#include "machine/heap.h"
#include "ui/window_stack.h"
#include "ui/window_text.h"

BenchInstall install;

namespace {

constexpr int16_t MODE_640X200 = 5;    // the start-up mode
constexpr int16_t MODE_640X480 = 7;    // the largest screen
constexpr int16_t LIBRARY_SIZE = 2046; // one short of full, so that Add still works
constexpr double BATCH_NS = 1e6;       // long enough to settle, short enough to share a moment

// ---- subject and peer in turn ----

using Clock = std::chrono::steady_clock;

template <class Operation>
double batch_ns(Operation& operation, int64_t count)
{
    const Clock::time_point start = Clock::now();
    for (int64_t i = 0; i < count; ++i) {
        operation();
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

// How many operations make a batch of about BATCH_NS, from a few warmed-up ones.
template <class Operation>
int64_t batch_size(Operation& operation)
{
    batch_ns(operation, 2);
    const double one = std::max(batch_ns(operation, 3) / 3, 1.0);
    return std::clamp<int64_t>(int64_t(BATCH_NS / one), 1, 1000000);
}

// One repetition: batches of subject and peer in turn; the benchmark's own time is the
// subject's, and the counters give both per operation. The two take turns at going
// first (subject, peer, peer, subject, ...), so that neither always runs just after
// the other's batch has left the caches and the processor as they suit it.
template <class Subject, class Peer>
void run_pair(benchmark::State& state, Subject subject, Peer peer)
{
    const int64_t subject_batch = batch_size(subject), peer_batch = batch_size(peer);
    double subject_total = 0, peer_total = 0;
    bool subject_first = true;
    for (auto _ : state) {
        double s;
        if (subject_first) {
            s = batch_ns(subject, subject_batch);
            peer_total += batch_ns(peer, peer_batch);
        } else {
            peer_total += batch_ns(peer, peer_batch);
            s = batch_ns(subject, subject_batch);
        }
        subject_first = !subject_first;
        subject_total += s;
        state.SetIterationTime(s * 1e-9);
    }
    const double iterations = double(state.iterations());
    state.counters[SUBJECT_NS] = subject_total / (iterations * double(subject_batch));
    state.counters[PEER_NS] = peer_total / (iterations * double(peer_batch));
}

size_t screen_bytes()
{
    return size_t(framebuffer.width) * size_t(framebuffer.height);
}

// The framebuffer's pixels as they are now, to compare a peer's result with (unused
// when neither SDL2 nor pixman is there).
[[maybe_unused]] std::vector<uint8_t> screen_copy()
{
    return std::vector<uint8_t>(framebuffer.pixels, framebuffer.pixels + screen_bytes());
}

[[maybe_unused]] bool screen_is(const std::vector<uint8_t>& pixels)
{
    return pixels.size() == screen_bytes() &&
           std::memcmp(pixels.data(), framebuffer.pixels, pixels.size()) == 0;
}

// Whether `peer`, started as `subject` was, makes the subject's pixels: each runs once
// on a blank screen.
template <class Subject, class Peer>
bool same_pixels(Subject subject, Peer peer)
{
    std::memset(framebuffer.pixels, 0, screen_bytes());
    subject();
    const std::vector<uint8_t> expected = screen_copy();
    std::memset(framebuffer.pixels, 0, screen_bytes());
    peer();
    return screen_is(expected);
}

// ---- the program's state ----

// A pattern with some texture in every row, different for each n.
FillPattern sample_pattern(int n)
{
    FillPattern p;
    for (int i = 0; i < 32; ++i)
        p.bytes[i] = uint8_t((n * 37 + i * 11 + (n >> 3)) ^ (i % 2 ? 0x5A : n));
    return p;
}

// A blank screen in `mode`, no window open, the program's constants set.
bool enter_graphics(benchmark::State& state, int16_t mode)
{
    static bool device_loaded = false;
    while (window_stack.top >= 0)
        close_window(0);
    if (!device_loaded) {
        set_device(VGA_DEV_PATH);
        int16_t function = 0, error = 0;
        inquire_error(function, error);
        if (error != 0) {
            state.SkipWithError("cannot load the driver file " VGA_DEV_PATH);
            return false;
        }
        device_loaded = true;
    }
    set_defaults();
    init_graphics(mode);
    return true;
}

void make_library(int16_t count)
{
    fill_library.patterns = heap_new<FillPattern>(size_t(count));
    for (int16_t i = 0; i < count; ++i)
        fill_library.patterns[i] = sample_pattern(i + 1);
    fill_library.count = count;
}

// The main screen as start-up leaves it: the menu window, both panels, the marker.
bool main_screen(benchmark::State& state, int16_t mode)
{
    if (!enter_graphics(state, mode))
        return false;
    for (int i = 0; i < CURRENT_FILL_COUNT; ++i)
        current_fills[i] = sample_pattern(100 + i);
    make_library(LIBRARY_SIZE);
    current_index = 1;
    current_block = 0;
    open_window(PLACE_CASCADE, 0, 0, 29, 2, 1);
    text_at(1, 1, 0, TEXT_STYLE_TITLE, "FILL EDITOR");
    text_at(13, 1, 0, TEXT_STYLE_PLAIN, "Add Delete Modify");
    text_at(13, 2, 0, TEXT_STYLE_PLAIN, "Copy Res Quit");
    return true;
}

// The peer of the screen-sized figures: one memset of the whole framebuffer.
struct MemsetScreen {
    uint8_t colour = 0;
    void operator()()
    {
        std::memset(framebuffer.pixels, colour, screen_bytes());
        colour = uint8_t((colour + 1) & 15);
    }
};

// ---- redraw: the main loop's redraw after Add or Modify, as app/filledit.cpp runs it ----

void redraw_once()
{
    open_window(PLACE_CASCADE, 0, 0, 14, 1, 1);
    text_at(1, 1, 0, TEXT_STYLE_PLAIN, "Please wait...");
    draw_current_fills();
    draw_library_block(current_block);
    mark_library_pattern(current_index);
    close_window(1);
}

void redraw_in(benchmark::State& state, int16_t mode)
{
    if (!main_screen(state, mode))
        return;
    run_pair(state, redraw_once, MemsetScreen{});
}

void redraw_640x200(benchmark::State& state)
{
    redraw_in(state, MODE_640X200);
}

void redraw_640x480(benchmark::State& state)
{
    redraw_in(state, MODE_640X480);
}

// The floor of the redraw: the 35 swatches, the patterns expanded inside the fill (the
// Current Fills, then the first library block), and its texts: the panel's title, the
// library heading and the wait message, each in one call of the glyph floor.
constexpr const char* CURRENT_TITLE = "Current Fills";
constexpr const char* WAIT_TEXT = " Please wait...";
char heading[48];

void redraw_floor_work(bool with_wait_text)
{
    const uint8_t* patterns[35];
    for (int i = 0; i < CURRENT_FILL_COUNT; ++i)
        patterns[i] = current_fills[i].bytes;
    for (int i = 0; i < PATTERNS_PER_BLOCK; ++i)
        patterns[CURRENT_FILL_COUNT + i] = fill_library.patterns[i].bytes;
    swatch_floor(framebuffer.pixels, framebuffer.width, patterns, FOREGROUND_COLOUR,
                 BACKGROUND_COLOUR);
    const uint8_t fg = FOREGROUND_COLOUR, bg = WINDOW_FILL_COLOUR;
    glyph_floor(framebuffer.pixels, framebuffer.width, CURRENT_TITLE, 13, 10, 15, fg, bg);
    glyph_floor(framebuffer.pixels, framebuffer.width, heading, int32_t(std::strlen(heading)), 10,
                65, fg, bg);
    if (with_wait_text)
        glyph_floor(framebuffer.pixels, framebuffer.width, WAIT_TEXT, 15, 15, 170, fg, bg);
}

void redraw_floor_in(benchmark::State& state, int16_t mode)
{
    if (!main_screen(state, mode))
        return;
    std::snprintf(heading, sizeof heading, "Fill Library: Block %2d of %2d", 1,
                  (fill_library.count - 1) / PATTERNS_PER_BLOCK + 1);
    // The floor makes the panels' pixels: both panels drawn by the program in the same
    // text colours on a blank screen, against the floor's.
    auto panels = [] {
        set_text_style(1, 1, 0, 1);
        set_text_color(FOREGROUND_COLOUR, WINDOW_FILL_COLOUR);
        draw_current_fills();
        draw_library_block(0);
    };
    if (!same_pixels(panels, [] { redraw_floor_work(false); })) {
        state.SkipWithError("the redraw's floor made other pixels than its panels");
        return;
    }
    main_screen(state, mode);
    run_pair(state, redraw_once, [] { redraw_floor_work(true); });
}

void redraw_640x200_floor(benchmark::State& state)
{
    redraw_floor_in(state, MODE_640X200);
}

void redraw_640x480_floor(benchmark::State& state)
{
    redraw_floor_in(state, MODE_640X480);
}

// The redraw's parts, each against its part of the floor. Its 35 swatches as the fill
// display draws them:
void redraw_swatches(benchmark::State& state)
{
    if (!main_screen(state, MODE_640X200))
        return;
    const uint8_t* patterns[35];
    for (int i = 0; i < CURRENT_FILL_COUNT; ++i)
        patterns[i] = current_fills[i].bytes;
    for (int i = 0; i < PATTERNS_PER_BLOCK; ++i)
        patterns[CURRENT_FILL_COUNT + i] = fill_library.patterns[i].bytes;
    run_pair(
        state,
        [] {
            // A row of each panel in one call, as the display draws them.
            static_assert(CURRENT_FILL_COUNT <= PATTERNS_PER_BLOCK);
            BitsBox boxes[PATTERNS_PER_BLOCK];
            for (int16_t i = 0; i < CURRENT_FILL_COUNT; ++i)
                boxes[i] = {int16_t(10 + 41 * i), 20, int16_t(45 + 41 * i), 40,
                            current_fills[i].bytes};
            fill_boxes_bits(boxes, CURRENT_FILL_COUNT, FOREGROUND_COLOUR, BACKGROUND_COLOUR);
            for (int16_t s = 0; s < PATTERNS_PER_BLOCK; ++s) {
                const int16_t x1 = int16_t(10 + 62 * (s % 10)), y1 = s < 10 ? 70 : 120;
                boxes[s] = {x1, y1, int16_t(x1 + 50), int16_t(y1 + 40),
                            fill_library.patterns[s].bytes};
            }
            fill_boxes_bits(boxes, PATTERNS_PER_BLOCK, FOREGROUND_COLOUR, BACKGROUND_COLOUR);
        },
        [patterns] {
            swatch_floor(framebuffer.pixels, framebuffer.width, patterns, FOREGROUND_COLOUR,
                         BACKGROUND_COLOUR);
        });
}

// Its text where it draws it: the wait message (with the blank before it), the panel's
// title and the library heading.
void redraw_text(benchmark::State& state)
{
    if (!main_screen(state, MODE_640X200))
        return;
    set_text_style(1, 1, 0, 1);
    set_text_color(FOREGROUND_COLOUR, WINDOW_FILL_COLOUR);
    std::snprintf(heading, sizeof heading, "Fill Library: Block %2d of %2d", 1,
                  (fill_library.count - 1) / PATTERNS_PER_BLOCK + 1);
    run_pair(
        state,
        [] {
            move_text_to(15, 170);
            draw_text(WAIT_TEXT);
            move_text_to(10, 15);
            draw_text(CURRENT_TITLE);
            move_text_to(10, 65);
            draw_text(heading);
        },
        [] {
            const uint8_t fg = FOREGROUND_COLOUR, bg = WINDOW_FILL_COLOUR;
            glyph_floor(framebuffer.pixels, framebuffer.width, WAIT_TEXT, 15, 15, 170, fg, bg);
            glyph_floor(framebuffer.pixels, framebuffer.width, CURRENT_TITLE, 13, 10, 15, fg, bg);
            glyph_floor(framebuffer.pixels, framebuffer.width, heading,
                        int32_t(std::strlen(heading)), 10, 65, fg, bg);
        });
}

// And the wait window opened, written and closed, and the marker drawn: what the floor
// leaves out, against the whole floor.
void redraw_window(benchmark::State& state)
{
    if (!main_screen(state, MODE_640X200))
        return;
    std::snprintf(heading, sizeof heading, "Fill Library: Block %2d of %2d", 1,
                  (fill_library.count - 1) / PATTERNS_PER_BLOCK + 1);
    run_pair(
        state,
        [] {
            open_window(PLACE_CASCADE, 0, 0, 14, 1, 1);
            text_at(1, 1, 0, TEXT_STYLE_PLAIN, "Please wait...");
            mark_library_pattern(current_index);
            close_window(1);
        },
        [] { redraw_floor_work(true); });
}

// ---- fills of the whole 640 x 480 screen ----

PatternGrid user_grid = {16, 16, {}};

// The solid fill, its colour changing every time so that no fill repeats the last.
struct SolidFill {
    int16_t colour = 0;
    void operator()()
    {
        set_color(colour);
        fill_box(0, 0, 639, 479);
        colour = int16_t((colour + 1) & 15);
    }
};

bool enter_solid(benchmark::State& state)
{
    if (!enter_graphics(state, MODE_640X480))
        return false;
    select_fill_pattern(KIT_SOLID_FILL);
    return true;
}

// A user pattern of the library, selected as the program selects its swatches.
bool enter_pattern(benchmark::State& state)
{
    if (!enter_graphics(state, MODE_640X480))
        return false;
    expand_pattern(sample_pattern(7), 7, 0);
    user_grid = pattern_grid;
    define_fill_pattern(6, user_grid);
    select_fill_pattern(6);
    return true;
}

void fill_whole_screen()
{
    fill_box(0, 0, 639, 479);
}

// The store floor of the whole screen, its colour changing as SolidFill's does.
struct StoreFloor {
    uint8_t colour = 0;
    void operator()()
    {
        store_floor(framebuffer.pixels, screen_bytes(), colour);
        colour = uint8_t((colour + 1) & 15);
    }
};

void fill_solid_floor(benchmark::State& state)
{
    if (!enter_solid(state))
        return;
    if (!same_pixels(SolidFill{5}, StoreFloor{5}))
        state.SkipWithError("the store floor made other pixels");
    else
        run_pair(state, SolidFill{}, StoreFloor{});
}

// The pattern's 16 rows at phase 0, as the floor stores them.
struct PatternRows {
    uint8_t rows[16][16];
};
PatternRows rows_of(const PatternGrid& grid)
{
    PatternRows r;
    for (int i = 0; i < 256; ++i)
        r.rows[i / 16][i % 16] = uint8_t(grid.cells[i] & 15);
    return r;
}

void fill_pattern_floor(benchmark::State& state)
{
    if (!enter_pattern(state))
        return;
    static PatternRows rows;
    rows = rows_of(user_grid);
    auto peer = [] { pattern_floor(framebuffer.pixels, 640, 480, rows.rows); };
    if (!same_pixels(fill_whole_screen, peer))
        state.SkipWithError("the pattern floor made other pixels");
    else
        run_pair(state, fill_whole_screen, peer);
}

void fill_solid(benchmark::State& state)
{
    if (enter_solid(state))
        run_pair(state, SolidFill{}, MemsetScreen{}); // whole rows lie end to end: one memset
}

void fill_pattern(benchmark::State& state)
{
    if (enter_pattern(state))
        run_pair(state, fill_whole_screen, MemsetScreen{});
}

#ifdef FILLEDIT_BENCH_PIXMAN
// The framebuffer as a pixman image of one byte a pixel (a8: the bytes as they are).
pixman_image_t* screen_image()
{
    return pixman_image_create_bits(PIXMAN_a8, 640, 480,
                                    reinterpret_cast<uint32_t*>(framebuffer.pixels), 640);
}

void fill_solid_pixman(benchmark::State& state)
{
    if (!enter_solid(state))
        return;
    // A 32-bit aligned start, as pixman_fill needs: the framebuffer's pixels are.
    if (reinterpret_cast<uintptr_t>(framebuffer.pixels) % 4 != 0) {
        state.SkipWithError("the framebuffer is not 32-bit aligned");
        return;
    }
    uint32_t colour = 0;
    auto peer = [&colour] {
        pixman_fill(reinterpret_cast<uint32_t*>(framebuffer.pixels), 640 / 4, 8, 0, 0, 640, 480,
                    colour);
        colour = (colour + 1) & 15;
    };
    SolidFill subject;
    subject.colour = 5;
    subject();
    const std::vector<uint8_t> expected = screen_copy();
    colour = 5;
    init_graphics(MODE_640X480);
    peer();
    if (!screen_is(expected)) {
        state.SkipWithError("pixman_fill made other pixels");
        return;
    }
    run_pair(state, subject, peer);
}

// The pattern fill against pixman's composite (SRC) from a repeating source of `width`
// x 16 pixels, one byte each, holding the pattern's rows from column 0.
void pattern_against_pixman(benchmark::State& state, int width)
{
    if (!enter_pattern(state))
        return;
    alignas(4) static uint8_t source_pixels[16 * 640];
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < width; ++x)
            source_pixels[width * y + x] = uint8_t(user_grid.cells[16 * y + x % 16] & 15);
    pixman_image_t* source = pixman_image_create_bits(
        PIXMAN_a8, width, 16, reinterpret_cast<uint32_t*>(source_pixels), width);
    pixman_image_t* screen = screen_image();
    if (source == nullptr || screen == nullptr) {
        state.SkipWithError("pixman could not make its images");
        return;
    }
    pixman_image_set_repeat(source, PIXMAN_REPEAT_NORMAL);
    auto peer = [source, screen] {
        pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, screen, 0, 0, 0, 0, 0, 0, 640,
                                 480);
    };
    if (!same_pixels(fill_whole_screen, peer))
        state.SkipWithError("pixman made other pixels");
    else
        run_pair(state, fill_whole_screen, peer);
    pixman_image_unref(source);
    pixman_image_unref(screen);
}

// The pattern itself as the source: pixman's tiled path, 16 pixels a call.
void fill_pattern_pixman(benchmark::State& state)
{
    pattern_against_pixman(state, 16);
}

// A strip as wide as the screen, the pattern's rows repeated along it: pixman then copies
// whole rows (its fast path).
void fill_pattern_pixman_strip(benchmark::State& state)
{
    pattern_against_pixman(state, 640);
}
#else
void fill_pattern_pixman_strip(benchmark::State& state)
{
    state.SkipWithError("built without pixman (Debian: libpixman-1-dev)");
}

void fill_solid_pixman(benchmark::State& state)
{
    state.SkipWithError("built without pixman (Debian: libpixman-1-dev)");
}

void fill_pattern_pixman(benchmark::State& state)
{
    state.SkipWithError("built without pixman (Debian: libpixman-1-dev)");
}
#endif

// ---- flood fill of an empty screen, from its middle ----

void flood_fill_screen(benchmark::State& state)
{
    if (!enter_graphics(state, MODE_640X480))
        return;
    select_fill_pattern(KIT_SOLID_FILL);
    // The screen is of one colour (the peer leaves it so too); each fill turns it over.
    run_pair(
        state,
        [] {
            move_to(320, 240);
            flood_fill(int16_t(framebuffer.pixels[0] ^ 1));
        },
        MemsetScreen{});
}

void flood_fill_floor(benchmark::State& state)
{
    if (!enter_graphics(state, MODE_640X480))
        return;
    select_fill_pattern(KIT_SOLID_FILL);
    auto flood = [] {
        move_to(320, 240);
        flood_fill(int16_t(framebuffer.pixels[0] ^ 1));
    };
    // On a blank screen the flood paints every pixel 1, as the floor of colour 1 does.
    if (!same_pixels(flood, StoreFloor{1}))
        state.SkipWithError("the store floor made other pixels");
    else
        run_pair(state, flood, StoreFloor{});
}

// ---- flood fill of the pattern editor's 256 cells ----

// The textbook scanline fill: from each seed, run left and right over the region's
// colour, paint the run, and push one seed for every run of it in the rows above and
// below. Pixel by pixel, as the books write it.
constexpr size_t TEXTBOOK_STACK = size_t(FRAMEBUFFER_MAX_WIDTH) * FRAMEBUFFER_MAX_HEIGHT;
struct Seed {
    int16_t x, y;
};
Seed textbook_stack[TEXTBOOK_STACK];

void textbook_fill(uint8_t* pixels, int w, int h, int x, int y, uint8_t paint)
{
    const uint8_t target = pixels[y * w + x];
    if (target == paint)
        return;
    size_t top = 0;
    textbook_stack[top++] = {int16_t(x), int16_t(y)};
    while (top > 0) {
        const Seed s = textbook_stack[--top];
        uint8_t* row = pixels + s.y * w;
        if (row[s.x] != target)
            continue;
        int l = s.x, r = s.x;
        while (l > 0 && row[l - 1] == target)
            --l;
        while (r < w - 1 && row[r + 1] == target)
            ++r;
        for (int i = l; i <= r; ++i)
            row[i] = paint;
        for (int ny = s.y - 1; ny <= s.y + 1; ny += 2) {
            if (ny < 0 || ny >= h)
                continue;
            const uint8_t* next = pixels + ny * w;
            bool in_run = false;
            for (int i = l; i <= r; ++i) {
                if (next[i] != target) {
                    in_run = false;
                } else if (!in_run) {
                    in_run = true;
                    if (top < TEXTBOOK_STACK)
                        textbook_stack[top++] = {int16_t(i), int16_t(ny)};
                }
            }
        }
    }
}

// Each pass fills all 256 cells as the editor does when it opens, every cell taking the
// other colour than it has, so that every fill does its whole work.
struct CellFills {
    uint8_t* pixels; // null: the kit's flood_fill on the framebuffer
    bool set_first = false;
    void operator()()
    {
        set_first = !set_first;
        for (int16_t r = 0; r < 16; ++r)
            for (int16_t c = 0; c < 16; ++c) {
                const bool set = (pattern_grid.cells[16 * r + c] > 0) == set_first;
                const int16_t colour = set ? HIGHLIGHT_COLOUR : BACKGROUND_COLOUR;
                const int16_t x = int16_t(7 + 15 * c), y = int16_t(4 + 7 * r);
                if (pixels == nullptr) {
                    move_to(x, y);
                    flood_fill(colour);
                } else {
                    textbook_fill(pixels, framebuffer.width, framebuffer.height, x, y,
                                  uint8_t(colour));
                }
            }
    }
};

uint8_t textbook_screen[FRAMEBUFFER_MAX_WIDTH * FRAMEBUFFER_MAX_HEIGHT];

void flood_cells(benchmark::State& state)
{
    if (!enter_graphics(state, MODE_640X200))
        return;
    draw_edit_grid(sample_pattern(3)); // leaves pattern_grid holding the pattern
    select_fill_pattern(SOLID_PATTERN);
    std::memcpy(textbook_screen, framebuffer.pixels, screen_bytes());
    CellFills subject{nullptr}, peer{textbook_screen};
    subject();
    peer();
    if (std::memcmp(textbook_screen, framebuffer.pixels, screen_bytes()) != 0) {
        state.SkipWithError("the textbook fill made other pixels");
        return;
    }
    run_pair(state, subject, peer);
}

// ---- the menu window, opened and closed ----

[[maybe_unused]] void open_close_menu()
{
    open_window(PLACE_CASCADE, 0, 0, 29, 2, 1);
    close_window(1);
}

#ifdef FILLEDIT_BENCH_SDL
void window(benchmark::State& state)
{
    if (!main_screen(state, MODE_640X200))
        return;
    // The menu window over the main screen's panels, as the first window.
    close_window(0);
    open_window(PLACE_CASCADE, 0, 0, 29, 2, 1);
    const WindowRecord& w = window_stack.windows[window_stack.top];
    const SDL_Rect rect = {w.x1, w.y1, w.x2 - w.x1 + 1, w.y2 - w.y1 + 1};
    close_window(1);
    SDL_Surface* screen = SDL_CreateRGBSurfaceWithFormatFrom(
        framebuffer.pixels, framebuffer.width, framebuffer.height, 8, framebuffer.width,
        SDL_PIXELFORMAT_INDEX8);
    SDL_Surface* saved =
        SDL_CreateRGBSurfaceWithFormat(0, rect.w, rect.h, 8, SDL_PIXELFORMAT_INDEX8);
    if (screen == nullptr || saved == nullptr) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    // One palette for both, so that the blit is a plain copy of the bytes.
    SDL_SetSurfacePalette(saved, screen->format->palette);
    auto peer = [screen, saved, rect] {
        SDL_Rect from = rect, to = rect;
        SDL_BlitSurface(screen, &from, saved, nullptr);
        benchmark::ClobberMemory();
        SDL_BlitSurface(saved, nullptr, screen, &to);
    };
    const std::vector<uint8_t> before = screen_copy();
    peer();
    open_close_menu();
    if (!screen_is(before))
        state.SkipWithError("the window or its peer changed the screen");
    else
        run_pair(state, open_close_menu, peer);
    SDL_FreeSurface(saved);
    SDL_FreeSurface(screen);
}
#else
void window(benchmark::State& state)
{
    state.SkipWithError("built without SDL2: no peer");
}
#endif

// The menu window's rectangle saved and restored by the kit, against a memcpy of its
// rows out and back.
void window_memcpy(benchmark::State& state)
{
    if (!main_screen(state, MODE_640X200))
        return;
    close_window(0);
    open_window(PLACE_CASCADE, 0, 0, 29, 2, 1);
    struct Rect {
        int16_t x1, y1, x2, y2;
    };
    static Rect w;
    {
        const WindowRecord& r = window_stack.windows[window_stack.top];
        w = {r.x1, r.y1, r.x2, r.y2};
    }
    close_window(1);
    draw_current_fills();
    draw_library_block(0);
    const int32_t width = w.x2 - w.x1 + 1, height = w.y2 - w.y1 + 1;
    static std::vector<uint8_t> saved, rows;
    saved.assign(size_t(8 * height * (width / 16 + 1) + 6), 0);
    rows.assign(size_t(width) * size_t(height), 0);
    auto subject = [] {
        save_screen_rect(w.x1, w.y1, w.x2, w.y2, saved.data(), int32_t(saved.size()));
        benchmark::ClobberMemory();
        restore_screen_rect(w.x1, w.y1, saved.data(), int32_t(saved.size()), KIT_RESTORE_COPY);
    };
    auto peer = [] {
        const int32_t width = w.x2 - w.x1 + 1;
        for (int32_t y = w.y1; y <= w.y2; ++y)
            std::memcpy(&rows[size_t(y - w.y1) * width], &framebuffer_at(w.x1, y), size_t(width));
        benchmark::ClobberMemory();
        for (int32_t y = w.y1; y <= w.y2; ++y)
            std::memcpy(&framebuffer_at(w.x1, y), &rows[size_t(y - w.y1) * width], size_t(width));
    };
    // Both put back what they took; the kit's saved image holds the same pixels.
    const std::vector<uint8_t> before = screen_copy();
    subject();
    peer();
    bool same = screen_is(before);
    for (int32_t i = 0; same && i < width * height; ++i)
        same = (saved[6 + size_t(i / width) * size_t((width + 1) / 2) + size_t(i % width / 2)] >>
                    (i % width % 2 ? 0 : 4) &
                15) == rows[size_t(i)];
    if (!same)
        state.SkipWithError("the kit's saved rectangle or its peer's rows differ");
    else
        run_pair(state, subject, peer);
}

// ---- Add and Delete on a large library ----

void library_edit(benchmark::State& state)
{
    make_library(LIBRARY_SIZE);
    static FillPattern a[LIBRARY_SIZE], b[LIBRARY_SIZE];
    bool failed = false;
    run_pair(
        state,
        [&failed] {
            int16_t index = 0;
            if (!insert_pattern(index)) {
                failed = true;
                return;
            }
            delete_pattern(index);
        },
        [] {
            std::memcpy(a, b, sizeof a);
            benchmark::ClobberMemory();
            std::memcpy(b, a, sizeof a);
        });
    if (failed)
        state.SkipWithError("insert_pattern failed");
}

// Add before the first pattern and Delete of it, against the least either can cost: one
// in-place memmove of the patterns up (and the new one zeroed), and one back down.
void library_edit_memmove(benchmark::State& state)
{
    make_library(LIBRARY_SIZE);
    static FillPattern block[LIBRARY_SIZE + 1];
    for (int i = 0; i < LIBRARY_SIZE; ++i)
        block[i] = fill_library.patterns[i];
    bool failed = false;
    auto subject = [&failed] {
        int16_t index = 0;
        if (!insert_pattern(index)) {
            failed = true;
            return;
        }
        delete_pattern(index);
    };
    auto peer = [] {
        std::memmove(&block[1], &block[0], LIBRARY_SIZE * sizeof(FillPattern));
        std::memset(&block[0], 0, sizeof(FillPattern));
        benchmark::ClobberMemory();
        std::memmove(&block[0], &block[1], LIBRARY_SIZE * sizeof(FillPattern));
    };
    subject();
    peer();
    if (failed || fill_library.count != LIBRARY_SIZE ||
        std::memcmp(fill_library.patterns.get(), block, LIBRARY_SIZE * sizeof(FillPattern)) != 0)
        state.SkipWithError("insert_pattern failed, or the library or its peer changed");
    else
        run_pair(state, subject, peer);
    if (failed)
        state.SkipWithError("insert_pattern failed");
}

// ---- headless start-up: the whole program, from exec to Quit ----

namespace fs = std::filesystem;

void write_file(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Starts `program` as the end-to-end harness starts filledit: in the course folder,
// headless on the script, output to /dev/null; returns its exit status.
int run_program(const char* program)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(install.course_dir.c_str()) != 0)
            ::_exit(126);
        ::setenv("TALVO_VIDEO", "headless", 1);
        ::setenv("TALVO_DRIVE_C", install.drive_c.c_str(), 1);
        ::setenv("TALVO_SCRIPT", install.script.c_str(), 1);
        // The program's state (its journal) in the installation, as the tests keep it:
        // none of the user's, nor what runs killed before left there.
        ::setenv("XDG_STATE_HOME", (install.root + "/state").c_str(), 1);
        ::unsetenv("TCFG");
        ::unsetenv("FILLEDIT_FAULT");
        ::unsetenv("FILLEDIT_ALLOC_FAULT");
        const int null_in = ::open("/dev/null", O_RDONLY);
        const int null_out = ::open("/dev/null", O_WRONLY);
        ::dup2(null_in, 0);
        ::dup2(null_out, 1);
        ::dup2(null_out, 2);
        char* argv[] = {const_cast<char*>(program), const_cast<char*>("cXDEMO"), nullptr};
        ::execv(program, argv);
        ::_exit(127);
    }
    if (pid < 0)
        return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void startup_headless(benchmark::State& state)
{
    if (!make_install()) {
        state.SkipWithError("cannot make the installation in /tmp");
        return;
    }
    int failure = 0;
    const char* failed = nullptr;
    auto start = [&](const char* program) {
        return [&, program] {
            const int status = run_program(program);
            if (status != 0 && failed == nullptr) {
                failure = status;
                failed = program;
            }
        };
    };
    run_pair(state, start(FILLEDIT_BIN), start(TRIVIAL_CXX_BIN));
    if (failed != nullptr)
        state.SkipWithError(("exit status " + std::to_string(failure) + " from " + failed).c_str());
}

} // namespace

bool make_install()
{
    if (install.made)
        return true;
    char templ[] = "/tmp/filledit-bench-XXXXXX";
    if (::mkdtemp(templ) == nullptr)
        return false;
    install.root = templ;
    install.drive_c = install.root + "/c";
    const std::string system_dir = install.drive_c + "/TALVO";
    install.course_dir = system_dir + "/DEMO";
    std::error_code ec;
    fs::create_directories(install.course_dir, ec);
    fs::create_directories(system_dir + "/WORK", ec);
    fs::copy_file(VGA_DEV_PATH, system_dir + "/VGA.DEV", ec);
    if (ec)
        return false;

    std::vector<uint8_t> config(102, 0);
    std::memcpy(config.data(), "C:\\TALVO\\", 9);
    config[96] = 3;
    write_file(install.drive_c + "/TALVO.CFG", config);

    std::vector<uint8_t> course(736, 0);
    for (int i = 0; i < CURRENT_FILL_COUNT; ++i) {
        const FillPattern p = sample_pattern(100 + i);
        std::memcpy(course.data() + 256 + 32 * i, p.bytes, 32);
    }
    write_file(install.course_dir + "/DEMO.CRS", course);

    std::vector<uint8_t> library = {uint8_t(LIBRARY_SIZE & 0xFF), uint8_t(LIBRARY_SIZE >> 8)};
    for (int n = 1; n <= LIBRARY_SIZE; ++n) {
        const FillPattern p = sample_pattern(n);
        library.insert(library.end(), p.bytes, p.bytes + 32);
    }
    write_file(system_dir + "/WORK/TALVO.FIL", library);

    install.script = install.root + "/script.txt";
    write_file(install.script, {'q', '\n'});
    install.made = true;
    return true;
}

void register_figures()
{
    using benchmark::RegisterBenchmark;
    RegisterBenchmark("fill_solid_floor", fill_solid_floor)->UseManualTime();
    RegisterBenchmark("fill_pattern_floor", fill_pattern_floor)->UseManualTime();
    RegisterBenchmark("fill_pattern_pixman_strip", fill_pattern_pixman_strip)->UseManualTime();
    RegisterBenchmark("redraw_640x200_floor", redraw_640x200_floor)->UseManualTime();
    RegisterBenchmark("redraw_640x480_floor", redraw_640x480_floor)->UseManualTime();
    RegisterBenchmark("flood_fill_floor", flood_fill_floor)->UseManualTime();
    RegisterBenchmark("window_memcpy", window_memcpy)->UseManualTime();
    RegisterBenchmark("library_edit_memmove", library_edit_memmove)->UseManualTime();
    RegisterBenchmark("fill_solid", fill_solid)->UseManualTime();
    RegisterBenchmark("fill_solid_pixman", fill_solid_pixman)->UseManualTime();
    RegisterBenchmark("fill_pattern", fill_pattern)->UseManualTime();
    RegisterBenchmark("fill_pattern_pixman", fill_pattern_pixman)->UseManualTime();
    RegisterBenchmark("redraw_640x200", redraw_640x200)->UseManualTime();
    RegisterBenchmark("redraw_640x480", redraw_640x480)->UseManualTime();
    RegisterBenchmark(REDRAW_SWATCHES, redraw_swatches)->UseManualTime();
    RegisterBenchmark(REDRAW_TEXT, redraw_text)->UseManualTime();
    RegisterBenchmark(REDRAW_WINDOW, redraw_window)->UseManualTime();
    RegisterBenchmark("flood_fill", flood_fill_screen)->UseManualTime();
    RegisterBenchmark("flood_cells", flood_cells)->UseManualTime();
    RegisterBenchmark("window", window)->UseManualTime();
    RegisterBenchmark("library_edit", library_edit)->UseManualTime();
    // A process takes milliseconds: longer repetitions.
    RegisterBenchmark("headless_start_cxx", startup_headless)->UseManualTime()->MinTime(0.1);
    register_fillib_figures();
}

void remove_bench_install()
{
    if (!install.made)
        return;
    std::error_code ec;
    fs::remove_all(install.root, ec);
    install.made = false;
}
