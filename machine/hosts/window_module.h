// The seam between the program and its window module: the window host lives in a
// shared object of its own (filledit-window.so, linked with SDL2), loaded only when
// the window is chosen, so that a headless run never loads SDL and a machine
// without SDL still runs scripts. The module's code calls the machine in the
// program itself (the program exports its symbols).
#pragma once
#include "machine/host.h"

// Bumped whenever what the module and the program share changes shape.
constexpr int WINDOW_MODULE_INTERFACE = 1;
constexpr const char* WINDOW_MODULE_FILE = "filledit-window.so";
constexpr const char* WINDOW_MODULE_ENTRY = "filledit_window_module";

// The module's one entry: its host for a program of `interface`, or null when the
// two do not belong together.
using WindowModuleEntry = const Host* (*)(int interface, const char* version);
