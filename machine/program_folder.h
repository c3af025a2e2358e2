// Where the running program lives, for the files installed beside it or at a fixed
// place relative to it (the window module, the driver file in the data folder).
#pragma once
#include <string>

// The folder of the running program, with its final '/'; "" when unknown.
std::string program_folder();
