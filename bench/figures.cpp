// The benchmarks: each figure of figures.h as a subject and its peer, run in turn in
// batches of about BATCH_NS each. Every benchmark sets up the state it needs afresh,
// since the repetitions of different figures run interleaved in one process and share
// the program's module-level state.
#include "bench/figures.h"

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

#include "app/fill_display.h"
#include "app/filledit.h"
#include "app/library_store.h"
#include "app/run_state.h"
#include "gfx/kit.h"
#include "machine/framebuffer.h"
#include "machine/heap.h"
#include "ui/window_stack.h"
#include "ui/window_text.h"

namespace {

constexpr int16_t BENCH_MODE = 7;      // 640 x 480, the largest screen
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
// subject's, and the counters give both per operation.
template <class Subject, class Peer>
void run_pair(benchmark::State& state, Subject subject, Peer peer)
{
    const int64_t subject_batch = batch_size(subject), peer_batch = batch_size(peer);
    double subject_total = 0, peer_total = 0;
    for (auto _ : state) {
        const double s = batch_ns(subject, subject_batch);
        peer_total += batch_ns(peer, peer_batch);
        subject_total += s;
        state.SetIterationTime(s * 1e-9);
    }
    const double iterations = double(state.iterations());
    state.counters[SUBJECT_NS] = subject_total / (iterations * double(subject_batch));
    state.counters[PEER_NS] = peer_total / (iterations * double(peer_batch));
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

// A blank screen in the benchmark mode, no window open, the program's constants set.
bool enter_graphics(benchmark::State& state)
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
    init_graphics(BENCH_MODE);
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
bool main_screen(benchmark::State& state)
{
    if (!enter_graphics(state))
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
        std::memset(framebuffer.pixels, colour,
                    size_t(framebuffer.width) * size_t(framebuffer.height));
        colour = uint8_t((colour + 1) & 15);
    }
};

#ifdef FILLEDIT_BENCH_SDL
// The peer of the fills: SDL_FillRect of an 8-bit surface the size of the screen.
struct SdlFill {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 640, 480, 8, SDL_PIXELFORMAT_INDEX8);
    Uint32 colour = 0;
    void operator()()
    {
        SDL_FillRect(surface, nullptr, colour);
        colour = (colour + 1) & 15;
    }
};
#endif

// ---- redraw: the main loop's redraw after Add or Modify, as app/filledit.cpp runs it ----

void redraw(benchmark::State& state)
{
    if (!main_screen(state))
        return;
    run_pair(
        state,
        [] {
            open_window(PLACE_CASCADE, 0, 0, 14, 1, 1);
            text_at(1, 1, 0, TEXT_STYLE_PLAIN, "Please wait...");
            draw_current_fills();
            draw_library_block(current_block);
            mark_library_pattern(current_index);
            close_window(1);
        },
        MemsetScreen{});
}

// The swatches' rows alone: the 35 rectangles of draw_current_fills and
// draw_library_block, written a row at a time with memset.
void redraw_rows(benchmark::State& state)
{
    if (!enter_graphics(state))
        return;
    run_pair(
        state,
        [] {
            auto rows = [](int x1, int y1, int x2, int y2) {
                for (int y = y1; y <= y2; ++y)
                    std::memset(framebuffer.pixels + y * 640 + x1, 7, size_t(x2 - x1 + 1));
            };
            for (int i = 0; i < CURRENT_FILL_COUNT; ++i)
                rows(10 + 41 * i, 20, 45 + 41 * i, 40);
            for (int s = 0; s < PATTERNS_PER_BLOCK; ++s) {
                const int x1 = 10 + 62 * (s % 10), y1 = s < 10 ? 70 : 120;
                rows(x1, y1, x1 + 50, y1 + 40);
            }
        },
        MemsetScreen{});
}

// ---- fills of the whole screen ----

PatternGrid user_grid = {16, 16, {}};

