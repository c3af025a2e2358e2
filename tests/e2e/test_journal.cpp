// End to end: the session journal. A run killed after its changes loses none of them:
// the next start keeps them beside the files, says where, and goes on with the files as
// they are. A run that ends by saving leaves no journal; a live run's journal is never
// taken by another. The crash suites: a scripted session of 60 changes killed after
// each committed change, and cut off half-way through each of its writes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/e2e/harness.h"
#include "tests/e2e/robust_support.h"

namespace fs = std::filesystem;

namespace {

constexpr int LIBRARY_TAIL = 24;

std::string journals_of(const Install& in)
{
    return in.root + "/state/filledit/journals";
}

std::vector<std::string> names_in(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

Install library_install(int patterns)
{
    Install in = make_install();
    write_bytes(in.work_dir + "/TALVO.FIL", library_bytes(patterns, LIBRARY_TAIL));
    return in;
}

RunResult kill_session(PipedSession& session)
{
    ::kill(session.running.pid, SIGKILL);
    ::close(session.keys);
    session.keys = -1;
    return finish_filledit(session.running);
}

// ---- a scripted session and the files after each of its changes ----------------------

struct State {
    std::vector<Bytes> library;
    std::vector<Bytes> fills; // fifteen
};

Bytes library_head(const State& s)
{
    Bytes b = {uint8_t(s.library.size() & 0xFF), uint8_t(s.library.size() >> 8)};
    for (const Bytes& p : s.library)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}

// What a file of the library holds before its tail; empty when it is no library.
Bytes head_of_library(const Bytes& file)
{
    if (file.size() < 2)
        return {};
    const size_t count = size_t(file[0] | file[1] << 8);
    if (count > 2047 || file.size() < 2 + 32 * count)
        return {};
    return Bytes(file.begin(), file.begin() + long(2 + 32 * count));
}

Bytes fills_of_course(const Bytes& file)
{
    if (file.size() < 736)
        return {};
    return Bytes(file.begin() + 256, file.begin() + 736);
}

Bytes fills_of(const State& s)
{
    Bytes b;
    for (const Bytes& p : s.fills)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}

// The session: each change is an Add, a Modify, a Copy or a Delete, reached by moving
// through the library; the model follows the program's rules for each.
struct Session {
    std::vector<std::string> changes; // the keys of change k, which commits it
    std::vector<State> states;        // states[k]: after the first k changes
};

Session make_session(int patterns, int count)
{
    Session s;
    State st;
    for (int n = 1; n <= patterns; ++n)
        st.library.push_back(pattern_bytes(n));
    const Bytes course = course_bytes(736);
    for (int f = 0; f < 15; ++f)
        st.fills.push_back(Bytes(course.begin() + 256 + 32 * f, course.begin() + 288 + 32 * f));
    int index = 1, selection = 0;
    s.states.push_back(st);
    for (int k = 1; k <= count; ++k) {
        std::string keys;
        const int size = int(st.library.size());
        // Never the first pattern, so that Add asks nothing.
        const int target = 2 + (k * 7) % (size - 1);
        for (; index < target; ++index)
            keys += "Right\n";
        for (; index > target; --index)
            keys += "Left\n";
        const int column = k % 16, row = (k / 16) % 16;
        auto cell_keys = [&](bool set) {
            std::string e;
            for (int c = 0; c < column; ++c)
                e += "Right\n";
            for (int r = 0; r < row; ++r)
                e += "Down\n";
            return e + (set ? "f\n" : "e\n") + "Esc\n";
        };
        auto toggle = [&](Bytes& p, bool set) {
            const uint8_t bit = uint8_t(0x80 >> (column % 8));
            uint8_t& byte = p[size_t(2 * row + column / 8)];
            byte = set ? uint8_t(byte | bit) : uint8_t(byte & ~bit);
        };
        switch (k % 4) {
        case 0: { // Modify: the cell flips
            Bytes& p = st.library[size_t(index - 1)];
            const bool set = (p[size_t(2 * row + column / 8)] & (0x80 >> (column % 8))) == 0;
            keys += "m\n" + cell_keys(set);
            toggle(p, set);
            break;
        }
        case 1: { // Add after the current pattern, with one cell set
            keys += "a\n" + cell_keys(true);
            Bytes p(32, 0);
            toggle(p, true);
            st.library.insert(st.library.begin() + index, p);
            ++index;
            break;
        }
        case 2: { // Copy over fill k mod 15
            const int slot = k % 15;
            keys += "c\n";
            for (; selection < slot; ++selection)
                keys += "Right\n";
            for (; selection > slot; --selection)
                keys += "Left\n";
            keys += "Enter\n";
            st.fills[size_t(slot)] = st.library[size_t(index - 1)];
            break;
        }
        default: // Delete
            keys += "d\ny\n";
            st.library.erase(st.library.begin() + (index - 1));
            if (index > int(st.library.size()))
                index = int(st.library.size());
            break;
        }
        s.changes.push_back(keys);
        s.states.push_back(st);
    }
    return s;
}

constexpr int SESSION_PATTERNS = 12;
constexpr int SESSION_CHANGES = 60;

const Session& the_session()
{
    static const Session s = make_session(SESSION_PATTERNS, SESSION_CHANGES);
    return s;
}

// Every file that may hold a version of the library or the course after a run: the
// files, the versions beside them, and the recovery folder.
struct Kept {
    std::vector<Bytes> libraries, fills;
};

Kept kept_versions(const Install& in)
{
    Kept k;
    auto add = [&k](const fs::path& p) {
        const Bytes file = read_bytes(p.string());
        const std::string name = p.filename().string();
        if (name.rfind("TALVO.F", 0) == 0 || name.rfind("TALVO.FIL", 0) == 0)
            k.libraries.push_back(head_of_library(file));
        if (name.rfind("DEMO.C", 0) == 0 || name.rfind("DEMO.CRS", 0) == 0)
            k.fills.push_back(fills_of_course(file));
    };
    std::error_code ec;
    for (const std::string& folder :
         {in.work_dir, in.course_dir, in.root + "/state/filledit/recovered"})
        for (const auto& e : fs::directory_iterator(folder, ec))
            if (e.is_regular_file() && e.path().filename().string().find("BK") == std::string::npos)
                add(e.path());
    return k;
}

// The latest state of the session that the kept files hold, library and fills alike
// (states.size() when none).
size_t latest_state_kept(const Kept& kept, const Session& s)
{
    for (size_t k = s.states.size(); k-- > 0;) {
        const Bytes lib = library_head(s.states[k]), fills = fills_of(s.states[k]);
        if (std::find(kept.libraries.begin(), kept.libraries.end(), lib) != kept.libraries.end() &&
            std::find(kept.fills.begin(), kept.fills.end(), fills) != kept.fills.end())
            return k;
    }
    return s.states.size();
}

} // namespace

// The model agrees with the program when nothing goes wrong.
TEST(JournalSession, TheModelMatchesAnUndisturbedRun)
{
    const Session& s = the_session();
    Install in = library_install(SESSION_PATTERNS);
    std::string script;
    for (const std::string& c : s.changes)
        script += c;
    const RunResult r = run_filledit(in, script + "q\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(head_of_library(read_bytes(in.work_dir + "/TALVO.FIL")),
              library_head(s.states.back()));
    EXPECT_EQ(fills_of_course(read_bytes(in.course)), fills_of(s.states.back()));
    EXPECT_TRUE(names_in(journals_of(in)).empty()) << "a run that saved left its journal";
    remove_install(in);
}

TEST(Journal, KilledRunsChangesAreKeptBesideTheFilesAtTheNextStart)
{
    Install in = library_install(5);
    const Bytes old_library = read_bytes(in.work_dir + "/TALVO.FIL");
    const Bytes old_course = read_bytes(in.course);
    // Delete pattern 1, copy pattern 1 (the old 2) over the first Current Fill.
    PipedSession a = start_piped_session(in, "d\ny\nc\nEnter\n");
    ASSERT_TRUE(waiting_for_keys(a));
    ASSERT_EQ(names_in(journals_of(in)).size(), 1u);
    const RunResult killed = kill_session(a);
    EXPECT_EQ(killed.status, 128 + SIGKILL);
    EXPECT_EQ(read_bytes(in.work_dir + "/TALVO.FIL"), old_library);

    const RunResult next = run_filledit(in, "q\n");
    EXPECT_EQ(next.status, 0) << next.err;
    // The files are as they were; the killed run's versions are beside them, whole.
    EXPECT_EQ(read_bytes(in.work_dir + "/TALVO.FIL"), old_library);
    EXPECT_EQ(read_bytes(in.course), old_course);
    Bytes library = library_bytes(5, LIBRARY_TAIL);
    library.erase(library.begin() + 2, library.begin() + 34);
    library[0] = 4;
    Bytes mine(library.begin(), library.begin() + 2 + 4 * 32);
    mine.insert(mine.end(), old_library.begin() + long(mine.size()), old_library.end());
    EXPECT_EQ(read_bytes(in.work_dir + "/TALVO.F01"), mine);
    Bytes course = old_course;
    const Bytes second = pattern_bytes(2);
    std::copy(second.begin(), second.end(), course.begin() + 256);
    EXPECT_EQ(read_bytes(in.course_dir + "/DEMO.C01"), course);
    EXPECT_NE(next.err.find("a session that did not end (process " + std::to_string(a.running.pid)),
              std::string::npos)
        << next.err;
    EXPECT_NE(next.err.find("is kept as " + in.work_dir + "/TALVO.F01"), std::string::npos)
        << next.err;
    EXPECT_NE(next.err.find("is kept as " + in.course_dir + "/DEMO.C01"), std::string::npos)
        << next.err;
    EXPECT_TRUE(names_in(journals_of(in)).empty());
    // Told once: the start after that has nothing to recover.
    const RunResult third = run_filledit(in, "q\n");
    EXPECT_EQ(third.status, 0);
    EXPECT_EQ(third.err, "");
    EXPECT_FALSE(file_exists(in.work_dir + "/TALVO.F02"));
    remove_install(in);
}

TEST(Journal, EveryNormalEndRemovesTheJournal)
{
    struct Case {
        const char* name;
        int signal; // 0: the script's own end (q, close)
        const char* last;
        bool other_writer; // the library changed meanwhile: this session goes beside
    };
    const Case cases[] = {{"Quit", 0, "q\n", false},       {"WindowClosed", 0, "close\n", false},
                          {"SIGTERM", SIGTERM, "", false}, {"SIGHUP", SIGHUP, "", false},
                          {"SIGINT", SIGINT, "", false},   {"SavedBeside", 0, "q\n", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Install in = library_install(5);
        PipedSession a = start_piped_session(in, "d\ny\n");
        ASSERT_TRUE(waiting_for_keys(a));
        EXPECT_EQ(names_in(journals_of(in)).size(), 1u);
        if (c.other_writer)
            write_bytes(in.work_dir + "/TALVO.FIL", library_bytes(7));
        RunResult r;
        if (c.signal != 0) {
            ::kill(a.running.pid, c.signal);
            r = end_piped_session(a, "");
            EXPECT_EQ(r.status, 0) << r.err;
        } else {
            r = end_piped_session(a, c.last);
        }
        EXPECT_EQ(r.status, c.other_writer ? 4 : 0) << r.err;
        EXPECT_TRUE(names_in(journals_of(in)).empty()) << r.err;
        EXPECT_EQ(file_exists(in.work_dir + "/TALVO.F01"), c.other_writer);
        remove_install(in);
    }
}

TEST(Journal, ARunStillGoingKeepsItsJournal)
{
    Install in = library_install(5);
    PipedSession a = start_piped_session(in, "d\ny\n");
    ASSERT_TRUE(waiting_for_keys(a));
    // Another session on the same files, started and ended while A lives.
    const RunResult b = run_filledit(in, "q\n");
    EXPECT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(b.err.find("did not end"), std::string::npos) << b.err;
    EXPECT_FALSE(file_exists(in.work_dir + "/TALVO.F01"));
    EXPECT_EQ(names_in(journals_of(in)).size(), 1u);
    const RunResult r = end_piped_session(a, "q\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_bytes(in.work_dir + "/TALVO.FIL")[0], 4);
    EXPECT_TRUE(names_in(journals_of(in)).empty());
    remove_install(in);
}

TEST(Journal, ARunOnOtherFilesLeavesADeadRunsJournal)
{
    Install in = library_install(5);
    PipedSession a = start_piped_session(in, "d\ny\n");
    ASSERT_TRUE(waiting_for_keys(a));
    kill_session(a);
    // Another course with its own library: nothing of the dead run's is touched.
    Install other = library_install(3);
    const RunResult r =
        run_filledit(other, "q\n", {"cXDEMO"}, {{"XDG_STATE_HOME", in.root + "/state"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(names_in(journals_of(in)).size(), 1u);
    remove_install(other);
    // The run on its files recovers it.
    const RunResult next = run_filledit(in, "q\n");
    EXPECT_NE(next.err.find("is kept as"), std::string::npos) << next.err;
    EXPECT_TRUE(file_exists(in.work_dir + "/TALVO.F01"));
    remove_install(in);
}

TEST(Journal, ARunWithoutAPlaceForItsJournalSaysSoAndGoesOn)
{
    Install in = library_install(5);
    write_bytes(in.root + "/state", {1}); // a file where the folder would be
    const RunResult r = run_filledit(in, "d\ny\nq\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("the session journal cannot be written"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(read_bytes(in.work_dir + "/TALVO.FIL")[0], 4);
    remove_install(in);
}

TEST(Journal, ARunWhoseScriptRanOutKeepsItsChangesForTheNextStart)
{
    Install in = library_install(5);
    const RunResult r = run_filledit(in, "d\ny\n");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(read_bytes(in.work_dir + "/TALVO.FIL"), library_bytes(5, LIBRARY_TAIL));
    const RunResult next = run_filledit(in, "q\n");
    EXPECT_NE(next.err.find("is kept as"), std::string::npos) << next.err;
    EXPECT_EQ(read_bytes(in.work_dir + "/TALVO.F01")[0], 4);
    remove_install(in);
}

// Killed after each committed change k of the session, then started with Q: the first
// k changes are in the files or kept beside them, library and Current Fills alike.
TEST(JournalCrash, KilledAfterEachCommittedChangeLosesNone)
{
    const Session& s = the_session();
    std::vector<size_t> found(s.changes.size() + 1, 0);
    std::vector<std::string> errors(s.changes.size() + 1);
    std::vector<std::function<RunResult()>> jobs;
    for (size_t k = 1; k <= s.changes.size(); ++k)
        jobs.push_back([&, k] {
            Install in = library_install(SESSION_PATTERNS);
            std::string keys;
            for (size_t i = 0; i < k; ++i)
                keys += s.changes[i];
            PipedSession a = start_piped_session(in, keys);
            const bool waited = waiting_for_keys(a);
            kill_session(a);
            const RunResult next = run_filledit(in, "q\n");
            found[k] = waited ? latest_state_kept(kept_versions(in), s) : s.states.size() + 1;
            errors[k] = next.err;
            remove_install(in);
            return next;
        });
    const std::vector<RunResult> runs = run_parallel(jobs);
    for (size_t k = 1; k <= s.changes.size(); ++k) {
        SCOPED_TRACE("killed after change " + std::to_string(k) + "\n" + errors[k]);
        EXPECT_EQ(runs[k - 1].status, 0);
        EXPECT_EQ(found[k], k);
    }
}

// The same session cut off half-way through each of its writes in turn: the journal's
// record being written is lost, every change before it is kept; cut off while saving,
// nothing is lost.
TEST(JournalCrash, CutOffInEachWriteLosesNoCommittedChange)
{
    const Session& s = the_session();
    std::string script;
    for (const std::string& c : s.changes)
        script += c;
    script += "q\n";
    size_t journal_writes = 0; // of the journal, before this kill
    bool reached = true;
    int kills = 0;
    const int batch = 16;
    for (int first = 1; reached && first < 400; first += batch) {
        std::vector<std::string> hits(batch), errors(batch);
        std::vector<size_t> found(batch);
        std::vector<std::function<RunResult()>> jobs;
        for (int i = 0; i < batch; ++i)
            jobs.push_back([&, i] {
                Install in = library_install(SESSION_PATTERNS);
                const std::string fault = "write:" + std::to_string(first + i) + ":kill";
                const RunResult killed =
                    run_filledit(in, script, {"cXDEMO"}, {{"FILLEDIT_FAULT", fault}});
                hits[size_t(i)] = fault_hit_line(killed.err);
                const RunResult next = run_filledit(in, "q\n");
                errors[size_t(i)] = fault + "\n" + killed.err + next.err;
                found[size_t(i)] = latest_state_kept(kept_versions(in), s);
                remove_install(in);
                return next;
            });
        const std::vector<RunResult> runs = run_parallel(jobs);
        for (int i = 0; i < batch; ++i) {
            SCOPED_TRACE(errors[size_t(i)]);
            EXPECT_EQ(runs[size_t(i)].status, 0);
            if (hits[size_t(i)].empty()) {
                EXPECT_EQ(found[size_t(i)], s.changes.size());
                reached = false;
                break;
            }
            ++kills;
            if (hits[size_t(i)].find("/state/filledit/journals/") != std::string::npos) {
                // Each change is one record, written at once: write n is the record of
                // change n (the first, which makes the journal, with its head).
                ++journal_writes;
                EXPECT_EQ(found[size_t(i)], journal_writes - 1);
            } else {
                EXPECT_EQ(found[size_t(i)], s.changes.size());
            }
        }
    }
    EXPECT_FALSE(reached) << "the writes never ran out";
    EXPECT_EQ(journal_writes, s.changes.size());
    EXPECT_GT(kills, SESSION_CHANGES);
}

// The version kept for a killed run records the one it started from: fillib merges it
// with the library as another program changed it meanwhile, with no base named.
TEST(Journal, AKeptVersionMergesWithTheLibraryWithoutNamingItsBase)
{
    Install in = library_install(6);
    PipedSession a = start_piped_session(in, "d\ny\n"); // pattern 1 deleted
    ASSERT_TRUE(waiting_for_keys(a));
    kill_session(a);
    const RunResult invert = run_fillib(in, in.work_dir, {"invert", "TALVO.FIL", "5"});
    ASSERT_EQ(invert.status, 0) << invert.err;
    const RunResult next = run_filledit(in, "q\n");
    ASSERT_NE(next.err.find("is kept as " + in.work_dir + "/TALVO.F01"), std::string::npos)
        << next.err;
    const RunResult merge = run_fillib(in, in.work_dir, {"merge", "TALVO.FIL", "TALVO.F01"});
    EXPECT_EQ(merge.status, 0) << merge.err;
    // Pattern 1 deleted (the killed run), pattern 5 inverted (fillib): 5 patterns.
    Bytes expected = {5, 0};
    for (int n = 2; n <= 6; ++n) {
        Bytes p = pattern_bytes(n);
        if (n == 5)
            for (uint8_t& b : p)
                b = uint8_t(~b);
        expected.insert(expected.end(), p.begin(), p.end());
    }
    EXPECT_EQ(head_of_library(read_bytes(in.work_dir + "/TALVO.FIL")), expected);
    remove_install(in);
}

// fillib recover lists the journals (running, or ended without saving), the versions
// kept beside the files and in the recovery folder, with the file each belongs to, and
// removes a kept version once merged; nothing else.
TEST(Journal, FillibRecoverListsWhatIsKept)
{
    Install in = library_install(5);
    RunResult r = run_fillib(in, in.work_dir, {"recover"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "nothing kept\n");
    PipedSession a = start_piped_session(in, "d\ny\n");
    ASSERT_TRUE(waiting_for_keys(a));
    r = run_fillib(in, in.work_dir, {"recover"});
    EXPECT_NE(r.out.find("process " + std::to_string(a.running.pid)), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 change; still running"), std::string::npos) << r.out;
    kill_session(a);
    r = run_fillib(in, in.work_dir, {"recover"});
    EXPECT_NE(r.out.find("ended without saving"), std::string::npos) << r.out;
    // Every side name taken: the next start keeps the version in the recovery folder.
    for (int n = 1; n <= 99; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "TALVO.F%02d", n);
        write_bytes(in.work_dir + "/" + name, library_bytes(1));
    }
    const RunResult next = run_filledit(in, "q\n");
    EXPECT_NE(next.err.find("is kept as " + in.root + "/state/filledit/recovered/TALVO.FIL."),
              std::string::npos)
        << next.err;
    r = run_fillib(in, in.work_dir, {"recover", "TALVO.FIL"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("kept in the recovery folder"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("a version of " + in.work_dir + "/TALVO.FIL, kept "), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("merge: fillib merge " + in.work_dir + "/TALVO.FIL " + in.root +
                         "/state/filledit/recovered/TALVO.FIL."),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("kept beside " + in.work_dir + "/TALVO.FIL:\n  " + in.work_dir +
                         "/TALVO.F01, kept "),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("sessions with a journal"), std::string::npos) << r.out;
    // Removing: a kept version, never another file.
    std::string kept;
    for (const std::string& name : names_in(in.root + "/state/filledit/recovered"))
        if (name.find(".origin") == std::string::npos)
            kept = in.root + "/state/filledit/recovered/" + name;
    ASSERT_FALSE(kept.empty());
    r = run_fillib(in, in.work_dir, {"recover", "--remove", kept});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(names_in(in.root + "/state/filledit/recovered").empty());
    r = run_fillib(in, in.work_dir, {"recover", "--remove", "TALVO.FIL"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(file_exists(in.work_dir + "/TALVO.FIL"));
    r = run_fillib(in, in.work_dir, {"recover", "--remove", "TALVO.F07"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(file_exists(in.work_dir + "/TALVO.F07"));
    remove_install(in);
}

// A journal write that fails (a full disk for a moment, an I/O error) is made good: the
// journal is written anew, whole, and a kill after it still loses no change.
TEST(Journal, AFailedJournalWriteIsMadeGoodBeforeTheNextKey)
{
    const Session s = make_session(SESSION_PATTERNS, 3);
    std::string keys;
    for (const std::string& c : s.changes)
        keys += c;
    int hits = 0;
    for (const char* kind : {"write", "fsync"})
        for (int n = 1; n <= 8; ++n) {
            const std::string fault = std::string(kind) + ":" + std::to_string(n) +
                                      (std::string(kind) == "write" ? ":ENOSPC" : ":EIO");
            SCOPED_TRACE(fault);
            Install in = library_install(SESSION_PATTERNS);
            PipedSession a = start_piped_session(in, keys, {{"FILLEDIT_FAULT", fault}});
            ASSERT_TRUE(waiting_for_keys(a));
            const RunResult killed = kill_session(a);
            const std::string hit = fault_hit_line(killed.err);
            if (hit.find("/state/filledit/journals/") != std::string::npos) {
                ++hits;
                EXPECT_EQ(killed.err, hit + "\n") << "the journal was made good: nothing to say";
                run_filledit(in, "q\n");
                EXPECT_EQ(latest_state_kept(kept_versions(in), s), s.changes.size());
            }
            remove_install(in);
        }
    EXPECT_GE(hits, 6);
}

// A version that can be kept nowhere (every side name taken, no recovery folder) leaves
// the journal, named, for a later start, which keeps it once there is room.
TEST(Journal, AVersionKeptNowhereLeavesTheJournalForALaterStart)
{
    Install in = library_install(5);
    PipedSession a = start_piped_session(in, "d\ny\n");
    ASSERT_TRUE(waiting_for_keys(a));
    kill_session(a);
    const std::vector<std::string> journals = names_in(journals_of(in));
    ASSERT_EQ(journals.size(), 1u);
    for (int n = 1; n <= 99; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "TALVO.F%02d", n);
        write_bytes(in.work_dir + "/" + name, library_bytes(1));
    }
    write_bytes(in.root + "/state/filledit/recovered", {1}); // no folder can be made there
    const RunResult next = run_filledit(in, "q\n");
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_NE(next.err.find("but its version cannot be kept"), std::string::npos) << next.err;
    EXPECT_NE(next.err.find("the journal " + journals_of(in) + "/" + journals[0] + " stays"),
              std::string::npos)
        << next.err;
    EXPECT_EQ(names_in(journals_of(in)), journals);
    fs::remove(in.work_dir + "/TALVO.F42");
    const RunResult later = run_filledit(in, "q\n");
    EXPECT_NE(later.err.find("is kept as " + in.work_dir + "/TALVO.F42"), std::string::npos)
        << later.err;
    EXPECT_EQ(read_bytes(in.work_dir + "/TALVO.F42")[0], 4);
    EXPECT_TRUE(names_in(journals_of(in)).empty());
    remove_install(in);
}
