// fillib's files: loading a library or a course's Current Fills, refusing unsound
// ones, and writing back through the safe save so that only what changed changes.
#include <algorithm>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "machine/file_ops.h"
#include "tools/fillib/library_io.h"
#include "tools/fillib/tests/test_patterns.h"

namespace fs = std::filesystem;

namespace {

// Each test runs in a fresh folder of its own that is also the current folder, so files named bare
// and files named through path() land in the same place and names() sees nothing else. The tests
// build bytes by hand with library() and write(), pass them through the load and save functions,
// and compare the raw result with read(). Injected file faults outlive a call, so they are cleared
// both before and after each test.
class FillibFiles : public testing::Test {
protected:
    fs::path root, saved_cwd;
    void SetUp() override
    {
        // Taken before the first step that can fail: googletest calls TearDown even after a fatal
        // failure here, and it needs a folder to return to.
        saved_cwd = fs::current_path();
        // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to
        // a literal.
        char pattern[] = "/tmp/fillib-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = fs::canonical(pattern);
        fs::current_path(root);
        file_fault_clear();
    }
    void TearDown() override
    {
        file_fault_clear();
        // The process leaves the folder before it is removed; otherwise the next SetUp would ask
        // for a current folder that no longer exists.
        fs::current_path(saved_cwd);
        // With an error_code, remove_all reports a failure instead of throwing out of TearDown.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    std::string path(const char* name) const { return (root / name).string(); }
    static void write(const std::string& p, const std::string& bytes)
    {
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // A file that cannot be opened reads as an empty string, so a match against non-empty bytes
    // also shows that the file is there.
    static std::string read(const std::string& p)
    {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // A library file: the count as given, then `patterns` noise patterns, then `tail`.
    static std::string library(int16_t count, int patterns, const std::string& tail = "")
    {
        std::string bytes;
        // The count is stored low byte first: 3 becomes 03 00 and 2048 becomes 00 08. Going
        // through uint16_t makes the shift work on the bit pattern, so -1 becomes FF FF.
        bytes += static_cast<char>(static_cast<uint16_t>(count) & 0xFF);
        bytes += static_cast<char>(static_cast<uint16_t>(count) >> 8);
        // The number of patterns is independent of the count, so a caller can make a header that
        // does not fit its file. Pattern i is noise(i + 1): index 2 holds noise(3).
        for (int i = 0; i < patterns; ++i) {
            FillPattern p = noise(static_cast<uint32_t>(i + 1));
            bytes.append(reinterpret_cast<const char*>(p.bytes), 32);
        }
        return bytes + tail;
    }
    std::vector<std::string> names() const
    {
        // The order of directory_iterator is unspecified, so a caller that compares the list must
        // sort it first.
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(root))
            out.push_back(e.path().filename().string());
        return out;
    }
};

TEST_F(FillibFiles, LoadsASoundLibrary)
{
    // Three patterns end at 2 + 3 * 32 = 98; the 8 bytes after that are a tail, which is reported
    // but does not make the library unsound.
    write(path("A.FIL"), library(3, 3, "old tail"));
    PatternFile f;
    std::string error;
    ASSERT_TRUE(load_pattern_file(path("A.FIL"), false, f, error)) << error;
    ASSERT_EQ(f.patterns.size(), 3u);
    EXPECT_TRUE(f.patterns[2] == noise(3));
    LibraryCheck c = check_library_file(path("A.FIL"));
    EXPECT_TRUE(c.sound);
    EXPECT_EQ(c.count, 3);
    EXPECT_EQ(c.tail, 8u);
    EXPECT_EQ(std::string(c.tail_head.begin(), c.tail_head.end()), "old tail");
}

TEST_F(FillibFiles, AnEmptyFileIsAnEmptyLibrary)
{
    // No bytes at all is accepted as a count of 0, while a single byte is refused in the next
    // test.
    write(path("E.FIL"), "");
    PatternFile f;
    std::string error;
    ASSERT_TRUE(load_pattern_file(path("E.FIL"), false, f, error)) << error;
    EXPECT_TRUE(f.patterns.empty());
    EXPECT_TRUE(check_library_file(path("E.FIL")).sound);
}

TEST_F(FillibFiles, RefusesUnsoundLibraries)
{
    // `problem` is only a part of the expected message, searched for with find; `what` names the
    // case when a check fails.
    struct Case {
        const char* what;
        std::string bytes;
        const char* problem;
    };
    // The sizes follow from 2 + 32 * count: a count of 5 needs 162 bytes, and four patterns give
    // 130. The case of 2048 with three patterns is also too short, yet the message expected there
    // is the one about the limit.
    const Case cases[] = {
        {"one byte", std::string(1, '\x05'), "too short to hold the count"},
        {"count -1", library(-1, 0), "the count -1 is below 0"},
        {"count -32768", library(-32768, 2), "below 0"},
        {"count 2048", library(2048, 3), "the count 2048 is above the limit of 2047"},
        {"count 32767", library(32767, 0), "above the limit"},
        {"short by a pattern", library(5, 4),
         "the count 5 needs 162 bytes, the file holds 130 (4 whole patterns)"},
        {"short by a byte", library(1, 1).substr(0, 33), "needs 34 bytes, the file holds 33"},
    };
    for (const Case& c : cases) {
        write(path("BAD.FIL"), c.bytes);
        LibraryCheck check = check_library_file(path("BAD.FIL"));
        // Opened and sound are separate answers: these files can be read but are refused for their
        // contents, while the folder at the end is not even opened.
        EXPECT_TRUE(check.opened) << c.what;
        EXPECT_FALSE(check.sound) << c.what;
        EXPECT_NE(check.problem.find(c.problem), std::string::npos)
            << c.what << ": " << check.problem;
        PatternFile f;
        std::string error;
        EXPECT_FALSE(load_pattern_file(path("BAD.FIL"), false, f, error)) << c.what;
        EXPECT_NE(error.find("not a sound library: "), std::string::npos)
            << c.what << ": " << error;
        // Neither the check nor the refused load may touch the file.
        EXPECT_EQ(read(path("BAD.FIL")), c.bytes) << c.what;
    }
    PatternFile f;
    std::string error;
    EXPECT_FALSE(load_pattern_file(path("MISSING.FIL"), false, f, error));
    // A missing file gives the system's own reason after the path, without the words about an
    // unsound library.
    EXPECT_EQ(error, path("MISSING.FIL") + ": " + std::strerror(ENOENT));
    EXPECT_FALSE(load_pattern_file(root.string(), false, f, error)); // a folder
    EXPECT_FALSE(check_library_file(root.string()).opened);
}

TEST_F(FillibFiles, SavingKeepsWhatLiesBeyondTheNewEnd)
{
    // As the editor does: the file is never shortened, the old end stays behind.
    std::string old = library(4, 4);
    write(path("L.FIL"), old);
    PatternFile f;
    std::string error;
    ASSERT_TRUE(load_pattern_file(path("L.FIL"), false, f, error)) << error;
    // Patterns 1, 3 and 4 remain, so the new end is at 2 + 3 * 32 = 98 in a file of 130 bytes.
    f.patterns.erase(f.patterns.begin() + 1);
    invert_pattern(f.patterns[0]);
    ASSERT_TRUE(save_pattern_file(f, error)) << error;
    std::string now = read(path("L.FIL"));
    ASSERT_EQ(now.size(), old.size());
    // The length is given because the second byte is zero and would otherwise end the literal.
    EXPECT_EQ(now.substr(0, 2), std::string("\x03\x00", 2));
    FillPattern first = noise(1);
    invert_pattern(first);
    EXPECT_EQ(now.substr(2, 32), std::string(reinterpret_cast<const char*>(first.bytes), 32));
    // The old patterns 3 and 4 began at offset 66 and now begin at 34.
    EXPECT_EQ(now.substr(2 + 32, 64), old.substr(2 + 64, 64)); // patterns 3 and 4 moved up
    EXPECT_EQ(now.substr(2 + 96), old.substr(2 + 96));         // the old fourth stays behind
    LibraryCheck c = check_library_file(path("L.FIL"));
    EXPECT_TRUE(c.sound);
    // 130 - 98 = 32: the stale copy of the fourth pattern now counts as tail, and the library is
    // still sound.
    EXPECT_EQ(c.tail, 32u);
}

TEST_F(FillibFiles, ACourseFileChangesOnlyInItsFills)
{
    // The bytes before the fills run from 255 down to 0, all different, so a write that strays or
    // shifts them would show.
    std::string head(256, '\0');
    for (int i = 0; i < 256; ++i)
        head[i] = static_cast<char>(255 - i);
    std::string fills;
    for (int i = 0; i < CURRENT_FILL_COUNT; ++i) {
        FillPattern p = noise(static_cast<uint32_t>(100 + i));
        fills.append(reinterpret_cast<const char*>(p.bytes), 32);
    }
    // The fills take 256 to 736, since 256 + 15 * 32 = 736; everything after them is filler up to
    // 5000 bytes.
    std::string rest(5000 - 736, 'r');
    write(path("DEMO.CRS"), head + fills + rest);
    PatternFile f;
    std::string error;
    ASSERT_TRUE(load_pattern_file(path("DEMO.CRS"), true, f, error)) << error;
    ASSERT_EQ(f.patterns.size(), 15u);
    EXPECT_TRUE(f.patterns[14] == noise(114));
    // The last fill, at 704 to 736, is the one changed, so its neighbours on both sides check the
    // edges of the write: fill 14 before it and the rest of the course after it.
    rotate_pattern(f.patterns[14]);
    ASSERT_TRUE(save_pattern_file(f, error)) << error;
    std::string now = read(path("DEMO.CRS"));
    ASSERT_EQ(now.size(), 5000u);
    EXPECT_EQ(now.substr(0, 256), head);
    EXPECT_EQ(now.substr(256, 14 * 32), fills.substr(0, 14 * 32));
    FillPattern last = noise(114);
    rotate_pattern(last);
    EXPECT_EQ(now.substr(256 + 14 * 32, 32),
              std::string(reinterpret_cast<const char*>(last.bytes), 32));
    EXPECT_EQ(now.substr(736), rest);

    // One byte less than the end of the fills is already too short.
    write(path("SHORT.CRS"), std::string(735, 'x'));
    EXPECT_FALSE(load_pattern_file(path("SHORT.CRS"), true, f, error));
    EXPECT_NE(error.find("not a course file: it holds 735 bytes, fewer than 736"),
              std::string::npos)
        << error;
}

TEST_F(FillibFiles, NewNeverOverwrites)
{
    std::string error;
    ASSERT_TRUE(create_library_file(path("N.FIL"), {noise(1), noise(2)}, error)) << error;
    EXPECT_EQ(read(path("N.FIL")), library(2, 2));
    // The empty list differs from what is on disk, so an overwrite would show in the bytes read
    // back below.
    EXPECT_FALSE(create_library_file(path("N.FIL"), {}, error));
    EXPECT_NE(error.find("exists already"), std::string::npos);
    EXPECT_EQ(read(path("N.FIL")), library(2, 2));
    ASSERT_TRUE(create_library_file(path("EMPTY.FIL"), {}, error)) << error;
    // A new empty library is written as a count of 0 in two bytes, not as a file without bytes,
    // although both load.
    EXPECT_EQ(read(path("EMPTY.FIL")), std::string(2, '\0'));
}

TEST_F(FillibFiles, BareNamesAreHostFilesInTheCurrentFolder)
{
    // A relative name gets "./" in front and an absolute one stays as it is. Backslashes are not
    // turned into slashes.
    EXPECT_EQ(host_argument("TALVO.FIL"), "./TALVO.FIL");
    EXPECT_EQ(host_argument("..\\WORK\\TALVO.FIL"), "./..\\WORK\\TALVO.FIL");
    EXPECT_EQ(host_argument("/tmp/x.fil"), "/tmp/x.fil");
    std::string error;
    // The bare name resolves against the current folder, which SetUp made the same as root.
    ASSERT_TRUE(create_library_file("BARE.FIL", {noise(3)}, error)) << error;
    // library(1, 0) supplies just the count; library(1, 1) would bring noise(1) instead of the
    // noise(3) saved here.
    EXPECT_EQ(read(path("BARE.FIL")),
              library(1, 0) + std::string(reinterpret_cast<const char*>(noise(3).bytes), 32));
    // A bare name is not matched without regard to case, as a DOS name would be.
    PatternFile f;
    EXPECT_FALSE(load_pattern_file("bare.fil", false, f, error));
}

TEST_F(FillibFiles, WholeFileWritesLeaveNothingOfTheOldFile)
{
    // The old contents are far longer than the three new bytes, so a write without truncation
    // would leave some of them behind.
    write(path("out.pbm"), std::string(1000, 'o'));
    ::chmod(path("out.pbm").c_str(), 0640);
    std::string error;
    ASSERT_TRUE(write_whole_file(path("out.pbm"), {'n', 'e', 'w'}, error)) << error;
    EXPECT_EQ(read(path("out.pbm")), "new");
    struct stat info;
    ASSERT_EQ(::stat(path("out.pbm").c_str(), &info), 0);
    // The mask drops the file type bits. The mode 0640 set above must survive the replacement.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST_F(FillibFiles, AFailedSaveLeavesTheOldFileWhole)
{
    std::string old = library(2, 2, "tail");
    write(path("F.FIL"), old);
    PatternFile f;
    std::string error;
    ASSERT_TRUE(load_pattern_file(path("F.FIL"), false, f, error)) << error;
    // The third pattern makes the version in memory differ from the file, so the two can be told
    // apart by their count.
    f.patterns.push_back(noise(9));
    // The new file is written first, then the old one is moved to the backup name by a
    // rename before the file's own (the second).
    for (FileOpKind kind : {FILE_OP_WRITE, FILE_OP_FSYNC, FILE_OP_RENAME}) {
        file_fault_set(kind, kind == FILE_OP_RENAME ? 2 : 1, kind == FILE_OP_WRITE ? ENOSPC : EIO);
        // The same `f` is saved again in each round, so a failed save must leave its patterns as
        // they were.
        EXPECT_FALSE(save_pattern_file(f, error));
        EXPECT_NE(error.find(": cannot be written: "), std::string::npos) << error;
        EXPECT_EQ(read(path("F.FIL")), old);
        // This version is kept beside it (three patterns now), and the error says so.
        EXPECT_NE(error.find("this version was saved as "), std::string::npos) << error;
        EXPECT_EQ(read(path("F.F01")).substr(0, 2), std::string("\3\0", 2));
        // Removed so that the listing below holds just the file and its possible backup, and the
        // next round finds the name free.
        fs::remove(path("F.F01"));
        // No temporary file left; the backup, when made, is the old file.
        std::vector<std::string> left = names();
        std::sort(left.begin(), left.end());
        EXPECT_TRUE(left == std::vector<std::string>{"F.FIL"} ||
                    left == (std::vector<std::string>{"F.FBK", "F.FIL"}))
            << testing::PrintToString(left);
        if (left.size() == 2) {
            EXPECT_EQ(read(path("F.FBK")), old);
        }
        // Here the first operation of each kind fails, the rename included, and the old file must
        // again stay whole.
        file_fault_set(kind, 1, EIO);
        EXPECT_FALSE(write_whole_file(path("F.FIL"), {'x'}, error));
        EXPECT_EQ(read(path("F.FIL")), old);
        file_fault_clear();
    }
}

// Many files at once: the new ones made together (more than one round of temporaries),
// one that exists among them replaced as write_whole_file does, each holding its own
// bytes, listed in order, and no temporary left.
TEST_F(FillibFiles, ManyNewFilesAreWrittenTogether)
{
    // 500 old bytes against the 7 that file 7 receives, so leftovers would show.
    write(path("p-0007.png"), std::string(500, 'o'));
    ::chmod(path("p-0007.png").c_str(), 0640);
    std::vector<std::string> paths;
    std::vector<std::vector<uint8_t>> bytes;
    for (int i = 1; i <= 300; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "p-%04d.png", i);
        paths.push_back(path(name));
        // File i holds i bytes of value i modulo 256, so 300 gives 300 bytes of 44. No two files
        // have the same length, and contents given to the wrong name would be noticed.
        bytes.push_back(std::vector<uint8_t>(size_t(i), uint8_t(i)));
    }
    // The pointers are taken once `bytes` is complete, because growing it could move its elements
    // and leave them dangling.
    std::vector<const std::vector<uint8_t>*> data;
    for (const auto& b : bytes)
        data.push_back(&b);
    std::string error;
    std::vector<std::string> written;
    ASSERT_TRUE(write_whole_files(paths, data, error, nullptr, written)) << error;
    EXPECT_EQ(written, paths);
    for (size_t i = 0; i < paths.size(); ++i)
        ASSERT_EQ(read(paths[i]), std::string(bytes[i].begin(), bytes[i].end())) << paths[i];
    struct stat info;
    ASSERT_EQ(::stat(path("p-0007.png").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u); // the file that was there keeps its mode
    // p-0007.png is one of the 300, so the file that existed adds none to the number.
    EXPECT_EQ(names().size(), 300u);       // no temporary file left
}

// A write or the sync failing makes none of the new files: no name ever holds a file
// that is not whole on disk, and no temporary is left.
TEST_F(FillibFiles, ManyNewFilesAreMadeOnlyOnceSynced)
{
    // The nth operation of the kind fails; with a number above 1, earlier ones succeed first, and
    // what they made must be cleaned up too.
    const struct {
        FileOpKind kind;
        long nth;
    } faults[] = {{FILE_OP_WRITE, 1}, {FILE_OP_WRITE, 4}, {FILE_OP_FSYNC, 1}, {FILE_OP_CLOSE, 3}};
    const std::vector<uint8_t> bytes = {'p', 'n', 'g'};
    std::vector<std::string> paths;
    std::vector<const std::vector<uint8_t>*> data;
    for (const char* name : {"a-1.png", "a-2.png", "a-3.png", "a-4.png", "a-5.png"}) {
        paths.push_back(path(name));
        data.push_back(&bytes);
    }
    for (const auto& fault : faults) {
        file_fault_set(fault.kind, fault.nth, fault.kind == FILE_OP_WRITE ? ENOSPC : EIO);
        std::string error;
        std::vector<std::string> written;
        EXPECT_FALSE(write_whole_files(paths, data, error, nullptr, written));
        // Disarmed before the checks, so that no fault carries over into the next round.
        file_fault_clear();
        EXPECT_NE(error.find(": cannot be written: "), std::string::npos) << error;
        EXPECT_TRUE(written.empty());
        // Fatal, because a file left here would be blamed on the next fault as well. The message
        // is evaluated only on failure, so front() is not called on an empty list.
        ASSERT_TRUE(names().empty()) << names().front() << " after a fault of kind " << fault.kind;
    }
}

} // namespace
