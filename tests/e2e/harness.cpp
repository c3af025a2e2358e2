// End-to-end test harness (see harness.h).
#include "tests/e2e/harness.h"

#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

// Builds throwaway installations under /tmp, runs the program in them as a child process, and
// reads back its exit status, output, files and screenshots. make_install lays out the tree;
// start_filledit spawns the child and returns at once; finish_filledit waits for it and collects
// the results, and run_filledit joins the two. The byte builders are deterministic, so a test can
// compute the contents it expects. Roots are recorded in a list shared under a mutex and deleted
// at test end, so a run has to be finished before its test returns.
extern char** environ;

namespace fs = std::filesystem;

Bytes pattern_bytes(int n)
{
    Bytes p(32);
    // Even columns are XORed with n and odd ones with 0x5A. For n = 1, column 1 gives 37 + 11 =
    // 0x30, XOR 0x5A = 0x6A.
    for (int i = 0; i < 32; ++i)
        p[size_t(i)] = uint8_t((n * 37 + i * 11 + (n >> 3)) ^ (i % 2 ? 0x5A : n));
    p[0] = uint8_t(n); // the number itself in the first row
    p[31] |= 1;        // never all zero
    return p;
}

Bytes course_bytes(int size)
{
    Bytes b;
    for (int i = 0; i < 256; ++i)
        b.push_back(uint8_t(i ^ 0xA5));
    for (int f = 0; f < 15; ++f) {
        Bytes p = pattern_bytes(100 + f);
        b.insert(b.end(), p.begin(), p.end());
    }
    // Head and fills make 256 + 15 * 32 = 736 bytes, so this loop runs for larger sizes only. Each
    // filler byte comes from its own offset: at 736 it is 5152 mod 256 = 0x20.
    while (int(b.size()) < size)
        b.push_back(uint8_t(b.size() * 7));
    // A size below 736 cuts the file short here, possibly in the middle of a fill, which gives
    // tests a truncated course.
    b.resize(size_t(size));
    return b;
}

Bytes library_bytes(int count, int tail)
{
    // The count is a 16-bit little-endian word: 300 is stored as 2C 01. Pattern n then starts at
    // offset 2 + (n - 1) * 32.
    Bytes b = {uint8_t(count & 0xFF), uint8_t((count >> 8) & 0xFF)};
    for (int n = 1; n <= count; ++n) {
        Bytes p = pattern_bytes(n);
        b.insert(b.end(), p.begin(), p.end());
    }
    b.insert(b.end(), size_t(tail), 0xEE);
    return b;
}

Bytes read_bytes(const std::string& path)
{
    // A file that cannot be opened yields an empty vector, just as an empty file does; file_exists
    // tells the two apart.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

bool file_exists(const std::string& path)
{
    // lstat does not follow links, so a dangling symbolic link still counts as an existing entry.
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

namespace {

// Every installation a test made goes when the test ends, however it ended: a test
// stopped by a failed ASSERT leaks none (remove_install before that is harmless).
// Tests that run sessions side by side make installations from several threads.
std::mutex made_lock;
std::vector<std::string> made_this_test;

class RemoveInstalls : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        std::lock_guard<std::mutex> hold(made_lock);
        // The error_code overload keeps a root that is already gone, or cannot be removed, from
        // throwing inside the listener.
        for (const std::string& root : made_this_test) {
            std::error_code ec;
            fs::remove_all(root, ec);
        }
        made_this_test.clear();
    }
};

// Initialising this constant registers the listener during static initialisation, ahead of the
// tests. GoogleTest owns the listener once it is appended.
const bool removal_listened = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new RemoveInstalls);
    return true;
}();

} // namespace

