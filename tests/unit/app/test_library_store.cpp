// Tests of the Fill Library store: where TALVO.FIL is looked for, its creation from
// the Current Fills, loading (with damaged files and no memory), the list
// operations, and saving over the old file without ever damaging it.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "app/library_store.h"
#include "app/run_state.h"
#include "tests/unit/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// A pattern whose 32 bytes all hold `seed`, so that patterns are told apart.
FillPattern pattern(uint8_t seed)
{
    FillPattern p;
    std::memset(p.bytes, seed, sizeof p.bytes);
    return p;
}

std::string count_bytes(int16_t count)
{
    auto value = static_cast<uint16_t>(count);
    return std::string{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

// A library file: the count, then patterns seeded 1, 2, ... `patterns` of them.
std::string library_bytes(int16_t count, int patterns)
{
    std::string bytes = count_bytes(count);
    for (int i = 1; i <= patterns; ++i) {
        FillPattern p = pattern(static_cast<uint8_t>(i));
        bytes.append(reinterpret_cast<const char*>(p.bytes), 32);
    }
    return bytes;
}

// The seeds of the library in memory (0 for an all-zero pattern, -1 for a mix).
std::vector<int> seeds()
{
    std::vector<int> result;
    for (int i = 0; i < fill_library.count; ++i) {
        const FillPattern& p = fill_library.patterns[i];
        int seed = p.bytes[0];
        for (uint8_t b : p.bytes)
            if (b != p.bytes[0])
                seed = -1;
        result.push_back(seed);
    }
    return result;
}

class Library : public TempFolder {
public:
    void SetUp() override
    {
        TempFolder::SetUp();
        fs::create_directories(root / "course");
        fs::current_path(root / "course");
        for (int i = 0; i < CURRENT_FILL_COUNT; ++i)
            current_fills[i] = pattern(static_cast<uint8_t>(100 + i));
    }

    // Writes TALVO.FIL in the current folder and loads it.
    static void load(const std::string& bytes)
    {
        write_file("TALVO.FIL", bytes);
        ASSERT_STREQ(locate_library(), ".\\TALVO.FIL");
        load_library();
    }

    static std::string current_fills_file()
    {
        return count_bytes(15) +
               std::string(reinterpret_cast<const char*>(current_fills), sizeof current_fills);
    }
};

TEST_F(Library, CreatedInWorkFromTheCurrentFills)
{
    fs::create_directories(root / "work"); // found as ..\WORK whatever its case
    EXPECT_STREQ(locate_library(), "..\\WORK\\TALVO.FIL");
    EXPECT_FALSE(library_exists());
    create_library();
    EXPECT_TRUE(library_exists());
    EXPECT_EQ(list(root / "work"), std::vector<std::string>{"TALVO.FIL"});
    EXPECT_EQ(read_file(root / "work" / "TALVO.FIL"), current_fills_file());
    EXPECT_EQ(read_file(root / "work" / "TALVO.FIL").size(), 482u);
    load_library();
    ASSERT_EQ(fill_library.count, 15);
    EXPECT_EQ(std::memcmp(fill_library.patterns.get(), current_fills, sizeof current_fills), 0);
}

TEST_F(Library, CreatedInTheCurrentFolderWithoutWork)
{
    EXPECT_STREQ(locate_library(), ".\\TALVO.FIL");
    EXPECT_FALSE(library_exists());
    create_library();
    EXPECT_EQ(list("."), std::vector<std::string>{"TALVO.FIL"});
    EXPECT_EQ(read_file("TALVO.FIL"), current_fills_file());
}

TEST_F(Library, AnExistingLibraryIsFoundWithoutRegardToCase)
{
    write_file(root / "WORK" / "talvo.fil", library_bytes(2, 2));
    locate_library();
    EXPECT_TRUE(library_exists());
    load_library();
    EXPECT_EQ(seeds(), (std::vector<int>{1, 2}));
}

TEST_F(Library, CreationFailuresAreFatalAndLeaveNothing)
{
    locate_library();
    file_fault_set(FILE_OP_WRITE, 1, ENOSPC);
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            create_library();
        },
        testing::ExitedWithCode(1),
        "Error creating fill library\\.\\.\\.\\.\\. \\(Press return\\)");
    // A new library is placed by a link, so that one made meanwhile by another
    // program is never replaced.
    file_fault_set(FILE_OP_LINK, 1, EEXIST);
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            create_library();
        },
        testing::ExitedWithCode(1), "Error creating fill library");
    EXPECT_TRUE(list(".").empty());
    // A file system without links gets a rename instead.
    file_fault_set(FILE_OP_LINK, 1, EPERM);
    create_library();
    file_fault_clear();
    EXPECT_EQ(read_file("TALVO.FIL"), current_fills_file());
    EXPECT_EQ(list("."), std::vector<std::string>{"TALVO.FIL"});
    fs::remove("TALVO.FIL");

    // ..\WORK exists but is a file: nothing can be made inside it.
    write_file(root / "WORK", "not a folder");
    EXPECT_STREQ(locate_library(), "..\\WORK\\TALVO.FIL");
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            create_library();
        },
        testing::ExitedWithCode(1), "Error creating fill library");
}

