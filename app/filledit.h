// The spine of the fill editor: start-up, the main command loop, the end and
// set_defaults.
#pragma once
#include <cstdint>

// Runs the whole program; returns the exit status of a normal end.
int filledit_main(int argc, char** argv);

// Gives graphics_mode and the key table their start values.
void set_defaults();
