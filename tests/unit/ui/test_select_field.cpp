// Tests of the selection field: stepping by keys and by the mouse, the letter search,
// the keys that end the field or do nothing, returning on each key, and the colours
// of the field while choosing and after.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "tests/unit/fake_host.h"
#include "machine/mouse_driver.h"
#include "ui/key_input.h"
#include "ui/select_field.h"
#include "ui/window_stack.h"
#include "ui/window_text.h"

namespace {

using namespace fake_host;

const char* const MODES[] = {"Med", "High", "Vhi"};
const char* const ONE[] = {"Only"};
const char* const FRUIT[] = {"Apple", "Banana", "avocado", "Cherry", "2nd"};

// The field sits at column 7, row 1 of a window whose corner is (8, 172): its first
// cell has its text position at (64, 182).
constexpr int16_t COLUMN = 7, ROW = 1;
constexpr int FIELD_X = 8 + 8 * COLUMN, FIELD_Y = 172 + 10 * ROW;

struct Result {
    int16_t index;
    KeyCode key;
};

class SelectFieldTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(open_prompt_screen(29)); }
    void TearDown() override
    {
        close_prompt_screen();
        mouse_driver_install(true);
    }

    Result run(const std::vector<Step>& script, const char* const* choices, int8_t count,
               int16_t current, uint8_t flags)
    {
        install(script);
        KeyCode ended = 0xEE;
        const int16_t index = select_field(COLUMN, ROW, choices, count, current, flags, ended);
        EXPECT_FALSE(went_dry) << "the field asked for more input than the script held";
        uninstall();
        return {index, ended};
    }
};

std::set<int> colours_in(const std::vector<uint8_t>& pixels, int x1, int y1, int x2, int y2)
{
    std::set<int> found;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x)
            found.insert(pixels[y * 640 + x]);
    return found;
}

TEST_F(SelectFieldTest, OneEntryStaysInPlaceUnderRightLeftAndSpace)
{
    Result r = run({key(K_RIGHT), key(K_LEFT), key(K_SPACE), key(K_ENTER)}, ONE, 1, 0, 0);
    EXPECT_EQ(r.index, 0);
    EXPECT_EQ(r.key, KEY_ENTER);
    for (uint16_t word : {K_RIGHT, K_LEFT, K_SPACE}) {
        r = run({key(word)}, ONE, 1, 0, SELECT_RETURN_EACH_KEY);
        EXPECT_EQ(r.index, 0);
        EXPECT_EQ(r.key, translate_key(word));
    }
}

TEST_F(SelectFieldTest, StepsWrapBothWays)
{
    Result r = run({key(K_RIGHT)}, MODES, 3, 2, SELECT_RETURN_EACH_KEY);
    EXPECT_EQ(r.index, 0);
    EXPECT_EQ(r.key, KEY_RIGHT);
    r = run({key(K_LEFT)}, MODES, 3, 0, SELECT_RETURN_EACH_KEY);
    EXPECT_EQ(r.index, 2);
    EXPECT_EQ(r.key, KEY_LEFT);
    r = run({key(K_SPACE)}, MODES, 3, 1, SELECT_RETURN_EACH_KEY);
    EXPECT_EQ(r.index, 2);
    EXPECT_EQ(r.key, KeyCode(' '));
    // Without returning on each key the steps add up until Enter.
    // 0 -> 1 -> 2 -> 0 -> 2 -> 1 -> 0 -> 2
    r = run({key(K_RIGHT), key(K_RIGHT), key(K_SPACE), key(K_LEFT), key(K_LEFT), key(K_LEFT),
             key(K_LEFT), key(K_ENTER)},
            MODES, 3, 0, 0);
    EXPECT_EQ(r.index, 2);
    EXPECT_EQ(r.key, KEY_ENTER);
}

TEST_F(SelectFieldTest, KeysThatEndTheFieldAreReturned)
{
    for (uint16_t word : {K_ENTER, K_ESC, K_UP, K_DOWN, K_F1, K_F8, K_ALT_F8}) {
        const Result r = run({key(word)}, MODES, 3, 1, 0);
        EXPECT_EQ(r.index, 1) << std::hex << word;
        EXPECT_EQ(r.key, translate_key(word)) << std::hex << word;
    }
}

