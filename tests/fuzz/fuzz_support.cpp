// The scratch installation and the in-process runs of the program that the fuzz
// targets share (see fuzz_support.h).
#include "tests/fuzz/fuzz_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>

#include "app/copy_fill.h"
#include "app/filledit.h"
#include "app/run_state.h"
#include "gfx/kit.h"
#include "machine/bios_keyboard.h"
#include "machine/file_ops.h"
#include "machine/heap.h"
#include "machine/machine.h"
#include "machine/mouse_driver.h"
#include "machine/text_console.h"
#include "ui/key_input.h"
#include "ui/window_stack.h"

namespace fs = std::filesystem;

namespace {

struct ProgramExit {
    int status;
};

[[noreturn]] void throw_exit(int status)
{
    throw ProgramExit{status};
}

FuzzInstall install;
bool made = false;

// libFuzzer's own handlers, which the program's start-up replaces with its own.
struct sigaction saved_handlers[3];
const int ending_signals[3] = {SIGTERM, SIGHUP, SIGINT};

void save_handlers()
{
    for (int i = 0; i < 3; ++i)
        sigaction(ending_signals[i], nullptr, &saved_handlers[i]);
}

void restore_handlers()
{
    for (int i = 0; i < 3; ++i)
        sigaction(ending_signals[i], &saved_handlers[i], nullptr);
}

// What a fresh process has and a run ended half-way may have changed, with the
// fuzz run's own hooks.
void reset_after_run()
{
    reset_run_state();
    file_fault_clear();
    heap_fault_clear();
    restore_handlers();
}

} // namespace

const FuzzInstall& fuzz_install()
{
    if (made)
        return install;
    made = true;
    const char* base = std::getenv("FILLEDIT_FUZZ_TMP");
    if (base == nullptr || *base == '\0')
        base = fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string templ = std::string(base) + "/filledit-fuzz-XXXXXX";
    if (::mkdtemp(templ.data()) == nullptr)
        fuzz_setup_error("cannot make a temporary folder in " + std::string(base) +
                         " (FILLEDIT_FUZZ_TMP chooses another)");
    install.root = templ;
    install.drive_c = install.root + "/c";
    install.config = install.drive_c + "/TALVO.CFG";
    install.system_dir = install.drive_c + "/TALVO";
    install.course_dir = install.system_dir + "/DEMO";
    install.work_dir = install.system_dir + "/WORK";
    install.course = install.course_dir + "/DEMO.CRS";
    install.library = install.work_dir + "/TALVO.FIL";
    install.script = install.root + "/script.txt";
    std::error_code ec;
    fs::create_directories(install.course_dir, ec);
    if (!ec)
        fs::create_directories(install.work_dir, ec);
    if (!ec)
        fs::copy_file(VGA_DEV_PATH, install.system_dir + "/VGA.DEV",
                      fs::copy_options::overwrite_existing, ec);
    if (ec) {
        errno = ec.value();
        fuzz_setup_error("cannot lay out the installation in " + install.root);
    }

    ::setenv("TALVO_VIDEO", "headless", 1);
    ::setenv("TALVO_DRIVE_C", install.drive_c.c_str(), 1);
    ::setenv("TALVO_SCRIPT", install.script.c_str(), 1);
    // Journals and recovered versions stay in the fuzz folder, and go after each run.
    ::setenv("XDG_STATE_HOME", (install.root + "/state").c_str(), 1);
    for (const char* name : {"TCFG", "TALVO_MOUSE", "FILLEDIT_FAULT", "FILLEDIT_ALLOC_FAULT"})
        ::unsetenv(name);
    // The text console writes to standard output; nobody reads it here.
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
        std::fflush(stdout);
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    // Removed when the process ends normally (a crashing one keeps it for a look).
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(install.root, ec);
    });
    machine_exit_hook = throw_exit;
    save_handlers();
    return install;
}

