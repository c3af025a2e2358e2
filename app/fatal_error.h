// The fatal error exit of start-up: a message on the cleared text screen, a wait for
// Enter, and the end of the program with status 1.
#pragma once

// Writes "filledit: MESSAGE" on standard error, followed by " (FILE: REASON)" when
// the file layer holds a failure (dos_last_failure); then clears the text screen,
// shows the message centred on row 12 followed by "..... (Press return)", waits for
// Enter and ends the program with status 1.
[[noreturn]] void fatal_error(const char* message);
