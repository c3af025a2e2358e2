// The headless host driven as the program drives it, through BIOS services 0 and 1
// and the mouse driver, on script files: one line a poll, service 0 reading until a
// key, text lines, the clock, screenshots, and the ways a run ends.
#include "machine/bios_keyboard.h"
#include "machine/framebuffer.h"
#include "machine/host.h"
#include "machine/hosts/screenshot.h"
#include "machine/machine.h"
#include "machine/machine_start.h"
#include "machine/mouse_driver.h"
#include "machine/text_console.h"

#include <gtest/gtest.h>
#include <png.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The high byte is the scan code and the low byte the character: 0x1E61 is scan code 0x1E with
// 0x61, 'a'.
constexpr uint16_t KEY_A = 0x1E61, KEY_B = 0x3062, KEY_C = 0x2E63, KEY_ESC = 0x011B,
                   KEY_ENTER = 0x1C0D;

// The function number goes in as ax. Results come back in a separate register set, so a caller
// picks out the one it wants, such as bx for a button count.
MouseRegisters mouse_call(int16_t ax, int16_t bx = 0, int16_t cx = 0, int16_t dx = 0)
{
    MouseRegisters in{ax, bx, cx, dx, 0};
    MouseRegisters out{};
    mouse_interrupt(in, out);
    return out;
}

int16_t mouse_x()
{
    return mouse_call(3).cx;
}

// The key buffer, the mouse driver, the host in use and the environment belong to the process, not
// to a test, so the fixture resets what its tests depend on.
class ScriptHost : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array.
        char pattern[] = "/tmp/filledit_script_host_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        bios_clear_keys();
        console_end_enter_wait();
        mouse_driver_install(true);
        mouse_driver_button(0, false);
        mouse_driver_button(1, false);
        // Reset comes first because it would undo the two settings after it. Function 15 then sets
        // 8 mickeys to 8 pixels, so a script line "mouse 8 0" moves the pointer from 100 to 108.
        mouse_call(0);
        mouse_call(15, 0, 8, 8);
        mouse_call(4, 0, 100, 100);
    }
    void TearDown() override
    {
        // Close the host while it can still be reached through machine_host(). Tests that never
        // call start() have none to close.
        if (const Host* h = machine_host())
            h->close();
        machine_use_host(nullptr);
        // The error_code overload keeps a failed removal from throwing out of the teardown.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    // Writes the script and opens the host on it.
    void start(const std::string& script)
    {
        const fs::path path = dir / "input.txt";
        std::ofstream(path, std::ios::binary) << script;
        // The variable must be set before open(), which takes the script's path from it.
        setenv("TALVO_SCRIPT", path.c_str(), 1);
        const Host* script_host = host_named("headless");
        // A failed ASSERT returns from this helper only; the test that called it goes on.
        ASSERT_NE(script_host, nullptr);
        machine_use_host(script_host);
        ASSERT_TRUE(script_host->open());
    }

    // Service 1; the key word, or 0 when none is waiting.
    static uint16_t poll()
    {
        // Service 1 only looks: the word stays in the buffer until bios_read_key() takes it out.
        // Zero can stand for "none" because no key in these scripts has that word.
        uint16_t word = 0;
        return bios_key_waiting(word) ? word : 0;
    }
};

TEST_F(ScriptHost, ServiceOneTakesOneLineACall)
{
    start("a\nmouse 8 0\nb\n");
    EXPECT_EQ(poll(), KEY_A);
    EXPECT_EQ(poll(), KEY_A); // the key stays; no line is read while it waits
    EXPECT_EQ(bios_read_key(), KEY_A);
    EXPECT_EQ(mouse_x(), 100);
    EXPECT_EQ(poll(), 0); // the mouse line
    EXPECT_EQ(mouse_x(), 108);
    EXPECT_EQ(poll(), KEY_B);
    EXPECT_EQ(bios_read_key(), KEY_B);
}

TEST_F(ScriptHost, ServiceZeroReadsUntilAKey)
{
    // The first read runs through six lines, acting on the mouse and ticks lines and passing over
    // the comment and the blank ones, and stops at Esc. The "b" is not read ahead, so no key is
    // waiting afterwards.
    start("mouse 8 0\nticks 5\n# comment\n\n   \nEsc\nb\n");
    EXPECT_EQ(bios_read_key(), KEY_ESC);
    EXPECT_EQ(mouse_x(), 108);
    EXPECT_EQ(bios_read_ticks(), 5u);
    EXPECT_EQ(bios_keys_waiting(), 0);
    EXPECT_EQ(bios_read_key(), KEY_B);
}

