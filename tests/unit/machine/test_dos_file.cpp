// Tests of DOS paths on the host (drive mapping, matching without regard to case,
// "..", host paths) and of the safe save at a DOS path (dos_save, through
// replace_head), including every failure the file layer can be made to give.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#include "machine/dos_file.h"
#include "tests/unit/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Replaces the file at `dos_path` safely with `head` and the old file's bytes beyond
// it (read from `old_file` when given): dos_save with the request the editor's saves
// make; false with `error`.
bool replace_head(const char* dos_path, const void* head, size_t head_size, FILE* old_file,
                  std::string& error)
{
    SaveRequest request;
    request.head = head;
    request.head_size = head_size;
    request.old_stream = old_file;
    SaveResult result;
    if (dos_save(dos_path, request, result))
        return true;
    error = result.error;
    return false;
}

class DosFile : public TempFolder {
protected:
    fs::path drive_c;

    void SetUp() override
    {
        TempFolder::SetUp();
        drive_c = map_drive('C', "c");
        write_file(drive_c / "TALVO" / "demo.crs", "course");
        fs::create_directories(drive_c / "TALVO" / "Sub");
        fs::create_directories(root / "course");
        fs::create_directories(root / "work");
        write_file(drive_c / "dup" / "ABC", "upper");
        write_file(drive_c / "dup" / "abc", "lower");
        fs::current_path(root / "course");
    }

    // Same place on disk (for a missing file: same folder and same name as written).
    static void expect_same(const std::string& got, const fs::path& expected)
    {
        EXPECT_EQ(fs::weakly_canonical(got), fs::weakly_canonical(expected)) << got;
        EXPECT_EQ(fs::path(got).filename(), expected.filename()) << got;
    }
};

struct ResolveCase {
    const char* dos_path;
    const char* expected; // below the test folder; null: cannot be resolved
};

TEST_F(DosFile, ResolvesDrivesCaseFoldersAndDots)
{
    const ResolveCase cases[] = {
        {"C:\\TALVO\\DEMO.CRS", "c/TALVO/demo.crs"},
        {"c:\\talvo\\demo.crs", "c/TALVO/demo.crs"},
        {"C:\\TALVO\\SUB\\..\\DEMO.CRS", "c/TALVO/demo.crs"},
        {"C:\\TALVO\\.\\\\NEW.Fil", "c/TALVO/NEW.Fil"},      // new file: as written
        {"C:\\..\\..\\TALVO\\DEMO.CRS", "c/TALVO/demo.crs"}, // ".." stops at the root
        {"C:TALVO\\DEMO.CRS", "c/TALVO/demo.crs"},
        {"\\TALVO\\DEMO.CRS", "c/TALVO/demo.crs"}, // no drive: C:
        {"C:\\TALVO\\", "c/TALVO"},
        {"C:\\", "c"},
        {"C:\\DUP\\ABC", "c/dup/ABC"}, // exact spelling first
        {"C:\\DUP\\abc", "c/dup/abc"},
        {"C:\\DUP\\Abc", "c/dup/ABC"}, // else the first in byte order
        {"..\\WORK\\TALVO.FIL", "work/TALVO.FIL"},
        {".\\TALVO.FIL", "course/TALVO.FIL"},
        {"DEMO.CRS", "course/DEMO.CRS"},
        {"C:\\MISSING\\NEW.FIL", nullptr},   // a folder on the way is missing
        {"C:\\TALVO\\DEMO.CRS\\X", nullptr}, // a file is no folder
        {"D:\\TALVO.CFG", nullptr},          // drive not mapped
        {"", nullptr},
    };
    for (const ResolveCase& c : cases) {
        std::string host;
        bool resolved = dos_resolve(c.dos_path, host);
        if (c.expected == nullptr) {
            EXPECT_FALSE(resolved) << c.dos_path << " -> " << host;
        } else {
            ASSERT_TRUE(resolved) << c.dos_path;
            expect_same(host, root / c.expected);
        }
    }
}

