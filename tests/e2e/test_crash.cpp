// End to end: the program killed (SIGKILL) in the middle of its run, at every file
// operation in turn (a write cut off half-way), while it journals its changes and saves
// a full library (2047 patterns) and the course file. Each file must be the old one or
// the new one, whole; the next run must keep beside the files what the killed run had
// committed to its journal and not saved (nothing committed is lost), start on the
// files as they were left and save normally.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/e2e/harness.h"
#include "tests/e2e/robust_support.h"

namespace fs = std::filesystem;

namespace {

// The new files differ from the old ones at their starts and their ends, so that a
// file written in place and cut off half-way would be neither:
// - from 2046 patterns, Add a pattern before the first (every pattern moves on one
//   place; the library saved is full); from 2047, Modify the first and the last;
// - Copy library patterns over the first and the last Current Fill.
constexpr int FULL = 2047;

std::vector<std::string> copies()
{
    std::string last = "Right\nc\n";
    for (int i = 0; i < 14; ++i)
        last += "Right\n";
    return {"c\nEnter\n", last + "Enter\n"};
}

// From pattern 1 to pattern 2047: pages of 20, then single steps.
std::string to_last()
{
    std::string s;
    for (int i = 0; i < (FULL - 1) / 20; ++i)
        s += "PgDn\n";
    for (int i = 0; i < (FULL - 1) % 20; ++i)
        s += "Right\n";
    return s;
}

struct CrashCase {
    const char* name;
    int patterns;                      // in the library before the run
    std::vector<std::string> commands; // each ends with a change committed; then Q
};

std::string script_of(const std::vector<std::string>& commands, size_t count)
{
    std::string s;
    for (size_t i = 0; i < count; ++i)
        s += commands[i];
    return s + "q\n";
}

constexpr int COURSE_SIZE = 1000;

Install make_library_install(int patterns)
{
    InstallOptions o;
    o.course_size = COURSE_SIZE;
    Install in = make_install(o);
    write_bytes(in.work_dir + "/TALVO.FIL", library_bytes(patterns, 64));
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
    Bytes library, course;                          // after the killed run
    Bytes library_next, course_next;                // after the run that follows it
    Bytes library_side, course_side;                // TALVO.F01 and DEMO.C01 after it
    bool library_kept = false, course_kept = false; // the side versions are there
    std::vector<std::string> extra;                 // entries the killed run left
    Bytes library_backup, course_backup;
    std::vector<std::string> next_extra;   // entries left after the next run
    std::vector<std::string> backups_left; // the backups among the killed run's entries
};

void PrintTo(const CrashCase& c, std::ostream* os)
{
    *os << c.name;
}

class Crash : public testing::TestWithParam<CrashCase> {};

TEST_P(Crash, KilledAtAnyFileOperationLeavesOldOrNewFilesWhole)
{
    const CrashCase& c = GetParam();
    // The files after each committed change: state k holds the first k changes.
    std::vector<std::pair<Bytes, Bytes>> states;
    for (size_t k = 0; k <= c.commands.size(); ++k) {
        Install ref = make_library_install(c.patterns);
        const RunResult plain = run_filledit(ref, script_of(c.commands, k));
        ASSERT_EQ(plain.status, 0) << plain.err;
        states.push_back({read_bytes(ref.work_dir + "/TALVO.FIL"), read_bytes(ref.course)});
        remove_install(ref);
    }
    const Bytes& old_library = states.front().first;
    const Bytes& old_course = states.front().second;
    const Bytes& new_library = states.back().first;
    const Bytes& new_course = states.back().second;
    const std::string script = script_of(c.commands, c.commands.size());
    ASSERT_NE(new_library, old_library);
    ASSERT_NE(new_course, old_course);
    ASSERT_EQ(new_library.size(), old_library.size()); // the new head ends within the old tail
    ASSERT_EQ(new_library[0] | (new_library[1] << 8), FULL);
    const size_t half = new_library.size() / 2;
    ASSERT_FALSE(
        std::equal(new_library.begin(), new_library.begin() + long(half), old_library.begin()));
    ASSERT_FALSE(std::equal(new_library.begin() + long(half), new_library.end(),
                            old_library.begin() + long(half)));
    ASSERT_FALSE(std::equal(new_course.begin(), new_course.begin() + 368, old_course.begin()));
    ASSERT_FALSE(std::equal(new_course.begin() + 368, new_course.end(), old_course.begin() + 368));

    bool reached = true;
    int kills = 0, kills_in_save = 0, kills_recovered = 0;
    size_t committed = 0; // changes that an earlier kill found kept
    const int batch = 16;
    for (int first = 1; reached && first < 600; first += batch) {
        std::vector<KillOutcome> outcomes(batch);
        std::vector<std::function<RunResult()>> jobs;
        for (int i = 0; i < batch; ++i)
            jobs.push_back([&outcomes, i, first, &c, &script] {
                KillOutcome& o = outcomes[size_t(i)];
                o.fault = "any:" + std::to_string(first + i) + ":kill";
                Install in = make_library_install(c.patterns);
                const std::vector<std::string> before = list_tree(in.drive_c);
                o.killed = run_filledit(in, script, {"cXDEMO"}, {{"FILLEDIT_FAULT", o.fault}});
                o.library = read_bytes(in.work_dir + "/TALVO.FIL");
                o.course = read_bytes(in.course);
                o.extra = unexpected_entries(before, list_tree(in.drive_c));
                o.library_backup = read_bytes(in.work_dir + "/TALVO.FBK");
                o.course_backup = read_bytes(in.course_dir + "/DEMO.CBK");
                for (const std::string& e : o.extra)
                    if (e.size() > 4 && e.compare(e.size() - 4, 4, ".tmp") != 0)
                        o.backups_left.push_back(e);
                o.next = run_filledit(in, "q\n");
                o.next_extra = unexpected_entries(before, list_tree(in.drive_c));
                o.library_next = read_bytes(in.work_dir + "/TALVO.FIL");
                o.course_next = read_bytes(in.course);
                o.library_kept = file_exists(in.work_dir + "/TALVO.F01");
                o.course_kept = file_exists(in.course_dir + "/DEMO.C01");
                o.library_side = read_bytes(in.work_dir + "/TALVO.F01");
                o.course_side = read_bytes(in.course_dir + "/DEMO.C01");
                remove_install(in);
                return o.killed;
            });
        run_parallel(jobs);
        for (const KillOutcome& o : outcomes) {
            SCOPED_TRACE("FILLEDIT_FAULT=" + o.fault + "\nstderr: " + o.killed.err +
                         "\nnext stderr: " + o.next.err);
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
            // Only a temporary file of the save that was cut short may remain, and the
            // backups, each the old file whole.
            for (const std::string& e : o.extra) {
                const std::string base = fs::path(e).filename().string();
                if (base == "TALVO.FBK") {
                    EXPECT_EQ(o.library_backup, old_library);
                    continue;
                }
                if (base == "DEMO.CBK") {
                    EXPECT_EQ(o.course_backup, old_course);
                    continue;
                }
                EXPECT_TRUE(is_temporary_of(e, "TALVO.FIL") || is_temporary_of(e, "DEMO.CRS") ||
                            is_temporary_of(e, "TALVO.FBK") || is_temporary_of(e, "DEMO.CBK"))
                    << e;
            }
            // The next save in the folder removed the temporary files of the killed run;
            // the next start kept beside the files the versions it recovered.
            std::vector<std::string> next_left;
            for (const std::string& e : o.next_extra)
                if (e != "TALVO/WORK/TALVO.F01" && e != "TALVO/DEMO/DEMO.C01")
                    next_left.push_back(e);
            EXPECT_TRUE(next_left.empty() || next_left == o.backups_left)
                << testing::PrintToString(o.next_extra);
            // What the killed run had committed is in the files or kept beside them: one
            // state of the run, never less than an earlier kill found.
            const Bytes& library = o.library_kept ? o.library_side : o.library;
            const Bytes& course = o.course_kept ? o.course_side : o.course;
            size_t state = states.size();
            for (size_t k = states.size(); k-- > 0;)
                if (states[k].first == library && states[k].second == course) {
                    state = k;
                    break;
                }
            EXPECT_LT(state, states.size()) << "the files kept are no state of the run";
            if (state < states.size()) {
                EXPECT_GE(state, committed) << "a change committed before this kill was lost";
                committed = std::max(committed, state);
            }
            if (o.library_kept || o.course_kept) {
                ++kills_recovered;
                EXPECT_NE(o.next.err.find("is kept as"), std::string::npos);
            }
            // The next run starts on what was left and writes it back unchanged.
            EXPECT_EQ(o.next.status, 0) << o.next.err;
            EXPECT_EQ(o.library_next, o.library);
            EXPECT_EQ(o.course_next, o.course);
        }
    }
    EXPECT_FALSE(reached) << "file operations never ran out";
    EXPECT_GT(kills_in_save, 0) << "no kill came after a file was replaced";
    EXPECT_GT(kills_recovered, 0) << "no kill came after the journal held a change";
    EXPECT_EQ(committed, c.commands.size()) << "the last change was never found kept";
    EXPECT_GT(kills, 20);
}

std::vector<std::string> with_copies(std::vector<std::string> commands)
{
    for (const std::string& copy : copies())
        commands.push_back(copy);
    return commands;
}

INSTANTIATE_TEST_SUITE_P(
    FullLibrary, Crash,
    testing::Values(CrashCase{"AddBeforeTheFirst", FULL - 1, with_copies({"a\nb\nf\nEsc\n"})},
                    CrashCase{"ModifyFirstAndLast", FULL,
                              with_copies({"m\nf\nEsc\n", to_last() + "m\ne\nEsc\n"})}),
    [](const auto& info) { return std::string(info.param.name); });

// Two writers: session A is killed at each file operation in turn while the other
// writer's library is on disk. That library must stay byte for byte; A's version
// beside it is whole or not there.
TEST(CrashTwoWriters, KilledAtAnyOperationLeavesTheOtherWritersLibrary)
{
    const Bytes other = other_writers_library(false);
    const Bytes mine = first_writers_library();
    bool reached = true;
    int kills = 0;
    const int batch = 8;
    for (int first = 1; reached && first < 200; first += batch) {
        std::vector<TwoWriters> outcomes(batch);
        std::vector<std::function<RunResult()>> jobs;
        for (int i = 0; i < batch; ++i)
            jobs.push_back([&outcomes, i, first] {
                const std::string fault = "any:" + std::to_string(first + i) + ":kill";
                outcomes[size_t(i)] = run_two_writers(false, {{"FILLEDIT_FAULT", fault}});
                return outcomes[size_t(i)].a;
            });
        run_parallel(jobs);
        for (const TwoWriters& t : outcomes) {
            SCOPED_TRACE("stderr: " + t.a.err);
            EXPECT_EQ(t.library, other);
            if (t.side_exists) {
                EXPECT_EQ(t.side, mine);
            }
            for (const std::string& e : t.extra)
                EXPECT_TRUE(e == "TALVO/WORK/TALVO.F01" || is_temporary_of(e, "TALVO.FIL")) << e;
            if (fault_hit_line(t.a.err).empty()) {
                EXPECT_EQ(t.a.status, 4);
                EXPECT_TRUE(t.side_exists);
                reached = false;
                break;
            }
            EXPECT_EQ(t.a.status, 128 + 9);
            ++kills;
        }
    }
    EXPECT_FALSE(reached) << "file operations never ran out";
    EXPECT_GT(kills, 10);
}

} // namespace

