// Tests of line and number entry: the line editor driven key by key (texts, ending
// keys, what the field shows), number entry and its "Invalid number." answer, the
// message box and delete_chars.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/unit/fake_host.h"
#include "machine/machine.h"
#include "ui/key_input.h"
#include "ui/line_entry.h"
#include "ui/window_stack.h"
#include "ui/window_text.h"

namespace {

using namespace fake_host;

// The field starts at column 3, row 1 of a window whose corner is (8, 172): the text
// position of its first cell is (32, 182).
constexpr int16_t COLUMN = 3, ROW = 1;
// A text cell is 8 pixels wide and the rows lie 10 pixels apart.
constexpr int FIELD_X = 8 + 8 * COLUMN, FIELD_Y = 172 + 10 * ROW;

// The pixels of `cells` cells of the field in its glyph rows above the bottom one
// (where the editor's underline cursor may stand).
std::vector<uint8_t> field_pixels(const std::vector<uint8_t>& pixels, int cells)
{
    // The screen holds one byte a pixel in lines of 640. Rows 175 to 181 are copied, so 10 cells
    // give 7 * 80 = 560 bytes.
    std::vector<uint8_t> out;
    for (int y = FIELD_Y - 7; y < FIELD_Y; ++y)
        for (int x = FIELD_X; x < FIELD_X + 8 * cells; ++x)
            out.push_back(pixels[y * 640 + x]);
    return out;
}

// The refusals are recognised by their window: "Invalid number." has 15 characters, and its box is
// the first one above the base window, so top is 1. A refusal shown above other windows would not
// be counted.
int invalid_answers()
{
    int n = 0;
    for (const Wait& w : waits)
        n += w.top == 1 && w.columns == 15;
    return n;
}

// Joins two scripts into one. The left one is taken by value, so a named script used on that side
// stays as it was.
std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<Step> typed(const char* text)
{
    std::vector<Step> out;
    type(out, text);
    return out;
}

class LineEntryTest : public ::testing::Test {
protected:
    // A fatal failure inside the helper would merely return from the helper; the macro passes it
    // on, so that no test runs without its screen.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(open_prompt_screen(40)); }
    void TearDown() override { close_prompt_screen(); }
};

// ---- delete_chars ----

TEST(DeleteChars, RemovesCutsOrLeavesAlone)
{
    struct Case {
        const char* text;
        uint16_t position, count;
        const char* result;
    };
    // Positions count from 0, and a position at or past the end changes nothing. A count reaching
    // past the end cuts there: position 3, count 10 leaves "hel". In 16 bits 2 + 65535 would wrap
    // to 1, and so would 65535 + 2, hence the two cases with 65535.
    const Case cases[] = {
        {"hello", 1, 2, "hlo"},       {"hello", 0, 1, "ello"},  {"hello", 4, 1, "hell"},
        {"hello", 3, 2, "hel"},       {"hello", 3, 10, "hel"},  {"hello", 0, 0, "hello"},
        {"hello", 5, 1, "hello"},     {"hello", 9, 3, "hello"}, {"", 0, 1, ""},
        {"hello", 2, 65535, "he"}, // a count that would wrap 16 bits still cuts
        {"hello", 65535, 2, "hello"},
    };
    for (const Case& c : cases) {
        // The block holds the text and its terminator and nothing more, so an access past the end
        // leaves the allocation, where a memory checker can notice it.
        const size_t size = std::strlen(c.text) + 1;
        std::unique_ptr<char[]> text(new char[size]);
        std::memcpy(text.get(), c.text, size);
        delete_chars(text.get(), c.position, c.count);
        EXPECT_STREQ(text.get(), c.result) << c.text << " " << c.position << " " << c.count;
    }
}

// ---- edit_line ----

struct EditCase {
    const char* what;
    const char* initial;
    // Both the width of the field in cells and the largest number of characters it takes.
    int16_t max_length;
    // The last key must be one that ends the editor; otherwise it would ask for more keys than the
    // script has.
    std::vector<Step> keys;
    const char* text;
    // The key the editor reports as having ended it, which the caller uses to decide where to go
    // next.
    KeyCode key;
};

const std::vector<EditCase>& edit_cases()
{
    // The first key with a code settles whether the given text is replaced: a printable one clears
    // it, while others, even Tab, keep it for editing. Ins yields no code and so does not count.
    // Trace of Backspace in the middle: two Rights put the cursor before the first 'l', Backspace
    // removes the 'e' and steps back to 1, and 'Y' goes in there, giving "hYllo". Blanks are
    // trimmed when the editor ends, not while typing.
    static const std::vector<EditCase> cases = {
        {"a printable first key replaces the text",
         "hello",
         10,
         {ch('a'), key(K_ENTER)},
         "a",
         KEY_ENTER},
        {"typing goes on after the first key", "hello", 10,
         typed("abc") + std::vector{key(K_ENTER)}, "abc", KEY_ENTER},
        {"Right first keeps the text",
         "hello",
         10,
         {key(K_RIGHT), ch('X'), key(K_ENTER)},
         "hXello",
         KEY_ENTER},
        {"Home first keeps the text",
         "hello",
         10,
         {key(K_HOME), ch('X'), key(K_ENTER)},
         "Xhello",
         KEY_ENTER},
        {"End first keeps the text",
         "hello",
         10,
         {key(K_END), ch('X'), key(K_ENTER)},
         "helloX",
         KEY_ENTER},
        {"a key without a code keeps the first-key rule",
         "hi",
         10,
         {key(K_INS), ch('x'), key(K_ENTER)},
         "x",
         KEY_ENTER},
        {"Tab does nothing but counts as a first key",
         "hi",
         10,
         {key(K_TAB), ch('x'), key(K_ENTER)},
         "xhi",
         KEY_ENTER},
        {"insert in the middle",
         "hello",
         10,
         {key(K_RIGHT), key(K_RIGHT), ch('X'), key(K_ENTER)},
         "heXllo",
         KEY_ENTER},
        {"Left moves back",
         "abc",
         10,
         {key(K_END), key(K_LEFT), ch('X'), key(K_ENTER)},
         "abXc",
         KEY_ENTER},
        {"Left at the start ends the editor", "hello", 10, {key(K_LEFT)}, "hello", KEY_LEFT},
        {"Left after moving back to the start ends it",
         "ab",
         10,
         {key(K_RIGHT), key(K_LEFT), key(K_LEFT)},
         "ab",
         KEY_LEFT},
        {"Right at the end ends the editor",
         "abc",
         10,
         {key(K_RIGHT), key(K_RIGHT), key(K_RIGHT), key(K_RIGHT)},
         "abc",
         KEY_RIGHT},
        {"Right at the end of an empty text", "", 10, {key(K_RIGHT)}, "", KEY_RIGHT},
        {"Esc ends keeping the text", "hello", 10, {key(K_ESC)}, "hello", KEY_ESC},
        {"Up ends", "hello", 10, {key(K_UP)}, "hello", KEY_UP},
        {"Down ends", "hello", 10, {key(K_DOWN)}, "hello", KEY_DOWN},
        {"F1 ends", "hello", 10, {key(K_F1)}, "hello", KEY_F1},
        {"Alt+F8 ends", "hello", 10, {key(K_ALT_F8)}, "hello", KEY_ALT_F8},
        {"spaces only come back empty", "    ", 10, {key(K_ENTER)}, "", KEY_ENTER},
        {"blanks are trimmed at both ends", "  a b  ", 10, {key(K_ENTER)}, "a b", KEY_ENTER},
        {"typed blanks are trimmed", "x", 10, typed("  7 ") + std::vector{key(K_ENTER)}, "7",
         KEY_ENTER},
        {"a longer text is cut to the field", "abcdefghij", 4, {key(K_ENTER)}, "abcd", KEY_ENTER},
        {"Backspace at the end",
         "hello",
         10,
         {key(K_END), key(K_BACKSPACE), key(K_ENTER)},
         "hell",
         KEY_ENTER},
        {"Backspace in the middle",
         "hello",
         10,
         {key(K_RIGHT), key(K_RIGHT), key(K_BACKSPACE), ch('Y'), key(K_ENTER)},
         "hYllo",
         KEY_ENTER},
        {"Backspace at the start does nothing",
         "hello",
         10,
         {key(K_BACKSPACE), key(K_ENTER)},
         "hello",
         KEY_ENTER},
        {"DEL removes at the cursor",
         "hello",
         10,
         {key(K_DEL_CHAR), key(K_ENTER)},
         "ello",
         KEY_ENTER},
        {"DEL at the end does nothing",
         "hello",
         10,
         {key(K_END), key(K_DEL_CHAR), key(K_ENTER)},
         "hello",
         KEY_ENTER},
        {"Ctrl+Right removes what lies before the cursor",
         "hello",
         10,
         {key(K_RIGHT), key(K_RIGHT), key(K_CTRL_RIGHT), ch('X'), key(K_ENTER)},
         "Xllo",
         KEY_ENTER},
        {"Ctrl+Left removes from the cursor on",
         "hello",
         10,
         {key(K_RIGHT), key(K_RIGHT), key(K_CTRL_LEFT), ch('X'), key(K_ENTER)},
         "heX",
         KEY_ENTER},
        {"Ctrl+Left at the start empties the text",
         "hello",
         10,
         {key(K_CTRL_LEFT), key(K_ENTER)},
         "",
         KEY_ENTER},
        {"a full field ignores characters", "", 3, typed("abcde") + std::vector{key(K_ENTER)},
         "abc", KEY_ENTER},
        {"a full given text ignores characters",
         "abc",
         3,
         {key(K_END), ch('x'), key(K_ENTER)},
         "abc",
         KEY_ENTER},
        {"room made by Backspace takes a character",
         "abc",
         3,
         {key(K_END), key(K_BACKSPACE), ch('x'), key(K_ENTER)},
         "abx",
         KEY_ENTER},
        {"other extended keys do nothing",
         "hi",
         10,
         {key(K_PGUP), key(K_PGDN), key(K_END), ch('!'), key(K_ENTER)},
         "hi!",
         KEY_ENTER},
        {"a field of no width holds nothing", "", 0, {ch('a'), key(K_ENTER)}, "", KEY_ENTER},
    };
    return cases;
}

TEST_F(LineEntryTest, EditLineByScriptedKeys)
{
    for (const EditCase& c : edit_cases()) {
        SCOPED_TRACE(c.what);
        // The buffer is exactly as large as the editor may use, or as the text given.
        const size_t size = std::max(std::strlen(c.initial), size_t(c.max_length)) + 1;
        // For the field of no width this is a single byte, the terminator, so storing even one
        // typed character would overrun it.
        std::unique_ptr<char[]> text(new char[size]);
        std::memcpy(text.get(), c.initial, std::strlen(c.initial) + 1);
        install(c.keys);
        // Set beforehand to a value of its own, so that a call which never writes the key does not
        // pass by luck.
        KeyCode ended = 0xEE;
        edit_line(COLUMN, ROW, c.max_length, text.get(), ended);
        // Together with the next check this pins the ending to the last key: the editor neither
        // asked for a key beyond the script nor stopped while keys were left.
        EXPECT_FALSE(went_dry);
        EXPECT_TRUE(steps.empty());
        uninstall();
        EXPECT_STREQ(text.get(), c.text);
        EXPECT_EQ(ended, c.key);
        // The field is left showing the text in the normal style: drawing it again
        // changes no pixel.
        const std::vector<uint8_t> after = screen();
        // The first screen must be taken before this call, since the call draws over the very
        // field under test.
        text_at(COLUMN, ROW, int8_t(c.max_length), TEXT_STYLE_VALUE, c.text);
        EXPECT_EQ(screen(), after);
    }
}

TEST_F(LineEntryTest, FieldShowsTheTextAsItIsEdited)
{
    struct Case {
        const char* what;
        const char* initial;
        std::vector<Step> keys;
        const char* shown;
    };
    const std::vector<Case> cases = {
        {"as given", "hello", {}, "hello"},
        {"first key replaces", "hello", {ch('a')}, "a"},
        {"insert", "hello", {key(K_RIGHT), key(K_RIGHT), ch('X')}, "heXllo"},
        {"Backspace", "hello", {key(K_END), key(K_BACKSPACE)}, "hell"},
        {"Backspace in the middle", "hello", {key(K_RIGHT), key(K_BACKSPACE)}, "ello"},
        {"DEL", "hello", {key(K_RIGHT), key(K_DEL_CHAR)}, "hllo"},
        {"Ctrl+Right", "hello", {key(K_RIGHT), key(K_RIGHT), key(K_CTRL_RIGHT)}, "llo"},
        {"Ctrl+Left", "hello", {key(K_RIGHT), key(K_RIGHT), key(K_CTRL_LEFT)}, "he"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Ten cells and the terminator, matching the width passed to edit_line.
        char text[11];
        std::strcpy(text, c.initial);
        // The snapshot step comes up when the editor asks for its next key, after it has redrawn
        // the field for the previous one. Esc then ends the editor. With an empty script the
        // picture shows the field before any key.
        install(c.keys + std::vector{snap(), key(K_ESC)});
        KeyCode ended = 0;
        edit_line(COLUMN, ROW, 10, text, ended);
        uninstall();
        // Stops the test here if there is no picture, because snapshots[0] is read below.
        ASSERT_EQ(snapshots.size(), 1u);
        // While editing, the field is the highlighted text padded to its width.
        text_at(COLUMN, ROW, 10, TEXT_STYLE_HIGHLIGHT, c.shown);
        // The expected picture is drawn after the editor has gone, over the same cells. Comparing
        // just the rows above the cursor line keeps the result independent of where the cursor
        // stood.
        EXPECT_EQ(field_pixels(snapshots[0].pixels, 10), field_pixels(screen(), 10));
    }
}

TEST_F(LineEntryTest, EditorPutsTheLeaveKeyBack)
{
    // set_leave_key returns the key it replaces. The last line uses this twice over: it checks
    // that the editor restored KEY_ENTER and puts the earlier key back for the tests that follow.
    const KeyCode before = set_leave_key(KEY_ENTER);
    char text[11] = "abc";
    install({key(K_END), key(K_ENTER)});
    KeyCode ended = 0;
    edit_line(COLUMN, ROW, 10, text, ended);
    uninstall();
    EXPECT_EQ(set_leave_key(before), KEY_ENTER);
}

// ---- enter_number ----

struct NumberCase {
    const char* what;
    // The value offered in the field, and the one kept when the entry is left without a new
    // number.
    int16_t initial;
    // The largest number accepted, which also sets the width of the field: its count of digits, so
    // 50 gives 2 cells and 32767 gives 5.
    int16_t maximum;
    std::vector<Step> keys;
    // The value the caller holds afterwards. It can differ from the initial one even when Esc
    // ended the entry.
    int16_t value;
    KeyCode key;
    int invalid; // times "Invalid number." was answered
};

// The first character typed replaces the number offered, so the text stands alone in the field.
std::vector<Step> enter(const char* text)
{
    return typed(text) + std::vector{key(K_ENTER)};
}
// Typed, refused, and the refusal's key pressed.
std::vector<Step> refused(const char* text)
{
    // The first Enter ends the field and brings up the message; the second is used up by the
    // message box, and the field opens again with the refused text.
    return enter(text) + std::vector{key(K_ENTER)};
}

const std::vector<NumberCase>& number_cases()
{
    // Zero counts as a number just when the text is "0"; "00", "-0" and "ab" also come to 0 but
    // are refused. Input is limited twice. The field width drops characters: with maximum 50,
    // "123" becomes "12". Then the range is checked: 51 is refused. After a refusal, Esc leaves 51
    // in the value because it was already stored, while 40000 does not fit in 16 bits and leaves
    // the 5. A caller therefore has to look at the ending key before using the value.
    static const std::vector<NumberCase> cases = {
        {"0 is taken", 5, 50, enter("0"), 0, KEY_ENTER, 0},
        {"0 even with Esc", 5, 50, {ch('0'), key(K_ESC)}, 0, KEY_ESC, 0},
        {"00 is refused", 5, 50, refused("00") + enter("7"), 7, KEY_ENTER, 1},
        {"-0 is refused", 5, 50, refused("-0") + enter("7"), 7, KEY_ENTER, 1},
        {"ab is refused", 5, 50, refused("ab") + enter("7"), 7, KEY_ENTER, 1},
        {"an empty field is refused", 5, 50,
         std::vector{key(K_CTRL_LEFT), key(K_ENTER), key(K_ENTER)} + enter("7"), 7, KEY_ENTER, 1},
        {"blanks only are refused", 5, 50, refused(" ") + enter("7"), 7, KEY_ENTER, 1},
        {"7 is taken", 5, 50, enter("7"), 7, KEY_ENTER, 0},
        {"maximum 50 gives a field of 2", 5, 50, enter("123"), 12, KEY_ENTER, 0},
        {"50 is taken", 5, 50, enter("50"), 50, KEY_ENTER, 0},
        {"51 is refused and offered again", 5, 50, refused("51") + enter("50"), 50, KEY_ENTER, 1},
        {"51 offered again for editing", 5, 50,
         refused("51") + std::vector{key(K_END), key(K_BACKSPACE), key(K_ENTER)}, 5, KEY_ENTER, 1},
        {"-1 is taken", 5, 50, enter("-1"), -1, KEY_ENTER, 0},
        {"T5 is -5", 5, 50, enter("T5"), -5, KEY_ENTER, 0},
        {"t5 is -5", 5, 50, enter("t5"), -5, KEY_ENTER, 0},
        {"+7 is 7", 5, 50, enter("+7"), 7, KEY_ENTER, 0},
        {"digits up to the first other character", 5, 50, enter("7x"), 7, KEY_ENTER, 0},
        {"Esc after a refused number keeps it", 5, 50, refused("51") + std::vector{key(K_ESC)}, 51,
         KEY_ESC, 1},
        {"Alt+F8 returns keeping the value", 5, 50, {ch('9'), key(K_ALT_F8)}, 5, KEY_ALT_F8, 0},
        {"Esc at once keeps the value", 5, 50, {key(K_ESC)}, 5, KEY_ESC, 0},
        {"Down ends and is checked", 5, 50, {ch('7'), key(K_DOWN)}, 7, KEY_DOWN, 0},
        {"F8 ends and is checked", 5, 50, {ch('7'), key(K_F8)}, 7, KEY_F8, 0},
        {"Left at the start keeps the value offered", 5, 50, {key(K_LEFT)}, 5, KEY_LEFT, 0},
        {"Enter on the value offered", -5, 50, {key(K_ENTER)}, -5, KEY_ENTER, 0},
        {"the refusal takes any key", 5, 50, enter("51") + std::vector{ch('z')} + enter("7"), 7,
         KEY_ENTER, 1},
        {"two refusals in a row", 5, 50, refused("99") + refused("ab") + enter("8"), 8, KEY_ENTER,
         2},
        {"maximum 9 gives a field of 1", 5, 9, enter("12"), 1, KEY_ENTER, 0},
        {"maximum 9999 gives a field of 4", 5, 9999, enter("12345"), 1234, KEY_ENTER, 0},
        {"maximum 32767 gives a field of 5", 5, 32767, enter("123456"), 12345, KEY_ENTER, 0},
        {"32767 is taken", 5, 32767, enter("32767"), 32767, KEY_ENTER, 0},
        // Above 16 bits: refused, never wrapped into range (40000 would be -25536).
        {"40000 is refused", 5, 32767, refused("40000") + std::vector{key(K_ESC)}, 5, KEY_ESC, 1},
        {"99999 is refused", 5, 32767, refused("99999") + std::vector{key(K_ESC)}, 5, KEY_ESC, 1},
        {"40000 is offered again as typed", 5, 32767,
         refused("40000") + std::vector{key(K_END), key(K_BACKSPACE), key(K_ENTER)}, 4000,
         KEY_ENTER, 1},
        {"32768 is refused", 5, 32767, refused("32768") + enter("7"), 7, KEY_ENTER, 1},
        // Five characters hold no number below -9999: the sixth is ignored.
        {"-40000 typed in five characters", 5, 32767, enter("-40000"), -4000, KEY_ENTER, 0},
        {"T4000 is -4000", 5, 32767, enter("T4000"), -4000, KEY_ENTER, 0},
    };
    return cases;
}

TEST_F(LineEntryTest, EnterNumberByScriptedKeys)
{
    for (const NumberCase& c : number_cases()) {
        SCOPED_TRACE(c.what);
        install(c.keys);
        int16_t value = c.initial;
        // As in the editor's test, a start value that shows up if the key is never written.
        KeyCode ended = 0xEE;
        enter_number(COLUMN, ROW, value, c.maximum, ended);
        EXPECT_FALSE(went_dry);
        EXPECT_TRUE(steps.empty());
        uninstall();
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(ended, c.key);
        // The records of waits can still be read after uninstall, and the next install starts them
        // afresh, so the count belongs to this case alone.
        EXPECT_EQ(invalid_answers(), c.invalid);
        EXPECT_EQ(waits.size(), size_t(c.invalid)) << "the only waits are the refusals";
        // Back at the base window: each refusal's box has been closed, and the next case starts
        // from the same place.
        EXPECT_EQ(window_stack.top, 0);
    }
}

TEST_F(LineEntryTest, RefusalShowsItsMessageInTheMiddle)
{
    // A top of -1 cannot be a real window, so the checks below fail if the step in the script is
    // never reached.
    Wait seen{-1, 0};
    int16_t x1 = 0;
    std::vector<uint8_t> message;
    const std::vector<uint8_t> before = screen();
    // The act step runs while the message box is waiting for its key, the one moment when the box
    // is on the screen. The lambda writes to locals by reference, so they have to live until
    // uninstall. Of the two Esc keys the first closes the box and the second ends the field.
    install(enter("51") + std::vector{act([&] {
                                          seen = top_window();
                                          x1 = window_stack.windows[window_stack.top].x1;
                                          message = screen();
                                      }),
                                      key(K_ESC), key(K_ESC)});
    int16_t value = 5;
    KeyCode ended = 0;
    enter_number(COLUMN, ROW, value, 50, ended);
    uninstall();
    EXPECT_EQ(seen.top, 1);
    EXPECT_EQ(seen.columns, 15);
    EXPECT_EQ(x1, 150);
    // "Invalid number." in light red on blue, starting at column 1 of that window.
    ASSERT_FALSE(message.empty());
    // Counts the pixels of colour 12 in the rows of the box. The limit of 50 asks for a fair
    // amount of lettering without tying the test to the exact glyphs.
    int red = 0;
    for (int y = 99; y <= 111; ++y)
        for (int x = 150; x < 150 + 132; ++x)
            red += message[y * 640 + x] == 12;
    EXPECT_GT(red, 50);
    // Gone again afterwards: only the number field changed.
    const std::vector<uint8_t> after = screen();
    // An assertion, not an expectation, so that a box left standing gives one failure instead of
    // up to 13 * 133 = 1729.
    for (int y = 99; y <= 111; ++y)
        for (int x = 150; x < 150 + 133; ++x)
            ASSERT_EQ(after[y * 640 + x], before[y * 640 + x]);
}

// Three windows above the base one use up the stack, so the box cannot open. The script uses enter
// and not refused: with no box to take it, a second Enter would reach the field and have the 51
// refused again.
TEST_F(LineEntryTest, RefusalWithoutRoomForItsWindowGoesBackToTheField)
{
    ASSERT_EQ(open_window(PLACE_CASCADE, 0, 0, 20, 1, 1), 1);
    ASSERT_EQ(open_window(PLACE_CASCADE, 0, 0, 20, 1, 1), 1);
    ASSERT_EQ(open_window(PLACE_CASCADE, 0, 0, 20, 1, 1), 1);
    // The failed opening reports itself on standard output, which is captured here to be compared
    // below.
    testing::internal::CaptureStdout();
    // No key is waited for after the refusal: the next keys go to the field.
    install(enter("51") + enter("7"));
    int16_t value = 5;
    KeyCode ended = 0;
    enter_number(1, 1, value, 50, ended);
    EXPECT_FALSE(went_dry);
    uninstall();
    // The line appears once, so there was exactly one attempt to open a box, for the 51.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Open window limit reached.\n");
    EXPECT_EQ(value, 7);
    EXPECT_TRUE(waits.empty());
    EXPECT_EQ(window_stack.top, 3);
}

// ---- show_message ----

TEST_F(LineEntryTest, MessageWaitsForAKeyInAWindowOfItsLength)
{
    const std::vector<uint8_t> before = screen();
    // Set to a known key so that the check after the message shows whether show_message put it
    // back.
    const KeyCode leave = set_leave_key(KEY_ENTER);
    // Two keys are offered so that one is left over: a box taking both, or waiting for a
    // particular key, would show in the number of steps.
    install({ch('q'), ch('r')});
    show_message("Value %d of %s", 42, "it");
    EXPECT_EQ(steps.size(), 1u) << "one key is taken";
    uninstall();
    EXPECT_EQ(set_leave_key(leave), KEY_ENTER);
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(waits[0].top, 1);
    // The width follows the formatted text, not the format: "Value 42 of it" has 14 characters.
    EXPECT_EQ(waits[0].columns, 14);
    EXPECT_EQ(window_stack.top, 0);
    EXPECT_EQ(screen(), before);
}

TEST_F(LineEntryTest, LongMessageIsCutTo99Characters)
{
    const std::string long_text(150, 'x');
    // Lengths on both sides of the limit: 98 and 99 come out whole, 100 and 150 give a window of
    // 99 columns.
    for (int n : {98, 99, 100, 150}) {
        const std::string s(n, 'm');
        install({key(K_ENTER)});
        show_message("%s", s.c_str());
        uninstall();
        ASSERT_EQ(waits.size(), 1u);
        EXPECT_EQ(waits[0].columns, n < 99 ? n : 99) << n;
    }
    // Conversions that give far more than the buffer holds.
    install({key(K_ENTER)});
    // The first two strings alone come to 300 characters, so the cut falls within the conversions
    // and the later arguments never show.
    show_message("%s %s %d %c %s", long_text.c_str(), long_text.c_str(), -123456, 'z',
                 long_text.c_str());
    uninstall();
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(waits[0].columns, 99);
    EXPECT_EQ(window_stack.top, 0);
}

TEST_F(LineEntryTest, MessageWithoutRoomForItsWindowIsSkipped)
{
    ASSERT_EQ(open_window(PLACE_CASCADE, 0, 0, 20, 1, 1), 1);
    ASSERT_EQ(open_window(PLACE_CASCADE, 0, 0, 20, 1, 1), 1);
    ASSERT_EQ(open_window(PLACE_CASCADE, 0, 0, 20, 1, 1), 1);
    const std::vector<uint8_t> before = screen();
    testing::internal::CaptureStdout();
    // The key is there to be left alone. If show_message waited without a window, it would take
    // this step and the count below would be 0.
    install({key(K_ENTER)});
    show_message("Nothing to see");
    EXPECT_EQ(steps.size(), 1u) << "no key is taken";
    uninstall();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Open window limit reached.\n");
    EXPECT_EQ(window_stack.top, 3);
    EXPECT_EQ(screen(), before);
}

// A run asked to end leaves number entry and the message box as Esc does. The
// request lasts for the rest of the process, so it is made in a child.
TEST_F(LineEntryTest, RunAskedToEndLeavesAsEsc)
{
    // The script is empty, so each read has to be answered by the close request; went_dry staying
    // false shows that no key was asked of the script. The child's variables are lost to the
    // parent, so the results are folded into the exit status. _Exit ends the child without running
    // static destructors or exit handlers.
    EXPECT_EXIT(
        {
            install({});
            machine_request_close();
            int16_t value = 5;
            KeyCode ended = 0;
            enter_number(COLUMN, ROW, value, 50, ended);
            const bool number_left = value == 5 && ended == KEY_ESC;
            char text[11] = "abc";
            edit_line(COLUMN, ROW, 10, text, ended);
            const bool line_left = std::strcmp(text, "abc") == 0 && ended == KEY_ESC;
            show_message("Bye");
            const bool clean = !went_dry && window_stack.top == 0;
            std::_Exit(number_left && line_left && clean ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