TEST_F(SelectFieldTest, LetterThatBeginsNoEntryBecomesTheKey)
{
    Result r = run({ch('x')}, MODES, 3, 1, SELECT_RETURN_EACH_KEY);
    EXPECT_EQ(r.index, 1);
    EXPECT_EQ(r.key, KeyCode('x'));
    r = run({ch('7')}, MODES, 3, 2, SELECT_RETURN_EACH_KEY);
    EXPECT_EQ(r.index, 2);
    EXPECT_EQ(r.key, KeyCode('7'));
    // Without the flag the field goes on; the key that ends it is the one returned.
    r = run({ch('x'), key(K_ENTER)}, MODES, 3, 1, 0);
    EXPECT_EQ(r.index, 1);
    EXPECT_EQ(r.key, KEY_ENTER);
}

TEST_F(SelectFieldTest, LetterSearchRunsFromTheNextEntryRoundToTheCurrent)
{
    struct Case {
        int16_t current;
        char letter;
        int16_t found;
    };
    const Case cases[] = {
        {0, 'a', 2},              // small letter finds the small entry after the current one
        {2, 'a', 0},              // and wraps round to the capital at the start
        {2, 'A', 0},              // a capital finds only capitals
        {0, 'A', 0},              // the current entry itself, when no other begins with it
        {1, 'b', 1},              // Banana finds itself again
        {1, 'c', 3}, {3, 'h', 3}, // no entry begins with h: nothing moves
        {0, '2', 4},              // digits search too
    };
    for (const Case& c : cases) {
        const Result r = run({ch(c.letter)}, FRUIT, 5, c.current, SELECT_RETURN_EACH_KEY);
        EXPECT_EQ(r.index, c.found) << c.letter << " from " << c.current;
        EXPECT_EQ(r.key, KeyCode(c.letter));
    }
    // In a run of keys each search starts after the entry the last one found.
    const Result r = run({ch('a'), ch('a'), ch('a'), key(K_ENTER)}, FRUIT, 5, 1, 0);
    EXPECT_EQ(r.index, 2);
}

TEST_F(SelectFieldTest, OtherKeysDoNothingAndDoNotReturn)
{
    // Each of these leaves the entry, and even with returning on each key the field
    // waits on for Enter.
    for (uint16_t word : {K_HOME, K_END, K_PGUP, K_PGDN, K_BACKSPACE, K_CTRL_LEFT, K_CTRL_RIGHT,
                          K_TAB, K_INS, uint16_t(0x022E) /* . */}) {
        const Result r =
            run({key(word), nothing(), key(K_ENTER)}, MODES, 3, 1, SELECT_RETURN_EACH_KEY);
        EXPECT_EQ(r.index, 1) << std::hex << word;
        EXPECT_EQ(r.key, KEY_ENTER) << std::hex << word;
    }
}

TEST_F(SelectFieldTest, ClicksEndTheField)
{
    Result r = run({click(1)}, MODES, 3, 1, 0);
    EXPECT_EQ(r.index, 1);
    EXPECT_EQ(r.key, KEY_ENTER);
    r = run({click(2)}, MODES, 3, 1, 0);
    EXPECT_EQ(r.index, 1);
    EXPECT_EQ(r.key, KEY_ESC);
    // Both buttons give the key of the pass: none here.
    r = run({click(3)}, MODES, 3, 1, 0);
    EXPECT_EQ(r.index, 1);
    EXPECT_EQ(r.key, NO_KEY);
    // A click after steps keeps the entry stepped to.
    r = run({key(K_RIGHT), click(1)}, MODES, 3, 0, 0);
    EXPECT_EQ(r.index, 1);
    EXPECT_EQ(r.key, KEY_ENTER);
}

TEST_F(SelectFieldTest, HorizontalMovementOfTenPixelsSteps)
{
    // At 8 mickeys to 8 pixels a mickey is a pixel; home is x = 10.
    Result r = run({motion(10, 0)}, MODES, 3, 0, SELECT_RETURN_EACH_KEY);
    EXPECT_EQ(r.index, 1);
    EXPECT_EQ(r.key, KEY_RIGHT);
    r = run({motion(-10, 0)}, MODES, 3, 0, SELECT_RETURN_EACH_KEY);
    EXPECT_EQ(r.index, 2);
    EXPECT_EQ(r.key, KEY_LEFT);
    // Nine pixels either way, and any vertical movement, do nothing; the mouse goes
    // home again each pass, so small movements never add up.
    r = run({motion(9, 0), motion(9, 0), motion(-9, 0), motion(0, 100), key(K_ENTER)}, MODES, 3, 0,
            SELECT_RETURN_EACH_KEY);
    EXPECT_EQ(r.index, 0);
    EXPECT_EQ(r.key, KEY_ENTER);
}

