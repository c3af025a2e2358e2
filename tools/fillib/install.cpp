// fillib install. The record beside the files lists each file written with a hash of
// what it held; a file is replaced or removed only while it still holds that, so a
// pattern the user changed, or anyone else's file, is never touched. LibreOffice keeps
// all its patterns in one list: there the record names the entries added, and the list
// is rewritten whole, every other entry as it was, with a backup of the old one.
#include "tools/fillib/install.h"

#include <dirent.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "formats/office_pattern_list.h"
#include "machine/dos_file.h"
#include "tools/fillib/library_io.h"

namespace {

const char* const RECORD_HEADER = "fillib install record 1";
constexpr size_t RECORD_LIMIT = 1u << 20;
constexpr size_t FILE_LIMIT = 64u << 20;
constexpr size_t SETTINGS_LIMIT = 4u << 20;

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

// A file of settings, read whole when it is there and small; "" otherwise.
std::string settings_text(const std::string& path)
{
    std::vector<uint8_t> data;
    std::string ignored;
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        !read_whole_file(path, SETTINGS_LIMIT, data, ignored))
        return "";
    return std::string(data.begin(), data.end());
}

// Krita's resource folder as its kritarc sets it (Settings > Configure Krita > General >
// File Handling): the key ResourceDirectory of the file's default group, the lines
// before any [group]. "" when it sets none, or none that is an absolute path.
std::string krita_resource_directory(const std::string& kritarc)
{
    const std::string text = settings_text(kritarc);
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
            continue;
        if (line[first] == '[')
            break;
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = line.substr(first, eq - first);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t'))
            key.pop_back();
        if (key != "ResourceDirectory")
            continue;
        // The value as KConfig writes it: leading blanks dropped, \s \t \\ escaped.
        std::string raw = line.substr(eq + 1), value;
        raw.erase(0, raw.find_first_not_of(" \t") == std::string::npos
                         ? raw.size()
                         : raw.find_first_not_of(" \t"));
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '\\' && i + 1 < raw.size()) {
                char c = raw[++i];
                value += c == 's' ? ' ' : c == 't' ? '\t' : c;
            } else {
                value += raw[i];
            }
        }
        return absolute(value) ? without_trailing_slash(value) : "";
    }
    return "";
}

