// Tests of the system configuration and course files: the argument rule, TCFG, the
// sizes that pass and fail, the fatal messages (status 1, message on the console),
// and the course head written back alone and safely.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <unistd.h>

#include "app/config_files.h"
#include "app/run_state.h"
#include "tests/unit/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// The fatal messages as the cases expect them. They are joined into the death test's regular
// expression as they stand, so a character with a special meaning there would need escaping, as
// the dots and parentheses after them are.
constexpr const char* BAD_SYSTEM = "Bad Talvo configuration file";
constexpr const char* BAD_COURSE = "Bad course configuration file";
constexpr const char* NO_COURSE = "You must catalog a course before using the fill editor";

// Gives each test a drive C in one folder and an empty course folder as the current one. The
// configuration under test lives in globals (system_config, course_config, course_file), which
// outlast a test, so SetUp clears them before anything is read.
class ConfigFiles : public TempFolder {
public:
    fs::path drive_c;

    void SetUp() override
    {
        TempFolder::SetUp();
        drive_c = map_drive('C', "c");
        fs::create_directories(root / "course");
        fs::current_path(root / "course");
        system_config = {};
        course_config = {};
        course_file.clear();
    }

    // A system configuration file of `size` bytes for directory C:\TALVO\.
    static std::string system_bytes(size_t size, int8_t level)
    {
        // Built with at least 102 bytes, so that the copied path and the level at offset 96 are in
        // range even when `size` is 0 or 50; the last step cuts it to `size`. A file of 50 bytes
        // thus ends before its level.
        std::string bytes(std::max<size_t>(size, 102), '\0');
        std::memcpy(bytes.data(), "C:\\TALVO\\", 9);
        bytes[96] = static_cast<char>(level);
        // Bytes past the head of 102 are not zero, so a tail taken for part of the head would show
        // in a comparison.
        for (size_t i = 102; i < bytes.size(); ++i)
            bytes[i] = 'x';
        bytes.resize(size);
        return bytes;
    }

    static void run(const char* argument)
    {
        // argv needs writable strings, so both are copied into locals that live until the call
        // returns. A null `argument` gives argc 1 and an empty string gives argc 2: two different
        // cases.
        std::string program = "filledit";
        std::string copy = argument ? argument : "";
        char* argv[] = {program.data(), argument ? copy.data() : nullptr, nullptr};
        read_configuration(argument ? 2 : 1, argv);
    }

    // Every file below the test folder with its bytes.
    std::map<std::string, std::string> snapshot() const
    {
        std::map<std::string, std::string> files;
        // Folders are entered with a marker in place of bytes, so that one made or removed changes
        // the map too.
        for (const auto& entry : fs::recursive_directory_iterator(root))
            files[entry.path().string()] =
                entry.is_regular_file() ? read_file(entry.path()) : std::string("<folder>");
        return files;
    }
};

// One start-up: the files and environment laid out before it, and either the fatal message or the
// level it must end with.
struct ReadCase {
    const char* what;
    const char* tcfg; // null: unset; "HOST": the host path of c/other.cfg
    bool map_c;
    int system_size;         // of C:\TALVO.CFG; -1 none, -2 a folder
    const char* argument;    // null: no argument
    const char* course_file; // made in the current folder; null: none
    int course_size;         // -2: a folder
    const char* message;     // null: read succeeds
    int8_t level;            // resolution_level after success
};

