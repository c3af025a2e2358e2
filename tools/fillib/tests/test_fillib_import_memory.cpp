// The memory fillib import takes for a big SVG of its own dialect: one path of millions
// of runs, or tens of thousands of patterns. The built program is run on each and its
// peak resident memory (as the kernel counts it for a child) must stay within a small
// multiple of the file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr size_t FILE_SIZE = 16u << 20;

const char* const HEAD = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\">\n"
                         "  <defs>\n";
const char* const PATTERN =
    "    <pattern id=\"fill-1\" patternUnits=\"userSpaceOnUse\" width=\"16\" "
    "height=\"16\">\n      <rect width=\"16\" height=\"16\" fill=\"#fff\"/>\n"
    "      <path fill=\"#000\" shape-rendering=\"crispEdges\" d=\"";
const char* const PATTERN_END = "\"/>\n    </pattern>\n";
const char* const TAIL = "  </defs>\n</svg>\n";

// Written a piece at a time: the test itself stays small, for a child started from it
// begins with the parent's peak as its own.
void one_long_path(std::ofstream& out)
{
    out << HEAD << PATTERN;
    for (size_t written = 0; written < FILE_SIZE; written += 24)
        out << "M0 0h1v1h-1zM3 7h4v1h-4z";
    out << PATTERN_END << TAIL;
}

void many_patterns(std::ofstream& out)
{
    std::string runs;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; x += 2)
            runs += "M" + std::to_string(x) + " " + std::to_string(y) + "h1v1h-1z";
    const std::string pattern = std::string(PATTERN) + runs + PATTERN_END;
    out << HEAD;
    for (size_t written = 0; written < FILE_SIZE; written += pattern.size())
        out << pattern;
    out << TAIL;
}

struct Peak {
    int status = -1;
    long kilobytes = 0;
};

// Runs the built fillib with `args` and gives its exit status and peak resident memory.
Peak run_measured(const std::vector<std::string>& args)
{
    std::vector<std::string> words = {FILLIB_BIN};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    Peak peak;
    if (posix_spawn(&pid, FILLIB_BIN, &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        ADD_FAILURE() << "cannot start " << FILLIB_BIN;
        return peak;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    struct rusage usage = {};
    if (wait4(pid, &status, 0, &usage) == pid) {
        peak.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        peak.kilobytes = usage.ru_maxrss;
    }
    return peak;
}

TEST(FillibImportMemory, ABigSvgCostsASmallMultipleOfItsSize)
{
    const fs::path folder =
        fs::temp_directory_path() / ("fillib-memory-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::string library = (folder / "TALVO.FIL").string();
    // The program alone, for what its start costs.
    ASSERT_EQ(run_measured({"new", library}).status, 0);
    const long baseline = run_measured({"list", library}).kilobytes;
    const struct {
        const char* name;
        void (*make)(std::ofstream&);
        int status; // one pattern imported; tens of thousands refused, read to the end
    } cases[] = {{"one long path", one_long_path, 0}, {"many patterns", many_patterns, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string svg = (folder / "big.svg").string();
        {
            std::ofstream out(svg, std::ios::binary);
            c.make(out);
        }
        const Peak peak = run_measured({"import", library, svg});
        EXPECT_EQ(peak.status, c.status);
        const long file_kb = long(fs::file_size(svg) / 1024);
        // The file read whole, and as much again at most for reading it.
        EXPECT_LE(peak.kilobytes - baseline, 2 * file_kb + 8 * 1024)
            << "peak " << peak.kilobytes << " KB for a file of " << file_kb << " KB (the program "
            << "alone: " << baseline << " KB)";
    }
    fs::remove_all(folder);
}

} // namespace
