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

#include <chrono>
#include <cstdlib>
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
        if (xvfb > 0) {
            ::kill(xvfb, SIGTERM);
            if (wait_for(xvfb, 5) < 0)
                forget_killed_xvfb();
        }
        if (!install.root.empty())
            remove_install(install);
    }

    bool start_xvfb() { return ::start_xvfb("1024x768x24", xvfb, display); }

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
    // 1024 x 768 screen itself, F11 again gives back its 640 x 480 place, and the
    // next run starts there.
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
    const std::string before = geometry();
    EXPECT_NE(before.find("Geometry: 640x480"), std::string::npos) << before;
    keys({"F11"});
    EXPECT_TRUE(becomes("1024x768")) << geometry();
    keys({"F11"});
    EXPECT_TRUE(becomes("640x480")) << geometry();
    sleep_ms(200);
    EXPECT_EQ(geometry(), before);
    keys({"q"});
    EXPECT_EQ(finish(), 0) << err();
    const Bytes state = read_bytes(install.root + "/state/filledit/window");
    EXPECT_NE(std::string(state.begin(), state.end()).find(" 640 480 1 0 1\n"), std::string::npos);
}

TEST_F(WindowHost, F12SavesTheScreenIntoThePicturesFolder)
{
    ASSERT_EQ(::mkdir((install.root + "/pictures").c_str(), 0755), 0);
    WINDOW_UP();
    keys({"F12"});
    sleep_ms(300);
    keys({"q"});
    EXPECT_EQ(finish(), 0) << err();
    const std::string said = err();
    const size_t at = said.find("filledit: screenshot saved as " + install.root + "/pictures/");
    ASSERT_NE(at, std::string::npos) << said;
    const size_t from = said.find(install.root, at);
    const std::string path = said.substr(from, said.find('\n', from) - from);
    const Screen shot = read_screen(path);
    EXPECT_EQ(shot.width, 640);
    EXPECT_EQ(shot.height, 200);
    EXPECT_EQ(read_bytes(library_path), library_bytes(5)) << "F12 is no key of the program's";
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

TEST_F(WindowHost, WaitingCostsNoProcessorTime)
{
    WINDOW_UP();
    sleep_ms(500);
    const double main_start = cpu_seconds(program);
    sleep_ms(3000);
    const double main_used = cpu_seconds(program) - main_start;

    keys({"m"});
    sleep_ms(500);
    const double editor_start = cpu_seconds(program);
    sleep_ms(3000);
    const double editor_used = cpu_seconds(program) - editor_start;

    keys({"Escape", "q"});
    EXPECT_EQ(finish(), 0) << err();
    // Idle the window costs well under 0.5 % of a core (doc/speed.md); a loop that
    // spins or wakes every millisecond costs tens of times that. The bound, 5 % over
    // the 3 seconds of each (15 % in a sanitizer build, whose every wake-up costs
    // more), leaves room for what a loaded machine adds to each wake-up.
    EXPECT_GE(main_used, 0.0);
    EXPECT_LT(main_used, 0.15 * SANITIZER_SLOWDOWN) << "main loop";
    EXPECT_LT(editor_used, 0.15 * SANITIZER_SLOWDOWN) << "pattern editor";
}

TEST_F(WindowHost, FatalErrorBeforeGraphicsNeedsNoKeyboard)
{
    // Refused at start-up, before any window: the wait for Enter reads standard
    // input, which is at its end.
    InstallOptions o;
    o.resolution_level = 0;
    remove_install(install);
    install = make_install(o);
    start_program();
    const int status = finish(20);
    if (status == 5 && err().find("this build has no SDL2") != std::string::npos)
        GTEST_SKIP() << "built without SDL2";
    EXPECT_EQ(status, 1) << err();
    const Bytes out = read_bytes(install.root + "/stdout.txt");
    EXPECT_NE(std::string(out.begin(), out.end()).find("Graphics resolution not supported"),
              std::string::npos);
}

TEST_F(WindowHost, FatalErrorTakesEnterFromStandardInput)
{
    if (!start_waiting_for_enter())
        GTEST_SKIP() << "built without SDL2";
    ASSERT_TRUE(still_running()) << "the message waits for Enter; stderr: " << err();
    ASSERT_EQ(::write(stdin_writer, "x", 1), 1); // not Enter: the wait goes on
    sleep_ms(300);
    ASSERT_TRUE(still_running());
    ASSERT_EQ(::write(stdin_writer, "\n", 1), 1);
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

// Where a picture of the 4:3 screen goes in a window of w x h: as large as fits,
// centred. (Medium resolution's 640 x 200 has no whole-multiple scale near 4:3 below
// 1280 pixels across, so in the windows here the picture is the exact 4:3.)
Rect four_by_three_in(int w, int h)
{
    if (w * 3 > h * 4)
        return {(w - h * 4 / 3) / 2, 0, h * 4 / 3, h};
    return {0, (h - w * 3 / 4) / 2, w, w * 3 / 4};
}

// What is wrong with `c` as the screenshot `shot` scaled into `r` by nearest pixels
// (window pixel x shows the screenshot's column x * width / r.w) with black around
// it; "" when nothing. One colour index must always show as one colour, and two
// indexes as two.
std::string picture_mismatch(const Capture& c, const Screen& shot, const Rect& r)
{
    if (shot.width <= 0 || c.width < r.x + r.w || c.height < r.y + r.h)
        return "a capture of " + std::to_string(c.width) + "x" + std::to_string(c.height);
    std::vector<int64_t> colour_of(16, -1);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const std::string at = " at " + std::to_string(x) + "," + std::to_string(y);
            const uint32_t seen = c.at(x, y);
            if (x < r.x || x >= r.x + r.w || y < r.y || y >= r.y + r.h) {
                if (seen != 0)
                    return "not black outside the picture" + at;
                continue;
            }
            const int sx = int(int64_t(x - r.x) * shot.width / r.w);
            const int sy = int(int64_t(y - r.y) * shot.height / r.h);
            const size_t index = shot.at(sx, sy) & 15;
            if (colour_of[index] < 0) {
                for (const int64_t other : colour_of)
                    if (other == int64_t(seen))
                        return "two colours show alike" + at;
                colour_of[index] = seen;
            } else if (colour_of[index] != int64_t(seen)) {
                return "the picture differs" + at + " (the screenshot's " + std::to_string(sx) +
                       "," + std::to_string(sy) + ")";
            }
        }
    return "";
}

// The same window on an X server with a window manager, as on a desktop: the
// manager frames the window, grants full screen, resizes and closes it. Each test
// runs under a small manager (evilwm) and a fuller one (Openbox).
class WindowUnderAManager : public WindowHost, public ::testing::WithParamInterface<std::string> {
protected:
    pid_t manager = -1;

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
        start_manager(config, log);
        while (x_command({"wmctrl", "-m"}, 10).find("Name: ") == std::string::npos) {
            const Bytes said = read_bytes(log);
            ASSERT_LT(Clock::now(), deadline)
                << "the window manager did not start; it ended " << ended << " times, last "
                << status << ", saying: " << std::string(said.begin(), said.end());
            if (::waitpid(manager, &status, WNOHANG) == manager) {
                ++ended;
                start_manager(config, log);
            }
            sleep_ms(50);
        }
    }

    void start_manager(const std::string& config, const std::string& log)
    {
        const std::string& name = GetParam();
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

    void TearDown() override
    {
        WindowHost::TearDown(); // the program first, while its display is there
        if (manager > 0) {
            ::kill(manager, SIGKILL);
            ::waitpid(manager, nullptr, 0);
        }
    }

    // Asks the manager to close the window, as its close button does: Openbox through
    // the desktop standard's request (wmctrl -c), evilwm by its own key, Ctrl+Alt+Escape
    // (it leaves wmctrl's request unanswered).
    void close_window()
    {
        if (GetParam() == "evilwm")
            keys({"ctrl+alt+Escape"});
        else
            x_command({"wmctrl", "-i", "-c", window_id});
    }

    // Asks the manager to make the window w x h: Openbox through the desktop
    // standard's request (wmctrl -e), evilwm (which leaves that unanswered) through
    // the window's own configure requests, which it grants; the picture is read
    // back from the screen, so the window must be on it.
    void resize_window(int w, int h)
    {
        if (GetParam() == "evilwm") { // which leaves it where it is: on the screen first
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
                        : picture_mismatch(c, shot, four_by_three_in(w, h));
            if (wrong.empty())
                return "";
            sleep_ms(200);
        }
        return wrong;
    }

    // F12's screenshot of what the window shows.
    Screen screenshot()
    {
        keys({"F12"});
        const std::string said = "filledit: screenshot saved as ";
        for (int i = 0; i < 100; ++i) {
            const std::string e = err();
            const size_t at = e.rfind(said);
            if (at != std::string::npos && e.find('\n', at) != std::string::npos)
                return read_screen(e.substr(at + said.size(), e.find('\n', at) - at - said.size()));
            sleep_ms(100);
        }
        ADD_FAILURE() << "no screenshot; stderr: " << err();
        return Screen{};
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
    ASSERT_TRUE(size_becomes(640, 480)) << size();
    const Screen shot = screenshot();
    ASSERT_EQ(shot.width, 640);
    EXPECT_EQ(picture_becomes(shot, 640, 480), "");
    for (const char* key : {"F11", "alt+Return"}) {
        SCOPED_TRACE(key);
        keys({key});
        EXPECT_TRUE(size_becomes(1024, 768)) << size();
        EXPECT_EQ(picture_becomes(shot, 1024, 768), "");
        keys({key});
        EXPECT_TRUE(size_becomes(640, 480)) << size();
        EXPECT_EQ(picture_becomes(shot, 640, 480), "");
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
    EXPECT_TRUE(size_becomes(640, 480)) << size();
    EXPECT_EQ(picture_becomes(shot, 640, 480), "");
    keys({"q"});
    EXPECT_EQ(finish(), 0) << err();
}

TEST_P(WindowUnderAManager, ResizedByTheManagerThePictureIsFittedAnew)
{
    ASSERT_EQ(::mkdir((install.root + "/pictures").c_str(), 0755), 0);
    WINDOW_UP();
    const Screen shot = screenshot();
    ASSERT_EQ(shot.width, 640);
    // Wider than 4:3, taller than 4:3, and smaller than the picture at scale 1.
    for (const auto& [w, h] : {std::pair{900, 500}, std::pair{700, 700}, std::pair{400, 300}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        resize_window(w, h);
        EXPECT_TRUE(size_becomes(w, h)) << size();
        EXPECT_EQ(picture_becomes(shot, w, h), "");
    }
    keys({"q"});
    EXPECT_EQ(finish(), 0) << err();
    // The next run opens as this one was left.
    const Bytes state = read_bytes(install.root + "/state/filledit/window");
    EXPECT_NE(std::string(state.begin(), state.end()).find(" 400 300 1 0 1\n"), std::string::npos)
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
