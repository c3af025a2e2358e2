// The fatal error exit of start-up, on the text console and as one line on
// standard error.
#include "app/fatal_error.h"

#include <cstdio>
#include <cstring>

#include "machine/dos_file.h"
#include "machine/machine.h"
#include "machine/text_console.h"
#include "ui/key_input.h"

[[noreturn]] void fatal_error(const char* message, const DosFailure& cause)
{
    // One plain line for logs, launchers and pipes, which see no console.
    if (cause.path.empty())
        std::fprintf(stderr, "filledit: %s\n", message);
    else
        std::fprintf(stderr, "filledit: %s (%s: %s)\n", message, cause.path.c_str(),
                     cause.reason.c_str());
    console_clear();
    // Centred with the text that follows it, not alone, as the original does.
    console_goto(30 - int(std::strlen(message)) / 2, 12);
    console_write(message);
    console_write("..... (Press return)");
    set_leave_key(KEY_ENTER);
    console_begin_enter_wait();
    KeyCode key = NO_KEY;
    do
        read_key(key, KEY_WAIT);
    while (key != KEY_ENTER);
    console_end_enter_wait();
    console_clear();
    machine_exit(EXIT_FATAL);
}