Install make_install(const InstallOptions& o)
{
    // mkdtemp replaces the X's in place, so the template must be a writable array; root points
    // into it.
    char templ[] = "/tmp/filledit-e2e-XXXXXX";
    const char* root = ::mkdtemp(templ);
    if (root == nullptr)
        std::abort();
    {
        // The root is recorded before anything is put into it, so an exception from a later step
        // still leaves it on the removal list.
        std::lock_guard<std::mutex> hold(made_lock);
        made_this_test.push_back(root);
    }
    Install in;
    in.root = root;
    in.drive_c = in.root + "/c";
    in.system_dir = in.drive_c + "/TALVO";
    in.course_dir = in.system_dir + "/DEMO";
    in.work_dir = in.system_dir + "/WORK";
    in.config = in.drive_c + "/TALVO.CFG";
    in.course = in.course_dir + "/DEMO.CRS";
    fs::create_directories(in.course_dir);
    if (o.work_folder)
        fs::create_directories(in.work_dir);
    fs::copy_file(VGA_DEV_PATH, in.system_dir + "/VGA.DEV");

    // The buffer is at least 102 bytes while it is filled, so the writes up to offset 96 fit even
    // when a smaller file is wanted. With config_size 50, the later resize drops the level byte
    // again.
    Bytes cfg(size_t(o.config_size > 102 ? o.config_size : 102), 0);
    // The directory field is 96 bytes, padded with zeros. A name of 96 characters or more fills it
    // and leaves no terminator.
    std::memcpy(cfg.data(), o.system_directory.data(),
                std::min<size_t>(o.system_directory.size(), 96));
    cfg[96] = uint8_t(o.resolution_level);
    cfg.resize(size_t(o.config_size));
    write_bytes(in.config, cfg);
    write_bytes(in.course, course_bytes(o.course_size));
    return in;
}

void remove_install(const Install& install)
{
    std::error_code ec;
    fs::remove_all(install.root, ec);
}

// The variables a run sets itself, or that would change it: not inherited.
static bool is_run_variable(const std::string& entry)
{
    // "TALVO_" matches a whole family of names, while the entries ending in "=" match one exact
    // variable each.
    for (const char* name : {"TALVO_", "TCFG=", "FILLEDIT_FAULT=", "FILLEDIT_ALLOC_FAULT="})
        if (entry.compare(0, std::strlen(name), name) == 0)
            return true;
    return false;
}

static std::string slurp(const std::string& path)
{
    Bytes b = read_bytes(path);
    return std::string(b.begin(), b.end());
}

