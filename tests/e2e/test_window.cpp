// The window host end to end: filledit runs in a real window on an Xvfb server that
// each test starts for itself, keys are typed into the window with xdotool, and the
// library file shows what was done. Also: the mouse in the pattern editor, signals
// that end a run saving the edit, waiting that costs next to no processor time,
// start-up messages that wait for Enter on standard input, and without a display
// the window host saying so and the run ending with status 5.
#include "tests/e2e/harness.h"
#include "tests/support/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Clock = std::chrono::steady_clock;

#if defined(__SANITIZE_ADDRESS__)
constexpr double SANITIZER_SLOWDOWN = 3;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr double SANITIZER_SLOWDOWN = 3;
#else
constexpr double SANITIZER_SLOWDOWN = 1;
#endif
#else
constexpr double SANITIZER_SLOWDOWN = 1;
#endif

void sleep_ms(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Waits for `pid` to end within `seconds`; kills it if it does not. The exit
// status, 128 + signal, or -1 when it had to be killed.
int wait_for(pid_t pid, double seconds)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(int(seconds * 1000));
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (done < 0)
            return -1;
        if (Clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        sleep_ms(5);
    }
}

// Processor time (user + system) that process `pid` has used, in seconds.
double cpu_seconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string f;
    unsigned long long utime = 0, stime = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int field = 3; field <= 15 && fields >> f; ++field) {
        if (field == 14)
            utime = std::stoull(f);
        if (field == 15)
            stime = std::stoull(f);
    }
    return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

// The window's pixels as the X server has them (a PPM from ImageMagick's import).
struct Capture {
    int width = 0, height = 0;
    std::string rgb; // 3 bytes a pixel, rows top down
    uint32_t at(int x, int y) const
    {
        const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 3;
        return uint32_t(uint8_t(rgb[i])) << 16 | uint32_t(uint8_t(rgb[i + 1])) << 8 |
               uint8_t(rgb[i + 2]);
    }
};

struct Rect {
    int x, y, w, h;
};

// Where the window puts a framebuffer of fb_w x fb_h in a window of w x h: the
// largest whole multiple within 5 % of 4:3 that fills at least two thirds of the
// exact 4:3, else the exact 4:3 (as large as fits), centred.
Rect picture_in(int w, int h, int fb_w = 640, int fb_h = 200)
{
    const Rect exact = w * 3 > h * 4 ? Rect{(w - h * 4 / 3) / 2, 0, h * 4 / 3, h}
                                     : Rect{0, (h - w * 3 / 4) / 2, w, w * 3 / 4};
    int64_t best_w = 0, best_h = 0;
    for (int64_t sx = 1; sx * fb_w <= w; ++sx)
        for (int64_t sy = 1; sy * fb_h <= h; ++sy) {
            const int64_t pw = sx * fb_w, ph = sy * fb_h;
            if (std::llabs(3 * pw - 4 * ph) * 20 <= 4 * ph && pw * ph > best_w * best_h) {
                best_w = pw;
                best_h = ph;
            }
        }
    if (best_w == 0 || best_w * best_h * 3 < int64_t(exact.w) * exact.h * 2)
        return exact;
    return {int(w - best_w) / 2, int(h - best_h) / 2, int(best_w), int(best_h)};
}

// The 16 colours of the EGA/VGA default palette, as the screenshots index them.
constexpr uint8_t EGA[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

// One window pixel of an axis `to` pixels long showing `from` framebuffer pixels: the
// framebuffer pixel it starts in and the part of it (0..1) that the next one covers.
struct Cover {
    int from;
    double next;
};
std::vector<Cover> covers(int from, int to)
{
    std::vector<Cover> c(static_cast<size_t>(to));
    for (int x = 0; x < to; ++x) {
        const double u0 = double(x) * from / to, u1 = double(x + 1) * from / to;
        const int a = int(u0);
        c[size_t(x)] = {std::min(a, from - 1),
                        to >= from && u1 > a + 1 ? (u1 - (a + 1)) / (u1 - u0) : 0};
    }
    return c;
}

// What is wrong with `c` as the raw screenshot `shot` shown in `r`, with black
// around it; "" when nothing. Every framebuffer pixel must cover the same span of
// window pixels: each window pixel shows the framebuffer pixels it covers, in
// proportion, so that a pixel is a run of whole window pixels with at most one
// blended window pixel at each edge (none at a whole multiple). Colours may be off
// by the rounding of a blend.
std::string picture_mismatch(const Capture& c, const Screen& shot, const Rect& r)
{
    if (shot.width <= 0 || c.width < r.x + r.w || c.height < r.y + r.h)
        return "a capture of " + std::to_string(c.width) + "x" + std::to_string(c.height);
    const std::vector<Cover> across = covers(shot.width, r.w), down = covers(shot.height, r.h);
    int blended_columns = 0;
    for (const Cover& a : across)
        blended_columns += a.next > 0;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const auto at = [&] {
                return " at " + std::to_string(x) + "," + std::to_string(y) + " of a picture " +
                       std::to_string(r.w) + "x" + std::to_string(r.h) + "+" + std::to_string(r.x) +
                       "+" + std::to_string(r.y);
            };
            const uint32_t seen = c.at(x, y);
            if (x < r.x || x >= r.x + r.w || y < r.y || y >= r.y + r.h) {
                if (seen != 0)
                    return "not black outside the picture" + at();
                continue;
            }
            const Cover& cx = across[size_t(x - r.x)];
            const Cover& cy = down[size_t(y - r.y)];
            const int x2 = std::min(cx.from + 1, shot.width - 1);
            const int y2 = std::min(cy.from + 1, shot.height - 1);
            for (int channel = 0; channel < 3; ++channel) {
                const auto v = [&](int sx, int sy) {
                    return double(EGA[shot.at(sx, sy) & 15][channel]);
                };
                const double top = v(cx.from, cy.from) * (1 - cx.next) + v(x2, cy.from) * cx.next;
                const double bottom = v(cx.from, y2) * (1 - cx.next) + v(x2, y2) * cx.next;
                const double want = top * (1 - cy.next) + bottom * cy.next;
                const double got = double((seen >> (16 - 8 * channel)) & 0xFF);
                if (std::abs(got - want) > 3)
                    return "the picture differs" + at() + ": " + std::to_string(int(got)) +
                           " where " + std::to_string(int(want)) + " (the screenshot's " +
                           std::to_string(cx.from) + "," + std::to_string(cy.from) + ", " +
                           std::to_string(blended_columns) + " blended columns)";
            }
        }
    return "";
}

// Starts the program and waits for its window; a build without SDL has none.
#define WINDOW_UP()                                                                                \
    do {                                                                                           \
        start_program();                                                                           \
        Start started = window_up();                                                               \
        /* About once in 700 runs on a crowded machine the program cannot reach the */             \
        /* test's fresh X server at all; that is the server's start, so once more.   */            \
        if (started == Start::ended && err().find("cannot open a window") != std::string::npos) {  \
            start_program();                                                                       \
            started = window_up();                                                                 \
        }                                                                                          \
        if (started == Start::no_sdl)                                                              \
            GTEST_SKIP() << "built without SDL2";                                                  \
        ASSERT_EQ(started, Start::up) << "no window appeared; stderr: " << err();                  \
    } while (0)

