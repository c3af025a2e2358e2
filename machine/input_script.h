// The input script of the headless host: one event a line (see README.md).
#pragma once
#include <cstdint>
#include <string>

enum class ScriptEventKind : uint8_t {
    skip,    // blank line or comment
    key,     // one key word
    text,    // several characters, typed in turn (key_words holds them)
    mouse,   // motion in mickeys
    press,   // one button goes down
    release, // one button comes up
    click,   // press and release of `button` (2 = both)
    shot,    // write the screen to `file`
    ticks,   // the BIOS clock moves on `count` ticks
    close,   // the window's close button
};

struct ScriptEvent {
    ScriptEventKind kind = ScriptEventKind::skip;
    uint16_t key_word = 0;    // key
    std::u16string key_words; // text: the key words in order
    int16_t dx = 0, dy = 0;   // mouse
    int button = 0;           // press, release, click: 0 left, 1 right, 2 both
    std::string file;         // shot
    uint32_t count = 0;       // ticks
};

// Parses one line (without its line end). False with `error` when it is not an event.
bool parse_script_line(const std::string& line, ScriptEvent& event, std::string& error);