struct LoadCase {
    const char* what;
    std::string bytes;
    const char* message; // null: loads
    int count;
};

TEST_F(Library, LoadCases)
{
    const std::string junk(100, '\x77');
    const LoadCase cases[] = {
        {"0 bytes", "", nullptr, 0},
        {"count 0", count_bytes(0), nullptr, 0},
        {"count 3", library_bytes(3, 3), nullptr, 3},
        {"old tail after the patterns", library_bytes(1, 1) + junk, nullptr, 1},
        {"count 2047", library_bytes(2047, 2047), nullptr, 2047},
        {"1 byte", "\x01", "Error reading fill library", 0},
        {"count -1", library_bytes(-1, 3), "Error reading fill library", 0},
        {"count -32768", library_bytes(-32768, 3), "Error reading fill library", 0},
        {"count 2048", library_bytes(2048, 2048), "Error reading fill library", 0},
        {"count 32767", library_bytes(32767, 3), "Error reading fill library", 0},
        {"shorter than its count", library_bytes(3, 3).substr(0, 2 + 95),
         "Error reading fill library", 0},
        {"33 bytes", library_bytes(2, 1).substr(0, 33), "Error reading fill library", 0},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.message == nullptr) {
            load(c.bytes);
            EXPECT_EQ(fill_library.count, c.count);
            EXPECT_EQ(fill_library.patterns != nullptr, c.count > 0);
            if (c.count > 0) {
                EXPECT_EQ(seeds().front(), 1);
                EXPECT_EQ(seeds().back(), c.count % 256);
            }
        } else {
            write_file("TALVO.FIL", c.bytes);
            locate_library();
            EXPECT_EXIT(
                {
                    dup2(STDERR_FILENO, STDOUT_FILENO);
                    load_library();
                },
                testing::ExitedWithCode(1), std::string(c.message) + "\\.\\.\\.\\.\\. ");
        }
        EXPECT_EQ(read_file("TALVO.FIL"), c.bytes); // loading writes nothing
    }
}

TEST_F(Library, LoadFailures)
{
    write_file("TALVO.FIL", library_bytes(5, 5));
    locate_library();
    heap_fail_at(1);
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            load_library();
        },
        testing::ExitedWithCode(1), "Not enough memory to load fill library");
    heap_fault_clear();
    file_fault_set(FILE_OP_READ, 1, EIO);
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            load_library();
        },
        testing::ExitedWithCode(1), "Error reading fill library");
    file_fault_set(FILE_OP_OPEN, 1, EACCES);
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            load_library();
        },
        testing::ExitedWithCode(1), "Error creating fill library");
    file_fault_clear();
    fs::remove("TALVO.FIL");
    fs::create_directories("TALVO.FIL"); // a folder where the file should be
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            load_library();
        },
        testing::ExitedWithCode(1), "Error creating fill library");
}

struct InsertCase {
    int16_t index;
    int16_t index_after;
    std::vector<int> seeds_after;
};

TEST_F(Library, Insert)
{
    const InsertCase cases[] = {
        {0, 1, {0, 1, 2, 3, 4, 5}},
        {5, 6, {1, 2, 3, 4, 5, 0}},
        {2, 3, {1, 2, 0, 3, 4, 5}},
    };
    for (const InsertCase& c : cases) {
        load(library_bytes(5, 5));
        int16_t index = c.index;
        EXPECT_TRUE(insert_pattern(index));
        EXPECT_EQ(index, c.index_after);
        EXPECT_EQ(fill_library.count, 6);
        EXPECT_EQ(seeds(), c.seeds_after) << "after " << c.index;
    }
    for (int16_t bad : {int16_t(-1), int16_t(6)}) {
        load(library_bytes(5, 5));
        int16_t index = bad;
        EXPECT_FALSE(insert_pattern(index));
        EXPECT_EQ(index, bad);
        EXPECT_EQ(seeds(), (std::vector<int>{1, 2, 3, 4, 5}));
    }
}

