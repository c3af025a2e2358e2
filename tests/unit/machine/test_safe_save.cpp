// Unit tests of the safe save: the names beside a file, the check against the file as
// read, the file left alone when it already holds the bytes, in-place rewrites, and
// the failures that leave the old file and no part of the new one.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "machine/safe_save.h"
#include "tests/unit/temp_folder.h"

namespace {

class SafeSave : public TempFolder {
protected:
    static struct stat stat_of(const char* path)
    {
        struct stat info = {};
        ::stat(path, &info);
        return info;
    }

    static FileIdentity identity(const char* path) { return identity_of(stat_of(path)); }

    // A request for the bytes of a literal (which outlives it).
    static SaveRequest head(const char* bytes)
    {
        SaveRequest r;
        r.head = bytes;
        r.head_size = std::strlen(bytes);
        return r;
    }
};

TEST(SaveNames, BackupAndSideNamesFollowTheExtension)
{
    struct Case {
        const char* leaf;
        const char* backup;
        const char* side_1;
        const char* side_42;
    };
    const Case cases[] = {{"TALVO.FIL", "TALVO.FBK", "TALVO.F01", "TALVO.F42"},
                          {"DEMO.CRS", "DEMO.CBK", "DEMO.C01", "DEMO.C42"},
                          {"lib.fil", "lib.fbk", "lib.f01", "lib.f42"},
                          {"NOTES", "NOTES.BAK", "NOTES.001", "NOTES.042"},
                          {".hidden", ".hidden.BAK", ".hidden.001", ".hidden.042"}};
    for (const Case& c : cases) {
        EXPECT_EQ(backup_name(c.leaf), c.backup);
        EXPECT_EQ(side_name(c.leaf, 1), c.side_1);
        EXPECT_EQ(side_name(c.leaf, 42), c.side_42);
    }
    // A library and a course of the same name never share a backup or a side name.
    EXPECT_NE(backup_name("TALVO.FIL"), backup_name("TALVO.CRS"));
    EXPECT_NE(side_name("TALVO.FIL", 1), side_name("TALVO.CRS", 1));
}

TEST_F(SafeSave, AFileThatHoldsTheBytesAlreadyIsNotWritten)
{
    write_file("LIB.FIL", "ABCDtail");
    const struct stat before = stat_of("LIB.FIL");
    SaveResult result;
    SaveRequest request = head("ABCD");
    request.backup = true;
    ASSERT_TRUE(save_file("LIB.FIL", request, result)) << result.error;
    EXPECT_EQ(result.outcome, SaveOutcome::unchanged);
    EXPECT_EQ(stat_of("LIB.FIL").st_ino, before.st_ino);
    EXPECT_EQ(list("."), std::vector<std::string>{"LIB.FIL"}); // no backup either
}

TEST_F(SafeSave, ChangedMeanwhileGoesBesideUnlessNothingChangedHere)
{
    write_file("LIB.FIL", "old!");
    const FileIdentity read = identity("LIB.FIL");
    ::unlink("LIB.FIL");
    write_file("LIB.FIL", "theirs"); // another program's version
    write_file("LIB.F01", "taken");  // a side name that is taken already
    SaveRequest request = head("mine");
    request.expected = &read;
    SaveResult result;
    EXPECT_FALSE(save_file("LIB.FIL", request, result));
    EXPECT_EQ(result.outcome, SaveOutcome::beside);
    EXPECT_EQ(result.beside, "./LIB.F02");
    EXPECT_EQ(read_file("LIB.FIL"), "theirs");
    EXPECT_EQ(read_file("LIB.F01"), "taken");
    // This version: its head, then what the file holds beyond it.
    EXPECT_EQ(read_file("LIB.F02"), "miners");

    request.changed = false;
    EXPECT_TRUE(save_file("LIB.FIL", request, result));
    EXPECT_EQ(result.outcome, SaveOutcome::dropped);
    EXPECT_EQ(read_file("LIB.FIL"), "theirs");
    EXPECT_EQ(list("."), (std::vector<std::string>{"LIB.F01", "LIB.F02", "LIB.FIL"}));
}

TEST_F(SafeSave, CreateOnlyLeavesAFileThatIsThere)
{
    write_file("LIB.FIL", "there");
    SaveRequest request = head("new");
    request.create_only = true;
    SaveResult result;
    EXPECT_FALSE(save_file("LIB.FIL", request, result));
    EXPECT_EQ(result.error, std::strerror(EEXIST));
    EXPECT_EQ(read_file("LIB.FIL"), "there");
    EXPECT_TRUE(save_file("NEW.FIL", request, result)) << result.error;
    EXPECT_EQ(read_file("NEW.FIL"), "new");
}

TEST_F(SafeSave, HardLinkedFileIsRewrittenInPlaceAndWholeCutsIt)
{
    write_file("LIB.FIL", "0123456789");
    ASSERT_EQ(::link("LIB.FIL", "OTHER.FIL"), 0);
    SaveRequest request = head("AB");
    SaveResult result;
    ASSERT_TRUE(save_file("LIB.FIL", request, result)) << result.error;
    EXPECT_EQ(result.outcome, SaveOutcome::in_place);
    EXPECT_EQ(read_file("OTHER.FIL"), "AB23456789");
    request.whole = true;
    ASSERT_TRUE(save_file("LIB.FIL", request, result)) << result.error;
    EXPECT_EQ(read_file("OTHER.FIL"), "AB");
    EXPECT_EQ(stat_of("OTHER.FIL").st_nlink, 2u);
    EXPECT_EQ(list("."), (std::vector<std::string>{"LIB.FIL", "OTHER.FIL"}));
}

// A file whose name is its own backup's (a backup edited by fillib: TALVO.FBK) has no
// backup written over it: its hard links stay whole, and the new bytes are kept.
TEST_F(SafeSave, AFileNamedAsItsOwnBackupKeepsItsLinks)
{
    ASSERT_EQ(backup_name("LIB.FBK"), "LIB.FBK");
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "hard-linked" : "alone");
        ::unlink("OTHER.FIL");
        write_file("LIB.FBK", "0123456789");
        if (linked) {
            ASSERT_EQ(::link("LIB.FBK", "OTHER.FIL"), 0);
        }
        SaveRequest request = head("AB");
        request.backup = true;
        SaveResult result;
        ASSERT_TRUE(save_file("LIB.FBK", request, result)) << result.error;
        EXPECT_EQ(read_file("LIB.FBK"), "AB23456789");
        if (linked) {
            EXPECT_EQ(read_file("OTHER.FIL"), "AB23456789");
            EXPECT_EQ(stat_of("OTHER.FIL").st_nlink, 2u);
        }
        EXPECT_EQ(list("."), linked ? (std::vector<std::string>{"LIB.FBK", "OTHER.FIL"})
                                    : std::vector<std::string>{"LIB.FBK"});
    }
}