TEST_F(ScriptHost, TextIsTypedOneCharacterACall)
{
    // One text line yields two keys over two calls, and the mouse line gets its turn only when
    // both have been handed over.
    start("text ab\nmouse 8 0\nc\n");
    EXPECT_EQ(poll(), KEY_A);
    EXPECT_EQ(bios_read_key(), KEY_A);
    EXPECT_EQ(poll(), KEY_B);
    EXPECT_EQ(mouse_x(), 100); // the next line waits until the text is typed
    EXPECT_EQ(bios_read_key(), KEY_B);
    EXPECT_EQ(poll(), 0);
    EXPECT_EQ(mouse_x(), 108);
    EXPECT_EQ(bios_read_key(), KEY_C);
}

TEST_F(ScriptHost, WindowsLineEndsAndALastLineWithoutOne)
{
    // The carriage return must be dropped with the line feed, and the end of the file must end the
    // last line too. The second read passes the mouse line on its way to "b".
    start("a\r\nmouse 8 0\r\nb");
    EXPECT_EQ(bios_read_key(), KEY_A);
    EXPECT_EQ(bios_read_key(), KEY_B);
    EXPECT_EQ(mouse_x(), 108);
}

TEST_F(ScriptHost, ClockMovesOnlyByTicksLines)
{
    // Reading the clock takes no script line, so it stays 0 until a key read reaches "ticks 10".
    // The second step gives 10 + 4294967295 = 2^32 + 9, which leaves 9.
    start("ticks 10\na\nticks 4294967295\nb\n");
    EXPECT_EQ(bios_read_ticks(), 0u);
    EXPECT_EQ(bios_read_key(), KEY_A);
    EXPECT_EQ(bios_read_ticks(), 10u);
    EXPECT_EQ(bios_read_ticks(), 10u);
    EXPECT_EQ(bios_read_key(), KEY_B);
    EXPECT_EQ(bios_read_ticks(), 9u); // a 32-bit count wraps
}

TEST_F(ScriptHost, ButtonsAndTheWaitForARelease)
{
    // Functions 5 and 6 give the presses and releases counted since they were last asked, with the
    // place of the last one. Asking for releases takes a script line only while a button is held,
    // so a program looping on function 6 sees the release arrive.
    start("press left\nmouse 8 0\nrelease left\nclick both\na\n");
    EXPECT_EQ(poll(), 0);
    EXPECT_EQ(mouse_call(5, 0).bx, 1);
    EXPECT_EQ(mouse_call(6, 0).bx, 0); // took the mouse line
    EXPECT_EQ(mouse_x(), 108);
    const MouseRegisters release = mouse_call(6, 0); // took the release line
    EXPECT_EQ(release.bx, 1);
    EXPECT_EQ(release.cx, 108);
    EXPECT_EQ(mouse_call(6, 0).bx, 0); // nothing held: no line taken
    EXPECT_EQ(poll(), 0);              // click both
    EXPECT_EQ(mouse_call(3).bx, 0);
    EXPECT_EQ(mouse_call(5, 0).bx, 1);
    EXPECT_EQ(mouse_call(6, 0).bx, 1);
    EXPECT_EQ(mouse_call(5, 1).bx, 1);
    EXPECT_EQ(mouse_call(6, 1).bx, 1);
    EXPECT_EQ(poll(), KEY_A);
}

TEST_F(ScriptHost, KeysBeyondAFullBufferAreHeldNotLost)
{
    // While a button is held the program reads no keys, and the lines keep coming.
    std::string script = "press left\n";
    // Three more than the buffer holds, so some keys must be kept elsewhere. The letters stay
    // within a to z while the buffer size is at most 23.
    const int keys = BIOS_KEY_BUFFER_SIZE + 3;
    for (int i = 0; i < keys; ++i)
        script += std::string(1, char('a' + i)) + "\n";
    script += "release left\n";
    start(script);
    EXPECT_EQ(poll(), 0);
    // Each call takes one line while the button is down. The bound turns a release that never
    // comes into a failure, not an endless loop.
    int waits = 0;
    while (mouse_call(6, 0).bx == 0)
        ASSERT_LT(++waits, 100);
    EXPECT_EQ(bios_keys_waiting(), BIOS_KEY_BUFFER_SIZE);
    // The low byte is the character, so this checks that the held keys follow the buffered ones in
    // script order.
    for (int i = 0; i < keys; ++i)
        EXPECT_EQ(bios_read_key() & 0xFF, 'a' + i) << i;
}

// Reads a PNG back: its header, palette and indices.
struct Picture {
    png_uint_32 width = 0, height = 0;
    int bit_depth = 0, colour_type = 0;
    std::vector<png_color> palette;
    // One palette index a byte, row after row with no padding, so pixel (x, y) is at y * width +
    // x.
    std::vector<uint8_t> pixels;
};

