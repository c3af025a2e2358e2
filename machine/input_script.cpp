// The input script of the headless host: turns one line of the script into one event
// (a key stroke, typed text, mouse motion or buttons, a screenshot, clock ticks or
// the close button). Reasons for refusing a line are short and quote little of it.
#include "machine/input_script.h"

#include "machine/pc_keyboard.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace {

constexpr size_t QUOTE_LIMIT = 40; // characters of a bad word quoted in a reason

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

std::string quoted(std::string_view word)
{
    std::string q = "'";
    for (size_t i = 0; i < word.size() && i < QUOTE_LIMIT; ++i) {
        const unsigned char c = (unsigned char)word[i];
        q += (c >= 0x20 && c < 0x7F) ? char(c) : '?';
    }
    if (word.size() > QUOTE_LIMIT)
        q += "...";
    return q + "'";
}

std::vector<std::string_view> split_words(std::string_view s)
{
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && is_blank(s[i]))
            ++i;
        const size_t start = i;
        while (i < s.size() && !is_blank(s[i]))
            ++i;
        if (i > start)
            words.push_back(s.substr(start, i - start));
    }
    return words;
}

// A decimal integer with an optional sign, within [lowest, highest].
bool parse_integer(std::string_view s, long long lowest, long long highest, long long& value)
{
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    if (i == s.size())
        return false;
    long long v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        v = v * 10 + (s[i] - '0');
        if (v > 0xFFFFFFFFLL + 1) // far beyond every range asked for; stop growing
            return false;
    }
    if (negative)
        v = -v;
    if (v < lowest || v > highest)
        return false;
    value = v;
    return true;
}

bool parse_button(std::string_view word, bool allow_both, int& button)
{
    if (word == "left")
        button = 0;
    else if (word == "right")
        button = 1;
    else if (allow_both && word == "both")
        button = 2;
    else
        return false;
    return true;
}

bool ends_with_png(std::string_view name)
{
    if (name.size() < 4)
        return false;
    std::string_view tail = name.substr(name.size() - 4);
    const char* png = ".png";
    for (size_t i = 0; i < 4; ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != png[i])
            return false;
    }
    return true;
}

// A key stroke: a printable character, or a key name, each with any of the
// prefixes Shift+, Ctrl+ and Alt+.
bool parse_key(std::string_view word, ScriptEvent& event, std::string& error)
{
    uint8_t modifiers = 0;
    std::string_view rest = word;
    for (;;) {
        uint8_t m = 0;
        size_t length = 0;
        if (rest.size() > 6 && rest.substr(0, 6) == "Shift+") {
            m = PC_SHIFT;
            length = 6;
        } else if (rest.size() > 5 && rest.substr(0, 5) == "Ctrl+") {
            m = PC_CTRL;
            length = 5;
        } else if (rest.size() > 4 && rest.substr(0, 4) == "Alt+") {
            m = PC_ALT;
            length = 4;
        } else {
            break;
        }
        if (modifiers & m) {
            error = "modifier given twice in " + quoted(word);
            return false;
        }
        modifiers |= m;
        rest.remove_prefix(length);
    }

    uint16_t key_word = 0;
    PcKey key;
    if (rest.size() == 1) {
        const unsigned char c = (unsigned char)rest[0];
        if (c < 0x20 || c >= 0x7F) {
            error = "no key types the character in " + quoted(word);
            return false;
        }
        key_word = pc_char_word(c, modifiers);
    } else if (pc_key_by_name(std::string(rest).c_str(), key)) {
        key_word = pc_key_word(key, modifiers);
    } else {
        error = "unknown key or command " + quoted(word);
        return false;
    }
    if (key_word == 0) {
        error = "the PC keyboard gives no key word for " + quoted(word);
        return false;
    }
    event.kind = ScriptEventKind::key;
    event.key_word = key_word;
    return true;
}

