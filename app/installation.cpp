// A new TALVO installation laid out in a folder: TALVO.CFG, the system folder with
// the driver file, the work folder and a course of the classic fills. Every file is
// made through the safe save, so that it is whole or absent, and only where nothing
// is: an author's files are never written over.
#include "app/installation.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/classic_fills.h"
#include "formats/course_head.h"
#include "machine/file_ops.h"
#include "machine/program_folder.h"
#include "machine/safe_save.h"

#ifndef FILLEDIT_DATA_DIR
#define FILLEDIT_DATA_DIR "../share/filledit"
#endif

namespace {

constexpr size_t MAX_COURSE_NAME = 9;      // "%s.CRS" in the program's 14 bytes
constexpr size_t SYSTEM_CONFIG_SIZE = 102; // what the program reads of TALVO.CFG
constexpr size_t LEVEL_OFFSET = 96;        // the resolution level's byte
constexpr off_t MAX_DRIVER_SIZE = 1 << 20; // far beyond any driver file
constexpr const char* SYSTEM_DIRECTORY = "C:\\TALVO\\";
constexpr const char* DRIVER_NAME = "VGA.DEV";

bool fail(InstallationResult& result, const std::string& path, const std::string& why)
{
    result.error = shown_path(path) + ": " + why;
    return false;
}

// The name in `folder` that matches `name` without regard to case (the exact one
// first), else `name` itself: DOS finds C:\TALVO\ in a folder named "talvo".
std::string dos_name_in(const std::string& folder, const std::string& name)
{
    std::vector<std::string> names;
    if (!file_list_dir(folder.c_str(), names))
        return name;
    for (const std::string& n : names)
        if (n == name)
            return n;
    for (const std::string& n : names)
        if (strcasecmp(n.c_str(), name.c_str()) == 0)
            return n;
    return name;
}

// Makes the folder at `path` where none is, with its parents when `parents`; false
// when it cannot be made or something else stands there.
bool make_folder(const std::string& path, bool parents, InstallationResult& result)
{
    struct stat info = {};
    if (file_stat(path.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode))
            return fail(result, path, "is in the way: not a folder");
        result.entries.push_back({path + "/", InstallationStep::kept});
        return true;
    }
    for (size_t at = parents ? 1 : path.size(); at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/')
            continue;
        const std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
            return fail(result, part, std::strerror(errno));
    }
    result.entries.push_back({path + "/", InstallationStep::made});
    return true;
}

// The folder `name` in `parent`, under the case of its name there is.
bool folder(const std::string& parent, const std::string& name, InstallationResult& result,
            std::string& path)
{
    path = parent + "/" + dos_name_in(parent, name);
    return make_folder(path, false, result);
}

bool read_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& why)
{
    const int fd = file_open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    struct stat info = {};
    bool ok = file_fstat(fd, &info) == 0;
    if (!ok)
        why = std::strerror(errno);
    else if (!S_ISREG(info.st_mode) || info.st_size > MAX_DRIVER_SIZE) {
        why = S_ISREG(info.st_mode) ? "too big for a driver file" : "not a regular file";
        ok = false;
    }
    if (ok) {
        bytes.resize(size_t(info.st_size));
        const ssize_t got = file_read_full(fd, bytes.data(), bytes.size());
        ok = got == ssize_t(bytes.size());
        if (!ok)
            why = got < 0 ? std::strerror(errno) : "shorter than it was";
    }
    file_close(fd);
    return ok;
}

// Writes `bytes` as the file `name` in `parent` where there is none (or, with
// `replace_different`, where one holds other bytes).
bool file(const std::string& parent, const std::string& name, const std::vector<uint8_t>& bytes,
          bool replace_different, InstallationResult& result, std::string& path)
{
    path = parent + "/" + dos_name_in(parent, name);
    struct stat info = {};
    const bool exists = file_lstat(path.c_str(), &info) == 0;
    if (exists && S_ISDIR(info.st_mode))
        return fail(result, path, "is in the way: a folder");
    InstallationStep step = InstallationStep::made;
    if (exists) {
        std::vector<uint8_t> old;
        std::string why;
        if (!replace_different || (read_file(path, old, why) && old == bytes)) {
            result.entries.push_back({path, InstallationStep::kept});
            return true;
        }
        step = InstallationStep::updated;
    }
    SaveRequest request;
    request.head = bytes.data();
    request.head_size = bytes.size();
    request.whole = true;
    request.create_only = step == InstallationStep::made;
    SaveResult saved;
    if (!save_file(path, request, saved)) {
        // Made by someone else in the same moment: theirs is kept.
        if (request.create_only && file_lstat(path.c_str(), &info) == 0) {
            result.entries.push_back({path, InstallationStep::kept});
            return true;
        }
        return fail(result, path, saved.error);
    }
    result.entries.push_back({path, step});
    return true;
}

