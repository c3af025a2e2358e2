// The BIOS keyboard and clock: a key buffer of key words (high byte scan code, low
// byte character), services 0 and 1, and the tick count. Hosts fill the buffer.
#pragma once
#include <cstdint>

constexpr int BIOS_KEY_BUFFER_SIZE = 15; // key words the buffer holds, as on a PC

// Service 0: the next key word, waiting (in the host) until there is one.
uint16_t bios_read_key();
// Service 1: whether a key word is waiting; if so it is copied to `word` and stays.
bool bios_key_waiting(uint16_t& word);
// Time service 0: the tick count.
uint32_t bios_read_ticks();

// Host side: puts a key word into the buffer; false (and the key lost) when full.
bool bios_push_key(uint16_t word);
// Empties the buffer (tests, start of a run).
void bios_clear_keys();
// Key words in the buffer.
int bios_keys_waiting();