TEST_F(DosFile, HostPathIsTakenAsItStands)
{
    std::string host;
    ASSERT_TRUE(dos_resolve("/no/such/Folder/File.CFG", host));
    EXPECT_EQ(host, "/no/such/Folder/File.CFG");
    ASSERT_TRUE(dos_resolve("../work/x", host));
    EXPECT_EQ(host, "../work/x");
}

TEST_F(DosFile, DriveMappingWithTrailingSlashAndOtherLetters)
{
    setenv("TALVO_DRIVE_C", (drive_c.string() + "/").c_str(), 1);
    fs::path e = map_drive('E', "e");
    write_file(e / "x.dat", "x");
    std::string host;
    ASSERT_TRUE(dos_resolve("C:\\TALVO\\DEMO.CRS", host));
    expect_same(host, drive_c / "TALVO" / "demo.crs");
    ASSERT_TRUE(dos_resolve("e:\\X.DAT", host));
    expect_same(host, e / "x.dat");
    setenv("TALVO_DRIVE_E", "", 1);
    EXPECT_FALSE(dos_resolve("E:\\X.DAT", host));
}

TEST_F(DosFile, ExistsAndOpen)
{
    EXPECT_TRUE(dos_exists("C:\\TALVO\\DEMO.CRS"));
    EXPECT_TRUE(dos_exists("..\\WORK")); // a folder passes
    EXPECT_FALSE(dos_exists("..\\WORK\\TALVO.FIL"));
    EXPECT_FALSE(dos_exists("D:\\TALVO.CFG"));

    FILE* file = dos_fopen("c:\\Talvo\\Demo.Crs", "rb");
    ASSERT_NE(file, nullptr);
    char text[16] = {};
    EXPECT_EQ(std::fread(text, 1, sizeof text, file), 6u);
    EXPECT_STREQ(text, "course");
    EXPECT_EQ(std::fclose(file), 0);

    file = dos_fopen("..\\WORK\\New.Dat", "wb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(std::fwrite("abc", 1, 3, file), 3u);
    EXPECT_EQ(std::fclose(file), 0);
    EXPECT_EQ(read_file(root / "work" / "New.Dat"), "abc");

    EXPECT_EQ(dos_fopen("..\\WORK", "rb"), nullptr); // a folder is not a file
    EXPECT_EQ(dos_fopen("D:\\TALVO.CFG", "rb"), nullptr);
    EXPECT_EQ(dos_fopen("MISSING.CRS", "rb"), nullptr);
    EXPECT_EQ(dos_fopen("MISSING.CRS", "r+b"), nullptr);
}

// --- dos_replace_head --------------------------------------------------------------

TEST_F(DosFile, ReplaceHeadKeepsTheTail)
{
    write_file("LIB.FIL", "0123456789");
    std::string error;
    ASSERT_TRUE(replace_head("lib.fil", "AB", 2, nullptr, error)) << error;
    EXPECT_EQ(read_file("LIB.FIL"), "AB23456789");
    EXPECT_EQ(list("."), std::vector<std::string>{"LIB.FIL"});
}

TEST_F(DosFile, ReplaceHeadLongerThanTheOldFileGivesTheHead)
{
    write_file("LIB.FIL", "012");
    std::string error;
    ASSERT_TRUE(replace_head("LIB.FIL", "ABCDE", 5, nullptr, error)) << error;
    EXPECT_EQ(read_file("LIB.FIL"), "ABCDE");
}

TEST_F(DosFile, ReplaceHeadTakesTheTailFromTheOpenFile)
{
    write_file("LIB.FIL", counting_bytes(30000));
    FILE* old_file = dos_fopen("LIB.FIL", "r+b");
    ASSERT_NE(old_file, nullptr);
    char first[4];
    ASSERT_EQ(std::fread(first, 1, 4, old_file), 4u); // wherever the stream stands
    std::string head(100, 'H');
    std::string error;
    ASSERT_TRUE(replace_head("LIB.FIL", head.data(), head.size(), old_file, error)) << error;
    std::fclose(old_file);
    EXPECT_EQ(read_file("LIB.FIL"), head + counting_bytes(30000).substr(100));
}

TEST_F(DosFile, ReplaceHeadMakesAMissingFileWithTheUsualMode)
{
    mode_t old_mask = umask(027);
    std::string error;
    bool ok = replace_head("..\\WORK\\TALVO.FIL", "new", 3, nullptr, error);
    umask(old_mask);
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(list(root / "work"), std::vector<std::string>{"TALVO.FIL"});
    EXPECT_EQ(read_file(root / "work" / "TALVO.FIL"), "new");
    struct stat info;
    ASSERT_EQ(stat((root / "work" / "TALVO.FIL").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(DosFile, ReplaceHeadKeepsPermissions)
{
    // (A file without any write bit is not replaced: see the write-protection tests.)
    for (mode_t mode : {0600u, 0640u, 0604u, 0755u}) {
        write_file("LIB.FIL", "0123");
        ASSERT_EQ(chmod("LIB.FIL", mode), 0);
        std::string error;
        ASSERT_TRUE(replace_head("LIB.FIL", "A", 1, nullptr, error)) << error;
        struct stat info;
        ASSERT_EQ(stat("LIB.FIL", &info), 0);
        EXPECT_EQ(info.st_mode & 07777, mode);
        EXPECT_EQ(read_file("LIB.FIL"), "A123");
        ASSERT_EQ(chmod("LIB.FIL", 0644), 0);
    }
}

TEST_F(DosFile, ReplaceHeadThroughASymlinkReplacesTheTarget)
{
    write_file(root / "store" / "real.fil", "0123456789");
    ASSERT_EQ(symlink("../store/real.fil", "LINK.FIL"), 0);
    std::string error;
    ASSERT_TRUE(replace_head("link.fil", "AB", 2, nullptr, error)) << error;
    struct stat info;
    ASSERT_EQ(lstat("LINK.FIL", &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(fs::read_symlink("LINK.FIL"), "../store/real.fil");
    EXPECT_EQ(read_file(root / "store" / "real.fil"), "AB23456789");
    EXPECT_EQ(list("."), std::vector<std::string>{"LINK.FIL"});
    EXPECT_EQ(list(root / "store"), std::vector<std::string>{"real.fil"});
}

TEST_F(DosFile, ReplaceHeadThroughADanglingSymlinkMakesTheTarget)
{
    fs::create_directories(root / "store");
    ASSERT_EQ(symlink((root / "store" / "new.fil").c_str(), "LINK.FIL"), 0);
    std::string error;
    ASSERT_TRUE(replace_head("LINK.FIL", "AB", 2, nullptr, error)) << error;
    EXPECT_EQ(read_file(root / "store" / "new.fil"), "AB");
    EXPECT_TRUE(fs::is_symlink("LINK.FIL"));
}

TEST_F(DosFile, ReplaceHeadRefusesWhatCannotBeReplaced)
{
    std::string error;
    EXPECT_FALSE(replace_head("D:\\LIB.FIL", "A", 1, nullptr, error));
    EXPECT_NE(error.find("TALVO_DRIVE_D"), std::string::npos) << error;
    error.clear();
    EXPECT_FALSE(replace_head("NOFOLDER\\LIB.FIL", "A", 1, nullptr, error));
    EXPECT_EQ(error, "No such file or directory");
    error.clear();
    EXPECT_FALSE(replace_head("..\\WORK", "A", 1, nullptr, error));
    EXPECT_EQ(error, "Is a directory");
    EXPECT_TRUE(fs::is_directory(root / "work"));
}

// A writable file in a folder that takes no new file is rewritten in place, as the
// original did (after a copy of it elsewhere, removed after).
TEST_F(DosFile, ReplaceHeadInAFolderThatCannotBeWrittenRewritesInPlace)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into any folder";
    write_file(root / "ro" / "LIB.FIL", "0123");
    fs::permissions(root / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    std::string error;
    EXPECT_TRUE(replace_head("..\\RO\\LIB.FIL", "AB", 2, nullptr, error)) << error;
    fs::permissions(root / "ro", fs::perms::owner_all);
    EXPECT_EQ(read_file(root / "ro" / "LIB.FIL"), "AB23");
    EXPECT_EQ(list(root / "ro"), std::vector<std::string>{"LIB.FIL"});
}

struct FaultCase {
    FileOpKind kind;
    int error;
    bool must_fail_once; // some N of this kind makes the save fail
};

// For N = 1, 2, ... until the fault hits nothing: the save either succeeds with the
// new bytes or fails with a reason and the old bytes; no temporary file remains.
TEST_F(DosFile, EveryInjectedFailureLeavesTheOldFileWhole)
{
    const std::string old_bytes = counting_bytes(40000);
    const std::string head = counting_bytes(1000, 7);
    const std::string new_bytes = head + old_bytes.substr(head.size());
    const FaultCase cases[] = {
        {FILE_OP_OPEN, EACCES, true},  {FILE_OP_WRITE, ENOSPC, true}, {FILE_OP_READ, EIO, true},
        {FILE_OP_FSYNC, EIO, true},    {FILE_OP_CLOSE, EIO, true},    {FILE_OP_RENAME, EXDEV, true},
        {FILE_OP_FCHMOD, EPERM, true}, {FILE_OP_STAT, EIO, true},     {FILE_OP_FSTAT, EIO, true},
        {FILE_OP_SEEK, EIO, true},     {FILE_OP_ANY, EIO, true},      {FILE_OP_READ, EINTR, false},
        {FILE_OP_WRITE, EINTR, false},
    };
    for (bool through_stream : {false, true}) {
        for (const FaultCase& c : cases) {
            bool failed_once = false;
            for (long n = 1; n < 200; ++n) {
                write_file("LIB.FIL", old_bytes);
                FILE* old_file = nullptr;
                if (through_stream) {
                    old_file = dos_fopen("LIB.FIL", "r+b");
                    ASSERT_NE(old_file, nullptr);
                }
                file_fault_set(c.kind, n, c.error);
                std::string error;
                bool ok = replace_head("LIB.FIL", head.data(), head.size(), old_file, error);
                long hits = file_fault_hits();
                file_fault_clear();
                if (old_file != nullptr)
                    std::fclose(old_file);
                SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << " n " << n
                                                << " stream " << through_stream);
                if (ok) {
                    EXPECT_EQ(read_file("LIB.FIL"), new_bytes);
                } else {
                    failed_once = true;
                    EXPECT_FALSE(error.empty());
                    // A failed folder sync comes after the rename: the new file is there.
                    bool renamed = error.find("folder could not be synced") != std::string::npos;
                    EXPECT_EQ(read_file("LIB.FIL"), renamed ? new_bytes : old_bytes);
                }
                expect_kept_beside("LIB.F01", new_bytes);
                EXPECT_EQ(list("."), std::vector<std::string>{"LIB.FIL"});
                if (hits == 0) {
                    EXPECT_TRUE(ok) << error;
                    break;
                }
            }
            EXPECT_EQ(failed_once, c.must_fail_once) << "kind " << int(c.kind);
        }
    }
}

TEST_F(DosFile, FailureMessagesSayWhy)
{
    write_file("LIB.FIL", "0123");
    std::string error;
    file_fault_set(FILE_OP_WRITE, 1, ENOSPC);
    EXPECT_FALSE(replace_head("LIB.FIL", "AB", 2, nullptr, error));
    EXPECT_EQ(error, "No space left on device");
    expect_kept_beside("LIB.F01", "AB23");
    file_fault_set(FILE_OP_ANY, 1, EIO, true);
    EXPECT_FALSE(replace_head("LIB.FIL", "AB", 2, nullptr, error));
    file_fault_clear();
    EXPECT_EQ(read_file("LIB.FIL"), "0123");
    EXPECT_EQ(list("."), std::vector<std::string>{"LIB.FIL"});
}

TEST_F(DosFile, ShortWritesAndReadsStillGiveTheWholeFile)
{
    const std::string old_bytes = counting_bytes(20000);
    const std::string head = counting_bytes(3000, 3);
    for (FileOpKind kind : {FILE_OP_WRITE, FILE_OP_READ}) {
        for (bool through_stream : {false, true}) {
            write_file("LIB.FIL", old_bytes);
            FILE* old_file = through_stream ? dos_fopen("LIB.FIL", "r+b") : nullptr;
            file_fault_short(kind, 1, true);
            std::string error;
            EXPECT_TRUE(replace_head("LIB.FIL", head.data(), head.size(), old_file, error))
                << error;
            EXPECT_GT(file_fault_hits(), 1);
            file_fault_clear();
            if (old_file != nullptr)
                std::fclose(old_file);
            EXPECT_EQ(read_file("LIB.FIL"), head + old_bytes.substr(head.size()));
        }
    }
}

// FILLEDIT_FAULT is read once, before the first file operation: a fresh process,
// and no fixture that would set a fault of its own first.
TEST(DosFileEnvironment, FaultFromTheEnvironment)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    char folder[] = "/tmp/filledit-fault-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string file = std::string(folder) + "/LIB.FIL";
    TempFolder::write_file(file, "0123");
    setenv("FILLEDIT_FAULT", "write:1:ENOSPC", 1);
    EXPECT_EXIT(
        {
            std::string error;
            bool ok = replace_head(file.c_str(), "AB", 2, nullptr, error);
            std::fprintf(stderr, "[%s %s]", ok ? "saved" : "failed", error.c_str());
            // The child runs this test anew and made a folder of its own.
            std::filesystem::remove_all(folder);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "\\[failed No space left on device\\]");
    unsetenv("FILLEDIT_FAULT");
    EXPECT_EQ(TempFolder::read_file(file), "0123");
    EXPECT_EQ(TempFolder::list(folder), std::vector<std::string>{"LIB.FIL"});
    std::filesystem::remove_all(folder);
}

// A failed open leaves the path as given and why, for the start-up error line; an
// open that succeeds clears it.
TEST_F(DosFile, AFailedOpenIsRecordedUntilAnOpenSucceeds)
{
    dos_clear_failure();
    EXPECT_EQ(dos_fopen("C:\\TALVO\\NONE.CRS", "rb"), nullptr);
    EXPECT_EQ(dos_last_failure().path, "C:\\TALVO\\NONE.CRS");
    EXPECT_EQ(dos_last_failure().reason, std::strerror(ENOENT));

    EXPECT_EQ(dos_fopen("C:\\TALVO\\SUB", "rb"), nullptr);
    EXPECT_EQ(dos_last_failure().reason, std::strerror(EISDIR));

    // Drive D: has no TALVO_DRIVE_D, and a rooted path without a drive is on C:.
    unsetenv("TALVO_DRIVE_D");
    EXPECT_EQ(dos_fopen("d:\\X.CFG", "rb"), nullptr);
    EXPECT_EQ(dos_last_failure().path, "d:\\X.CFG");
    EXPECT_EQ(dos_last_failure().reason,
              "drive D: is not mapped; set TALVO_DRIVE_D to the folder it stands for");

    FILE* f = dos_fopen("C:\\TALVO\\DEMO.CRS", "rb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_EQ(dos_last_failure().path, "");
    EXPECT_EQ(dos_last_failure().reason, "");
}

} // namespace
