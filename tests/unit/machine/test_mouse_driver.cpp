// The mouse driver behind interrupt 33h: reset, ranges and clamping, the mickey
// ratio with its remainders, press and release counters, and no driver at all.
#include "machine/host.h"
#include "machine/machine.h"
#include "machine/mouse_driver.h"

#include <gtest/gtest.h>

namespace {

MouseRegisters call(int16_t ax, int16_t bx = 0, int16_t cx = 0, int16_t dx = 0)
{
    MouseRegisters in{ax, bx, cx, dx, 0};
    MouseRegisters out{};
    mouse_interrupt(in, out);
    return out;
}

struct Position {
    int16_t x, y;
};

Position position()
{
    const MouseRegisters out = call(3);
    return {out.cx, out.dx};
}

class MouseDriver : public ::testing::Test {
protected:
    void SetUp() override
    {
        machine_use_host(nullptr);
        mouse_driver_install(true);
        // A reset keeps the buttons as held; start every test with both up.
        mouse_driver_button(0, false);
        mouse_driver_button(1, false);
        call(0);
    }
    void TearDown() override { machine_use_host(nullptr); }
    // What mouse_init does after a reset.
    static void init_like_the_program()
    {
        call(7, 0, 0, 640);
        call(8, 0, 0, 199);
        call(15, 0, 8, 16);
    }
};

TEST_F(MouseDriver, ResetAnswersAndStartsAtTheCentre)
{
    mouse_driver_install(true);
    EXPECT_FALSE(mouse_driver_in_use());
    const MouseRegisters out = call(0);
    EXPECT_EQ(out.ax, -1);
    EXPECT_EQ(out.bx, 2);
    EXPECT_TRUE(mouse_driver_in_use());
    const MouseRegisters state = call(3);
    EXPECT_EQ(state.bx, 0);
    EXPECT_EQ(state.cx, 320);
    EXPECT_EQ(state.dx, 100);
    // The default range is 0..639 by 0..199.
    call(4, 0, 5000, 5000);
    EXPECT_EQ(position().x, 639);
    EXPECT_EQ(position().y, 199);
    call(4, 0, -5, -5);
    EXPECT_EQ(position().x, 0);
    EXPECT_EQ(position().y, 0);
}

TEST_F(MouseDriver, ResetClearsCountersAndRanges)
{
    mouse_driver_button(0, true);
    mouse_driver_button(0, false);
    mouse_driver_motion(100, 100);
    call(7, 0, 10, 20);
    call(0);
    EXPECT_EQ(call(5, 0).bx, 0);
    EXPECT_EQ(call(6, 0).bx, 0);
    const MouseRegisters motion = call(11);
    EXPECT_EQ(motion.cx, 0);
    EXPECT_EQ(motion.dx, 0);
    call(4, 0, 600, 0);
    EXPECT_EQ(position().x, 600);
}

TEST_F(MouseDriver, ProgramRangeReachesX640ButNoFurther)
{
    init_like_the_program();
    call(4, 0, 640, 199);
    EXPECT_EQ(position().x, 640);
    EXPECT_EQ(position().y, 199);
    mouse_driver_motion(100, 100);
    EXPECT_EQ(position().x, 640);
    EXPECT_EQ(position().y, 199);
    call(4, 0, 641, 200);
    EXPECT_EQ(position().x, 640);
    EXPECT_EQ(position().y, 199);
}

TEST_F(MouseDriver, RangeIsSwappedAndClampsThePosition)
{
    call(4, 0, 300, 150);
    call(7, 0, 200, 100); // min > max: taken as 100..200
    EXPECT_EQ(position().x, 200);
    call(8, 0, 10, 20);
    EXPECT_EQ(position().y, 20);
    call(4, 0, 50, 5);
    EXPECT_EQ(position().x, 100);
    EXPECT_EQ(position().y, 10);
}

TEST_F(MouseDriver, MickeyRatioMovesByEighths)
{
    init_like_the_program();
    call(4, 0, 100, 100);
    mouse_driver_motion(21, 0); // 21 mickeys at 8 per 8 pixels
    EXPECT_EQ(position().x, 121);
    mouse_driver_motion(0, 42); // 42 mickeys at 16 per 8 pixels
    EXPECT_EQ(position().y, 121);
    mouse_driver_motion(-21, -42);
    EXPECT_EQ(position().x, 100);
    EXPECT_EQ(position().y, 100);
}

TEST_F(MouseDriver, SlowMotionIsNotLost)
{
    init_like_the_program();
    call(4, 0, 100, 100);
    for (int i = 0; i < 5; ++i)
        mouse_driver_motion(0, 1); // half a pixel each
    EXPECT_EQ(position().y, 102);
    mouse_driver_motion(0, 1);
    EXPECT_EQ(position().y, 103);
    // Back and forth by less than a pixel goes nowhere.
    mouse_driver_motion(0, -1);
    mouse_driver_motion(0, 1);
    EXPECT_EQ(position().y, 103);

    call(15, 0, 24, 3); // 24 mickeys per 8 pixels: 3 mickeys a pixel
    call(4, 0, 100, 100);
    mouse_driver_motion(2, 0);
    EXPECT_EQ(position().x, 100);
    mouse_driver_motion(2, 0);
    EXPECT_EQ(position().x, 101);
    mouse_driver_motion(2, 0);
    EXPECT_EQ(position().x, 102);
    mouse_driver_motion(0, 3); // 3 mickeys per 8 pixels: 8 per 3 mickeys
    EXPECT_EQ(position().y, 108);
}

TEST_F(MouseDriver, RatioBelowOneIsTakenAsOne)
{
    call(15, 0, 0, -5);
    call(4, 0, 100, 100);
    mouse_driver_motion(1, 1);
    EXPECT_EQ(position().x, 108);
    EXPECT_EQ(position().y, 108);
}

TEST_F(MouseDriver, ExtremeMotionStaysInRange)
{
    init_like_the_program();
    call(15, 0, 1, 1);
    mouse_driver_motion(32767, -32768);
    EXPECT_EQ(position().x, 640);
    EXPECT_EQ(position().y, 0);
    mouse_driver_motion(32767, 32767);
    mouse_driver_motion(32767, 32767);
    const MouseRegisters motion = call(11);
    EXPECT_EQ(motion.cx, 32767); // the counter saturates
    EXPECT_EQ(motion.dx, 32767 + 32767 - 32768);
}

TEST_F(MouseDriver, MotionCountersInMickeys)
{
    mouse_driver_motion(5, -3);
    mouse_driver_motion(2, 1);
    MouseRegisters motion = call(11);
    EXPECT_EQ(motion.cx, 7);
    EXPECT_EQ(motion.dx, -2);
    motion = call(11);
    EXPECT_EQ(motion.cx, 0);
    EXPECT_EQ(motion.dx, 0);
}

TEST_F(MouseDriver, PressAndReleaseCounters)
{
    init_like_the_program();
    call(4, 0, 10, 20);
    mouse_driver_button(0, true);
    EXPECT_EQ(call(3).bx, 1);
    mouse_driver_button(0, true); // still held: no second press
    mouse_driver_motion(40, 0);
    mouse_driver_button(0, false);
    mouse_driver_button(0, false); // already up
    mouse_driver_button(1, true);
    EXPECT_EQ(call(3).bx, 2);

    MouseRegisters press = call(5, 0);
    EXPECT_EQ(press.ax, 2); // the right button is down
    EXPECT_EQ(press.bx, 1);
    EXPECT_EQ(press.cx, 10);
    EXPECT_EQ(press.dx, 20);
    EXPECT_EQ(call(5, 0).bx, 0); // cleared by the read

    MouseRegisters release = call(6, 0);
    EXPECT_EQ(release.bx, 1);
    EXPECT_EQ(release.cx, 50); // where it was let go
    EXPECT_EQ(release.dx, 20);
    EXPECT_EQ(call(6, 0).bx, 0);

    EXPECT_EQ(call(5, 1).bx, 1);
    EXPECT_EQ(call(6, 1).bx, 0); // held, no host to let it go

    for (int16_t bad : {int16_t(2), int16_t(-1), int16_t(100)}) {
        EXPECT_EQ(call(5, bad).bx, 0);
        EXPECT_EQ(call(6, bad).bx, 0);
    }
    mouse_driver_button(5, true); // no such button: ignored
    EXPECT_EQ(call(3).bx, 2);
}

TEST_F(MouseDriver, ResetKeepsAHeldButtonHeld)
{
    mouse_driver_button(0, true);
    call(0);
    EXPECT_EQ(call(3).bx, 1);
    EXPECT_EQ(call(5, 0).bx, 0);
    mouse_driver_button(0, false);
    EXPECT_EQ(call(6, 0).bx, 1);
}

TEST_F(MouseDriver, SeveralClicksAreCounted)
{
    for (int i = 0; i < 3; ++i) {
        mouse_driver_button(1, true);
        mouse_driver_button(1, false);
    }
    EXPECT_EQ(call(5, 1).bx, 3);
    EXPECT_EQ(call(6, 1).bx, 3);
}

// A host that lets the left button go on its second call.
int pumps = 0;
void release_on_second_pump(HostWait wait)
{
    EXPECT_EQ(wait, HostWait::mouse_release);
    if (++pumps == 2)
        mouse_driver_button(0, false);
}
bool no_open()
{
    return true;
}
uint32_t no_ticks()
{
    return 0;
}
void no_close() {}
const Host releasing_host = {"test", no_open, release_on_second_pump, no_ticks, no_close};

TEST_F(MouseDriver, WaitingForAReleaseAsksTheHostOnceACall)
{
    machine_use_host(&releasing_host);
    pumps = 0;
    mouse_driver_button(0, true);
    EXPECT_EQ(call(6, 0).bx, 0);
    EXPECT_EQ(pumps, 1);
    EXPECT_EQ(call(6, 0).bx, 1);
    EXPECT_EQ(pumps, 2);
    // Not held: no call to the host.
    EXPECT_EQ(call(6, 0).bx, 0);
    EXPECT_EQ(pumps, 2);
}

TEST_F(MouseDriver, AReleasePendingAsksNothingOfTheHost)
{
    machine_use_host(&releasing_host);
    pumps = 0;
    mouse_driver_button(0, true);
    mouse_driver_button(0, false);
    mouse_driver_button(0, true);
    EXPECT_EQ(call(6, 0).bx, 1);
    EXPECT_EQ(pumps, 0);
}

TEST_F(MouseDriver, EndingRunLetsGoOfHeldButtons)
{
    EXPECT_EXIT(
        {
            mouse_driver_button(1, true);
            machine_request_close();
            const MouseRegisters out = call(6, 1);
            std::exit(out.bx == 1 && out.ax == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(MouseDriverAbsent, AnswersNothing)
{
    mouse_driver_install(false);
    const MouseRegisters out = call(0);
    EXPECT_EQ(out.ax, 0);
    EXPECT_FALSE(mouse_driver_in_use());
    // Registers come back as they went in.
    const MouseRegisters state = call(3, 7, 8, 9);
    EXPECT_EQ(state.ax, 3);
    EXPECT_EQ(state.bx, 7);
    EXPECT_EQ(state.cx, 8);
    EXPECT_EQ(state.dx, 9);
    mouse_driver_install(true);
}

} // namespace
