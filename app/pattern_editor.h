// The pattern editor: one library pattern enlarged, edited pixel by pixel with the
// keyboard or the mouse, with a live tiled preview.
#pragma once
#include "app/run_state.h"
#include "ui/keycodes.h"
#include <cstdint>

void draw_edit_grid(const FillPattern& pattern);
void pack_pattern(FillPattern& pattern);
// What edit_pattern is run for: its window's title and size, nothing else.
constexpr int16_t EDIT_ADD = 0;    // "ADD", a pattern just inserted
constexpr int16_t EDIT_MODIFY = 1; // "MODIFY"; any other non-zero value counts as this
void edit_pattern(int16_t mode, int16_t index);

// The key one editing pass acts on, given the key read and the mouse reading taken
// from home (100, 100): a click becomes F or E, a move of more than 20 pixels a
// direction key (a horizontal key read combines with a vertical-only move).
KeyCode mouse_to_key(KeyCode key, int16_t x, int16_t y, int16_t buttons);
