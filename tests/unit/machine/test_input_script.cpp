// Lines of the input script: what each good line means, and why bad ones are refused.
#include "machine/input_script.h"

#include <gtest/gtest.h>

namespace {

struct GoodLine {
    const char* line;
    ScriptEventKind kind;
    uint16_t key_word; // key
};

TEST(InputScript, SkippedLines)
{
    for (const char* line : {"", "\r", "# a comment", "#", "   ", "\t", "  # indented", "\t\r"}) {
        ScriptEvent event;
        std::string error;
        ASSERT_TRUE(parse_script_line(line, event, error)) << "'" << line << "': " << error;
        EXPECT_EQ(event.kind, ScriptEventKind::skip) << "'" << line << "'";
    }
}

TEST(InputScript, KeyLines)
{
    const GoodLine cases[] = {
        {"a", ScriptEventKind::key, 0x1E61},
        {"Q", ScriptEventKind::key, 0x1051},
        {"5", ScriptEventKind::key, 0x0635},
        {"!", ScriptEventKind::key, 0x0221},
        {" ", ScriptEventKind::key, 0x3920},
        {"a\r", ScriptEventKind::key, 0x1E61},
        {"a  ", ScriptEventKind::key, 0x1E61},
        {"Space", ScriptEventKind::key, 0x3920},
        {"Esc", ScriptEventKind::key, 0x011B},
        {"Enter", ScriptEventKind::key, 0x1C0D},
        {"Enter\r", ScriptEventKind::key, 0x1C0D},
        {"Backspace", ScriptEventKind::key, 0x0E08},
        {"Tab", ScriptEventKind::key, 0x0F09},
        {"Shift+Tab", ScriptEventKind::key, 0x0F00},
        {"Left", ScriptEventKind::key, 0x4B00},
        {"PgDn", ScriptEventKind::key, 0x5100},
        {"F8", ScriptEventKind::key, 0x4200},
        {"Alt+F8", ScriptEventKind::key, 0x6F00},
        {"F12", ScriptEventKind::key, 0x8600},
        {"Ctrl+Left", ScriptEventKind::key, 0x7300},
        {"Ctrl+Right", ScriptEventKind::key, 0x7400},
        {"Shift+Ctrl+F1", ScriptEventKind::key, 0x5E00},
        {"Ctrl+Shift+F1", ScriptEventKind::key, 0x5E00},
        {"Ctrl+A", ScriptEventKind::key, 0x1E01},
        {"Ctrl+a", ScriptEventKind::key, 0x1E01},
        {"Alt+A", ScriptEventKind::key, 0x1E00},
        {"Alt+1", ScriptEventKind::key, 0x7800},
        {"Alt+0", ScriptEventKind::key, 0x8100},
        {"Shift+a", ScriptEventKind::key, 0x1E41},
        {"Shift+1", ScriptEventKind::key, 0x0221},
        {"Shift+!", ScriptEventKind::key, 0x0221},
        {"Shift+;", ScriptEventKind::key, 0x273A},
        {"Alt++", ScriptEventKind::key, 0x8300},
        {"+", ScriptEventKind::key, 0x0D2B},
    };
    for (const GoodLine& c : cases) {
        ScriptEvent event;
        std::string error;
        ASSERT_TRUE(parse_script_line(c.line, event, error)) << "'" << c.line << "': " << error;
        EXPECT_EQ(event.kind, c.kind) << "'" << c.line << "'";
        EXPECT_EQ(event.key_word, c.key_word) << "'" << c.line << "'";
    }
}

TEST(InputScript, TextLine)
{
    ScriptEvent event;
    std::string error;
    ASSERT_TRUE(parse_script_line("text Hi #1 ", event, error)) << error;
    EXPECT_EQ(event.kind, ScriptEventKind::text);
    EXPECT_EQ(event.key_words, (std::u16string{0x2348, 0x1769, 0x3920, 0x0423, 0x0231, 0x3920}));

    // Everything after the first space, a leading space included; CR is not part of it.
    ASSERT_TRUE(parse_script_line("text  x\r", event, error)) << error;
    EXPECT_EQ(event.key_words, (std::u16string{0x3920, 0x2D78}));
}

TEST(InputScript, LongTextLine)
{
    const std::string chars(4000, 'z');
    ScriptEvent event;
    std::string error;
    ASSERT_TRUE(parse_script_line("text " + chars, event, error)) << error;
    ASSERT_EQ(event.key_words.size(), chars.size());
    for (char16_t w : event.key_words)
        ASSERT_EQ(w, 0x2C7A);
}

TEST(InputScript, MouseAndButtonLines)
{
    ScriptEvent event;
    std::string error;
    ASSERT_TRUE(parse_script_line("mouse 21 0", event, error)) << error;
    EXPECT_EQ(event.kind, ScriptEventKind::mouse);
    EXPECT_EQ(event.dx, 21);
    EXPECT_EQ(event.dy, 0);
    ASSERT_TRUE(parse_script_line("mouse -32768 32767\r", event, error)) << error;
    EXPECT_EQ(event.dx, -32768);
    EXPECT_EQ(event.dy, 32767);
    ASSERT_TRUE(parse_script_line("mouse\t+3   -4 ", event, error)) << error;
    EXPECT_EQ(event.dx, 3);
    EXPECT_EQ(event.dy, -4);

    const struct {
        const char* line;
        ScriptEventKind kind;
        int button;
    } buttons[] = {
        {"click left", ScriptEventKind::click, 0},
        {"click right", ScriptEventKind::click, 1},
        {"click both", ScriptEventKind::click, 2},
        {"press left", ScriptEventKind::press, 0},
        {"press right", ScriptEventKind::press, 1},
        {"release left", ScriptEventKind::release, 0},
        {"release right\r", ScriptEventKind::release, 1},
    };
    for (const auto& b : buttons) {
        ASSERT_TRUE(parse_script_line(b.line, event, error)) << b.line << ": " << error;
        EXPECT_EQ(event.kind, b.kind) << b.line;
        EXPECT_EQ(event.button, b.button) << b.line;
    }
}

TEST(InputScript, ShotTicksClose)
{
    ScriptEvent event;
    std::string error;
    ASSERT_TRUE(parse_script_line("shot out/first screen.PNG\r", event, error)) << error;
    EXPECT_EQ(event.kind, ScriptEventKind::shot);
    EXPECT_EQ(event.file, "out/first screen.PNG");
    ASSERT_TRUE(parse_script_line("ticks 0", event, error)) << error;
    EXPECT_EQ(event.kind, ScriptEventKind::ticks);
    EXPECT_EQ(event.count, 0u);
    ASSERT_TRUE(parse_script_line("ticks 4294967295", event, error)) << error;
    EXPECT_EQ(event.count, 4294967295u);
    ASSERT_TRUE(parse_script_line("close", event, error)) << error;
    EXPECT_EQ(event.kind, ScriptEventKind::close);
}

TEST(InputScript, BadLines)
{
    const struct {
        std::string line;
        const char* reason;
    } cases[] = {
        {"aa", "unknown key or command 'aa'"},
        {"esc", "unknown key or command 'esc'"},
        {"F13", "unknown key or command 'F13'"},
        {"Ctrl+", "unknown key or command 'Ctrl+'"},
        {"Ctrl+Ctrl+A", "modifier given twice in 'Ctrl+Ctrl+A'"},
        {"Ctrl+1", "the PC keyboard gives no key word for 'Ctrl+1'"},
        {"Ctrl+Alt+Del", "the PC keyboard gives no key word for 'Ctrl+Alt+Del'"},
        {"Meta+A", "unknown key or command 'Meta+A'"},
        {"\x01", "no key types the character in '?'"},
        {"\x7f", "no key types the character in '?'"},
        {"\xc3\xa9", "unknown key or command '?"
                     "?'"},
        {"Esc Esc", "unknown command 'Esc'"},
        {"text", "text needs a space and at least one character"},
        {"text ", "text needs a space and at least one character"},
        {"text\tab", "text needs a space and at least one character"},
        {"text caf\xc3\xa9", "no key types character 4 of the text"},
        {"mouse", "mouse needs two whole numbers from -32768 to 32767"},
        {"mouse 1", "mouse needs two whole numbers from -32768 to 32767"},
        {"mouse 1 2 3", "mouse needs two whole numbers from -32768 to 32767"},
        {"mouse 32768 0", "mouse needs two whole numbers from -32768 to 32767"},
        {"mouse 0 -32769", "mouse needs two whole numbers from -32768 to 32767"},
        {"mouse 1.5 0", "mouse needs two whole numbers from -32768 to 32767"},
        {"mouse 99999999999999999999999 0", "mouse needs two whole numbers from -32768 to 32767"},
        {"mouse - 0", "mouse needs two whole numbers from -32768 to 32767"},
        {"click", "click needs left, right or both"},
        {"click middle", "click needs left, right or both"},
        {"press both", "press needs left or right"},
        {"release Left", "release needs left or right"},
        {"shot", "shot needs a file name ending in .png"},
        {"shot screen.bmp", "shot needs a file name ending in .png"},
        {"shot .png", "shot needs a file name ending in .png"},
        {"ticks", "ticks needs a whole number from 0 to 4294967295"},
        {"ticks -1", "ticks needs a whole number from 0 to 4294967295"},
        {"ticks 4294967296", "ticks needs a whole number from 0 to 4294967295"},
        {"ticks 1x", "ticks needs a whole number from 0 to 4294967295"},
        {"close now", "close takes nothing after it"},
        {std::string("a\0", 2), "the line holds a NUL byte"},
        {std::string("shot a\0.png", 11), "the line holds a NUL byte"},
    };
    for (const auto& c : cases) {
        ScriptEvent event;
        std::string error;
        EXPECT_FALSE(parse_script_line(c.line, event, error)) << "'" << c.line << "'";
        EXPECT_EQ(error, c.reason) << "'" << c.line << "'";
    }
}

TEST(InputScript, LongBadLineGivesShortReason)
{
    ScriptEvent event;
    std::string error;
    EXPECT_FALSE(parse_script_line(std::string(100000, 'x'), event, error));
    EXPECT_LT(error.size(), 100u);
    EXPECT_EQ(error.rfind("unknown key or command 'xxxx", 0), 0u) << error;
}

TEST(InputScript, EventIsResetOnEveryLine)
{
    ScriptEvent event;
    std::string error;
    ASSERT_TRUE(parse_script_line("text ab", event, error));
    ASSERT_TRUE(parse_script_line("# nothing", event, error));
    EXPECT_EQ(event.kind, ScriptEventKind::skip);
    EXPECT_TRUE(event.key_words.empty());
}

} // namespace
