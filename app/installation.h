// A new TALVO installation laid out in a folder that stands for drive C: the system
// configuration TALVO.CFG, the system folder TALVO\ with the driver file, the work
// folder TALVO\WORK\ and a course TALVO\NAME\NAME.CRS holding the classic fills.
// Shared by `fillib init` and by the personal installation of filledit's first
// `--open`. What is there already is kept.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

constexpr const char* DEFAULT_COURSE_NAME = "MYCOURSE";
constexpr int8_t DEFAULT_RESOLUTION_LEVEL = 3;

struct InstallationRequest {
    std::string root;                         // the folder drive C: stands for (a host path)
    std::string course = DEFAULT_COURSE_NAME; // checked by course_name_problem
    int8_t level = DEFAULT_RESOLUTION_LEVEL;  // 1 (Med, High) or 3 (also Vhi)
    std::string driver_file;                  // the VGA.DEV to copy (packaged_driver_file)
};

enum class InstallationStep : uint8_t {
    made,    // was not there: made
    kept,    // was there: left as it was
    updated, // the driver file, which differed from the package's: replaced
};

struct InstallationEntry {
    std::string path; // host path (a folder ends in '/')
    InstallationStep step;
};

struct InstallationResult {
    std::vector<InstallationEntry> entries; // in the order they were made or found
    std::string course_file;                // host path of NAME.CRS
    std::string error;                      // why it stopped, when it did
};

// Why `name` cannot be a course's name ("" when it can): 1 to 9 characters, each a
// letter, a digit, '_' or '-' (a name that is a DOS file name on every system, and
// that no path, drive or option can be read into).
std::string course_name_problem(const std::string& name);
// The name as the installation writes it: upper case, as DOS keeps names.
std::string course_name_written(const std::string& name);

// The driver file that comes with the running program: beside it (the build folder),
// else in its data folder (../share/filledit from bin/, as installed); "" when neither.
std::string packaged_driver_file();

// Lays the installation out, keeping whatever is there (matched without regard to
// case, as DOS matches names); the driver file is replaced only when it differs from
// the package's. Each file is written whole or not at all. False with `error` when a
// folder or file cannot be made, or something that is not a folder stands where one
// belongs.
bool make_installation(const InstallationRequest& request, InstallationResult& result);

// One line an entry on `out`: "made PATH", "kept PATH (already there)", "updated PATH
// (...)"; control characters in paths are shown as '?'.
void print_installation(std::FILE* out, const InstallationResult& result);
// A path as a message shows it: control characters as '?'.
std::string shown_path(const std::string& path);
