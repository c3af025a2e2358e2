// The BIOS keyboard and clock: a key buffer of key words (high byte scan code, low
// byte character), services 0 and 1, and the tick count. Hosts fill the buffer,
// through the queue of keys held back while it is full.
#pragma once
#include <cstdint>

constexpr int BIOS_KEY_BUFFER_SIZE = 15; // key words the buffer holds, as on a PC
constexpr uint16_t BIOS_ENTER_WORD = 0x1C0D;

// Service 0: the next key word, waiting (in the host) until there is one.
uint16_t bios_read_key();
// Service 1: whether a key word is waiting; if so it is copied to `word` and stays.
bool bios_key_waiting(uint16_t& word);
// Time service 0: the tick count.
uint32_t bios_read_ticks();

// Host side: puts a key word into the buffer; false (and the key lost) when full.
bool bios_push_key(uint16_t word);
// Empties the buffer and the held-back queue (tests, start of a run).
void bios_clear_keys();
// Key words in the buffer.
int bios_keys_waiting();

// Host side, the held-back queue: while the program reads no keys (it waits for a
// held mouse button) a stroke typed meanwhile must not be lost, so keys that find
// the buffer full wait here, in order, and every key after them waits behind them.
// bios_type_key (a live keyboard) puts the key into the buffer when nothing is held
// and there is room, else at the end of the queue, and past BIOS_HELD_LIVE_KEYS held
// drops it, as a PC's keyboard drops strokes when its buffer is full; false then.
// bios_hold_key always queues it (a script's keys are never lost, and a text line
// gives its characters one a call).
constexpr int BIOS_HELD_LIVE_KEYS = 64;
bool bios_type_key(uint16_t word);
void bios_hold_key(uint16_t word);
// Moves up to `most` held keys into the buffer while it has room; how many moved.
int bios_deliver_held(int most);
// Key words held back.
int bios_keys_held();

// While the text console waits for Enter (a fatal message), the end of the host's
// input counts as Enter; console_begin_enter_wait and console_end_enter_wait say so.
void bios_set_enter_wait(bool on);
bool bios_enter_wait();

// The host's input has ended (script used up, standard input closed). While the text
// console waits for Enter that counts as Enter: it is put into the buffer and the
// answer is true. Otherwise false, and the host ends the run in its own way.
bool bios_input_ended();
