// The stand-in machine's start-up: the standard descriptors guarded, the host chosen
// by TALVO_VIDEO from those registered, the mouse driver as TALVO_MOUSE says, the
// signals that end a run, and the host opened.
#include "machine/machine_start.h"

#include "machine/file_ops.h"
#include "machine/host.h"
#include "machine/machine.h"
#include "machine/mouse_driver.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

namespace {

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
    return machine_open_host(chosen);
}
