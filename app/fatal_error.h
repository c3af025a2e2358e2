// The fatal error exit of start-up: a message on the cleared text screen, a wait for
// Enter, and the end of the program with status 1.
#pragma once
#include "machine/dos_file.h"

// Writes "filledit: MESSAGE" on standard error, followed by " (FILE: REASON)" when a
// cause is given (the file and why it could not be had: dos_last_failure() after a
// failed dos_fopen, or the caller's own finding); then clears the text screen, shows
// the message centred on row 12 followed by "..... (Press return)", waits for Enter
// and ends the program with status 1.
[[noreturn]] void fatal_error(const char* message, const DosFailure& cause = {});
