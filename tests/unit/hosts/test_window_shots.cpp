// Where the window's screenshots go: XDG_PICTURES_DIR, else the folder
// ~/.config/user-dirs.dirs names, else ~/Pictures (made when missing), always an
// absolute path and never the folder the program runs in; names that do not clash.
#include "machine/hosts/window_shots.h"
#include "tests/unit/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

class PicturesFolder : public TempFolder {
protected:
    std::string saved_home;
    bool had_home = false;

    void SetUp() override
    {
        TempFolder::SetUp();
        const char* home = std::getenv("HOME");
        had_home = home != nullptr;
        saved_home = home ? home : "";
        ::setenv("HOME", (root / "home").c_str(), 1);
        std::filesystem::create_directories(root / "home/.config");
        ::unsetenv("XDG_PICTURES_DIR");
        ::unsetenv("XDG_CONFIG_HOME");
    }
    void TearDown() override
    {
        if (had_home)
            ::setenv("HOME", saved_home.c_str(), 1);
        else
            ::unsetenv("HOME");
        TempFolder::TearDown();
    }
    std::string at(const char* rest) const { return (root / rest).string(); }
    void user_dirs(const std::string& text, const char* config = "home/.config")
    {
        std::ofstream(at(config) + "/user-dirs.dirs") << text;
    }
};

TEST_F(PicturesFolder, TheFolderUserDirsNames)
{
    std::filesystem::create_directories(root / "home/Bilder");
    user_dirs("# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
              "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    std::string why;
    EXPECT_EQ(window_pictures_folder(why), at("home/Bilder"));
    EXPECT_EQ(why, "");
    // XDG_CONFIG_HOME moves the file; an absolute path in it is taken as it stands.
    std::filesystem::create_directories(root / "config");
    std::filesystem::create_directories(root / "shots");
    ::setenv("XDG_CONFIG_HOME", at("config").c_str(), 1);
    user_dirs("XDG_PICTURES_DIR=\"" + at("shots") + "\"\n", "config");
    EXPECT_EQ(window_pictures_folder(why), at("shots"));
    ::unsetenv("XDG_CONFIG_HOME");
    // The variable itself, where set to a folder, comes first.
    ::setenv("XDG_PICTURES_DIR", at("shots").c_str(), 1);
    EXPECT_EQ(window_pictures_folder(why), at("shots"));
}

TEST_F(PicturesFolder, ElsePicturesInTheHomeFolderMadeWhenMissing)
{
    std::string why;
    // No user-dirs.dirs; then one naming a folder that is not there; then a relative
    // XDG_PICTURES_DIR, which the desktop's rules do not allow.
    EXPECT_EQ(window_pictures_folder(why), at("home/Pictures"));
    EXPECT_TRUE(std::filesystem::is_directory(root / "home/Pictures"));
    user_dirs("XDG_PICTURES_DIR=\"$HOME/Gone\"\n");
    ::setenv("XDG_PICTURES_DIR", "pictures", 1);
    std::filesystem::create_directories(root / "pictures"); // in the current folder
    EXPECT_EQ(window_pictures_folder(why), at("home/Pictures"));
    // Without a home there is no folder, and the current one is never taken instead.
    ::unsetenv("HOME");
    ::unsetenv("XDG_PICTURES_DIR");
    EXPECT_EQ(window_pictures_folder(why), "");
    EXPECT_NE(why.find("HOME"), std::string::npos) << why;
}

TEST(UserDirs, ThePicturesLine)
{
    struct Case {
        const char* text;
        const char* folder;
    };
    const Case cases[] = {
        {"XDG_PICTURES_DIR=\"$HOME/Pictures\"\n", "/h/Pictures"},
        {"XDG_PICTURES_DIR=\"$HOME/My \\\"Shots\\\"\"\n", "/h/My \"Shots\""},
        {"XDG_PICTURES_DIR=\"/srv/pics/\"\n", "/srv/pics"},
        {"XDG_PICTURES_DIR=\"$HOME\"\n", "/h"},
        {"  XDG_PICTURES_DIR=\"$HOME/A\"\nXDG_PICTURES_DIR=\"$HOME/B\"\n", "/h/B"},
        {"# XDG_PICTURES_DIR=\"$HOME/A\"\n", ""},
        {"XDG_PICTURES_DIR=\"relative\"\n", ""},
        {"XDG_PICTURES_DIR=\"$HOMEWORK/x\"\n", ""},
        {"XDG_PICTURES_DIR=\"$HOME/unclosed\n", ""},
        {"XDG_PICTURES_DIR=$HOME/unquoted\n", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(window_user_dirs_pictures(c.text, "/h"), c.folder) << c.text;
    EXPECT_EQ(window_user_dirs_pictures("XDG_PICTURES_DIR=\"$HOME/P\"\n", ""), "")
        << "no home to put it in";
}

TEST_F(PicturesFolder, NamesThatDoNotClash)
{
    const time_t when = 1798000000;
    const std::string first = window_shot_path(at(""), when, false);
    EXPECT_EQ(first.rfind(at("") + "/filledit-", 0), 0u) << first;
    EXPECT_EQ(first.substr(first.size() - 4), ".png");
    std::ofstream(first) << "x";
    const std::string second = window_shot_path(at(""), when, false);
    EXPECT_EQ(second, first.substr(0, first.size() - 4) + "-2.png");
    const std::string raw = window_shot_path(at(""), when, true);
    EXPECT_EQ(raw, first.substr(0, first.size() - 4) + "-raw.png");
}

} // namespace
