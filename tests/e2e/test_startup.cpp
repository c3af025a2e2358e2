// End to end: start-up in order with its fatal messages, the library found or made,
// the movement keys, and the end that writes both files back.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "tests/e2e/harness.h"

namespace fs = std::filesystem;

namespace {

// Runs filledit as a separate process in an installation built for the test, feeds it a script of
// keys, and judges it by its exit status, its standard error and the bytes left on disk. Start-up
// failures are rows of one table, which a single parameterised test turns into an installation, a
// run and its checks. Successful starts and the ways a run can end have tests of their own, whose
// scripts are written out in place. In all of them the files must be arranged before the run,
// because the program looks for them as it starts.
struct FatalCase {
    const char* name;
    std::function<void(Install&)> arrange;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    const char* message;
    InstallOptions options;
    // What the line on standard error adds after the message: " (FILE: REASON)", ""
    // for nothing; null when not checked.
    const char* detail = nullptr;
};

// GoogleTest finds this through the type's namespace, so it has to stay beside FatalCase. Without
// it a failing row would be shown as a dump of its bytes.
void PrintTo(const FatalCase& c, std::ostream* os)
{
    *os << c.name << ": " << c.message;
}

// Standard output is no terminal here: the message as one plain line, without escape
// codes (test_text_screen.cpp has the terminal's form, centred).
std::string expected_console(const std::string& message)
{
    return message + "..... (Press return)\n";
}

class Fatal : public testing::TestWithParam<FatalCase> {};

TEST_P(Fatal, StopsWithItsMessageAndWritesNothing)
{
    // The row's options shape the installation while it is built; arrange then damages or adds
    // files in the finished one. Rows that need no such step leave arrange null, and calling an
    // empty std::function would throw, hence the test before the call.
    const FatalCase& c = GetParam();
    Install in = make_install(c.options);
    if (c.arrange)
        c.arrange(in);
    // Read after arrange has run, so that what the row itself changed is not taken for something
    // the program wrote.
    const Bytes course_before = read_bytes(in.course);
    // Asks for a regular file rather than mere existence: in LibraryIsAFolder the name belongs to
    // a directory, which has no bytes to compare.
    const bool had_library = fs::is_regular_file(in.work_dir + "/TALVO.FIL");
    const Bytes library_before = had_library ? read_bytes(in.work_dir + "/TALVO.FIL") : Bytes{};

    // Keys other than Enter are ignored by the wait; the end of input counts as Enter.
    const RunResult r = run_filledit(in, "a\nEsc\n", c.args, c.env);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find(expected_console(c.message)), std::string::npos) << r.out;
    // The same message as one plain line on standard error.
    const std::string line = std::string("filledit: ") + c.message;
    // Null and "" differ here. With "" the line must end right after the message; with null
    // anything may follow the message, as long as it stays on that line.
    if (c.detail != nullptr) {
        EXPECT_EQ(r.err, line + c.detail + "\n");
    } else {
        // Searching backwards from position 0 can match only at the very start, so this is a
        // "begins with" test.
        EXPECT_EQ(r.err.rfind(line, 0), 0u) << r.err;
        // The first newline must also be the last character, which rules out both a second line
        // and a missing line end.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    }
    EXPECT_EQ(read_bytes(in.course), course_before);
    if (had_library) {
        EXPECT_EQ(read_bytes(in.work_dir + "/TALVO.FIL"), library_before);
    }
    remove_install(in);
}

InstallOptions level(int8_t l)
{
    InstallOptions o;
    o.resolution_level = l;
    return o;
}

InstallOptions sysdir(const std::string& d)
{
    InstallOptions o;
    o.system_directory = d;
    return o;
}

InstallOptions course_size(int n)
{
    InstallOptions o;
    o.course_size = n;
    return o;
}

// Writes the bytes just as given, so a row can supply a count that does not agree with the
// patterns after it.
void library(Install& in, const Bytes& b)
{
    write_bytes(in.work_dir + "/TALVO.FIL", b);
}

// Fields go in the order name, arrange, args, env, message, options, detail; a row that stops
// before detail leaves it null. Some rows also fix the order of the checks: with the configuration
// file gone and no argument given, it is the configuration that is reported. Others sit just past
// a limit, such as a course of 735 bytes where 736 are needed, or a library count of 2048 where
// 2047 is the highest.
const FatalCase fatal_cases[] = {
    {"NoConfigFile",
     [](Install& in) { fs::remove(in.config); },
     {"cXDEMO"},
     {},
     "Bad Talvo configuration file",
     {},
     " (C:\\TALVO.CFG: No such file or directory)"},
    {"NoConfigFileReportedBeforeMissingArgument",
     [](Install& in) { fs::remove(in.config); },
     {},
     {},
     "Bad Talvo configuration file",
     {},
     " (C:\\TALVO.CFG: No such file or directory)"},
    {"TcfgEmpty", nullptr, {"cXDEMO"}, {{"TCFG", ""}}, "Bad Talvo configuration file", {}, ""},
    {"TcfgMissingFile",
     nullptr,
     {"cXDEMO"},
     {{"TCFG", "C:\\NONE.CFG"}},
     "Bad Talvo configuration file",
     {},
     " (C:\\NONE.CFG: No such file or directory)"},
    {"NoArgument",
     nullptr,
     {},
     {},
     "You must catalog a course before using the fill editor",
     {},
     ""},
    {"ArgumentWithoutC",
     nullptr,
     {"DEMO"},
     {},
     "You must catalog a course before using the fill editor",
     {},
     ""},
    {"NoCourseFile",
     nullptr,
     {"cXOTHER"},
     {},
     "Bad course configuration file",
     {},
     " (OTHER.CRS: No such file or directory)"},
    {"CourseOf735Bytes",
     nullptr,
     {"cXDEMO"},
     {},
     "Bad course configuration file",
     course_size(735),
     " (DEMO.CRS: shorter than 736 bytes)"},
    {"CourseNameOf10", nullptr, {"cXDEMODEMODE"}, {}, "Bad course configuration file", {}, ""},
    {"CourseNameEmpty", nullptr, {"c"}, {}, "Bad course configuration file", {}},
    {"CourseNameOf300",
     nullptr,
     {"cX" + std::string(300, 'A')},
     {},
     "Bad course configuration file",
     {}},
    {"Level0", nullptr, {"cXDEMO"}, {}, "Graphics resolution not supported", level(0), ""},
    {"Level2", nullptr, {"cXDEMO"}, {}, "Graphics resolution not supported", level(2)},
    {"ConfigOf50Bytes",
     nullptr,
     {"cXDEMO"},
     {},
     "Graphics resolution not supported",
     [] {
         InstallOptions o;
         // Fifty bytes are still accepted as a configuration file: the run gets past that check
         // and is refused over the resolution instead.
         o.config_size = 50;
         return o;
     }()},
    {"NoDriver",
     [](Install& in) { fs::remove(in.system_dir + "/VGA.DEV"); },
     {"cXDEMO"},
     {},
     "Unknown graphics device",
     {},
     " (C:\\TALVO\\VGA.DEV: No such file or directory)"},
    {"BrokenDriver",
     [](Install& in) { write_bytes(in.system_dir + "/VGA.DEV", Bytes(40, 0x42)); },
     {"cXDEMO"},
     {},
     "Unknown graphics device",
     {},
     " (C:\\TALVO\\VGA.DEV: not a graphics driver file)"},
    {"SystemDirectoryTooLong",
     nullptr,
     {"cXDEMO"},
     {},
     "Unknown graphics device",
     sysdir("C:\\" + std::string(70, 'T') + "\\"),
     ""},
    {"SystemDirectoryWithoutEnd",
     nullptr,
     {"cXDEMO"},
     {},
     "Unknown graphics device",
     sysdir(std::string(96, 'T'))},
    {"LibraryCountNegative",
     [](Install& in) {
         // Both count bytes at 0xFF make 65535, which is -1 as a signed 16-bit number and so falls
         // below the allowed range.
         library(in, {0xFF, 0xFF});
     },
     {"cXDEMO"},
     {},
     "Error reading fill library",
     {},
     " (..\\WORK\\TALVO.FIL: its count is outside 0 to 2047)"},
    {"LibraryCountTooLarge",
     [](Install& in) { library(in, library_bytes(2048)); },
     {"cXDEMO"},
     {},
     "Error reading fill library",
     {},
     " (..\\WORK\\TALVO.FIL: its count is outside 0 to 2047)"},
    {"LibraryShorterThanItsCount",
     [](Install& in) {
         Bytes b = library_bytes(3);
         // The count still says 3, but the file drops from 2 + 3 * 32 = 98 bytes to 97, so the
         // last pattern is one byte short.
         b.resize(b.size() - 1);
         library(in, b);
     },
     {"cXDEMO"},
     {},
     "Error reading fill library",
     {},
     " (..\\WORK\\TALVO.FIL: fewer patterns than its count says)"},
    {"LibraryOf1Byte",
     [](Install& in) { library(in, {0x01}); },
     {"cXDEMO"},
     {},
     "Error reading fill library",
     {},
     " (..\\WORK\\TALVO.FIL: too short to hold a count)"},
    {"LibraryIsAFolder",
     [](Install& in) { fs::create_directory(in.work_dir + "/TALVO.FIL"); },
     {"cXDEMO"},
     {},
     "Error creating fill library",
     {},
     " (..\\WORK\\TALVO.FIL: Is a directory)"},
    {"DriveNotMapped",
     nullptr,
     {"cXDEMO"},
     {{"TALVO_DRIVE_C", "-"}},
     "Bad Talvo configuration file",
     {},
     " (C:\\TALVO.CFG: drive C: is not mapped; set TALVO_DRIVE_C to the folder it stands for)"},
    {"TcfgOnADriveNotMapped",
     nullptr,
     {"cXDEMO"},
     {{"TCFG", "Q:\\TALVO.CFG"}},
     "Bad Talvo configuration file",
     {},
     " (Q:\\TALVO.CFG: drive Q: is not mapped; set TALVO_DRIVE_Q to the folder it stands for)"},
};

// The row's name becomes the last part of the test's name, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(StartUp, Fatal, testing::ValuesIn(fatal_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StartUp, FatalErrorWaitsForEnterOnly)
{
    Install in = make_install(level(0));
    // Enter ends the wait: the lines after it are never read, so the script is not
    // "used up" and no other status can come.
    const RunResult r = run_filledit(in, "x\nSpace\nEnter\nthis is no event\n");
    EXPECT_EQ(r.status, 1);
    // An exact match, so a complaint about the script's last line, which is no valid event, would
    // fail here too.
    EXPECT_EQ(r.err, "filledit: Graphics resolution not supported\n");
    remove_install(in);
}

TEST(StartUp, LibraryIsMadeInWorkFromTheCurrentFills)
{
    Install in = make_install();
    const RunResult r = run_filledit(in, "q\n");
    ASSERT_EQ(r.status, 0) << r.err;
    // The library begins with its count in two bytes, low byte first: 15, 0.
    Bytes expected = {15, 0};
    const Bytes course = course_bytes(736);
    // The Current Fills run from offset 256 to the end of the 736-byte course: 480 bytes, or 15
    // patterns of 32.
    expected.insert(expected.end(), course.begin() + 256, course.end());
    EXPECT_EQ(read_bytes(in.work_dir + "/TALVO.FIL"), expected);
    // With a WORK folder present, no second library may turn up beside the course.
    EXPECT_FALSE(file_exists(in.course_dir + "/TALVO.FIL"));
    EXPECT_EQ(read_bytes(in.course), course);
    remove_install(in);
}

TEST(StartUp, LibraryIsMadeInTheCurrentFolderWithoutWork)
{
    InstallOptions o;
    o.work_folder = false;
    Install in = make_install(o);
    const RunResult r = run_filledit(in, "Q\n");
    ASSERT_EQ(r.status, 0) << r.err;
    // A count and 15 patterns: 2 + 15 * 32 = 482 bytes.
    EXPECT_EQ(read_bytes(in.course_dir + "/TALVO.FIL").size(), 482u);
    remove_install(in);
}

TEST(StartUp, NamesAreMatchedWithoutRegardToCase)
{
    Install in = make_install();
    fs::rename(in.course, in.course_dir + "/demo.crs");
    fs::rename(in.config, in.drive_c + "/talvo.cfg");
    fs::rename(in.system_dir + "/VGA.DEV", in.system_dir + "/vga.dev");
    write_bytes(in.work_dir + "/talvo.fil", library_bytes(3));
    // The course name starts after the "c" and one further character, so "c:demo", "cXDEMO" and
    // "C=DEMO" all lead to the same course.
    const RunResult r = run_filledit(in, "q\n", {"c:demo"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_bytes(in.work_dir + "/talvo.fil"), library_bytes(3));
    // A save under the upper-case spelling would leave two libraries side by side on a file system
    // that tells case apart.
    EXPECT_FALSE(file_exists(in.work_dir + "/TALVO.FIL"));
    remove_install(in);
}

TEST(End, CourseHeadIsRewrittenAloneAndTheTailKept)
{
    // 736 bytes are enough for a course, so this one carries 4264 more, which have to come through
    // the save unchanged.
    Install in = make_install(course_size(5000));
    write_bytes(in.work_dir + "/TALVO.FIL", library_bytes(20, 100));
    const RunResult r = run_filledit(in, "Right\nDown\nq\n", {"C=DEMO"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_bytes(in.course), course_bytes(5000));
    EXPECT_EQ(read_bytes(in.work_dir + "/TALVO.FIL"), library_bytes(20, 100));
    remove_install(in);
}

TEST(End, EmptyLibraryStaysEmpty)
{
    Install in = make_install();
    // A file of no bytes counts as an empty library, whereas one of a single byte is a fatal
    // error. It is neither filled from the Current Fills nor left at zero length: the save writes
    // a count of 0, two bytes.
    write_bytes(in.work_dir + "/TALVO.FIL", {});
    // Movement and the commands that need a pattern do nothing on an empty library.
    const RunResult r = run_filledit(in, "Right\nPgDn\nLeft\nm\nc\nd\nq\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_bytes(in.work_dir + "/TALVO.FIL"), (Bytes{0, 0}));
    remove_install(in);
}

TEST(End, ScriptRunningOutSavesNothing)
{
    Install in = make_install();
    write_bytes(in.work_dir + "/TALVO.FIL", library_bytes(5));
    Bytes course = read_bytes(in.course);
    // These keys copy pattern 2 over the first Current Fill, so there is a change to lose when the
    // script ends; the course compared below must not show it.
    const RunResult r = run_filledit(in, "Right\nc\nEnter\n");
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("input script ended"), std::string::npos) << r.err;
    EXPECT_EQ(read_bytes(in.course), course);
    EXPECT_EQ(read_bytes(in.work_dir + "/TALVO.FIL"), library_bytes(5));
    remove_install(in);
}

TEST(End, BadScriptLineStopsWithItsNumber)
{
    Install in = make_install();
    write_bytes(in.work_dir + "/TALVO.FIL", library_bytes(5));
    const RunResult r = run_filledit(in, "# comment\n\nRight\nwobble 3\nq\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("line 4"), std::string::npos) << r.err;
    EXPECT_EQ(read_bytes(in.work_dir + "/TALVO.FIL"), library_bytes(5));
    remove_install(in);
}

TEST(End, CloseEndsAsQuitDoes)
{
    Install in = make_install();
    write_bytes(in.work_dir + "/TALVO.FIL", library_bytes(5));
    // Copy pattern 2 over the first Current Fill, then close the window.
    const RunResult r = run_filledit(in, "Right\nc\nEnter\nclose\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const Bytes course = read_bytes(in.course);
    const Bytes p2 = pattern_bytes(2);
    // The first Current Fill sits at offset 256 of the course, and finding pattern 2 there shows
    // that closing saved the copy.
    EXPECT_TRUE(std::equal(p2.begin(), p2.end(), course.begin() + 256));
    remove_install(in);
}

TEST(End, FileReachedThroughALinkIsReplacedAtItsTarget)
{
    Install in = make_install();
    write_bytes(in.root + "/real.fil", library_bytes(4));
    fs::create_symlink(in.root + "/real.fil", in.work_dir + "/TALVO.FIL");
    const RunResult r = run_filledit(in, "Right\nc\nEnter\nq\n");
    ASSERT_EQ(r.status, 0) << r.err;
    // Renaming a new file onto this path would put a plain file where the link was, so the link
    // itself is checked as well as its target. The copy made above changes the course, which is
    // why the target still holds the same four patterns.
    EXPECT_TRUE(fs::is_symlink(in.work_dir + "/TALVO.FIL"));
    EXPECT_EQ(read_bytes(in.root + "/real.fil"), library_bytes(4));
    remove_install(in);
}

TEST(End, FilePermissionsAreKept)
{
    Install in = make_install();
    ::chmod(in.course.c_str(), 0640);
    const RunResult r = run_filledit(in, "q\n");
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st;
    ASSERT_EQ(::stat(in.course.c_str(), &st), 0);
    // st_mode also carries the file type, so the mask leaves just the permission bits. A save that
    // made a new file without copying the mode would get its permissions from the defaults and the
    // umask instead.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    remove_install(in);
}

} // namespace