// Every failure while rewriting in place puts the old bytes back and leaves no copy
// (the file is then the old one, so the copy taken before is not needed).
TEST_F(SafeSave, FailuresInPlaceLeaveTheOldFile)
{
    for (FileOpKind kind : {FILE_OP_OPEN, FILE_OP_WRITE, FILE_OP_FSYNC, FILE_OP_READ}) {
        for (long n = 1; n < 40; ++n) {
            ::unlink("OTHER.FIL");
            write_file("LIB.FIL", "0123456789");
            ASSERT_EQ(::link("LIB.FIL", "OTHER.FIL"), 0);
            file_fault_set(kind, n, EIO);
            SaveResult result;
            const bool ok = save_file("LIB.FIL", head("AB"), result);
            const long hits = file_fault_hits();
            file_fault_clear();
            SCOPED_TRACE(testing::Message() << "kind " << int(kind) << " n " << n);
            EXPECT_EQ(read_file("OTHER.FIL"), ok ? "AB23456789" : "0123456789") << result.error;
            expect_kept_beside("LIB.F01", "AB23456789");
            EXPECT_EQ(list("."), (std::vector<std::string>{"LIB.FIL", "OTHER.FIL"}));
            if (hits == 0)
                break;
        }
    }
}

// A file that another program keeps locked (a fillib that hangs, say) is not written
// over; this version is kept beside it after the wait.
TEST_F(SafeSave, AFileKeptLockedGoesBeside)
{
    write_file("LIB.FIL", "old!");
    const pid_t holder = ::fork();
    if (holder == 0) {
        const int fd = ::open("LIB.FIL", O_RDONLY);
        ::flock(fd, LOCK_EX);
        ::pause();
        ::_exit(0);
    }
    while (true) { // until the child has the lock
        const int probe = ::open("LIB.FIL", O_RDONLY);
        const bool taken = ::flock(probe, LOCK_EX | LOCK_NB) != 0;
        ::close(probe);
        if (taken)
            break;
        ::usleep(1000);
    }
    SaveResult result;
    EXPECT_FALSE(save_file("LIB.FIL", head("mine"), result));
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_EQ(result.outcome, SaveOutcome::beside) << result.error;
    EXPECT_NE(result.error.find("locked"), std::string::npos) << result.error;
    EXPECT_EQ(read_file("LIB.FIL"), "old!");
    EXPECT_EQ(read_file("LIB.F01"), "mine");
}

