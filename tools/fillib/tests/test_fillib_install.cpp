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

// The folders of each program for a home that holds `made` (folders, and kritarc files
// "FILE=TEXT"), as "PROGRAM: FOLDER" lines, the home written as ~.
std::vector<std::string> folders_for(InstallProgram program, const std::vector<std::string>& made,
                                     InstallEnvironment env, std::string* error_out = nullptr)
{
    // The process id keeps test processes running at the same time out of each other's home, and
    // the removal clears what an interrupted run may have left.
    fs::path home = fs::temp_directory_path() / ("fillib-install-env-" + std::to_string(getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    for (const std::string& m : made) {
        // Only the first '=' separates path from text, so "kritarc=ResourceDirectory=/f/r" writes
        // "ResourceDirectory=/f/r" to the file kritarc.
        size_t eq = m.find('=');
        if (eq == std::string::npos) {
            fs::create_directories(home / m);
        } else {
            fs::create_directories((home / m.substr(0, eq)).parent_path());
            std::ofstream(home / m.substr(0, eq)) << m.substr(eq + 1);
        }
    }
    // Puts the temporary home in place of a leading ~. Values such as "relative", "g2" or "/d"
    // pass unchanged, which lets the tests try relative and absolute paths.
    auto at_home = [&](std::string& v) {
        if (v.rfind("~", 0) == 0)
            v = home.string() + v.substr(1);
    };
    // The caller's home is only a switch: "~/" asks for a trailing slash, anything else is
    // replaced by the plain temporary home. The slash must not show up doubled in the folders
    // expected.
    env.home = home.string() + (env.home == "~/" ? "/" : "");
    for (std::string* v : {&env.xdg_config_home, &env.xdg_data_home, &env.gimp2_directory,
                           &env.gimp3_directory, &env.inkscape_profile_dir})
        at_home(*v);
    std::vector<InstallFolder> folders;
    std::string error;
    std::vector<std::string> out;
    // Folders are still added after "refused", so a test that expects that line alone also checks
    // that no folder was returned.
    if (!install_folders(program, "lib", env, folders, error))
        out.push_back("refused");
    if (error_out != nullptr)
        *error_out = error;
    for (const InstallFolder& f : folders) {
        std::string line = f.program + ": " + f.folder;
        // Ends because the "~" put in does not contain the home path, so every pass leaves one
        // occurrence fewer.
        for (size_t at; (at = line.find(home.string())) != std::string::npos;)
            line.replace(at, home.string().size(), "~");
        out.push_back(line);
    }
    fs::remove_all(home);
    return out;
}

using Lines = std::vector<std::string>;

// The braces fill InstallEnvironment by position: home, config home, data home, GIMP 2 directory,
// GIMP 3 directory, Inkscape profile. A field added between them would silently move the values
// used in these tests.
TEST(FillibInstall, GimpFolders)
{
    const InstallProgram gimp = InstallProgram::gimp;
    std::string error;
    EXPECT_EQ(folders_for(gimp, {}, {}, &error), Lines{"refused"});
    EXPECT_NE(error.find("/.config/GIMP/2.10 does not exist yet: start the program once"),
              std::string::npos)
        << error;
    EXPECT_EQ(folders_for(gimp, {".config/GIMP/3.0"}, {}),
              Lines{"GIMP 3.0: ~/.config/GIMP/3.0/patterns/lib"});
    // Each GIMP that has set up its folder.
    EXPECT_EQ(folders_for(gimp, {".config/GIMP/2.10", ".config/GIMP/3.0"}, {"~/"}),
              (Lines{"GIMP 2.10: ~/.config/GIMP/2.10/patterns/lib",
                     "GIMP 3.0: ~/.config/GIMP/3.0/patterns/lib"}));
    // The config home replaces ~/.config instead of adding to it: the 3.0 folder there exists but
    // is not reported.
    EXPECT_EQ(folders_for(gimp, {"conf/GIMP/2.10", ".config/GIMP/3.0"}, {"", "~/conf/"}),
              Lines{"GIMP 2.10: ~/conf/GIMP/2.10/patterns/lib"});
    // A relative XDG_CONFIG_HOME is ignored; a relative GIMP2_DIRECTORY is from home.
    EXPECT_EQ(folders_for(gimp, {".config/GIMP/3.0"}, {"", "relative"}),
              Lines{"GIMP 3.0: ~/.config/GIMP/3.0/patterns/lib"});
    // The variable also outranks the default place, since the 2.10 folder under .config exists and
    // is not listed.
    EXPECT_EQ(folders_for(gimp, {"g2", ".config/GIMP/2.10"}, {"", "", "", "g2"}),
              Lines{"GIMP 2.10: ~/g2/patterns/lib"});
    EXPECT_EQ(folders_for(gimp, {"g2", "g3"}, {"", "", "", "~/g2", "~/g3"}),
              (Lines{"GIMP 2.10: ~/g2/patterns/lib", "GIMP 3.0: ~/g3/patterns/lib"}));
    // A Flatpak: its own folders, or 3.0's when it has set up none; never a refusal.
    EXPECT_EQ(folders_for(gimp, {".var/app/org.gimp.GIMP"}, {}),
              Lines{"GIMP 3.0 (Flatpak): ~/.var/app/org.gimp.GIMP/config/GIMP/3.0/patterns/lib"});
    EXPECT_EQ(
        folders_for(gimp, {".config/GIMP/2.10", ".var/app/org.gimp.GIMP/config/GIMP/2.10"}, {}),
        (Lines{"GIMP 2.10: ~/.config/GIMP/2.10/patterns/lib",
               "GIMP 2.10 (Flatpak): ~/.var/app/org.gimp.GIMP/config/GIMP/2.10/patterns/lib"}));
}

TEST(FillibInstall, KritaInkscapeAndLibreOfficeFolders)
{
    using P = InstallProgram;
    // Unlike GIMP, Krita gets its default folder even when nothing in the home exists yet.
    EXPECT_EQ(folders_for(P::krita, {}, {}), Lines{"Krita: ~/.local/share/krita/patterns"});
    EXPECT_EQ(folders_for(P::krita, {}, {"", "", "/d"}), Lines{"Krita: /d/krita/patterns"});
    // The resource folder set in Krita's settings, in kritarc's default group only.
    EXPECT_EQ(
        folders_for(P::krita, {".config/kritarc=ResourceDirectory=/art/res/\n[General]\n"}, {}),
        Lines{"Krita: /art/res/patterns"});
    EXPECT_EQ(
        folders_for(P::krita, {".config/kritarc=[General]\nResourceDirectory=/art/res\n"}, {}),
        Lines{"Krita: ~/.local/share/krita/patterns"});
    // A relative resource folder is ignored and the default is used.
    EXPECT_EQ(folders_for(P::krita, {".config/kritarc=ResourceDirectory=relative\n"}, {}),
              Lines{"Krita: ~/.local/share/krita/patterns"});
    // With only the Flatpak's folder present, the ordinary Krita is left out; the next case has
    // both present and expects both.
    EXPECT_EQ(folders_for(P::krita, {".var/app/org.kde.krita"}, {}),
              Lines{"Krita (Flatpak): ~/.var/app/org.kde.krita/data/krita/patterns"});
    EXPECT_EQ(folders_for(P::krita,
                          {".local/share/krita", ".var/app/org.kde.krita/config/kritarc="
                                                 "ResourceDirectory=/f/r\n"},
                          {}),
              (Lines{"Krita: ~/.local/share/krita/patterns", "Krita (Flatpak): /f/r/patterns"}));
    EXPECT_EQ(folders_for(P::inkscape, {}, {}), Lines{"Inkscape: ~/.config/inkscape/paint"});
    EXPECT_EQ(folders_for(P::inkscape, {}, {"", "/c"}), Lines{"Inkscape: /c/inkscape/paint"});
    // The profile directory wins over the config home, and only "paint" is added to it, without an
    // "inkscape" level.
    EXPECT_EQ(folders_for(P::inkscape, {}, {"", "/c", "", "", "", "/p"}),
              Lines{"Inkscape: /p/paint"});
    EXPECT_EQ(
        folders_for(P::inkscape, {".var/app/org.inkscape.Inkscape", ".config/inkscape"}, {}),
        (Lines{"Inkscape: ~/.config/inkscape/paint",
               "Inkscape (Flatpak): ~/.var/app/org.inkscape.Inkscape/config/inkscape/paint"}));
    std::string error;
    EXPECT_EQ(folders_for(P::libreoffice, {}, {}, &error), Lines{"refused"});
    EXPECT_NE(error.find("start LibreOffice once"), std::string::npos) << error;
    EXPECT_EQ(folders_for(P::libreoffice, {".config/libreoffice/4/user"}, {}),
              Lines{"LibreOffice: ~/.config/libreoffice/4/user/config"});
    EXPECT_EQ(folders_for(P::libreoffice, {".var/app/org.libreoffice.LibreOffice"}, {}),
              Lines{"LibreOffice (Flatpak): "
                    "~/.var/app/org.libreoffice.LibreOffice/config/libreoffice/4/user/config"});
    // Called directly because folders_for always sets a home, and this case needs an empty one.
    std::vector<InstallFolder> folders;
    EXPECT_FALSE(install_folders(P::krita, "lib", {}, folders, error));
    EXPECT_NE(error.find("HOME"), std::string::npos);
}

TEST(FillibInstall, Names)
{
    std::string error;
    for (const char* good : {"TALVO", "my fills 2", "a.b_c+d-e"})
        EXPECT_TRUE(install_name_ok(good, error)) << good;
    // Some of these are refused for their position only: a space, dot or hyphen is fine inside a
    // name, as the good ones show, but not at its start.
    for (const char* bad : {"", ".hidden", "-x", " x", "a/b", "..", "caf\xc3\xa9", "a\nb"})
        EXPECT_FALSE(install_name_ok(bad, error)) << bad;
    EXPECT_FALSE(install_name_ok(std::string(65, 'a'), error));
}

std::vector<uint8_t> bytes(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

// A file that cannot be opened reads as "", so a comparison with expected text fails instead of
// throwing.
std::string contents(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, closed at the end of the statement, so the text is on file before the
// next install looks at it. An existing file is overwritten.
void put(const fs::path& p, const std::string& text)
{
    std::ofstream(p, std::ios::binary) << text;
}

// Gives each test its own root, named after the process and the test. The target folder lies three
// levels down and is not created here, so a first install has to work without it. The record sits
// inside that same folder under a dot name. The install helper plans first and carries out only a
// plan that was accepted.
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
    // Two cases the next install must tell apart: a file it never wrote, and one it wrote that no
    // longer has the recorded contents.
    put(fs::path(where.folder) / "mine.pat", "the user's");
    put(fs::path(where.folder) / "lib-3.pat", "edited by the user");
    // Again, with fewer patterns: 1 replaced, 2 removed, 3 changed since so left.
    report.clear();
    ASSERT_TRUE(install({{"lib-1.pat", bytes("ONE")}}, report, error)) << error;
    EXPECT_EQ(contents(fs::path(where.folder) / "lib-1.pat"), "ONE");
    EXPECT_FALSE(fs::exists(fs::path(where.folder) / "lib-2.pat"));
    EXPECT_EQ(contents(fs::path(where.folder) / "lib-3.pat"), "edited by the user");
    EXPECT_EQ(contents(fs::path(where.folder) / "mine.pat"), "the user's");
    // One line each for the file written, the one removed and the one left; mine.pat is not
    // mentioned, as no install wrote it.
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
    // lib-1.pat could have been replaced by itself; it keeps "ONE" because one refused file holds
    // back the whole set.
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
    // Reads the link's target: writing through link.pat would have changed this file.
    EXPECT_EQ(contents(fs::path(where.folder) / "other.pat"), "someone's");
    // A record of another name, or a file that is no record, stops the install.
    ASSERT_TRUE(install({{"a.pat", bytes("a")}}, report, error)) << error;
    // The folder and a.pat are those of the install just made; only the name differs, and that is
    // enough to refuse.
    EXPECT_FALSE(install({{"a.pat", bytes("b")}}, report, error, "other"));
    EXPECT_NE(error.find("another install"), std::string::npos) << error;
    put(where.record, "something else\n");
    // b.pat does not exist yet and would collide with nothing, so it is the unreadable record
    // alone that stops this install.
    EXPECT_FALSE(install({{"b.pat", bytes("b")}}, report, error));
    EXPECT_NE(error.find("not a fillib install record"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(fs::path(where.folder) / "b.pat"));
    // Names in a record that reach out of the folder are not taken for files of ours.
    fs::create_directories(root / "outside");
    put(root / "outside/victim", "v");
    // The header and name are valid, so only the file names are at issue. From a/b/patterns, three
    // steps up lead to root, and the path then ends at outside/victim. The install must still
    // succeed, with these lines passed over.
    put(where.record,
        "fillib install record 1\nname lib\nfile 0000000000000000 ../../../outside/victim\n"
        "file 0000000000000000 .hidden\n");
    ASSERT_TRUE(install({{"c.pat", bytes("c")}}, report, error)) << error;
    EXPECT_EQ(contents(root / "outside/victim"), "v");
}

} // namespace
