// fillib install. The record beside the files lists each file written with a hash of
// what it held; a file is replaced or removed only while it still holds that, so a
// pattern the user changed, or anyone else's file, is never touched.
#include "tools/fillib/install.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "tools/fillib/library_io.h"

namespace {

const char* const RECORD_HEADER = "fillib install record 1";
constexpr size_t RECORD_LIMIT = 1u << 20;
constexpr size_t FILE_LIMIT = 64u << 20;

std::string env_value(const char* name)
{
    const char* v = std::getenv(name);
    return v == nullptr ? std::string() : std::string(v);
}

bool absolute(const std::string& path)
{
    return !path.empty() && path[0] == '/';
}

// A program's own variable: taken as it is, a relative one from the home folder.
std::string from_home(const std::string& home, const std::string& path)
{
    return absolute(path) ? path : home + "/" + path;
}

std::string without_trailing_slash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

bool is_folder(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

uint64_t fnv1a(const std::vector<uint8_t>& data)
{
    uint64_t h = 14695981039346656037ull;
    for (uint8_t b : data) {
        h ^= b;
        h *= 1099511628211ull;
    }
    return h;
}

std::string hex64(uint64_t v)
{
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

// A plain file name in the folder: no folder part, not hidden.
bool plain_file_name(const std::string& name)
{
    return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

enum class Presence { absent, regular, other };

// What lies at `path`, and for a regular file the hash of what it holds.
Presence presence_of(const std::string& path, std::string& hash, std::string& error)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? Presence::absent : Presence::other;
    if (!S_ISREG(st.st_mode))
        return Presence::other;
    std::vector<uint8_t> data;
    if (!read_whole_file(path, FILE_LIMIT, data, error))
        return Presence::other;
    hash = hex64(fnv1a(data));
    return Presence::regular;
}

// The earlier install's record: file name -> hash. False (with `error`) when something
// that is not our record is in its place.
bool read_record(const InstallFolder& where, const std::string& install_name,
                 std::map<std::string, std::string>& files, std::string& error)
{
    std::string ignored;
    Presence p = presence_of(where.record, ignored, error);
    if (p == Presence::absent)
        return true;
    std::vector<uint8_t> data;
    if (p != Presence::regular || !read_whole_file(where.record, RECORD_LIMIT, data, error)) {
        error = where.record + ": not a record fillib can read; nothing was written";
        return false;
    }
    std::string text(data.begin(), data.end());
    size_t line_end = text.find('\n');
    if (text.substr(0, line_end) != RECORD_HEADER) {
        error = where.record + ": not a fillib install record; nothing was written";
        return false;
    }
    bool named = false;
    for (size_t at = line_end; at != std::string::npos && at + 1 < text.size();) {
        size_t next = text.find('\n', at + 1);
        std::string line = text.substr(at + 1, next == std::string::npos ? next : next - at - 1);
        at = next;
        if (line.rfind("name ", 0) == 0) {
            named = line.substr(5) == install_name;
        } else if (line.rfind("file ", 0) == 0 && line.size() > 22 && line[21] == ' ') {
            std::string name = line.substr(22);
            if (plain_file_name(name))
                files[name] = line.substr(5, 16);
        }
    }
    if (!named) {
        error = where.record + ": the record of another install; nothing was written";
        return false;
    }
    return true;
}

bool make_folders(const std::string& folder, std::string& error)
{
    for (size_t at = 1; at <= folder.size(); ++at) {
        if (at < folder.size() && folder[at] != '/')
            continue;
        std::string part = folder.substr(0, at);
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
            error = part + ": cannot be made: " + std::strerror(errno);
            return false;
        }
        if (!is_folder(part)) {
            error = part + ": not a folder";
            return false;
        }
    }
    return true;
}

} // namespace

bool install_program_named(const std::string& word, InstallProgram& program)
{
    if (word == "gimp")
        program = InstallProgram::gimp;
    else if (word == "krita")
        program = InstallProgram::krita;
    else if (word == "inkscape")
        program = InstallProgram::inkscape;
    else
        return false;
    return true;
}

InstallEnvironment install_environment_of_process()
{
    return {env_value("HOME"),
            env_value("XDG_CONFIG_HOME"),
            env_value("XDG_DATA_HOME"),
            env_value("GIMP2_DIRECTORY"),
            env_value("GIMP3_DIRECTORY"),
            env_value("INKSCAPE_PROFILE_DIR")};
}

bool install_name_ok(const std::string& name, std::string& error)
{
    bool ok =
        !name.empty() && name.size() <= 64 && name[0] != '.' && name[0] != '-' && name[0] != ' ';
    for (char c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        if (!(std::isalnum(u) && u < 0x80) && c != ' ' && c != '.' && c != '_' && c != '+' &&
            c != '-')
            ok = false;
    }
    if (!ok)
        error = "\"" + name +
                "\" cannot name an install: give --name with 1 to 64 letters, digits, spaces "
                "and ._+- (not first a dot, dash or space)";
    return ok;
}

bool install_folder(InstallProgram program, const std::string& name, const InstallEnvironment& env,
                    InstallFolder& where, std::string& error)
{
    if (!absolute(env.home)) {
        error = "HOME is not set to a folder: the programs' user folders cannot be found";
        return false;
    }
    std::string home = without_trailing_slash(env.home);
    std::string config = absolute(env.xdg_config_home) ? env.xdg_config_home : home + "/.config";
    std::string data = absolute(env.xdg_data_home) ? env.xdg_data_home : home + "/.local/share";
    config = without_trailing_slash(config);
    data = without_trailing_slash(data);
    switch (program) {
    case InstallProgram::gimp: {
        std::string user;
        if (!env.gimp2_directory.empty())
            user = from_home(home, env.gimp2_directory);
        else if (!env.gimp3_directory.empty())
            user = from_home(home, env.gimp3_directory);
        else if (is_folder(config + "/GIMP/3.0") && !is_folder(config + "/GIMP/2.10"))
            user = config + "/GIMP/3.0";
        else
            user = config + "/GIMP/2.10";
        where.folder = without_trailing_slash(user) + "/patterns/" + name;
        where.record = where.folder + "/.fillib-install";
        where.program_folder = without_trailing_slash(user);
        break;
    }
    case InstallProgram::krita:
        where.folder = data + "/krita/patterns";
        where.record = where.folder + "/.fillib-" + name + ".install";
        break;
    case InstallProgram::inkscape:
        where.folder =
            (absolute(env.inkscape_profile_dir) ? without_trailing_slash(env.inkscape_profile_dir)
                                                : config + "/inkscape") +
            "/paint";
        where.record = where.folder + "/.fillib-" + name + ".install";
        break;
    }
    return true;
}

bool plan_install(const InstallFolder& where, const std::string& install_name,
                  const std::vector<InstallFile>& files, InstallPlan& plan, std::string& error)
{
    if (!where.program_folder.empty() && !is_folder(where.program_folder)) {
        error = where.program_folder +
                " does not exist yet: start the program once, so that it sets up its folder, "
                "then install again";
        return false;
    }
    plan = InstallPlan();
    plan.where = where;
    plan.install_name = install_name;
    plan.files = files;
    std::map<std::string, std::string> earlier;
    if (!read_record(where, install_name, earlier, error))
        return false;
    std::map<std::string, bool> writing;
    for (const InstallFile& f : files) {
        writing[f.name] = true;
        std::string path = where.folder + "/" + f.name, hash;
        Presence p = presence_of(path, hash, error);
        if (p == Presence::absent)
            continue;
        auto it = earlier.find(f.name);
        if (p != Presence::regular || it == earlier.end() || it->second != hash) {
            error = path +
                    (it == earlier.end() ? ": exists and is not from an earlier fillib install of "
                                         : ": changed since fillib installed it as ") +
                    "\"" + install_name +
                    "\"; nothing was written (move it, or choose another --name)";
            return false;
        }
    }
    for (const auto& [name, hash] : earlier) {
        if (writing.count(name) != 0)
            continue;
        std::string path = where.folder + "/" + name, now;
        std::string ignored;
        Presence p = presence_of(path, now, ignored);
        if (p == Presence::regular && now == hash)
            plan.removals.push_back(name);
        else if (p != Presence::absent)
            plan.kept.push_back(name);
    }
    error.clear();
    return true;
}

bool carry_out_install(const InstallPlan& plan, std::vector<std::string>& report,
                       std::string& error)
{
    if (!make_folders(plan.where.folder, error))
        return false;
    std::string record = std::string(RECORD_HEADER) + "\nname " + plan.install_name + "\n";
    for (const InstallFile& f : plan.files) {
        std::string path = plan.where.folder + "/" + f.name;
        if (!write_whole_file(path, f.data, error))
            return false;
        record += "file " + hex64(fnv1a(f.data)) + " " + f.name + "\n";
        report.push_back(path);
    }
    // The record says what this install wrote, so that the next one may replace it.
    if (!write_whole_file(plan.where.record, std::vector<uint8_t>(record.begin(), record.end()),
                          error))
        return false;
    for (const std::string& name : plan.removals) {
        std::string path = plan.where.folder + "/" + name;
        if (unlink(path.c_str()) == 0)
            report.push_back("removed " + path + " (the earlier install's)");
    }
    for (const std::string& name : plan.kept)
        report.push_back("left " + plan.where.folder + "/" + name +
                         " (the earlier install's, changed since)");
    return true;
}
