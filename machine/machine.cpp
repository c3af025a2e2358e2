// The stand-in machine as a whole: picks the host from the environment, turns the
// signals that end a run into a close request, and is the program's one exit.
#include "machine/machine.h"

#include "machine/host.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <initializer_list>
#include <new>
#include <unistd.h>
#include <vector>

#ifdef FILLEDIT_FUZZ
void (*machine_exit_hook)(int status) = nullptr;
#endif

namespace {

// The registered hosts, in the order they registered. Constant-initialised, so that
// it is ready before any registration runs.
constexpr int MOST_HOSTS = 8;
// Holds only a pointer to the host, so a registered Host must live as long as the table is used.
struct RegisteredHost {
    const Host* host;
    HostRank rank;
};
RegisteredHost registered[MOST_HOSTS];
int registered_count = 0;

// The host in use: set by machine_start once it opened, or by a test.
const Host* host = nullptr;

// Written by the signal handler and read by ordinary code, hence volatile sig_atomic_t.
volatile std::sig_atomic_t close_requested = 0;
// This pair lets machine_exit close a host only after a successful open, and only once.
bool host_opened = false;
bool host_closed = false;

volatile std::sig_atomic_t wake_write_fd = -1;
int wake_read_fd = -1;
RunDescription run_description{};

// Also runs inside the signal handler, so it keeps to write(2), which is async-signal-safe. Does
// nothing until machine_close_wake_fd has made the pipe.
void wake_host()
{
    const int fd = wake_write_fd;
    if (fd >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = write(fd, &byte, 1); // full pipe: already awake
    }
}

extern "C" void on_end_signal(int)
{
    // The write in wake_host may change errno, and the code the signal interrupted may be about to
    // read it.
    const int saved = errno;
    // Set before the wake, so that a host woken by the byte already finds the request.
    close_requested = 1;
    wake_host();
    errno = saved;
}

// Cuts text that does not fit and always ends it with a NUL: a field of 16 bytes keeps 15
// characters. Null becomes empty text.
void copy_text(char* to, size_t size, const char* from)
{
    std::snprintf(to, size, "%s", from ? from : "");
}

} // namespace

// No SA_RESTART: a read of standard input that the signal interrupts returns, so
// the script host sees the request instead of sleeping on in read(2).
void machine_install_signal_handlers()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = on_end_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    for (int sig : {SIGTERM, SIGHUP, SIGINT})
        sigaction(sig, &action, nullptr);
}

void host_register(const Host& h, HostRank rank)
{
    if (registered_count < MOST_HOSTS)
        registered[registered_count++] = {&h, rank};
    else
        std::fprintf(stderr, "filledit: more than %d hosts: %s is left out\n", MOST_HOSTS, h.name);
}

const Host* host_named(const char* name)
{
    for (int i = 0; i < registered_count; ++i)
        if (std::strcmp(registered[i].host->name, name) == 0)
            return registered[i].host;
    return nullptr;
}

const Host* host_default()
{
    const RegisteredHost* best = nullptr;
    // The strict comparison lets the host registered first win among equal ranks; by_name hosts
    // are passed over.
    for (int i = 0; i < registered_count; ++i)
        if (registered[i].rank != HostRank::by_name && (!best || registered[i].rank > best->rank))
            best = &registered[i];
    return best ? best->host : nullptr;
}

std::string host_names_in_words()
{
    std::vector<std::string> names;
    const Host* chosen = host_default();
    if (chosen)
        names.push_back(chosen->name);
    for (int i = 0; i < registered_count; ++i)
        if (registered[i].host != chosen)
            names.push_back(registered[i].host->name);
    // The default host stays in front and only the names after it are sorted. With default "b" and
    // others "d" and "a", the result is "none of b, a and d".
    std::sort(names.begin() + (chosen ? 1 : 0), names.end());
    if (names.empty())
        return "not a host of this build (it has none)";
    if (names.size() == 1)
        return "not " + names[0];
    if (names.size() == 2)
        return "neither " + names[0] + " nor " + names[1];
    std::string words = "none of " + names[0];
    for (size_t i = 1; i < names.size(); ++i)
        words += (i + 1 == names.size() ? " and " : ", ") + names[i];
    return words;
}

bool machine_pump(HostWait wait)
{
    if (!host)
        return false;
    host->pump(wait);
    return true;
}

bool machine_ticks(uint32_t& ticks)
{
    if (!host)
        return false;
    ticks = host->ticks();
    return true;
}

void machine_use_host(const Host* h)
{
    host = h;
}

const Host* machine_host()
{
    return host;
}

bool machine_open_host(const Host* chosen)
{
    close_requested = 0;
    host_opened = false;
    host_closed = false;
    // Set before open, so that code open calls can already reach the host; cleared again if open
    // fails. `chosen` must not be null.
    host = chosen;
    if (!host->open()) {
        host = nullptr;
        return false;
    }
    host_opened = true;
    return true;
}

void machine_request_close()
{
    close_requested = 1;
    wake_host();
}

int machine_close_wake_fd()
{
    if (wake_read_fd < 0) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
            return -1;
        wake_read_fd = fds[0];
        wake_write_fd = fds[1];
        // A request made before the pipe existed had no descriptor to write to, so its wake is
        // sent now.
        if (close_requested)
            wake_host();
    }
    return wake_read_fd;
}

void machine_describe_run(const char* course, const char* library, const char* mode)
{
    copy_text(run_description.course, sizeof run_description.course, course);
    copy_text(run_description.library, sizeof run_description.library, library);
    copy_text(run_description.mode, sizeof run_description.mode, mode);
    // Moves on at every call, even with the same texts, so a reader can compare one number instead
    // of three strings.
    ++run_description.generation;
}

const RunDescription& machine_run_description()
{
    return run_description;
}

bool machine_close_requested()
{
    return close_requested != 0;
}

void machine_exit(int status)
{
    if (host && host_opened && !host_closed) {
        // Marked before the call, so that a machine_exit from within close does not close the host
        // again.
        host_closed = true;
        host->close();
    }
    // Flushed here because the fuzz hook leaves without reaching std::exit, which would otherwise
    // do it.
    std::fflush(stdout);
#ifdef FILLEDIT_FUZZ
    if (machine_exit_hook)
        machine_exit_hook(status);
#endif
    std::exit(status);
}