// The pattern list LibreOffice ships, found from the program on PATH (share/palette
// beside its program folder), else in the usual install folders; for a Flatpak, in the
// system's and the user's Flatpak installations.
std::string shipped_list(const InstallEnvironment& env, bool flatpak, const std::string& home)
{
    const std::string palette = "/share/palette/standard.sop";
    std::vector<std::string> candidates;
    if (flatpak) {
        const std::string app = "/app/org.libreoffice.LibreOffice/current/active/files/libreoffice";
        candidates = {home + "/.local/share/flatpak" + app + palette,
                      "/var/lib/flatpak" + app + palette};
    } else {
        for (size_t at = 0; at <= env.path.size();) {
            size_t colon = env.path.find(':', at);
            if (colon == std::string::npos)
                colon = env.path.size();
            const std::string dir = env.path.substr(at, colon - at);
            at = colon + 1;
            if (!absolute(dir))
                continue;
            char real[PATH_MAX];
            for (const char* program : {"soffice", "libreoffice"}) {
                const std::string link = dir + "/" + program;
                if (access(link.c_str(), X_OK) == 0 && realpath(link.c_str(), real) != nullptr) {
                    std::string folder = folder_of(real); // .../program
                    candidates.push_back(folder_of(folder) + palette);
                }
            }
        }
        for (const char* prefix :
             {"/usr/lib/libreoffice", "/usr/lib64/libreoffice", "/usr/local/lib/libreoffice"})
            candidates.push_back(prefix + palette);
        glob_t found = {};
        if (glob(("/opt/libreoffice*" + palette).c_str(), 0, nullptr, &found) == 0)
            for (size_t i = found.gl_pathc; i-- > 0;)
                candidates.push_back(found.gl_pathv[i]); // the newest version first
        globfree(&found);
    }
    for (const std::string& c : candidates) {
        struct stat st;
        if (stat(c.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            return c;
    }
    return "";
}

// Whether a process named `name` runs on this machine (any user's, a Flatpak's too).
bool process_runs(const char* name)
{
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return false;
    bool found = false;
    while (dirent* e = readdir(proc)) {
        if (!std::isdigit(static_cast<unsigned char>(e->d_name[0])))
            continue;
        std::string comm = settings_text(std::string("/proc/") + e->d_name + "/comm");
        while (!comm.empty() && comm.back() == '\n')
            comm.pop_back();
        if (comm == name) {
            found = true;
            break;
        }
    }
    closedir(proc);
    return found;
}

// Whether LibreOffice holds the profile: its lock file is there and was not left by
// one that ended without taking it away (one of this machine that no longer runs).
// `note` says when a stale lock is passed over.
bool libreoffice_runs_on(const std::string& lock, std::string& note)
{
    struct stat st;
    if (lstat(lock.c_str(), &st) != 0)
        return false;
    const std::string text = settings_text(lock);
    std::string host;
    size_t at = text.find("\nHost=");
    if (at != std::string::npos)
        host = text.substr(at + 6, text.find('\n', at + 6) - at - 6);
    if (!host.empty() && host.back() == '\r') // LibreOffice ends its lines with CR LF
        host.pop_back();
    char self[256] = {};
    gethostname(self, sizeof self - 1);
    if (!host.empty() && host == self && !process_runs("soffice.bin") &&
        !process_runs("oosplash")) {
        note = "passed over " + lock + ": left by a LibreOffice that no longer runs";
        return false;
    }
    return true;
}

// A GIMP pattern folder of each version whose user folder is there.
void add_gimp_folders(const std::string& v2, const std::string& v3, const std::string& label,
                      const std::string& name, std::vector<InstallFolder>& folders)
{
    for (const auto& [user, version] : {std::pair{v2, "2.10"}, std::pair{v3, "3.0"}}) {
        if (!is_folder(user))
            continue;
        InstallFolder f;
        f.folder = without_trailing_slash(user) + "/patterns/" + name;
        f.record = f.folder + "/.fillib-install";
        f.program = std::string("GIMP ") + version + label;
        f.own_folder = true;
        folders.push_back(f);
    }
}

InstallFolder folder_with_record(const std::string& folder, const std::string& name,
                                 const std::string& program)
{
    InstallFolder f;
    f.folder = folder;
    f.record = folder + "/.fillib-" + name + ".install";
    f.program = program;
    return f;
}

// Replaces the pattern list whole through the safe save, with the old one kept as its
// backup, and only while it is still the list read.
bool save_list(const InstallPlan& plan, std::string& error)
{
    if (!make_folders(folder_of(plan.where.list), error))
        return false;
    SaveRequest request;
    request.head = plan.list_data.data();
    request.head_size = plan.list_data.size();
    request.whole = true;
    request.backup = true;
    request.expected = &plan.list_identity;
    request.create_only = !plan.list_identity.exists;
    SaveResult result;
    if (dos_save(plan.where.list.c_str(), request, result))
        return true;
    error = plan.where.list + ": not written: " + result.error +
            (result.beside.empty() ? "" : " (the new list is " + result.beside + ")");
    return false;
}

bool plan_list_install(const InstallFolder& where, const std::string& install_name,
                       const std::vector<InstallFile>& files,
                       const std::map<std::string, std::string>& earlier, InstallPlan& plan,
                       std::string& error)
{
    if (libreoffice_runs_on(where.lock, plan.note)) {
        error = "LibreOffice runs on the profile that holds " + where.list + " (its lock " +
                where.lock + " is there): close LibreOffice, then install again";
        return false;
    }
    std::string source = where.list;
    struct stat st;
    if (lstat(where.list.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            error = where.list + ": not a file; nothing was written";
            return false;
        }
        plan.list_identity = identity_of(st);
    } else if (plan.uninstall) {
        return true; // no list, nothing of ours in it: only the record goes
    } else {
        // No list of the user's yet: LibreOffice shows the one it ships, and a user's list
        // takes its place, so the user's begins as a copy of it, as LibreOffice's own
        // first change to the list does.
        plan.list_identity.known = true;
        plan.list_identity.exists = false;
        source = where.shipped_list;
        if (source.empty()) {
            error = "the pattern list LibreOffice ships (share/palette/standard.sop) was not "
                    "found, and " +
                    where.list + " is not there yet: a list without its entries would hide them";
            return false;
        }
    }
    std::vector<uint8_t> data;
    std::vector<ZipMember> members;
    std::vector<ListEntry> entries;
    if (!read_whole_file(source, FILE_LIMIT, data, error))
        return false;
    if (!zip_import(data, FILE_LIMIT, members, error) ||
        !office_pattern_list_entries(members, entries, error)) {
        error = source + ": " + error + "; nothing was written";
        return false;
    }
    std::vector<std::string> remove;
    for (const ListEntry& e : entries) {
        auto it = earlier.find(e.name);
        if (it == earlier.end())
            continue;
        if (hex64(fnv1a(e.png)) == it->second)
            remove.push_back(e.name);
        else
            plan.kept.push_back(e.name);
    }
    for (const InstallFile& f : files)
        if (std::find(plan.kept.begin(), plan.kept.end(), f.name) != plan.kept.end()) {
            error = where.list + ": the entry \"" + f.name +
                    "\" changed since fillib added it as \"" + install_name +
                    "\"; nothing was written (choose another --name)";
            return false;
        }
    std::vector<ListEntry> add;
    for (const InstallFile& f : files)
        add.push_back({f.name, f.member, f.data});
    if (!office_pattern_list_merge(members, remove, add, plan.list_data, error)) {
        error = where.list + ": " + error + "; nothing was written (choose another --name)";
        return false;
    }
    plan.removals = remove;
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
    else if (word == "libreoffice")
        program = InstallProgram::libreoffice;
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
            env_value("INKSCAPE_PROFILE_DIR"),
            env_value("PATH")};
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

bool install_folders(InstallProgram program, const std::string& name, const InstallEnvironment& env,
                     std::vector<InstallFolder>& folders, std::string& error)
{
    folders.clear();
    if (!absolute(env.home)) {
        error = "HOME is not set to a folder: the programs' user folders cannot be found";
        return false;
    }
    std::string home = without_trailing_slash(env.home);
    std::string config = absolute(env.xdg_config_home) ? env.xdg_config_home : home + "/.config";
    std::string data = absolute(env.xdg_data_home) ? env.xdg_data_home : home + "/.local/share";
    config = without_trailing_slash(config);
    data = without_trailing_slash(data);
    // A Flatpak's folder is there from its first start; inside it, the program's own
    // config and data folders, as the sandbox's XDG variables name them.
    auto flatpak = [&](const char* id) { return home + "/.var/app/" + id; };
    const char* const FLATPAK = " (Flatpak)";
    switch (program) {
    case InstallProgram::gimp: {
        const std::string v2 = env.gimp2_directory.empty() ? config + "/GIMP/2.10"
                                                           : from_home(home, env.gimp2_directory);
        const std::string v3 = env.gimp3_directory.empty() ? config + "/GIMP/3.0"
                                                           : from_home(home, env.gimp3_directory);
        add_gimp_folders(v2, v3, "", name, folders);
        const std::string app = flatpak("org.gimp.GIMP");
        if (is_folder(app)) {
            const size_t before = folders.size();
            add_gimp_folders(app + "/config/GIMP/2.10", app + "/config/GIMP/3.0", FLATPAK, name,
                             folders);
            // A Flatpak that has set up no GIMP folder has none to carry settings over
            // from either: the patterns go where the GIMP that Flatpak ships now looks.
            if (folders.size() == before) {
                InstallFolder f;
                f.folder = app + "/config/GIMP/3.0/patterns/" + name;
                f.record = f.folder + "/.fillib-install";
                f.program = std::string("GIMP 3.0") + FLATPAK;
                f.own_folder = true;
                folders.push_back(f);
            }
        }
        if (folders.empty()) {
            error = without_trailing_slash(v2) +
                    " does not exist yet: start the program once, so that it sets up its "
                    "folder (GIMP 3.0's is " +
                    without_trailing_slash(v3) + "), then install again";
            return false;
        }
        return true;
    }
    case InstallProgram::krita: {
        const std::string app = flatpak("org.kde.krita");
        std::string own = krita_resource_directory(config + "/kritarc");
        if (own.empty())
            own = data + "/krita";
        if (is_folder(own) || !is_folder(app))
            folders.push_back(folder_with_record(own + "/patterns", name, "Krita"));
        if (is_folder(app)) {
            std::string theirs = krita_resource_directory(app + "/config/kritarc");
            if (theirs.empty())
                theirs = app + "/data/krita";
            folders.push_back(
                folder_with_record(theirs + "/patterns", name, std::string("Krita") + FLATPAK));
        }
        return true;
    }
    case InstallProgram::inkscape: {
        const std::string app = flatpak("org.inkscape.Inkscape");
        const std::string own = absolute(env.inkscape_profile_dir)
                                    ? without_trailing_slash(env.inkscape_profile_dir)
                                    : config + "/inkscape";
        if (is_folder(own) || !is_folder(app))
            folders.push_back(folder_with_record(own + "/paint", name, "Inkscape"));
        if (is_folder(app))
            folders.push_back(folder_with_record(app + "/config/inkscape/paint", name,
                                                 std::string("Inkscape") + FLATPAK));
        return true;
    }
    case InstallProgram::libreoffice: {
        // The profile is CONFIG/libreoffice/4 (its user/ folder and its lock file .lock).
        auto add = [&](const std::string& profile, bool in_flatpak, const std::string& label) {
            InstallFolder f;
            f.folder = profile + "/user/config";
            f.record = f.folder + "/.fillib-" + name + ".install";
            f.program = label;
            f.list = f.folder + "/standard.sop";
            f.lock = profile + "/.lock";
            f.shipped_list = shipped_list(env, in_flatpak, home);
            folders.push_back(f);
        };
        const std::string own = config + "/libreoffice/4";
        const std::string app = flatpak("org.libreoffice.LibreOffice");
        if (is_folder(own + "/user"))
            add(own, false, "LibreOffice");
        if (is_folder(app))
            add(app + "/config/libreoffice/4", true, std::string("LibreOffice") + FLATPAK);
        if (folders.empty()) {
            error = own + "/user does not exist yet: start LibreOffice once, so that it sets up "
                          "its profile, then install again";
            return false;
        }
        return true;
    }
    }
    return false;
}

bool install_recorded(const InstallFolder& where)
{
    struct stat st;
    return lstat(where.record.c_str(), &st) == 0;
}

std::string krita_tag_file(const std::string& name, const std::vector<std::string>& files)
{
    // Krita reads a tag from a desktop-entry file in the resource type's folder; it tags
    // the resources it names under "Default Resources" when it first meets the tag.
    std::string list;
    for (const std::string& f : files)
        list += (list.empty() ? "" : ",") + f;
    return "[Desktop Entry]\nType=Tag\nResourceType=patterns\nName=" + name + "\nURL=" + name +
           "\nComment=Patterns of the fill library " + name + ", installed by fillib\n" +
           "Default Resources=" + list + "\n";
}

bool plan_install(const InstallFolder& where, const std::string& install_name,
                  const std::vector<InstallFile>& files, InstallPlan& plan, std::string& error,
                  bool uninstall)
{
    plan = InstallPlan();
    plan.where = where;
    plan.install_name = install_name;
    plan.files = files;
    plan.uninstall = uninstall;
    std::map<std::string, std::string> earlier;
    if (!read_record(where, install_name, earlier, error))
        return false;
    if (!where.list.empty())
        return plan_list_install(where, install_name, files, earlier, plan, error);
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
    if (!plan.note.empty())
        report.push_back(plan.note);
    std::string record = std::string(RECORD_HEADER) + "\nname " + plan.install_name + "\n";
    for (const InstallFile& f : plan.files)
        record += "file " + hex64(fnv1a(f.data)) + " " + f.name + "\n";
    const std::vector<uint8_t> record_bytes(record.begin(), record.end());
    if (!plan.where.list.empty()) {
        // An uninstall that finds nothing of its own left in the list leaves it alone.
        if (!(plan.uninstall && plan.removals.empty()) && !save_list(plan, error))
            return false;
        for (const InstallFile& f : plan.files)
            report.push_back(plan.where.list + ": " + f.name);
        for (const std::string& name : plan.removals)
            if (std::none_of(plan.files.begin(), plan.files.end(),
                             [&](const InstallFile& f) { return f.name == name; }))
                report.push_back("removed " + plan.where.list + ": " + name +
                                 (plan.uninstall ? "" : " (the earlier install's)"));
        for (const std::string& name : plan.kept)
            report.push_back("left " + plan.where.list + ": " + name +
                             " (the earlier install's, changed since)");
        if (plan.uninstall) {
            unlink(plan.where.record.c_str());
            return true;
        }
        return write_whole_file(plan.where.record, record_bytes, error);
    }
    if (!plan.uninstall && !make_folders(plan.where.folder, error))
        return false;
    for (const InstallFile& f : plan.files) {
        std::string path = plan.where.folder + "/" + f.name;
        if (!write_whole_file(path, f.data, error))
            return false;
        report.push_back(path);
    }
    // The record says what this install wrote, so that the next one may replace it.
    if (!plan.uninstall && !write_whole_file(plan.where.record, record_bytes, error))
        return false;
    for (const std::string& name : plan.removals) {
        std::string path = plan.where.folder + "/" + name;
        if (unlink(path.c_str()) == 0)
            report.push_back("removed " + path +
                             (plan.uninstall ? "" : " (the earlier install's)"));
    }
    for (const std::string& name : plan.kept)
        report.push_back("left " + plan.where.folder + "/" + name +
                         " (the earlier install's, changed since)");
    if (plan.uninstall) {
        unlink(plan.where.record.c_str());
        if (plan.where.own_folder && rmdir(plan.where.folder.c_str()) == 0)
            report.push_back("removed " + plan.where.folder + "/");
    }
    return true;
}