Running start_filledit(const Install& install, const std::string& script,
                       const std::vector<std::string>& args,
                       const std::vector<std::pair<std::string, std::string>>& env,
                       const SpawnOptions& options)
{
    // Several runs of one installation may overlap: each has its own files.
    static std::atomic<unsigned> runs{0};
    // The counter is shared by all threads and installations, and the atomic increment gives each
    // run a different tag.
    const std::string tag = std::to_string(runs++);
    Running running;
    const std::string script_path = install.root + "/script" + tag + ".txt";
    running.out_path = install.root + "/stdout" + tag + ".txt";
    running.err_path = install.root + "/stderr" + tag + ".txt";
    {
        // The inner scope closes the stream, so the script is flushed to disk before the child can
        // open it.
        std::ofstream s(script_path, std::ios::trunc);
        s << script;
    }

    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e)
        if (!is_run_variable(*e))
            environment.emplace_back(*e);
    std::vector<std::pair<std::string, std::string>> settings = {
        {"TALVO_VIDEO", "headless"},
        {"TALVO_DRIVE_C", install.drive_c},
        {"TALVO_SCRIPT", options.script_on_stdin ? "-" : script_path},
        // What the program keeps of its own (journals, recovered versions) stays with
        // the installation, never in the tester's own state folder.
        {"XDG_STATE_HOME", install.root + "/state"}};
    // The caller's entries come last, and each setting erases earlier ones of its name, so they
    // override the defaults above.
    settings.insert(settings.end(), env.begin(), env.end());
    for (const auto& [name, value] : settings) {
        // Comparing with the "=" included keeps a name from matching a longer variable that merely
        // starts with it.
        auto same = [&](const std::string& e) {
            return e.compare(0, name.size() + 1, name + "=") == 0;
        };
        environment.erase(std::remove_if(environment.begin(), environment.end(), same),
                          environment.end());
        // "-" means unset. With script_on_stdin, this is how TALVO_SCRIPT ends up absent from the
        // child's environment.
        if (value != "-")
            environment.push_back(name + "=" + value);
    }
    // These pointers refer into the strings of environment, which must not change or go away until
    // the spawn is done.
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // posix_spawn does not search PATH, and the child changes folder before it executes, so a
    // relative program path would be resolved from the new folder.
    const std::string program = options.program.empty() ? FILLEDIT_BIN : options.program;
    std::vector<std::string> arguments = {program};
    arguments.insert(arguments.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(
        &actions, (options.folder.empty() ? install.course_dir : options.folder).c_str());
    // dup2 clears close-on-exec on the copy, so a pipe end opened with O_CLOEXEC still reaches the
    // child as descriptor 0.
    if (options.stdin_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, options.stdin_fd, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Output goes to a file rather than a pipe, so a talkative program cannot block while nobody
    // reads.
    if (options.stdout_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, options.stdout_fd, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, running.out_path.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (options.close_stderr)
        posix_spawn_file_actions_addclose(&actions, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, running.err_path.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Group 0 means a new group numbered as the child's own pid, so a signal sent to -pid reaches
    // the whole group.
    if (options.own_group) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    const int spawned =
        posix_spawn(&running.pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself instead of setting errno. The pid of -1 tells
    // finish_filledit that there is nothing to wait for.
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(spawned);
        running.pid = -1;
    }
    return running;
}

RunResult finish_filledit(const Running& running)
{
    RunResult r;
    // Without this return, waitpid(-1) would accept any child and could reap a run that belongs to
    // another thread.
    if (running.pid < 0)
        return r;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        if (::waitpid(running.pid, &status, WNOHANG) == running.pid)
            break;
        // After the kill, a blocking waitpid reaps the child and fills in status, which then
        // reports signal 9 as 137.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(running.pid, SIGKILL);
            ::waitpid(running.pid, &status, 0);
            ADD_FAILURE() << "the program did not end within 60 s";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // An output that was redirected or closed has no file here, so its text comes back empty.
    r.out = slurp(running.out_path);
    r.err = slurp(running.err_path);
    return r;
}

RunResult run_filledit(const Install& install, const std::string& script,
                       const std::vector<std::string>& args,
                       const std::vector<std::pair<std::string, std::string>>& env,
                       const std::string& program)
{
    SpawnOptions options;
    options.program = program;
    return finish_filledit(start_filledit(install, script, args, env, options));
}

Screen read_screen(const std::string& path)
{
    Screen s;
    FILE* volatile f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        ADD_FAILURE() << "no screenshot " << path;
        return s;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no handlers given, a libpng error jumps back here with a non-zero value. The
    // half-filled s is dropped and an empty Screen returned.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        ADD_FAILURE() << "bad PNG " << path;
        return Screen{};
    }
    png_init_io(png, f);
    png_read_info(png, info);
    const int colour_type = png_get_color_type(png, info);
    EXPECT_EQ(colour_type, PNG_COLOR_TYPE_PALETTE) << path;
    png_colorp palette = nullptr;
    int entries = 0;
    png_get_PLTE(png, info, &palette, &entries);
    EXPECT_EQ(entries, 16) << path;
    // Below 8 bits, several pixels share a byte. Packing spreads them to one index per byte
    // without scaling, and must be requested before png_read_update_info.
    if (png_get_bit_depth(png, info) < 8)
        png_set_packing(png);
    png_read_update_info(png, info);
    s.width = int(png_get_image_width(png, info));
    s.height = int(png_get_image_height(png, info));
    s.pixels.resize(size_t(s.width) * size_t(s.height));
    // The row pointers all lead into the one pixel buffer; a stride of width is right because each
    // pixel is now one byte.
    std::vector<png_bytep> rows(size_t(s.height));
    for (int y = 0; y < s.height; ++y)
        rows[size_t(y)] = s.pixels.data() + size_t(y) * size_t(s.width);
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return s;
}

bool outline_is(const Screen& s, int x1, int y1, int x2, int y2, uint8_t c)
{
    // Corners are inclusive and must lie inside the picture, as Screen::at does no range check.
    for (int x = x1; x <= x2; ++x)
        if (s.at(x, y1) != c || s.at(x, y2) != c)
            return false;
    for (int y = y1; y <= y2; ++y)
        if (s.at(x1, y) != c || s.at(x2, y) != c)
            return false;
    return true;
}

bool area_is(const Screen& s, int x1, int y1, int x2, int y2, uint8_t c)
{
    // Reversed corners visit no pixel, so the answer is then true.
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x)
            if (s.at(x, y) != c)
                return false;
    return true;
}
