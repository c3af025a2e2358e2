// End to end: the program killed (SIGKILL) in the middle of its run, at every file
// operation in turn, while it saves a full library (2047 patterns) and the course
// file. Each file must be the old one or the new one, whole, and the next run must
// start on what was left and save normally.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/harness.h"
#include "tests/e2e/robust_support.h"

namespace fs = std::filesystem;

namespace {

// Modify pattern 1 (two cells set) and Copy it over the first Current Fill.
const char* const CHANGING_SCRIPT = "m\nf\nRight\nf\nEsc\nc\nEnter\nq\n";
constexpr int FULL = 2047;
constexpr int COURSE_SIZE = 1000;

Install make_full_install()
{
    InstallOptions o;
    o.course_size = COURSE_SIZE;
    Install in = make_install(o);
    write_bytes(in.work_dir + "/TALVO.FIL", library_bytes(FULL, 64));
    return in;
}

bool is_temporary_of(const std::string& name, const std::string& file)
{
    const std::string base = fs::path(name).filename().string();
    const std::string prefix = "." + file + ".";
    return base.size() > prefix.size() + 4 && base.compare(0, prefix.size(), prefix) == 0 &&
           base.compare(base.size() - 4, 4, ".tmp") == 0;
}

struct KillOutcome {
    std::string fault;
    RunResult killed, next;
    Bytes library, course;           // after the killed run
    Bytes library_next, course_next; // after the run that follows it
    std::vector<std::string> extra;  // entries the killed run left
};

TEST(Crash, KilledAtAnyFileOperationLeavesOldOrNewFilesWhole)
{
    Install ref = make_full_install();
    const Bytes old_library = read_bytes(ref.work_dir + "/TALVO.FIL");
    const Bytes old_course = read_bytes(ref.course);
    const RunResult plain = spawn_filledit(ref, CHANGING_SCRIPT);
    ASSERT_EQ(plain.status, 0) << plain.err;
    const Bytes new_library = read_bytes(ref.work_dir + "/TALVO.FIL");
    const Bytes new_course = read_bytes(ref.course);
    remove_install(ref);
    ASSERT_NE(new_library, old_library);
    ASSERT_NE(new_course, old_course);
    ASSERT_EQ(new_library.size(), old_library.size());

    bool reached = true;
    int kills = 0, kills_in_save = 0;
    const int batch = 16;
    for (int first = 1; reached && first < 400; first += batch) {
        std::vector<KillOutcome> outcomes(batch);
        std::vector<std::function<RunResult()>> jobs;
        for (int i = 0; i < batch; ++i)
            jobs.push_back([&outcomes, i, first] {
                KillOutcome& o = outcomes[size_t(i)];
                o.fault = "any:" + std::to_string(first + i) + ":kill";
                Install in = make_full_install();
                const std::vector<std::string> before = list_tree(in.drive_c);
                o.killed = spawn_filledit(in, CHANGING_SCRIPT, {"cXDEMO"}, {{"FILLEDIT_FAULT", o.fault}});
                o.library = read_bytes(in.work_dir + "/TALVO.FIL");
                o.course = read_bytes(in.course);
                o.extra = unexpected_entries(before, list_tree(in.drive_c));
                o.next = spawn_filledit(in, "q\n");
                o.library_next = read_bytes(in.work_dir + "/TALVO.FIL");
                o.course_next = read_bytes(in.course);
                remove_install(in);
                return o.killed;
            });
        run_parallel(jobs);
        for (const KillOutcome& o : outcomes) {
            SCOPED_TRACE("FILLEDIT_FAULT=" + o.fault + "\nstderr: " + o.killed.err);
            if (fault_hit_line(o.killed.err).empty()) {
                // Past the last operation: the run ends as usual.
                EXPECT_EQ(o.killed.status, 0);
                EXPECT_EQ(o.library, new_library);
                EXPECT_EQ(o.course, new_course);
                reached = false;
                break;
            }
            ++kills;
            EXPECT_EQ(o.killed.status, 128 + 9);
            EXPECT_TRUE(o.library == old_library || o.library == new_library);
            EXPECT_TRUE(o.course == old_course || o.course == new_course);
            if (o.library == new_library || o.course == new_course)
                ++kills_in_save;
            // Only a temporary file of the save that was cut short may remain.
            for (const std::string& e : o.extra)
                EXPECT_TRUE(is_temporary_of(e, "TALVO.FIL") || is_temporary_of(e, "DEMO.CRS")) << e;
            // The next run starts on what was left and writes it back unchanged.
            EXPECT_EQ(o.next.status, 0) << o.next.err;
            EXPECT_EQ(o.library_next, o.library);
            EXPECT_EQ(o.course_next, o.course);
        }
    }
    EXPECT_FALSE(reached) << "file operations never ran out";
    EXPECT_GT(kills_in_save, 0) << "no kill came after a file was replaced";
    EXPECT_GT(kills, 20);
}

} // namespace