template <class Peer>
void fill_solid_against(benchmark::State& state, Peer peer)
{
    if (!enter_graphics(state))
        return;
    select_fill_pattern(KIT_SOLID_FILL);
    int16_t colour = 0;
    run_pair(
        state,
        [&colour] {
            set_color(colour);
            fill_box(0, 0, 639, 479);
            colour = int16_t((colour + 1) & 15);
        },
        peer);
}

template <class Peer>
void fill_pattern_against(benchmark::State& state, Peer peer)
{
    if (!enter_graphics(state))
        return;
    expand_pattern(sample_pattern(7), 7, 0);
    user_grid = pattern_grid;
    define_fill_pattern(6, user_grid);
    select_fill_pattern(6);
    run_pair(
        state, [] { fill_box(0, 0, 639, 479); }, peer);
}

void fill_solid(benchmark::State& state)
{
#ifdef FILLEDIT_BENCH_SDL
    SdlFill peer;
    if (peer.surface == nullptr) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    fill_solid_against(state, peer);
    SDL_FreeSurface(peer.surface);
#else
    state.SkipWithError("built without SDL2: no peer");
#endif
}

void fill_pattern(benchmark::State& state)
{
#ifdef FILLEDIT_BENCH_SDL
    SdlFill peer;
    if (peer.surface == nullptr) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    fill_pattern_against(state, peer);
    SDL_FreeSurface(peer.surface);
#else
    state.SkipWithError("built without SDL2: no peer");
#endif
}

// ---- flood fill of an empty screen, from its middle ----

void flood_fill_screen(benchmark::State& state)
{
    if (!enter_graphics(state))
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

// ---- the menu window, opened and closed ----

void window(benchmark::State& state)
{
    if (!enter_graphics(state))
        return;
    // The menu window: 29 columns and 2 rows, 245 x 23 pixels with its frame.
    static uint8_t saved[245 * 23];
    run_pair(
        state,
        [] {
            open_window(PLACE_CASCADE, 0, 0, 29, 2, 1);
            close_window(1);
        },
        [] {
            std::memcpy(saved, framebuffer.pixels, sizeof saved);
            benchmark::ClobberMemory();
            std::memcpy(framebuffer.pixels, saved, sizeof saved);
        });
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

// ---- start-up: the whole program, from exec to Quit ----

namespace fs = std::filesystem;

struct BenchInstall {
    bool made = false;
    std::string root, drive_c, course_dir, script;
};
BenchInstall install;

void write_file(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The installation the end-to-end tests use: C:\TALVO.CFG, C:\TALVO\VGA.DEV, the
// course C:\TALVO\DEMO\DEMO.CRS and the library C:\TALVO\WORK\TALVO.FIL.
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

void startup(benchmark::State& state)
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
    run_pair(state, start(FILLEDIT_BIN), start("/bin/true"));
    if (failed != nullptr)
        state.SkipWithError(("exit status " + std::to_string(failure) + " from " + failed).c_str());
}

} // namespace

void register_figures()
{
    using benchmark::RegisterBenchmark;
    RegisterBenchmark("redraw", redraw)->UseManualTime();
    RegisterBenchmark(REDRAW_ROWS, redraw_rows)->UseManualTime();
    RegisterBenchmark("fill_solid", fill_solid)->UseManualTime();
    RegisterBenchmark("fill_pattern", fill_pattern)->UseManualTime();
    RegisterBenchmark("flood_fill", flood_fill_screen)->UseManualTime();
    RegisterBenchmark("window", window)->UseManualTime();
    RegisterBenchmark("library_edit", library_edit)->UseManualTime();
    // A process takes milliseconds: longer repetitions.
    RegisterBenchmark("startup", startup)->UseManualTime()->MinTime(0.1);
}

void remove_bench_install()
{
    if (!install.made)
        return;
    std::error_code ec;
    fs::remove_all(install.root, ec);
    install.made = false;
}
