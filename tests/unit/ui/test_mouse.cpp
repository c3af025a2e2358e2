// Tests of the mouse operations over the stand-in driver: clicks as mouse_poll
// reports them (a held button included), the ranges and ratio mouse_init sets, the
// machine without a mouse, and the display adapter tests of a VGA machine.
#include "gfx/kit.h"
#include "machine/host.h"
#include "machine/mouse_driver.h"
#include "ui/mouse.h"
#include <gtest/gtest.h>

namespace {

// Button numbers as the driver takes them. In the buttons value of a poll they become bits: left
// is 1, right is 2, both are 3.
constexpr int LEFT = 0, RIGHT = 1;

// Press and release both happen before any poll, so the click can be seen only through the
// driver's counts, not through the button's current state.
void click(int button)
{
    mouse_driver_button(button, true);
    mouse_driver_button(button, false);
}

// The driver has to be installed before mouse_init, which looks for it and sets mouse_present. The
// driver's state outlives a test, so TearDown lets go of both buttons and installs the mouse
// again.
class MouseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mouse_driver_install(true);
        mouse_init();
        ASSERT_EQ(mouse_present, 1);
    }
    void TearDown() override
    {
        mouse_driver_button(LEFT, false);
        mouse_driver_button(RIGHT, false);
        mouse_driver_install(true);
    }
};

// Does not use the fixture, whose SetUp insists on a mouse. It has to put the driver back itself
// at the end.
TEST(MouseAbsent, PollLeavesPositionAndReportsNoButtons)
{
    mouse_driver_install(false);
    mouse_init();
    EXPECT_EQ(mouse_present, 0);
    EXPECT_EQ(mouse_reset()->status, 0);
    // Values other than 0, so that a position left alone can be told from one cleared, and buttons
    // must really be written.
    int16_t x = 100, y = 100, buttons = 7;
    mouse_poll(x, y, buttons);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 100);
    EXPECT_EQ(buttons, 0);
    mouse_move_to(10, 10); // does nothing, and nothing goes wrong
    mouse_show();
    mouse_hide();
    mouse_driver_install(true);
}

TEST_F(MouseTest, ResetReportsTheDriver)
{
    const MouseDriverInfo* info = mouse_reset();
    EXPECT_NE(info->status, 0);
    EXPECT_EQ(info->button_count, 2);
}

struct ClickCase {
    const char* name;
    int left_clicks, right_clicks;
    int16_t buttons;
};

// GoogleTest finds this function by its argument type and prints a failing case in words instead
// of raw bytes.
void PrintTo(const ClickCase& c, std::ostream* os)
{
    *os << c.name << ": " << c.left_clicks << " left, " << c.right_clicks << " right, buttons "
        << c.buttons;
}

class MouseClicks : public MouseTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(MouseClicks, ClicksBeforeThePollAreReportedOnce)
{
    const ClickCase c = GetParam();
    for (int i = 0; i < c.left_clicks; ++i)
        click(LEFT);
    for (int i = 0; i < c.right_clicks; ++i)
        click(RIGHT);
    int16_t x = -1, y = -1, buttons = -1;
    // The poll tells whether a button was clicked, not how often: two left clicks give 1 and three
    // right with one left give 3. It also uses up the counts, so the second poll finds 0.
    mouse_poll(x, y, buttons);
    EXPECT_EQ(buttons, c.buttons);
    mouse_poll(x, y, buttons);
    EXPECT_EQ(buttons, 0) << "a click is reported by one poll only";
}

