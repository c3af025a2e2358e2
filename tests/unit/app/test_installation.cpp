// A new installation (fillib init, filledit's first --open): what it lays out, that
// what is there is kept (also under another case of its name), that the driver file
// follows the program's, that names which could be read as paths are refused, and
// that something in the way stops it with the path named.
#include "app/installation.h"

#include "app/classic_fills.h"
#include "formats/course_head.h"
#include "tests/unit/temp_folder.h"

namespace {

using Installation = TempFolder;

// The level is left at its default, which the first test finds in the system file as 3.
InstallationRequest request_in(const std::filesystem::path& root,
                               const std::string& course = "MINE")
{
    InstallationRequest request;
    request.root = root.string();
    request.course = course;
    request.driver_file = VGA_DEV_PATH;
    return request;
}

// The entries keep the order in which the installation reports them, and the tests depend on it:
// the fourth is the driver file, the fifth the WORK folder.
std::vector<InstallationStep> steps(const InstallationResult& result)
{
    std::vector<InstallationStep> all;
    for (const InstallationEntry& entry : result.entries)
        all.push_back(entry.step);
    return all;
}

TEST_F(Installation, LaysOutTheSystemFileTheDriverTheWorkFolderAndACourse)
{
    InstallationResult result;
    ASSERT_TRUE(make_installation(request_in(root / "c"), result)) << result.error;
    const std::string config = read_file(root / "c/TALVO.CFG");
    ASSERT_EQ(config.size(), 102u);
    // The length is given because the text ends in a zero byte that belongs to the comparison:
    // nine characters of path and the terminator make 10.
    EXPECT_EQ(config.substr(0, 10), std::string("C:\\TALVO\\\0", 10));
    // Byte 96 holds the level, as the test with level 1 confirms.
    EXPECT_EQ(config[96], 3);
    EXPECT_EQ(read_file(root / "c/TALVO/VGA.DEV"), read_file(VGA_DEV_PATH));
    EXPECT_TRUE(std::filesystem::is_directory(root / "c/TALVO/WORK"));
    EXPECT_TRUE(list(root / "c/TALVO/WORK").empty()) << "the editor makes the library";

    const std::string course = read_file(root / "c/TALVO/MINE/MINE.CRS");
    ASSERT_EQ(course.size(), COURSE_HEAD_SIZE);
    // Everything in front of the fills is zero; the fills are the only part of a new course head
    // checked for content.
    EXPECT_EQ(course.substr(0, COURSE_FILLS_OFFSET), std::string(COURSE_FILLS_OFFSET, '\0'));
    CourseConfig head = {};
    ASSERT_TRUE(
        decode_course_head({reinterpret_cast<const uint8_t*>(course.data()), course.size()}, head));
    // Compared pixel by pixel through the decoder, so the test does not depend on how a pattern
    // packs its 16 by 16 pixels into bytes.
    for (int which = 0; which < CLASSIC_FILL_COUNT; ++which)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                ASSERT_EQ(pattern_pixel(head.fills[which], x, y), classic_fill_pixel(which, x, y))
                    << which << " " << x << "," << y;
    EXPECT_EQ(result.course_file, (root / "c/TALVO/MINE/MINE.CRS").string());
    EXPECT_EQ(steps(result), std::vector<InstallationStep>(7, InstallationStep::made));
    EXPECT_EQ(list(root / "c/TALVO/MINE"), std::vector<std::string>{"MINE.CRS"})
        << "no temporary file";
}

TEST_F(Installation, LevelOneAndALowerCaseNameWrittenInUpperCase)
{
    // The lower-case name is accepted and both the folder and the file are made in upper case.
    InstallationRequest request = request_in(root / "c", "mine_2");
    request.level = 1;
    InstallationResult result;
    ASSERT_TRUE(make_installation(request, result)) << result.error;
    EXPECT_EQ(read_file(root / "c/TALVO.CFG")[96], 1);
    EXPECT_TRUE(std::filesystem::exists(root / "c/TALVO/MINE_2/MINE_2.CRS"));
}

TEST_F(Installation, KeepsWhatIsThereUnderAnyCaseAndTellsItApart)
{
    write_file(root / "c/talvo.cfg", "mine");
    write_file(root / "c/talvo/mine/mine.crs", "my course");
    // The driver has the program's own bytes here; any other content would be reported as updated
    // instead of kept.
    write_file(root / "c/talvo/vga.dev", read_file(VGA_DEV_PATH));
    InstallationResult result;
    ASSERT_TRUE(make_installation(request_in(root / "c"), result)) << result.error;
    EXPECT_EQ(read_file(root / "c/talvo.cfg"), "mine");
    EXPECT_EQ(read_file(root / "c/talvo/mine/mine.crs"), "my course");
    // A second TALVO beside talvo would show up here on a file system that tells case apart.
    EXPECT_EQ(list(root / "c"), (std::vector<std::string>{"talvo", "talvo.cfg"}));
    EXPECT_EQ(list(root / "c/talvo"), (std::vector<std::string>{"WORK", "mine", "vga.dev"}));
    using S = InstallationStep;
    // WORK is the one thing missing beforehand, so the fifth entry alone is made.
    EXPECT_EQ(steps(result),
              (std::vector<S>{S::kept, S::kept, S::kept, S::kept, S::made, S::kept, S::kept}));
    // The path uses the names found on the disk, not the upper-case ones a new installation would
    // get.
    EXPECT_EQ(result.course_file, (root / "c/talvo/mine/mine.crs").string());

    // A second time everything is kept.
    ASSERT_TRUE(make_installation(request_in(root / "c"), result)) << result.error;
    // The same result object is passed in again and still holds exactly seven entries, so those of
    // an earlier run do not pile up.
    EXPECT_EQ(steps(result), std::vector<S>(7, S::kept));
}

TEST_F(Installation, ADriverFileThatDiffersFromTheProgramsIsReplaced)
{
    write_file(root / "c/TALVO/VGA.DEV", "an old driver");
    InstallationResult result;
    ASSERT_TRUE(make_installation(request_in(root / "c"), result)) << result.error;
    EXPECT_EQ(read_file(root / "c/TALVO/VGA.DEV"), read_file(VGA_DEV_PATH));
    // The driver is the exception to keeping what is there: a copy with other bytes is overwritten
    // and reported as updated.
    EXPECT_EQ(result.entries[3].step, InstallationStep::updated);
    EXPECT_EQ(list(root / "c/TALVO"), (std::vector<std::string>{"MINE", "VGA.DEV", "WORK"}));
}

TEST_F(Installation, ARelativeRootIsMadeAbsolute)
{
    InstallationResult result;
    // The request gives no absolute path; the expected one holds because the test runs with root
    // as its current folder.
    ASSERT_TRUE(make_installation(request_in("here/c"), result)) << result.error;
    EXPECT_EQ(result.course_file, (root / "here/c/TALVO/MINE/MINE.CRS").string());
}

TEST_F(Installation, RefusesNamesThatAreNoCourseNames)
{
    for (const char* name :
         {"", "TENLETTERS", "../X", "A/B", "A\\B", "C:X", "A B", "-", "X.CRS", "\x1b[2J", "É"}) {
        // A lone hyphen is the one name in this list that is allowed. It is not installed, since
        // that would make the folder whose absence is checked after the loop.
        const bool plain = std::string(name) == "-";
        EXPECT_EQ(course_name_problem(name).empty(), plain) << name;
        InstallationResult result;
        if (!plain) {
            EXPECT_FALSE(make_installation(request_in(root / "c", name), result)) << name;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(root / "c")) << "nothing made for a refused name";
    // Nine characters are the limit: NINECHARS passes, while TENLETTERS with ten is refused above.
    for (const char* name : {"A", "NINECHARS", "my_course", "x-1"})
        EXPECT_EQ(course_name_problem(name), "") << name;
}

TEST_F(Installation, StopsWhereSomethingElseStandsInTheWay)
{
    // A file stands where the WORK folder belongs. It must survive with its content, and the
    // message must begin with its full path.
    write_file(root / "c/TALVO/WORK", "a file");
    InstallationResult result;
    EXPECT_FALSE(make_installation(request_in(root / "c"), result));
    EXPECT_EQ(result.error, (root / "c/TALVO/WORK").string() + ": is in the way: not a folder");
    EXPECT_EQ(read_file(root / "c/TALVO/WORK"), "a file");

    // The opposite case: a folder where the system file belongs.
    std::filesystem::create_directories(root / "d/TALVO.CFG");
    EXPECT_FALSE(make_installation(request_in(root / "d"), result));
    EXPECT_NE(result.error.find("TALVO.CFG: is in the way: a folder"), std::string::npos)
        << result.error;

    // The driver is looked for before anything is created, so a missing one leaves not even the
    // root folder behind.
    InstallationRequest without = request_in(root / "e");
    without.driver_file = (root / "nothing").string();
    EXPECT_FALSE(make_installation(without, result));
    EXPECT_FALSE(std::filesystem::exists(root / "e")) << "nothing made without a driver";
}

TEST_F(Installation, AFailingWriteLeavesNoHalfFile)
{
    // The fault starts with the first write, which belongs to TALVO.CFG, so that is the path the
    // message has to name.
    file_fault_set(FILE_OP_WRITE, 1, ENOSPC, true);
    InstallationResult result;
    EXPECT_FALSE(make_installation(request_in(root / "c"), result));
    // Cleared before the second attempt, which has to succeed in the folder the failed one left.
    file_fault_clear();
    EXPECT_NE(result.error.find("TALVO.CFG"), std::string::npos) << result.error;
    // The folder c itself stays, but empty.
    EXPECT_EQ(list(root / "c"), std::vector<std::string>{}) << "no temporary file, no half file";
    // Run again once the disk has room: all is made.
    ASSERT_TRUE(make_installation(request_in(root / "c"), result)) << result.error;
    EXPECT_EQ(read_file(root / "c/TALVO.CFG").size(), 102u);
}

TEST(InstallationText, ControlCharactersInPathsAreShownAsQuestionMarks)
{
    // Only the newline and the escape byte are replaced, one mark for each; the printable [2J
    // behind the escape stays.
    EXPECT_EQ(shown_path("/tmp/a\nb\x1b[2J"), "/tmp/a?b?[2J");
    // The bytes of a UTF-8 letter lie above the ASCII range and must not be taken for control
    // characters.
    EXPECT_EQ(shown_path("/tmp/é"), "/tmp/é");
}

} // namespace
