// End-to-end test harness: lays out an installation in a temporary folder (system
// configuration, driver file, course, work folder), runs the built filledit on an
// input script headless, and reads back files and screenshots.
#pragma once
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

using Bytes = std::vector<uint8_t>;

// A temporary installation; it is removed when the test that made it ends, however
// the test ended (remove_install removes it sooner).
struct Install {
    std::string root;       // the temporary folder
    std::string drive_c;    // what C: stands for
    std::string system_dir; // C:\TALVO\ : TALVO.CFG's system directory, holds VGA.DEV
    std::string course_dir; // C:\TALVO\DEMO : the current folder of a run
    std::string work_dir;   // C:\TALVO\WORK : where the library lives (when made)
    std::string config;     // C:\TALVO.CFG
    std::string course;     // C:\TALVO\DEMO\DEMO.CRS
};

struct InstallOptions {
    int8_t resolution_level = 3;
    bool work_folder = true;
    std::string system_directory = "C:\\TALVO\\";
    int course_size = 736; // bytes of the course file
    int config_size = 102; // bytes of the system configuration file
};

// A recognisable pattern for slot n (never all zero, distinct for n < 256).
Bytes pattern_bytes(int n);
// The course file: 256 bytes of head filler, the 15 fills pattern_bytes(100 + i),
// then filler up to `size` bytes.
Bytes course_bytes(int size);
// A library file of `count` patterns pattern_bytes(1..count), plus `tail` bytes 0xEE.
Bytes library_bytes(int count, int tail = 0);

Install make_install(const InstallOptions& options = {});
void remove_install(const Install& install);

struct RunResult {
    int status = -1; // exit status, or 128 + signal
    std::string out; // standard output
    std::string err; // standard error
};

// Runs build/filledit in the course folder with `script` as TALVO_SCRIPT, headless.
// Safe from several threads at once (posix_spawn, the environment made beforehand).
// `args` default to {"cXDEMO"}; `env` entries are added (or, with an empty value
// written as "-", removed) on top of TALVO_VIDEO, TALVO_DRIVE_C, TALVO_SCRIPT and
// XDG_STATE_HOME (ROOT/state, so that journals and recovered versions stay there).
RunResult run_filledit(const Install& install, const std::string& script,
                       const std::vector<std::string>& args = {"cXDEMO"},
                       const std::vector<std::pair<std::string, std::string>>& env = {},
                       const std::string& program = FILLEDIT_BIN);

// How start_filledit sets up a run beyond what run_filledit does.
struct SpawnOptions {
    int stdin_fd = -1;            // standard input; /dev/null when -1
    int stdout_fd = -1;           // standard output; a file read back into `out` when -1
    bool close_stderr = false;    // start with descriptor 2 closed
    bool script_on_stdin = false; // no TALVO_SCRIPT: the script comes on standard input
    bool own_group = false;       // a process group of its own (for signalling it whole)
    std::string program;          // FILLEDIT_BIN when empty
    std::string folder;           // the current folder; the course folder when empty
};
struct Running {
    pid_t pid = -1;
    std::string out_path, err_path;
};
// Starts a run without waiting for it; finish_filledit waits (at most 60 s) and reads
// back its output.
Running start_filledit(const Install& install, const std::string& script,
                       const std::vector<std::string>& args,
                       const std::vector<std::pair<std::string, std::string>>& env,
                       const SpawnOptions& options);
RunResult finish_filledit(const Running& running);

Bytes read_bytes(const std::string& path);
void write_bytes(const std::string& path, const Bytes& bytes);
bool file_exists(const std::string& path);

// A palette screenshot: one colour index per pixel.
struct Screen {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    uint8_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};
// Reads a PNG written by the program; fails the test if it is not a 16-colour palette image.
Screen read_screen(const std::string& path);
// True when every pixel of the rectangle outline (inclusive corners) has colour c.
bool outline_is(const Screen& s, int x1, int y1, int x2, int y2, uint8_t c);
// True when every pixel of the filled rectangle has colour c.
bool area_is(const Screen& s, int x1, int y1, int x2, int y2, uint8_t c);
