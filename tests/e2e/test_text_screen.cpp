// End to end: where the start-up message goes. On a terminal it is the PC's text
// screen drawn with ANSI sequences, centred on row 12 with its "(Press return)", and
// what is typed during the wait is not echoed; elsewhere it is one plain line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "tests/e2e/harness.h"

namespace {

// What the pseudo-terminal's other side has to read: waiting up to `ms` for the first
// bytes, then until 200 ms pass without more.
std::string drain(int master, int ms)
{
    std::string out;
    char buffer[4096];
    for (;;) {
        struct pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, out.empty() ? ms : 200) <= 0)
            break;
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        out.append(buffer, size_t(n));
    }
    return out;
}

TEST(TextScreen, OnATerminalTheMessageIsCentredOnRow12AndTypingIsNotEchoed)
{
    Install in = make_install();
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    SpawnOptions options;
    options.stdin_fd = slave;
    options.stdout_fd = slave;
    options.script_on_stdin = true;
    // 54 characters: the message starts in column 3 (30 - 54 / 2).
    const std::string message = "You must catalog a course before using the fill editor";
    ASSERT_EQ(message.size(), 54u);
    Running run = start_filledit(in, "", {}, {}, options);
    std::string screen = drain(master, 2000);
    EXPECT_NE(screen.find("\x1b[2J\x1b[12;3H" + message + "..... (Press return)"),
              std::string::npos)
        << screen;
    // A key typed while the message waits (a line of the script the terminal gives):
    // not shown, and ignored; then Enter ends the run.
    ASSERT_EQ(write(master, "x\n", 2), 2);
    const std::string during = drain(master, 300);
    EXPECT_EQ(during.find('x'), std::string::npos) << during;
    ASSERT_EQ(write(master, "Enter\n", 6), 6);
    const RunResult r = finish_filledit(run);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "filledit: " + message + "\n");
    // The terminal echoes again once the run is over.
    struct termios after;
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_TRUE(after.c_lflag & ECHO);
    close(master);
    close(slave);
    remove_install(in);
}

TEST(TextScreen, ElsewhereTheMessageIsOnePlainLine)
{
    Install in = make_install();
    const RunResult r = run_filledit(in, "", {});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "You must catalog a course before using the fill editor..... (Press return)\n");
    remove_install(in);
}

} // namespace

namespace {

// Without a display the window is opened only when something is to be shown: a
// start-up message then goes to the terminal with its own status, and status 5 is
// left for a run that reached its graphics.
TEST(TextScreen, WithoutADisplayAStartUpErrorKeepsItsMessageAndStatus)
{
    Install in = make_install();
    const std::vector<std::pair<std::string, std::string>> no_display = {
        {"TALVO_VIDEO", "window"}, {"DISPLAY", "-"}, {"WAYLAND_DISPLAY", "-"}};
    RunResult r = run_filledit(in, "", {"cXNOPE"}, no_display);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "Bad course configuration file..... (Press return)\n");
    EXPECT_EQ(r.err.rfind("filledit: Bad course configuration file (NOPE.CRS: ", 0), 0u) << r.err;

    r = run_filledit(in, "", {"cXDEMO"}, no_display);
    EXPECT_EQ(r.status, 5) << r.err;
    EXPECT_NE(r.err.find("window"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    remove_install(in);
}

} // namespace