// The names become part of the test names, where GoogleTest accepts letters, digits and
// underscores but no blanks.
INSTANTIATE_TEST_SUITE_P(Cases, MouseClicks,
                         ::testing::Values(ClickCase{"none", 0, 0, 0}, ClickCase{"left", 1, 0, 1},
                                           ClickCase{"right", 0, 1, 2},
                                           ClickCase{"left_then_right", 1, 1, 3},
                                           ClickCase{"two_left", 2, 0, 1},
                                           ClickCase{"three_right_one_left", 1, 3, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MouseTest, PollReportsThePosition)
{
    // A known starting point. Across, 21 mickeys are 21 pixels; down, 42 mickeys are 42 * 8 / 16 =
    // 21 pixels, so both end at 121.
    mouse_move_to(100, 100);
    mouse_driver_motion(21, 0); // 8 mickeys per 8 pixels across
    mouse_driver_motion(0, 42); // 16 mickeys per 8 pixels down
    int16_t x = 0, y = 0, buttons = -1;
    mouse_poll(x, y, buttons);
    EXPECT_EQ(x, 121);
    EXPECT_EQ(y, 121);
    EXPECT_EQ(buttons, 0);
}

TEST_F(MouseTest, InitRangesReach640And199AndNoFurther)
{
    // One such motion already passes both limits; the repeats show that the position stays there
    // and does not wrap.
    for (int i = 0; i < 10; ++i)
        mouse_driver_motion(10000, 10000);
    int16_t x = 0, y = 0, buttons = 0;
    mouse_poll(x, y, buttons);
    EXPECT_EQ(x, 640);
    EXPECT_EQ(y, 199);
    for (int i = 0; i < 10; ++i)
        mouse_driver_motion(-10000, -10000);
    mouse_poll(x, y, buttons);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
}

TEST_F(MouseTest, EachReadingOperationKeepsItsOwnRecord)
{
    click(LEFT);
    mouse_driver_button(RIGHT, true);
    MouseButtonInfo* press = mouse_read_press(LEFT);
    EXPECT_EQ(press->count, 1);
    MouseButtonInfo* release = mouse_read_release(RIGHT);
    EXPECT_NE(press, release);
    EXPECT_EQ(release->count, 0);
    EXPECT_EQ(press->count, 1) << "reading releases leaves the press record alone";
    EXPECT_EQ(mouse_read_state()->buttons, 2) << "the right button is held";
    // Reading a press also resets its count, so this second read writes 0 into the record that
    // press still points to. A caller who needs a count has to copy it before reading again.
    EXPECT_EQ(mouse_read_press(LEFT), press) << "the same record, overwritten";
    EXPECT_EQ(press->count, 0);
}

// A host that lets go of the held button the first time the driver waits for it,
// after moving the mouse, so that the poll's position is the one after the release.
int release_waits = 0;
int other_pumps = 0;

// Called each time the driver waits. On the third release wait it moves the mouse and then lets
// go, in that order, so that the motion is in before the wait can end.
void test_pump(HostWait wait)
{
    if (wait != HostWait::mouse_release) {
        ++other_pumps;
        return;
    }
    if (++release_waits == 3) {
        mouse_driver_motion(16, 32);
        mouse_driver_button(LEFT, false);
    }
    if (release_waits > 1000)
        mouse_driver_button(LEFT, false); // never hang the test
}

bool test_open()
{
    return true;
}
uint32_t test_ticks()
{
    return 0;
}
void test_close() {}

const Host test_host = {"test", test_open, test_pump, test_ticks, test_close};

TEST_F(MouseTest, HeldButtonIsWaitedOnUntilReleased)
{
    // The earlier host is put back straight after the poll, before the checks, so a failing check
    // cannot leave test_host in place.
    const Host* saved = machine_host();
    machine_use_host(&test_host);
    release_waits = 0;
    other_pumps = 0;
    mouse_move_to(100, 100);
    mouse_driver_button(LEFT, true);
    int16_t x = 0, y = 0, buttons = 0;
    mouse_poll(x, y, buttons);
    machine_use_host(saved);
    EXPECT_EQ(release_waits, 3) << "the poll kept asking until the button was let go";
    EXPECT_EQ(buttons, 1);
    // The motion made during the wait is included: 100 + 16 across, and 100 + 32 * 8 / 16 = 116
    // down.
    EXPECT_EQ(x, 116);
    EXPECT_EQ(y, 116);
    EXPECT_EQ(mouse_read_state()->buttons, 0);
}

TEST(VideoBios, AnswersAsAVgaMachine)
{
    EXPECT_EQ(vga_present(), 1) << "text mode 3";
    EXPECT_EQ(ega_has_256k(), 1);
    // The device path has to be set before init_graphics. The adapter question is asked again in
    // the graphics mode, since the answer must not depend on the mode.
    set_device(VGA_DEV_PATH);
    init_graphics(5);
    EXPECT_EQ(vga_present(), 1) << "a graphics mode";
    close_graphics();
}

} // namespace
