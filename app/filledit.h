// The spine of the fill editor: start-up, the main command loop, the end, the fatal
// error exit and set_defaults.
#pragma once
#include <cstdint>

// Runs the whole program; returns the exit status of a normal end.
int filledit_main(int argc, char** argv);

// Clears the text screen, shows the message centred on row 12 followed by
// "..... (Press return)", waits for Enter and ends the program with status 1.
[[noreturn]] void fatal_error(const char* message);

// Gives graphics_mode, the drawing constants and the key table their start values.
void set_defaults();
