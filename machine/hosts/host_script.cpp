// The headless host: plays an input script (TALVO_SCRIPT, else standard input) into
// the machine one line at a time, only when the machine asks for input, and keeps a
// virtual clock that moves only by `ticks` lines. A bad line or the end of the
// script ends the run here, with its own status.
#include "machine/bios_keyboard.h"
#include "machine/host.h"
#include "machine/hosts/screenshot.h"
#include "machine/input_script.h"
#include "machine/machine.h"
#include "machine/mouse_driver.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t MAX_LINE = 4096; // longest script line taken, without its line end

int script_fd = -1;
bool script_is_file = false; // opened here (closed at the end), not standard input
char read_buffer[4096];
size_t read_pos = 0, read_len = 0;
bool at_end = false; // read(2) reported the end of the script
std::string partial; // the line being read, kept across interrupted reads
unsigned long line_number = 0;
uint32_t tick_count = 0;

enum class ReadResult { line, end, interrupted };

[[noreturn]] void bad_line(const std::string& reason)
{
    std::fprintf(stderr, "filledit: input script line %lu: %s\n", line_number, reason.c_str());
    machine_exit(EXIT_BAD_SCRIPT);
}

// Waits until the script can be read; false when the run is asked to end first.
// The signals that end a run are let in only inside ppoll, so one that comes just
// before the wait cannot be missed while read(2) sleeps on a quiet pipe.
bool wait_readable()
{
#ifdef __EMSCRIPTEN__
    // No ppoll there, and no poll on a file: read(2) waits by itself.
    return !machine_close_requested();
#endif
    sigset_t ending, old;
    sigemptyset(&ending);
    for (int sig : {SIGTERM, SIGHUP, SIGINT})
        sigaddset(&ending, sig);
    sigprocmask(SIG_BLOCK, &ending, &old);
    bool readable = true;
    for (;;) {
        if (machine_close_requested()) {
            readable = false;
            break;
        }
        struct pollfd p = {script_fd, POLLIN, 0};
        const int r = ppoll(&p, 1, nullptr, &old);
        if (r > 0 || (r < 0 && errno != EINTR))
            break; // readable, at its end, or failing: read(2) tells which
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return readable;
}

// A signal often comes with the end of input (Ctrl+C kills the key source too; a
// hang-up ends the terminal): the request to end must win, and the run end as Quit
// does. So when a pipe or terminal ends, a signal that follows within a moment still
// counts. True when the run has been asked to end.
bool end_requested_with_the_end()
{
    static constexpr long GRACE_NS = 200L * 1000 * 1000;
    if (machine_close_requested())
        return true;
    struct stat st;
    if (fstat(script_fd, &st) == 0 && S_ISREG(st.st_mode))
        return false; // a file's end is not a death: no signal is coming with it
#ifdef __EMSCRIPTEN__
    return false; // no ppoll to wait on a signal with
#endif
    sigset_t ending, old;
    sigemptyset(&ending);
    for (int sig : {SIGTERM, SIGHUP, SIGINT})
        sigaddset(&ending, sig);
    sigprocmask(SIG_BLOCK, &ending, &old);
    struct timespec grace = {0, GRACE_NS};
    if (!machine_close_requested())
        ppoll(nullptr, 0, &grace, &old); // ends early when a signal comes
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return machine_close_requested();
}

// Reads the next line into `line`, without its line end. A last line without a
// line end still counts. Ends the run on an overlong line or a read error.
ReadResult read_line(std::string& line)
{
    for (;;) {
        while (read_pos < read_len) {
            const char c = read_buffer[read_pos++];
            if (c == '\n') {
                ++line_number;
                line.swap(partial);
                partial.clear();
                return ReadResult::line;
            }
            if (partial.size() >= MAX_LINE) {
                ++line_number;
                bad_line("line longer than " + std::to_string(MAX_LINE) + " bytes");
            }
            partial.push_back(c);
        }
        if (at_end) {
            if (partial.empty())
                return ReadResult::end;
            ++line_number;
            line.swap(partial);
            partial.clear();
            return ReadResult::line;
        }
        if (!wait_readable())
            return ReadResult::interrupted;
        const ssize_t n = read(script_fd, read_buffer, sizeof read_buffer);
        if (n > 0) {
            read_pos = 0;
            read_len = size_t(n);
        } else if (n == 0) {
            at_end = true;
        } else if (errno == EINTR) {
            if (machine_close_requested())
                return ReadResult::interrupted;
        } else {
            const int error = errno;
            if (end_requested_with_the_end())
                return ReadResult::interrupted;
            std::fprintf(stderr, "filledit: input script: cannot read: %s\n", std::strerror(error));
            machine_exit(EXIT_BAD_SCRIPT);
        }
    }
}

// Keys go into the buffer in script order. One that finds the buffer full (the
// program reads no keys while it waits for a button) is held back, never lost,
// and so is every key after it until the held ones are in.
void type_keys(const std::u16string& words)
{
    size_t from = 0;
    if (bios_keys_held() == 0 && !words.empty() && bios_push_key(uint16_t(words[0])))
        from = 1;
    for (size_t i = from; i < words.size(); ++i)
        bios_hold_key(uint16_t(words[i]));
}

void act(const ScriptEvent& event)
{
    switch (event.kind) {
    case ScriptEventKind::skip:
        break;
    case ScriptEventKind::key:
        type_keys(std::u16string(1, char16_t(event.key_word)));
        break;
    case ScriptEventKind::text:
        // The first character goes in now, the others one a call, as if each
        // had a line of its own.
        type_keys(event.key_words);
        break;
    case ScriptEventKind::mouse:
        mouse_driver_motion(event.dx, event.dy);
        break;
    case ScriptEventKind::press:
        mouse_driver_button(event.button, true);
        break;
    case ScriptEventKind::release:
        mouse_driver_button(event.button, false);
        break;
    case ScriptEventKind::click:
        for (int b = 0; b < 2; ++b)
            if (event.button == b || event.button == 2)
                mouse_driver_button(b, true);
        for (int b = 0; b < 2; ++b)
            if (event.button == b || event.button == 2)
                mouse_driver_button(b, false);
        break;
    case ScriptEventKind::shot: {
        std::string error;
        if (!write_screenshot(event.file.c_str(), error))
            bad_line("cannot write the screenshot " + error);
        break;
    }
    case ScriptEventKind::ticks:
        tick_count += event.count; // the clock wraps as a 32-bit count
        break;
    case ScriptEventKind::close:
        machine_request_close();
        break;
    }
}

// The script is used up and the program asks for more: a wait for Enter takes
// it as Enter, anything else ends the run.
void script_ended()
{
    if (bios_input_ended())
        return;
    if (end_requested_with_the_end())
        return; // the screens leave by their own paths and the run saves
    std::fputs("filledit: input script ended\n", stderr);
    machine_exit(EXIT_SCRIPT_ENDED);
}

// Takes one line of the script and acts on it; false when none could be had
// because a signal asked the run to end.
bool take_line()
{
    std::string line;
    switch (read_line(line)) {
    case ReadResult::interrupted:
        return false;
    case ReadResult::end:
        script_ended();
        return true;
    case ReadResult::line:
        break;
    }
    ScriptEvent event;
    std::string error;
    if (!parse_script_line(line, event, error))
        bad_line(error);
    act(event);
    return true;
}

void script_close()
{
    if (script_is_file && script_fd >= 0)
        close(script_fd);
    script_fd = -1;
    script_is_file = false;
}

bool script_open()
{
    script_close();
    read_pos = read_len = 0;
    at_end = false;
    partial.clear();
    line_number = 0;
    tick_count = 0;

    const char* path = std::getenv("TALVO_SCRIPT");
    if (!path || !*path) {
        script_fd = STDIN_FILENO;
        return true;
    }
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    struct stat st;
    const int error = fd < 0 ? errno : fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) ? EISDIR : 0;
    if (error != 0) {
        std::fprintf(stderr, "filledit: cannot open the input script %s: %s\n", path,
                     std::strerror(error));
        if (fd >= 0)
            close(fd);
        machine_exit(EXIT_BAD_SCRIPT);
    }
    script_fd = fd;
    script_is_file = true;
    return true;
}

void script_pump(HostWait wait)
{
    if (script_fd < 0) { // not open, or closed: nothing more will come
        script_ended();
        return;
    }
    // Characters of a text line come first, one a call. With the buffer full
    // they wait, and the script goes on (a button may be let go meanwhile).
    if (bios_deliver_held(1) == 1)
        return;
    if (wait != HostWait::key) {
        take_line();
        return;
    }
    while (bios_keys_waiting() == 0 && !machine_close_requested()) {
        if (!take_line())
            return;
    }
}

uint32_t script_ticks()
{
    return tick_count;
}

const Host script_host = {"headless", script_open, script_pump, script_ticks, script_close};
const HostRegistration registration{script_host};

} // namespace
