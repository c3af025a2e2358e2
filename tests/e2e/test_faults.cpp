// End to end: file operations that fail. For every kind of operation and every
// error, the Nth operation of the run fails (once, or from then on), for N = 1, 2, ...
// until the run no longer reaches it. Each run changes the library (Add with an
// edit, Copy) and quits; afterwards the exit status and the message must fit the
// failure, every file must be the old one or the new one byte for byte, and no
// temporary file may be left. One case more fills a real (tiny) disk.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/e2e/harness.h"
#include "tests/e2e/robust_support.h"

namespace fs = std::filesystem;

namespace {

// Add after pattern 1 with two cells set, then Copy it over the first Current Fill.
const char* const CHANGING_SCRIPT = "a\na\nf\nRight\nf\nEsc\nc\nEnter\nq\n";
constexpr int COURSE_SIZE = 900; // a tail behind the head, which must survive
constexpr int LIBRARY_TAIL = 40;

const char* const LIBRARY = "TALVO/WORK/TALVO.FIL";
const char* const COURSE = "TALVO/DEMO/DEMO.CRS";
const char* const LIBRARY_BACKUP = "TALVO/WORK/TALVO.FBK";
const char* const COURSE_BACKUP = "TALVO/DEMO/DEMO.CBK";
const char* const LIBRARY_SIDE = "TALVO/WORK/TALVO.F01";
const char* const COURSE_SIDE = "TALVO/DEMO/DEMO.C01";

const char* const FATAL_MESSAGES[] = {"Bad Talvo configuration file",
                                      "Bad course configuration file",
                                      "You must catalog a course before using the fill editor",
                                      "Graphics resolution not supported",
                                      "Unknown graphics device",
                                      "Error creating fill library",
                                      "Not enough memory to load fill library",
                                      "Error reading fill library"};

struct Files {
    bool library_exists = false;
    Bytes library;
    Bytes course;
    // The backups a save keeps beside each file (empty when none was made).
    bool library_backup_exists = false, course_backup_exists = false;
    Bytes library_backup, course_backup;
    // The versions a failed save kept: beside the files (TALVO.F01, DEMO.C01) and in the
    // recovery folder (with the old versions whose backups went there).
    std::vector<Bytes> kept;
};

// The library before the run: 5 patterns and a tail, or none (made at start-up).
Install make_state(bool library_present)
{
    InstallOptions o;
    o.course_size = COURSE_SIZE;
    Install in = make_install(o);
    if (library_present)
        write_bytes(in.work_dir + "/TALVO.FIL", library_bytes(5, LIBRARY_TAIL));
    return in;
}

bool ends_with(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

Files read_files(const Install& in)
{
    Files f;
    f.library_exists = file_exists(in.work_dir + "/TALVO.FIL");
    if (f.library_exists)
        f.library = read_bytes(in.work_dir + "/TALVO.FIL");
    f.course = read_bytes(in.course);
    f.library_backup_exists = file_exists(in.work_dir + "/TALVO.FBK");
    f.library_backup = read_bytes(in.work_dir + "/TALVO.FBK");
    f.course_backup_exists = file_exists(in.course_dir + "/DEMO.CBK");
    f.course_backup = read_bytes(in.course_dir + "/DEMO.CBK");
    for (const std::string& side : {in.work_dir + "/TALVO.F01", in.course_dir + "/DEMO.C01"})
        if (file_exists(side))
            f.kept.push_back(read_bytes(side));
    const std::string recovered = in.root + "/state/filledit/recovered";
    for (const std::string& name : list_tree(recovered))
        if (!ends_with(name, ".origin") && !ends_with(name, "/"))
            f.kept.push_back(read_bytes(recovered + "/" + name));
    return f;
}

// The library as start-up makes it: the count 15 and the course's fifteen fills.
Bytes created_library()
{
    Bytes b = {15, 0};
    const Bytes course = course_bytes(COURSE_SIZE);
    b.insert(b.end(), course.begin() + 256, course.begin() + 736);
    return b;
}

struct Outcome {
    std::string fault;
    RunResult run;
    Files files;
    std::vector<std::string> before, after; // the files of drive C:
};

Outcome run_case(bool library_present, const std::string& fault)
{
    Outcome o;
    o.fault = fault;
    Install in = make_state(library_present);
    o.before = list_tree(in.drive_c);
    Env env;
    if (!fault.empty())
        env.push_back({"FILLEDIT_FAULT", fault});
    o.run = run_filledit(in, CHANGING_SCRIPT, {"cXDEMO"}, env);
    o.files = read_files(in);
    o.after = list_tree(in.drive_c);
    remove_install(in);
    return o;
}

// What the hit line says the operation worked on: "(PATH): ACTION".
std::string hit_target(const std::string& line)
{
    const size_t open = line.find('(');
    const size_t close = line.rfind("): ");
    if (open == std::string::npos || close == std::string::npos || close < open)
        return "";
    return line.substr(open + 1, close - open - 1);
}

// The fatal messages that fit a failure on `target`; empty when any may.
std::vector<std::string> fitting_messages(const std::string& target)
{
    if (target.find("TALVO.CFG") != std::string::npos)
        return {"Bad Talvo configuration file"};
    if (target.find("DEMO.CRS") != std::string::npos)
        return {"Bad course configuration file"};
    if (target.find("VGA.DEV") != std::string::npos)
        return {"Unknown graphics device"};
    if (target.find("TALVO.FIL") != std::string::npos || ends_with(target, "/WORK"))
        return {"Error creating fill library", "Error reading fill library"};
    return {};
}

// The first line of `text` that holds `part`; empty when none does.
std::string line_with(const std::string& text, const std::string& part)
{
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.find(part) != std::string::npos)
            return line;
    return "";
}

// Every line of `text` that holds `part`, each with its newline.
std::string lines_with(const std::string& text, const std::string& part)
{
    std::istringstream lines(text);
    std::string out;
    for (std::string line; std::getline(lines, line);)
        if (line.find(part) != std::string::npos)
            out += line + "\n";
    return out;
}

struct Reference {
    Files old_files;     // before the run (library absent when made at start-up)
    Bytes start_library; // the library after start-up: the old one, or the one made
    Files new_files;     // after an undisturbed run
};

// Checks one run; false when the fault was never reached (the last N to try).
bool check(const Outcome& o, const Reference& ref, const char* kind, const char* action, int error,
           bool always)
{
    SCOPED_TRACE("FILLEDIT_FAULT=" + o.fault + "\nstatus " + std::to_string(o.run.status) +
                 "\nstderr: " + o.run.err);
    const std::string hit = fault_hit_line(o.run.err);
    EXPECT_TRUE(no_sanitizer_report(o.run.err));
    const bool library_made = !ref.old_files.library_exists;
    // Besides a library made at start-up, only the backups may be new; each holds
    // the file as it was before the save, whole.
    std::vector<std::string> allowed = {LIBRARY_BACKUP, COURSE_BACKUP, LIBRARY_SIDE, COURSE_SIDE};
    // Each version kept is this session's (the new one) or an old one, whole.
    for (const Bytes& k : o.files.kept)
        EXPECT_TRUE(k == ref.new_files.library || k == ref.new_files.course ||
                    k == ref.start_library || k == ref.old_files.course)
            << "a kept version is none of the files";
    if (library_made)
        allowed.push_back(LIBRARY);
    const std::vector<std::string> extra = unexpected_entries(o.before, o.after, allowed);
    if (o.files.library_backup_exists) {
        EXPECT_EQ(o.files.library_backup, ref.start_library) << "the library's backup";
    }
    if (o.files.course_backup_exists) {
        EXPECT_EQ(o.files.course_backup, ref.old_files.course) << "the course file's backup";
    }
    EXPECT_TRUE(extra.empty()) << "left behind: " << testing::PrintToString(extra);
    const std::vector<std::string> missing = unexpected_entries(o.after, o.before);
    EXPECT_TRUE(missing.empty()) << "gone: " << testing::PrintToString(missing);

    const bool library_new = o.files.library_exists && o.files.library == ref.new_files.library;
    const bool library_old =
        o.files.library_exists ? o.files.library == ref.start_library : library_made;
    const bool course_new = o.files.course == ref.new_files.course;
    const bool course_old = o.files.course == ref.old_files.course;

    if (hit.empty()) {
        EXPECT_EQ(o.run.status, 0);
        EXPECT_TRUE(library_new);
        EXPECT_TRUE(course_new);
        return false;
    }
    switch (o.run.status) {
    case 0: { // a failure that costs nothing: a short transfer, closing a file only
              // read, a read that the C library retries itself (fseek reads ahead)
        const std::string target = hit_target(hit);
        // A temporary file that cannot be made (EACCES) is a folder that takes no new
        // file: the save goes in place, after a copy elsewhere, and succeeds.
        // The session journal's failures cost no file: the run says so and goes on.
        const std::string journal_words = lines_with(o.run.err, "session journal");
        // A folder opened for the session's mark, or synced after a backup (the file's
        // own rename syncs it again just after), costs nothing either. A backup that
        // cannot be written never stops the save: a note says where the old version went.
        const std::string base = target.substr(target.rfind('/') + 1);
        const bool folder = base.find('.') == std::string::npos || base == "." || base == "..";
        const std::string backup_words = lines_with(o.run.err, ": its backup ");
        const bool harmless =
            std::string(action) == "short" || std::string(kind) == "read" ||
            (std::string(kind) == "close" && !ends_with(target, ".tmp")) ||
            (std::string(kind) == "open" && error == EACCES && ends_with(target, ".tmp")) ||
            target.find("/state/filledit/journals") != std::string::npos ||
            !journal_words.empty() ||
            ((std::string(kind) == "open" || std::string(kind) == "fsync") && folder) ||
            !backup_words.empty();
        EXPECT_TRUE(harmless) << "a failure on " << target << " went unreported";
        EXPECT_TRUE(library_new);
        EXPECT_TRUE(course_new);
        EXPECT_EQ(o.run.err, hit + "\n" + journal_words + backup_words);
        break;
    }
    case 1: { // start-up: nothing is saved
        // From then on, any later failure may be the one that stops start-up.
        const std::vector<std::string> fitting =
            always ? std::vector<std::string>{} : fitting_messages(hit_target(hit));
        bool shown = false;
        std::string line; // the fatal message's line on standard error
        for (const char* m : FATAL_MESSAGES) {
            const bool fits =
                fitting.empty() || std::find(fitting.begin(), fitting.end(), m) != fitting.end();
            if (o.run.out.find(fatal_screen(m)) != std::string::npos) {
                EXPECT_TRUE(fits) << "message \"" << m << "\" for a failure on " << hit_target(hit);
                shown = true;
                line = std::string("filledit: ") + m;
            }
        }
        EXPECT_TRUE(shown) << "no fatal message on the console: " << o.run.out;
        EXPECT_TRUE(course_old);
        // A library made at start-up may stand whole when loading it failed after.
        EXPECT_TRUE(o.files.library_exists ? o.files.library == ref.start_library : library_made);
        // After the hit, the message as one line; the reason it gives, if any, is the
        // injected error's.
        const std::string start = hit + "\n" + line;
        EXPECT_EQ(o.run.err.rfind(start, 0), 0u);
        if (o.run.err.rfind(start, 0) == 0) {
            const std::string rest = o.run.err.substr(start.size());
            EXPECT_EQ(rest.find('\n'), rest.size() - 1) << "one line";
            if (rest != "\n" && error != 0 && !always) {
                EXPECT_NE(rest.find(std::strerror(error)), std::string::npos) << rest;
            }
        }
        break;
    }
    case 4: { // saving: each file that failed is named, and it is the old or the new
        const std::string library_line = line_with(o.run.err, "cannot write the fill library");
        const std::string course_line = line_with(o.run.err, "cannot write the course file");
        EXPECT_FALSE(library_line.empty() && course_line.empty());
        const std::string why = error != 0 ? std::strerror(error) : "";
        // No failure loses the session: its version is kept (beside, or recovered) unless
        // that failed too, and the message says so either way.
        for (const std::string& line : {library_line, course_line}) {
            if (line.empty() || always)
                continue;
            EXPECT_TRUE(line.find("was saved as ") != std::string::npos ||
                        line.find("could not be kept anywhere") != std::string::npos ||
                        line.find("the file was replaced") != std::string::npos)
                << line;
        }
        if (library_line.find("was saved as ") != std::string::npos) {
            EXPECT_NE(std::find(o.files.kept.begin(), o.files.kept.end(), ref.new_files.library),
                      o.files.kept.end());
        }
        if (course_line.find("was saved as ") != std::string::npos) {
            EXPECT_NE(std::find(o.files.kept.begin(), o.files.kept.end(), ref.new_files.course),
                      o.files.kept.end());
        }
        if (!library_line.empty()) {
            EXPECT_NE(library_line.find("TALVO.FIL"), std::string::npos) << library_line;
            EXPECT_NE(library_line.find(why), std::string::npos) << library_line;
            EXPECT_TRUE(library_old || library_new);
        } else {
            EXPECT_TRUE(library_new);
        }
        if (!course_line.empty()) {
            EXPECT_NE(course_line.find("DEMO.CRS"), std::string::npos) << course_line;
            EXPECT_NE(course_line.find(why), std::string::npos) << course_line;
            EXPECT_TRUE(course_old || course_new);
        } else {
            EXPECT_TRUE(course_new);
        }
        break;
    }
    default:
        ADD_FAILURE() << "unexpected exit status";
    }
    return true;
}

Reference make_reference(bool library_present)
{
    Reference ref;
    Install in = make_state(library_present);
    ref.old_files = read_files(in);
    ref.start_library = library_present ? ref.old_files.library : created_library();
    remove_install(in);
    const Outcome plain = run_case(library_present, "");
    EXPECT_EQ(plain.run.status, 0) << plain.run.err;
    ref.new_files = plain.files;
    EXPECT_NE(ref.new_files.library, ref.start_library) << "the script must change the library";
    EXPECT_NE(ref.new_files.course, ref.old_files.course) << "the script must change the course";
    return ref;
}

struct FaultCase {
    const char* kind;
    const char* action; // an errno name, or "short"
    int error;
    bool library_present;
};

std::string case_name(const testing::TestParamInfo<FaultCase>& info)
{
    return std::string(info.param.kind) + "_" + info.param.action +
           (info.param.library_present ? "_LibraryOnDisk" : "_LibraryMade");
}

void PrintTo(const FaultCase& c, std::ostream* os)
{
    *os << c.kind << ":N:" << c.action
        << (c.library_present ? ", library on disk" : ", library made");
}

class FileFault : public testing::TestWithParam<FaultCase> {};

// N = 1, 2, ... run in batches on parallel threads until a run no longer reaches N.
TEST_P(FileFault, LeavesEveryFileOldOrNewAndNoTemporary)
{
    const FaultCase& c = GetParam();
    const Reference ref = make_reference(c.library_present);
    if (testing::Test::HasFailure())
        return;
    for (const char* mode : {"", ":always"}) {
        const int batch = 8;
        bool reached = true;
        int hits = 0;
        for (int first = 1; reached && first < 200; first += batch) {
            std::vector<std::function<RunResult()>> jobs;
            std::vector<Outcome> outcomes(batch);
            for (int i = 0; i < batch; ++i) {
                const std::string fault =
                    std::string(c.kind) + ":" + std::to_string(first + i) + ":" + c.action + mode;
                jobs.push_back([&outcomes, i, fault, &c] {
                    outcomes[size_t(i)] = run_case(c.library_present, fault);
                    return outcomes[size_t(i)].run;
                });
            }
            run_parallel(jobs);
            for (const Outcome& o : outcomes) {
                reached = check(o, ref, c.kind, c.action, c.error, *mode != '\0');
                if (!reached)
                    break;
                ++hits;
            }
        }
        EXPECT_FALSE(reached) << c.kind << " operations never ran out";
        EXPECT_GT(hits, 0) << "no run reached a " << c.kind << " operation";
    }
}

std::vector<FaultCase> fault_cases()
{
    struct Err {
        const char* name;
        int value;
    };
    const Err errors[] = {{"ENOSPC", ENOSPC}, {"EIO", EIO}, {"EACCES", EACCES}};
    std::vector<FaultCase> cases;
    for (bool present : {true, false}) {
        for (const char* kind : {"open", "read", "write", "fsync", "close", "rename", "fchmod"})
            for (const Err& e : errors)
                cases.push_back({kind, e.name, e.value, present});
        cases.push_back({"write", "short", 0, present});
        cases.push_back({"read", "short", 0, present});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, FileFault, testing::ValuesIn(fault_cases()), case_name);

// Keys come down a pipe; the key source dies and a signal follows a moment after the
// pipe ends (Ctrl+C kills both; a hang-up ends the terminal): the signal wins over the
// end of input, and the run saves as Quit does.
class SignalWithTheEnd : public testing::TestWithParam<int> {};

TEST_P(SignalWithTheEnd, SavesAsQuitDoes)
{
    Install in = make_state(true);
    const Bytes old_course = read_bytes(in.course);
    // Add a pattern after the first with one cell set; copy it over a Current Fill.
    PipedSession session = start_piped_session(in, "a\na\nf\nEsc\nc\nEnter\n");
    // Every key acted on (each change synced to the journal, which takes its time on a
    // busy disk) before the keys end.
    ASSERT_TRUE(waiting_for_keys(session));
    ::close(session.keys);
    session.keys = -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    ::kill(session.running.pid, GetParam());
    const RunResult r = end_piped_session(session, "");
    EXPECT_EQ(r.status, 0) << r.err;
    const Bytes library = read_bytes(in.work_dir + "/TALVO.FIL");
    ASSERT_GE(library.size(), 2u);
    EXPECT_EQ(library[0], 6) << "the added pattern was not saved";
    EXPECT_NE(read_bytes(in.course), old_course) << "the copy was not saved";
    remove_install(in);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalWithTheEnd, testing::Values(SIGINT, SIGHUP, SIGTERM),
                         [](const auto& info) { return std::string(strsignal(info.param)); });

// Two writers of one library: the later one keeps the other's file as it is, byte for
// byte, and its own version beside it as TALVO.F01, and ends with the save-failure
// status; a failure while it writes that version leaves no part of it.
class TwoWriterFault : public testing::TestWithParam<bool> {};

TEST_P(TwoWriterFault, TheOtherWritersLibraryStaysWhateverFails)
{
    const bool fillib = GetParam();
    const Bytes other = other_writers_library(fillib);
    const Bytes mine = first_writers_library();
    ASSERT_NE(other, library_bytes(5, 40));
    {
        const TwoWriters t = run_two_writers(fillib);
        EXPECT_EQ(t.a.status, 4) << t.a.err;
        EXPECT_EQ(t.library, other);
        EXPECT_TRUE(t.side_exists);
        EXPECT_EQ(t.side, mine);
        const std::string line = line_with(t.a.err, "cannot write the fill library");
        EXPECT_NE(line.find("changed it"), std::string::npos) << t.a.err;
        EXPECT_NE(line.find("TALVO.F01"), std::string::npos) << t.a.err;
        EXPECT_EQ(t.extra, std::vector<std::string>{"TALVO/WORK/TALVO.F01"});
    }
    // Each operation of A's run fails in turn (the ones of start-up too).
    for (int n = 1; n < 80; ++n) {
        const std::string fault = "any:" + std::to_string(n) + ":EIO";
        const TwoWriters t = run_two_writers(fillib, {{"FILLEDIT_FAULT", fault}});
        SCOPED_TRACE(fault + "\nstatus " + std::to_string(t.a.status) + "\n" + t.a.err);
        EXPECT_TRUE(no_sanitizer_report(t.a.err));
        const std::string hit = fault_hit_line(t.a.err);
        if (hit.empty())
            break;
        // Failures outside the work folder send A elsewhere (no ..\WORK found, say).
        if (hit_target(hit).find("/WORK/") == std::string::npos)
            continue;
        EXPECT_TRUE(t.a.status == 1 || t.a.status == 4);
        EXPECT_EQ(t.library, other);
        if (t.side_exists) {
            EXPECT_EQ(t.side, mine);
        }
        // A temporary file whose removal failed is left for the next save to remove.
        if (hit.find(": unlink ") == std::string::npos) {
            for (const std::string& e : t.extra)
                EXPECT_EQ(e, "TALVO/WORK/TALVO.F01");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(OtherWriter, TwoWriterFault, testing::Values(false, true),
                         [](const auto& info) {
                             return std::string(info.param ? "Fillib" : "Session");
                         });

// Moves drive C: of `in` onto a tmpfs of `size` (mount's "64k" and the like), its
// files copied over. Gives "" when it is there, else why not (the installation is
// then removed): mounting needs root.
std::string drive_c_on_tmpfs(Install& in, const char* size)
{
    const std::string saved = in.root + "/saved";
    fs::rename(in.drive_c, saved);
    fs::create_directory(in.drive_c);
    const std::string options = std::string("size=") + size + ",mode=0755";
    if (::mount("tmpfs", in.drive_c.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        const int error = errno;
        remove_install(in);
        return std::string("cannot mount a tmpfs here (") + std::strerror(error) +
               "); the full-disk case needs root";
    }
    fs::copy(saved, in.drive_c, fs::copy_options::recursive);
    return "";
}

// A real full disk: drive C: on a 64 KiB tmpfs, filled up before the run.
TEST(FullDisk, SaveFailsWithStatus4AndTheOldFilesStayWhole)
{
    InstallOptions o;
    o.course_size = COURSE_SIZE;
    Install in = make_install(o);
    write_bytes(in.work_dir + "/TALVO.FIL", library_bytes(30, LIBRARY_TAIL));
    const std::string unmounted = drive_c_on_tmpfs(in, "64k");
    if (!unmounted.empty())
        GTEST_SKIP() << unmounted;
    const Files before = read_files(in);
    // Fill every free block; the file system then refuses any new data.
    {
        std::ofstream fill(in.drive_c + "/filler", std::ios::binary);
        const std::string block(1024, 'x');
        for (int i = 0; i < 1024 && fill; ++i)
            fill.write(block.data(), std::streamsize(block.size())).flush();
    }
    const std::vector<std::string> tree = list_tree(in.drive_c);
    const RunResult r = run_filledit(in, CHANGING_SCRIPT);
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_TRUE(no_sanitizer_report(r.err)) << r.err;
    const std::string why = std::strerror(ENOSPC);
    EXPECT_NE(line_with(r.err, "cannot write the fill library").find(why), std::string::npos)
        << r.err;
    EXPECT_NE(line_with(r.err, "cannot write the course file").find(why), std::string::npos)
        << r.err;
    // No room beside them: this session's versions are in the recovery folder, each
    // named by its full path in the message.
    const std::string recovered = in.root + "/state/filledit/recovered/";
    EXPECT_NE(line_with(r.err, "cannot write the fill library")
                  .find("this session's library was saved as " + recovered + "TALVO.FIL."),
              std::string::npos)
        << r.err;
    EXPECT_NE(line_with(r.err, "cannot write the course file")
                  .find("this session's course file was saved as " + recovered + "DEMO.CRS."),
              std::string::npos)
        << r.err;
    const Files after = read_files(in);
    EXPECT_EQ(after.library, before.library);
    EXPECT_EQ(after.course, before.course);
    EXPECT_EQ(list_tree(in.drive_c), tree);
    ::umount2(in.drive_c.c_str(), MNT_DETACH);
    remove_install(in);
}

} // namespace

namespace {

// A run under a file-size limit (ulimit -f) of `bytes`.
RunResult run_limited(const Install& in, const std::string& program,
                      const std::vector<std::string>& args, const std::string& folder, int bytes)
{
    SpawnOptions o;
    o.program = "/usr/bin/prlimit";
    o.folder = folder;
    std::vector<std::string> all = {"--fsize=" + std::to_string(bytes), program};
    all.insert(all.end(), args.begin(), args.end());
    return finish_filledit(start_filledit(in, CHANGING_SCRIPT, all, {}, o));
}

} // namespace

// A file-size limit is a failed write like any other: reported with status 4 (fillib:
// 1), nothing torn, no temporary left; never the death of the process by SIGXFSZ. In
// place (a hard-linked library) the rewrite is refused before its first byte.
TEST(FileSizeLimit, IsAFailedWriteNotADeath)
{
    for (bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "hard-linked library" : "library alone");
        InstallOptions o;
        o.course_size = COURSE_SIZE;
        Install in = make_install(o);
        const std::string library = in.work_dir + "/TALVO.FIL";
        write_bytes(library, library_bytes(60, LIBRARY_TAIL)); // 1962 bytes
        if (linked) {
            ASSERT_EQ(::link(library.c_str(), (in.work_dir + "/OTHER.FIL").c_str()), 0);
        }
        const Files before = read_files(in);
        const std::vector<std::string> tree = list_tree(in.drive_c);
        const RunResult r = run_limited(in, FILLEDIT_BIN, {"cXDEMO"}, "", 1024);
        EXPECT_EQ(r.status, 4) << r.err;
        EXPECT_NE(line_with(r.err, "cannot write the fill library").find(std::strerror(EFBIG)),
                  std::string::npos)
            << r.err;
        const Files after = read_files(in);
        EXPECT_EQ(after.library, before.library);
        if (linked) {
            EXPECT_EQ(read_bytes(in.work_dir + "/OTHER.FIL"), before.library);
        }
        for (const std::string& e : unexpected_entries(tree, list_tree(in.drive_c)))
            EXPECT_EQ(e.find(".tmp"), std::string::npos) << e;

        // fillib's export of a picture bigger than the limit.
        const std::string picture = in.work_dir + "/all.svg";
        const RunResult f =
            run_limited(in, FILLIB_BIN, {"export", "TALVO.FIL", picture}, in.work_dir, 1024);
        EXPECT_EQ(f.status, 1) << f.err;
        EXPECT_NE(f.err.find(std::strerror(EFBIG)), std::string::npos) << f.err;
        EXPECT_FALSE(file_exists(picture));
        for (const std::string& e : list_tree(in.work_dir))
            EXPECT_EQ(e.find(".tmp"), std::string::npos) << e;
        remove_install(in);
    }
}

// A backup never takes the room its save needs: on a disk with room for one more
// library but not two, the new library is written first and the old one becomes the
// backup by a rename (no room taken), so the save goes through with its backup.
TEST(FullDisk, TheBackupNeverCostsTheSave)
{
    InstallOptions o;
    o.course_size = COURSE_SIZE;
    Install in = make_install(o);
    write_bytes(in.work_dir + "/TALVO.FIL", library_bytes(2047)); // 64 KiB
    const std::string unmounted = drive_c_on_tmpfs(in, "256k");
    if (!unmounted.empty())
        GTEST_SKIP() << unmounted;
    const Files before = read_files(in);
    // Leave 96 KiB free: room for a new library, not for a backup copy as well.
    struct statvfs room;
    ASSERT_EQ(::statvfs(in.drive_c.c_str(), &room), 0);
    const uint64_t free_bytes = uint64_t(room.f_bavail) * room.f_frsize;
    ASSERT_GT(free_bytes, 96u * 1024);
    write_bytes(in.drive_c + "/filler", Bytes(size_t(free_bytes - 96 * 1024), 'x'));
    const RunResult r = run_filledit(in, "m\nf\nEsc\nq\n");
    EXPECT_EQ(r.status, 0) << r.err;
    const Files after = read_files(in);
    EXPECT_NE(after.library, before.library);
    EXPECT_EQ(after.library.size(), before.library.size());
    EXPECT_EQ(after.library_backup, before.library);
    ::umount2(in.drive_c.c_str(), MNT_DETACH);
    remove_install(in);
}
