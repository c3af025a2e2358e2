// Unit tests of the places a version goes when it cannot go over its file: the side
// names, the recovery folder and its record, the bases, the records of rewrites in
// place and their repair, and the state folder refused when it is not safely ours.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "machine/new_file.h"
#include "machine/recovery.h"
#include "tests/unit/temp_folder.h"

namespace {

class Recovery : public TempFolder {
protected:
    static std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }
    std::string text_of(const std::string& path) { return read_file(path); }
};

TEST_F(Recovery, AVersionGoesBesideUnderTheFirstFreeSideName)
{
    write_file("LIB.FIL", "old");
    write_file("LIB.F01", "taken");
    SaveResult result;
    ASSERT_TRUE(keep_version("LIB.FIL", bytes("mine"), bytes("old"), result)) << result.error;
    EXPECT_EQ(result.beside, "./LIB.F02");
    EXPECT_FALSE(result.recovered);
    EXPECT_EQ(read_file("LIB.F02"), "mine");
    EXPECT_EQ(read_file("LIB.F01"), "taken");
    std::vector<uint8_t> base;
    ASSERT_TRUE(find_base(bytes("mine"), base));
    EXPECT_EQ(base, bytes("old"));
}

TEST_F(Recovery, WithEverySideNameTakenItGoesToTheRecoveryFolder)
{
    write_file("LIB.FIL", "old");
    for (int n = 1; n <= 99; ++n)
        write_file(side_name("LIB.FIL", n), "other");
    SaveResult result;
    ASSERT_TRUE(keep_version("LIB.FIL", bytes("mine"), bytes("old"), result)) << result.error;
    EXPECT_TRUE(result.recovered);
    const std::string folder = state_home + "/filledit/recovered/";
    ASSERT_EQ(result.beside.rfind(folder + "LIB.FIL.", 0), 0u) << result.beside;
    EXPECT_EQ(read_file(result.beside), "mine");
    EXPECT_EQ(read_file(result.beside + ".origin"),
              "filledit-recovered 1\nfile " + (root / "LIB.FIL").string() + "\n");
    struct stat info;
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // A second version in the same second gets a name of its own.
    SaveResult again;
    ASSERT_TRUE(keep_version("LIB.FIL", bytes("mine 2"), bytes("old"), again));
    EXPECT_NE(again.beside, result.beside);
    EXPECT_EQ(read_file(again.beside), "mine 2");
}

TEST_F(Recovery, AStateFolderThatIsALinkOrOpenToOthersIsRefused)
{
    std::filesystem::create_directories(state_home);
    std::filesystem::create_directories(root / "elsewhere");
    std::filesystem::create_directory_symlink(root / "elsewhere", state_home + "/filledit");
    EXPECT_EQ(recovery_folder(), "");
    std::filesystem::remove(state_home + "/filledit");
    std::filesystem::create_directories(state_home + "/filledit");
    ::chmod((state_home + "/filledit").c_str(), 0777);
    EXPECT_EQ(recovery_folder(), "");
    ::chmod((state_home + "/filledit").c_str(), 0700);
    EXPECT_EQ(recovery_folder(), state_home + "/filledit/recovered");
    // A relative XDG_STATE_HOME is not taken (it would follow the current folder).
    const char* home = std::getenv("HOME");
    const std::string saved_home = home != nullptr ? home : "";
    setenv("XDG_STATE_HOME", "relative", 1);
    setenv("HOME", (root / "home").c_str(), 1);
    EXPECT_EQ(recovery_folder(), (root / "home").string() + "/.local/state/filledit/recovered");
    EXPECT_FALSE(std::filesystem::exists(root / "relative"));
    if (home != nullptr)
        setenv("HOME", saved_home.c_str(), 1);
    else
        unsetenv("HOME");
}

TEST_F(Recovery, BasesAreFoundByTheVersionsBytes)
{
    EXPECT_EQ(version_key({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(version_key(bytes("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const std::string long_text(1000, 'x');
    EXPECT_EQ(version_key(bytes(long_text)).size(), 64u);
    std::vector<uint8_t> base;
    EXPECT_FALSE(find_base(bytes("v"), base));
    ASSERT_TRUE(record_base(bytes("v"), bytes("b1")));
    ASSERT_TRUE(record_base(bytes("v"), bytes("b2"))); // the first base stays
    ASSERT_TRUE(find_base(bytes("v"), base));
    EXPECT_EQ(base, bytes("b1"));
}

// A rewrite in place cut off half-way is found and undone; one that ended, or never
// began, leaves the file as it is.
TEST_F(Recovery, AnInterruptedRewriteIsUndone)
{
    struct Case {
        const char* on_disk;
        const char* after;
        bool noted;
    };
    const Case cases[] = {{"NEWNEWNEW", "NEWNEWNEW", false},
                          {"OLDOLDOLD", "OLDOLDOLD", false},
                          {"NEWNEWOLD", "OLDOLDOLD", true}};
    for (const Case& c : cases) {
        write_file("LIB.FIL", "OLDOLDOLD");
        RewriteRecord record;
        std::string error;
        ASSERT_TRUE(begin_rewrite("LIB.FIL", bytes("OLDOLDOLD"), bytes("NEWNEWNEW"), record, error))
            << error;
        // The file is rewritten in place (the same inode), then the run dies.
        std::fstream f("LIB.FIL", std::ios::in | std::ios::out | std::ios::binary);
        f.write(c.on_disk, 9);
        f.close();
        std::string note;
        repair_interrupted_rewrite("LIB.FIL", note);
        EXPECT_EQ(read_file("LIB.FIL"), c.after) << c.on_disk;
        EXPECT_EQ(!note.empty(), c.noted) << note;
        EXPECT_FALSE(std::filesystem::exists(record.path));
        repair_interrupted_rewrite("LIB.FIL", note);
        EXPECT_EQ(note, "");
    }
}

} // namespace