// The level tells which system file was read: C:\TALVO.CFG is written with 3 and other.cfg with 1,
// while 0 after a success means the file ended before its level. Sizes sit on both sides of the
// limit (a course of 735 bytes fails, 736 passes), and so do names (9 characters pass, 10 fail).
// Where a name is refused, a matching course file is there all the same, so a missing file cannot
// be the cause.
const ReadCase READ_CASES[] = {
    {"TCFG unset reads C:\\TALVO.CFG", nullptr, true, 102, "c:DEMO", "DEMO.CRS", 736, nullptr, 3},
    {"TCFG names a DOS path", "c:\\OTHER.CFG", true, 102, "c:DEMO", "DEMO.CRS", 736, nullptr, 1},
    {"TCFG names a host path", "HOST", true, 102, "c:DEMO", "DEMO.CRS", 736, nullptr, 1},
    {"TCFG set but empty", "", true, 102, "c:DEMO", "DEMO.CRS", 736, BAD_SYSTEM, 0},
    {"drive C not mapped", nullptr, false, 102, "c:DEMO", "DEMO.CRS", 736, BAD_SYSTEM, 0},
    {"no system file", nullptr, true, -1, "c:DEMO", "DEMO.CRS", 736, BAD_SYSTEM, 0},
    {"system file is a folder", nullptr, true, -2, "c:DEMO", "DEMO.CRS", 736, BAD_SYSTEM, 0},
    {"no system file reported before no argument", nullptr, true, -1, nullptr, nullptr, 0,
     BAD_SYSTEM, 0},
    {"system file of 50 bytes", nullptr, true, 50, "c:DEMO", "DEMO.CRS", 736, nullptr, 0},
    {"system file of 0 bytes", nullptr, true, 0, "c:DEMO", "DEMO.CRS", 736, nullptr, 0},
    {"system file longer than its head", nullptr, true, 5000, "c:DEMO", "DEMO.CRS", 736, nullptr,
     3},
    {"C=DEMO", nullptr, true, 102, "C=DEMO", "DEMO.CRS", 736, nullptr, 3},
    {"cXDEMO", nullptr, true, 102, "cXDEMO", "DEMO.CRS", 736, nullptr, 3},
    {"course name matched without case", nullptr, true, 102, "c:Demo", "demo.crs", 736, nullptr, 3},
    {"DEMO", nullptr, true, 102, "DEMO", "DEMO.CRS", 736, NO_COURSE, 0},
    {"no argument", nullptr, true, 102, nullptr, "DEMO.CRS", 736, NO_COURSE, 0},
    {"empty argument", nullptr, true, 102, "", "DEMO.CRS", 736, NO_COURSE, 0},
    {"c alone", nullptr, true, 102, "c", ".CRS", 736, BAD_COURSE, 0},
    {"course name of 0 characters", nullptr, true, 102, "c:", ".CRS", 736, BAD_COURSE, 0},
    {"course name of 9 characters", nullptr, true, 102, "c:ABCDEFGHI", "ABCDEFGHI.CRS", 736,
     nullptr, 3},
    {"course name of 10 characters", nullptr, true, 102, "c:ABCDEFGHIJ", "ABCDEFGHIJ.CRS", 736,
     BAD_COURSE, 0},
    {"course file missing", nullptr, true, 102, "c:DEMO", "OTHER.CRS", 736, BAD_COURSE, 0},
    {"course file of 735 bytes", nullptr, true, 102, "c:DEMO", "DEMO.CRS", 735, BAD_COURSE, 0},
    {"course file of 0 bytes", nullptr, true, 102, "c:DEMO", "DEMO.CRS", 0, BAD_COURSE, 0},
    {"course file of 5000 bytes", nullptr, true, 102, "c:DEMO", "DEMO.CRS", 5000, nullptr, 3},
    {"course file is a folder", nullptr, true, 102, "c:DEMO", "DEMO.CRS", -2, BAD_COURSE, 0},
};