// Returns false if the file cannot be opened or libpng reports an error; the picture may then be
// partly filled.
bool read_png(const fs::path& path, Picture& picture)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error handler given, libpng reports a failure by jumping back here, so the cleanup
    // for every later call is in this branch.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    png_get_IHDR(png, info, &picture.width, &picture.height, &picture.bit_depth,
                 &picture.colour_type, nullptr, nullptr, nullptr);
    png_colorp colours = nullptr;
    int count = 0;
    // The colours belong to the info structure and go with it, so they are copied before it is
    // destroyed.
    if (png_get_PLTE(png, info, &colours, &count))
        picture.palette.assign(colours, colours + count);
    picture.pixels.resize(size_t(picture.width) * picture.height);
    for (png_uint_32 y = 0; y < picture.height; ++y)
        png_read_row(png, picture.pixels.data() + size_t(y) * picture.width, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return true;
}

TEST_F(ScriptHost, ShotWritesThePaletteImage)
{
    framebuffer.width = 640;
    framebuffer.height = 350;
    // Stripes 8 pixels wide that shift by one colour each row: at x = 17, y = 3 the index is 2 + 3
    // = 5. A row lost or out of place would show.
    for (int y = 0; y < framebuffer.height; ++y)
        for (int x = 0; x < framebuffer.width; ++x)
            framebuffer_at(x, y) = uint8_t((x / 8 + y) % 16);
    // The blank in the name checks that the path runs to the end of the line.
    const fs::path shot = dir / "screen one.png";
    start("shot " + shot.string() + "\na\n");
    // Reading the key after the shot line makes sure that line has been carried out.
    EXPECT_EQ(bios_read_key(), KEY_A);

    Picture picture;
    ASSERT_TRUE(read_png(shot, picture));
    EXPECT_EQ(picture.width, 640u);
    EXPECT_EQ(picture.height, 350u);
    EXPECT_EQ(picture.colour_type, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(picture.bit_depth, 8);
    ASSERT_EQ(picture.palette.size(), 16u);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(picture.palette[i].red, ega_palette[i][0]) << i;
        EXPECT_EQ(picture.palette[i].green, ega_palette[i][1]) << i;
        EXPECT_EQ(picture.palette[i].blue, ega_palette[i][2]) << i;
    }
    // Fixed values for a few entries: the loop above compares the file with the table, and would
    // pass even if the table itself were wrong.
    EXPECT_EQ(ega_palette[6][0], 0xAA);
    EXPECT_EQ(ega_palette[6][1], 0x55);
    EXPECT_EQ(ega_palette[9][2], 0xFF);
    for (int y = 0; y < 350; ++y)
        for (int x = 0; x < 640; ++x)
            ASSERT_EQ(picture.pixels[size_t(y) * 640 + x], (x / 8 + y) % 16) << x << "," << y;

    // Only the picture itself is left: no temporary file beside it.
    int files = 0;
    // The script is the one .txt file here, so whatever else is found counts.
    for (const auto& entry : fs::directory_iterator(dir))
        files += entry.path().extension() != ".txt";
    EXPECT_EQ(files, 1);
    framebuffer.height = 200;
}

TEST_F(ScriptHost, ShotThatCannotBeWrittenIsABadLine)
{
    // The directory does not exist, so the file cannot be created, and the system's reason has to
    // appear in the message.
    const fs::path shot = dir / "missing" / "x.png";
    start("a\nshot " + shot.string() + "\n");
    EXPECT_EQ(bios_read_key(), KEY_A);
    EXPECT_EXIT(bios_read_key(), ::testing::ExitedWithCode(EXIT_BAD_SCRIPT),
                "filledit: input script line 2: cannot write the screenshot .*missing/x.png: "
                "No such file or directory");
}

TEST_F(ScriptHost, EndOfScriptEndsTheRun)
{
    start("a\n");
    EXPECT_EQ(bios_read_key(), KEY_A);
    // EXPECT_EXIT runs its statement in a child process, so this process stays at the end of the
    // script and the same end can be tried again through service 1.
    EXPECT_EXIT(bios_read_key(), ::testing::ExitedWithCode(EXIT_SCRIPT_ENDED),
                "^filledit: input script ended\n$");
    uint16_t word;
    EXPECT_EXIT(bios_key_waiting(word), ::testing::ExitedWithCode(EXIT_SCRIPT_ENDED),
                "^filledit: input script ended\n$");
}

TEST_F(ScriptHost, EndOfScriptDuringAWaitForEnterIsEnter)
{
    start("# only a comment\n");
    // While the console waits for Enter, the end of the script answers with Enter instead of
    // ending the run, and does so for each read.
    console_begin_enter_wait();
    EXPECT_EQ(bios_read_key(), KEY_ENTER);
    EXPECT_EQ(bios_read_key(), KEY_ENTER);
    console_end_enter_wait();
}