// A version that holds nothing new, of a file still the one read, is done at once: the
// file holds it already. It is neither read nor locked, so that a session that changed
// nothing never waits for the lock another program holds. Once the file is another,
// the version goes the usual way.
TEST_F(SafeSave, AnUnchangedVersionOfTheFileAsReadIsDoneAtOnce)
{
    write_file("LIB.FIL", "old!tail");
    const FileIdentity read = identity("LIB.FIL");
    const int holder = ::open("LIB.FIL", O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    SaveRequest request = head("old!");
    request.expected = &read;
    request.changed = false;
    request.backup = true;
    SaveResult result;
    struct timespec start = {}, end = {};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    EXPECT_TRUE(save_file("LIB.FIL", request, result)) << result.error;
    ::clock_gettime(CLOCK_MONOTONIC, &end);
    ::close(holder);
    EXPECT_LT(end.tv_sec - start.tv_sec, 2) << "waited for the lock";
    EXPECT_EQ(result.outcome, SaveOutcome::unchanged);
    EXPECT_EQ(stat_of("LIB.FIL").st_ino, read.inode);
    EXPECT_EQ(list("."), std::vector<std::string>{"LIB.FIL"});

    // Changed meanwhile by another program: theirs stays, nothing of this one is kept.
    write_file("LIB.FIL", "theirs, longer");
    EXPECT_TRUE(save_file("LIB.FIL", request, result)) << result.error;
    EXPECT_EQ(result.outcome, SaveOutcome::dropped);
    EXPECT_EQ(read_file("LIB.FIL"), "theirs, longer");
    EXPECT_EQ(list("."), std::vector<std::string>{"LIB.FIL"});
}

TEST_F(SafeSave, WriteProtectedFileGoesBeside)
{
    write_file("LIB.FIL", "old!");
    ASSERT_EQ(::chmod("LIB.FIL", 0444), 0);
    SaveResult result;
    EXPECT_FALSE(save_file("LIB.FIL", head("mine"), result));
    EXPECT_EQ(result.outcome, SaveOutcome::beside);
    EXPECT_NE(result.error.find("write-protected (mode 0444)"), std::string::npos) << result.error;
    EXPECT_EQ(read_file("LIB.FIL"), "old!");
    EXPECT_EQ(read_file("LIB.F01"), "mine");
}

} // namespace

namespace {

// The plan, from a table: what save_file does given what was loaded and what is on disk.
TEST(SavePlanTable, WhatToDoGivenWhatWasLoadedAndWhatIsOnDisk)
{
    SaveFacts there; // a file that is there, still the one read, changed here
    there.exists = true;
    there.expected_known = true;
    there.expected_exists = true;
    there.backup = true;
    struct Row {
        const char* name;
        SaveFacts facts;
        SaveAction action;
        BackupWay backup;
    };
    auto with = [&](auto change) {
        SaveFacts f = there;
        change(f);
        return f;
    };
    const Row rows[] = {
        {"plain", there, SaveAction::replace, BackupWay::beside},
        {"new file", with([](SaveFacts& f) { f = {}; }), SaveAction::replace, BackupWay::none},
        {"create over one", with([](SaveFacts& f) { f.create_only = true; }), SaveAction::refuse,
         BackupWay::none},
        {"locked elsewhere", with([](SaveFacts& f) { f.held_elsewhere = true; }), SaveAction::keep,
         BackupWay::none},
        {"locked elsewhere, nothing new",
         with([](SaveFacts& f) { f.held_elsewhere = true, f.changed = false; }), SaveAction::drop,
         BackupWay::none},
        {"changed meanwhile", with([](SaveFacts& f) { f.same_as_read = false; }), SaveAction::keep,
         BackupWay::none},
        {"changed meanwhile, nothing new",
         with([](SaveFacts& f) { f.same_as_read = false, f.changed = false; }), SaveAction::drop,
         BackupWay::none},
        {"removed meanwhile, nothing new",
         with([](SaveFacts& f) { f.same_as_read = false, f.changed = false, f.exists = false; }),
         SaveAction::refuse, BackupWay::none},
        {"removed meanwhile", with([](SaveFacts& f) { f.same_as_read = false, f.exists = false; }),
         SaveAction::keep, BackupWay::none},
        {"holds it already", with([](SaveFacts& f) { f.already_holds = true; }),
         SaveAction::nothing, BackupWay::none},
        {"read-only", with([](SaveFacts& f) { f.no_write_bit = true; }), SaveAction::keep,
         BackupWay::none},
        {"not this user's to write", with([](SaveFacts& f) { f.may_not_write = true; }),
         SaveAction::keep, BackupWay::none},
        {"hard links", with([](SaveFacts& f) { f.linked = true; }), SaveAction::rewrite_place,
         BackupWay::beside},
        {"owner not given", with([](SaveFacts& f) { f.owner_kept = false; }),
         SaveAction::rewrite_place, BackupWay::beside},
        {"folder takes no file", with([](SaveFacts& f) { f.folder_takes_files = false; }),
         SaveAction::rewrite_place, BackupWay::beside},
        {"attributes not copied", with([](SaveFacts& f) { f.attributes_kept = false; }),
         SaveAction::rewrite_place, BackupWay::beside},
        {"a side version itself", with([](SaveFacts& f) { f.companion = true; }),
         SaveAction::replace, BackupWay::recovered},
        {"no backup asked", with([](SaveFacts& f) { f.backup = false; }), SaveAction::replace,
         BackupWay::none},
    };
    for (const Row& row : rows) {
        const SavePlan plan = plan_save(row.facts);
        EXPECT_EQ(plan.action, row.action) << row.name;
        EXPECT_EQ(plan.backup, row.backup) << row.name;
        if (row.action == SaveAction::keep || row.action == SaveAction::refuse) {
            EXPECT_FALSE(plan.why.empty()) << row.name;
        }
    }
}

} // namespace
