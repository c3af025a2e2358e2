// The stand-in machine's start-up: the standard descriptors guarded, the host chosen
// by TALVO_VIDEO from those registered, the mouse driver as TALVO_MOUSE says, the
// signals that end a run, and the host opened: at once, or for a host that presents
// the framebuffer (the window) when the run first has something to show, the console
// standing in for it until then.
#include "machine/machine_start.h"

#include "machine/file_ops.h"
#include "machine/framebuffer.h"
#include "machine/host.h"
#include "machine/machine.h"
#include "machine/mouse_driver.h"
#include "machine/text_console.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <new>

namespace {

// The host that presents the framebuffer, chosen but not yet opened.
const Host* waiting_host = nullptr;
timespec stand_in_start{};

bool stand_in_open()
{
    clock_gettime(CLOCK_MONOTONIC, &stand_in_start);
    return true;
}

// The BIOS clock, about 18.2 ticks a second, while the console stands in.
uint32_t stand_in_ticks()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const double seconds = double(now.tv_sec - stand_in_start.tv_sec) +
                           double(now.tv_nsec - stand_in_start.tv_nsec) / 1e9;
    return uint32_t(seconds * 18.2065);
}

// Opens the waiting host once the framebuffer has something to show, and hands the
// run to it. Graphics that cannot be shown end the run (status 5: nothing else
// stopped it); a text screen that cannot be goes to the terminal, and the run goes
// on to its own end there.
void stand_in_pump(HostWait wait)
{
    if (waiting_host && (framebuffer.graphics || framebuffer.text)) {
        const Host* chosen = waiting_host;
        waiting_host = nullptr;
        if (chosen->open()) {
            machine_use_host(chosen);
            chosen->pump(wait);
            return;
        }
        if (framebuffer.graphics)
            machine_exit(EXIT_NO_DISPLAY);
        console_show_on_terminal();
    }
    console_pump(wait);
}

void stand_in_close() {}

// Standard input and output, until the chosen host opens (or for good, when it could
// not and nothing needed it).
const Host console_stand_in = {"console", stand_in_open, stand_in_pump, stand_in_ticks,
                               stand_in_close};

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
    file_take_size_limit_as_error();
    // A message to a closed pipe (filledit ... | true) fails as a write, it does not
    // kill the run: the run still ends with its own status.
    std::signal(SIGPIPE, SIG_IGN);
    std::set_terminate(on_uncaught_exception);

    const char* video = std::getenv("TALVO_VIDEO");
    const Host* chosen = video ? host_named(video) : host_default();
    if (!chosen) {
        std::fprintf(stderr, "filledit: TALVO_VIDEO=%s is %s\n", video ? video : "",
                     host_names_in_words().c_str());
        return false;
    }

    const char* mouse = std::getenv("TALVO_MOUSE");
    mouse_driver_install(!(mouse && std::strcmp(mouse, "none") == 0));

    machine_install_signal_handlers();
    console_set_screen(chosen->presents_framebuffer ? ConsoleScreen::framebuffer
                                                    : ConsoleScreen::terminal);
    waiting_host = chosen->presents_framebuffer ? chosen : nullptr;
    return machine_open_host(waiting_host ? &console_stand_in : chosen);
}