TEST_F(ScriptHost, BadLineEndsTheRunNamingIt)
{
    start("a\n\nbogus line\nb\n");
    EXPECT_EQ(bios_read_key(), KEY_A);
    EXPECT_EXIT(bios_read_key(), ::testing::ExitedWithCode(EXIT_BAD_SCRIPT),
                "^filledit: input script line 3: unknown command 'bogus'\n$");
}

TEST_F(ScriptHost, OverlongLineIsRefused)
{
    // "text " takes 5 bytes: 5 + 4091 = 4096 is just allowed, 5 + 4092 = 4097 is one too many. The
    // line end is not counted.
    start("a\ntext " + std::string(4091, 'x') + "\ntext " + std::string(4092, 'x') + "\n");
    EXPECT_EQ(bios_read_key(), KEY_A);
    EXPECT_EXIT(
        {
            // 4096 bytes pass; the line after them does not.
            for (int i = 0; i < 4091; ++i)
                if (bios_read_key() != 0x2D78)
                    std::exit(9);
            bios_read_key();
        },
        ::testing::ExitedWithCode(EXIT_BAD_SCRIPT),
        "^filledit: input script line 3: line longer than 4096 bytes\n$");
}

TEST_F(ScriptHost, CloseLineRequestsTheEnd)
{
    start("close\na\n");
    // The checks are folded into the exit status because a failed expectation in the child would
    // not reach this process.
    EXPECT_EXIT(
        {
            const bool none = poll() == 0;
            const bool requested = machine_close_requested();
            const uint16_t key = bios_read_key(); // ends at once, reading nothing
            std::exit(none && requested && key == 0 && bios_keys_waiting() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ScriptHost, SignalInterruptsAWaitOnStandardInput)
{
    // All of it runs in the child, since it replaces standard input and takes a signal. Statuses 8
    // and 7 tell a failed setup from a wrong result. With no script named, the host reads standard
    // input.
    EXPECT_EXIT(
        {
            int fds[2];
            if (pipe(fds) != 0 || dup2(fds[0], STDIN_FILENO) < 0)
                std::exit(8);
            unsetenv("TALVO_SCRIPT");
            setenv("TALVO_VIDEO", "headless", 1);
            if (!machine_start())
                std::exit(7);
            const pid_t parent = getpid();
            const pid_t child = fork();
            if (child == 0) {
                // Gives the other process time to block in the read before the signal is sent.
                usleep(200 * 1000);
                kill(parent, SIGTERM);
                // _exit skips the exit handlers and buffered output copied from the parent by
                // fork.
                _exit(0);
            }
            // The write end stays open: without the signal this read would wait forever.
            const uint16_t key = bios_read_key();
            waitpid(child, nullptr, 0);
            std::exit(key == 0 && machine_close_requested() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A script that cannot be opened is a bad script: status 2, before anything else.
TEST_F(ScriptHost, MissingScriptIsABadScript)
{
    const fs::path path = dir / "nothing.txt";
    setenv("TALVO_SCRIPT", path.c_str(), 1);
    const Host& script_host = *host_named("headless");
    EXPECT_EXIT(
        script_host.open(), ::testing::ExitedWithCode(EXIT_BAD_SCRIPT),
        "filledit: cannot open the input script .*nothing.txt: No such file or directory\n");
    // A directory exists, unlike the path above, yet must be refused with the same status.
    setenv("TALVO_SCRIPT", dir.c_str(), 1);
    EXPECT_EXIT(script_host.open(), ::testing::ExitedWithCode(EXIT_BAD_SCRIPT),
                "filledit: cannot open the input script .*: Is a directory\n");
}

TEST(MachineStart, ChoosesTheHostFromTheEnvironment)
{
    setenv("TALVO_VIDEO", "teletype", 1);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(machine_start());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "filledit: TALVO_VIDEO=teletype is neither window nor headless\n");
    // A refused name must leave no host in use.
    EXPECT_EQ(machine_host(), nullptr);

    setenv("TALVO_VIDEO", "headless", 1);
    // An empty script is enough, as nothing below reads a key.
    setenv("TALVO_SCRIPT", "/dev/null", 1);
    setenv("TALVO_MOUSE", "none", 1);
    ASSERT_TRUE(machine_start());
    EXPECT_EQ(machine_host(), host_named("headless"));
    // Function 0 asks whether a driver is there: ax stays 0 without one and becomes -1 with one,
    // as the second start shows.
    MouseRegisters in{0, 0, 0, 0, 0}, out{};
    mouse_interrupt(in, out);
    EXPECT_EQ(out.ax, 0); // no driver answers
    unsetenv("TALVO_MOUSE");
    ASSERT_TRUE(machine_start());
    mouse_interrupt(in, out);
    EXPECT_EQ(out.ax, -1);
    machine_host()->close();
    machine_use_host(nullptr);
    unsetenv("TALVO_VIDEO");
    unsetenv("TALVO_SCRIPT");
}

} // namespace
