// Support for the robustness tests (see robust_support.h).
#include "tests/e2e/robust_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <gtest/gtest.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string slurp(const std::string& path)
{
    Bytes b = read_bytes(path);
    return std::string(b.begin(), b.end());
}

bool is_run_variable(const std::string& entry)
{
    for (const char* name : {"TALVO_", "TCFG=", "FILLEDIT_FAULT=", "FILLEDIT_ALLOC_FAULT="})
        if (entry.compare(0, std::strlen(name), name) == 0)
            return true;
    return false;
}

} // namespace

RunResult spawn_filledit(const Install& install, const std::string& script,
                         const std::vector<std::string>& args, const Env& env)
{
    const std::string script_path = install.root + "/script.txt";
    const std::string out_path = install.root + "/stdout.txt";
    const std::string err_path = install.root + "/stderr.txt";
    {
        std::ofstream s(script_path, std::ios::trunc);
        s << script;
    }

    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e)
        if (!is_run_variable(*e))
            environment.emplace_back(*e);
    Env settings = {{"TALVO_VIDEO", "headless"},
                    {"TALVO_DRIVE_C", install.drive_c},
                    {"TALVO_SCRIPT", script_path}};
    settings.insert(settings.end(), env.begin(), env.end());
    for (const auto& [name, value] : settings) {
        auto same = [&](const std::string& e) { return e.compare(0, name.size() + 1, name + "=") == 0; };
        environment.erase(std::remove_if(environment.begin(), environment.end(), same),
                          environment.end());
        if (value != "-")
            environment.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> arguments = {FILLEDIT_BIN};
    arguments.insert(arguments.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, install.course_dir.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, FILLEDIT_BIN, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    RunResult r;
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << FILLEDIT_BIN << ": " << std::strerror(spawned);
        return r;
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "filledit did not end within 60 s";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = slurp(out_path);
    r.err = slurp(err_path);
    return r;
}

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
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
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
    for (const char* sign : {"Sanitizer", "runtime error:", "Segmentation fault", "terminate called",
                             "Assertion", "AddressSanitizer"})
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
