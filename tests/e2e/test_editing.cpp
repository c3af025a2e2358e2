// End to end: editing patterns by keyboard and by mouse (Modify and Add), and Copy
// into the Current Fills, checked in the files written at the end and in screenshots.
#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace {

Bytes with_pixels(Bytes p, std::initializer_list<std::pair<int, int>> set,
                  std::initializer_list<std::pair<int, int>> clear = {})
{
    for (auto [c, r] : set)
        p[size_t(2 * r + c / 8)] |= uint8_t(0x80 >> (c % 8));
    for (auto [c, r] : clear)
        p[size_t(2 * r + c / 8)] &= uint8_t(~(0x80 >> (c % 8)));
    return p;
}

Bytes pattern_of(const Bytes& library, int n)
{
    return Bytes(library.begin() + 2 + 32 * (n - 1), library.begin() + 2 + 32 * n);
}

Bytes fill_of(const Bytes& course, int i)
{
    return Bytes(course.begin() + 256 + 32 * i, course.begin() + 288 + 32 * i);
}

class Editing : public testing::Test {
protected:
    Install in;
    std::string library_path;
    void SetUp() override
    {
        in = make_install();
        library_path = in.work_dir + "/TALVO.FIL";
        write_bytes(library_path, library_bytes(5));
    }
    void TearDown() override { remove_install(in); }
    RunResult run(const std::string& script,
                  const std::vector<std::pair<std::string, std::string>>& env = {})
    {
        RunResult r = run_filledit(in, script, {"cXDEMO"}, env);
        EXPECT_EQ(r.status, 0) << r.err;
        return r;
    }
    std::string shot(const std::string& name) { return "shot " + in.root + "/" + name + ".png\n"; }
    Screen screen(const std::string& name) { return read_screen(in.root + "/" + name + ".png"); }
};

TEST_F(Editing, ModifyByKeyboard)
{
    // Start on pattern 2; set (0,0), clear (1,0) twice over, set (2,1) by PgDn and
    // (1,2) by End; F then E on one cell leaves it as it was; Enter does not leave.
    run("Right\nm\nf\nRight\nE\nf\ne\nPgDn\nF\nEnd\nf\nEnter\nHome\nHome\nHome\nEsc\nq\n");
    const Bytes lib = read_bytes(library_path);
    EXPECT_EQ(pattern_of(lib, 2),
              with_pixels(pattern_bytes(2), {{0, 0}, {2, 1}, {1, 2}}, {{1, 0}}));
    EXPECT_EQ(pattern_of(lib, 1), pattern_bytes(1));
    EXPECT_EQ(lib.size(), 2u + 5 * 32);
}

TEST_F(Editing, ModifyAndLeaveAtOnceKeepsThePattern)
{
    run("m\nEsc\nq\n");
    EXPECT_EQ(read_bytes(library_path), library_bytes(5));
}

TEST_F(Editing, ModifyByMouse)
{
    Bytes lib = library_bytes(5);
    std::fill(lib.begin() + 2, lib.begin() + 34, 0);
    write_bytes(library_path, lib);
    // A click sets, a right click clears; moving more than 20 pixels from home steps
    // one cell; both buttons at once do nothing.
    run("m\nclick left\nmouse 21 0\nclick left\nclick right\nmouse 30 60\nclick left\n"
        "mouse 0 -60\nclick both\nEsc\nq\n");
    // (0,0) set; (1,0) set and cleared; a step down and right to (2,1), set; up to
    // (2,0), where both buttons together leave it clear.
    EXPECT_EQ(pattern_of(read_bytes(library_path), 1), with_pixels(Bytes(32, 0), {{0, 0}, {2, 1}}));
}

TEST_F(Editing, WithoutAMouseDriverClicksDoNothing)
{
    run("m\nclick left\nmouse 40 0\nclick left\nEsc\nq\n", {{"TALVO_MOUSE", "none"}});
    EXPECT_EQ(read_bytes(library_path), library_bytes(5));
}

TEST_F(Editing, AddBeforeAfterAndEsc)
{
    // On pattern 1: B puts the new pattern first, A after it, Esc abandons.
    run("a\nb\nf\nEsc\nq\n");
    Bytes lib = read_bytes(library_path);
    ASSERT_EQ(lib.size(), 2u + 6 * 32);
    EXPECT_EQ(lib[0], 6);
    EXPECT_EQ(pattern_of(lib, 1), with_pixels(Bytes(32, 0), {{0, 0}}));
    EXPECT_EQ(pattern_of(lib, 2), pattern_bytes(1));

    write_bytes(library_path, library_bytes(5));
    run("a\nA\nEsc\nq\n");
    lib = read_bytes(library_path);
    EXPECT_EQ(pattern_of(lib, 2), Bytes(32, 0));
    EXPECT_EQ(pattern_of(lib, 3), pattern_bytes(2));

    write_bytes(library_path, library_bytes(5));
    run("a\nx\nEsc\nq\n");
    EXPECT_EQ(read_bytes(library_path), library_bytes(5));
}

TEST_F(Editing, AddAfterPatternFiveAsksNothing)
{
    run("Right\nRight\nRight\nRight\na\nEsc\nq\n");
    const Bytes lib = read_bytes(library_path);
    EXPECT_EQ(lib[0], 6);
    EXPECT_EQ(pattern_of(lib, 6), Bytes(32, 0));
    EXPECT_EQ(pattern_of(lib, 5), pattern_bytes(5));
}