TEST_F(ConfigFiles, ReadCases)
{
    for (const ReadCase& c : READ_CASES) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        fs::remove_all(drive_c, ignored);
        fs::remove_all(root / "course", ignored);
        fs::create_directories(root / "course");
        // The folder that was current has just been deleted; the new one of the same name must be
        // entered again, or relative paths would still refer to the deleted one.
        fs::current_path(root / "course");
        fs::create_directories(drive_c);
        if (c.map_c)
            setenv("TALVO_DRIVE_C", drive_c.c_str(), 1);
        else
            unsetenv("TALVO_DRIVE_C");
        // The sizes -1 and -2 are markers; without the clamp to 0 they would turn into huge size_t
        // values.
        const std::string system = system_bytes(std::max(c.system_size, 0), 3);
        if (c.system_size >= 0)
            write_file(drive_c / "TALVO.CFG", system);
        if (c.system_size == -2)
            fs::create_directories(drive_c / "TALVO.CFG");
        // Written in lower case while one case asks for OTHER.CFG, so that case also needs a
        // look-up that ignores case.
        const std::string other = system_bytes(102, 1);
        write_file(drive_c / "other.cfg", other);
        std::string host_other = (drive_c / "other.cfg").string();
        if (c.tcfg == nullptr)
            unsetenv("TCFG");
        else
            setenv("TCFG", std::strcmp(c.tcfg, "HOST") == 0 ? host_other.c_str() : c.tcfg, 1);
        const std::string course = counting_bytes(std::max(c.course_size, 0), 5);
        if (c.course_file != nullptr) {
            if (c.course_size == -2)
                fs::create_directories(c.course_file);
            else
                write_file(c.course_file, course);
        }
        // Taken once the case is laid out. A fatal case runs in the death test's child process,
        // but on the same folder, so the comparison at the end covers its writes as well.
        const auto before = snapshot();

        if (c.message != nullptr) {
            // fatal_error writes to standard output: let the death test see it.
            EXPECT_EXIT(
                {
                    dup2(STDERR_FILENO, STDOUT_FILENO);
                    run(c.argument);
                },
                testing::ExitedWithCode(1),
                std::string(c.message) + "\\.\\.\\.\\.\\. \\(Press return\\)");
        } else {
            // An earlier successful case has filled these in this process; without clearing, bytes
            // that a short file doesn't supply could be left over from it.
            system_config = {};
            course_config = {};
            run(c.argument);
            // An empty TCFG counts as set and is fatal, so a case that gets here read either the
            // file TCFG names or C:\TALVO.CFG.
            const std::string& read_system = c.tcfg && *c.tcfg ? other : system;
            std::string expected_head = read_system.substr(0, 102);
            // A short file is expected to read as if padded with zeros: 50 bytes are followed by
            // 52 zeros, which makes the level at offset 96 a 0. A file of 5000 bytes was already
            // cut to 102 above.
            expected_head.resize(102, '\0');
            // Compares the struct's raw memory with the file's bytes, so the struct's layout must
            // stay that of the file.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(&system_config), 102),
                      expected_head);
            EXPECT_EQ(system_config.resolution_level, c.level);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(&course_config), 736),
                      course.substr(0, 736));
        }
        EXPECT_EQ(snapshot(), before); // nothing written, whatever happened
    }
}

struct NameCase {
    const char* argument;
    const char* name; // null: names no course
};

// The first character must be c or C, the second may be anything, and the rest is the name: cXDEMO
// gives DEMO.CRS, while DEMO fails on its D.
TEST(CourseFileName, FromTheThirdCharacterOn)
{
    const NameCase cases[] = {
        {"c:DEMO", "DEMO.CRS"},
        {"C=DEMO", "DEMO.CRS"},
        {"cXDEMO", "DEMO.CRS"},
        {"c:A", "A.CRS"},
        {"c:ABCDEFGHI", "ABCDEFGHI.CRS"},
        {"c:ABCDEFGHIJ", nullptr},
        {"c:", nullptr},
        {"c", nullptr},
        {"C", nullptr},
        {"", nullptr},
        {"DEMO", nullptr},
        {nullptr, nullptr},
    };
    for (const NameCase& c : cases) {
        std::string name = "unchanged";
        bool named = course_file_name(c.argument, name);
        EXPECT_EQ(named, c.name != nullptr) << (c.argument ? c.argument : "(null)");
        if (c.name != nullptr) {
            EXPECT_EQ(name, c.name);
        }
    }
    std::string name;
    // Starts with a c, so it is the 298 characters left for the name that must be refused, without
    // overrunning anything.
    EXPECT_FALSE(course_file_name(std::string(300, 'c').c_str(), name));
}

