// End to end: Delete with its confirmation, and Res with its selection field, in
// every mode the machine allows, checked in the library file and in screenshots.
#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace {

Bytes without(const Bytes& library, int n)
{
    const int count = library[0] | (library[1] << 8);
    Bytes b = {uint8_t(count - 1), uint8_t((count - 1) >> 8)};
    for (int i = 1; i <= count; ++i)
        if (i != n)
            b.insert(b.end(), library.begin() + 2 + 32 * (i - 1), library.begin() + 2 + 32 * i);
    b.insert(b.end(), library.begin() + 2 + 32 * count, library.end());
    // The file is never shortened: the old last pattern stays behind the new end.
    b.insert(b.end(), library.begin() + 2 + 32 * (count - 1), library.begin() + 2 + 32 * count);
    return b;
}

class Prompts : public testing::Test {
protected:
    Install in;
    std::string library_path;
    void SetUp() override { start({}); }
    void TearDown() override { remove_install(in); }
    void start(const InstallOptions& o)
    {
        remove_install(in);
        in = make_install(o);
        library_path = in.work_dir + "/TALVO.FIL";
        write_bytes(library_path, library_bytes(5));
    }
    void run(const std::string& script)
    {
        const RunResult r = run_filledit(in, script);
        EXPECT_EQ(r.status, 0) << r.err;
    }
    std::string shot(const std::string& name) { return "shot " + in.root + "/" + name + ".png\n"; }
    Screen screen(const std::string& name) { return read_screen(in.root + "/" + name + ".png"); }
};

TEST_F(Prompts, DeleteAnswers)
{
    struct Case {
        const char* keys;
        bool deletes;
    };
    const Case cases[] = {
        {"Enter", true},
        {"Y", true},
        {"y", true},
        {"N", false},
        {"n", false},
        {"Right\nEnter", false},
        {"Right\nLeft\nEnter", true},
        {"Space\nY", true},
        {"Esc\nUp\nF1\nEnter", true}, // Esc and the rest do not answer; Enter does
        {"click left", true},
        {"mouse 20 0\nclick left", false},
    };
    for (const Case& c : cases) {
        write_bytes(library_path, library_bytes(5));
        run(std::string("Right\nRight\nd\n") + c.keys + "\nq\n");
        const Bytes expected = c.deletes ? without(library_bytes(5), 3) : library_bytes(5);
        EXPECT_EQ(read_bytes(library_path), expected) << c.keys;
    }
}

TEST_F(Prompts, ConfirmWindowAndRedraw)
{
    run("Right\nRight\nRight\nRight\nd\n" + shot("asking") + "Enter\n" + shot("deleted") + "q\n");
    const Screen asking = screen("asking");
    // "Confirm?" + 4 columns: 12 wide, one row, over the menu window.
    EXPECT_TRUE(outline_is(asking, 16, 167, 16 + 8 * 12 + 12, 179, 15));
    EXPECT_TRUE(outline_is(asking, 8, 172, 252, 194, 9) == false);
    // "Yes" highlighted (white bar) at column 10.
    EXPECT_EQ(asking.at(16 + 8 * 10, 174), 15);
    const Screen deleted = screen("deleted");
    // Pattern 5 was the last: its slot is blank now and the marker sits on 4.
    EXPECT_TRUE(area_is(deleted, 10 + 62 * 4, 70, 10 + 62 * 4 + 50, 110, 0));
    EXPECT_TRUE(outline_is(deleted, 8 + 62 * 3, 68, 8 + 62 * 3 + 54, 112, 9));
}

TEST_F(Prompts, DeleteDownToEmptyThenAddAgain)
{
    run("d\nEnter\nd\nEnter\nd\nEnter\nd\nEnter\nd\nEnter\nd\nEnter\nRight\nm\nc\n"
        "a\nf\nEsc\nq\n");
    const Bytes lib = read_bytes(library_path);
    ASSERT_EQ(lib.size(), 2u + 5 * 32);
    EXPECT_EQ(lib[0], 1);
    EXPECT_EQ(lib[1], 0);
    Bytes p(32, 0);
    p[0] = 0x80;
    EXPECT_EQ(Bytes(lib.begin() + 2, lib.begin() + 34), p);
}

