// What the fuzz targets share: a scratch installation of the program in a private
// temporary folder, and a way to run the program's start-up, main loop and end in
// this process, again and again. machine_exit comes back here (the fuzz build's
// exit hook throws), and the run state that a run ended half-way could leave behind
// is put back as a fresh process has it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using FuzzBytes = std::vector<uint8_t>;

struct FuzzInstall {
    std::string root;       // the private temporary folder
    std::string drive_c;    // what C: stands for
    std::string config;     // C:\TALVO.CFG
    std::string system_dir; // C:\TALVO\ (VGA.DEV)
    std::string course_dir; // C:\TALVO\DEMO: the current folder
    std::string work_dir;   // C:\TALVO\WORK
    std::string course;     // DEMO.CRS in the course folder
    std::string library;    // TALVO.FIL in the work folder
    std::string script;     // the input script of the headless host
};

// Made on first use, with the environment set for it. Runs happen in its course
// folder (fuzz_catch_exit goes there and back).
const FuzzInstall& fuzz_install();

// The files of an ordinary installation: a system configuration naming C:\TALVO\
// at resolution level 3, a course of 736 bytes, a library of `library_count`
// patterns (none: no library file), and `script` as the input script. The work folder
// is made again when it was removed.
void fuzz_default_files(int library_count, const std::string& script);

FuzzBytes fuzz_config_bytes(const std::string& system_directory, int8_t level);
FuzzBytes fuzz_course_bytes(size_t size);
FuzzBytes fuzz_library_bytes(int count, size_t tail);

void fuzz_write(const std::string& path, const void* data, size_t size);
inline void fuzz_write(const std::string& path, const FuzzBytes& b)
{
    fuzz_write(path, b.data(), b.size());
}
inline void fuzz_write(const std::string& path, const std::string& s)
{
    fuzz_write(path, s.data(), s.size());
}
FuzzBytes fuzz_read(const std::string& path);
// Removes a file or a whole folder, if there.
void fuzz_remove(const std::string& path);

// Runs the whole program (filledit_main) with `argument` as its first argument
// (none when null); returns the exit status, whichever way it ended.
int fuzz_run_program(const char* argument);

// Runs `body`, turning an end of the program inside it into a return: the exit
// status, or -1 when the body returned by itself. The run state is reset afterwards.
int fuzz_catch_exit(void (*body)(void*), void* context);

// A property every input must keep; a broken one is a finding (abort, so that
// libFuzzer keeps the input).
[[noreturn]] void fuzz_fail(const char* what, const char* file, int line);
// The target cannot set up (its temporary installation cannot be made): no finding of
// the program's. Says so, with errno's reason, on standard error and in the file
// FILLEDIT_FUZZ_SETUP_LOG names (scripts/fuzz reads it: libFuzzer closes the target's
// standard error), and ends the process without libFuzzer's crash report.
[[noreturn]] void fuzz_setup_error(const std::string& what);
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition))                                                                          \
            fuzz_fail(#condition, __FILE__, __LINE__);                                             \
    } while (0)