// Adds a valid system file, because read_configuration checks that first and would end the process
// before reaching the course.
class CourseWrite : public ConfigFiles {
public:
    void SetUp() override
    {
        ConfigFiles::SetUp();
        write_file(drive_c / "TALVO.CFG", system_bytes(102, 3));
    }
};

TEST_F(CourseWrite, OnlyTheHeadIsRewrittenAndTheFirst256BytesComeBack)
{
    const std::string course = counting_bytes(5000, 11);
    write_file("demo.crs", course);
    run("c:DEMO"); // the argument is gone after start-up; its name is kept
    EXPECT_EQ(course_file, "DEMO.CRS");
    // The fills take up bytes 256 to 735 of the file, 480 bytes or 15 fills of 32. Setting them to
    // one value shows below exactly which part of the file was rewritten.
    for (FillPattern& fill : course_config.fills)
        std::memset(fill.bytes, 0xA5, 32);
    std::string error;
    ASSERT_TRUE(write_course_config(error)) << error;
    const std::string after = read_file("demo.crs");
    ASSERT_EQ(after.size(), 5000u);
    EXPECT_EQ(after.substr(0, 256), course.substr(0, 256));
    EXPECT_EQ(after.substr(256, 480), std::string(480, '\xA5'));
    EXPECT_EQ(after.substr(736), course.substr(736));
    // No DEMO.CRS beside it; the old file is the backup, named after the file found.
    EXPECT_EQ(list("."), (std::vector<std::string>{"demo.cbk", "demo.crs"}));
    EXPECT_EQ(read_file("demo.cbk"), course);
}

TEST_F(CourseWrite, AFailedWriteIsReportedAndLeavesTheFile)
{
    const std::string course = counting_bytes(736, 1);
    write_file("DEMO.CRS", course);
    run("c:DEMO");
    // Makes the course in memory differ from the file; otherwise the file would look untouched
    // even if a failed write had replaced it.
    course_config.fills[0].bytes[0] ^= 0xFF;
    // The new file is written first; the backup is the old one moved aside by a rename,
    // which comes before the file's own rename (the second).
    for (FileOpKind kind : {FILE_OP_WRITE, FILE_OP_FSYNC, FILE_OP_RENAME}) {
        // Makes the first write, the first fsync or the second rename fail. The two errno values
        // have different texts, so the message checked next must carry the reason of the failure
        // set here.
        file_fault_set(kind, kind == FILE_OP_RENAME ? 2 : 1, kind == FILE_OP_WRITE ? ENOSPC : EIO);
        std::string error;
        EXPECT_FALSE(write_course_config(error));
        EXPECT_NE(
            error.find(kind == FILE_OP_WRITE ? "No space left on device" : "Input/output error"),
            std::string::npos)
            << error;
        EXPECT_EQ(read_file("DEMO.CRS"), course);
        // This session's version is kept beside it.
        EXPECT_TRUE(std::filesystem::exists("DEMO.C01"));
        // Removed so that the next pass has to make it anew, and the check for it cannot pass on
        // an old copy.
        std::filesystem::remove("DEMO.C01");
        // No half-written new file may stay behind. The backup may, since the rename that makes it
        // has already succeeded when the second one fails.
        for (const std::string& name : list("."))
            EXPECT_TRUE(name == "DEMO.CRS" || name == "DEMO.CBK") << name;
    }
    // With the fault gone the same write succeeds, so the failures must have left the course in
    // memory and its file name usable.
    file_fault_clear();
    std::string error;
    EXPECT_TRUE(write_course_config(error)) << error;
    EXPECT_NE(read_file("DEMO.CRS"), course);

    course_file.clear(); // no course read at start-up: nothing to write to
    EXPECT_FALSE(write_course_config(error));
    EXPECT_FALSE(error.empty());
}

} // namespace
