// End-to-end test harness: lays out an installation in a temporary folder (system
// configuration, driver file, course, work folder), runs the built filledit on an
// input script headless, and reads back files and screenshots.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using Bytes = std::vector<uint8_t>;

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
// written as "-", removed) on top of TALVO_VIDEO, TALVO_DRIVE_C and TALVO_SCRIPT.
RunResult run_filledit(const Install& install, const std::string& script,
                       const std::vector<std::string>& args = {"cXDEMO"},
                       const std::vector<std::pair<std::string, std::string>>& env = {},
                       const std::string& program = FILLEDIT_BIN);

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
