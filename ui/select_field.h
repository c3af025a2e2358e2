// The selection field: one entry of a short list shown at a time in a field of the
// top window, stepped through by keys or the mouse.
#pragma once
#include "ui/keycodes.h"
#include <cstdint>

constexpr uint8_t SELECT_RETURN_EACH_KEY = 1; // used by confirm
constexpr uint8_t SELECT_SHOW_NUMBER = 2;     // never asked for by the editor

int16_t select_field(int16_t column, int16_t row, const char* const* choices, int8_t count,
                     int16_t current, uint8_t flags, KeyCode& key);
