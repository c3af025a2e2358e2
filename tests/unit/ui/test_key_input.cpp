// Key input: the key table, translate_key, and read_key's waiting, polling and
// timed reads over the BIOS keyboard.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/filledit.h"
#include "machine/bios_keyboard.h"
#include "machine/host.h"
#include "machine/machine.h"
#include "ui/key_input.h"

namespace {

// A host whose clock moves on one tick each time it is read.
uint32_t tick_counter = 0;
// Kept apart from tick_counter because that one starts at a chosen value, while this one counts
// from 0 how often the clock was asked.
int tick_reads = 0;
void no_pump(HostWait) {}
// Returns the value before the step, so the first read gives exactly the starting tick.
uint32_t counting_ticks()
{
    ++tick_reads;
    return tick_counter++;
}
bool open_ok()
{
    return true;
}
void close_nothing() {}
const Host ticking_host = {"ticking", open_ok, no_pump, counting_ticks, close_nothing};

// The key buffer and the current host are shared by the whole process, so each test starts with an
// empty buffer and the default host. TearDown drops ticking_host again even when a test stops
// early.
class KeyInput : public testing::Test {
protected:
    void SetUp() override
    {
        set_defaults();
        bios_clear_keys();
        machine_use_host(nullptr);
    }
    void TearDown() override { machine_use_host(nullptr); }
};

struct KeyCase {
    uint16_t word;
    KeyCode code;
    const char* what;
};

TEST_F(KeyInput, TranslatesKeyWords)
{
    // The high byte of a word is the scan code, the low byte the character. A character wins where
    // there is one: 0x1E61 gives 0x61, 'a'. With a low byte of 0 the scan code decides: 0x4B00 is
    // scan 75, Left, but 0x1E00 has no code.
    const KeyCase cases[] = {
        {0x011B, KEY_ESC, "Esc"},
        {0x4B00, KEY_LEFT, "Left"},
        {0x4D00, KEY_RIGHT, "Right"},
        {0x4800, KEY_UP, "Up"},
        {0x5000, KEY_DOWN, "Down"},
        {0x1C0D, KEY_ENTER, "Enter"},
        {0x0E08, KEY_BACKSPACE, "Backspace"},
        {0x3B00, KEY_F1, "F1"},
        {0x4200, KEY_F8, "F8"},
        {0x4400, KEY_F10, "F10"},
        {0x5400, KEY_SHIFT_F1, "Shift+F1"},
        {0x5E00, KEY_CTRL_F1, "Ctrl+F1"},
        {0x6800, KEY_ALT_F1, "Alt+F1"},
        {0x6F00, KEY_ALT_F8, "Alt+F8"},
        {0x7100, KEY_ALT_F10, "Alt+F10"},
        {0x4700, KEY_HOME, "Home"},
        {0x4900, KEY_PGUP, "PgUp"},
        {0x4F00, KEY_END, "End"},
        {0x5100, KEY_PGDN, "PgDn"},
        {0x7300, KEY_CTRL_LEFT, "Ctrl+Left"},
        {0x7400, KEY_CTRL_RIGHT, "Ctrl+Right"},
        {0x1E61, 'a', "a stays lower case"},
        {0x1E41, 'A', "A"},
        {0x2D18, 24, "Ctrl+X gives the code of Up"},
        {0x1C0A, KEY_ESC, "Ctrl+Enter gives 10 like Esc"},
        {0x00E1, 0xE1, "Alt+keypad character 225"},
        {0x5200, NO_KEY, "Ins"},
        {0x5300, NO_KEY, "Del"},
        {0x1E00, NO_KEY, "Alt+A"},
        {0x7700, NO_KEY, "Ctrl+Home"},
        {0x8400, NO_KEY, "Ctrl+PgUp (scan 132, past the table)"},
        {0xFF00, NO_KEY, "scan 255"},
        {0x8500, NO_KEY, "F11"},
        {0x0000, NO_KEY, "nothing"},
    };
    for (const KeyCase& c : cases)
        EXPECT_EQ(translate_key(c.word), c.code) << c.what;
}

TEST_F(KeyInput, TableHasCodesOnlyWhereGiven)
{
    int with_code = 0;
    for (int scan = 0; scan < KEY_TABLE_SIZE; ++scan)
        with_code += key_table[scan] != NO_KEY;
    // Ten plain function keys, thirty with Shift, Ctrl or Alt, and ten cursor keys, counting
    // Ctrl+Left and Ctrl+Right.
    EXPECT_EQ(with_code, 10 + 30 + 10);
    // Scan 68 is 0x44, F10, and 113 is 0x71, Alt+F10, the last of its run; 114 lies just behind it
    // and must stay empty.
    EXPECT_EQ(key_table[68], 137);
    EXPECT_EQ(key_table[113], 167);
    EXPECT_EQ(key_table[114], NO_KEY);
}

TEST_F(KeyInput, WaitingReadSwallowsKeysWithoutCode)
{
    bios_push_key(0x5200); // Ins
    bios_push_key(0x5300); // Del
    bios_push_key(0x1E00); // Alt+A
    bios_push_key(0x4200); // F8
    KeyCode k = 99;
    // With -1 the read has no time limit, so a key with a code must be in the buffer or the test
    // would hang.
    read_key(k, -1);
    EXPECT_EQ(k, KEY_F8);
    EXPECT_EQ(bios_keys_waiting(), 0);
}

TEST_F(KeyInput, PollReturnsAtOnce)
{
    KeyCode k = 99;
    read_key(k, 0);
    EXPECT_EQ(k, NO_KEY);

    // A poll takes at most one word, even one that yields nothing, so the 'a' behind it is left
    // for the next poll.
    bios_push_key(0x5300); // Del: consumed, no code
    bios_push_key(0x1E61);
    read_key(k, 0);
    EXPECT_EQ(k, NO_KEY);
    EXPECT_EQ(bios_keys_waiting(), 1);
    read_key(k, 0);
    EXPECT_EQ(k, 'a');
}

TEST_F(KeyInput, TimedReadEndsAfterElevenTicksForHalfASecond)
{
    machine_use_host(&ticking_host);
    tick_counter = 250; // the count wraps past 255 on the way: 8 bits are enough
    tick_reads = 0;
    KeyCode k = 99;
    // The start reads 250 and the twelfth read gives 261, whose low byte is 5; 5 - 250 taken in 8
    // bits is 11, which ends the wait.
    read_key(k, 5);
    EXPECT_EQ(k, NO_KEY);
    // One read for the start, then one a pass until 11 ticks have gone by.
    EXPECT_EQ(tick_reads, 12);
}

TEST_F(KeyInput, TimedReadTakesAWaitingKey)
{
    machine_use_host(&ticking_host);
    bios_push_key(0x4800);
    KeyCode k = 0;
    read_key(k, 5);
    EXPECT_EQ(k, KEY_UP);
}

// Both reads, after the run has been asked to end, give the leave key.
void read_after_close()
{
    set_leave_key('Q');
    machine_request_close();
    KeyCode waited = 0;
    KeyCode polled = 0;
    read_key(waited, -1);
    read_key(polled, 0);
    std::exit(waited == 'Q' && polled == 'Q' ? 0 : 1);
}

TEST_F(KeyInput, EndOfRunAnswersWithTheLeaveKey)
{
    // The statement runs in a child process, so neither the close request nor the changed leave
    // key reaches the other tests. The exit status carries the result back.
    EXPECT_EXIT(read_after_close(), testing::ExitedWithCode(0), "");
}

} // namespace
