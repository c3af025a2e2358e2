// An X server of a test's or a benchmark's own: Xvfb on a free display number, and
// the look-up of the programs such a run needs.
#pragma once
#include <sys/types.h>

#include <string>

// Starts Xvfb with one screen of `screen` ("1024x768x24"), which dies with the caller,
// and waits (at most 20 s) until it says which display it took. Its process in `pid`
// and ":N" in `display`; false (pid -1) when it did not start. With `first_display`
// from 0, the display is the first free one from that number on (a benchmark keeps
// far from :0, where a desktop's server and the first tests' servers live); else
// Xvfb takes the lowest free one.
bool start_xvfb(const char* screen, pid_t& pid, std::string& display, int first_display = -1);

// Whether `program` is an executable file in a folder of PATH.
bool on_path(const char* program);
