// The stand-in machine as a whole: picks the host from the environment, turns the
// signals that end a run into a close request, and is the program's one exit.
#include "machine/machine.h"

#include "machine/file_ops.h"
#include "machine/host.h"
#include "machine/mouse_driver.h"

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

const Host* host = nullptr;
#ifdef FILLEDIT_FUZZ
void (*machine_exit_hook)(int status) = nullptr;
#endif

namespace {

// The hosts, by the name TALVO_VIDEO gives; the first is the default.
#ifdef __EMSCRIPTEN__
const Host* const host_table[] = {&web_host, &script_host, &window_host};
#else
const Host* const host_table[] = {&window_host, &script_host};
#endif

volatile std::sig_atomic_t close_requested = 0;
bool host_opened = false;
bool host_closed = false;

volatile std::sig_atomic_t wake_write_fd = -1;
int wake_read_fd = -1;
RunDescription run_description{};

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
    const int saved = errno;
    close_requested = 1;
    wake_host();
    errno = saved;
}

void copy_text(char* to, size_t size, const char* from)
{
    std::snprintf(to, size, "%s", from ? from : "");
}

// No SA_RESTART: a read of standard input that the signal interrupts returns, so
// the script host sees the request instead of sleeping on in read(2).
void install_signal_handlers()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = on_end_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    for (int sig : {SIGTERM, SIGHUP, SIGINT})
        sigaction(sig, &action, nullptr);
}

// An exception nothing caught (memory ran out where no path for it exists) ends the
// run with a line that says so and the fatal status, not with abort's core dump.
[[noreturn]] void on_uncaught_exception()
{
    const char* what = "an unexpected error";
    try {
        if (std::exception_ptr e = std::current_exception())
            std::rethrow_exception(e);
    } catch (const std::bad_alloc&) {
        what = "not enough memory";
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    std::fprintf(stderr, "filledit: stopped: %s\n", what);
    std::fflush(stdout);
    std::_Exit(EXIT_FATAL);
}

} // namespace

bool machine_start()
{
    // Before anything is opened: a closed standard descriptor must not become a file.
    file_guard_standard_descriptors();
    // A message to a closed pipe (filledit ... | true) fails as a write, it does not
    // kill the run: the run still ends with its own status.
    std::signal(SIGPIPE, SIG_IGN);
    std::set_terminate(on_uncaught_exception);
    close_requested = 0;
    host_opened = false;
    host_closed = false;

    const char* video = std::getenv("TALVO_VIDEO");
    const Host* chosen = video ? nullptr : host_table[0];
    for (const Host* h : host_table)
        if (video && std::strcmp(video, h->name) == 0)
            chosen = h;
    if (!chosen) {
        std::fprintf(stderr, "filledit: TALVO_VIDEO=%s is neither window nor headless\n", video);
        return false;
    }

    const char* mouse = std::getenv("TALVO_MOUSE");
    mouse_driver_install(!(mouse && std::strcmp(mouse, "none") == 0));

    install_signal_handlers();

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
        host_closed = true;
        host->close();
    }
    std::fflush(stdout);
#ifdef FILLEDIT_FUZZ
    if (machine_exit_hook)
        machine_exit_hook(status);
#endif
    std::exit(status);
}