TEST_F(SelectFieldTest, MovementOverridesAKeyOfTheSamePass)
{
    Step both = motion(30, 0);
    both.key = K_ESC;
    const Result r = run({both, key(K_ENTER)}, MODES, 3, 0, 0);
    EXPECT_EQ(r.index, 1);
    EXPECT_EQ(r.key, KEY_ENTER);
}

TEST_F(SelectFieldTest, WithoutAMouseOnlyKeysAct)
{
    mouse_driver_install(false);
    const Result r =
        run({motion(50, 0), click(1), click(2), key(K_RIGHT), key(K_ENTER)}, MODES, 3, 0, 0);
    EXPECT_EQ(r.index, 1);
    EXPECT_EQ(r.key, KEY_ENTER);
}

TEST_F(SelectFieldTest, FieldIsWhiteWhileChoosingAndBlueAfter)
{
    // The widest entry is 4 characters: the field covers x 64..95 of rows 175..182.
    std::vector<Step> script = {snap(), key(K_RIGHT), snap(), key(K_ENTER)};
    install(script);
    KeyCode ended = 0;
    EXPECT_EQ(select_field(COLUMN, ROW, MODES, 3, 0, 0, ended), 1);
    uninstall();
    ASSERT_EQ(snapshots.size(), 2u);
    const int x2 = FIELD_X + 4 * 8 - 1;
    for (const auto& shot : snapshots) {
        EXPECT_EQ(colours_in(shot.pixels, FIELD_X, FIELD_Y - 7, x2, FIELD_Y),
                  (std::set<int>{1, 15}));
        // Nothing past the field's width.
        EXPECT_EQ(colours_in(shot.pixels, x2 + 1, FIELD_Y - 7, x2 + 16, FIELD_Y),
                  (std::set<int>{1}));
    }
    const std::vector<uint8_t> after = screen();
    EXPECT_EQ(colours_in(after, FIELD_X, FIELD_Y - 7, x2, FIELD_Y), (std::set<int>{1, 7}));
    // The field shows the chosen entry: drawing it again changes nothing.
    text_at(COLUMN, ROW, 4, TEXT_STYLE_VALUE, "High");
    EXPECT_EQ(screen(), after);
}

TEST_F(SelectFieldTest, NumberFollowsTheFieldAndIsBlankedAtTheEnd)
{
    // Three entries and the number flag: a 2-cell number right after the 4-cell field.
    install({snap(), key(K_ENTER)});
    KeyCode ended = 0;
    select_field(COLUMN, ROW, MODES, 3, 2, SELECT_SHOW_NUMBER, ended);
    uninstall();
    ASSERT_EQ(snapshots.size(), 1u);
    const int nx = FIELD_X + 32;
    EXPECT_EQ(colours_in(snapshots[0].pixels, nx, FIELD_Y - 7, nx + 15, FIELD_Y),
              (std::set<int>{1, 15}));
    EXPECT_EQ(colours_in(snapshots[0].pixels, nx + 16, FIELD_Y - 7, nx + 31, FIELD_Y),
              (std::set<int>{1}));
    EXPECT_EQ(colours_in(screen(), nx, FIELD_Y - 7, nx + 15, FIELD_Y), (std::set<int>{1}));

    // With two entries no number is shown.
    const char* const two[] = {"No", "Yes"};
    install({snap(), key(K_ENTER)});
    select_field(COLUMN, ROW, two, 2, 0, SELECT_SHOW_NUMBER, ended);
    uninstall();
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(colours_in(snapshots[0].pixels, FIELD_X + 24, FIELD_Y - 7, FIELD_X + 47, FIELD_Y),
              (std::set<int>{1}));
}

TEST_F(SelectFieldTest, CurrentOutsideTheListIsHeldToIt)
{
    Result r = run({key(K_ENTER)}, MODES, 3, 7, 0);
    EXPECT_EQ(r.index, 2);
    r = run({key(K_ENTER)}, MODES, 3, -4, 0);
    EXPECT_EQ(r.index, 0);
}

TEST_F(SelectFieldTest, EmptyListEndsAtOnceAsCancelled)
{
    const std::vector<uint8_t> before = screen();
    install({});
    KeyCode ended = 0;
    EXPECT_EQ(select_field(COLUMN, ROW, MODES, 0, 1, 0, ended), 0);
    EXPECT_EQ(ended, KEY_ESC);
    EXPECT_EQ(select_field(COLUMN, ROW, MODES, -3, 1, 0, ended), 0);
    EXPECT_FALSE(went_dry);
    uninstall();
    EXPECT_EQ(screen(), before);
}

} // namespace
