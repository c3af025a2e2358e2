// Support for the robustness tests (see robust_support.h).
#include "tests/e2e/robust_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

// Runs jobs in parallel, compares folder listings, drives a live session through a pipe on its
// standard input, and stages two programs writing one library. A piped session is opened by
// start_piped_session, fed by send_keys and finished by end_piped_session, which closes the pipe
// before it waits. run_two_writers builds on this: a second program changes the library while the
// first session is open. The last two functions give library contents to compare its results with.
std::vector<RunResult> run_parallel(const std::vector<std::function<RunResult()>>& jobs)
{
    std::vector<RunResult> results(jobs.size());
    // Workers draw job numbers from this counter, so each job runs once. Each result has its own
    // preallocated element, so no lock is needed.
    std::atomic<size_t> next{0};
    // hardware_concurrency may return 0 when the count is unknown; the floor of 2 still gives
    // parallel runs.
    const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
    const size_t count = std::min<size_t>(cores, jobs.size());
    std::vector<std::thread> workers;
    for (size_t t = 0; t < count; ++t)
        workers.emplace_back([&] {
            for (size_t i = next++; i < jobs.size(); i = next++)
                results[i] = jobs[i]();
        });
    for (std::thread& w : workers)
        w.join();
    return results;
}

std::vector<std::string> list_tree(const std::string& dir)
{
    std::vector<std::string> names;
    // A missing folder sets ec and gives an empty list instead of an exception.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::string name = fs::relative(it->path(), dir).string();
        // Folders are listed with a trailing slash, which entries in an allowed list must also
        // carry. A link to a folder gets none and is not descended into.
        if (it->is_directory() && !it->is_symlink())
            name += "/";
        names.push_back(name);
    }
    // Directory iteration has no defined order, so sorting makes listings comparable.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> unexpected_entries(const std::vector<std::string>& before,
                                            const std::vector<std::string>& after,
                                            const std::vector<std::string>& allowed)
{
    std::set<std::string> known(before.begin(), before.end());
    known.insert(allowed.begin(), allowed.end());
    std::vector<std::string> extra;
    for (const std::string& name : after)
        if (known.count(name) == 0)
            extra.push_back(name);
    return extra;
}

bool no_sanitizer_report(const std::string& err)
{
    for (const char* sign : {"Sanitizer", "runtime error:", "Segmentation fault",
                             "terminate called", "Assertion", "AddressSanitizer"})
        if (err.find(sign) != std::string::npos)
            return false;
    return true;
}

std::string fault_hit_line(const std::string& err)
{
    const std::string mark = "filledit: FILLEDIT_FAULT hit: ";
    const size_t at = err.find(mark);
    if (at == std::string::npos)
        return "";
    const size_t end = err.find('\n', at);
    // The line is returned without its newline; an unfinished last line is taken to the end of the
    // text.
    return err.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

std::string fatal_screen(const std::string& message)
{
    return message + "..... (Press return)\n"; // standard output is no terminal here
}

PipedSession start_piped_session(const Install& install, const std::string& first_keys,
                                 const Env& env)
{
    PipedSession session;
    // O_CLOEXEC keeps the write end out of spawned programs. A child holding a copy would never
    // see end of input after the test closes its own.
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe";
        return session;
    }
    SpawnOptions o;
    o.stdin_fd = pipe_fds[0];
    o.script_on_stdin = true;
    // The parent's read end is closed right after the spawn; while it stayed open, reader_gone
    // could not notice that the program had ended.
    session.running = start_filledit(install, "", {"cXDEMO"}, env, o);
    ::close(pipe_fds[0]);
    session.keys = pipe_fds[1];
    send_keys(session, first_keys);
    return session;
}

// Whether the program has closed its end of the pipe (it ended).
static bool reader_gone(int fd)
{
    struct pollfd p = {fd, POLLOUT, 0};
    // A pipe with room also makes poll return 1, so POLLERR is what shows that no reader is left.
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLERR) != 0;
}

