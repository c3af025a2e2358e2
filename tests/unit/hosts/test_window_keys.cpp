// The window host without a window: SDL key presses and typed text as the BIOS key
// words of a PC keyboard (one word a stroke), and the keys that are the window's.
#include "machine/hosts/window_keys.h"

#include "machine/bios_keyboard.h"
#include "ui/key_input.h"

#include <gtest/gtest.h>

#include <vector>

#if __has_include(<SDL.h>)
#include <SDL.h>
// Stays undefined where SDL's header is not found. The anonymous namespace below is then empty, so
// the build still passes, but none of these tests exist in it.
#define WINDOW_KEYS_WITH_SDL 1
#endif

namespace {

#ifdef WINDOW_KEYS_WITH_SDL

// Left-hand modifier bits for the tables. Rows that name KMOD_RCTRL, KMOD_RALT or KMOD_RSHIFT
// instead check that the right-hand keys count the same. These must stay constexpr: CTRL | ALT
// promotes to int, and a braced initializer accepts that for a uint16_t field only as a constant
// that fits.
constexpr uint16_t NUM = KMOD_NUM, SHIFT = KMOD_LSHIFT, CTRL = KMOD_LCTRL, ALT = KMOD_LALT,
                   ALT_GR = KMOD_MODE;

// One press and the answer expected for it. The label goes into the failure message, since the
// loop's line number is the same for all rows.
struct KeyCase {
    const char* what;
    SDL_Scancode scancode;
    SDL_Keycode keycode;
    uint16_t modifiers;
    WindowKeyAction action;
    // BIOS layout: scan code in the high byte, character in the low byte, so Enter is 0x1C0D (key
    // 0x1C, character 0x0D). Compared only when the action is WORD; the 0 in other rows is a
    // filler.
    uint16_t word;
};

constexpr WindowKeyAction WORD = WindowKeyAction::word, TEXT = WindowKeyAction::text,
                          NONE = WindowKeyAction::none, FULL = WindowKeyAction::full_screen,
                          SHOT = WindowKeyAction::screenshot, SCALE = WindowKeyAction::switch_scale,
                          FREE = WindowKeyAction::free_pointer,
                          RAW = WindowKeyAction::raw_screenshot;

// Calls window_key_down directly, with no fixture and no reset between rows, so a row's answer
// must not depend on the rows before it.
TEST(WindowKeys, KeyPressesAsPcKeyWords)
{
    // Ctrl with a letter takes the scan code from the position and the character from the layout:
    // Ctrl+A on AZERTY is 0x10 (Q's place) with 0x01. A Cyrillic keycode has no such character, so
    // the position supplies it: 0x2E03. Alt goes by position alone and has character 0. Function
    // keys change scan code with the modifier: F1 is 0x3B, Shift+F1 0x54, Alt+F8 0x6F. TEXT means
    // the press gives no word itself and the typed text is to follow; keypad digits switch between
    // TEXT and arrows with NumLock, and Shift reverses that.
    const KeyCase cases[] = {
        {"Esc", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0, WORD, 0x011B},
        {"Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, 0, WORD, 0x1C0D},
        {"keypad Enter", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, NUM, WORD, 0x1C0D},
        {"Ctrl+Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, CTRL, WORD, 0x1C0A},
        {"Backspace", SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0, WORD, 0x0E08},
        {"Tab", SDL_SCANCODE_TAB, SDLK_TAB, 0, WORD, 0x0F09},
        {"Shift+Tab", SDL_SCANCODE_TAB, SDLK_TAB, SHIFT, WORD, 0x0F00},
        {"Up", SDL_SCANCODE_UP, SDLK_UP, 0, WORD, 0x4800},
        {"Down", SDL_SCANCODE_DOWN, SDLK_DOWN, NUM, WORD, 0x5000},
        {"Left", SDL_SCANCODE_LEFT, SDLK_LEFT, 0, WORD, 0x4B00},
        {"Right", SDL_SCANCODE_RIGHT, SDLK_RIGHT, 0, WORD, 0x4D00},
        {"Shift+Right", SDL_SCANCODE_RIGHT, SDLK_RIGHT, SHIFT, WORD, 0x4D00},
        {"Ctrl+Left", SDL_SCANCODE_LEFT, SDLK_LEFT, CTRL, WORD, 0x7300},
        {"Ctrl+Right", SDL_SCANCODE_RIGHT, SDLK_RIGHT, KMOD_RCTRL, WORD, 0x7400},
        {"Home", SDL_SCANCODE_HOME, SDLK_HOME, 0, WORD, 0x4700},
        {"End", SDL_SCANCODE_END, SDLK_END, 0, WORD, 0x4F00},
        {"PgUp", SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, 0, WORD, 0x4900},
        {"PgDn", SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, 0, WORD, 0x5100},
        {"Ins", SDL_SCANCODE_INSERT, SDLK_INSERT, 0, WORD, 0x5200},
        {"Del", SDL_SCANCODE_DELETE, SDLK_DELETE, 0, WORD, 0x5300},
        {"Ctrl+Alt+Del", SDL_SCANCODE_DELETE, SDLK_DELETE, CTRL | ALT, NONE, 0},
        {"F1", SDL_SCANCODE_F1, SDLK_F1, 0, WORD, 0x3B00},
        {"F8", SDL_SCANCODE_F8, SDLK_F8, 0, WORD, 0x4200},
        {"F10", SDL_SCANCODE_F10, SDLK_F10, 0, WORD, 0x4400},
        {"Shift+F1", SDL_SCANCODE_F1, SDLK_F1, KMOD_RSHIFT, WORD, 0x5400},
        {"Ctrl+F10", SDL_SCANCODE_F10, SDLK_F10, CTRL, WORD, 0x6700},
        {"Alt+F8", SDL_SCANCODE_F8, SDLK_F8, ALT, WORD, 0x6F00},
        {"Alt+F10", SDL_SCANCODE_F10, SDLK_F10, KMOD_RALT, WORD, 0x7100},
        {"F12", SDL_SCANCODE_F12, SDLK_F12, 0, SHOT, 0},
        {"Print Screen", SDL_SCANCODE_PRINTSCREEN, SDLK_PRINTSCREEN, 0, SHOT, 0},
        {"Shift+F12", SDL_SCANCODE_F12, SDLK_F12, KMOD_LSHIFT, RAW, 0},
        {"Shift+Print Screen", SDL_SCANCODE_PRINTSCREEN, SDLK_PRINTSCREEN, KMOD_RSHIFT, RAW, 0},
        {"Ctrl+F11", SDL_SCANCODE_F11, SDLK_F11, CTRL, SCALE, 0},
        {"Alt with Ctrl held", SDL_SCANCODE_LALT, SDLK_LALT, CTRL | ALT, FREE, 0},
        {"Right Ctrl with Alt held", SDL_SCANCODE_RCTRL, SDLK_RCTRL, KMOD_RCTRL | ALT, FREE, 0},
        {"F11", SDL_SCANCODE_F11, SDLK_F11, 0, FULL, 0},
        {"Shift+F11", SDL_SCANCODE_F11, SDLK_F11, SHIFT, FULL, 0},
        {"Alt+Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, ALT, FULL, 0},
        {"Alt+keypad Enter", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, ALT, FULL, 0},
        {"a", SDL_SCANCODE_A, SDLK_a, 0, TEXT, 0},
        {"Shift+a", SDL_SCANCODE_A, SDLK_a, SHIFT | KMOD_CAPS, TEXT, 0},
        {"space", SDL_SCANCODE_SPACE, SDLK_SPACE, 0, TEXT, 0},
        {"AltGr+q (a layout's @)", SDL_SCANCODE_Q, SDLK_q, ALT_GR, TEXT, 0},
        {"Ctrl+A", SDL_SCANCODE_A, SDLK_a, CTRL, WORD, 0x1E01},
        {"Ctrl+Shift+A", SDL_SCANCODE_A, SDLK_a, CTRL | SHIFT, WORD, 0x1E01},
        {"Ctrl+Z", SDL_SCANCODE_Z, SDLK_z, KMOD_RCTRL, WORD, 0x2C1A},
        {"Ctrl+A on AZERTY (Q position)", SDL_SCANCODE_Q, SDLK_a, CTRL, WORD, 0x1001},
        {"Ctrl+C on a Cyrillic layout", SDL_SCANCODE_C, 0x0441, CTRL, WORD, 0x2E03},
        {"Ctrl+2", SDL_SCANCODE_2, SDLK_2, CTRL, WORD, 0x0300},
        {"Ctrl+[", SDL_SCANCODE_LEFTBRACKET, SDLK_LEFTBRACKET, CTRL, WORD, 0x1A1B},
        {"Ctrl+;", SDL_SCANCODE_SEMICOLON, SDLK_SEMICOLON, CTRL, NONE, 0},
        {"Alt+A", SDL_SCANCODE_A, SDLK_a, ALT, WORD, 0x1E00},
        {"Alt+X", SDL_SCANCODE_X, SDLK_x, ALT, WORD, 0x2D00},
        {"Alt+A on AZERTY goes by position", SDL_SCANCODE_Q, SDLK_a, ALT, WORD, 0x1000},
        {"Alt+1", SDL_SCANCODE_1, SDLK_1, ALT, WORD, 0x7800},
        {"Ctrl+Alt+A", SDL_SCANCODE_A, SDLK_a, CTRL | ALT, WORD, 0x1E00},
        {"keypad 4, NumLock off", SDL_SCANCODE_KP_4, SDLK_KP_4, 0, WORD, 0x4B00},
        {"keypad 4, NumLock on", SDL_SCANCODE_KP_4, SDLK_KP_4, NUM, TEXT, 0},
        {"Shift+keypad 4, NumLock on", SDL_SCANCODE_KP_4, SDLK_KP_4, NUM | SHIFT, WORD, 0x4B00},
        {"keypad 9, NumLock off", SDL_SCANCODE_KP_9, SDLK_KP_9, 0, WORD, 0x4900},
        {"keypad . , NumLock off", SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, 0, WORD, 0x5300},
        {"keypad 5, NumLock off", SDL_SCANCODE_KP_5, SDLK_KP_5, 0, TEXT, 0},
        {"keypad +", SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS, 0, TEXT, 0},
        {"Left Shift alone", SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, SHIFT, NONE, 0},
        {"Right Ctrl alone", SDL_SCANCODE_RCTRL, SDLK_RCTRL, KMOD_RCTRL, NONE, 0},
        {"Caps Lock", SDL_SCANCODE_CAPSLOCK, SDLK_CAPSLOCK, 0, NONE, 0},
    };
    for (const KeyCase& c : cases) {
        const WindowKeyStroke s = window_key_down(c.scancode, c.keycode, c.modifiers);
        EXPECT_EQ(s.action, c.action) << c.what;
        // For the other actions the word is left unchecked, so a caller has to look at the action
        // before using it.
        if (c.action == WindowKeyAction::word) {
            EXPECT_EQ(s.word, c.word) << c.what << std::hex << " gave 0x" << s.word;
        }
    }
}

// A typed character as a Unicode code point, with the key that typed it. An expected word of 0
// means the character gives no key.
struct TextCase {
    const char* what;
    uint32_t codepoint;
    SDL_Scancode scancode;
    uint16_t word;
};

TEST(WindowKeys, TypedCharactersAsPcKeyWords)
{
    // The low byte is the character in the PC's own set, so u umlaut (U+00FC) becomes 0x81 and
    // sharp s 0xE1. The high byte is the key's position: z typed on the Y key is 0x157A. With an
    // unknown key, a plain letter gets the scan code of its usual key (a is 0x1E61), while e acute
    // has none and keeps 0 there. Control characters give 0 because their key press already made
    // the word; a second one would double Tab.
    const TextCase cases[] = {
        {"m", 'm', SDL_SCANCODE_M, 0x326D},
        {"M", 'M', SDL_SCANCODE_M, 0x324D},
        {"space", ' ', SDL_SCANCODE_SPACE, 0x3920},
        {"~", '~', SDL_SCANCODE_GRAVE, 0x297E},
        {"z on a German keyboard (Y position)", 'z', SDL_SCANCODE_Y, 0x157A},
        {"a from an unknown key", 'a', SDL_SCANCODE_UNKNOWN, 0x1E61},
        {"keypad 5 with NumLock", '5', SDL_SCANCODE_KP_5, 0x4C35},
        {"< on the ISO 102nd key", '<', SDL_SCANCODE_NONUSBACKSLASH, 0x563C},
        {"u umlaut on a German keyboard", 0x00FC, SDL_SCANCODE_LEFTBRACKET, 0x1A81},
        {"e acute from an unknown key", 0x00E9, SDL_SCANCODE_UNKNOWN, 0x0082},
        {"sharp s", 0x00DF, SDL_SCANCODE_MINUS, 0x0CE1},
        {"degree sign", 0x00B0, SDL_SCANCODE_GRAVE, 0x29F8},
        {"euro sign: not in the PC's characters", 0x20AC, SDL_SCANCODE_E, 0},
        {"a CJK character", 0x4E2D, SDL_SCANCODE_UNKNOWN, 0},
        {"tab as text", '\t', SDL_SCANCODE_TAB, 0},
        {"delete character", 0x7F, SDL_SCANCODE_DELETE, 0},
    };
    for (const TextCase& c : cases) {
        const uint16_t word = window_text_word(c.codepoint, c.scancode);
        EXPECT_EQ(word, c.word) << c.what << std::hex << " gave 0x" << word;
    }
}

// The stream of key events a window gives, and the key words it leaves in the BIOS
// buffer, read in order.
class WindowKeyEvents : public ::testing::Test {
protected:
    // The BIOS buffer and the window's key state outlive a test, so both are emptied here and
    // again in TearDown; a leftover key would show up as the first word of the next test.
    void SetUp() override
    {
        bios_clear_keys();
        window_keys_reset();
        build_key_table();
    }
    void TearDown() override
    {
        bios_clear_keys();
        window_keys_reset();
    }
    // Empties the buffer as it reads, so a second call returns just what has arrived since the
    // first.
    static std::vector<uint16_t> words()
    {
        std::vector<uint16_t> out;
        // Asks for the count before each read, so bios_read_key is not called on an empty buffer.
        while (bios_keys_waiting() > 0)
            out.push_back(bios_read_key());
        return out;
    }
};

using Words = std::vector<uint16_t>;

// Eleven calls, five words. Lone modifiers give none, m and F come from their text, and Alt+A,
// Ctrl+A and Esc come from the press.
TEST_F(WindowKeyEvents, EachStrokeGivesOneKeyWord)
{
    // What SDL sends: a press, then the text of the press where it types one.
    window_key_pressed(SDL_SCANCODE_M, SDLK_m, 0, false);
    // The text carries no scan code. The 0x32 in 0x326D has to come from the press just before, so
    // the order of these two calls matters.
    window_text_typed("m");
    window_key_pressed(SDL_SCANCODE_LALT, SDLK_LALT, ALT, false);
    window_key_pressed(SDL_SCANCODE_A, SDLK_a, ALT, false);
    window_text_typed("a"); // X sends the letter with Alt held: not a second stroke
    window_key_pressed(SDL_SCANCODE_LCTRL, SDLK_LCTRL, CTRL, false);
    window_key_pressed(SDL_SCANCODE_A, SDLK_a, CTRL, false);
    window_key_pressed(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0, false);
    window_key_pressed(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, SHIFT, false);
    window_key_pressed(SDL_SCANCODE_F, SDLK_f, SHIFT, false);
    window_text_typed("F");
    EXPECT_EQ(words(), (Words{0x326D, 0x1E00, 0x1E01, 0x011B, 0x2146}));
}

// The last argument marks a repeat of a held key. A repeated arrow gives its word from the press;
// a repeated letter gives it from the text that comes again, hence 0x1265 twice. F11 and Alt+Enter
// belong to the window and leave no word.
TEST_F(WindowKeyEvents, HeldKeyRepeatsAndWindowKeysGiveNoWord)
{
    window_key_pressed(SDL_SCANCODE_RIGHT, SDLK_RIGHT, 0, false);
    window_key_pressed(SDL_SCANCODE_RIGHT, SDLK_RIGHT, 0, true);
    window_key_pressed(SDL_SCANCODE_RIGHT, SDLK_RIGHT, 0, true);
    window_key_pressed(SDL_SCANCODE_F11, SDLK_F11, 0, false);
    window_key_pressed(SDL_SCANCODE_RETURN, SDLK_RETURN, ALT, false);
    window_key_pressed(SDL_SCANCODE_E, SDLK_e, 0, false);
    window_text_typed("e");
    window_key_pressed(SDL_SCANCODE_E, SDLK_e, 0, true);
    window_text_typed("e");
    EXPECT_EQ(words(), (Words{0x4D00, 0x4D00, 0x4D00, 0x1265, 0x1265}));
}

TEST_F(WindowKeyEvents, TextOfSeveralCharactersAndBadBytes)
{
    // A compose sequence or input method may hand over more than one character;
    // bytes that are not UTF-8 give nothing and do not stop the rest.
    window_key_pressed(SDL_SCANCODE_UNKNOWN, 0, 0, false);
    // The literal is split because a hex escape takes in all the hex digits after it: \xBCb would
    // be read as one number.
    window_text_typed("a\xC3\xBC"
                      "b");
    // A lead byte without its follower, a byte UTF-8 does not use, and a three-byte character cut
    // short at the end. The c after the first must survive, not be swallowed as its second byte.
    window_text_typed("\xC3"
                      "c\xFF\xE2\x82");
    EXPECT_EQ(words(), (Words{0x1E61, 0x0081, 0x3062, 0x2E63}));
}

TEST_F(WindowKeyEvents, KeysBeyondAFullBufferWaitTheirTurn)
{
    // Five more strokes than the buffer holds, the first a press and the rest repeats, as from one
    // held key.
    for (int i = 0; i < BIOS_KEY_BUFFER_SIZE + 5; ++i)
        window_key_pressed(SDL_SCANCODE_DOWN, SDLK_DOWN, 0, i > 0);
    // A different key at the end, to show that waiting keys keep their order.
    window_key_pressed(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0, false);
    EXPECT_EQ(bios_keys_waiting(), BIOS_KEY_BUFFER_SIZE);
    Words all;
    // The first round takes the full buffer, the later ones the six keys that waited. Shift gives
    // no word of its own, so its press adds nothing to the result.
    for (int round = 0; round < 3; ++round) {
        Words some = words();
        all.insert(all.end(), some.begin(), some.end());
        window_key_pressed(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, SHIFT, false); // hands on the rest
    }
    // Parentheses matter here: they mean a count and a value, while braces would make a list of
    // two words.
    Words expected(BIOS_KEY_BUFFER_SIZE + 5, 0x5000);
    expected.push_back(0x011B);
    EXPECT_EQ(all, expected);
}

// Follows a stroke the whole way: press and text, BIOS word, then translate_key to the program's
// code.
TEST_F(WindowKeyEvents, KeysArriveAsTheProgramsCodes)
{
    struct Case {
        SDL_Scancode scancode;
        SDL_Keycode keycode;
        uint16_t modifiers;
        const char* text;
        KeyCode code;
    };
    // The keypad 2 without NumLock arrives as Down, and letters are their own codes with case
    // kept. Ins does leave a word in the buffer, but it translates to NO_KEY.
    const Case cases[] = {
        {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0, nullptr, KEY_ESC},
        {SDL_SCANCODE_LEFT, SDLK_LEFT, 0, nullptr, KEY_LEFT},
        {SDL_SCANCODE_KP_2, SDLK_KP_2, 0, nullptr, KEY_DOWN},
        {SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, 0, nullptr, KEY_PGDN},
        {SDL_SCANCODE_F8, SDLK_F8, 0, nullptr, KEY_F8},
        {SDL_SCANCODE_F8, SDLK_F8, ALT, nullptr, KEY_ALT_F8},
        {SDL_SCANCODE_RIGHT, SDLK_RIGHT, CTRL, nullptr, KEY_CTRL_RIGHT},
        {SDL_SCANCODE_RETURN, SDLK_RETURN, 0, nullptr, KEY_ENTER},
        {SDL_SCANCODE_Q, SDLK_q, 0, "q", 'q'},
        {SDL_SCANCODE_Q, SDLK_q, SHIFT, "Q", 'Q'},
        {SDL_SCANCODE_INSERT, SDLK_INSERT, 0, nullptr, NO_KEY},
    };
    for (const Case& c : cases) {
        window_key_pressed(c.scancode, c.keycode, c.modifiers, false);
        if (c.text)
            window_text_typed(c.text);
        const Words w = words();
        // ASSERT rather than EXPECT, because w[0] below would read past the end if no word came.
        ASSERT_EQ(w.size(), 1u) << int(c.code);
        EXPECT_EQ(translate_key(w[0]), c.code) << std::hex << w[0];
    }
}

#endif // WINDOW_KEYS_WITH_SDL

} // namespace