TEST_F(Editing, AddToAFullLibraryInsertsNothing)
{
    write_bytes(library_path, library_bytes(2047));
    // The message box that says so waits for a key, then the main loop goes on.
    run("Right\na\nEnter\nq\n");
    EXPECT_EQ(read_bytes(library_path), library_bytes(2047));
}

TEST_F(Editing, EditorScreen)
{
    // Pattern 1 with its top-left pixel set; the crosshair sits on cell (0,0).
    Bytes lib = {1, 0};
    const Bytes p = with_pixels(Bytes(32, 0), {{0, 0}, {15, 15}});
    lib.insert(lib.end(), p.begin(), p.end());
    write_bytes(library_path, lib);
    run("m\n" + shot("open") + "Right\n" + shot("moved") + "f\n" + shot("set") + "Esc\n" +
        shot("left") + "q\n");
    const Screen open = screen("open");
    // Grid lines in 7, the set cells in 9, the clear ones in 0.
    EXPECT_EQ(open.at(15, 50), 7);
    EXPECT_EQ(open.at(100, 7), 7);
    // The outer frame, except where the crosshair's upper arm crosses the top line.
    EXPECT_TRUE(area_is(open, 0, 0, 0, 112, 7));
    EXPECT_TRUE(area_is(open, 240, 0, 240, 112, 7));
    EXPECT_TRUE(area_is(open, 0, 112, 240, 112, 7));
    EXPECT_TRUE(area_is(open, 12, 0, 240, 0, 7));
    EXPECT_TRUE(area_is(open, 226, 106, 239, 111, 9)) << "cell (15,15)";
    EXPECT_TRUE(area_is(open, 16, 1, 29, 6, 0)) << "cell (1,0)";
    // The crosshair in colour 14 on the centre of cell (0,0): (7,4), arms of 4.
    EXPECT_EQ(open.at(7, 4), 14);
    EXPECT_EQ(open.at(3, 4), 14);
    EXPECT_EQ(open.at(11, 4), 14);
    EXPECT_EQ(open.at(7, 0), 14);
    EXPECT_EQ(open.at(7, 8), 14);
    EXPECT_EQ(open.at(12, 4), 9) << "beside the arm the cell shows its colour";
    // The preview: frame in 9, the pattern tiled inside (set pixels 7).
    EXPECT_TRUE(outline_is(open, 400, 0, 500, 50, 9));
    EXPECT_EQ(open.at(416, 16), 7);
    EXPECT_EQ(open.at(417, 16), 0);
    EXPECT_EQ(open.at(431, 31), 7);
    // The title window "MODIFY" 17 wide over the menu window.
    EXPECT_TRUE(outline_is(open, 16, 167, 16 + 8 * 17 + 12, 179, 15));

    const Screen moved = screen("moved");
    EXPECT_TRUE(area_is(moved, 1, 1, 14, 6, 9))
        << "cell (0,0) whole again after the crosshair left";
    EXPECT_EQ(moved.at(22, 4), 14);

    const Screen set = screen("set");
    EXPECT_EQ(set.at(17, 2), 9);
    EXPECT_EQ(set.at(417, 16), 7) << "preview follows the edit";

    const Screen left = screen("left");
    EXPECT_EQ(left.at(7, 4), 0) << "band cleared, then redrawn: no crosshair";
    EXPECT_TRUE(outline_is(left, 8, 68, 62, 112, 9));
}

TEST_F(Editing, CopyReplacesTheChosenFill)
{
    // Right three times and Esc: nothing copied, but the next Copy starts at the fourth.
    run("Right\nc\nRight\nRight\nRight\nEsc\nc\nEnter\nq\n");
    Bytes course = read_bytes(in.course);
    const Bytes original = course_bytes(736);
    EXPECT_EQ(fill_of(course, 3), pattern_bytes(2));
    for (int i = 0; i < 15; ++i) {
        if (i != 3) {
            EXPECT_EQ(fill_of(course, i), fill_of(original, i)) << i;
        }
    }
    EXPECT_TRUE(std::equal(original.begin(), original.begin() + 256, course.begin()));
    EXPECT_EQ(read_bytes(library_path), library_bytes(5));
}

TEST_F(Editing, CopyEndingKeys)
{
    struct Case {
        const char* keys;
        bool copies;
    };
    const Case cases[] = {{"F8", true}, {"Enter", true}, {"Esc", false}, {"Alt+F8", false}};
    for (const Case& c : cases) {
        write_bytes(in.course, course_bytes(736));
        // Left at the first fill stays; Up and Down do nothing.
        run(std::string("c\nLeft\nUp\nDown\n") + c.keys + "\nq\n");
        const Bytes course = read_bytes(in.course);
        EXPECT_EQ(fill_of(course, 0) == pattern_bytes(1), c.copies) << c.keys;
    }
}

TEST_F(Editing, CopyFrame)
{
    std::string keys = "c\n" + shot("first");
    for (int i = 0; i < 16; ++i)
        keys += "Right\n";
    keys += shot("last") + "Esc\n" + shot("after") + "q\n";
    run(keys);
    const Screen first = screen("first");
    EXPECT_TRUE(outline_is(first, 8, 18, 47, 42, 9));
    const Screen last = screen("last");
    EXPECT_TRUE(outline_is(last, 582, 18, 621, 42, 9));
    EXPECT_TRUE(outline_is(last, 8, 18, 47, 42, 0));
    const Screen after = screen("after");
    EXPECT_TRUE(outline_is(after, 582, 18, 621, 42, 0));
}

} // namespace
