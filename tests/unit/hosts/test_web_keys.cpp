// The page's keyboard against the window's: KeyboardEvent.code and .key through the
// web host's key table give the key words a PC keyboard (and the window) gives, and
// every key the window has a key word for can be had from the page.
#include "machine/hosts/web/web_keys.h"
#include "machine/hosts/window_keys.h"

#include "machine/bios_keyboard.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct PageKey {
    const char* what;
    const char* code;
    const char* key;
    WebModifiers m;
    std::vector<uint16_t> words; // what the BIOS buffer then holds
    WindowKeyAction action;
};

constexpr WebModifiers NONE = {}, SHIFT = {true, false, false, false, false},
                       CTRL = {false, true, false, false, false},
                       ALT = {false, false, true, false, false},
                       NUM = {false, false, false, false, true},
                       ALT_GR = {false, true, true, true, false};
constexpr WindowKeyAction NO_ACTION = WindowKeyAction::none;

std::vector<uint16_t> buffer_words()
{
    std::vector<uint16_t> words;
    while (bios_keys_waiting() > 0)
        words.push_back(bios_read_key());
    return words;
}

TEST(WebKeys, PageKeysGiveThePcKeyWords)
{
    const PageKey cases[] = {
        {"Esc", "Escape", "Escape", NONE, {0x011B}, NO_ACTION},
        {"Enter", "Enter", "Enter", NONE, {0x1C0D}, NO_ACTION},
        {"keypad Enter", "NumpadEnter", "Enter", NUM, {0x1C0D}, NO_ACTION},
        {"Right", "ArrowRight", "ArrowRight", NONE, {0x4D00}, NO_ACTION},
        {"Ctrl+Left", "ArrowLeft", "ArrowLeft", CTRL, {0x7300}, NO_ACTION},
        {"PgDn", "PageDown", "PageDown", NONE, {0x5100}, NO_ACTION},
        {"F10", "F10", "F10", NONE, {0x4400}, NO_ACTION},
        {"Shift+F1", "F1", "F1", SHIFT, {0x5400}, NO_ACTION},
        {"Alt+F8", "F8", "F8", ALT, {0x6F00}, NO_ACTION},
        {"Shift+Tab", "Tab", "Tab", SHIFT, {0x0F00}, NO_ACTION},
        {"a", "KeyA", "a", NONE, {0x1E61}, NO_ACTION},
        {"A", "KeyA", "A", SHIFT, {0x1E41}, NO_ACTION},
        {"m", "KeyM", "m", NONE, {0x326D}, NO_ACTION},
        {"5", "Digit5", "5", NONE, {0x0635}, NO_ACTION},
        {"space", "Space", " ", NONE, {0x3920}, NO_ACTION},
        {"z on a German keyboard (Y position)", "KeyY", "z", NONE, {0x157A}, NO_ACTION},
        {"u umlaut on a German keyboard", "BracketLeft", "\xC3\xBC", NONE, {0x1A81}, NO_ACTION},
        {"AltGr+q: @ on a German keyboard", "KeyQ", "@", ALT_GR, {0x1040}, NO_ACTION},
        {"Ctrl+A", "KeyA", "a", CTRL, {0x1E01}, NO_ACTION},
        {"Ctrl+A on AZERTY (Q position)", "KeyQ", "a", CTRL, {0x1001}, NO_ACTION},
        {"Alt+X", "KeyX", "x", ALT, {0x2D00}, NO_ACTION},
        {"keypad 4, NumLock off", "Numpad4", "ArrowLeft", NONE, {0x4B00}, NO_ACTION},
        {"keypad 4, NumLock on", "Numpad4", "4", NUM, {0x4B34}, NO_ACTION},
        {"< on the ISO 102nd key", "IntlBackslash", "<", SHIFT, {0x563C}, NO_ACTION},
        {"a dead key types nothing", "BracketRight", "Dead", NONE, {}, NO_ACTION},
        {"Shift alone", "ShiftLeft", "Shift", SHIFT, {}, NO_ACTION},
        {"a key the PC has not", "AudioVolumeUp", "AudioVolumeUp", NONE, {}, NO_ACTION},
        {"the euro sign is not a PC character", "KeyE", "\xE2\x82\xAC", ALT_GR, {}, NO_ACTION},
        {"F11: full screen", "F11", "F11", NONE, {}, WindowKeyAction::full_screen},
        {"Alt+Enter: full screen", "Enter", "Enter", ALT, {}, WindowKeyAction::full_screen},
        {"Ctrl+F11: the scale rule", "F11", "F11", CTRL, {}, WindowKeyAction::switch_scale},
        {"F12: a screenshot", "F12", "F12", NONE, {}, WindowKeyAction::screenshot},
        {"Ctrl with Alt: the pointer let go",
         "AltLeft",
         "Alt",
         CTRL,
         {},
         WindowKeyAction::free_pointer},
    };
    for (const PageKey& c : cases) {
        bios_clear_keys();
        window_keys_reset();
        EXPECT_EQ(web_key_pressed(c.code, c.key, c.m, false), c.action) << c.what;
        EXPECT_EQ(buffer_words(), c.words) << c.what;
    }
}

TEST(WebKeys, EveryKeyOfTheWindowCanBeHadFromThePage)
{
    // A key the window gives a key word for, with or without Ctrl or Alt, is a key of
    // the PC keyboard: the page must have a code for it that leads back to it. SDL's
    // second Return and the ISO '#' key (the page names it Backslash, whose key word
    // it gives) have no code of their own.
    int keys = 0;
    for (int32_t sc = 1; sc < SDL_NUM_SCANCODES; ++sc) {
        if (sc == SDL_SCANCODE_RETURN2 || sc == SDL_SCANCODE_NONUSHASH)
            continue;
        bool pc_key = false;
        for (uint16_t mods : {uint16_t(0), uint16_t(KMOD_LCTRL), uint16_t(KMOD_LALT),
                              uint16_t(KMOD_NUM)}) {
            const WindowKeyAction a = window_key_down(sc, 0, mods).action;
            pc_key = pc_key || (a != WindowKeyAction::none && a != WindowKeyAction::text);
        }
        if (!pc_key)
            continue;
        ++keys;
        const char* code = web_key_code_name(sc);
        ASSERT_NE(code, nullptr) << "no page code for SDL scan code " << sc;
        EXPECT_EQ(web_key_scancode(code), sc) << code;
    }
    EXPECT_GE(keys, 26 + 10 + 12 + 10);
}

TEST(WebKeys, UnknownCodesAreNoKey)
{
    for (const char* code : {"", "Key", "KeyAB", "Keya", "Digit", "Digit10", "F13", "Fn"})
        EXPECT_EQ(web_key_scancode(code), SDL_SCANCODE_UNKNOWN) << code;
    EXPECT_EQ(web_key_scancode(nullptr), SDL_SCANCODE_UNKNOWN);
}

} // namespace
