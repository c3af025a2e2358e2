// The window figures (window_timing.h): filledit started in its window again and again,
// the window found by its process id, and a few rows of its pixels read back from the
// X server until they show the picture that the program draws. The rows are chosen
// from a picture taken once the first run has settled: rows of more than one colour,
// which a window not yet drawn cannot show.
#include "bench/window_timing.h"

#ifndef FILLEDIT_BENCH_X11

WindowTimes measure_window()
{
    WindowTimes result;
    result.how = "built without the X11 and XTEST libraries (Debian: libx11-dev, libxtst-dev)";
    return result;
}

#else

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>
#include <vector>

#include "bench/figures.h"
#include "tests/support/xvfb.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int STARTUP_RUNS = 9;
constexpr int KEY_PRESSES = 40; // Right and Left in turn
constexpr int KEY_GAP_MS = 16;  // about 60 keys a second, as a held key repeats
constexpr int PROBE_ROWS = 6;   // rows read back to see the first picture
constexpr double POLL_GAP_S = 1e-4;
constexpr double IDLE_S = 2;           // each screen left alone this long
constexpr int KEY_CPU_PRESSES = 30;    // of each kind of key
constexpr int FULL_SCREEN_TOGGLES = 4; // into and out of full screen, each timed

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void sleep_s(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void end_process(pid_t& pid, int sig)
{
    if (pid <= 0)
        return;
    ::kill(pid, sig);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

// ---- the X server ----

pid_t xvfb = -1;

// An Xvfb of our own, large enough for the window at its default size, on a display
// far from :0 and from the tests' servers (which take the lowest free ones), so that a
// benchmark run beside the tests or a desktop shares no server; "" when it did not
// start.
std::string start_xvfb()
{
    std::string display;
    return ::start_xvfb("1920x1200x24", xvfb, display, 600 + int(::getpid() % 300)) ? display : "";
}

// ---- the program ----

std::string display_name;
int run_number = 0;

// Starts filledit in a window (or, with `peer`, the minimal SDL program), with a state
// folder of its own so that no remembered window size or place carries over from one
// run to the next.
pid_t start_program(bool peer = false)
{
    const std::string state = install.root + "/state-" + std::to_string(++run_number);
    const std::string err = install.root + "/window-stderr.txt";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::chdir(install.course_dir.c_str()) != 0)
            ::_exit(126);
        ::setenv("TALVO_VIDEO", "window", 1);
        ::setenv("TALVO_DRIVE_C", install.drive_c.c_str(), 1);
        ::setenv("DISPLAY", display_name.c_str(), 1);
        ::setenv("SDL_VIDEODRIVER", "x11", 1);
        ::setenv("XDG_STATE_HOME", state.c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("TALVO_SCRIPT");
        ::unsetenv("TCFG");
        ::unsetenv("FILLEDIT_FAULT");
        ::unsetenv("FILLEDIT_ALLOC_FAULT");
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        if (peer)
            ::execl(SDL_WINDOW_BIN, SDL_WINDOW_BIN, static_cast<char*>(nullptr));
        else
            ::execl(FILLEDIT_BIN, FILLEDIT_BIN, "cXDEMO", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

bool still_running(pid_t& pid)
{
    if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == pid)
        pid = -1;
    return pid > 0;
}

// ---- the window and its pixels ----

Display* x = nullptr;

// The viewable top-level window of process `pid` (every X host names its windows'
// process in _NET_WM_PID), or 0.
Window window_of(pid_t pid)
{
    const Atom pid_atom = XInternAtom(x, "_NET_WM_PID", True);
    if (pid_atom == None)
        return 0;
    Window root_return, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x, DefaultRootWindow(x), &root_return, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(x, children[i], &a) || a.map_state != IsViewable)
            continue;
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(x, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format,
                               &items, &after, &data) == Success &&
            data != nullptr && items == 1 && format == 32 &&
            pid_t(*reinterpret_cast<unsigned long*>(data)) == pid)
            found = children[i];
        if (data != nullptr)
            XFree(data);
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

// The part of the window on the screen, in the window's coordinates.
struct Area {
    int x, y, w, h;
};

bool visible_area(Window w, Area& area)
{
    XWindowAttributes a;
    if (!XGetWindowAttributes(x, w, &a))
        return false;
    int sx = 0, sy = 0;
    Window child;
    XTranslateCoordinates(x, w, DefaultRootWindow(x), 0, 0, &sx, &sy, &child);
    const int l = std::max(0, -sx), t = std::max(0, -sy);
    const int r = std::min(a.width, DisplayWidth(x, DefaultScreen(x)) - sx);
    const int b = std::min(a.height, DisplayHeight(x, DefaultScreen(x)) - sy);
    area = {l, t, r - l, b - t};
    return area.w > 0 && area.h > 0;
}

// The program whose window is read, and where the window cannot be read any more (the
// program may put a new window in place of its first), its window is looked for again.
pid_t watched = -1;

// The pixels of a rectangle of the window, 32 bits each; empty when they cannot be read.
std::vector<uint32_t> pixels(Window& w, int x0, int y0, int width, int height)
{
    XImage* image = XGetImage(x, w, x0, y0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (image == nullptr && watched > 0) {
        const Window again = window_of(watched);
        if (again != 0 && again != w) {
            w = again;
            image = XGetImage(x, w, x0, y0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
        }
    }
    std::vector<uint32_t> out;
    if (image == nullptr)
        return out;
    out.resize(size_t(width) * size_t(height));
    for (int yy = 0; yy < height; ++yy)
        for (int xx = 0; xx < width; ++xx)
            out[size_t(yy) * width + xx] = uint32_t(XGetPixel(image, xx, yy));
    XDestroyImage(image);
    return out;
}

// Errors (a window gone while it was read) are expected while programs come and go.
int ignore_x_error(Display*, XErrorEvent*)
{
    return 0;
}

// Waits for the window of `pid`; 0 when the program ended first or none came in time.
Window wait_for_window(pid_t& pid, double seconds)
{
    const Clock::time_point start = Clock::now();
    while (ms_since(start) < seconds * 1000) {
        if (!still_running(pid))
            return 0;
        if (const Window w = window_of(pid))
            return w;
        sleep_s(POLL_GAP_S * 5);
    }
    return 0;
}

// The first run, left to settle: its picture, and the rows that show it has arrived.
struct Reference {
    Area area;
    std::vector<uint32_t> picture;
    std::vector<int> rows;
};

bool row_matches(Window& w, const Reference& ref, int row)
{
    const std::vector<uint32_t> got = pixels(w, ref.area.x, row, ref.area.w, 1);
    return got.size() == size_t(ref.area.w) &&
           std::equal(got.begin(), got.end(),
                      ref.picture.begin() + size_t(row - ref.area.y) * ref.area.w);
}

std::string take_reference(Window& w, pid_t& pid, Reference& ref)
{
    if (!visible_area(w, ref.area))
        return "the window is not on the screen";
    // Settled: the same picture twice, 200 ms apart.
    std::vector<uint32_t> last;
    const Clock::time_point start = Clock::now();
    for (;;) {
        sleep_s(0.2);
        if (!still_running(pid))
            return "the program ended at start-up";
        ref.picture = pixels(w, ref.area.x, ref.area.y, ref.area.w, ref.area.h);
        if (!ref.picture.empty() && ref.picture == last)
            break;
        if (ms_since(start) > 10000)
            return "the window's picture did not settle";
        last = ref.picture;
    }
    // Rows of more than one colour, spread over the window.
    std::vector<int> mixed;
    for (int row = 0; row < ref.area.h; ++row) {
        const auto first = ref.picture.begin() + size_t(row) * ref.area.w;
        if (std::any_of(first, first + ref.area.w, [&](uint32_t p) { return p != *first; }))
            mixed.push_back(row + ref.area.y);
    }
    if (mixed.empty())
        return "the window shows one colour only";
    for (int i = 0; i < PROBE_ROWS; ++i)
        ref.rows.push_back(mixed[mixed.size() * size_t(i) / PROBE_ROWS]);
    return "";
}

// Starts the program and times it to its first full picture; fills `w` with its window.
// A negative time when that failed.
double time_startup(const Reference& ref, pid_t& pid, Window& w, bool peer = false)
{
    const Clock::time_point start = Clock::now();
    pid = start_program(peer);
    watched = pid;
    w = wait_for_window(pid, 10);
    if (w == 0)
        return -1;
    Area area;
    if (!visible_area(w, area) || area.w != ref.area.w || area.h != ref.area.h ||
        area.x != ref.area.x || area.y != ref.area.y)
        return -2;
    size_t next = 0; // rows match from the top; a row once drawn stays so
    while (ms_since(start) < 10000) {
        if (row_matches(w, ref, ref.rows[next])) {
            if (++next == ref.rows.size())
                return ms_since(start);
            continue;
        }
        if (!still_running(pid))
            return -1;
        sleep_s(POLL_GAP_S);
    }
    return -1;
}

void send_key(KeySym key)
{
    const KeyCode code = XKeysymToKeycode(x, key);
    XTestFakeKeyEvent(x, code, True, CurrentTime);
    XTestFakeKeyEvent(x, code, False, CurrentTime);
    XFlush(x);
}

// A row the key changes, and what it holds before and after: found by pressing Right
// once and comparing the settled pictures.
struct KeyProbe {
    int row, x0, width;
    std::vector<uint32_t> before, after;
};

std::vector<uint32_t> settled(Window& w, const Area& a, const std::vector<uint32_t>& not_this)
{
    std::vector<uint32_t> last;
    const Clock::time_point start = Clock::now();
    while (ms_since(start) < 5000) {
        sleep_s(0.1);
        std::vector<uint32_t> now = pixels(w, a.x, a.y, a.w, a.h);
        if (!now.empty() && now == last && now != not_this)
            return now;
        last = std::move(now);
    }
    return {};
}

std::string find_key_probe(Window& w, const Area& a, const std::vector<uint32_t>& picture,
                           KeyProbe& probe)
{
    send_key(XK_Right);
    const std::vector<uint32_t> after = settled(w, a, picture);
    if (after.empty())
        return "Right changed nothing in the window";
    int best_row = -1, best_count = 0, best_l = 0, best_r = 0;
    for (int row = 0; row < a.h; ++row) {
        int count = 0, l = a.w, r = -1;
        for (int col = 0; col < a.w; ++col)
            if (picture[size_t(row) * a.w + col] != after[size_t(row) * a.w + col]) {
                ++count;
                l = std::min(l, col);
                r = std::max(r, col);
            }
        if (count > best_count) {
            best_count = count;
            best_row = row;
            best_l = l;
            best_r = r;
        }
    }
    probe.row = best_row + a.y;
    probe.x0 = best_l + a.x;
    probe.width = best_r - best_l + 1;
    const auto take = [&](const std::vector<uint32_t>& p) {
        const auto first = p.begin() + size_t(best_row) * a.w + best_l;
        return std::vector<uint32_t>(first, first + probe.width);
    };
    probe.before = take(picture);
    probe.after = take(after);
    send_key(XK_Left);
    if (settled(w, a, after) != picture)
        return "Left did not undo Right";
    return "";
}

// The time from each key to the window showing its change.
std::string time_keys(Window& w, const KeyProbe& probe, std::vector<double>& times)
{
    for (int i = 0; i < KEY_PRESSES; ++i) {
        const bool right = i % 2 == 0;
        const std::vector<uint32_t>& want = right ? probe.after : probe.before;
        const Clock::time_point start = Clock::now();
        send_key(right ? XK_Right : XK_Left);
        for (;;) {
            if (pixels(w, probe.x0, probe.row, probe.width, 1) == want)
                break;
            if (ms_since(start) > 2000)
                return "a key's change did not show within 2 s";
            sleep_s(POLL_GAP_S);
        }
        times.push_back(ms_since(start));
        sleep_s(KEY_GAP_MS * 1e-3);
    }
    return "";
}

// ---- the program's own time: CPU and wake-ups of all its threads ----

struct ProcessClock {
    double cpu_ns = 0;  // on a processor, all threads
    double wakeups = 0; // times a thread was put on a processor
};

ProcessClock process_clock(pid_t pid)
{
    ProcessClock c;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(tasks.c_str());
    if (dir == nullptr)
        return c;
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        FILE* f = std::fopen((tasks + "/" + e->d_name + "/schedstat").c_str(), "r");
        if (f == nullptr)
            continue;
        unsigned long long run = 0, wait = 0, slices = 0;
        if (std::fscanf(f, "%llu %llu %llu", &run, &wait, &slices) == 3) {
            c.cpu_ns += double(run);
            c.wakeups += double(slices);
        }
        std::fclose(f);
    }
    ::closedir(dir);
    return c;
}

struct Idle {
    double percent, wakeups_per_s;
};

// The program left alone for `seconds`, nothing moving.
Idle idle_of(pid_t pid, double seconds)
{
    const ProcessClock a = process_clock(pid);
    const Clock::time_point start = Clock::now();
    sleep_s(seconds);
    const double elapsed_ns = ms_since(start) * 1e6;
    const ProcessClock b = process_clock(pid);
    return {100 * (b.cpu_ns - a.cpu_ns) / elapsed_ns, (b.wakeups - a.wakeups) * 1e9 / elapsed_ns};
}

// The CPU time a key costs the program, in ms: `count` keys of `keys` in turn, each
// KEY_CPU_GAP_MS after the last, less what the program takes idle over as long.
constexpr int KEY_CPU_GAP_MS = 60;
double key_cpu_ms(pid_t pid, const std::vector<KeySym>& keys, int count, const Idle& idle)
{
    const ProcessClock a = process_clock(pid);
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < count; ++i) {
        send_key(keys[size_t(i) % keys.size()]);
        sleep_s(KEY_CPU_GAP_MS * 1e-3);
    }
    const double elapsed_ms = ms_since(start);
    const ProcessClock b = process_clock(pid);
    const double idle_ms = idle.percent / 100 * elapsed_ms;
    return std::max(0.0, (b.cpu_ns - a.cpu_ns) * 1e-6 - idle_ms) / count;
}

// F11 in and out of full screen: the time from the key to the window at its new size
// showing the picture it settles on (a row across its middle, as read once settled).
struct Settled {
    int w, h;
    std::vector<uint32_t> row;
};

bool window_size(Window w, int& width, int& height)
{
    XWindowAttributes a;
    if (!XGetWindowAttributes(x, w, &a))
        return false;
    width = a.width;
    height = a.height;
    return true;
}

Settled settle_after(Window& w, double seconds)
{
    sleep_s(seconds);
    Settled s{0, 0, {}};
    if (window_size(w, s.w, s.h))
        s.row = pixels(w, 0, s.h / 2, s.w, 1);
    return s;
}

double time_to(Window& w, const Settled& want, KeySym key)
{
    const Clock::time_point start = Clock::now();
    send_key(key);
    while (ms_since(start) < 2000) {
        int width = 0, height = 0;
        if (window_size(w, width, height) && width == want.w && height == want.h &&
            pixels(w, 0, height / 2, width, 1) == want.row)
            return ms_since(start);
        sleep_s(POLL_GAP_S);
    }
    return -1;
}

std::string time_full_screen(Window& w, std::vector<double>& times)
{
    const Settled windowed = settle_after(w, 0);
    send_key(XK_F11);
    const Settled full = settle_after(w, 0.5);
    if (full.w == windowed.w && full.h == windowed.h)
        return "F11 did not change the window's size";
    send_key(XK_F11);
    if (settle_after(w, 0.5).row != windowed.row)
        return "F11 again did not give the window its picture back";
    for (int i = 0; i < FULL_SCREEN_TOGGLES; ++i) {
        const double in = time_to(w, full, XK_F11);
        sleep_s(0.1);
        const double out = time_to(w, windowed, XK_F11);
        sleep_s(0.1);
        if (in < 0 || out < 0)
            return "a full-screen change did not settle within 2 s";
        times.push_back(in);
        times.push_back(out);
    }
    return "";
}

// The first run of filledit or its peer, left to settle, as the reference of its picture.
std::string reference_of(bool peer, Reference& ref)
{
    pid_t pid = start_program(peer);
    watched = pid;
    Window w = wait_for_window(pid, 20);
    if (w == 0) {
        end_process(pid, SIGKILL);
        return std::string(peer ? "the SDL peer" : "filledit") +
               ": no window appeared (a build without SDL2 has none; see " + install.root +
               "/window-stderr.txt)";
    }
    const std::string why = take_reference(w, pid, ref);
    end_process(pid, SIGKILL);
    return why;
}

double max_of(const std::vector<double>& v)
{
    return *std::max_element(v.begin(), v.end());
}

double min_of(const std::vector<double>& v)
{
    return *std::min_element(v.begin(), v.end());
}

// A key, then time for the screen it opens to settle.
void key_and_settle(KeySym key)
{
    send_key(key);
    sleep_s(0.5);
}

std::string measure(WindowTimes& result)
{
    if (!make_install())
        return "cannot make the installation in /tmp";
    x = XOpenDisplay(display_name.c_str());
    if (x == nullptr)
        return "cannot open the X display " + display_name;
    XSetErrorHandler(ignore_x_error);
    int event, error, major, minor;
    if (!XTestQueryExtension(x, &event, &error, &major, &minor))
        return "the X server has no XTEST extension";

    Reference ref, peer_ref;
    std::string why = reference_of(false, ref);
    if (why.empty())
        why = reference_of(true, peer_ref);
    if (!why.empty())
        return why;

    // filledit and its peer in turn, so that the machine's load falls on both alike.
    std::vector<double> startups, peer_startups;
    pid_t pid = -1;
    Window w = 0;
    for (int run = 0; run < STARTUP_RUNS; ++run) {
        for (bool peer : {true, false}) {
            const double ms = time_startup(peer ? peer_ref : ref, pid, w, peer);
            if (ms < 0) {
                end_process(pid, SIGKILL);
                return std::string(peer ? "the SDL peer: " : "filledit: ") +
                       (ms == -2 ? "the window came up at another size or place than before"
                                 : "a run showed no full picture within 10 s");
            }
            (peer ? peer_startups : startups).push_back(ms);
            if (peer || run < STARTUP_RUNS - 1)
                end_process(pid, SIGKILL);
        }
    }

    // The last run goes on: keys into it, with the input focus on its window.
    XSetInputFocus(x, w, RevertToParent, CurrentTime);
    XSync(x, False);
    KeyProbe probe;
    std::vector<double> keys, full_screen;
    why = find_key_probe(w, ref.area, ref.picture, probe);
    if (why.empty())
        why = time_keys(w, probe, keys);
    // Idle on each screen, and what a key costs the program.
    const char* screens[] = {"main screen", "pattern editor", "Resolution screen"};
    Idle idle[3] = {};
    if (why.empty()) {
        sleep_s(0.5);
        idle[0] = idle_of(pid, IDLE_S);
        result.key_marker_ms = key_cpu_ms(pid, {XK_Right, XK_Left}, KEY_CPU_PRESSES, idle[0]);
        result.key_page_ms = key_cpu_ms(pid, {XK_Next, XK_Prior}, KEY_CPU_PRESSES, idle[0]);
        key_and_settle(XK_m);
        idle[1] = idle_of(pid, IDLE_S);
        key_and_settle(XK_Escape);
        key_and_settle(XK_r);
        idle[2] = idle_of(pid, IDLE_S);
        key_and_settle(XK_Escape);
        why = time_full_screen(w, full_screen);
    }
    const bool ran = still_running(pid);
    end_process(pid, SIGTERM);
    if (!why.empty())
        return why;
    if (!ran)
        return "filledit ended while its keys and idle time were measured";

    result.startup_ms = median(startups);
    result.peer_startup_ms = median(peer_startups);
    result.key_to_present_ms = median(keys);
    result.fullscreen_settle_ms = median(full_screen);
    result.idle_percent = result.idle_wakeups = 0;
    for (const Idle& i : idle) {
        result.idle_percent = std::max(result.idle_percent, i.percent);
        result.idle_wakeups = std::max(result.idle_wakeups, i.wakeups_per_s);
    }
    char how[900];
    std::snprintf(
        how, sizeof how,
        "window on %s (%s): startup_ms the median of %d starts to the first full picture "
        "(%.1f to %.1f ms), the minimal SDL2 program's %.1f (%.1f to %.1f ms), started in "
        "turn; key_to_present_ms the median of %d Right and Left keys sent by XTEST to the "
        "marker's move showing (%.2f to %.2f ms); idle over %.0f s a screen, %% of a "
        "processor and wake-ups a second of all its threads (schedstat): %s %.3f %% %.1f, "
        "%s %.3f %% %.1f, %s %.3f %% %.1f; key_marker_ms and key_page_ms the CPU time of %d "
        "Right/Left and PgDn/PgUp keys %d ms apart, less idle, each; fullscreen_settle_ms "
        "the median of %zu F11 into and out of full screen to the window at its size with "
        "its picture (%.1f to %.1f ms)",
        display_name.c_str(), xvfb > 0 ? "an Xvfb of its own" : "DISPLAY", STARTUP_RUNS,
        min_of(startups), max_of(startups), result.peer_startup_ms, min_of(peer_startups),
        max_of(peer_startups), KEY_PRESSES, min_of(keys), max_of(keys), IDLE_S, screens[0],
        idle[0].percent, idle[0].wakeups_per_s, screens[1], idle[1].percent, idle[1].wakeups_per_s,
        screens[2], idle[2].percent, idle[2].wakeups_per_s, KEY_CPU_PRESSES, KEY_CPU_GAP_MS,
        full_screen.size(), min_of(full_screen), max_of(full_screen));
    result.how = how;
    return "";
}

} // namespace

WindowTimes measure_window()
{
    WindowTimes result;
    if (on_path("Xvfb")) {
        display_name = start_xvfb();
        if (display_name.empty()) {
            end_process(xvfb, SIGTERM);
            result.how = "Xvfb did not start";
            return result;
        }
    } else if (const char* d = std::getenv("DISPLAY"); d != nullptr && *d != '\0') {
        display_name = d;
    } else {
        result.how = "no X server (Xvfb is not installed and DISPLAY is not set)";
        return result;
    }
    const std::string why = measure(result);
    if (x != nullptr) {
        XCloseDisplay(x);
        x = nullptr;
    }
    end_process(xvfb, SIGTERM);
    result.ok = why.empty();
    if (!result.ok)
        result.how = why;
    return result;
}

#endif