std::vector<uint8_t> system_config_bytes(int8_t level)
{
    std::vector<uint8_t> bytes(SYSTEM_CONFIG_SIZE, 0);
    std::memcpy(bytes.data(), SYSTEM_DIRECTORY, std::strlen(SYSTEM_DIRECTORY));
    bytes[LEVEL_OFFSET] = uint8_t(level);
    return bytes;
}

std::vector<uint8_t> course_bytes()
{
    CourseConfig head = {};
    for (int which = 0; which < CLASSIC_FILL_COUNT; ++which)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                set_pattern_pixel(head.fills[which], x, y, classic_fill_pixel(which, x, y));
    std::vector<uint8_t> bytes(COURSE_HEAD_SIZE);
    encode_course_head(head, bytes.data());
    return bytes;
}

} // namespace

std::string course_name_problem(const std::string& name)
{
    if (name.empty())
        return "a course needs a name";
    if (name.size() > MAX_COURSE_NAME)
        return "a course name has at most 9 characters";
    for (const char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-')
            return "a course name is letters, digits, '_' and '-' only";
    return "";
}

std::string course_name_written(const std::string& name)
{
    std::string upper = name;
    for (char& c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

std::string packaged_driver_file()
{
    const std::string folder = program_folder();
    if (folder.empty())
        return "";
    const std::string places[] = {folder + DRIVER_NAME,
                                  folder + FILLEDIT_DATA_DIR + "/" + DRIVER_NAME};
    for (const std::string& place : places) {
        struct stat info = {};
        if (file_stat(place.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            return place;
    }
    return "";
}

bool make_installation(const InstallationRequest& request, InstallationResult& result)
{
    result = {};
    const std::string problem = course_name_problem(request.course);
    if (!problem.empty()) {
        result.error = problem;
        return false;
    }
    if (request.level != 1 && request.level != 3) {
        result.error = "the resolution level is 1 or 3";
        return false;
    }
    std::vector<uint8_t> driver;
    std::string why;
    if (request.driver_file.empty()) {
        result.error = "no driver file (VGA.DEV) comes with this program";
        return false;
    }
    if (!read_file(request.driver_file, driver, why))
        return fail(result, request.driver_file, why);

    std::string root = request.root;
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    if (root.empty())
        return fail(result, request.root, "no folder named");
    // Absolute, so that the paths said and the command printed hold from anywhere.
    if (root[0] != '/') {
        char here[PATH_MAX];
        if (getcwd(here, sizeof here) == nullptr)
            return fail(result, root, std::strerror(errno));
        root = std::string(here) + (root == "." ? "" : "/" + root);
    }
    const std::string course = course_name_written(request.course);
    std::string system, work, course_folder, path;
    return make_folder(root, true, result) &&
           file(root, "TALVO.CFG", system_config_bytes(request.level), false, result, path) &&
           folder(root, "TALVO", result, system) &&
           file(system, DRIVER_NAME, driver, true, result, path) &&
           folder(system, "WORK", result, work) && folder(system, course, result, course_folder) &&
           file(course_folder, course + ".CRS", course_bytes(), false, result, result.course_file);
}

std::string shown_path(const std::string& path)
{
    std::string shown = path;
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return shown;
}

void print_installation(std::FILE* out, const InstallationResult& result)
{
    for (const InstallationEntry& entry : result.entries) {
        const std::string path = shown_path(entry.path);
        switch (entry.step) {
        case InstallationStep::made:
            std::fprintf(out, "made %s\n", path.c_str());
            break;
        case InstallationStep::kept:
            std::fprintf(out, "kept %s (already there)\n", path.c_str());
            break;
        case InstallationStep::updated:
            std::fprintf(out, "updated %s (it differed from the program's driver file)\n",
                         path.c_str());
            break;
        }
    }
}
