// Tests of the confirmation prompt: the answers each key and button gives, the keys
// that leave the prompt standing, its window, what it puts back, and the answer of a
// run that is asked to end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "tests/unit/fake_host.h"
#include "machine/machine.h"
#include "ui/confirm.h"
#include "ui/key_input.h"
#include "ui/mouse.h"
#include "ui/window_stack.h"

namespace {

using namespace fake_host;

class ConfirmTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(open_prompt_screen(29)); }
    void TearDown() override { close_prompt_screen(); }

    uint8_t ask(const std::vector<Step>& script)
    {
        install(script);
        const uint8_t answer = confirm("Confirm?");
        EXPECT_FALSE(went_dry) << "the prompt asked for more input than the script held";
        EXPECT_TRUE(steps.empty()) << "the prompt ended before the script did";
        uninstall();
        return answer;
    }
};

TEST_F(ConfirmTest, AnswersToKeysAndButtons)
{
    struct Case {
        const char* what;
        std::vector<Step> script;
        uint8_t answer;
    };
    const std::vector<Case> cases = {
        {"Enter at once", {key(K_ENTER)}, 1},
        {"left click at once", {click(1)}, 1},
        {"N with Yes highlighted", {ch('N')}, 0},
        {"n with Yes highlighted", {ch('n')}, 0},
        {"N with No highlighted", {key(K_RIGHT), ch('N')}, 0},
        {"Right then Enter", {key(K_RIGHT), key(K_ENTER)}, 0},
        {"Left then Enter", {key(K_LEFT), key(K_ENTER)}, 0},
        {"space twice then Enter", {key(K_SPACE), key(K_SPACE), key(K_ENTER)}, 1},
        {"Right then left click", {key(K_RIGHT), click(1)}, 0},
        {"y", {ch('y')}, 1},
        {"Y", {ch('Y')}, 1},
        {"y with No highlighted", {key(K_RIGHT), ch('y')}, 1},
        {"mouse right then Enter", {motion(15, 0), key(K_ENTER)}, 0},
        {"mouse left twice then Enter", {motion(-15, 0), motion(-15, 0), key(K_ENTER)}, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ask(c.script), c.answer) << c.what;
}

TEST_F(ConfirmTest, CancelKeysLeaveThePromptStanding)
{
    // Esc, a right click, Up, Down, a function key, other letters and digits: the
    // prompt goes on and the highlighted answer is kept.
    EXPECT_EQ(ask({key(K_ESC), click(2), key(K_UP), key(K_DOWN), key(K_F1), key(K_ALT_F8), ch('q'),
                   ch('5'), key(K_ENTER)}),
              1);
    EXPECT_EQ(ask({key(K_RIGHT), key(K_ESC), ch('x'), key(K_ENTER)}), 0);
}

TEST_F(ConfirmTest, WindowIsFourColumnsWiderThanThePrompt)
{
    Wait seen{-1, 0};
    int16_t x1 = 0, y2_below = 0, y2 = 0;
    EXPECT_EQ(ask({act([&] {
                       seen = top_window();
                       x1 = window_stack.windows[window_stack.top].x1;
                       y2 = window_stack.windows[window_stack.top].y2;
                       y2_below = window_stack.windows[0].y2;
                   }),
                   key(K_ENTER)}),
              1);
    EXPECT_EQ(seen.top, 1);
    EXPECT_EQ(seen.columns, 12); // "Confirm?" is 8 characters
    EXPECT_EQ(x1, 16);           // cascaded over the window below
    EXPECT_LT(y2, y2_below);
    EXPECT_EQ(window_stack.top, 0);
}

TEST_F(ConfirmTest, ScreenAndMouseComeBackAsTheyWere)
{
    mouse_init();
    mouse_move_to(200, 50);
    const std::vector<uint8_t> before = screen();
    EXPECT_EQ(ask({key(K_RIGHT), key(K_LEFT), key(K_ENTER)}), 1);
    EXPECT_EQ(screen(), before);
    const MouseButtonInfo* state = mouse_read_state();
    EXPECT_EQ(state->x, 200);
    EXPECT_EQ(state->y, 50);
}

TEST_F(ConfirmTest, AFullWindowStackAnswersNo)
{
    ASSERT_EQ(open_window(PLACE_CASCADE, 0, 0, 10, 1, 1), 1);
    ASSERT_EQ(open_window(PLACE_CASCADE, 0, 0, 10, 1, 1), 1);
    ASSERT_EQ(open_window(PLACE_CASCADE, 0, 0, 10, 1, 1), 1);
    testing::internal::CaptureStdout();
    install({key(K_ENTER)});
    EXPECT_EQ(confirm("Confirm?"), 0);
    EXPECT_EQ(steps.size(), 1u) << "no key may be read";
    uninstall();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Open window limit reached.\n");
    EXPECT_EQ(window_stack.top, 3);
}

TEST_F(ConfirmTest, LeaveKeyIsPutBack)
{
    const KeyCode before = set_leave_key(KEY_ENTER);
    ask({key(K_ENTER)});
    EXPECT_EQ(set_leave_key(before), KEY_ENTER);
}

// A run asked to end (window closed, signal) answers no, whatever is highlighted.
// The request lasts for the rest of the process, so it is made in a child.
TEST_F(ConfirmTest, RunAskedToEndAnswersNo)
{
    EXPECT_EXIT(
        {
            install({});
            machine_request_close();
            const uint8_t answer = confirm("Confirm?");
            const bool clean = !went_dry && window_stack.top == 0;
            std::_Exit(answer == 0 && clean ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