class WindowHost : public ::testing::Test {
protected:
    Install install;
    std::string library_path;
    pid_t xvfb = -1;
    pid_t program = -1;
    int stdin_writer = -1;
    std::string display;
    std::string window_id;

    void SetUp() override
    {
        if (!on_path("Xvfb") || !on_path("xdotool"))
            GTEST_SKIP() << "Xvfb and xdotool are needed (scripts/install-deps test)";
        install = make_install();
        ASSERT_EQ(::mkdir((install.root + "/home").c_str(), 0755), 0); // the user's home
        library_path = install.work_dir + "/TALVO.FIL";
        write_bytes(library_path, library_bytes(5));
        ASSERT_TRUE(start_xvfb()) << "Xvfb did not start";
    }

    void TearDown() override
    {
        if (stdin_writer >= 0)
            ::close(stdin_writer);
        if (program > 0) {
            ::kill(program, SIGKILL);
            ::waitpid(program, nullptr, 0);
        }
        if (manager > 0) {
            ::kill(manager, SIGKILL);
            ::waitpid(manager, nullptr, 0);
        }
        if (xvfb > 0) {
            ::kill(xvfb, SIGTERM);
            if (wait_for(xvfb, 5) < 0)
                forget_killed_xvfb();
        }
        if (!install.root.empty())
            remove_install(install);
    }

    std::string screen = "1024x768x24"; // a fixture may choose another before SetUp
    bool start_xvfb() { return ::start_xvfb(screen.c_str(), xvfb, display); }

    // A killed Xvfb leaves its lock file and socket behind. Two servers starting at
    // once may both take such a stale lock for their own, and then one of them has
    // no socket, and a test's program no display: they go with the server.
    void forget_killed_xvfb()
    {
        const std::string number = display.substr(1);
        const Bytes lock = read_bytes("/tmp/.X" + number + "-lock");
        if (std::atoi(std::string(lock.begin(), lock.end()).c_str()) == xvfb) {
            ::unlink(("/tmp/.X11-unix/X" + number).c_str());
            ::unlink(("/tmp/.X" + number + "-lock").c_str());
        }
        xvfb = -1;
    }

    // Starts the window manager `name` (evilwm or openbox) on the test's display and
    // waits until it is up; it ends with the test.
    pid_t manager = -1;
    std::string manager_name; // "" for none
    void run_manager(const std::string& name)
    {
        manager_name = name;
        // Openbox with a configuration of the test's own: none of the desktop's keys.
        const std::string config = install.root + "/openbox.xml";
        const std::string text = "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">"
                                 "<focus><focusNew>yes</focusNew></focus>"
                                 "<desktops><number>1</number></desktops>"
                                 "</openbox_config>\n";
        write_bytes(config, Bytes(text.begin(), text.end()));
        // Up once it says so on the root window, as the desktop standard asks; one that
        // ended on the way is started again.
        const std::string log = install.root + "/manager.txt";
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        int ended = 0, status = 0;
        start_manager(name, config, log);
        while (x_command({"wmctrl", "-m"}, 10).find("Name: ") == std::string::npos) {
            const Bytes said = read_bytes(log);
            ASSERT_LT(Clock::now(), deadline)
                << "the window manager did not start; it ended " << ended << " times, last "
                << status << ", saying: " << std::string(said.begin(), said.end());
            if (::waitpid(manager, &status, WNOHANG) == manager) {
                ++ended;
                start_manager(name, config, log);
            }
            sleep_ms(50);
        }
    }