FuzzBytes fuzz_config_bytes(const std::string& system_directory, int8_t level)
{
    FuzzBytes b(102, 0);
    std::memcpy(b.data(), system_directory.data(), std::min<size_t>(system_directory.size(), 96));
    b[96] = uint8_t(level);
    return b;
}

FuzzBytes fuzz_course_bytes(size_t size)
{
    FuzzBytes b(size);
    for (size_t i = 0; i < size; ++i)
        b[i] = uint8_t(i * 29 + (i >> 5));
    return b;
}

FuzzBytes fuzz_library_bytes(int count, size_t tail)
{
    FuzzBytes b = {uint8_t(count & 0xFF), uint8_t((count >> 8) & 0xFF)};
    for (int n = 0; n < count * 32; ++n)
        b.push_back(uint8_t(n * 7 + n / 32));
    b.insert(b.end(), tail, 0xEE);
    return b;
}

void fuzz_default_files(int library_count, const std::string& script)
{
    const FuzzInstall& in = fuzz_install();
    fs::create_directories(in.work_dir);
    fuzz_write(in.config, fuzz_config_bytes("C:\\TALVO\\", 3));
    fuzz_write(in.course, fuzz_course_bytes(736));
    if (library_count >= 0)
        fuzz_write(in.library, fuzz_library_bytes(library_count, 0));
    else
        fuzz_remove(in.library);
    fuzz_write(in.script, script);
}

void fuzz_write(const std::string& path, const void* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        // A run may have left a folder where the file goes.
        fuzz_remove(path);
        f = std::fopen(path.c_str(), "wb");
    }
    if (f == nullptr)
        fuzz_setup_error("cannot write " + path);
    if (size > 0 && std::fwrite(data, 1, size, f) != size)
        fuzz_setup_error("cannot write " + path);
    std::fclose(f);
}

FuzzBytes fuzz_read(const std::string& path)
{
    FuzzBytes b;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return b;
    uint8_t buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        b.insert(b.end(), buffer, buffer + got);
    std::fclose(f);
    return b;
}

void fuzz_remove(const std::string& path)
{
    std::error_code ec;
    fs::remove_all(path, ec);
}

int fuzz_catch_exit(void (*body)(void*), void* context)
{
    const FuzzInstall& in = fuzz_install();
    // The program runs in the course folder; libFuzzer, which reads its corpus by
    // relative paths, gets its own folder back afterwards.
    const int home = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (home < 0 || ::chdir(in.course_dir.c_str()) != 0)
        fuzz_setup_error("cannot go into " + in.course_dir);
    int status = -1;
    try {
        body(context);
    } catch (const ProgramExit& e) {
        status = e.status;
    }
    reset_after_run();
    // A run that ran out of input leaves its journal, as a crash would: each run starts
    // as the first does.
    fuzz_remove(in.root + "/state");
    if (::fchdir(home) != 0)
        fuzz_setup_error("cannot go back to the folder the fuzzer runs in");
    ::close(home);
    return status;
}

int fuzz_run_program(const char* argument)
{
    struct Args {
        const char* argument;
    } args = {argument};
    return fuzz_catch_exit(
        [](void* p) {
            auto* a = static_cast<Args*>(p);
            std::string program = "filledit", first = a->argument ? a->argument : "";
            char* argv[3] = {program.data(), a->argument ? first.data() : nullptr, nullptr};
            // As main does: the end goes through machine_exit, which closes the host.
            machine_exit(filledit_main(a->argument ? 2 : 1, argv));
        },
        &args);
}

void fuzz_fail(const char* what, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, what);
    std::abort();
}

void fuzz_setup_error(const std::string& what)
{
    const std::string line = "fuzz setup error: " + what + ": " + std::strerror(errno) + "\n";
    std::fputs(line.c_str(), stderr);
    if (const char* log = std::getenv("FILLEDIT_FUZZ_SETUP_LOG"); log != nullptr && *log != '\0')
        if (FILE* f = std::fopen(log, "w")) {
            std::fputs(line.c_str(), f);
            std::fclose(f);
        }
    std::_Exit(3);
}