TEST_F(Library, InsertIntoAnEmptyLibrary)
{
    load("");
    int16_t index = 0;
    EXPECT_TRUE(insert_pattern(index));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(seeds(), std::vector<int>{0});
}

TEST_F(Library, InsertIntoAFullLibraryIsRefused)
{
    load(library_bytes(2047, 2047));
    int16_t index = 2047;
    EXPECT_FALSE(insert_pattern(index));
    EXPECT_EQ(index, 2047);
    EXPECT_EQ(fill_library.count, 2047);
    EXPECT_EQ(seeds()[2046], 2047 % 256);
}

TEST_F(Library, InsertWithoutMemoryLeavesTheLibrary)
{
    for (long failing : {1, 2}) { // the temporary copy, then the larger block
        load(library_bytes(5, 5));
        heap_fail_at(failing);
        int16_t index = 2;
        EXPECT_FALSE(insert_pattern(index));
        heap_fault_clear();
        EXPECT_EQ(index, 2);
        EXPECT_EQ(fill_library.count, 5);
        EXPECT_EQ(seeds(), (std::vector<int>{1, 2, 3, 4, 5}));
    }
    int16_t index = 2;
    EXPECT_TRUE(insert_pattern(index)); // memory back: it works again
    EXPECT_EQ(seeds(), (std::vector<int>{1, 2, 0, 3, 4, 5}));
}

// The first Add makes a block with room for a full library; every later Add and Delete
// moves the patterns within it and needs no memory, up to the limit.
TEST_F(Library, AddsAfterTheFirstMoveThePatternsInPlace)
{
    load(library_bytes(5, 5));
    int16_t index = 2;
    ASSERT_TRUE(insert_pattern(index)); // 1 2 0 3 4 5
    heap_fail_at(1, true);              // no memory from here on
    index = 6;
    EXPECT_TRUE(insert_pattern(index)); // 1 2 0 3 4 5 0
    index = 1;
    delete_pattern(index); // 2 0 3 4 5 0
    index = 0;
    EXPECT_TRUE(insert_pattern(index)); // 0 2 0 3 4 5 0
    EXPECT_EQ(index, 1);
    EXPECT_EQ(seeds(), (std::vector<int>{0, 2, 0, 3, 4, 5, 0}));
    while (fill_library.count < MAX_LIBRARY_PATTERNS)
        ASSERT_TRUE(insert_pattern(index));
    EXPECT_FALSE(insert_pattern(index)); // full
    heap_fault_clear();
    EXPECT_EQ(fill_library.count, MAX_LIBRARY_PATTERNS);
    EXPECT_EQ(seeds().back(), 0);
}

TEST_F(Library, Delete)
{
    load(library_bytes(5, 5));
    int16_t index = 3;
    delete_pattern(index);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(seeds(), (std::vector<int>{1, 2, 4, 5}));

    load(library_bytes(5, 5));
    index = 5;
    delete_pattern(index);
    EXPECT_EQ(index, 4);
    EXPECT_EQ(seeds(), (std::vector<int>{1, 2, 3, 4}));

    load(library_bytes(1, 1));
    index = 1;
    delete_pattern(index);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(fill_library.count, 0);
    EXPECT_FALSE(fill_library.patterns);
    index = 1;
    delete_pattern(index); // nothing left to delete
    EXPECT_EQ(fill_library.count, 0);
}

TEST_F(Library, DeleteKeepsTheLargerBlockWithoutMemory)
{
    load(library_bytes(5, 5));
    heap_fail_at(1);
    int16_t index = 1;
    delete_pattern(index);
    heap_fault_clear();
    EXPECT_EQ(index, 1);
    EXPECT_EQ(seeds(), (std::vector<int>{2, 3, 4, 5}));
}

TEST_F(Library, SavingFewerPatternsKeepsTheFileLength)
{
    const std::string old_file = library_bytes(20, 20);
    load(old_file);
    int16_t index = 20;
    delete_pattern(index);
    delete_pattern(index);
    std::string error;
    ASSERT_TRUE(save_library(error)) << error;
    const std::string saved = read_file("TALVO.FIL");
    ASSERT_EQ(saved.size(), 2u + 20 * 32);
    EXPECT_EQ(saved, count_bytes(18) + old_file.substr(2)); // 18 kept, old tail behind
    load_library();
    EXPECT_EQ(fill_library.count, 18);
    EXPECT_EQ(list("."), (std::vector<std::string>{"TALVO.FBK", "TALVO.FIL"}));
    EXPECT_EQ(read_file("TALVO.FBK"), old_file); // one step back
}

