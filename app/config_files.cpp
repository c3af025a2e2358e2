// The system configuration file and the course file: reading their heads at start-up
// (every failure is fatal) and writing the course head back safely at the end.
#include "app/config_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/fatal_error.h"
#include "app/loaded_file.h"
#include "app/run_state.h"
#include "formats/course_head.h"
#include "machine/dos_file.h"
#include "machine/state_reset.h"

namespace {

constexpr const char* DEFAULT_SYSTEM_CONFIG = "C:\\TALVO.CFG";
// The course file as read at start-up, for the check at the end.
LoadedFile course_loaded;
void reset_course_loaded()
{
    course_loaded = LoadedFile{};
}
const StateReset registration{StateLayer::app, reset_course_loaded};
// The name was built in 14 bytes: 9 characters, ".CRS" and the zero byte.
constexpr size_t MAX_COURSE_NAME = 9;

} // namespace

bool course_file_name(const char* argument, std::string& name)
{
    if (argument == nullptr || (argument[0] != 'c' && argument[0] != 'C'))
        return false;
    if (argument[1] == '\0')
        return false; // "c" alone names no course
    // The second character is skipped whatever it is, as the original does.
    size_t length = std::strlen(argument + 2);
    if (length == 0 || length > MAX_COURSE_NAME)
        return false;
    name.assign(argument + 2, length);
    name += ".CRS";
    return true;
}

void read_configuration(int argc, char** argv)
{
    const char* path = std::getenv("TCFG");
    if (path == nullptr)
        path = DEFAULT_SYSTEM_CONFIG;
    FILE* file = dos_fopen(path, "rb");
    if (file == nullptr)
        fatal_error("Bad Talvo configuration file", dos_last_failure());
    // A short file leaves the rest zero; one that cannot be read is as bad as missing.
    SystemConfig system = {};
    if (std::fread(&system, 1, sizeof system, file) < sizeof system) {
        // short or failed: ferror tells which
    }
    const int read_error = std::ferror(file) != 0 ? errno : 0;
    std::fclose(file);
    if (read_error != 0)
        fatal_error("Bad Talvo configuration file", {path, std::strerror(read_error)});
    system_config = system;

    // The system file is read before the argument is looked at, as the original does.
    const char* argument = argc >= 2 && argv != nullptr ? argv[1] : nullptr;
    if (argument == nullptr || (argument[0] != 'c' && argument[0] != 'C'))
        fatal_error("You must catalog a course before using the fill editor");
    std::string name;
    if (!course_file_name(argument, name))
        fatal_error("Bad course configuration file");
    file = open_loaded_file(name.c_str(), "rb", course_loaded);
    if (file == nullptr)
        fatal_error("Bad course configuration file", course_loaded.failure);
    std::fclose(file);
    const int course_error = course_loaded.read_error;
    CourseConfig course;
    const std::span<const uint8_t> head(course_loaded.bytes.data(),
                                        std::min(course_loaded.bytes.size(), COURSE_HEAD_SIZE));
    if (course_error != 0 || !decode_course_head(head, course))
        fatal_error(
            "Bad course configuration file",
            {name, course_error != 0 ? std::strerror(course_error) : "shorter than 736 bytes"});
    course_config = course;
    course_file = name;
}

bool write_course_config(std::string& error, bool* kept)
{
    if (kept != nullptr)
        *kept = false;
    if (course_file.empty()) {
        error = "no course file was read at start-up";
        return false;
    }
    uint8_t head[COURSE_HEAD_SIZE];
    encode_course_head(course_config, head);
    // Only if the file is still the one read; this session's version goes beside it
    // otherwise, and a file removed meanwhile is not made anew.
    const LoadedSave saved = save_loaded_file(course_loaded, head, "course file", false);
    if (kept != nullptr)
        *kept = saved.kept;
    error = saved.error;
    return saved.saved;
}
