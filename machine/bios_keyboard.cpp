// The BIOS keyboard and clock: the key buffer the hosts fill, the queue of keys held
// back while it is full, services 0 and 1 that the program reads it with, and the
// tick count. An empty buffer asks the host for input; service 0 waits for it there,
// service 1 lets the host deliver once.
#include "machine/bios_keyboard.h"

#include "machine/host.h"
#include "machine/machine.h"
#include "machine/state_reset.h"

#include <cstdio>
#include <string>

namespace {

uint16_t key_buffer[BIOS_KEY_BUFFER_SIZE];
int key_head = 0; // the oldest key word
int key_count = 0;

std::u16string held; // keys held back, oldest first from held_pos
size_t held_pos = 0;

// Without a host (unit tests) the clock moves on one tick each time it is read, so
// that a time-out still runs out.
uint32_t hostless_ticks = 0;

bool enter_wait = false; // the text console waits for Enter

} // namespace

bool bios_push_key(uint16_t word)
{
    if (key_count >= BIOS_KEY_BUFFER_SIZE)
        return false;
    key_buffer[(key_head + key_count) % BIOS_KEY_BUFFER_SIZE] = word;
    ++key_count;
    return true;
}

void bios_clear_keys()
{
    key_head = 0;
    key_count = 0;
    held.clear();
    held_pos = 0;
}

int bios_keys_waiting()
{
    return key_count;
}

bool bios_type_key(uint16_t word)
{
    bios_deliver_held(BIOS_KEY_BUFFER_SIZE);
    if (bios_keys_held() == 0 && bios_push_key(word))
        return true;
    if (bios_keys_held() >= BIOS_HELD_LIVE_KEYS)
        return false;
    bios_hold_key(word);
    return true;
}

void bios_hold_key(uint16_t word)
{
    held.push_back(char16_t(word));
}

int bios_deliver_held(int most)
{
    int moved = 0;
    while (moved < most && held_pos < held.size() && bios_push_key(uint16_t(held[held_pos]))) {
        ++held_pos;
        ++moved;
    }
    if (held_pos == held.size()) {
        held.clear();
        held_pos = 0;
    }
    return moved;
}

int bios_keys_held()
{
    return int(held.size() - held_pos);
}

void bios_set_enter_wait(bool on)
{
    enter_wait = on;
}

bool bios_enter_wait()
{
    return enter_wait;
}

bool bios_input_ended()
{
    if (!enter_wait)
        return false;
    bios_type_key(BIOS_ENTER_WORD);
    return true;
}

uint16_t bios_read_key()
{
    while (key_count == 0) {
        if (machine_close_requested())
            return 0;
        if (machine_pump(HostWait::key))
            continue;
        // No host: what is held back is all the input there is.
        if (bios_deliver_held(BIOS_KEY_BUFFER_SIZE) > 0 || bios_input_ended())
            continue;
        std::fputs("filledit: input script ended\n", stderr);
        machine_exit(EXIT_SCRIPT_ENDED);
    }
    const uint16_t word = key_buffer[key_head];
    key_head = (key_head + 1) % BIOS_KEY_BUFFER_SIZE;
    --key_count;
    return word;
}

bool bios_key_waiting(uint16_t& word)
{
    if (key_count == 0)
        machine_pump(HostWait::poll);
    if (key_count == 0)
        return false;
    word = key_buffer[key_head];
    return true;
}

uint32_t bios_read_ticks()
{
    uint32_t ticks;
    if (machine_ticks(ticks))
        return ticks;
    return hostless_ticks++;
}

namespace {
void reset_keyboard()
{
    bios_clear_keys();
    enter_wait = false;
}
const StateReset registration{StateLayer::machine, reset_keyboard};
} // namespace
