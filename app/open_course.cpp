// filledit --open: the course file's folder becomes the current folder, drive C: the
// installation around it, and the course name the argument cX<NAME>; the last course
// opened so is kept in the state folder, and the first run makes a personal
// installation to open.
#include "app/open_course.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "app/installation.h"
#include "machine/file_ops.h"
#include "machine/safe_save.h"
#include "machine/state_reset.h"

namespace {

constexpr const char* BAD_COURSE = "Bad course configuration file";
constexpr const char* BAD_SYSTEM = "Bad Talvo configuration file";
constexpr size_t MAX_RECORD = PATH_MAX;

OpenFailure failure;
std::string opened; // the course file this run opened (absolute), "" without --open

bool fail(const char* message, const std::string& path, const std::string& reason)
{
    failure = {message, path, reason};
    return false;
}

// $VARIABLE when it names an absolute folder, else $HOME/fallback; "" when neither.
std::string xdg_folder(const char* variable, const char* fallback)
{
    const char* value = std::getenv(variable);
    if (value && *value == '/')
        return value;
    const char* home = std::getenv("HOME");
    if (home && *home == '/')
        return std::string(home) + "/" + fallback;
    return "";
}

// Whether `folder` holds TALVO.CFG under any case of its name, as DOS finds it.
bool holds_system_config(const std::string& folder)
{
    std::vector<std::string> names;
    if (!file_list_dir(folder.c_str(), names))
        return false;
    for (const std::string& name : names)
        if (strcasecmp(name.c_str(), "TALVO.CFG") == 0)
            return true;
    return false;
}

// The nearest folder at or above `folder` (absolute) that holds TALVO.CFG; "" when
// none does.
std::string installation_above(std::string folder)
{
    for (;;) {
        if (holds_system_config(folder))
            return folder;
        if (folder == "/")
            return "";
        const size_t slash = folder.rfind('/');
        folder = slash == 0 ? "/" : folder.substr(0, slash);
    }
}

// The path the record holds; "" when there is no record or it cannot be read.
std::string read_last_course()
{
    const std::string record = last_course_record();
    if (record.empty())
        return "";
    const int fd = file_open(record.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return "";
    std::vector<char> bytes(MAX_RECORD + 1);
    const ssize_t got = file_read_full(fd, bytes.data(), bytes.size());
    file_close(fd);
    if (got <= 0 || size_t(got) > MAX_RECORD)
        return "";
    std::string path(bytes.data(), size_t(got));
    if (path.back() == '\n')
        path.pop_back();
    return path.find('\0') == std::string::npos ? path : "";
}

// The first run's course: the personal installation's, made where it is missing.
bool first_course(std::string& file)
{
    const std::string data = xdg_folder("XDG_DATA_HOME", ".local/share");
    if (data.empty())
        return fail(BAD_COURSE, "$XDG_DATA_HOME/talvo",
                    "neither XDG_DATA_HOME nor HOME names a folder for a personal installation");
    InstallationRequest request;
    request.root = data + "/talvo";
    request.driver_file = packaged_driver_file();
    InstallationResult result;
    if (!make_installation(request, result))
        return fail(BAD_COURSE, request.root, result.error);
    bool made = false;
    for (const InstallationEntry& entry : result.entries)
        made = made || entry.step != InstallationStep::kept;
    std::fprintf(stderr, "filledit: %s personal installation in %s; opening its course %s\n",
                 made ? "made a" : "no course opened before: the", shown_path(request.root).c_str(),
                 shown_path(result.course_file).c_str());
    file = result.course_file;
    return true;
}

} // namespace

std::string last_course_record()
{
    const std::string state = xdg_folder("XDG_STATE_HOME", ".local/state");
    return state.empty() ? "" : state + "/filledit/last-course";
}

bool open_course(const char* file, std::string& argument)
{
    failure = {};
    opened.clear();
    std::string wanted = file ? file : read_last_course();
    if (!file && !wanted.empty()) {
        struct stat info = {};
        if (file_stat(wanted.c_str(), &info) != 0) {
            std::fprintf(stderr, "filledit: the course opened last, %s, is not there any more\n",
                         shown_path(wanted).c_str());
            wanted.clear();
        }
    }
    if (wanted.empty() && !first_course(wanted))
        return false;

    char real[PATH_MAX];
    if (realpath(wanted.c_str(), real) == nullptr)
        return fail(BAD_COURSE, wanted, std::strerror(errno));
    const std::string path = real;
    const size_t slash = path.rfind('/');
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    const std::string leaf = path.substr(slash + 1);
    if (leaf.size() < 4 || strcasecmp(leaf.c_str() + leaf.size() - 4, ".CRS") != 0)
        return fail(BAD_COURSE, wanted, "not a course file (its name does not end in .CRS)");
    const std::string name = leaf.substr(0, leaf.size() - 4);
    // A '\' or ':' would make the course argument a DOS path or a drive.
    if (name.find_first_of("\\:") != std::string::npos)
        return fail(BAD_COURSE, wanted, "its name holds '\\' or ':', which no course name holds");

    const char* drive = std::getenv("TALVO_DRIVE_C");
    if (drive && *drive) {
        std::fprintf(stderr, "filledit: drive C: is %s (TALVO_DRIVE_C)\n",
                     shown_path(drive).c_str());
    } else {
        const std::string root = installation_above(folder);
        if (root.empty()) {
            if (!std::getenv("TCFG"))
                return fail(BAD_SYSTEM, path,
                            "no folder at or above it holds TALVO.CFG; set TALVO_DRIVE_C to the "
                            "folder that drive C: stands for");
        } else {
            ::setenv("TALVO_DRIVE_C", root.c_str(), 1);
            std::fprintf(stderr,
                         "filledit: drive C: is %s (the nearest folder above the course that "
                         "holds TALVO.CFG)\n",
                         shown_path(root).c_str());
        }
    }
    if (::chdir(folder.c_str()) != 0)
        return fail(BAD_COURSE, folder, std::strerror(errno));
    argument = "cX" + name;
    opened = path;
    return true;
}

const OpenFailure& open_course_failed()
{
    return failure;
}

void remember_opened_course()
{
    if (opened.empty())
        return;
    const std::string record = last_course_record();
    if (record.empty())
        return;
    // The folders of the record, private to the user as the state folder is.
    for (size_t at = record.find('/', 1); at != std::string::npos; at = record.find('/', at + 1))
        if (::mkdir(record.substr(0, at).c_str(), 0700) != 0 && errno != EEXIST)
            break;
    const std::string text = opened + "\n";
    SaveRequest request;
    request.head = text.data();
    request.head_size = text.size();
    request.whole = true;
    request.changed = true;
    SaveResult result;
    if (!save_file(record, request, result))
        std::fprintf(stderr, "filledit: cannot keep the last course in %s: %s\n",
                     shown_path(record).c_str(), result.error.c_str());
}

void reset_open_course()
{
    failure = {};
    opened.clear();
}

namespace {
const StateReset registration{StateLayer::app, reset_open_course};
} // namespace
