// End to end: what others do to the program's surroundings while it runs: standard
// descriptors closed or on a dead pipe, special files where files belong, signals that
// come with the end of input, a run that ends while a mouse button is held.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "tests/e2e/harness.h"
#include "tests/e2e/robust_support.h"

namespace {

constexpr int LIBRARY_TAIL = 40;

Install library_install(int patterns = 5)
{
    Install in = make_install();
    write_bytes(in.work_dir + "/TALVO.FIL", library_bytes(patterns, LIBRARY_TAIL));
    return in;
}

std::string library_path(const Install& in)
{
    return in.work_dir + "/TALVO.FIL";
}

// With standard error closed, the first file opened would become descriptor 2 and
// take the program's messages: the library must stay as it was.
TEST(StandardDescriptors, ClosedStandardErrorNeverTakesAFile)
{
    Install in = library_install();
    const Bytes before = read_bytes(library_path(in));
    const std::string script = in.root + "/keys.txt";
    write_bytes(script, Bytes{'R', 'i', 'g', 'h', 't', '\n'});
    const int keys = ::open(script.c_str(), O_RDONLY);
    ASSERT_GE(keys, 0);
    SpawnOptions o;
    o.stdin_fd = keys;
    o.script_on_stdin = true;
    o.close_stderr = true;
    const RunResult r = finish_filledit(start_filledit(in, "", {"cXDEMO"}, {}, o));
    ::close(keys);
    EXPECT_EQ(r.status, 3); // the script ran out
    EXPECT_EQ(read_bytes(library_path(in)), before);
    remove_install(in);
}

// A start-up error whose screen goes to a pipe nobody reads ends with status 1.
TEST(StandardDescriptors, StartUpErrorOnAClosedPipeEndsWithStatus1)
{
    Install in = make_install();
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    ::close(pipe_fds[0]);
    SpawnOptions o;
    o.stdout_fd = pipe_fds[1];
    const RunResult r = finish_filledit(start_filledit(in, "", {"cXNOPE"}, {}, o));
    ::close(pipe_fds[1]);
    EXPECT_EQ(r.status, 1) << r.err;
    remove_install(in);
}

struct SpecialFileCase {
    const char* name;
    const char* file; // below drive C:
    const char* message;
};

void PrintTo(const SpecialFileCase& c, std::ostream* os)
{
    *os << c.name;
}

class SpecialFile : public testing::TestWithParam<SpecialFileCase> {};

// A FIFO where a file belongs is refused with that file's start-up message at once,
// instead of waiting for a writer for good.
TEST_P(SpecialFile, FifoIsRefusedWithItsMessage)
{
    const SpecialFileCase& c = GetParam();
    Install in = library_install();
    const std::string path = in.drive_c + "/" + c.file;
    ::unlink(path.c_str());
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    const std::vector<std::string> before = list_tree(in.drive_c);
    const auto start = std::chrono::steady_clock::now();
    const RunResult r = run_filledit(in, "q\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find(fatal_screen(c.message)), std::string::npos) << r.out;
    EXPECT_EQ(list_tree(in.drive_c), before);
    remove_install(in);
}

INSTANTIATE_TEST_SUITE_P(
    InPlaceOfAFile, SpecialFile,
    testing::Values(
        SpecialFileCase{"Configuration", "TALVO.CFG", "Bad Talvo configuration file"},
        SpecialFileCase{"Course", "TALVO/DEMO/DEMO.CRS", "Bad course configuration file"},
        SpecialFileCase{"Driver", "TALVO/VGA.DEV", "Unknown graphics device"},
        SpecialFileCase{"Library", "TALVO/WORK/TALVO.FIL", "Error creating fill library"}),
    [](const auto& info) { return std::string(info.param.name); });

// Keys come down a pipe; the key source dies and a signal follows a moment after the
// pipe ends (Ctrl+C kills both; a hang-up ends the terminal): the signal wins, and
// the run saves as Quit does.
RunResult run_then_signal_after_the_end(const Install& in, const std::string& keys, int sig)
{
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0)
        return {};
    ::fcntl(pipe_fds[1], F_SETFD, FD_CLOEXEC);
    SpawnOptions o;
    o.stdin_fd = pipe_fds[0];
    o.script_on_stdin = true;
    const Running running = start_filledit(in, "", {"cXDEMO"}, {}, o);
    ::close(pipe_fds[0]);
    if (::write(pipe_fds[1], keys.data(), keys.size()) != ssize_t(keys.size()))
        ADD_FAILURE() << "cannot write the keys";
    // Once the program has taken every key, the pipe ends, then the signal comes.
    for (int i = 0; i < 5000; ++i) {
        int waiting = 0;
        if (::ioctl(pipe_fds[1], FIONREAD, &waiting) != 0 || waiting == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::close(pipe_fds[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    ::kill(running.pid, sig);
    return finish_filledit(running);
}

class SignalWithTheEnd : public testing::TestWithParam<int> {};

TEST_P(SignalWithTheEnd, SavesAsQuitDoes)
{
    Install in = library_install();
    // Add a pattern after the first with one cell set.
    const RunResult r = run_then_signal_after_the_end(in, "a\na\nf\nEsc\n", GetParam());
    EXPECT_EQ(r.status, 0) << r.err;
    const Bytes library = read_bytes(library_path(in));
    ASSERT_GE(library.size(), 2u);
    EXPECT_EQ(library[0], 6) << "the added pattern was not saved";
    remove_install(in);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalWithTheEnd, testing::Values(SIGINT, SIGHUP, SIGTERM),
                         [](const auto& info) { return std::string(strsignal(info.param)); });

// The run ends while the left button is held: the driver lets go, and that release is
// no click. Confirm? answers No; the pattern editor sets no cell.
struct HeldButtonCase {
    const char* name;
    const char* script;
};

void PrintTo(const HeldButtonCase& c, std::ostream* os)
{
    *os << c.name;
}

class HeldButton : public testing::TestWithParam<HeldButtonCase> {};

TEST_P(HeldButton, EndingTheRunIsNoClick)
{
    Install in = library_install();
    const Bytes before = read_bytes(library_path(in));
    const RunResult r = run_filledit(in, GetParam().script);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_bytes(library_path(in)), before);
    remove_install(in);
}

INSTANTIATE_TEST_SUITE_P(WhileHeld, HeldButton,
                         testing::Values(HeldButtonCase{"ConfirmDelete", "d\npress left\nclose\n"},
                                         HeldButtonCase{"PatternEditor", "m\npress left\nclose\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
