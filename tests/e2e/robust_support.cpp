// Support for the robustness tests (see robust_support.h).
#include "tests/e2e/robust_support.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

std::vector<RunResult> run_parallel(const std::vector<std::function<RunResult()>>& jobs)
{
    std::vector<RunResult> results(jobs.size());
    std::atomic<size_t> next{0};
    const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
    const size_t count = std::min<size_t>(cores, jobs.size());
    std::vector<std::thread> workers;
    for (size_t t = 0; t < count; ++t)
        workers.emplace_back([&] {
            for (size_t i = next++; i < jobs.size(); i = next++)
                results[i] = jobs[i]();
        });
    for (std::thread& w : workers)
        w.join();
    return results;
}

std::vector<std::string> list_tree(const std::string& dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::string name = fs::relative(it->path(), dir).string();
        if (it->is_directory() && !it->is_symlink())
            name += "/";
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> unexpected_entries(const std::vector<std::string>& before,
                                            const std::vector<std::string>& after,
                                            const std::vector<std::string>& allowed)
{
    std::set<std::string> known(before.begin(), before.end());
    known.insert(allowed.begin(), allowed.end());
    std::vector<std::string> extra;
    for (const std::string& name : after)
        if (known.count(name) == 0)
            extra.push_back(name);
    return extra;
}

bool no_sanitizer_report(const std::string& err)
{
    for (const char* sign : {"Sanitizer", "runtime error:", "Segmentation fault",
                             "terminate called", "Assertion", "AddressSanitizer"})
        if (err.find(sign) != std::string::npos)
            return false;
    return true;
}

std::string fault_hit_line(const std::string& err)
{
    const std::string mark = "filledit: FILLEDIT_FAULT hit: ";
    const size_t at = err.find(mark);
    if (at == std::string::npos)
        return "";
    const size_t end = err.find('\n', at);
    return err.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

std::string fatal_screen(const std::string& message)
{
    const int column = 30 - int(message.size()) / 2;
    return "\x1b[2J\x1b[12;" + std::to_string(column) + "H" + message + "..... (Press return)";
}