    void start_manager(const std::string& name, const std::string& config, const std::string& log)
    {
        manager = ::fork();
        if (manager == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::setenv("DISPLAY", display.c_str(), 1);
            ::setenv("HOME", install.root.c_str(), 1); // no settings of the user's
            const int null = ::open("/dev/null", O_RDWR);
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            ::dup2(null, 0);
            ::dup2(out, 1);
            ::dup2(out, 2);
            if (name == "openbox")
                ::execlp("openbox", "openbox", "--sm-disable", "--config-file", config.c_str(),
                         static_cast<char*>(nullptr));
            else // the X server's built-in font: no font package needed
                ::execlp("evilwm", "evilwm", "-fn", "fixed", static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }

    // Runs a command with DISPLAY set, waiting at most `seconds`; its standard
    // output, or "" when it failed.
    std::string x_command(const std::vector<std::string>& args, double seconds = 20)
    {
        const std::string out_path = install.root + "/x_command.txt";
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setenv("DISPLAY", display.c_str(), 1);
            const int null = ::open("/dev/null", O_RDWR);
            const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(null, 0);
            ::dup2(out, 1);
            ::dup2(null, 2);
            std::vector<char*> argv;
            for (const auto& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        const int status = wait_for(pid, seconds);
        const Bytes out = read_bytes(out_path);
        return status == 0 ? std::string(out.begin(), out.end()) : std::string();
    }

    std::vector<std::pair<std::string, std::string>> program_env; // more for the program

    // Starts filledit in a window on the test's display. Its standard input is at
    // its end, or with `stdin_pipe` a pipe that the test writes to (stdin_writer).
    void start_program(bool stdin_pipe = false)
    {
        const std::string out_path = install.root + "/stdout.txt";
        const std::string err_path = install.root + "/stderr.txt";
        int fds[2] = {-1, -1};
        if (stdin_pipe && ::pipe(fds) != 0)
            return;
        program = ::fork();
        if (program == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::chdir(install.course_dir.c_str()) != 0)
                ::_exit(126);
            ::setenv("TALVO_VIDEO", "window", 1);
            ::setenv("TALVO_DRIVE_C", install.drive_c.c_str(), 1);
            ::setenv("DISPLAY", display.c_str(), 1);
            ::setenv("SDL_VIDEODRIVER", "x11", 1);
            ::setenv("XDG_STATE_HOME", (install.root + "/state").c_str(), 1);
            ::setenv("XDG_PICTURES_DIR", (install.root + "/pictures").c_str(), 1);
            ::setenv("HOME", (install.root + "/home").c_str(), 1); // no folder of the user's
            ::unsetenv("FILLEDIT_SCALE");
            ::unsetenv("GDK_SCALE");
            for (const auto& [name, value] : program_env)
                ::setenv(name.c_str(), value.c_str(), 1);
            ::unsetenv("WAYLAND_DISPLAY");
            ::unsetenv("TALVO_SCRIPT");
            ::unsetenv("TCFG");
            ::unsetenv("FILLEDIT_FAULT");
            // The X, D-Bus and GL libraries keep a little memory to the end; the
            // program's own leaks are checked by every headless run.
            const char* asan = std::getenv("ASAN_OPTIONS");
            const std::string options = std::string(asan ? asan : "") + ":detect_leaks=0";
            ::setenv("ASAN_OPTIONS", options.c_str(), 1);
            if (stdin_pipe)
                ::close(fds[1]);
            const int in = stdin_pipe ? fds[0] : ::open("/dev/null", O_RDONLY);
            const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(err, 2);
            ::execl(FILLEDIT_BIN, FILLEDIT_BIN, "cXDEMO", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (stdin_pipe) {
            ::close(fds[0]);
            stdin_writer = fds[1];
        }
    }

    bool still_running()
    {
        if (program > 0 && ::waitpid(program, nullptr, WNOHANG) == program)
            program = -1; // ended (and reaped)
        return program > 0;
    }

    enum class Start { up, ended, no_window, no_sdl };

    // Waits until the program's window is on the screen and gives it the focus.
    Start window_up()
    {
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < deadline) {
            int status = 0;
            if (::waitpid(program, &status, WNOHANG) == program) {
                program = -1;
                return err().find("this build has no SDL2") != std::string::npos ? Start::no_sdl
                                                                                 : Start::ended;
            }
            const std::string id =
                x_command({"xdotool", "search", "--onlyvisible", "--name", "^filledit"}, 10);
            if (!id.empty()) {
                window_id = id.substr(0, id.find('\n'));
                x_command({"xdotool", "windowfocus", "--sync", window_id}, 10);
                return Start::up;
            }
            sleep_ms(50);
        }
        return Start::no_window;
    }

    void keys(const std::vector<std::string>& names)
    {
        std::vector<std::string> args = {"xdotool", "key", "--delay", "40"};
        args.insert(args.end(), names.begin(), names.end());
        x_command(args);
    }

    // Waits (up to 5 s: a loaded machine may be slow) until a window's title matches
    // the regular expression `words`.
    bool title_has(const std::string& words)
    {
        for (int i = 0; i < 50; ++i) {
            if (!x_command({"xdotool", "search", "--name", words}).empty())
                return true;
            sleep_ms(100);
        }
        return false;
    }

    int finish(double seconds = 30)
    {
        const int status = wait_for(program, seconds);
        program = -1;
        return status;
    }

    // Starts the program on a machine it refuses (level 0), its standard input a
    // pipe, and gives it time to reach the wait for Enter; false when built without SDL2.
    bool start_waiting_for_enter()
    {
        InstallOptions o;
        o.resolution_level = 0;
        remove_install(install);
        install = make_install(o);
        start_program(true);
        sleep_ms(700);
        return still_running() || err().find("this build has no SDL2") == std::string::npos;
    }

    // In the pattern editor: right 40 mickeys (a cell), left click sets (1,0); down
    // 80 mickeys (40 pixels down, a cell) and left 40, right click clears (0,1) after
    // a left click set it. Then leaves and quits, and checks the library. A picture
    // `wide` window pixels across takes wide / 640 times the motion for a mickey.
    void mouse_sets_and_clears_cells(int wide = 640)
    {
        keys({"m"});
        ASSERT_TRUE(title_has("pointer held"));
        const auto pixels = [&](int mickeys) { return std::to_string(mickeys * wide / 640); };
        x_command({"xdotool", "mousemove_relative", "--", pixels(40), "0"});
        sleep_ms(200);
        x_command({"xdotool", "click", "1"});
        sleep_ms(200);
        x_command({"xdotool", "mousemove_relative", "--", pixels(-40), pixels(80)});
        sleep_ms(200);
        x_command({"xdotool", "click", "1"});
        sleep_ms(200);
        x_command({"xdotool", "click", "3"});
        sleep_ms(300);
        keys({"Escape", "q"});
        EXPECT_EQ(finish(), 0) << err();
        Bytes expected = library_bytes(5);
        expected[2] = uint8_t(pattern_bytes(1)[0] | 0x40);
        expected[2 + 2] = uint8_t(pattern_bytes(1)[2] & ~0x80);
        EXPECT_EQ(read_bytes(library_path), expected);
    }

    // Asks the manager to close the window, as its close button does: Openbox through
    // the desktop standard's request (wmctrl -c), evilwm by its own key, Ctrl+Alt+Escape
    // (it leaves wmctrl's request unanswered).
    void close_window()
    {
        if (manager_name == "evilwm")
            keys({"ctrl+alt+Escape"});
        else
            x_command({"wmctrl", "-i", "-c", window_id});
    }

    // Asks the manager to make the window w x h: Openbox through the desktop
    // standard's request (wmctrl -e), evilwm (which leaves that unanswered) through
    // the window's own configure requests, which it grants, as the X server does
    // without a manager; the picture is read back from the screen, so the window
    // must be on it.
    void resize_window(int w, int h)
    {
        if (manager_name != "openbox") { // evilwm leaves it where it is: on the screen first
            x_command({"xdotool", "windowmove", window_id, "0", "0"});
            x_command({"xdotool", "windowsize", window_id, std::to_string(w), std::to_string(h)});
        } else {
            x_command({"wmctrl", "-i", "-r", window_id, "-e",
                       "0,-1,-1," + std::to_string(w) + "," + std::to_string(h)});
        }
    }

    // The window's size as the server has it, "WxH".
    std::string size()
    {
        const std::string g = x_command({"xdotool", "getwindowgeometry", window_id});
        const size_t at = g.find("Geometry: ");
        return at == std::string::npos ? "" : g.substr(at + 10, g.find('\n', at) - at - 10);
    }

    // Waits (up to 10 s: a loaded machine may be slow) until the window is w x h.
    bool size_becomes(int w, int h)
    {
        const std::string want = std::to_string(w) + "x" + std::to_string(h);
        for (int i = 0; i < 100; ++i) {
            if (size() == want)
                return true;
            sleep_ms(100);
        }
        return false;
    }

    Capture capture()
    {
        Capture c;
        const std::string ppm = x_command({"import", "-window", window_id, "-depth", "8", "ppm:-"});
        std::istringstream in(ppm);
        std::string magic;
        int depth = 0;
        if (!(in >> magic >> c.width >> c.height >> depth) || magic != "P6" || depth != 255)
            return Capture{};
        in.get(); // the one white space before the pixels
        c.rgb = ppm.substr(size_t(in.tellg()));
        if (c.rgb.size() < size_t(c.width) * size_t(c.height) * 3)
            return Capture{};
        return c;
    }

    // Waits (up to 20 s) until the window shows `shot` fitted to w x h; what was
    // wrong at the end, or "".
    std::string picture_becomes(const Screen& shot, int w, int h)
    {
        std::string wrong;
        for (int i = 0; i < 100; ++i) {
            const Capture c = capture();
            wrong = c.width != w || c.height != h
                        ? "a window of " + std::to_string(c.width) + "x" + std::to_string(c.height)
                        : picture_mismatch(c, shot, picture_in(w, h, shot.width, shot.height));
            if (wrong.empty())
                return "";
            sleep_ms(200);
        }
        return wrong;
    }

    // Shift+F12's screenshot: the framebuffer, one pixel a pixel.
    Screen screenshot()
    {
        const std::string said = "filledit: screenshot saved as ";
        const auto count = [&](const std::string& e) {
            size_t n = 0;
            for (size_t at = e.find(said); at != std::string::npos; at = e.find(said, at + 1))
                ++n;
            return n;
        };
        const size_t before = count(err());
        keys({"shift+F12"});
        for (int i = 0; i < 100; ++i) {
            const std::string e = err();
            const size_t at = e.rfind(said);
            if (count(e) > before && e.find('\n', at) != std::string::npos)
                return read_screen(e.substr(at + said.size(), e.find('\n', at) - at - said.size()));
            sleep_ms(100);
        }
        ADD_FAILURE() << "no screenshot; stderr: " << err();
        return Screen{};
    }

    std::string err() const
    {
        const Bytes b = read_bytes(install.root + "/stderr.txt");
        return std::string(b.begin(), b.end());
    }

    // The library as written: pattern 1 with the given first byte, the rest as made.
    static Bytes library_with_first_byte(uint8_t first)
    {
        Bytes b = library_bytes(5);
        b[2] = first;
        return b;
    }
};

TEST_F(WindowHost, KeysTypedIntoTheWindowEditAndQuitSaves)
{
    WINDOW_UP();
    // Modify pattern 1, one cell right, set it, leave the editor, quit.
    keys({"m", "Right", "f", "Escape", "q"});
    EXPECT_EQ(finish(), 0) << err();
    const uint8_t first = uint8_t(pattern_bytes(1)[0] | 0x40);
    EXPECT_EQ(read_bytes(library_path), library_with_first_byte(first));
    EXPECT_EQ(read_bytes(install.course), course_bytes(736));
}

TEST_F(WindowHost, MouseInThePatternEditor)
{
    WINDOW_UP();
    keys({"m"});
    ASSERT_TRUE(title_has("pointer held")); // the editor has the mouse, the window the pointer
    // A left click sets (0,0); 40 window pixels right on the 640-wide picture are
    // 40 mickeys, beyond the editor's 20 pixels: a step to (1,0), set by a click.
    x_command({"xdotool", "click", "1"});
    sleep_ms(300);
    x_command({"xdotool", "mousemove_relative", "--", "40", "0"});
    sleep_ms(300);
    x_command({"xdotool", "click", "1"});
    sleep_ms(300);
    keys({"Escape", "q"});
    EXPECT_EQ(finish(), 0) << err();
    const uint8_t first = uint8_t(pattern_bytes(1)[0] | 0xC0);
    EXPECT_EQ(read_bytes(library_path), library_with_first_byte(first));
}

// A pointer motion and a click right after it, read by the program together (it stood
// still while both came): the editor still sees the motion first and sets the cell the
// motion reached, (1,0), not the one it left.
TEST_F(WindowHost, AClickReadTogetherWithTheMotionBeforeItFollowsTheMotion)
{
    WINDOW_UP();
    keys({"m"});
    ASSERT_TRUE(title_has("pointer held"));
    ASSERT_EQ(::kill(program, SIGSTOP), 0);
    x_command({"xdotool", "mousemove_relative", "--", "40", "0"});
    x_command({"xdotool", "click", "1"});
    sleep_ms(200);
    ASSERT_EQ(::kill(program, SIGCONT), 0);
    sleep_ms(500);
    keys({"Escape", "q"});
    EXPECT_EQ(finish(), 0) << err();
    const uint8_t first = uint8_t(pattern_bytes(1)[0] | 0x40);
    EXPECT_EQ(read_bytes(library_path), library_with_first_byte(first));
}

TEST_F(WindowHost, SigtermInThePatternEditorSavesTheEdit)
{
    WINDOW_UP();
    keys({"m", "f"});
    sleep_ms(1500); // the keys are taken in while the editor polls
    ASSERT_EQ(::kill(program, SIGTERM), 0);
    EXPECT_EQ(finish(10), 0) << err();
    const uint8_t first = uint8_t(pattern_bytes(1)[0] | 0x80);
    EXPECT_EQ(read_bytes(library_path), library_with_first_byte(first));
}

TEST_F(WindowHost, SighupOnTheMainScreenEndsAsQuit)
{
    WINDOW_UP();
    keys({"Right", "m", "f", "Escape"});
    sleep_ms(1000);
    ASSERT_EQ(::kill(program, SIGHUP), 0);
    EXPECT_EQ(finish(10), 0) << err();
    Bytes expected = library_bytes(5);
    expected[2 + 32] = uint8_t(pattern_bytes(2)[0] | 0x80);
    EXPECT_EQ(read_bytes(library_path), expected);
}

TEST_F(WindowHost, SigtermEndsTheRunAtOnce)
{
    WINDOW_UP();
    keys({"Right", "m", "f", "Escape"});
    sleep_ms(800); // the main screen waits for a key, asleep
    const auto sent = Clock::now();
    ASSERT_EQ(::kill(program, SIGTERM), 0);
    EXPECT_EQ(finish(10), 0) << err();
    // The host wakes at once; without that it would sleep out its 1 s wait. The bound
    // leaves room for a loaded machine and the sanitizers' slower saving.
    EXPECT_LT(Clock::now() - sent, std::chrono::milliseconds(600));
    Bytes expected = library_bytes(5);
    expected[2 + 32] = uint8_t(pattern_bytes(2)[0] | 0x80);
    EXPECT_EQ(read_bytes(library_path), expected);
}

TEST_F(WindowHost, LosingTheDisplayEndsAsClosingDoes)
{
    WINDOW_UP();
    keys({"m", "f", "Escape"});
    sleep_ms(1500);
    ::kill(xvfb, SIGKILL);
    ::waitpid(xvfb, nullptr, 0);
    forget_killed_xvfb();
    EXPECT_EQ(finish(10), 0) << err();
    EXPECT_NE(err().find("the display went away"), std::string::npos) << err();
    EXPECT_EQ(read_bytes(library_path),
              library_with_first_byte(uint8_t(pattern_bytes(1)[0] | 0x80)));
    EXPECT_EQ(read_bytes(install.course), course_bytes(736));
}

TEST_F(WindowHost, TitleNamesTheCourseTheLibraryAndTheMode)
{
    WINDOW_UP();
    sleep_ms(300);
    EXPECT_NE(x_command({"xdotool", "search", "--name", "^filledit - DEMO - TALVO.FIL - Med$"}),
              "");
    // Resolution: Vhi, and back on the main screen the pointer is free again.
    keys({"r", "Right", "Right", "Return"});
    std::string title;
    for (int i = 0; i < 50 && title != "filledit - DEMO - TALVO.FIL - Vhi\n"; ++i) {
        sleep_ms(100);
        title = x_command({"xdotool", "getwindowname", window_id});
    }
    EXPECT_EQ(title, "filledit - DEMO - TALVO.FIL - Vhi\n");
    keys({"q"});
    EXPECT_EQ(finish(), 0) << err();
}

TEST_F(WindowHost, MouseSetsAndClearsCellsInMickeys)
{
    WINDOW_UP();
    mouse_sets_and_clears_cells();
}

TEST_F(WindowHost, FullScreenWithoutAWindowManagerAndBack)
{
    // The test's X server has no window manager: F11 makes the window take the whole
    // 1024 x 768 screen itself, F11 again gives back its first place and size (the
    // exact 4:3 in 90 % of the screen, 921 x 690), and the next run starts there.
    WINDOW_UP();
    auto geometry = [&] {
        const std::string g = x_command({"xdotool", "getwindowgeometry", window_id});
        return g.substr(g.find("Geometry: ") == std::string::npos ? 0 : g.find("Geometry: "));
    };
    // Waits (a loaded machine may be slow) until the geometry reads `size`.
    auto becomes = [&](const std::string& size) {
        for (int i = 0; i < 50; ++i) {
            if (geometry().find("Geometry: " + size) != std::string::npos)
                return true;
            sleep_ms(100);
        }
        return false;
    };
    EXPECT_TRUE(becomes("921x690")) << geometry();
    const std::string before = geometry();
    keys({"F11"});
    EXPECT_TRUE(becomes("1024x768")) << geometry();
    keys({"F11"});
    EXPECT_TRUE(becomes("921x690")) << geometry();
    sleep_ms(200);
    EXPECT_EQ(geometry(), before);
    keys({"q"});
    EXPECT_EQ(finish(), 0) << err();
    const Bytes state = read_bytes(install.root + "/state/filledit/window");
    EXPECT_NE(std::string(state.begin(), state.end()).find(" 921 690 1 0 1\n"), std::string::npos);
}

// Width, height and colour type of a PNG file, from its header; all 0 when it is none.
struct PngHead {
    int width = 0, height = 0, colour_type = -1;
};
PngHead png_head(const std::string& path)
{
    const Bytes b = read_bytes(path);
    if (b.size() < 26 || b[1] != 'P' || b[2] != 'N' || b[3] != 'G')
        return PngHead{};
    const auto be32 = [&](size_t at) {
        return int(uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 |
                   b[at + 3]);
    };
    return {be32(16), be32(20), b[25]};
}

TEST_F(WindowHost, F12SavesWhatTheWindowShowsIntoTheFolderUserDirsNames)
{
    // The usual desktop: XDG_PICTURES_DIR only in ~/.config/user-dirs.dirs (the one
    // in the environment names no folder). F12 saves the picture as the window
    // shows it, 4:3; Shift+F12 the framebuffer, one pixel a pixel.
    const std::string home = install.root + "/home";
    for (const char* folder : {"/.config", "/Bilder"})
        ASSERT_EQ(::mkdir((home + folder).c_str(), 0755), 0);
    const std::string dirs = "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
    write_bytes(home + "/.config/user-dirs.dirs", Bytes(dirs.begin(), dirs.end()));
    WINDOW_UP();
    keys({"F12"});
    ASSERT_TRUE(title_has("screenshot " + home + "/Bilder/filledit-"));
    keys({"shift+F12"});
    ASSERT_TRUE(title_has("screenshot " + home + "/Bilder/filledit-.*-raw"));
    keys({"q"});
    EXPECT_EQ(finish(), 0) << err();
    std::vector<std::string> said;
    const std::string e = err(), words = "filledit: screenshot saved as ";
    for (size_t at = e.find(words); at != std::string::npos; at = e.find(words, at + 1))
        said.push_back(e.substr(at + words.size(), e.find('\n', at) - at - words.size()));
    ASSERT_EQ(said.size(), 2u) << e;
    EXPECT_EQ(said[0].rfind(home + "/Bilder/filledit-", 0), 0u) << "an absolute path: " << e;
    const PngHead shown = png_head(said[0]);
    EXPECT_EQ(shown.width, 920); // the 921 x 690 window's exact 4:3
    EXPECT_EQ(shown.height, 690);
    EXPECT_EQ(shown.colour_type, 2) << "RGB";
    const Screen raw = read_screen(said[1]);
    EXPECT_EQ(raw.width, 640);
    EXPECT_EQ(raw.height, 200);
    EXPECT_EQ(read_bytes(library_path), library_bytes(5)) << "F12 is no key of the program's";
}

TEST_F(WindowHost, F12WithoutAPicturesFolderTakesPicturesInTheHomeFolder)
{
    WINDOW_UP();
    keys({"F12"});
    ASSERT_TRUE(title_has("screenshot " + install.root + "/home/Pictures/filledit-"));
    keys({"q"});
    EXPECT_EQ(finish(), 0) << err();
    EXPECT_EQ(err().find("saved as ./"), std::string::npos) << "never the course folder";
}

TEST_F(WindowHost, TheTitleSaysWhenThePointerIsHeldAndCtrlAltFreesIt)
{
    WINDOW_UP();
    keys({"m"});
    EXPECT_TRUE(title_has("pointer held, Ctrl\\+Alt frees it"));
    keys({"ctrl+alt"});
    EXPECT_TRUE(title_has("click to hold the pointer"));
    // Freed, the pointer's clicks do not reach the editor.
    x_command({"xdotool", "click", "3"});
    sleep_ms(200);
    keys({"Escape", "q"});
    EXPECT_EQ(finish(), 0) << err();
    EXPECT_EQ(read_bytes(library_path), library_bytes(5));
}

// Times the threads of process `pid` went to sleep and were woken (voluntary context
// switches, summed over its threads).
long wake_ups(pid_t pid)
{
    long total = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        std::ifstream in(task.path() / "status");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                total += std::atol(line.c_str() + 24);
    }
    return total;
}

// Processor time of process `pid`'s threads in nanoseconds, as the scheduler counts it.
double run_ns(pid_t pid)
{
    double total = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        std::ifstream in(task.path() / "schedstat");
        double ns = 0;
        if (in >> ns)
            total += ns;
    }
    return total;
}

TEST_F(WindowHost, WaitingCostsNoProcessorTime)
{
    WINDOW_UP();
    sleep_ms(500);
    const double main_start = cpu_seconds(program);
    const long main_woken = wake_ups(program);
    sleep_ms(3000);
    const double main_used = cpu_seconds(program) - main_start;
    const long main_wake_ups = wake_ups(program) - main_woken;

    keys({"m"});
    sleep_ms(500);
    const double editor_start = cpu_seconds(program);
    const long editor_woken = wake_ups(program);
    const double editor_ns = run_ns(program);
    sleep_ms(3000);
    const double editor_run_ms = (run_ns(program) - editor_ns) / 1e6;
    const double editor_used = cpu_seconds(program) - editor_start;
    const long editor_wake_ups = wake_ups(program) - editor_woken;

    keys({"Escape", "q"});
    EXPECT_EQ(finish(), 0) << err();
    // Idle the window costs well under 0.1 % of a core (doc/speed.md); a loop that
    // spins or wakes every millisecond costs tens of times that. The bound, 5 % over
    // the 3 seconds of each (15 % in a sanitizer build, whose every wake-up costs
    // more), leaves room for what a loaded machine adds to each wake-up.
    EXPECT_GE(main_used, 0.0);
    EXPECT_LT(main_used, 0.15 * SANITIZER_SLOWDOWN) << "main loop";
    EXPECT_LT(editor_used, 0.15 * SANITIZER_SLOWDOWN) << "pattern editor";
    // A screen that waits for a key sleeps until something happens: no wake-up at
    // all; so does a polling one that reads no clock (the pattern editor).
    EXPECT_LE(main_wake_ups, 2) << "main loop";
    EXPECT_LE(editor_wake_ups, 2) << "pattern editor";
    // Said, for the record: the figures doc/speed.md gives.
    std::fprintf(stderr,
                 "idle: main screen %ld wake-ups; pattern editor %ld wake-ups, %.2f ms of "
                 "processor time, in 3 s each\n",
                 main_wake_ups, editor_wake_ups, editor_run_ms);
}

// Refused at start-up: the message is on the PC's text screen in the window, where a
// user started from a menu looks (light grey text on black, 640 x 400 in 4:3), and
// waits there for Enter; standard input at its end (a launcher's) does not end it.
TEST_F(WindowHost, FatalErrorShowsOnTheTextScreenInTheWindow)
{
    InstallOptions o;
    o.resolution_level = 0;
    remove_install(install);
    install = make_install(o);
    start_program();
    const Start up = window_up();
    if (up == Start::no_sdl)
        GTEST_SKIP() << "built without SDL2";
    ASSERT_EQ(up, Start::up) << err();
    sleep_ms(300);
    ASSERT_TRUE(still_running()) << "the message waits for Enter in the window: " << err();
    EXPECT_EQ(err(), "filledit: Graphics resolution not supported\n");
    const Bytes out = read_bytes(install.root + "/stdout.txt");
    EXPECT_TRUE(out.empty()) << "the message is in the window, not on standard output";
    // The text is there: light grey pixels (colour 7, 0xAAAAAA) on black.
    const std::string ppm = x_command({"import", "-window", window_id, "-depth", "8", "ppm:-"});
    size_t grey = 0;
    for (size_t i = ppm.size() > 15 ? 15 : ppm.size(); i + 2 < ppm.size(); i += 3)
        grey +=
            uint8_t(ppm[i]) == 0xAA && uint8_t(ppm[i + 1]) == 0xAA && uint8_t(ppm[i + 2]) == 0xAA;
    if (on_path("import")) {
        EXPECT_GT(grey, 200u) << "no text in the window";
    }
    keys({"Return"});
    EXPECT_EQ(finish(10), 1) << err();
}

// In the window the keyboard is the window's: a line on standard input is no Enter.
TEST_F(WindowHost, FatalErrorTakesEnterFromTheWindow)
{
    if (!start_waiting_for_enter())
        GTEST_SKIP() << "built without SDL2";
    ASSERT_EQ(window_up(), Start::up) << err();
    ASSERT_EQ(::write(stdin_writer, "\n", 1), 1);
    keys({"x"}); // not Enter: the wait goes on
    sleep_ms(300);
    ASSERT_TRUE(still_running()) << err();
    keys({"Return"});
    EXPECT_EQ(finish(10), 1) << err();
}

TEST_F(WindowHost, SigtermWhileTheMessageWaitsForEnter)
{
    if (!start_waiting_for_enter())
        GTEST_SKIP() << "built without SDL2";
    ASSERT_TRUE(still_running()) << err();
    const auto sent = Clock::now();
    ASSERT_EQ(::kill(program, SIGTERM), 0);
    EXPECT_EQ(finish(10), 1) << err();
    EXPECT_LT(Clock::now() - sent, std::chrono::seconds(2));
}

// ---- Under a window manager ----

// The same window on an X server with a window manager, as on a desktop: the
// manager frames the window, grants full screen, resizes and closes it. Each test
// runs under a small manager (evilwm) and a fuller one (Openbox).
class WindowUnderAManager : public WindowHost, public ::testing::WithParamInterface<std::string> {
protected:
    void SetUp() override
    {
        WindowHost::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const std::string& name = GetParam();
        for (const std::string& tool : {name, std::string("wmctrl"), std::string("import")})
            if (!on_path(tool.c_str()))
                GTEST_SKIP() << tool << " is needed (Debian's " << name
                             << ", wmctrl and imagemagick)";
        run_manager(name);
    }
};

TEST_P(WindowUnderAManager, ClosingTheWindowEndsTheRunAsQuitDoes)
{
    // Through the manager (its close button, or wmctrl -c), on the main screen and in
    // the pattern editor: both files are saved and the run ends with status 0.
    for (const bool in_editor : {false, true}) {
        SCOPED_TRACE(in_editor ? "in the pattern editor" : "on the main screen");
        write_bytes(library_path, library_bytes(5));
        WINDOW_UP();
        keys({"m"});
        ASSERT_TRUE(title_has("pointer held")) << "in the editor";
        keys({"f", "Escape"}); // pattern 1's first pixel set, back on the main screen
        ASSERT_TRUE(title_has("^filledit - DEMO - TALVO.FIL - Med$"));
        if (in_editor) {
            keys({"m"});
            ASSERT_TRUE(title_has("pointer held"));
        }
        close_window();
        EXPECT_EQ(finish(), 0) << err();
        EXPECT_EQ(read_bytes(library_path),
                  library_with_first_byte(uint8_t(pattern_bytes(1)[0] | 0x80)));
        EXPECT_EQ(read_bytes(install.course), course_bytes(736));
    }
}

TEST_P(WindowUnderAManager, FullScreenIsTheManagersAndThePictureFillsIt)
{
    ASSERT_EQ(::mkdir((install.root + "/pictures").c_str(), 0755), 0);
    WINDOW_UP();
    ASSERT_TRUE(size_becomes(921, 690)) << size(); // the first size on a 1024 x 768 screen
    const Screen shot = screenshot();
    ASSERT_EQ(shot.width, 640);
    EXPECT_EQ(picture_becomes(shot, 921, 690), "");
    for (const char* key : {"F11", "alt+Return"}) {
        SCOPED_TRACE(key);
        keys({key});
        EXPECT_TRUE(size_becomes(1024, 768)) << size();
        EXPECT_EQ(picture_becomes(shot, 1024, 768), "");
        keys({key});
        EXPECT_TRUE(size_becomes(921, 690)) << size();
        EXPECT_EQ(picture_becomes(shot, 921, 690), "");
    }
    // Left in full screen, the next run starts so, and F11 gives it its place back.
    keys({"F11"});
    EXPECT_TRUE(size_becomes(1024, 768)) << size();
    keys({"q"});
    EXPECT_EQ(finish(), 0) << err();
    EXPECT_EQ(read_bytes(library_path), library_bytes(5)) << "no key of the program's";
    WINDOW_UP();
    EXPECT_TRUE(size_becomes(1024, 768)) << size();
    EXPECT_EQ(picture_becomes(shot, 1024, 768), "");
    keys({"F11"});
    EXPECT_TRUE(size_becomes(921, 690)) << size();
    EXPECT_EQ(picture_becomes(shot, 921, 690), "");
    keys({"q"});
    EXPECT_EQ(finish(), 0) << err();
}

TEST_P(WindowUnderAManager, ResizedByTheManagerThePictureIsFittedAnew)
{
    ASSERT_EQ(::mkdir((install.root + "/pictures").c_str(), 0755), 0);
    WINDOW_UP();
    const Screen shot = screenshot();
    ASSERT_EQ(shot.width, 640);
    // Wider than 4:3, taller than 4:3, and smaller than the smallest window (the
    // picture at one window pixel a pixel across, 640 x 480), which it keeps.
    for (const auto& [w, h] : {std::pair{900, 500}, std::pair{700, 700}, std::pair{400, 300}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        resize_window(w, h);
        const int kept_w = std::max(w, 640), kept_h = std::max(h, 480);
        EXPECT_TRUE(size_becomes(kept_w, kept_h)) << size();
        EXPECT_EQ(picture_becomes(shot, kept_w, kept_h), "");
    }
    keys({"q"});
    EXPECT_EQ(finish(), 0) << err();
    // The next run opens as this one was left.
    const Bytes state = read_bytes(install.root + "/state/filledit/window");
    EXPECT_NE(std::string(state.begin(), state.end()).find(" 640 480 1 0 1\n"), std::string::npos)
        << std::string(state.begin(), state.end());
}

TEST_P(WindowUnderAManager, MouseSetsAndClearsCells)
{
    WINDOW_UP();
    mouse_sets_and_clears_cells();
}

TEST_P(WindowUnderAManager, MouseSetsAndClearsCellsInFullScreen)
{
    // Full screen (the relative pointer on a window the manager made screen-sized),
    // where the 1024-pixel-wide picture takes 1.6 window pixels a mickey.
    WINDOW_UP();
    keys({"F11"});
    ASSERT_TRUE(size_becomes(1024, 768)) << size();
    mouse_sets_and_clears_cells(1024);
}

INSTANTIATE_TEST_SUITE_P(Managers, WindowUnderAManager, ::testing::Values("evilwm", "openbox"),
                         [](const auto& info) { return info.param; });

TEST_F(WindowHost, AWindowMadeSmallerThanTheSmallestGrowsBack)
{
    // No manager keeps to the window's smallest size: the window keeps it itself.
    WINDOW_UP();
    x_command({"xdotool", "windowsize", window_id, "200", "150"});
    std::string g;
    for (int i = 0; i < 50 && g.find("Geometry: 640x480") == std::string::npos; ++i) {
        sleep_ms(100);
        g = x_command({"xdotool", "getwindowgeometry", window_id});
    }
    EXPECT_NE(g.find("Geometry: 640x480"), std::string::npos) << g;
    keys({"q"});
    EXPECT_EQ(finish(), 0) << err();
}

TEST_F(WindowHost, AFifoForTheWindowStateHoldsNothingUp)
{
    ASSERT_EQ(::mkdir((install.root + "/state").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((install.root + "/state/filledit").c_str(), 0700), 0);
    const std::string fifo = install.root + "/state/filledit/window";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    WINDOW_UP();
    keys({"q"});
    EXPECT_EQ(finish(10), 0) << err();
    struct stat st;
    ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "left as it was";
}

TEST_F(WindowHost, CtrlF11SaysTheScaleAndOnlyWhatAKeyChoseIsKept)
{
    // FILLEDIT_SCALE=exact is for this run: the state file keeps the sharp scale.
    program_env = {{"FILLEDIT_SCALE", "exact"}};
    WINDOW_UP();
    keys({"q"});
    EXPECT_EQ(finish(), 0) << err();
    const std::string path = install.root + "/state/filledit/window";
    Bytes state = read_bytes(path);
    EXPECT_NE(std::string(state.begin(), state.end()).find(" 1\n"), std::string::npos)
        << std::string(state.begin(), state.end());
    // Ctrl+F11 says the scale in the title for a while, and is kept.
    program_env.clear();
    WINDOW_UP();
    keys({"ctrl+F11"});
    EXPECT_TRUE(title_has(" - Med - scale: exact 4:3"));
    EXPECT_TRUE(title_has("^filledit - DEMO - TALVO.FIL - Med$")) << "the notice goes";
    keys({"ctrl+F11"});
    EXPECT_TRUE(title_has(" - Med - scale: sharp"));
    keys({"ctrl+F11", "q"});
    EXPECT_EQ(finish(), 0) << err();
    state = read_bytes(path);
    EXPECT_NE(std::string(state.begin(), state.end()).find(" 0\n"), std::string::npos)
        << std::string(state.begin(), state.end());
}

// ---- On desktops of three sizes, bare and under two managers ----

struct Desktop {
    const char* manager; // "" for none
    int w, h;
};
void PrintTo(const Desktop& d, std::ostream* os)
{
    *os << (*d.manager ? d.manager : "bare") << "_" << d.w << "x" << d.h;
}
std::string desktop_name(const ::testing::TestParamInfo<Desktop>& info)
{
    return std::string(*info.param.manager ? info.param.manager : "bare") + "_" +
           std::to_string(info.param.w) + "x" + std::to_string(info.param.h);
}

class WindowOnADesktop : public WindowHost, public ::testing::WithParamInterface<Desktop> {
protected:
    void SetUp() override
    {
        const Desktop& d = GetParam();
        screen = std::to_string(d.w) + "x" + std::to_string(d.h) + "x24";
        WindowHost::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        for (const char* tool : {*d.manager ? d.manager : "xdotool", "wmctrl", "import"})
            if (!on_path(tool))
                GTEST_SKIP() << tool << " is needed (scripts/install-deps test)";
        if (*d.manager)
            run_manager(d.manager);
    }

    // The window's place and size as the server has them.
    Rect geometry()
    {
        const std::string g = x_command({"xdotool", "getwindowgeometry", window_id});
        Rect r{-1, -1, 0, 0};
        const size_t at = g.find("Position: "), size_at = g.find("Geometry: ");
        if (at == std::string::npos || size_at == std::string::npos ||
            std::sscanf(g.c_str() + at, "Position: %d,%d", &r.x, &r.y) != 2 ||
            std::sscanf(g.c_str() + size_at, "Geometry: %dx%d", &r.w, &r.h) != 2)
            return Rect{-1, -1, 0, 0};
        return r;
    }

    // The geometry once it has stayed the same for 300 ms (a manager may still be
    // framing and placing the window).
    Rect settled_geometry()
    {
        Rect last = geometry();
        for (int i = 0; i < 40; ++i) {
            sleep_ms(150);
            const Rect now = geometry();
            if (now.x == last.x && now.y == last.y && now.w == last.w && now.h == last.h && i > 0)
                return now;
            last = now;
        }
        return last;
    }
};

// The first window on each screen: the largest whole-multiple picture within 95 % of
// the screen, else the exact 4:3 within 90 % of it.
std::pair<int, int> first_size_on(int screen_w)
{
    if (screen_w == 1366)
        return {921, 691};
    if (screen_w == 1920)
        return {1280, 1000};
    if (screen_w == 3840)
        return {2560, 2000};
    return {921, 690};
}

TEST_P(WindowOnADesktop, FiveRunsOpenWhereTheLastLeftItAndAPlaceOffTheScreenIsNotUsed)
{
    const Desktop& d = GetParam();
    Rect first{};
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        WINDOW_UP();
        const Rect r = settled_geometry();
        if (run == 0) {
            first = r;
            EXPECT_EQ(r.w, first_size_on(d.w).first);
            EXPECT_EQ(r.h, first_size_on(d.w).second);
        }
        EXPECT_LE(std::abs(r.x - first.x), 1)
            << r.x << "," << r.y << " after " << first.x << "," << first.y;
        EXPECT_LE(std::abs(r.y - first.y), 1)
            << r.x << "," << r.y << " after " << first.x << "," << first.y;
        EXPECT_EQ(r.w, first.w);
        EXPECT_EQ(r.h, first.h);
        keys({"q"});
        ASSERT_EQ(finish(), 0) << err();
    }
    // A place on a screen no longer there: the window opens on this one, centred.
    const std::string off = "filledit-window 1\n" + std::to_string(d.w + 500) + " " +
                            std::to_string(d.h + 300) + " 800 600 1 0 1\n";
    write_bytes(install.root + "/state/filledit/window", Bytes(off.begin(), off.end()));
    WINDOW_UP();
    const Rect r = settled_geometry();
    EXPECT_GE(r.x, 0);
    EXPECT_GE(r.y, 0);
    EXPECT_LE(r.x + r.w, d.w);
    EXPECT_LE(r.y + r.h, d.h);
    EXPECT_LE(std::abs(r.x + r.w / 2 - d.w / 2), 20) << r.x << "," << r.y;
    keys({"q"});
    EXPECT_EQ(finish(), 0) << err();
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, WindowOnADesktop,
    ::testing::Values(Desktop{"", 1366, 768}, Desktop{"", 1920, 1080}, Desktop{"", 3840, 2160},
                      Desktop{"evilwm", 1366, 768}, Desktop{"evilwm", 1920, 1080},
                      Desktop{"evilwm", 3840, 2160}, Desktop{"openbox", 1366, 768},
                      Desktop{"openbox", 1920, 1080}, Desktop{"openbox", 3840, 2160}),
    desktop_name);

// Six sizes of window on the smallest common screen, in each mode.
class WindowAtEverySize : public WindowOnADesktop {};

TEST_P(WindowAtEverySize, EveryPixelCoversTheSameSpanInEveryMode)
{
    WINDOW_UP();
    const struct {
        int w, h;
    } sizes[] = {{1000, 700}, {640, 480}, {800, 600}, {1280, 720}, {1200, 740}, {0, 0}};
    for (const auto& want : sizes) {
        const bool full = want.w == 0;
        const int w = full ? 1366 : want.w, h = full ? 768 : want.h;
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        if (full)
            keys({"F11"});
        else
            resize_window(w, h);
        ASSERT_TRUE(size_becomes(w, h)) << size();
        for (const char* mode : {"Med", "High", "Vhi"}) {
            SCOPED_TRACE(mode);
            keys({"r", std::string(1, char(std::tolower(mode[0]))), "Return"});
            // The mode, before the notice of the last screenshot where that is still there.
            ASSERT_TRUE(title_has(std::string(" - ") + mode + "( - |$)"));
            const Screen shot = screenshot();
            ASSERT_GT(shot.width, 0);
            EXPECT_EQ(picture_becomes(shot, w, h), "");
        }
        if (full) {
            keys({"F11"});
            ASSERT_TRUE(size_becomes(1200, 740)) << size(); // as it was before
        }
    }
    keys({"q"});
    EXPECT_EQ(finish(), 0) << err();
}

INSTANTIATE_TEST_SUITE_P(SmallScreen, WindowAtEverySize,
                         ::testing::Values(Desktop{"", 1366, 768}, Desktop{"evilwm", 1366, 768},
                                           Desktop{"openbox", 1366, 768}),
                         desktop_name);

class WindowMouseTravel : public WindowOnADesktop {};

TEST_P(WindowMouseTravel, ACellTakesAsMuchPointerTravelAsItIsLargeOnScreen)
{
    // The first window on a 1920 x 1080 screen is 640 x 200 at 2 x 5: a cell of the
    // pattern editor (15 x 7 pixels) is 30 x 35 window pixels on the screen. Pointer
    // travel a pixel short of that stays in the cell; the last pixel steps.
    WINDOW_UP();
    ASSERT_TRUE(size_becomes(1280, 1000)) << size();
    keys({"m"});
    ASSERT_TRUE(title_has("pointer held"));
    const auto move = [&](int dx, int dy) {
        x_command({"xdotool", "mousemove_relative", "--", std::to_string(dx), std::to_string(dy)});
        sleep_ms(200);
    };
    const auto click = [&](const char* button) {
        x_command({"xdotool", "click", button});
        sleep_ms(200);
    };
    move(29, 0); // 29 of 30
    click("1");  // sets (0,0)
    move(1, 0);  // 30: a step to (1,0)
    click("1");
    move(0, 34); // 34 of 35
    click("3");  // clears (1,0) again
    move(0, 1);  // 35: a step to (1,1)
    click("1");
    keys({"Escape", "q"});
    EXPECT_EQ(finish(), 0) << err();
    Bytes expected = library_bytes(5);
    expected[2] = uint8_t((pattern_bytes(1)[0] | 0x80) & ~0x40);
    expected[2 + 2] = uint8_t(pattern_bytes(1)[2] | 0x40);
    EXPECT_EQ(read_bytes(library_path), expected);
}

INSTANTIATE_TEST_SUITE_P(Screen1080, WindowMouseTravel,
                         ::testing::Values(Desktop{"", 1920, 1080}, Desktop{"openbox", 1920, 1080}),
                         desktop_name);

TEST(WindowHostWithoutDisplay, SaysSoAndEndsWithStatus5)
{
    // With the X11 driver asked for by name, with no driver named (SDL would fall back
    // to one that shows nothing), and with a display that is not there.
    const std::vector<std::pair<std::string, std::string>> settings[] = {
        {{"DISPLAY", "-"}, {"WAYLAND_DISPLAY", "-"}, {"SDL_VIDEODRIVER", "x11"}},
        {{"DISPLAY", "-"}, {"WAYLAND_DISPLAY", "-"}, {"SDL_VIDEODRIVER", "-"}},
        {{"DISPLAY", "-"}, {"XDG_RUNTIME_DIR", "-"}, {"SDL_VIDEODRIVER", "-"}},
        {{"DISPLAY", ":97"}, {"WAYLAND_DISPLAY", "-"}, {"SDL_VIDEODRIVER", "-"}},
    };
    for (const auto& env : settings) {
        const Install install = make_install();
        auto with_window = env;
        with_window.push_back({"TALVO_VIDEO", "window"});
        // SDL's X and D-Bus libraries keep a little memory to the end (see above).
        const char* asan = std::getenv("ASAN_OPTIONS");
        with_window.push_back({"ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0"});
        const RunResult r = run_filledit(install, "q\n", {"cXDEMO"}, with_window);
        EXPECT_EQ(r.status, 5) << env[0].second << " " << env[2].second;
        EXPECT_NE(r.err.find("filledit: cannot open a window: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("set TALVO_VIDEO=headless"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("XDG_RUNTIME_DIR"), std::string::npos) << r.err;
        EXPECT_EQ(read_bytes(install.course), course_bytes(736)) << "nothing written";
        remove_install(install);
    }
}

TEST(WindowModule, AHeadlessRunLoadsNoSdl)
{
    const Install install = make_install();
    const RunResult r = run_filledit(install, "q\n", {"cXDEMO"}, {{"LD_DEBUG", "libs"}});
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_NE(r.err.find("libc.so"), std::string::npos) << "the loader said nothing";
    EXPECT_EQ(r.err.find("libSDL2"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("libpng"), std::string::npos) << "no screenshot, no libpng";
    remove_install(install);
}

TEST(WindowModule, WithoutItTheWindowSaysSoAndEndsWithStatus5)
{
    // The program alone in a folder of its own: no module beside it or under ../lib.
    const Install install = make_install();
    const std::string lonely = install.root + "/filledit";
    write_bytes(lonely, read_bytes(FILLEDIT_BIN));
    ASSERT_EQ(::chmod(lonely.c_str(), 0755), 0);
    const char* asan = std::getenv("ASAN_OPTIONS");
    const RunResult r =
        run_filledit(install, "q\n", {"cXDEMO"},
                     {{"TALVO_VIDEO", "window"},
                      {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0"}},
                     lonely);
    if (r.err.find("this build has no SDL2") != std::string::npos)
        GTEST_SKIP() << "built without SDL2";
    EXPECT_EQ(r.status, 5) << r.err;
    EXPECT_NE(r.err.find("filledit: cannot open a window: the window module is not installed"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(read_bytes(install.course), course_bytes(736)) << "nothing written";
    remove_install(install);
}

} // namespace