TEST_F(Library, SavingAnEmptyLibraryWritesTheCount)
{
    load("");
    std::string error;
    ASSERT_TRUE(save_library(error)) << error;
    EXPECT_EQ(read_file("TALVO.FIL"), count_bytes(0));
}

TEST_F(Library, SavingMorePatternsGrowsTheFile)
{
    // 40 old bytes behind the patterns: the new pattern covers 32 of them.
    load(library_bytes(2, 2) + std::string(32, 'T') + "old tail");
    int16_t index = 2;
    ASSERT_TRUE(insert_pattern(index));
    std::string error;
    ASSERT_TRUE(save_library(error)) << error;
    EXPECT_EQ(read_file("TALVO.FIL"),
              count_bytes(3) + library_bytes(2, 2).substr(2) + std::string(32, '\0') + "old tail");
}

// A save that fails at any step reports why and leaves the old file as it was.
TEST_F(Library, SaveFailuresLeaveTheOldFile)
{
    const std::string old_file = library_bytes(20, 20) + "tail";
    for (FileOpKind kind : {FILE_OP_OPEN, FILE_OP_WRITE, FILE_OP_READ, FILE_OP_FSYNC, FILE_OP_CLOSE,
                            FILE_OP_RENAME, FILE_OP_FCHMOD, FILE_OP_ANY}) {
        bool failed_once = false;
        for (long n = 1; n < 100; ++n) {
            load(old_file);
            int16_t index = 4;
            delete_pattern(index);
            const std::string new_file = count_bytes(19) + old_file.substr(2, 3 * 32) +
                                         old_file.substr(2 + 4 * 32, 16 * 32) +
                                         old_file.substr(2 + 19 * 32);
            file_fault_set(kind, n, kind == FILE_OP_WRITE ? ENOSPC : EIO);
            std::string error;
            bool ok = save_library(error);
            long hits = file_fault_hits();
            file_fault_clear();
            SCOPED_TRACE(testing::Message() << "kind " << int(kind) << " n " << n);
            if (ok) {
                EXPECT_EQ(read_file("TALVO.FIL"), new_file);
            } else {
                failed_once = true;
                EXPECT_FALSE(error.empty());
                if (error.find("folder could not be synced") == std::string::npos) {
                    EXPECT_EQ(read_file("TALVO.FIL"), old_file);
                }
            }
            // Besides the file only its backup (the old file, whole) may be there, and
            // this session's version kept beside it when the save failed.
            expect_kept_beside("TALVO.F01", new_file);
            for (const std::string& name : list("."))
                EXPECT_TRUE(name == "TALVO.FIL" || name == "TALVO.FBK") << name;
            if (!list(".").empty() && list(".").front() == "TALVO.FBK") {
                EXPECT_EQ(read_file("TALVO.FBK"), old_file);
            }
            std::remove("TALVO.FBK");
            if (hits == 0)
                break;
        }
        EXPECT_TRUE(failed_once) << "kind " << int(kind);
    }
}

TEST_F(Library, SaveWithoutMemoryForTheHeadLeavesTheOldFile)
{
    load(library_bytes(3, 3));
    fill_library.patterns[1] = pattern(9); // a change: the save needs a head of its own
    heap_fail_at(1);
    std::string error;
    EXPECT_FALSE(save_library(error));
    heap_fault_clear();
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(read_file("TALVO.FIL"), library_bytes(3, 3));
}

// A library the session did not change is saved from the bytes it was loaded from: no
// memory is taken for a head, and the file, its times and its backup stay as they are.
TEST_F(Library, SavingAnUnchangedLibraryTakesNoMemoryAndWritesNothing)
{
    load(library_bytes(3, 3) + "tail");
    struct stat before = {};
    ASSERT_EQ(::stat("TALVO.FIL", &before), 0);
    heap_fail_at(1, true);
    std::string error;
    bool kept = false;
    EXPECT_TRUE(save_library(error, &kept)) << error;
    heap_fault_clear();
    EXPECT_TRUE(kept);
    struct stat after = {};
    ASSERT_EQ(::stat("TALVO.FIL", &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(read_file("TALVO.FIL"), library_bytes(3, 3) + "tail");
    EXPECT_FALSE(fs::exists("TALVO.FBK"));
}

} // namespace
