// Key input: BIOS key words become KeyCodes through the key table.
#pragma once
#include "ui/keycodes.h"
#include <cstdint>

constexpr int KEY_TABLE_SIZE = 132; // indexed by scan code 0..131
extern KeyCode key_table[KEY_TABLE_SIZE];

// Fills key_table (called by set_defaults).
void build_key_table();
// The KeyCode of a BIOS key word (high byte scan code, low byte character).
KeyCode translate_key(uint16_t word);
// The two time-outs of read_key that are not a time.
constexpr int16_t KEY_WAIT = -1; // waits for a key (as any negative time-out does)
constexpr int16_t KEY_POLL = 0;  // looks once: the key waiting, else NO_KEY

// One key stroke into `key`, NO_KEY when none came in time: KEY_WAIT, KEY_POLL, or a
// time-out in tenths of a second (counted on the 18-a-second BIOS clock).
void read_key(KeyCode& key, int16_t timeout_tenths);

// When the run has been asked to end (window closed, signal), read_key answers with
// the key that leaves the screen now waiting the way its cancel key does. Each modal
// screen sets its own on entry and puts the previous one back on leaving.
KeyCode set_leave_key(KeyCode key); // returns the previous leave key
