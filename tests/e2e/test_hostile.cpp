// End to end: hostile inputs. Library files with impossible counts or cut short,
// course names of every awkward length, a system directory without its end, a
// configuration file that is a folder, script lines that are no events. Each must
// end with its status and message, no crash, and every file as it was.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>

#include "tests/e2e/harness.h"
#include "tests/e2e/robust_support.h"

namespace fs = std::filesystem;

namespace {

using Snapshot = std::map<std::string, Bytes>; // every file of drive C:, by path

Snapshot snapshot(const std::string& dir)
{
    Snapshot s;
    for (const std::string& name : list_tree(dir))
        if (name.back() != '/')
            s[name] =
                fs::is_regular_file(dir + "/" + name) ? read_bytes(dir + "/" + name) : Bytes{};
    return s;
}

const char* const LIBRARY = "TALVO/WORK/TALVO.FIL";

struct HostileCase {
    const char* name;
    std::function<void(Install&)> arrange;
    std::vector<std::string> args;
    std::string script;
    int status;
    std::string message; // status 1: the fatal message; 2: a part of the error on stderr
    // Files the run may change, with their bytes after it; every other file stays.
    std::function<Snapshot(const Install&)> changes;
};

void PrintTo(const HostileCase& c, std::ostream* os)
{
    *os << c.name;
}

void library(Install& in, const Bytes& b)
{
    write_bytes(in.work_dir + "/TALVO.FIL", b);
}

Bytes count_then(int16_t count, size_t pattern_bytes)
{
    Bytes b = {uint8_t(uint16_t(count) & 0xFF), uint8_t(uint16_t(count) >> 8)};
    for (size_t i = 0; i < pattern_bytes; ++i)
        b.push_back(uint8_t(i * 13 + 1));
    return b;
}

std::function<void(Install&)> with_library(Bytes b)
{
    return [b](Install& in) { library(in, b); };
}

std::function<void(Install&)> with_course_named(const std::string& name)
{
    return [name](Install& in) {
        write_bytes(in.work_dir + "/TALVO.FIL", library_bytes(3));
        write_bytes(in.course_dir + "/" + name + ".CRS", course_bytes(736));
    };
}

std::function<void(Install&)> with_system_directory(const std::string& dir)
{
    return [dir](Install& in) {
        Bytes cfg = read_bytes(in.config);
        std::fill(cfg.begin(), cfg.begin() + 96, 0);
        std::copy(dir.begin(), dir.begin() + std::min<size_t>(dir.size(), 96), cfg.begin());
        write_bytes(in.config, cfg);
    };
}

// A script that makes changes (Copy) before its bad line: nothing may be saved.
std::string bad_line(const std::string& line)
{
    return "Right\nc\nEnter\n" + line + "\nq\n";
}

const std::string READING = "Error reading fill library";
const std::string BAD_COURSE = "Bad course configuration file";

std::vector<HostileCase> hostile_cases()
{
    std::vector<HostileCase> cases = {
        // Counts outside 0..2047, with patterns behind them.
        {"CountMinus1", with_library(count_then(-1, 64)), {"cXDEMO"}, "q\n", 1, READING, nullptr},
        {"CountMinus32768",
         with_library(count_then(-32768, 64)),
         {"cXDEMO"},
         "q\n",
         1,
         READING,
         nullptr},
        {"Count2048", with_library(library_bytes(2048)), {"cXDEMO"}, "q\n", 1, READING, nullptr},
        {"Count32767",
         with_library(count_then(32767, 4096)),
         {"cXDEMO"},
         "q\n",
         1,
         READING,
         nullptr},
        // Files of 0, 1, 2 and 33 bytes.
        {"LibraryOf0Bytes",
         with_library({}),
         {"cXDEMO"},
         "Right\nd\ny\nq\n",
         0,
         "",
         [](const Install&) {
             // The count is written; the empty file before it is kept as the backup.
             return Snapshot{{LIBRARY, {0, 0}}, {"TALVO/WORK/TALVO.FBK", {}}};
         }},
        {"LibraryOf1Byte", with_library({1}), {"cXDEMO"}, "q\n", 1, READING, nullptr},
        {"LibraryOf2BytesEmpty", with_library({0, 0}), {"cXDEMO"}, "m\nc\nd\nq\n", 0, "", nullptr},
        {"LibraryOf2BytesCount1", with_library({1, 0}), {"cXDEMO"}, "q\n", 1, READING, nullptr},
        {"LibraryOf33BytesCount1",
         with_library(count_then(1, 31)),
         {"cXDEMO"},
         "q\n",
         1,
         READING,
         nullptr},
        {"LibraryOf33BytesCount0",
         with_library(count_then(0, 31)),
         {"cXDEMO"},
         "q\n",
         0,
         "",
         nullptr},
        // Shorter than its count says.
        {"LibraryOneByteShort",
         with_library([] {
             Bytes b = library_bytes(10);
             b.pop_back();
             return b;
         }()),
         {"cXDEMO"},
         "q\n",
         1,
         READING,
         nullptr},
        {"Library2047WithOnly100",
         with_library(count_then(2047, 100 * 32)),
         {"cXDEMO"},
         "q\n",
         1,
         READING,
         nullptr},
        // Course names of 0, 9, 10 and 300 characters (after the skipped second one).
        {"CourseArgumentCAlone", nullptr, {"c"}, "q\n", 1, BAD_COURSE, nullptr},
        {"CourseNameOf0", nullptr, {"cX"}, "q\n", 1, BAD_COURSE, nullptr},
        {"CourseNameOf9", with_course_named("ABCDEFGHI"), {"cXABCDEFGHI"}, "q\n", 0, "", nullptr},
        {"CourseNameOf10",
         with_course_named("ABCDEFGHIJ"),
         {"cXABCDEFGHIJ"},
         "q\n",
         1,
         BAD_COURSE,
         nullptr},
        {"CourseNameOf300", nullptr, {"cX" + std::string(300, 'N')}, "q\n", 1, BAD_COURSE, nullptr},
        {"CourseNameOf300WithBackslashes",
         nullptr,
         {"cX" + std::string(150, '\\') + std::string(150, '.')},
         "q\n",
         1,
         BAD_COURSE,
         nullptr},
        {"CourseFileIsAFolder",
         [](Install& in) {
             fs::remove(in.course);
             fs::create_directory(in.course);
         },
         {"cXDEMO"},
         "q\n",
         1,
         BAD_COURSE,
         nullptr},
        // The system directory without its end within its 96 bytes, or too long.
        {"SystemDirectoryWithoutEnd",
         with_system_directory(std::string(96, 'T')),
         {"cXDEMO"},
         "q\n",
         1,
         "Unknown graphics device",
         nullptr},
        {"SystemDirectoryOf73",
         with_system_directory("C:\\TALVO\\" + std::string(64, '\\')),
         {"cXDEMO"},
         "q\n",
         1,
         "Unknown graphics device",
         nullptr},
        {"SystemDirectoryOf72",
         [](Install& in) {
             with_system_directory("C:\\TALVO\\" + std::string(63, '\\'))(in);
             library(in, library_bytes(3));
         },
         {"cXDEMO"},
         "q\n",
         0,
         "",
         nullptr},
        // The configuration file is a folder.
        {"ConfigurationIsAFolder",
         [](Install& in) {
             fs::remove(in.config);
             fs::create_directory(in.config);
         },
         {"cXDEMO"},
         "q\n",
         1,
         "Bad Talvo configuration file",
         nullptr},
        {"DriverIsAFolder",
         [](Install& in) {
             fs::remove(in.system_dir + "/VGA.DEV");
             fs::create_directory(in.system_dir + "/VGA.DEV");
         },
         {"cXDEMO"},
         "q\n",
         1,
         "Unknown graphics device",
         nullptr},
    };
    // Script lines that are no events: status 2 naming the line, nothing saved.
    const char* const not_events[] = {
        "wobble",       "mouse 1",     "mouse x 1",        "mouse 40000 0", "mouse 1 2 3",
        "click middle", "press both",  "release",          "ticks -1",      "ticks 4294967296",
        "ticks",        "Ctrl+Ctrl+A", "Shift+",           "F13",           "text",
        "textual",      "shot",        "shot picture.txt", "shot .png",     "close now",
        "\x01",         "\x7f",        "\xc3\xa9",         "Alt+Enter+x",   "Esc Esc"};
    int n = 0;
    for (const char* line : not_events)
        cases.push_back({nullptr,
                         with_library(library_bytes(5)),
                         {"cXDEMO"},
                         bad_line(line),
                         2,
                         "input script line 4:",
                         nullptr});
    cases.push_back({"LineWithNul",
                     with_library(library_bytes(5)),
                     {"cXDEMO"},
                     bad_line(std::string("a\0b", 3)),
                     2,
                     "input script line 4:",
                     nullptr});
    cases.push_back({"LineOf5000",
                     with_library(library_bytes(5)),
                     {"cXDEMO"},
                     bad_line(std::string(5000, 'x')),
                     2,
                     "input script line 4:",
                     nullptr});
    static std::deque<std::string> names; // stable addresses for the case names
    for (HostileCase& c : cases)
        if (c.name == nullptr)
            c.name = names.emplace_back("NotAnEvent" + std::to_string(++n)).c_str();
    return cases;
}

class Hostile : public testing::TestWithParam<HostileCase> {};

TEST_P(Hostile, EndsWithItsStatusAndLeavesTheFiles)
{
    const HostileCase& c = GetParam();
    Install in = make_install();
    if (c.arrange)
        c.arrange(in);
    Snapshot expected = snapshot(in.drive_c);
    const RunResult r = run_filledit(in, c.script, c.args);
    if (c.changes)
        for (auto& [name, bytes] : c.changes(in))
            expected[name] = bytes;

    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(no_sanitizer_report(r.err)) << r.err;
    if (c.status == 1) {
        EXPECT_NE(r.out.find(fatal_screen(c.message)), std::string::npos) << r.out;
    }
    if (c.status == 1 || c.status == 2) {
        EXPECT_EQ(r.err.rfind("filledit: " + c.message, 0), 0u) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    } else {
        EXPECT_EQ(r.err, "");
    }
    const Snapshot after = snapshot(in.drive_c);
    EXPECT_EQ(after.size(), expected.size()) << testing::PrintToString(list_tree(in.drive_c));
    for (const auto& [name, bytes] : expected) {
        auto it = after.find(name);
        if (it == after.end())
            ADD_FAILURE() << name << " is gone";
        else
            EXPECT_TRUE(it->second == bytes) << name << " changed";
    }
    remove_install(in);
}

INSTANTIATE_TEST_SUITE_P(Inputs, Hostile, testing::ValuesIn(hostile_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// Held left, the right button clicked twice: the second click's release is counted
// while the first is still being waited on, before its press is seen. Waiting for
// that release again would never end; the poll must see that the button is up.
TEST(HostileScript, QuickClicksWhileAButtonIsHeldDoNotHang)
{
    Install in = make_install();
    write_bytes(in.work_dir + "/TALVO.FIL", library_bytes(5));
    const RunResult r = run_filledit(
        in, "a\na\npress left\nclick right\nclick right\nticks 1\nclick left\nEsc\nq\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_bytes(in.work_dir + "/TALVO.FIL").size(), library_bytes(6).size());
    remove_install(in);
}

} // namespace
