// The BIOS key buffer without a host: order, a full buffer, peeking, and what an
// empty buffer gives when nothing can fill it.
#include "machine/bios_keyboard.h"
#include "machine/host.h"
#include "machine/machine.h"
#include "machine/text_console.h"

#include <gtest/gtest.h>

namespace {

class BiosKeyboard : public ::testing::Test {
protected:
    void SetUp() override
    {
        machine_use_host(nullptr);
        bios_clear_keys();
        console_end_enter_wait();
    }
};

TEST_F(BiosKeyboard, KeysComeOutInOrderAcrossTheWrap)
{
    uint16_t next_in = 1, next_out = 1;
    for (int round = 0; round < 5; ++round) {
        for (int i = 0; i < 11; ++i)
            ASSERT_TRUE(bios_push_key(next_in++));
        for (int i = 0; i < 11; ++i)
            ASSERT_EQ(bios_read_key(), next_out++);
    }
    EXPECT_EQ(bios_keys_waiting(), 0);
}

TEST_F(BiosKeyboard, FullBufferRefusesTheKey)
{
    for (int i = 0; i < BIOS_KEY_BUFFER_SIZE; ++i)
        ASSERT_TRUE(bios_push_key(uint16_t(0x1E61 + i)));
    EXPECT_FALSE(bios_push_key(0x011B));
    EXPECT_EQ(bios_keys_waiting(), BIOS_KEY_BUFFER_SIZE);
    for (int i = 0; i < BIOS_KEY_BUFFER_SIZE; ++i)
        EXPECT_EQ(bios_read_key(), 0x1E61 + i);
    EXPECT_TRUE(bios_push_key(0x011B));
    EXPECT_EQ(bios_read_key(), 0x011B);
}

TEST_F(BiosKeyboard, ServiceOnePeeks)
{
    uint16_t word = 0;
    EXPECT_FALSE(bios_key_waiting(word));
    bios_push_key(0x5300);
    bios_push_key(0x1C0D);
    ASSERT_TRUE(bios_key_waiting(word));
    EXPECT_EQ(word, 0x5300);
    ASSERT_TRUE(bios_key_waiting(word));
    EXPECT_EQ(word, 0x5300);
    EXPECT_EQ(bios_keys_waiting(), 2);
    bios_clear_keys();
    EXPECT_FALSE(bios_key_waiting(word));
}

TEST_F(BiosKeyboard, EmptyBufferWithoutAHost)
{
    console_begin_enter_wait();
    EXPECT_EQ(bios_read_key(), 0x1C0D);
    console_end_enter_wait();
    EXPECT_EXIT(bios_read_key(), ::testing::ExitedWithCode(EXIT_SCRIPT_ENDED),
                "^filledit: input script ended\n$");
}

TEST_F(BiosKeyboard, KeysBeyondAFullBufferAreHeldInOrder)
{
    // A live keyboard: the buffer fills, later keys wait behind the first one held
    // (even when room appears), and past the queue's size strokes are dropped.
    uint16_t next_in = 1;
    for (int i = 0; i < BIOS_KEY_BUFFER_SIZE + BIOS_HELD_LIVE_KEYS; ++i)
        ASSERT_TRUE(bios_type_key(next_in++));
    EXPECT_FALSE(bios_type_key(0xFFFF));
    EXPECT_EQ(bios_keys_waiting(), BIOS_KEY_BUFFER_SIZE);
    EXPECT_EQ(bios_keys_held(), BIOS_HELD_LIVE_KEYS);
    bios_hold_key(next_in++); // a script's key is never dropped
    EXPECT_EQ(bios_read_key(), 1);
    EXPECT_EQ(bios_read_key(), 2);
    EXPECT_TRUE(bios_type_key(next_in++)); // room in the buffer, but others are first
    EXPECT_EQ(bios_keys_waiting(), BIOS_KEY_BUFFER_SIZE);
    uint16_t next_out = 3;
    while (bios_keys_waiting() + bios_keys_held() > 0) {
        ASSERT_EQ(bios_read_key(), next_out++); // without a host, held keys move up
    }
    EXPECT_EQ(next_out, next_in);

    // Delivery in steps: one a call, as a script's text line.
    bios_hold_key(0x1E61);
    bios_hold_key(0x3062);
    EXPECT_EQ(bios_deliver_held(1), 1);
    EXPECT_EQ(bios_keys_waiting(), 1);
    EXPECT_EQ(bios_keys_held(), 1);
    bios_clear_keys();
    EXPECT_EQ(bios_keys_held(), 0);
}

TEST_F(BiosKeyboard, EndOfInputIsEnterOnlyWhileTheConsoleWaitsForIt)
{
    EXPECT_FALSE(bios_input_ended());
    EXPECT_EQ(bios_keys_waiting(), 0);
    console_begin_enter_wait();
    EXPECT_TRUE(bios_input_ended());
    EXPECT_EQ(bios_read_key(), BIOS_ENTER_WORD);
    console_end_enter_wait();
}

TEST_F(BiosKeyboard, HostlessClockStillMoves)
{
    const uint32_t start = bios_read_ticks();
    EXPECT_GT(bios_read_ticks(), start);
}

} // namespace
