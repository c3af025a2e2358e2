// Key input: every key stroke of the program arrives here, through the BIOS keyboard
// services, and leaves as a one-byte KeyCode.
#include "ui/key_input.h"

#include "machine/bios_keyboard.h"
#include "machine/machine.h"
#include "machine/state_reset.h"

KeyCode key_table[KEY_TABLE_SIZE];

// The key a screen is left with when the run is asked to end (see set_leave_key).
static KeyCode leave_key = KEY_ESC;

void build_key_table()
{
    for (int scan = 0; scan < KEY_TABLE_SIZE; ++scan)
        key_table[scan] = NO_KEY;
    for (int scan = 59; scan <= 68; ++scan) // F1..F10
        key_table[scan] = KeyCode(scan + 69);
    for (int scan = 84; scan <= 113; ++scan) // Shift, Ctrl and Alt with F1..F10
        key_table[scan] = KeyCode(scan + 54);
    key_table[71] = KEY_HOME;
    key_table[72] = KEY_UP;
    key_table[73] = KEY_PGUP;
    key_table[75] = KEY_LEFT;
    key_table[77] = KEY_RIGHT;
    key_table[79] = KEY_END;
    key_table[80] = KEY_DOWN;
    key_table[81] = KEY_PGDN;
    key_table[115] = KEY_CTRL_LEFT;
    key_table[116] = KEY_CTRL_RIGHT;
}

KeyCode translate_key(uint16_t word)
{
    const uint8_t character = uint8_t(word & 0xFF);
    // A character is its own code, so Ctrl+X..Ctrl+Z come as the arrows, Ctrl+J as Esc,
    // and Alt+keypad characters from 128 as function keys, as the original does.
    if (character != 0)
        return character == 27 ? KEY_ESC : character;
    const uint8_t scan = uint8_t(word >> 8);
    // Scan codes past the table (Ctrl+PgUp and the like) have no code.
    return scan < KEY_TABLE_SIZE ? key_table[scan] : NO_KEY;
}

void read_key(KeyCode& key, int16_t timeout_tenths)
{
    key = NO_KEY;
    uint8_t start = 0;
    if (timeout_tenths > 0)
        start = uint8_t(bios_read_ticks() & 0xFF);
    for (;;) {
        if (machine_close_requested()) {
            key = leave_key;
            return;
        }
        // A wait swallows keys without a code; a poll takes one and answers NO_KEY, as
        // the original does.
        if (timeout_tenths < 0) { // KEY_WAIT, and any other negative time-out
            key = translate_key(bios_read_key());
        } else {
            uint16_t word = 0;
            const bool waiting = bios_key_waiting(word);
            if (waiting) {
                bios_read_key();
                key = translate_key(word);
            }
            if (timeout_tenths == KEY_POLL)
                return;
            if (!waiting) {
                // Elapsed time in 8 bits of ticks, 18 ticks counted as a second: 141
                // tenths or more never run out, as the original does.
                const uint8_t elapsed = uint8_t(uint8_t(bios_read_ticks() & 0xFF) - start);
                if (elapsed * 10 / 18 > timeout_tenths)
                    return;
            }
        }
        if (key != NO_KEY)
            return;
    }
}

KeyCode set_leave_key(KeyCode key)
{
    const KeyCode previous = leave_key;
    leave_key = key;
    return previous;
}

namespace {
void reset_leave_key()
{
    leave_key = KEY_ESC;
}
const StateReset registration{StateLayer::ui, reset_leave_key};
} // namespace
