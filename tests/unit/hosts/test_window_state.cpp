// What the window keeps between runs: written and read back, looked for under
// XDG_STATE_HOME (else HOME), and a file that does not read as one ignored.
#include "machine/hosts/window_state.h"
#include "tests/unit/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace {

class WindowStateFile : public TempFolder {
protected:
    void SetUp() override
    {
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
    const std::string saved = home ? home : "";
    ::setenv("HOME", root.c_str(), 1);
    EXPECT_EQ(std::string(window_state_path()), at(".local/state/filledit/window"));
    if (home)
        ::setenv("HOME", saved.c_str(), 1);
}

TEST_F(WindowStateFile, AFifoOrAFolderThereIsNeitherWaitedOnNorReplaced)
{
    // A FIFO in the file's place would hold an open for reading or writing until
    // someone opened its other end: the run must start at once, as a first run.
    write_window_state({0, 0, 640, 480, false, false, true}); // makes the folder
    const std::string path = at("state/filledit/window");
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "a FIFO" : "a folder");
        ASSERT_EQ(::remove(path.c_str()), 0);
        ASSERT_EQ(fifo ? ::mkfifo(path.c_str(), 0600) : ::mkdir(path.c_str(), 0700), 0);
        const auto started = std::chrono::steady_clock::now();
        WindowState s;
        EXPECT_FALSE(read_window_state(s));
        write_window_state({10, 20, 800, 600, true, false, true});
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(fifo ? S_ISFIFO(st.st_mode) : S_ISDIR(st.st_mode), true) << "left as it was";
    }
}

TEST(WindowPlace, UsedOnlyWhereItCanBeSeen)
{
    const WindowStateScreen one[] = {{0, 0, 1920, 1080}};
    const WindowStateScreen two[] = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
    struct Case {
        int x, y, w, h;
        bool on_one, on_two;
    };
    const Case cases[] = {
        {201, 50, 1280, 1000, true, true},
        {0, 0, 640, 480, true, true},
        {1800, 100, 640, 480, true, true},  // 120 pixels of its top on the screen
        {1850, 100, 640, 480, false, true}, // 70 on the first, the rest on the second
        {2500, 100, 640, 480, false, true}, // on the second screen only
        {3500, 100, 640, 480, false, false},
        {-600, 100, 640, 480, false, false}, // 40 pixels left on the screen
        {-500, 100, 640, 480, true, true},
        {100, -10, 640, 480, false, false},  // its top above the screen
        {100, 1050, 640, 480, false, false}, // only its top 30 rows on it
        {100, 1040, 640, 480, true, true},
        {100, 1100, 640, 480, false, false},
        {1860, 1030, 50, 30, true, true}, // a small window wholly there
    };
    for (const Case& c : cases) {
        const WindowState s{c.x, c.y, c.w, c.h, true, false, true};
        EXPECT_EQ(window_place_seen(s, one, 1), c.on_one) << c.x << "," << c.y;
        EXPECT_EQ(window_place_seen(s, two, 2), c.on_two) << c.x << "," << c.y;
    }
    EXPECT_FALSE(window_place_seen({0, 0, 640, 480, true, false, true}, one, 0)) << "no screen";
}

} // namespace
