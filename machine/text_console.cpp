// The text console of text mode: standard output driven with ANSI sequences, each
// write flushed at once so that the message stands while the program waits; and
// standard input as its keyboard. Every wait on it sleeps in poll(2).
#include "machine/text_console.h"

#include "machine/bios_keyboard.h"
#include "machine/machine.h"
#include "machine/mouse_driver.h"
#include "machine/pc_keyboard.h"

#include <cerrno>
#include <cstdio>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr int KEY_WAIT_MS = 100; // longest sleep before looking for a close request
constexpr int POLL_WAIT_MS = 10; // a polling loop's sleep when nothing is pending

bool enter_wait = false;
bool stdin_ended = false;

// Reads what standard input has, waiting up to `timeout_ms`, as key words.
void read_standard_input(int timeout_ms)
{
    if (stdin_ended) {
        // No keyboard is coming: a wait for Enter is answered, any other wait ends
        // the run as closing the window would.
        if (!bios_input_ended())
            machine_request_close();
        return;
    }
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    const int r = poll(&p, 1, timeout_ms);
    if (r == 0 || (r < 0 && errno == EINTR))
        return;
    unsigned char buffer[256];
    const ssize_t n =
        r > 0 && !(p.revents & POLLNVAL) ? read(STDIN_FILENO, buffer, sizeof buffer) : 0;
    if (n < 0 && errno == EINTR)
        return;
    if (n <= 0) {
        stdin_ended = true;
        read_standard_input(0);
        return;
    }
    for (ssize_t i = 0; i < n; ++i) {
        const unsigned char c = buffer[i];
        const uint16_t word = c == '\n' ? BIOS_ENTER_WORD : pc_char_word(c, 0);
        if (word)
            bios_type_key(word);
    }
}

} // namespace

void console_clear()
{
    std::fputs("\x1b[2J", stdout);
    std::fflush(stdout);
}

void console_goto(int column, int row)
{
    std::printf("\x1b[%d;%dH", row, column);
    std::fflush(stdout);
}

void console_write(const char* text)
{
    if (text)
        std::fputs(text, stdout);
    std::fflush(stdout);
}

void console_begin_enter_wait()
{
    enter_wait = true;
}
void console_end_enter_wait()
{
    enter_wait = false;
}
bool console_waiting_for_enter()
{
    return enter_wait;
}

void console_pump(HostWait wait)
{
    bios_deliver_held(BIOS_KEY_BUFFER_SIZE);
    switch (wait) {
    case HostWait::key:
        while (bios_keys_waiting() == 0 && !machine_close_requested()) {
            read_standard_input(KEY_WAIT_MS);
            bios_deliver_held(BIOS_KEY_BUFFER_SIZE);
        }
        break;
    case HostWait::poll:
        read_standard_input(POLL_WAIT_MS);
        break;
    case HostWait::mouse_release:
        // No window, no mouse: nothing is held.
        mouse_driver_button(0, false);
        mouse_driver_button(1, false);
        break;
    }
}

void console_input_reset()
{
    stdin_ended = false;
}
