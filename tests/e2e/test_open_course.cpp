// End to end: filledit --open FILE.CRS, as a file manager or a menu starts it. The run
// is the one cXNAME would be from the course's folder, drive C: found around the
// course (or TALVO_DRIVE_C); --open alone reopens the last course, and the first time
// makes a personal installation. Options stop at the course argument.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/harness.h"

namespace {

namespace fs = std::filesystem;

// A run with its own XDG folders and without TALVO_DRIVE_C, from a folder that is not
// the course's.
struct OpenRun {
    Install in = make_install();
    std::string state = in.root + "/state", data = in.root + "/data";

    RunResult run(const std::vector<std::string>& args, const std::string& script = "q\n",
                  std::vector<std::pair<std::string, std::string>> env = {})
    {
        env.insert(env.begin(), {{"TALVO_DRIVE_C", "-"},
                                 {"XDG_STATE_HOME", state},
                                 {"XDG_DATA_HOME", data},
                                 {"HOME", in.root}});
        SpawnOptions options;
        options.folder = in.root;
        return finish_filledit(start_filledit(in, script, args, env, options));
    }
    std::string last_course() const
    {
        const Bytes b = read_bytes(state + "/filledit/last-course");
        return std::string(b.begin(), b.end());
    }
    ~OpenRun() { remove_install(in); }
};

TEST(OpenCourse, RunsAsFromTheCoursesFolderWithDriveCTheFolderHoldingTalvoCfg)
{
    OpenRun o;
    // Pattern 2 copied over the first Current Fill shows that the course was the one
    // edited.
    const RunResult r = o.run({"--open", o.in.course}, "Right\nc\nEnter\nq\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "filledit: drive C: is " + o.in.drive_c +
                         " (the nearest folder above the course that holds TALVO.CFG)\n");
    EXPECT_TRUE(file_exists(o.in.work_dir + "/TALVO.FIL"));
    EXPECT_NE(read_bytes(o.in.course), course_bytes(736));
    EXPECT_EQ(o.last_course(), o.in.course + "\n");
}

TEST(OpenCourse, ALowerCaseFileAndTheEqualsFormOpenTheSame)
{
    OpenRun o;
    const std::string lower = o.in.course_dir + "/demo.crs";
    fs::rename(o.in.course, lower);
    const RunResult r = o.run({"--open=" + lower});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(file_exists(o.in.work_dir + "/TALVO.FIL"));
    EXPECT_EQ(o.last_course(), lower + "\n");
}

TEST(OpenCourse, TalvoDriveCWinsAndIsSaid)
{
    OpenRun o;
    const RunResult r = o.run({"--open", o.in.course}, "q\n", {{"TALVO_DRIVE_C", o.in.drive_c}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "filledit: drive C: is " + o.in.drive_c + " (TALVO_DRIVE_C)\n");
}

struct RefusedCase {
    const char* name;
    std::string file;  // below the installation's root
    const char* line;  // what standard error's fatal line begins with
    const char* cause; // what it holds after the path
};

void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.name;
}

class OpenRefused : public testing::TestWithParam<RefusedCase> {};

// A course --open cannot reach stops with the start-up message of a course (or system
// file) that cannot be read, naming the file and why, and changes nothing.
TEST_P(OpenRefused, StopsWithTheMessageOfTheFileAndChangesNothing)
{
    const RefusedCase& c = GetParam();
    OpenRun o;
    fs::create_directories(o.in.root + "/elsewhere");
    fs::copy_file(o.in.course, o.in.root + "/elsewhere/LOOSE.CRS");
    fs::copy_file(o.in.course, o.in.course_dir + "/NOTES.TXT");
    fs::copy_file(o.in.course, o.in.course_dir + "/A:B.CRS");
    const RunResult r = o.run({"--open", o.in.root + "/" + c.file});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(std::string("filledit: ") + c.line + " (" + o.in.root + "/" + c.file),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(c.cause), std::string::npos) << r.err;
    EXPECT_FALSE(file_exists(o.in.work_dir + "/TALVO.FIL"));
    EXPECT_FALSE(file_exists(o.state + "/filledit/last-course"));
}

const RefusedCase refused_cases[] = {
    {"Missing", "c/TALVO/DEMO/NOPE.CRS", "Bad course configuration file", "No such file"},
    {"NotACourseFile", "c/TALVO/DEMO/NOTES.TXT", "Bad course configuration file",
     "not a course file"},
    {"NameReadAsADrive", "c/TALVO/DEMO/A:B.CRS", "Bad course configuration file", "':'"},
    {"NoInstallationAround", "elsewhere/LOOSE.CRS", "Bad Talvo configuration file",
     "no folder at or above it holds TALVO.CFG; set TALVO_DRIVE_C"},
};

INSTANTIATE_TEST_SUITE_P(OpenCourse, OpenRefused, testing::ValuesIn(refused_cases),
                         [](const testing::TestParamInfo<RefusedCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(OpenCourse, AloneTheFirstTimeMakesAPersonalInstallationThenReopensTheLastCourse)
{
    OpenRun o;
    RunResult r = o.run({"--open"});
    const std::string home = o.data + "/talvo";
    const std::string course = home + "/TALVO/MYCOURSE/MYCOURSE.CRS";
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("filledit: made a personal installation in " + home +
                         "; opening its course " + course + "\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("filledit: drive C: is " + home), std::string::npos) << r.err;
    EXPECT_TRUE(file_exists(home + "/TALVO.CFG"));
    EXPECT_TRUE(file_exists(home + "/TALVO/VGA.DEV"));
    EXPECT_TRUE(file_exists(home + "/TALVO/WORK/TALVO.FIL"));
    EXPECT_EQ(o.last_course(), course + "\n");

    // Another course opened by name is the last one from then on.
    r = o.run({"--open", o.in.course});
    EXPECT_EQ(r.status, 0) << r.err;
    r = o.run({"--open"}, "Right\nc\nEnter\nq\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("personal"), std::string::npos) << r.err;
    EXPECT_NE(read_bytes(o.in.course), course_bytes(736)) << "the last course was not reopened";

    // A last course that is gone: said, and the personal installation's opened.
    fs::remove_all(o.in.course_dir);
    r = o.run({"--open"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("filledit: the course opened last, " + o.in.course +
                         ", is not there any more\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("no course opened before: the personal installation in " + home),
              std::string::npos)
        << r.err;
    EXPECT_EQ(o.last_course(), course + "\n");
}

// The original used its first argument only: what follows the course is ignored,
// options too, while an option before it is still read.
TEST(OpenCourse, NothingAfterTheCourseArgumentIsRead)
{
    Install in = make_install();
    for (const std::vector<std::string>& args : {std::vector<std::string>{"cXDEMO", "--foo"},
                                                 {"cXDEMO", "--help"},
                                                 {"cXDEMO", "--version", "more"}}) {
        const RunResult r = run_filledit(in, "q\n", args);
        EXPECT_EQ(r.status, 0) << args[1] << ": " << r.err;
        EXPECT_EQ(r.out.find("Usage"), std::string::npos) << args[1];
        EXPECT_EQ(r.err, "") << args[1];
    }
    OpenRun o;
    const RunResult r = o.run({"--open", o.in.course, "--help", "cXOTHER"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("Usage"), std::string::npos);
    remove_install(in);
}

} // namespace