void send_keys(PipedSession& session, const std::string& keys)
{
    if (session.keys < 0 || reader_gone(session.keys))
        return;
    // A program that ended meanwhile makes the write fail, not kill the test.
    static const bool ignored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    (void)ignored;
    if (::write(session.keys, keys.data(), keys.size()) != ssize_t(keys.size()))
        return;
    // Polls for about 5 s until the pipe is empty. That shows the keys were read, not that the
    // program has finished acting on them.
    for (int i = 0; i < 5000; ++i) {
        int waiting = 0;
        if (::ioctl(session.keys, FIONREAD, &waiting) != 0 || waiting == 0 ||
            reader_gone(session.keys))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "the program did not read its keys";
}

bool waiting_for_keys(const PipedSession& session)
{
    // For a blocked process, this Linux file shows the system call number followed by its
    // arguments in hexadecimal.
    const std::string path = "/proc/" + std::to_string(session.running.pid) + "/syscall";
    for (int i = 0; i < 5000; ++i) {
        std::ifstream in(path);
        long number = -1;
        std::string first_argument, second_argument;
        in >> number >> first_argument >> second_argument;
        // The second argument of ppoll is the number of descriptors, so this matches a wait on
        // exactly one.
        if (number == SYS_ppoll && second_argument == "0x1")
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

RunResult end_piped_session(PipedSession& session, const std::string& last_keys)
{
    if (session.keys >= 0 && !last_keys.empty())
        send_keys(session, last_keys);
    if (session.keys >= 0)
        ::close(session.keys);
    // Forgetting the descriptor makes later calls skip it; its number may by then belong to
    // another file.
    session.keys = -1;
    return finish_filledit(session.running);
}

RunResult run_fillib(const Install& install, const std::string& folder,
                     const std::vector<std::string>& args)
{
    SpawnOptions o;
    o.program = FILLIB_BIN;
    o.folder = folder;
    return finish_filledit(start_filledit(install, "", args, {}, o));
}

namespace {

constexpr int TWO_WRITERS_TAIL = 40;
const char* const OTHER_SESSION = "a\na\nf\nEsc\nq\n";

Install two_writers_install()
{
    Install in = make_install();
    // The library is 2 + 5 * 32 + 40 = 202 bytes long.
    write_bytes(in.work_dir + "/TALVO.FIL", library_bytes(5, TWO_WRITERS_TAIL));
    return in;
}

void run_other_writer(const Install& in, bool other_is_fillib)
{
    // fillib runs inside the work folder, so the plain file name finds the library; filledit
    // starts in the course folder.
    const RunResult r = other_is_fillib ? run_fillib(in, in.work_dir, {"invert", "TALVO.FIL", "2"})
                                        : run_filledit(in, OTHER_SESSION);
    EXPECT_EQ(r.status, 0) << r.err;
}

} // namespace

TwoWriters run_two_writers(bool other_is_fillib, const Env& env_of_a)
{
    TwoWriters t;
    Install in = two_writers_install();
    // This returns once the first keys have been read, which puts session a under way before the
    // other writer starts.
    PipedSession a = start_piped_session(in, "Right\nLeft\n", env_of_a);
    run_other_writer(in, other_is_fillib);
    // Listed after the other writer has finished, so its files count as known and extra holds just
    // what appears while a ends.
    const std::vector<std::string> before = list_tree(in.drive_c);
    t.a = end_piped_session(a, "d\ny\nq\n");
    t.library = read_bytes(in.work_dir + "/TALVO.FIL");
    // Existence is recorded separately because a missing side file and an empty one both read as
    // no bytes.
    t.side_exists = file_exists(in.work_dir + "/TALVO.F01");
    t.side = read_bytes(in.work_dir + "/TALVO.F01");
    t.extra = unexpected_entries(before, list_tree(in.drive_c));
    remove_install(in);
    return t;
}

Bytes other_writers_library(bool other_is_fillib)
{
    Install in = two_writers_install();
    run_other_writer(in, other_is_fillib);
    Bytes b = read_bytes(in.work_dir + "/TALVO.FIL");
    remove_install(in);
    return b;
}

Bytes first_writers_library()
{
    const Bytes old = library_bytes(5, TWO_WRITERS_TAIL);
    // Expected result of deleting pattern 1 from the five: the count becomes 4 and patterns 2 to
    // 5, bytes 34 to 161, move down one slot.
    Bytes b = {4, 0};
    b.insert(b.end(), old.begin() + 34, old.begin() + 34 + 4 * 32);
    // The file keeps its 202 bytes: from offset 130 the old contents stay, so pattern 5 appears a
    // second time, followed by the 40-byte tail.
    b.insert(b.end(), old.begin() + 2 + 4 * 32, old.end());
    return b;
}
