// The fillib figures: the library tool run as a user runs it, on a full library of 2047
// patterns, against the plainest programs that move the same bytes:
//   fillib_export_many  export of every pattern as PNG (2047 files), against cp -r of
//                       the same files and a sync (the files are as safe on disk)
//   fillib_list         list of the library, against cat of it
//   fillib_svg          export of the library as one SVG, against cat of that SVG
// Each repetition runs subject and peer once each into fresh folders, made and removed
// outside the timing. The peers are first checked to make the same bytes.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/figures.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int FULL_LIBRARY = 2047;

std::string library; // the full library, made once
std::string work;    // where the figures write

// Runs `argv` with standard output to `out` (or /dev/null) and standard error to
// /dev/null; true when it ended with status 0.
bool run(const std::vector<std::string>& argv, const std::string& out = "/dev/null")
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        const int to = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(null, 0);
        ::dup2(to, 1);
        ::dup2(null, 2);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

std::string bytes_of(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool make_library()
{
    if (!library.empty())
        return true;
    if (!make_install())
        return false;
    work = install.root + "/fillib";
    std::error_code ec;
    fs::create_directories(work, ec);
    library = work + "/FULL.FIL";
    std::vector<char> bytes(2 + 32 * size_t(FULL_LIBRARY));
    bytes[0] = char(FULL_LIBRARY & 0xFF);
    bytes[1] = char(FULL_LIBRARY >> 8);
    for (int n = 1; n <= FULL_LIBRARY; ++n)
        for (int i = 0; i < 32; ++i)
            bytes[2 + 32 * size_t(n - 1) + size_t(i)] =
                char((n * 37 + i * 11 + (n >> 3)) ^ (i % 2 ? 0x5A : n));
    std::ofstream(library, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return !ec;
}

double ns_since(const Clock::time_point start)
{
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

// One repetition: `prepare` (untimed), subject, peer, `clean` (untimed), as often as
// Google Benchmark asks; false from any of them ends it with `error`.
template <class Prepare, class Subject, class Peer, class Clean>
void run_once_each(benchmark::State& state, Prepare prepare, Subject subject, Peer peer,
                   Clean clean)
{
    double subject_ns = 0, peer_ns = 0;
    for (auto _ : state) {
        prepare();
        Clock::time_point start = Clock::now();
        const bool subject_ok = subject();
        const double s = ns_since(start);
        start = Clock::now();
        const bool peer_ok = peer();
        peer_ns += ns_since(start);
        subject_ns += s;
        clean();
        state.SetIterationTime(s * 1e-9);
        if (!subject_ok || !peer_ok) {
            state.SkipWithError(subject_ok ? "the peer failed" : "fillib failed");
            return;
        }
    }
    state.counters[SUBJECT_NS] = subject_ns / double(state.iterations());
    state.counters[PEER_NS] = peer_ns / double(state.iterations());
}

// ---- export of every pattern, one PNG file each ----

std::string exported, copied; // the folders of one repetition

// Empty folders for one repetition, the last one's removal already on disk, so that
// neither subject nor peer syncs it.
void fresh_folders()
{
    std::error_code ec;
    fs::remove_all(work + "/exported", ec);
    fs::remove_all(work + "/copied", ec);
    fs::create_directories(work + "/exported", ec);
    exported = work + "/exported";
    copied = work + "/copied";
    ::sync();
}

bool export_all()
{
    return run({FILLIB_BIN, "export", library, exported + "/p.png", "all"});
}

// The peer copies what export made the first time (kept in `source`).
std::string source;
bool copy_all()
{
    if (!run({"cp", "-r", source, copied}))
        return false;
    ::sync();
    return true;
}

void fillib_export_many(benchmark::State& state)
{
    if (!make_library()) {
        state.SkipWithError("cannot make the library in /tmp");
        return;
    }
    // The files once, to copy; then the check that export makes them again, byte for
    // byte, and that the copy is the same.
    source = work + "/source";
    std::error_code ec;
    fs::remove_all(source, ec);
    fresh_folders();
    if (!export_all()) {
        state.SkipWithError("fillib export failed");
        return;
    }
    fs::rename(exported, source, ec);
    fresh_folders();
    const bool made = export_all() && copy_all();
    size_t files = 0;
    bool same = made;
    for (const auto& entry : fs::directory_iterator(source, ec)) {
        ++files;
        const std::string name = entry.path().filename().string();
        same = same && bytes_of(entry.path().string()) == bytes_of(exported + "/" + name) &&
               bytes_of(entry.path().string()) == bytes_of(copied + "/" + name);
    }
    if (!same || files != size_t(FULL_LIBRARY)) {
        state.SkipWithError("export did not make the same 2047 files twice, or cp other ones");
        return;
    }
    run_once_each(state, fresh_folders, export_all, copy_all, fresh_folders);
}

// ---- list, and export as one SVG ----

void fillib_list(benchmark::State& state)
{
    if (!make_library()) {
        state.SkipWithError("cannot make the library in /tmp");
        return;
    }
    const std::string out = work + "/out.txt";
    run_once_each(
        state, [] {},
        [&] {
            return run({FILLIB_BIN, "list", library}, out);
        },
        [&] {
            return run({"cat", library}, out);
        },
        [] {});
}

void fillib_svg(benchmark::State& state)
{
    if (!make_library()) {
        state.SkipWithError("cannot make the library in /tmp");
        return;
    }
    const std::string svg = work + "/all.svg", copy = work + "/copy.svg";
    auto subject = [&] {
        std::error_code ec;
        fs::remove(svg, ec); // a new file each time, as the copy is
        return run({FILLIB_BIN, "export", library, svg});
    };
    auto peer = [&] { return run({"cat", svg}, copy); };
    if (!subject() || !peer() || bytes_of(svg) != bytes_of(copy) || bytes_of(svg).empty()) {
        state.SkipWithError("fillib export svg failed, or cat made other bytes");
        return;
    }
    run_once_each(
        state, [] {}, subject, peer, [] {});
}

} // namespace

void register_fillib_figures()
{
    using benchmark::RegisterBenchmark;
    // Processes that take milliseconds to a second: few repetitions of one run each.
    RegisterBenchmark("fillib_export_many", fillib_export_many)
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(5);
    RegisterBenchmark("fillib_list", fillib_list)->UseManualTime()->Iterations(5);
    RegisterBenchmark("fillib_svg", fillib_svg)->UseManualTime()->Iterations(5);
}
