// What the window keeps between runs: written and read back, looked for under
// XDG_STATE_HOME (else HOME), and a file that does not read as one ignored.
#include "machine/hosts/window_state.h"
#include "tests/unit/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Runs the window state's writer and reader against files in a temporary folder. The fixture
// points XDG_STATE_HOME inside that folder, so the path the code works out can be compared with a
// path built from root. The tests take a state through the file and back, feed the reader damaged
// texts, and check the fallback to HOME.
class WindowStateFile : public TempFolder {
protected:
    void SetUp() override
    {
        // The base goes first: it creates root and sets XDG_STATE_HOME to a folder beside it,
        // which the next line then replaces.
        TempFolder::SetUp();
        ::setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("XDG_STATE_HOME");
        TempFolder::TearDown();
    }
    std::string at(const char* rest) const { return (root / rest).string(); }
    void write(const std::string& text) { std::ofstream(at("state/filledit/window")) << text; }
};

TEST_F(WindowStateFile, WrittenAndReadBack)
{
    WindowState none;
    EXPECT_FALSE(read_window_state(none)) << "nothing written yet";
    write_window_state({-20, 35, 1280, 1000, true, true, false});
    EXPECT_EQ(std::string(window_state_path()), at("state/filledit/window"));
    WindowState s;
    ASSERT_TRUE(read_window_state(s));
    EXPECT_EQ(s.x, -20);
    EXPECT_EQ(s.y, 35);
    EXPECT_EQ(s.w, 1280);
    EXPECT_EQ(s.h, 1000);
    EXPECT_TRUE(s.placed);
    EXPECT_TRUE(s.full_screen);
    EXPECT_FALSE(s.sharp);
}

TEST_F(WindowStateFile, WhatDoesNotReadAsOneIsIgnored)
{
    // Puts the folder in place: an ofstream creates no directories, so without it write() would
    // fail silently and each read would fail merely for want of a file.
    write_window_state({0, 0, 640, 480, false, false, true});
    const char* bad[] = {
        "",
        "filledit-window 2\n0 0 640 480 0 0 1\n",   // another version
        "filledit-window 1\n0 0 100 480 0 0 1\n",   // too small
        "filledit-window 1\n0 0 640 99999 0 0 1\n", // too big
        "filledit-window 1\n0 0 640 480 2 0 1\n",   // not a flag
        "filledit-window 1\n0 0 640\n",             // cut short
    };
    for (const char* text : bad) {
        write(text);
        WindowState s;
        s.w = 7;
        EXPECT_FALSE(read_window_state(s)) << text;
        EXPECT_EQ(s.w, 7) << "left untouched";
    }
}

TEST_F(WindowStateFile, HomeWhenTheStateFolderIsUnset)
{
    ::unsetenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    // Copied, because the setenv below may invalidate the pointer getenv returned.
    const std::string saved = home ? home : "";
    ::setenv("HOME", root.c_str(), 1);
    EXPECT_EQ(std::string(window_state_path()), at(".local/state/filledit/window"));
    if (home)
        ::setenv("HOME", saved.c_str(), 1);
}

} // namespace
