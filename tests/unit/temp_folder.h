// Test helper for the file tests: a fresh folder to work in (made the current folder
// for the test and removed after it), drive mappings that are undone, and small
// helpers to write, read and list files.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "machine/file_ops.h"
#include "machine/heap.h"

class TempFolder : public ::testing::Test {
public:
    std::filesystem::path root;
    std::string state_home; // XDG_STATE_HOME of the test: beside root, not in it

    void SetUp() override
    {
        saved_cwd = std::filesystem::current_path();
        char pattern[] = "/tmp/filledit-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = std::filesystem::canonical(pattern);
        std::filesystem::current_path(root);
        // The program's own state (recovered versions, bases, rewrite records) here too.
        state_home = root.string() + "-state";
        setenv("XDG_STATE_HOME", state_home.c_str(), 1);
        unsetenv("TCFG");
        for (char drive = 'A'; drive <= 'Z'; ++drive)
            unsetenv(drive_variable(drive).c_str());
        file_fault_clear();
        heap_fault_clear();
    }

    void TearDown() override
    {
        file_fault_clear();
        heap_fault_clear();
        unsetenv("XDG_STATE_HOME");
        unsetenv("TCFG");
        for (char drive = 'A'; drive <= 'Z'; ++drive)
            unsetenv(drive_variable(drive).c_str());
        std::filesystem::current_path(saved_cwd);
        std::error_code ignored;
        std::filesystem::permissions(root, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(root, ignored);
        std::filesystem::remove_all(state_home, ignored);
    }

    static std::string drive_variable(char drive) { return std::string("TALVO_DRIVE_") + drive; }

    // Maps drive `drive` to `folder` (made if missing) below the test folder.
    std::filesystem::path map_drive(char drive, const std::string& folder)
    {
        std::filesystem::path host = root / folder;
        std::filesystem::create_directories(host);
        setenv(drive_variable(drive).c_str(), host.c_str(), 1);
        return host;
    }

    static void write_file(const std::filesystem::path& path, const std::string& bytes)
    {
        std::filesystem::create_directories(path.parent_path().empty() ? "." : path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good()) << path;
    }

    static std::string read_file(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // The names in a folder, sorted.
    // A failed save keeps the session's version beside the file (NAME.x01): checks that
    // `side`, when there, holds `version`, and removes it, so that the folder can be
    // compared with what it held before.
    static void expect_kept_beside(const std::filesystem::path& side, const std::string& version)
    {
        if (!std::filesystem::exists(side))
            return;
        EXPECT_EQ(read_file(side), version) << side;
        std::filesystem::remove(side);
    }

    static std::vector<std::string> list(const std::filesystem::path& folder)
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Bytes 0, 1, 2, ... (mod 251, so that no shift of them matches) of `size` bytes.
    static std::string counting_bytes(size_t size, unsigned start = 0)
    {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>((start + i) % 251);
        return bytes;
    }

private:
    std::filesystem::path saved_cwd;
};
