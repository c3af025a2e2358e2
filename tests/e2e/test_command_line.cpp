// End to end: the options of the command line. --help and --version answer before
// the machine starts (no window, no console), an argument beginning with "--" before
// the course is never a course, and "--" lets the course follow. What follows the
// course is not read (test_open_course.cpp).
#include <gtest/gtest.h>

#include <ostream>

#include "tests/e2e/harness.h"

namespace {

struct OptionCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* out_start; // what standard output begins with ("" for nothing at all)
    const char* err;       // what standard error holds ("" for nothing at all)
};

void PrintTo(const OptionCase& c, std::ostream* os)
{
    *os << c.name;
}

class Option : public testing::TestWithParam<OptionCase> {};

// No display and the window asked for: anything that starts the machine ends with
// status 5, so an answer of 0 shows that the option came first.
TEST_P(Option, AnswersBeforeTheMachineStarts)
{
    const OptionCase& c = GetParam();
    Install in = make_install();
    const Bytes course_before = read_bytes(in.course);
    const RunResult r = run_filledit(
        in, "", c.args, {{"TALVO_VIDEO", "window"}, {"DISPLAY", "-"}, {"WAYLAND_DISPLAY", "-"}});
    EXPECT_EQ(r.status, c.status) << r.err;
    if (*c.out_start == '\0') {
        EXPECT_EQ(r.out, "");
    } else {
        EXPECT_EQ(r.out.rfind(c.out_start, 0), 0u) << r.out;
    }
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << "the console was set up";
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(read_bytes(in.course), course_before);
    EXPECT_FALSE(file_exists(in.work_dir + "/TALVO.FIL")) << "the library was made";
    remove_install(in);
}

const char VERSION_LINE[] = "filledit " FILLEDIT_VERSION "\n";

const OptionCase option_cases[] = {
    {"Version", {"--version"}, 0, VERSION_LINE, ""},
    {"VersionBeforeOpen", {"--version", "--open", "X.CRS"}, 0, VERSION_LINE, ""},
    {"HelpAfterOpen", {"--open", "--help"}, 0, "Usage: filledit cXCOURSE\n", ""},
    {"Help", {"--help"}, 0, "Usage: filledit cXCOURSE\n", ""},
    {"HelpBeforeVersion", {"--help", "--version"}, 0, "Usage: filledit cXCOURSE\n", ""},
    {"UnknownOption",
     {"--course=DEMO"},
     1,
     "",
     "filledit: unrecognized option '--course=DEMO'\n"
     "Try 'filledit --help' for more information.\n"},
    {"UnknownOptionBeforeTheCourse",
     {"--cXDEMO", "cXDEMO"},
     1,
     "",
     "filledit: unrecognized option '--cXDEMO'\n"
     "Try 'filledit --help' for more information.\n"},
};

INSTANTIATE_TEST_SUITE_P(CommandLine, Option, testing::ValuesIn(option_cases),
                         [](const testing::TestParamInfo<OptionCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(CommandLine, HelpNamesEveryVariableTheWindowsKeysAndTheManPage)
{
    Install in = make_install();
    const RunResult r = run_filledit(in, "", {"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* word : {"TCFG",           "TALVO_DRIVE_C",  "TALVO_VIDEO",
                             "TALVO_SCRIPT",   "TALVO_MOUSE",    "FILLEDIT_MOUSE_SPEED",
                             "FILLEDIT_SCALE", "FILLEDIT_FAULT", "FILLEDIT_ALLOC_FAULT",
                             "XDG_STATE_HOME", "XDG_DATA_HOME",  "--open",
                             "--version",      "man filledit",   "F11",
                             "Alt+Enter",      "Ctrl+F11",       "F12",
                             "Print Screen",   "Ctrl+Alt"})
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
    remove_install(in);
}

// After "--" nothing is an option: the course may follow it, and "--version" there is
// an argument that names no course.
TEST(CommandLine, DoubleDashEndsTheOptions)
{
    Install in = make_install();
    RunResult r = run_filledit(in, "q\n", {"--", "cXDEMO"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(file_exists(in.work_dir + "/TALVO.FIL"));

    r = run_filledit(in, "", {"--", "--version"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("You must catalog a course before using the fill editor"),
              std::string::npos)
        << r.out;
    remove_install(in);
}

} // namespace
