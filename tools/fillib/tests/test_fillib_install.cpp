// fillib install: the user folders found from the environment, and an install that
// replaces only the unchanged files of its own earlier install of the same name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/fillib/install.h"

namespace {

namespace fs = std::filesystem;

TEST(FillibInstall, FoldersFromTheEnvironment)
{
    fs::path home = fs::temp_directory_path() / ("fillib-install-env-" + std::to_string(getpid()));
    fs::create_directories(home / ".config/GIMP/3.0");
    struct Case {
        InstallProgram program;
        InstallEnvironment env;
        std::string folder, record;
    };
    std::string h = home.string();
    const Case cases[] = {
        {InstallProgram::gimp,
         {h, "", "", "", "", ""},
         h + "/.config/GIMP/3.0/patterns/lib",
         h + "/.config/GIMP/3.0/patterns/lib/.fillib-install"},
        {InstallProgram::gimp,
         {h + "/", "/x/conf/", "", "", "", ""},
         "/x/conf/GIMP/2.10/patterns/lib",
         ""},
        {InstallProgram::gimp,
         {h, "relative", "", "", "", ""},
         h + "/.config/GIMP/3.0/patterns/lib",
         ""},
        {InstallProgram::gimp, {h, "", "", "/g2", "/g3", ""}, "/g2/patterns/lib", ""},
        {InstallProgram::gimp, {h, "", "", "g2", "", ""}, h + "/g2/patterns/lib", ""},
        {InstallProgram::gimp, {h, "", "", "", "/g3", ""}, "/g3/patterns/lib", ""},
        {InstallProgram::krita,
         {h, "", "", "", "", ""},
         h + "/.local/share/krita/patterns",
         h + "/.local/share/krita/patterns/.fillib-lib.install"},
        {InstallProgram::krita, {h, "", "/d", "", "", ""}, "/d/krita/patterns", ""},
        {InstallProgram::inkscape,
         {h, "", "", "", "", ""},
         h + "/.config/inkscape/paint",
         h + "/.config/inkscape/paint/.fillib-lib.install"},
        {InstallProgram::inkscape, {h, "/c", "", "", "", ""}, "/c/inkscape/paint", ""},
        {InstallProgram::inkscape, {h, "/c", "", "", "", "/p"}, "/p/paint", ""},
    };
    for (const Case& c : cases) {
        InstallFolder where;
        std::string error;
        ASSERT_TRUE(install_folder(c.program, "lib", c.env, where, error)) << error;
        EXPECT_EQ(where.folder, c.folder);
        if (!c.record.empty()) {
            EXPECT_EQ(where.record, c.record);
        }
    }
    InstallFolder where;
    std::string error;
    EXPECT_FALSE(
        install_folder(InstallProgram::krita, "lib", {"", "", "", "", "", ""}, where, error));
    EXPECT_NE(error.find("HOME"), std::string::npos);
    fs::remove_all(home);
}

TEST(FillibInstall, Names)
{
    std::string error;
    for (const char* good : {"TALVO", "my fills 2", "a.b_c+d-e"})
        EXPECT_TRUE(install_name_ok(good, error)) << good;
    for (const char* bad : {"", ".hidden", "-x", " x", "a/b", "..", "caf\xc3\xa9", "a\nb"})
        EXPECT_FALSE(install_name_ok(bad, error)) << bad;
    EXPECT_FALSE(install_name_ok(std::string(65, 'a'), error));
}

std::vector<uint8_t> bytes(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

std::string contents(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void put(const fs::path& p, const std::string& text)
{
    std::ofstream(p, std::ios::binary) << text;
}

class InstallIn : public ::testing::Test {
protected:
    fs::path root;
    InstallFolder where;
    void SetUp() override
    {
        root = fs::temp_directory_path() /
               ("fillib-install-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        where = {(root / "a/b/patterns").string(),
                 (root / "a/b/patterns/.fillib-lib.install").string()};
    }
    void TearDown() override { fs::remove_all(root); }
    bool install(const std::vector<InstallFile>& files, std::vector<std::string>& report,
                 std::string& error, const std::string& name = "lib")
    {
        InstallPlan plan;
        return plan_install(where, name, files, plan, error) &&
               carry_out_install(plan, report, error);
    }
};

TEST_F(InstallIn, WritesReplacesAndRemovesOnlyItsOwn)
{
    std::vector<std::string> report;
    std::string error;
    ASSERT_TRUE(install(
        {{"lib-1.pat", bytes("one")}, {"lib-2.pat", bytes("two")}, {"lib-3.pat", bytes("three")}},
        report, error))
        << error;
    EXPECT_EQ(report,
              (std::vector<std::string>{where.folder + "/lib-1.pat", where.folder + "/lib-2.pat",
                                        where.folder + "/lib-3.pat"}));
    put(fs::path(where.folder) / "mine.pat", "the user's");
    put(fs::path(where.folder) / "lib-3.pat", "edited by the user");
    // Again, with fewer patterns: 1 replaced, 2 removed, 3 changed since so left.
    report.clear();
    ASSERT_TRUE(install({{"lib-1.pat", bytes("ONE")}}, report, error)) << error;
    EXPECT_EQ(contents(fs::path(where.folder) / "lib-1.pat"), "ONE");
    EXPECT_FALSE(fs::exists(fs::path(where.folder) / "lib-2.pat"));
    EXPECT_EQ(contents(fs::path(where.folder) / "lib-3.pat"), "edited by the user");
    EXPECT_EQ(contents(fs::path(where.folder) / "mine.pat"), "the user's");
    ASSERT_EQ(report.size(), 3u);
    EXPECT_EQ(report[1], "removed " + where.folder + "/lib-2.pat (the earlier install's)");
    EXPECT_EQ(report[2],
              "left " + where.folder + "/lib-3.pat (the earlier install's, changed since)");
    // lib-3 is no longer ours: an install that would write it is refused whole.
    report.clear();
    EXPECT_FALSE(install({{"lib-1.pat", bytes("1")}, {"lib-3.pat", bytes("3")}}, report, error));
    EXPECT_NE(error.find("lib-3.pat: exists and is not from an earlier fillib install"),
              std::string::npos)
        << error;
    EXPECT_EQ(contents(fs::path(where.folder) / "lib-1.pat"), "ONE");
    EXPECT_TRUE(report.empty());
}

TEST_F(InstallIn, RefusesWhatIsNotItsOwn)
{
    fs::create_directories(where.folder);
    put(fs::path(where.folder) / "other.pat", "someone's");
    std::vector<std::string> report;
    std::string error;
    EXPECT_FALSE(install({{"other.pat", bytes("x")}}, report, error));
    EXPECT_EQ(contents(fs::path(where.folder) / "other.pat"), "someone's");
    // A link where a file would go is never followed.
    fs::create_symlink(fs::path(where.folder) / "other.pat", fs::path(where.folder) / "link.pat");
    EXPECT_FALSE(install({{"link.pat", bytes("x")}}, report, error));
    EXPECT_EQ(contents(fs::path(where.folder) / "other.pat"), "someone's");
    // A record of another name, or a file that is no record, stops the install.
    ASSERT_TRUE(install({{"a.pat", bytes("a")}}, report, error)) << error;
    EXPECT_FALSE(install({{"a.pat", bytes("b")}}, report, error, "other"));
    EXPECT_NE(error.find("another install"), std::string::npos) << error;
    put(where.record, "something else\n");
    EXPECT_FALSE(install({{"b.pat", bytes("b")}}, report, error));
    EXPECT_NE(error.find("not a fillib install record"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(fs::path(where.folder) / "b.pat"));
    // Names in a record that reach out of the folder are not taken for files of ours.
    fs::create_directories(root / "outside");
    put(root / "outside/victim", "v");
    put(where.record,
        "fillib install record 1\nname lib\nfile 0000000000000000 ../../../outside/victim\n"
        "file 0000000000000000 .hidden\n");
    ASSERT_TRUE(install({{"c.pat", bytes("c")}}, report, error)) << error;
    EXPECT_EQ(contents(root / "outside/victim"), "v");
}

} // namespace