struct ModeCase {
    const char* keys;
    int8_t level;
    int height;       // screen height afterwards
    bool narrow_menu; // the menu window was opened again, without its title
};

void PrintTo(const ModeCase& c, std::ostream* os)
{
    std::string keys = c.keys;
    for (char& ch : keys)
        if (ch == '\n')
            ch = ' ';
    *os << "level " << int(c.level) << ", keys " << keys << ": height " << c.height
        << (c.narrow_menu ? ", narrow menu" : "");
}

class Res : public Prompts, public testing::WithParamInterface<ModeCase> {};

TEST_P(Res, TakesOrLeavesTheMode)
{
    const ModeCase& c = GetParam();
    InstallOptions o;
    o.resolution_level = c.level;
    start(o);
    run(std::string("r\n") + c.keys + "\n" + shot("after") + "q\n");
    const Screen s = screen("after");
    ASSERT_EQ(s.height, c.height) << c.keys;
    const int ymax = c.height - 1;
    if (c.narrow_menu)
        EXPECT_TRUE(outline_is(s, 8, ymax - 27, 156, ymax - 5, 15)) << c.keys;
    else
        EXPECT_TRUE(outline_is(s, 8, ymax - 27, 252, ymax - 5, 15)) << c.keys;
    // The panels are drawn again in every case.
    EXPECT_TRUE(outline_is(s, 8, 68, 62, 112, 9)) << c.keys;
}

const ModeCase mode_cases[] = {
    {"Enter", 3, 200, false}, // the mode in force: nothing happens
    {"F8", 3, 200, true},     // F8 on it enters it again
    {"Esc", 3, 200, false},
    {"Right\nAlt+F8", 3, 200, false},
    {"Right\nEnter", 3, 350, true},
    {"Right\nRight\nEnter", 3, 480, true},
    {"Left\nEnter", 3, 480, true}, // wraps to the last
    {"v\nEnter", 3, 480, true},    // a letter finds its entry
    {"H\nF8", 3, 350, true},
    {"Space\nEnter", 3, 350, true},
    {"Right\nRight\nEnter", 1, 200, false}, // two modes only: wraps back to Med
    {"Left\nEnter", 1, 350, true},
    {"v\nEnter", 1, 200, false},       // no Vhi to find
    {"Right\nUp\nEsc", 3, 200, false}, // Up ends the field but not the command: asked again
    {"mouse 80 0\nclick left", 3, 350, true},
    {"mouse 80 0\nclick right", 3, 200, false},
    {"Right\nEnter\nr\nEnter", 3, 350, true},
    {"Right\nEnter\nr\nLeft\nEnter", 3, 200, true},
    {"Right\nEnter\nr\nEsc", 3, 350, true},
};

std::string mode_name(const testing::TestParamInfo<ModeCase>& info)
{
    std::string name = std::to_string(info.index) + "_";
    for (const char* p = info.param.keys; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Prompts, Res, testing::ValuesIn(mode_cases), mode_name);

TEST_F(Prompts, ModeSurvivesEditing)
{
    // In Vhi the editor, Copy and the windows work as in Med; the library is saved.
    run("r\nRight\nRight\nEnter\nm\nf\nEsc\nc\nEnter\n" + shot("vhi") + "q\n");
    const Screen s = screen("vhi");
    EXPECT_EQ(s.height, 480);
    const Bytes lib = read_bytes(library_path);
    Bytes p1 = library_bytes(5);
    p1 = Bytes(p1.begin() + 2, p1.begin() + 34);
    p1[0] |= 0x80;
    EXPECT_EQ(Bytes(lib.begin() + 2, lib.begin() + 34), p1);
    EXPECT_TRUE(outline_is(s, 8, 479 - 27, 156, 479 - 5, 15));
}

} // namespace
