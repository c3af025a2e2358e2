// The confirmation prompt: a yes-or-no question in a small pop-up window.
#pragma once
#include <cstdint>

uint8_t confirm(const char* prompt);
