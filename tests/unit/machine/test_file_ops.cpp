// Tests of the file layer itself: the FILLEDIT_FAULT syntax, the counting of
// operations, retried interruptions and the loops over short transfers.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "machine/file_ops.h"
#include "tests/unit/temp_folder.h"

namespace {

// These tests arm a fault, by text or by call, then run operations of the file layer on small
// files in a temporary folder and compare results, errno and counters with what the fault should
// cause. The fault names a kind of operation and the N it strikes at, so the order and number of
// calls after arming matter: one call more would move the failure to another place. The full-read
// and write-all loops and the stdio stream are run over the same faults as the single calls.
class FileOps : public TempFolder {};

struct ParseCase {
    const char* text;
    bool valid;
};

TEST_F(FileOps, FaultSyntax)
{
    // A text is kind, N, error and an optional once or always, parted by colons. The error may be
    // a name or a number, as in fsync:10:5, but not 0; short is taken for read and write and
    // refused for fsync.
    const ParseCase cases[] = {
        {"write:3:ENOSPC", true},
        {"any:5:EIO:always", true},
        {"write:2:short", true},
        {"read:1:short:always", true},
        {"rename:1:EACCES:once", true},
        {"fsync:10:5", true},
        {"open:1:EINTR", true},
        {"write", false},
        {"write:3", false},
        {"write:0:EIO", false},
        {"write:-1:EIO", false},
        {"write:x:EIO", false},
        {"writes:1:EIO", false},
        {"write:1:ENOPE", false},
        {"write:1:EIO:twice", false},
        {"fsync:1:short", false},
        {"write:1:EIO:always:x", false},
        {"", false},
        {"write:1:0", false},
        {"write:99999999999:EIO", false},
    };
    for (const ParseCase& c : cases)
        EXPECT_EQ(file_fault_parse(c.text), c.valid) << c.text;
}

TEST_F(FileOps, ParsedFaultHitsTheNthOperationOfItsKind)
{
    write_file("f", "abcdef");
    ASSERT_TRUE(file_fault_parse("read:2:EIO"));
    int fd = file_open("f", O_RDONLY);
    ASSERT_GE(fd, 0);
    char c;
    EXPECT_EQ(file_read(fd, &c, 1), 1);
    errno = 0;
    EXPECT_EQ(file_read(fd, &c, 1), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(file_read(fd, &c, 1), 1); // once
    EXPECT_EQ(file_fault_hits(), 1);
    // The failed read counts too: three reads, and with the open four operations of any kind.
    EXPECT_EQ(file_op_count(FILE_OP_READ), 3);
    EXPECT_EQ(file_op_count(FILE_OP_ANY), 4);
    EXPECT_EQ(file_close(fd), 0);
}

TEST_F(FileOps, AlwaysFailsFromTheNthOn)
{
    write_file("f", "abcdef");
    // The open is operation 1 and passes; the read is operation 2, and from there on each call
    // fails, whatever its kind.
    ASSERT_TRUE(file_fault_parse("any:2:EACCES:always"));
    int fd = file_open("f", O_RDONLY);
    ASSERT_GE(fd, 0);
    char c;
    EXPECT_EQ(file_read(fd, &c, 1), -1);
    EXPECT_EQ(file_lseek(fd, 0, SEEK_SET), -1);
    struct stat info;
    EXPECT_EQ(file_stat("f", &info), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(file_close(fd), -1);
    // An injected close failure still releases the descriptor.
    EXPECT_EQ(::close(fd), -1);
    // The raw close goes past the layer, so this errno is the system's own; the armed fault would
    // have given EACCES.
    EXPECT_EQ(errno, EBADF);
}

TEST_F(FileOps, InterruptedCallsAreRetried)
{
    write_file("f", "abcdef");
    file_fault_set(FILE_OP_OPEN, 1, EINTR, true); // EINTR is never "always"
    int fd = file_open("f", O_RDWR);
    ASSERT_GE(fd, 0);
    // The interrupted try and the one that opened the file are counted apart.
    EXPECT_EQ(file_op_count(FILE_OP_OPEN), 2);
    file_fault_set(FILE_OP_READ, 1, EINTR);
    char buffer[6];
    EXPECT_EQ(file_read_full(fd, buffer, 6), 6);
    EXPECT_EQ(std::string(buffer, 6), "abcdef");
    // Reading six bytes left the offset at the end, so this write appends.
    file_fault_set(FILE_OP_WRITE, 1, EINTR);
    EXPECT_TRUE(file_write_all(fd, "gh", 2));
    EXPECT_EQ(file_close(fd), 0);
    EXPECT_EQ(read_file("f"), "abcdefgh");
}

TEST_F(FileOps, ShortTransfersAreLoopedOver)
{
    const std::string bytes = counting_bytes(1000);
    int fd = file_open("f", O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    file_fault_short(FILE_OP_WRITE, 1, true);
    EXPECT_TRUE(file_write_all(fd, bytes.data(), bytes.size()));
    EXPECT_GT(file_op_count(FILE_OP_WRITE), 5); // 500, 250, 125, ... bytes a call
    file_fault_short(FILE_OP_READ, 1, true);
    ASSERT_EQ(file_lseek(fd, 0, SEEK_SET), 0);
    // Longer than the file, so the loop must stop at the end of the file and return 1000, not wait
    // for 1200.
    std::string back(1200, '\0');
    EXPECT_EQ(file_read_full(fd, back.data(), back.size()), 1000);
    EXPECT_EQ(back.substr(0, 1000), bytes);
    EXPECT_EQ(file_close(fd), 0);
}

TEST_F(FileOps, StreamsGoThroughTheLayer)
{
    write_file("f", counting_bytes(100));
    int fd = file_open("f", O_RDWR);
    ASSERT_GE(fd, 0);
    FILE* stream = file_stream(fd, "r+b");
    ASSERT_NE(stream, nullptr);
    file_fault_set(FILE_OP_READ, 1, EIO);
    char buffer[10];
    EXPECT_EQ(std::fread(buffer, 1, 10, stream), 0u);
    EXPECT_TRUE(std::ferror(stream));
    // The stream's error flag stays set until cleared. The fault is spent by now, and the next
    // read starts at byte 0, so the failed one lost nothing.
    std::clearerr(stream);
    EXPECT_EQ(std::fread(buffer, 1, 10, stream), 10u);
    EXPECT_EQ(std::string(buffer, 10), counting_bytes(10));
    file_fault_set(FILE_OP_WRITE, 1, ENOSPC);
    // C requires a seek when an update stream turns from reading to writing.
    EXPECT_EQ(std::fseek(stream, 0, SEEK_SET), 0);
    // The bytes may go no further than the stream's buffer, so this result is not checked; the
    // flush forces the write that fails.
    std::fwrite("xy", 1, 2, stream);
    EXPECT_NE(std::fflush(stream), 0);
    file_fault_set(FILE_OP_CLOSE, 1, EIO);
    EXPECT_EQ(std::fclose(stream), EOF);
    EXPECT_EQ(file_op_count(FILE_OP_CLOSE), 1);
}

TEST_F(FileOps, ListsFolders)
{
    write_file("d/a", "");
    write_file("d/B", "");
    std::vector<std::string> names;
    ASSERT_TRUE(file_list_dir("d", names));
    // A folder is listed in no fixed order; sorted by byte, B comes before a.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"B", "a"}));
    EXPECT_FALSE(file_list_dir("missing", names));
    EXPECT_EQ(errno, ENOENT);
}

} // namespace
