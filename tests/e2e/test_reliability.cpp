// End to end: what others do to the program's surroundings while it runs: standard
// descriptors closed or on a dead pipe, special files where files belong, a run that
// ends while a mouse button is held; files changed, removed, protected, linked or
// owned by others when the editor or fillib saves.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "tests/e2e/harness.h"
#include "tests/e2e/robust_support.h"

namespace fs = std::filesystem;

namespace {

constexpr int LIBRARY_TAIL = 40;

Install library_install(int patterns = 5)
{
    Install in = make_install();
    write_bytes(in.work_dir + "/TALVO.FIL", library_bytes(patterns, LIBRARY_TAIL));
    return in;
}

std::string library_path(const Install& in)
{
    return in.work_dir + "/TALVO.FIL";
}

// With standard error closed, the first file opened would become descriptor 2 and
// take the program's messages: the library must stay as it was.
TEST(StandardDescriptors, ClosedStandardErrorNeverTakesAFile)
{
    Install in = library_install();
    const Bytes before = read_bytes(library_path(in));
    const std::string script = in.root + "/keys.txt";
    write_bytes(script, Bytes{'R', 'i', 'g', 'h', 't', '\n'});
    const int keys = ::open(script.c_str(), O_RDONLY);
    ASSERT_GE(keys, 0);
    SpawnOptions o;
    o.stdin_fd = keys;
    o.script_on_stdin = true;
    o.close_stderr = true;
    const RunResult r = finish_filledit(start_filledit(in, "", {"cXDEMO"}, {}, o));
    ::close(keys);
    EXPECT_EQ(r.status, 3); // the script ran out
    EXPECT_EQ(read_bytes(library_path(in)), before);
    remove_install(in);
}

// A start-up error whose screen goes to a pipe nobody reads ends with status 1.
TEST(StandardDescriptors, StartUpErrorOnAClosedPipeEndsWithStatus1)
{
    Install in = make_install();
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    ::close(pipe_fds[0]);
    SpawnOptions o;
    o.stdout_fd = pipe_fds[1];
    const RunResult r = finish_filledit(start_filledit(in, "", {"cXNOPE"}, {}, o));
    ::close(pipe_fds[1]);
    EXPECT_EQ(r.status, 1) << r.err;
    remove_install(in);
}

struct SpecialFileCase {
    const char* name;
    const char* file; // below drive C:
    const char* message;
};

void PrintTo(const SpecialFileCase& c, std::ostream* os)
{
    *os << c.name;
}

class SpecialFile : public testing::TestWithParam<SpecialFileCase> {};

// A FIFO where a file belongs is refused with that file's start-up message at once,
// instead of waiting for a writer for good.
TEST_P(SpecialFile, FifoIsRefusedWithItsMessage)
{
    const SpecialFileCase& c = GetParam();
    Install in = library_install();
    const std::string path = in.drive_c + "/" + c.file;
    ::unlink(path.c_str());
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    const std::vector<std::string> before = list_tree(in.drive_c);
    const auto start = std::chrono::steady_clock::now();
    const RunResult r = run_filledit(in, "q\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find(fatal_screen(c.message)), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("a FIFO, not a file"), std::string::npos) << r.err;
    EXPECT_EQ(list_tree(in.drive_c), before);
    remove_install(in);
}

INSTANTIATE_TEST_SUITE_P(
    InPlaceOfAFile, SpecialFile,
    testing::Values(
        SpecialFileCase{"Configuration", "TALVO.CFG", "Bad Talvo configuration file"},
        SpecialFileCase{"Course", "TALVO/DEMO/DEMO.CRS", "Bad course configuration file"},
        SpecialFileCase{"Driver", "TALVO/VGA.DEV", "Unknown graphics device"},
        SpecialFileCase{"Library", "TALVO/WORK/TALVO.FIL", "Error creating fill library"}),
    [](const auto& info) { return std::string(info.param.name); });

// The run ends while the left button is held: the driver lets go, and that release is
// no click. Confirm? answers No; the pattern editor sets no cell.
struct HeldButtonCase {
    const char* name;
    const char* script;
};

void PrintTo(const HeldButtonCase& c, std::ostream* os)
{
    *os << c.name;
}

class HeldButton : public testing::TestWithParam<HeldButtonCase> {};

TEST_P(HeldButton, EndingTheRunIsNoClick)
{
    Install in = library_install();
    const Bytes before = read_bytes(library_path(in));
    const RunResult r = run_filledit(in, GetParam().script);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_bytes(library_path(in)), before);
    remove_install(in);
}

INSTANTIATE_TEST_SUITE_P(WhileHeld, HeldButton,
                         testing::Values(HeldButtonCase{"ConfirmDelete", "d\npress left\nclose\n"},
                                         HeldButtonCase{"PatternEditor", "m\npress left\nclose\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

// ---- saving when others touch the files ------------------------------------------

namespace {

constexpr uid_t OTHER_UID = 54321; // users no one here is
constexpr gid_t OTHER_GID = 54322;

bool root()
{
    return ::geteuid() == 0;
}

struct stat stat_of(const std::string& path)
{
    struct stat info = {};
    ::stat(path.c_str(), &info);
    return info;
}

// The files of a fresh installation after `script` ran alone on it.
struct Saved {
    Bytes library, course;
};
Saved reference_run(const std::string& script, int course_size = 736)
{
    InstallOptions o;
    o.course_size = course_size;
    Install in = make_install(o);
    write_bytes(library_path(in), library_bytes(5, LIBRARY_TAIL));
    const RunResult r = run_filledit(in, script);
    EXPECT_EQ(r.status, 0) << r.err;
    Saved s = {read_bytes(library_path(in)), read_bytes(in.course)};
    remove_install(in);
    return s;
}

// A run as the unprivileged user `uid` (group the same number), whom the installation
// must let in; its own state folder (recovered versions) is in the installation.
RunResult run_as_user(uid_t uid, const Install& in, const std::string& script)
{
    for (const std::string& dir : {in.root, in.drive_c, in.system_dir})
        ::chmod(dir.c_str(), 0755);
    const std::string state = in.root + "/state-" + std::to_string(uid);
    ::mkdir(state.c_str(), 0700);
    (void)!::chown(state.c_str(), uid, uid);
    SpawnOptions o;
    o.program = "/usr/bin/setpriv";
    const std::vector<std::string> args = {"--reuid=" + std::to_string(uid),
                                           "--regid=" + std::to_string(uid), "--clear-groups",
                                           FILLEDIT_BIN, "cXDEMO"};
    return finish_filledit(start_filledit(in, script, args, {{"XDG_STATE_HOME", state}}, o));
}

// The versions in a recovery folder (without their records), by name.
std::vector<std::string> recovered_in(const std::string& state)
{
    std::vector<std::string> names;
    for (const std::string& e : list_tree(state + "/filledit/recovered"))
        if (e.size() < 7 || e.compare(e.size() - 7, 7, ".origin") != 0)
            names.push_back(state + "/filledit/recovered/" + e);
    return names;
}

// A run as the unprivileged user OTHER_UID, whom the installation must let in.
RunResult run_as_other_user(const Install& in, const std::string& script, const Env& env = {})
{
    for (const std::string& dir : {in.root, in.drive_c, in.system_dir})
        ::chmod(dir.c_str(), 0755);
    // The other user's own state folder (recovered versions), in the installation.
    const std::string state = in.root + "/state-other";
    ::mkdir(state.c_str(), 0700);
    (void)!::chown(state.c_str(), OTHER_UID, OTHER_UID);
    Env with_state = env;
    with_state.push_back({"XDG_STATE_HOME", state});
    SpawnOptions o;
    o.program = "/usr/bin/setpriv";
    const std::vector<std::string> args = {"--reuid=" + std::to_string(OTHER_UID),
                                           "--regid=" + std::to_string(OTHER_UID), "--clear-groups",
                                           FILLEDIT_BIN, "cXDEMO"};
    return finish_filledit(start_filledit(in, script, args, with_state, o));
}

const char* const CHANGE_BOTH = "m\nf\nEsc\nc\nEnter\nq\n"; // pattern 1 and fill 1

} // namespace

// The course file changed by another program while the session runs: it stays as that
// program left it; the session's version goes beside it as DEMO.C01, status 4.
TEST(SharedFiles, CourseChangedMeanwhileKeepsTheOtherVersion)
{
    InstallOptions o;
    o.course_size = 800;
    Install in = make_install(o);
    write_bytes(library_path(in), library_bytes(5, LIBRARY_TAIL));
    const Bytes original = read_bytes(in.course);
    PipedSession a = start_piped_session(in, "Right\nLeft\n");
    Bytes theirs = original;
    theirs[0] ^= 0xFF;
    theirs[790] ^= 0xFF;
    write_bytes(in.course, theirs);
    const RunResult r = end_piped_session(a, "c\nEnter\nq\n");
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_EQ(read_bytes(in.course), theirs);
    // The session's head (fill 1 now library pattern 1), the rest as the file holds it.
    Bytes mine(original.begin(), original.begin() + 736);
    const Bytes p1 = pattern_bytes(1);
    std::copy(p1.begin(), p1.end(), mine.begin() + 256);
    mine.insert(mine.end(), theirs.begin() + 736, theirs.end());
    EXPECT_EQ(read_bytes(in.course_dir + "/DEMO.C01"), mine);
    EXPECT_NE(r.err.find("cannot write the course file DEMO.CRS"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("DEMO.C01"), std::string::npos) << r.err;
    EXPECT_EQ(read_bytes(library_path(in)), library_bytes(5, LIBRARY_TAIL)); // not changed
    remove_install(in);
}

struct GoneCase {
    const char* name;
    bool moved;        // renamed to OLD.CRS, else deleted
    const char* keys;  // the rest of the session
    bool side_version; // the session changed the fills: its version is kept beside
};

void PrintTo(const GoneCase& c, std::ostream* os)
{
    *os << c.name;
}

class CourseGone : public testing::TestWithParam<GoneCase> {};

// A course file deleted or moved away during the session is not made anew at the end:
// status 4, the file named; a changed version is kept as DEMO.C01.
TEST_P(CourseGone, IsNotMadeAnew)
{
    const GoneCase& c = GetParam();
    Install in = library_install();
    const Bytes original = read_bytes(in.course);
    PipedSession a = start_piped_session(in, "Right\nLeft\n");
    if (c.moved)
        ::rename(in.course.c_str(), (in.course_dir + "/OLD.CRS").c_str());
    else
        ::unlink(in.course.c_str());
    const RunResult r = end_piped_session(a, c.keys);
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_FALSE(file_exists(in.course));
    const std::string line = r.err.substr(0, r.err.find('\n'));
    EXPECT_NE(r.err.find("cannot write the course file DEMO.CRS: it was deleted or moved away"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(file_exists(in.course_dir + "/DEMO.C01"), c.side_version);
    if (c.moved) {
        EXPECT_EQ(read_bytes(in.course_dir + "/OLD.CRS"), original);
    }
    remove_install(in);
}

INSTANTIATE_TEST_SUITE_P(DuringTheSession, CourseGone,
                         testing::Values(GoneCase{"DeletedUnchanged", false, "q\n", false},
                                         GoneCase{"MovedUnchanged", true, "q\n", false},
                                         GoneCase{"DeletedChanged", false, "c\nEnter\nq\n", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A save by root (or by anyone) keeps the files' owner, group and mode.
TEST(SharedFiles, OwnerGroupAndModeAreKept)
{
    if (!root())
        GTEST_SKIP() << "giving files to another user needs root";
    const Saved expected = reference_run(CHANGE_BOTH);
    Install in = library_install();
    ASSERT_EQ(::chown(library_path(in).c_str(), OTHER_UID, OTHER_GID), 0);
    ASSERT_EQ(::chmod(library_path(in).c_str(), 0640), 0);
    ASSERT_EQ(::chown(in.course.c_str(), OTHER_UID, OTHER_GID), 0);
    ASSERT_EQ(::chmod(in.course.c_str(), 0604), 0);
    const RunResult r = run_filledit(in, CHANGE_BOTH);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_bytes(library_path(in)), expected.library);
    EXPECT_EQ(read_bytes(in.course), expected.course);
    for (const auto& [path, mode] : {std::pair{library_path(in), 0640u}, {in.course, 0604u}}) {
        const struct stat info = stat_of(path);
        EXPECT_EQ(info.st_uid, OTHER_UID) << path;
        EXPECT_EQ(info.st_gid, OTHER_GID) << path;
        EXPECT_EQ(info.st_mode & 07777, mode) << path;
    }
    // The backups are the owner's too, so that the author can go back.
    for (const std::string& path : {in.work_dir + "/TALVO.FBK", in.course_dir + "/DEMO.CBK"}) {
        const struct stat info = stat_of(path);
        EXPECT_EQ(info.st_uid, OTHER_UID) << path;
        EXPECT_EQ(info.st_gid, OTHER_GID) << path;
    }
    remove_install(in);
}

// A user who may write a file but not give a new one its owner (another author's
// library): the file is rewritten in place, and stays the other author's.
TEST(SharedFiles, AnotherUsersFileIsRewrittenInPlace)
{
    if (!root())
        GTEST_SKIP() << "running as another user needs root";
    const Saved expected = reference_run(CHANGE_BOTH);
    Install in = library_install();
    ASSERT_EQ(::chown(library_path(in).c_str(), OTHER_GID, OTHER_GID), 0);
    ASSERT_EQ(::chmod(library_path(in).c_str(), 0666), 0);
    ASSERT_EQ(::chown(in.course.c_str(), OTHER_UID, OTHER_UID), 0);
    ::chmod(in.work_dir.c_str(), 0777);
    ::chmod(in.course_dir.c_str(), 0777);
    const ino_t inode = stat_of(library_path(in)).st_ino;
    const RunResult r = run_as_other_user(in, CHANGE_BOTH);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_bytes(library_path(in)), expected.library);
    EXPECT_EQ(read_bytes(in.course), expected.course);
    const struct stat info = stat_of(library_path(in));
    EXPECT_EQ(info.st_ino, inode);
    EXPECT_EQ(info.st_uid, OTHER_GID);
    EXPECT_EQ(info.st_mode & 07777, 0666u);
    EXPECT_EQ(stat_of(in.course).st_uid, OTHER_UID);
    // Only the backups are new; the copy taken before the rewrite is gone.
    EXPECT_EQ(read_bytes(in.work_dir + "/TALVO.FBK"), library_bytes(5, LIBRARY_TAIL));
    for (const std::string& e : list_tree(in.drive_c))
        EXPECT_EQ(e.find(".tmp"), std::string::npos) << e;
    remove_install(in);
}

// A library with a second name (a hard link) keeps it: both names show the new file.
TEST(SharedFiles, HardLinksAreKept)
{
    const Saved expected = reference_run(CHANGE_BOTH);
    Install in = library_install();
    const std::string other_name = in.work_dir + "/SHARED.FIL";
    ASSERT_EQ(::link(library_path(in).c_str(), other_name.c_str()), 0);
    const RunResult r = run_filledit(in, CHANGE_BOTH);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_bytes(library_path(in)), expected.library);
    EXPECT_EQ(read_bytes(other_name), expected.library);
    EXPECT_EQ(stat_of(other_name).st_ino, stat_of(library_path(in)).st_ino);
    EXPECT_EQ(stat_of(other_name).st_nlink, 2u);
    EXPECT_EQ(read_bytes(in.work_dir + "/TALVO.FBK"), library_bytes(5, LIBRARY_TAIL));
    remove_install(in);
}

struct ProtectedCase {
    const char* name;
    bool library; // else the course file
    const char* side;
};
// (The library is opened for writing at start, so one without write permission stops
// the run at once, for root as for anyone: see WriteProtectedLibrary below.)

void PrintTo(const ProtectedCase& c, std::ostream* os)
{
    *os << c.name;
}

class WriteProtected : public testing::TestWithParam<ProtectedCase> {};

// A file without write permission is not replaced, even by root: status 4, the file
// named, the session's version beside it.
TEST_P(WriteProtected, IsNotReplaced)
{
    const ProtectedCase& c = GetParam();
    const Saved expected = reference_run(CHANGE_BOTH);
    Install in = library_install();
    const std::string path = c.library ? library_path(in) : in.course;
    const Bytes before = read_bytes(path);
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    const RunResult r = run_filledit(in, CHANGE_BOTH);
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_EQ(read_bytes(path), before);
    EXPECT_EQ(stat_of(path).st_mode & 07777, 0444u);
    const std::string folder = c.library ? in.work_dir : in.course_dir;
    EXPECT_EQ(read_bytes(folder + "/" + c.side), c.library ? expected.library : expected.course);
    EXPECT_NE(r.err.find("write-protected"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.side), std::string::npos) << r.err;
    // The other file is saved as usual.
    EXPECT_EQ(read_bytes(c.library ? in.course : library_path(in)),
              c.library ? expected.course : expected.library);
    remove_install(in);
}

INSTANTIATE_TEST_SUITE_P(Mode0444, WriteProtected,
                         testing::Values(ProtectedCase{"Course", false, "DEMO.C01"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A library without write permission cannot be opened for reading and writing: the run
// stops at start with the library's message, for root too, and nothing is written.
TEST(SharedFiles, WriteProtectedLibraryStopsTheRunAtStart)
{
    Install in = library_install();
    ASSERT_EQ(::chmod(library_path(in).c_str(), 0444), 0);
    const std::vector<std::string> before = list_tree(in.drive_c);
    const Bytes course = read_bytes(in.course);
    const RunResult r = run_filledit(in, CHANGE_BOTH);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find(fatal_screen("Error creating fill library")), std::string::npos);
    EXPECT_EQ(read_bytes(library_path(in)), library_bytes(5, LIBRARY_TAIL));
    EXPECT_EQ(read_bytes(in.course), course);
    EXPECT_EQ(list_tree(in.drive_c), before);
    remove_install(in);
}

// Writable files in folders that take no new file (0555) are saved in place, as the
// original did, after a copy of each old file elsewhere, which is removed after.
TEST(SharedFiles, FoldersThatTakeNoNewFileStillSave)
{
    if (!root())
        GTEST_SKIP() << "running as another user needs root";
    const Saved expected = reference_run(CHANGE_BOTH);
    Install in = library_install();
    const std::string tmp = in.root + "/tmp";
    ::mkdir(tmp.c_str(), 0777);
    ::chmod(tmp.c_str(), 0777);
    for (const std::string& f : {library_path(in), in.course})
        ASSERT_EQ(::chown(f.c_str(), OTHER_UID, OTHER_UID), 0);
    ::chmod(in.work_dir.c_str(), 0555);
    ::chmod(in.course_dir.c_str(), 0555);
    const std::vector<std::string> before = list_tree(in.drive_c);
    const RunResult r = run_as_other_user(in, CHANGE_BOTH, {{"TMPDIR", tmp}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_bytes(library_path(in)), expected.library);
    EXPECT_EQ(read_bytes(in.course), expected.course);
    EXPECT_EQ(list_tree(in.drive_c), before);
    EXPECT_TRUE(list_tree(tmp).empty()) << testing::PrintToString(list_tree(tmp));
    ::chmod(in.work_dir.c_str(), 0755);
    ::chmod(in.course_dir.c_str(), 0755);
    remove_install(in);
}

// One step back: each save keeps the file as it was before it, once; a session that
// changes nothing writes nothing, so the step back stays.
TEST(SharedFiles, BackupsKeepOneGeneration)
{
    const Saved first = reference_run(CHANGE_BOTH);
    Install in = library_install();
    const Bytes old_library = read_bytes(library_path(in));
    const Bytes old_course = read_bytes(in.course);
    EXPECT_EQ(run_filledit(in, CHANGE_BOTH).status, 0);
    EXPECT_EQ(read_bytes(in.work_dir + "/TALVO.FBK"), old_library);
    EXPECT_EQ(read_bytes(in.course_dir + "/DEMO.CBK"), old_course);
    EXPECT_EQ(run_filledit(in, "q\n").status, 0);
    EXPECT_EQ(read_bytes(library_path(in)), first.library);
    EXPECT_EQ(read_bytes(in.work_dir + "/TALVO.FBK"), old_library);
    EXPECT_EQ(run_filledit(in, "d\ny\nq\n").status, 0);
    EXPECT_EQ(read_bytes(in.work_dir + "/TALVO.FBK"), first.library);
    EXPECT_EQ(read_bytes(in.course_dir + "/DEMO.CBK"), old_course);
    remove_install(in);
}

// Temporary files of killed saves are removed at the next save in their folder: only
// those with this program's own names that no live save holds locked. Files of other
// programs that merely look like temporaries, and the old "PID" names (which a PID
// namespace or a network folder could share), are never touched, by filledit or by
// fillib in the folders it writes into.
TEST(SharedFiles, StaleTemporaryFilesAreRemoved)
{
    Install in = library_install();
    const pid_t dead = ::fork();
    if (dead == 0)
        ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    const std::string d = std::to_string(dead);
    const std::string own = ".filledit-0123456789abcdef.tmp";
    const std::vector<std::string> stale = {in.work_dir + "/.TALVO.FIL" + own,
                                            in.work_dir +
                                                "/.TALVO.FBK.filledit-00000000ffffffff.tmp",
                                            in.course_dir + "/.DEMO.CRS" + own};
    const std::string held = in.work_dir + "/.TALVO.FIL.filledit-aaaaaaaaaaaaaaaa.tmp";
    const std::vector<std::string> kept = {in.work_dir + "/.TALVO.FIL." + d + "-0.tmp",
                                           in.work_dir + "/.notes.2024-1.tmp",
                                           in.work_dir + "/.backup.tar.31337-2.tmp",
                                           in.work_dir + "/.notes.tmp",
                                           in.work_dir + "/.TALVO.FIL.x-0.tmp",
                                           in.work_dir + "/.TALVO.FIL.filledit-0123.tmp",
                                           held};
    for (const std::string& f : stale)
        write_bytes(f, {1, 2, 3});
    for (const std::string& f : kept)
        write_bytes(f, {1, 2, 3});
    // A save under way in another process holds its temporary locked.
    const int holder = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    EXPECT_EQ(run_filledit(in, "m\nf\nEsc\nq\n").status, 0);
    for (const std::string& f : stale)
        EXPECT_FALSE(file_exists(f)) << f;
    for (const std::string& f : kept)
        EXPECT_TRUE(file_exists(f)) << f;
    ::close(holder);

    // fillib writing a picture into a folder of another program's files.
    const std::string pictures = in.root + "/pictures";
    ::mkdir(pictures.c_str(), 0755);
    const std::vector<std::string> theirs = {pictures + "/.notes.2024-1.tmp",
                                             pictures + "/.backup.tar.31337-2.tmp",
                                             pictures + "/.x.png." + d + "-0.tmp"};
    for (const std::string& f : theirs)
        write_bytes(f, {4, 5, 6});
    const RunResult r =
        run_fillib(in, in.work_dir, {"export", "TALVO.FIL", pictures + "/x.png", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    for (const std::string& f : theirs)
        EXPECT_EQ(read_bytes(f), (Bytes{4, 5, 6})) << f;
    remove_install(in);
}

// ---- fillib ------------------------------------------------------------------------

// fillib holds a lock over its read-modify-write: it waits for another holder, and one
// that died holds nothing.
TEST(FillibLock, WaitsForTheHolderAndNeverForTheDead)
{
    Install in = library_install();
    const int held = ::open(library_path(in).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    SpawnOptions o;
    o.program = FILLIB_BIN;
    o.folder = in.work_dir;
    const Running running = start_filledit(in, "", {"invert", "TALVO.FIL", "1"}, {}, o);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(read_bytes(library_path(in)), library_bytes(5, LIBRARY_TAIL)) << "did not wait";
    ::close(held);
    const RunResult r = finish_filledit(running);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(read_bytes(library_path(in)), library_bytes(5, LIBRARY_TAIL));

    // A holder killed with the lock in hand.
    const pid_t holder = ::fork();
    if (holder == 0) {
        const int fd = ::open(library_path(in).c_str(), O_RDONLY);
        ::flock(fd, LOCK_EX);
        ::raise(SIGKILL);
    }
    ::waitpid(holder, nullptr, 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run_fillib(in, in.work_dir, {"invert", "TALVO.FIL", "1"}).status, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(read_bytes(library_path(in)), library_bytes(5, LIBRARY_TAIL));
    remove_install(in);
}

// No fillib command writes over one of its inputs, by whatever name, and sheet writes
// only PNG files.
TEST(FillibOutputs, NeverGoOverAnInput)
{
    Install in = library_install();
    ASSERT_EQ(::symlink("TALVO.FIL", (in.work_dir + "/LINK.pbm").c_str()), 0);
    ASSERT_EQ(::link(in.course.c_str(), (in.work_dir + "/HARD.png").c_str()), 0);
    ASSERT_EQ(::link(library_path(in).c_str(), (in.work_dir + "/SAME.png").c_str()), 0);
    const std::string course = in.course;
    const std::vector<std::vector<std::string>> commands = {
        {"sheet", "TALVO.FIL", "TALVO.FIL"}, {"sheet", "--course", course, course},
        {"sheet", "TALVO.FIL", course},      {"sheet", "TALVO.FIL", "SAME.png"},
        {"export", "TALVO.FIL", "LINK.pbm"}, {"export", "--course", course, "HARD.png", "1"}};
    const Bytes library = read_bytes(library_path(in));
    const Bytes course_bytes_before = read_bytes(in.course);
    const std::vector<std::string> before = list_tree(in.drive_c);
    for (const std::vector<std::string>& command : commands) {
        const RunResult r = run_fillib(in, in.work_dir, command);
        EXPECT_EQ(r.status, 1) << testing::PrintToString(command) << r.err;
        EXPECT_EQ(read_bytes(library_path(in)), library) << testing::PrintToString(command);
        EXPECT_EQ(read_bytes(in.course), course_bytes_before) << testing::PrintToString(command);
        EXPECT_EQ(list_tree(in.drive_c), before) << testing::PrintToString(command);
    }
    remove_install(in);
}

// Nor over a library or course file that it does not read: --format lets any name take
// a picture, so the file is told by its kind (a library's content, a library's or
// course's name or side name), not by the extension asked for.
TEST(FillibOutputs, NeverGoOverAnotherLibraryOrCourse)
{
    Install in = library_install();
    const std::string course = in.course;
    const Bytes library = read_bytes(library_path(in));
    write_bytes(in.work_dir + "/TALVO.FBK", library);
    write_bytes(in.work_dir + "/OLD.png", library);
    write_bytes(in.work_dir + "/COPY.CRS", read_bytes(course));
    const std::vector<std::vector<std::string>> commands = {
        {"export", "--course", course, "TALVO.FIL", "--format", "png", "1"},
        {"export", "TALVO.FIL", "TALVO.FBK", "--format", "png", "1"},
        {"export", "TALVO.FIL", "COPY.CRS", "--format", "pbm", "1"},
        {"sheet", "--course", course, "OLD.png"}};
    const std::vector<std::string> before = list_tree(in.drive_c);
    const Bytes course_before = read_bytes(course);
    for (const std::vector<std::string>& command : commands) {
        const RunResult r = run_fillib(in, in.work_dir, command);
        EXPECT_EQ(r.status, 1) << testing::PrintToString(command) << r.err;
        EXPECT_NE(r.err.find("is a library or course file"), std::string::npos) << r.err;
        EXPECT_EQ(read_bytes(library_path(in)), library) << testing::PrintToString(command);
        EXPECT_EQ(read_bytes(in.work_dir + "/TALVO.FBK"), library);
        EXPECT_EQ(read_bytes(in.work_dir + "/OLD.png"), library);
        EXPECT_EQ(read_bytes(in.work_dir + "/COPY.CRS"), course_before);
        EXPECT_EQ(list_tree(in.drive_c), before) << testing::PrintToString(command);
    }
    // A picture of its own earlier export is still replaced.
    EXPECT_EQ(run_fillib(in, in.work_dir, {"export", "TALVO.FIL", "one.png", "1"}).status, 0);
    EXPECT_EQ(run_fillib(in, in.work_dir, {"export", "TALVO.FIL", "one.png", "2"}).status, 0);
    remove_install(in);
}

// fillib on a write-protected library: nothing replaced, its version beside, status 1;
// on a writable one the old file is kept as the backup.
TEST(FillibSaves, WriteProtectedGoesBesideAndABackupIsKept)
{
    Install in = library_install();
    const Bytes old = read_bytes(library_path(in));
    ASSERT_EQ(::chmod(library_path(in).c_str(), 0444), 0);
    RunResult r = run_fillib(in, in.work_dir, {"invert", "TALVO.FIL", "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("write-protected"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("TALVO.F01"), std::string::npos) << r.err;
    EXPECT_EQ(read_bytes(library_path(in)), old);
    const Bytes inverted = read_bytes(in.work_dir + "/TALVO.F01");
    ASSERT_EQ(inverted.size(), old.size());
    for (size_t i = 0; i < old.size(); ++i)
        EXPECT_EQ(inverted[i], (i >= 2 && i < 34) ? uint8_t(~old[i]) : old[i]) << i;
    ASSERT_EQ(::chmod(library_path(in).c_str(), 0644), 0);
    r = run_fillib(in, in.work_dir, {"invert", "TALVO.FIL", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_bytes(library_path(in)), inverted);
    EXPECT_EQ(read_bytes(in.work_dir + "/TALVO.FBK"), old);
    remove_install(in);
}

// A huge XBM is refused at once with a true message, in little memory, instead of
// taking tens of bytes per byte read; nothing ends on an uncaught exception.
TEST(FillibHugeXbm, IsRefusedWithATrueMessageInLittleMemory)
{
    Install in = library_install();
    struct Case {
        size_t values;
        const char* says;
    };
    for (const Case& c : {Case{3u << 20, "more than 32 values"},         // about 15 MB
                          Case{13u << 20, "bytes, more than an XBM"}}) { // about 64 MB
        std::string text = "#define a_width 16\n#define a_height 16\nstatic char a_bits[] = {";
        text.reserve(text.size() + c.values * 5 + 8);
        for (size_t i = 0; i < c.values; ++i)
            text += "0x00,";
        text += "};\n";
        write_bytes(in.root + "/huge.xbm", Bytes(text.begin(), text.end()));
        std::vector<std::string> args = {"import", "TALVO.FIL", in.root + "/huge.xbm"};
#if !defined(__SANITIZE_ADDRESS__)
        // Under a memory limit of a few times the file (the sanitizers need far more).
        args.insert(args.begin(), {"--as=" + std::to_string(512u << 20), FILLIB_BIN});
        SpawnOptions o;
        o.program = "/usr/bin/prlimit";
#else
        SpawnOptions o;
        o.program = FILLIB_BIN;
#endif
        o.folder = in.work_dir;
        const RunResult r = finish_filledit(start_filledit(in, "", args, {}, o));
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(read_bytes(library_path(in)), library_bytes(5, LIBRARY_TAIL));
    }
    remove_install(in);
}

// A second session on the same library is told at start that another one is open.
TEST(SharedFiles, ASecondSessionIsWarnedAtStart)
{
    Install in = library_install();
    PipedSession a = start_piped_session(in, "Right\n");
    const RunResult b = run_filledit(in, "q\n");
    EXPECT_EQ(b.status, 0) << b.err;
    EXPECT_NE(b.err.find("another filledit session is working on ..\\WORK\\TALVO.FIL"),
              std::string::npos)
        << b.err;
    const RunResult r = end_piped_session(a, "q\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Alone again: no word.
    EXPECT_EQ(run_filledit(in, "q\n").err, "");
    remove_install(in);
}

// ---- nothing lost, no one else's file touched -------------------------------------

namespace {

const char* const MODIFY_FIRST = "m\nf\nEsc\nq\n"; // pattern 1 changed, then Quit

} // namespace

// A shared sticky folder (1777) with two authors: the library is A's, its backup B's
// from B's last save. A's save goes through; B's backup stays as it is, byte for byte,
// and A's old version is kept in A's recovery folder, which a note names.
TEST(NothingLost, ABackupOfAnotherAuthorNeverStopsTheOwnersSave)
{
    if (!root())
        GTEST_SKIP() << "two authors need root to be had";
    const uid_t a = OTHER_UID, b = OTHER_UID + 1;
    const Saved expected = reference_run(MODIFY_FIRST);
    Install in = library_install();
    ::chmod(in.work_dir.c_str(), 01777);
    ::chmod(in.course_dir.c_str(), 0777);
    const std::string backup = in.work_dir + "/TALVO.FBK";
    write_bytes(backup, {'B', '\'', 's'});
    ASSERT_EQ(::chown(backup.c_str(), b, b), 0);
    ASSERT_EQ(::chown(library_path(in).c_str(), a, a), 0);
    ASSERT_EQ(::chown(in.course.c_str(), a, a), 0);
    const Bytes old_library = read_bytes(library_path(in));
    const RunResult r = run_as_user(a, in, MODIFY_FIRST);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_bytes(library_path(in)), expected.library);
    EXPECT_EQ(stat_of(library_path(in)).st_uid, a);
    EXPECT_EQ(read_bytes(backup), (Bytes{'B', '\'', 's'}));
    EXPECT_EQ(stat_of(backup).st_uid, b);
    const std::vector<std::string> kept = recovered_in(in.root + "/state-" + std::to_string(a));
    ASSERT_EQ(kept.size(), 1u) << r.err;
    EXPECT_EQ(read_bytes(kept[0]), old_library);
    EXPECT_NE(r.err.find("its backup TALVO.FBK cannot be written"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(kept[0]), std::string::npos) << r.err;
    remove_install(in);
}

// With every side name from TALVO.F01 to TALVO.F99 taken, a session whose library was
// changed meanwhile keeps its version in the recovery folder, and says its full path;
// the other writer's library and the 99 files stay byte for byte.
TEST(NothingLost, SideNamesExhaustedGoToTheRecoveryFolder)
{
    Install in = library_install();
    std::vector<Bytes> sides;
    for (int n = 1; n <= 99; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "/TALVO.F%02d", n);
        sides.push_back({uint8_t(n), 0, 'x'});
        write_bytes(in.work_dir + name, sides.back());
    }
    PipedSession session = start_piped_session(in, "Right\nLeft\n");
    const Bytes theirs = library_bytes(3);
    write_bytes(library_path(in) + ".new", theirs);
    ::rename((library_path(in) + ".new").c_str(), library_path(in).c_str());
    const RunResult r = end_piped_session(session, "d\ny\nq\n");
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_EQ(read_bytes(library_path(in)), theirs);
    for (int n = 1; n <= 99; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "/TALVO.F%02d", n);
        EXPECT_EQ(read_bytes(in.work_dir + name), sides[size_t(n - 1)]) << name;
    }
    const std::vector<std::string> kept = recovered_in(in.root + "/state");
    ASSERT_EQ(kept.size(), 1u) << r.err;
    // Pattern 1 deleted: the count 4, patterns 2 to 5, then the old bytes beyond that head.
    const Bytes old = library_bytes(5, LIBRARY_TAIL);
    Bytes mine = {4, 0};
    mine.insert(mine.end(), old.begin() + 2 + 32, old.begin() + 2 + 5 * 32);
    mine.insert(mine.end(), old.begin() + 2 + 4 * 32, old.end());
    EXPECT_EQ(read_bytes(kept[0]), mine);
    EXPECT_EQ(kept[0].rfind(in.root + "/state/filledit/recovered/TALVO.FIL.", 0), 0u) << kept[0];
    EXPECT_NE(r.err.find("this session's library was saved as " + kept[0]), std::string::npos)
        << r.err;
    // Its record names the library it is a version of.
    const Bytes origin = read_bytes(kept[0] + ".origin");
    const std::string record(origin.begin(), origin.end());
    EXPECT_NE(record.find("file " + fs::canonical(library_path(in)).string() + "\n"),
              std::string::npos)
        << record;
    remove_install(in);
}

// fillib changing a side version (TALVO.F01) leaves the library's own backup TALVO.FBK
// byte for byte; the side version's old bytes go to the recovery folder.
TEST(NothingLost, FillibOnASideVersionLeavesTheLibrarysBackup)
{
    Install in = library_install();
    const std::string backup = in.work_dir + "/TALVO.FBK";
    const std::string side = in.work_dir + "/TALVO.F01";
    write_bytes(backup, library_bytes(4));
    write_bytes(side, library_bytes(6));
    const RunResult r = run_fillib(in, in.work_dir, {"invert", "TALVO.F01", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_bytes(backup), library_bytes(4));
    EXPECT_NE(read_bytes(side), library_bytes(6));
    const std::vector<std::string> kept = recovered_in(in.root + "/state");
    ASSERT_EQ(kept.size(), 1u) << r.err;
    EXPECT_EQ(read_bytes(kept[0]), library_bytes(6));
    EXPECT_NE(r.err.find(kept[0]), std::string::npos) << r.err;
    remove_install(in);
}

// A library whose time alone changed during the session (touch, a backup tool putting
// times back, a sync program) is no other program's change: it is saved, status 0.
TEST(NothingLost, AChangeOfTimeAloneIsNoConflict)
{
    const Saved expected = reference_run(MODIFY_FIRST);
    Install in = library_install();
    PipedSession session = start_piped_session(in, "Right\nLeft\n");
    struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, library_path(in).c_str(), times, 0), 0);
    const RunResult r = end_piped_session(session, "m\nf\nEsc\nq\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_bytes(library_path(in)), expected.library);
    EXPECT_FALSE(file_exists(in.work_dir + "/TALVO.F01"));
    remove_install(in);
}

// Readers of ours never act on a half-written file: a save rewriting a library in place
// holds its lock until the last byte is synced, and both the editor's load and fillib
// read under a shared lock. Here the "save" is cut in two by a pause: a library of 6
// patterns half written over one of 5 (the count says 6, the file ends inside pattern 6).
TEST(NothingLost, ReadersWaitForARewriteInPlaceToEnd)
{
    Install in = library_install();
    const Bytes whole = library_bytes(6);
    const size_t half = 2 + 5 * 32 + 16;
    for (const char* reader : {"fillib", "filledit"}) {
        SCOPED_TRACE(reader);
        write_bytes(library_path(in), library_bytes(5));
        const int fd = ::open(library_path(in).c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        ASSERT_EQ(::pwrite(fd, whole.data(), half, 0), ssize_t(half));
        SpawnOptions o;
        std::vector<std::string> args = {"cXDEMO"};
        if (std::string(reader) == "fillib") {
            o.program = FILLIB_BIN;
            o.folder = in.work_dir;
            args = {"check", "TALVO.FIL"};
        }
        const Running running = start_filledit(in, "q\n", args, {}, o);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        ASSERT_EQ(::pwrite(fd, whole.data() + half, whole.size() - half, off_t(half)),
                  ssize_t(whole.size() - half));
        ::fsync(fd);
        ::close(fd); // the lock goes with it
        const RunResult r = finish_filledit(running);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        if (std::string(reader) == "fillib") {
            EXPECT_NE(r.out.find("a sound library of 6 patterns"), std::string::npos) << r.out;
        }
        EXPECT_EQ(read_bytes(library_path(in)), whole);
    }
    remove_install(in);
}

namespace {

// The value of extended attribute `name` of the file at `path`; "-" when it has none.
std::string attribute(const std::string& path, const char* name)
{
    char value[512];
    const ssize_t got = ::getxattr(path.c_str(), name, value, sizeof value);
    return got < 0 ? "-" : std::string(value, size_t(got));
}

} // namespace

// A library with an ACL (a named author may write it; the mask holds the group back)
// and a user attribute keeps both across a save, whether it is replaced by a new file
// or rewritten in place; its mode too.
TEST(NothingLost, AclsAndExtendedAttributesAreKept)
{
    const Saved expected = reference_run(MODIFY_FIRST);
    for (bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "rewritten in place" : "replaced");
        Install in = library_install();
        const std::string lib = library_path(in);
        ::chmod(lib.c_str(), 0640);
        const std::string acl = "setfacl -m u:1234:rw-,m::r-- " + lib + " 2>/dev/null";
        const std::string attr = "setfattr -n user.note -v kept " + lib + " 2>/dev/null";
        if (std::system(acl.c_str()) != 0 || std::system(attr.c_str()) != 0) {
            remove_install(in);
            GTEST_SKIP() << "no setfacl/setfattr, or a file system without ACLs here";
        }
        if (linked) {
            ASSERT_EQ(::link(lib.c_str(), (in.root + "/OTHER.FIL").c_str()), 0);
        }
        const std::string acl_before = attribute(lib, "system.posix_acl_access");
        const mode_t mode_before = stat_of(lib).st_mode & 07777;
        ASSERT_NE(acl_before, "-");
        const RunResult r = run_filledit(in, MODIFY_FIRST);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_bytes(lib), expected.library);
        EXPECT_EQ(attribute(lib, "system.posix_acl_access"), acl_before);
        EXPECT_EQ(attribute(lib, "user.note"), "kept");
        EXPECT_EQ(stat_of(lib).st_mode & 07777, mode_before);
        remove_install(in);
    }
}