namespace {

// What the next start says and leaves after a run killed inside its rewrite in place.
struct TornCase {
    const char* name;
    bool other_user; // the library in a folder that takes no new file (0555), as a user
};

void PrintTo(const TornCase& c, std::ostream* os)
{
    *os << c.name;
}

class TornRewrite : public testing::TestWithParam<TornCase> {};

} // namespace

// A library rewritten in place (hard-linked, or in a folder that takes no new file) and
// killed half-way through the write: the next start finds it, puts the old library back
// (or finds the new one whole) and says so on standard error; no backup is ever made
// from a torn file, and the whole old copy was kept where it is found again (the
// program's own state folder), never as a nameless temporary in TMPDIR.
TEST_P(TornRewrite, IsFoundAndUndoneAtTheNextStart)
{
    const TornCase& c = GetParam();
    if (c.other_user && ::geteuid() != 0)
        GTEST_SKIP() << "a folder that takes no new file needs another user, hence root";
    const uid_t user = 54321;
    int torn_runs = 0;
    for (int n = 1; n < 40; ++n) {
        Install in = make_library_install(FULL - 1);
        const std::string library = in.work_dir + "/TALVO.FIL";
        const Bytes old_library = read_bytes(library);
        std::vector<std::string> env_state = {in.root + "/state"};
        SpawnOptions o;
        std::vector<std::string> args = {"cXDEMO"};
        std::string state = in.root + "/state";
        if (c.other_user) {
            for (const std::string& dir : {in.root, in.drive_c, in.system_dir})
                ::chmod(dir.c_str(), 0755);
            state = in.root + "/state-user";
            ::mkdir(state.c_str(), 0700);
            (void)!::chown(state.c_str(), user, user);
            (void)!::chown(library.c_str(), user, user);
            (void)!::chown(in.course.c_str(), user, user);
            ::chmod(in.course_dir.c_str(), 0777);
            ::chmod(in.work_dir.c_str(), 0555);
            o.program = "/usr/bin/setpriv";
            args = {"--reuid=" + std::to_string(user), "--regid=" + std::to_string(user),
                    "--clear-groups", FILLEDIT_BIN, "cXDEMO"};
        } else {
            ASSERT_EQ(::link(library.c_str(), (in.root + "/OTHER.FIL").c_str()), 0);
        }
        const Env env = {{"XDG_STATE_HOME", state}, {"TMPDIR", in.root + "/tmp"}};
        ::mkdir((in.root + "/tmp").c_str(), 0777);
        Env killed_env = env;
        killed_env.push_back({"FILLEDIT_FAULT", "write:" + std::to_string(n) + ":kill"});
        const RunResult killed =
            finish_filledit(start_filledit(in, "a\nb\nf\nEsc\nq\n", args, killed_env, o));
        const std::string hit = fault_hit_line(killed.err);
        const bool in_library = hit.find("/WORK/TALVO.FIL)") != std::string::npos;
        if (hit.empty()) {
            remove_install(in);
            break;
        }
        if (!in_library) {
            remove_install(in);
            continue;
        }
        SCOPED_TRACE("write:" + std::to_string(n) + ":kill\n" + killed.err);
        const Bytes after_kill = read_bytes(library);
        const bool torn = after_kill != old_library;
        torn_runs += torn ? 1 : 0;
        // Nothing of the old library is in TMPDIR; a whole copy is in the state folder.
        EXPECT_TRUE(list_tree(in.root + "/tmp").empty());
        const RunResult next = finish_filledit(start_filledit(in, "q\n", args, env, o));
        EXPECT_EQ(next.status, 0) << next.err;
        const Bytes after_next = read_bytes(library);
        EXPECT_EQ(after_next, old_library);
        if (torn) {
            EXPECT_NE(next.err.find("half rewritten"), std::string::npos) << next.err;
        }
        if (file_exists(in.work_dir + "/TALVO.FBK")) {
            EXPECT_EQ(read_bytes(in.work_dir + "/TALVO.FBK"), old_library);
        }
        if (!c.other_user) {
            EXPECT_EQ(read_bytes(in.root + "/OTHER.FIL"), old_library);
        }
        ::chmod(in.work_dir.c_str(), 0755);
        remove_install(in);
    }
    EXPECT_GT(torn_runs, 0) << "no kill fell inside the rewrite of the library";
}

INSTANTIATE_TEST_SUITE_P(InPlace, TornRewrite,
                         testing::Values(TornCase{"HardLinked", false},
                                         TornCase{"FolderTakesNoFile", true}),
                         [](const auto& info) { return std::string(info.param.name); });