// text STRING: everything after the first space, trailing spaces included.
bool parse_text(std::string_view line, ScriptEvent& event, std::string& error)
{
    if (line.size() < 5 || line[4] != ' ' || line.size() == 5) {
        error = "text needs a space and at least one character";
        return false;
    }
    std::string_view text = line.substr(5);
    std::u16string words;
    words.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const uint16_t w = pc_char_word((unsigned char)text[i], 0);
        if (w == 0) {
            error = "no key types character " + std::to_string(i + 1) + " of the text";
            return false;
        }
        words.push_back(char16_t(w));
    }
    event.kind = ScriptEventKind::text;
    event.key_words = std::move(words);
    return true;
}

// One of the commands (mouse, click, press, release, shot, ticks, close) or a key
// name, as `words` split the line without its trailing blanks.
bool parse_command(std::string_view line, const std::vector<std::string_view>& words,
                   ScriptEvent& event, std::string& error)
{
    const std::string_view command = words[0];
    if (command == "mouse") {
        long long dx = 0, dy = 0;
        if (words.size() != 3 || !parse_integer(words[1], -32768, 32767, dx) ||
            !parse_integer(words[2], -32768, 32767, dy)) {
            error = "mouse needs two whole numbers from -32768 to 32767";
            return false;
        }
        event.kind = ScriptEventKind::mouse;
        event.dx = int16_t(dx);
        event.dy = int16_t(dy);
        return true;
    }
    if (command == "click" || command == "press" || command == "release") {
        const bool click = command == "click";
        int button = 0;
        if (words.size() != 2 || !parse_button(words[1], click, button)) {
            error = std::string(command) +
                    (click ? " needs left, right or both" : " needs left or right");
            return false;
        }
        event.kind = click                ? ScriptEventKind::click
                     : command == "press" ? ScriptEventKind::press
                                          : ScriptEventKind::release;
        event.button = button;
        return true;
    }
    if (command == "shot") {
        // The file name is the rest of the line, so that it may hold spaces.
        std::string_view name = line.substr(4);
        while (!name.empty() && is_blank(name[0]))
            name.remove_prefix(1);
        if (line.size() == 4 || !is_blank(line[4]) || !ends_with_png(name) || name.size() == 4) {
            error = "shot needs a file name ending in .png";
            return false;
        }
        event.kind = ScriptEventKind::shot;
        event.file = std::string(name);
        return true;
    }
    if (command == "ticks") {
        long long n = 0;
        if (words.size() != 2 || !parse_integer(words[1], 0, 0xFFFFFFFFLL, n) ||
            words[1][0] == '-' || words[1][0] == '+') {
            error = "ticks needs a whole number from 0 to 4294967295";
            return false;
        }
        event.kind = ScriptEventKind::ticks;
        event.count = uint32_t(n);
        return true;
    }
    if (command == "close") {
        if (words.size() != 1) {
            error = "close takes nothing after it";
            return false;
        }
        event.kind = ScriptEventKind::close;
        return true;
    }
    if (words.size() != 1) {
        error = "unknown command " + quoted(command);
        return false;
    }
    return parse_key(command, event, error);
}

} // namespace

bool parse_script_line(const std::string& raw_line, ScriptEvent& event, std::string& error)
{
    event = ScriptEvent{};
    error.clear();

    std::string_view line = raw_line;
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    if (line.find('\0') != std::string_view::npos) {
        error = "the line holds a NUL byte";
        return false;
    }

    // A line of exactly one space is the space bar; other blank lines are skipped.
    if (line == " ") {
        event.kind = ScriptEventKind::key;
        event.key_word = pc_char_word(' ', 0);
        return true;
    }

    size_t start = 0;
    while (start < line.size() && is_blank(line[start]))
        ++start;
    line.remove_prefix(start);
    if (line.empty() || line[0] == '#')
        return true; // skip

    if (line.substr(0, 4) == "text" && (line.size() == 4 || is_blank(line[4])))
        return parse_text(line, event, error);

    // Every other line is words separated by blanks; trailing blanks do not count.
    size_t end = line.size();
    while (end > 0 && is_blank(line[end - 1]))
        --end;
    line = line.substr(0, end);
    const std::vector<std::string_view> words = split_words(line);

    return parse_command(line, words, event, error);
}
