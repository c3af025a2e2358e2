// The stand-in machine as a whole: start-up from the environment, the request to end
// the run (window closed, SIGTERM, SIGHUP, SIGINT) and the one exit of the program.
#pragma once
#include <cstdint>

// Exit statuses of the run.
constexpr int EXIT_QUIT = 0;
constexpr int EXIT_FATAL = 1;
constexpr int EXIT_BAD_SCRIPT = 2;
constexpr int EXIT_SCRIPT_ENDED = 3;
constexpr int EXIT_SAVE_FAILED = 4; // the library or the course file could not be written
constexpr int EXIT_NO_DISPLAY = 5;  // the chosen host (window) cannot start

// The run's end: SIGTERM, SIGHUP and SIGINT become a close request (machine_start).
void machine_install_signal_handlers();

// Ends the program: closes the host (window, terminal) and exits with `status`.
// The only place that calls exit.
[[noreturn]] void machine_exit(int status);

#ifdef FILLEDIT_FUZZ
// Fuzz builds only: when set, machine_exit calls it (after closing the host) in place
// of exit. It must not return; the fuzz targets throw, so that one process can run
// session after session.
extern void (*machine_exit_hook)(int status);
#endif

// The run has been asked to end as Quit does (window closed, signal, script `close`).
void machine_request_close();
bool machine_close_requested();

// A descriptor that becomes readable when the run is asked to end (a signal or
// machine_request_close), so that a host asleep on other things can wake at once.
// Made on the first call; -1 when no pipe can be had.
int machine_close_wake_fd();

// What the run works on, for a window's title: the course name, the library's file
// name and the mode's name; the app says so at start-up and on each change of mode.
// `generation` moves on with each change.
struct RunDescription {
    char course[16];
    char library[16];
    char mode[8];
    uint32_t generation;
};
void machine_describe_run(const char* course, const char* library, const char* mode);
const RunDescription& machine_run_description();
