// fillib recover (see recover.h).
#include "tools/fillib/recover.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "formats/journal_file.h"
#include "machine/file_ops.h"
#include "machine/recovery.h"
#include "machine/safe_save.h"
#include "tools/fillib/library_io.h"

namespace {

// Either deletes one kept version or prints a listing, and gives the exit status. Separate passes
// go over the recovery folder and the journals, and both also collect the paths of the files their
// entries name. When the user gave no file, those paths decide where to look for side versions.
// Each pass prints its heading with its first entry and returns how many it showed; a sum of zero
// gives "nothing kept". An entry that cannot be read or parsed is skipped or described with less
// detail, so it does not stop the rest.
constexpr int EXIT_OK = 0;
constexpr int EXIT_REFUSED = 1;
constexpr size_t RECORD_LIMIT = 4096;
constexpr size_t JOURNAL_LIMIT = 1u << 30;

using Bytes = std::vector<uint8_t>;

int refused(const std::string& message)
{
    std::fprintf(stderr, "fillib: recover: %s\n", message.c_str());
    return EXIT_REFUSED;
}

std::string when(time_t t)
{
    char text[32];
    std::tm parts = {};
    // strftime returns 0 when the result does not fit, and the buffer's contents are then
    // unspecified, so that case must not reach the return of text.
    if (::localtime_r(&t, &parts) == nullptr ||
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts) == 0)
        return "at an unknown time";
    return text;
}

// realpath fails for a file that does not exist. The path is then kept as given, so versions
// beside a file that is itself gone can still be listed.
std::string real(const std::string& path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

bool read_all(const std::string& path, size_t limit, Bytes& out)
{
    std::string error;
    return read_whole_file(path, limit, out, error);
}

// "a version of FILE was recorded" and how to merge it, or that none was.
std::string base_note(const std::string& version, const std::string& original)
{
    Bytes bytes, base;
    // Only whether a base is found matters here; its bytes are dropped.
    if (!read_all(version, JOURNAL_LIMIT, bytes) || !find_base(bytes, base))
        return "the version it started from is not recorded (merge with --base FILE)";
    return "merge: fillib merge " + original + " " + version;
}

// The file a version in the recovery folder belongs to, from its record beside it.
std::string origin_of(const std::string& version)
{
    Bytes record;
    if (!read_all(version + ".origin", RECORD_LIMIT, record))
        return "";
    const std::string text(record.begin(), record.end());
    // The leading newline ties the match to the start of a line. With "filledit-recovered 1\nfile
    // /a/b.fil\n" the match is at 20, the path starts at 26 and the next newline is at 34, so 34 -
    // 20 - 6 = 8 characters are taken.
    const size_t at = text.find("\nfile ");
    if (text.rfind("filledit-recovered 1\n", 0) != 0 || at == std::string::npos)
        return "";
    const size_t end = text.find('\n', at + 6);
    return text.substr(at + 6, end == std::string::npos ? std::string::npos : end - at - 6);
}

bool is_side_name(const std::string& leaf)
{
    const size_t dot = leaf.rfind('.');
    // The dot and three characters make 4: "TALVO.x07" has size 9 and its dot at 5. This check
    // also guarantees that e[0] to e[2] below exist. A leading dot alone does not count, so ".x01"
    // is no side name.
    if (dot == std::string::npos || dot == 0 || leaf.size() - dot != 4)
        return false;
    const char* e = leaf.c_str() + dot + 1;
    return std::isalpha(static_cast<unsigned char>(e[0])) &&
           std::isdigit(static_cast<unsigned char>(e[1])) &&
           std::isdigit(static_cast<unsigned char>(e[2])) && !(e[1] == '0' && e[2] == '0');
}

// Keeps the order of first appearance. Ignoring "" lets list_recovered pass on the result of
// origin_of without checking it.
void add_once(std::vector<std::string>& list, const std::string& item)
{
    if (!item.empty() && std::find(list.begin(), list.end(), item) == list.end())
        list.push_back(item);
}

// The names in one of the program's state folders, sorted; none when it is not there.
std::vector<std::string> names_in(const std::string& folder)
{
    std::vector<std::string> names;
    if (folder.empty() || !file_list_dir(folder.c_str(), names))
        names.clear();
    std::sort(names.begin(), names.end());
    return names;
}

// The journals: each session still running, or ended without saving.
int list_journals(std::vector<std::string>& files)
{
    const std::string folder = state_subfolder("journals", false);
    int shown = 0;
    for (const std::string& name : names_in(folder)) {
        if (name.rfind("session-", 0) != 0)
            continue;
        const std::string path = join_path(folder, name);
        Bytes data;
        JournalReplay replay;
        std::string error;
        // Without a readable head there is no process, start time or file to print, so such a
        // journal is left out silently.
        if (!read_all(path, JOURNAL_LIMIT, data) || !replay_journal(data, replay, error) ||
            !replay.has_head)
            continue;
        // A running session holds its journal's lock; the look lets go at once.
        bool running = false;
        const int fd = file_open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0) {
            // A shared lock is refused while another open of the file holds an exclusive one;
            // LOCK_NB turns the wait into EWOULDBLOCK. Other errors do not count as running.
            running = file_flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
            file_close(fd);
        }
        const JournalHead& h = replay.head;
        const std::string host = h.host.empty() ? "" : " on " + h.host;
        if (shown++ == 0)
            std::printf("sessions with a journal (%s):\n", folder.c_str());
        std::printf("  process %u%s, started %s, on %s and %s: %zu %s; %s\n", h.pid, host.c_str(),
                    when(h.started).c_str(), h.library_path.c_str(), h.course_path.c_str(),
                    replay.changes, replay.changes == 1 ? "change" : "changes",
                    running ? "still running"
                            : "ended without saving: the next start of filledit on these files "
                              "keeps its versions beside them");
        add_once(files, h.library_path);
        add_once(files, h.course_path);
    }
    return shown;
}

int list_recovered(std::vector<std::string>& files)
{
    // Looked at where it would be: listing makes no folder.
    const std::string folder = state_subfolder("recovered", false);
    int shown = 0;
    for (const std::string& name : names_in(folder)) {
        if (name.size() > 7 && name.compare(name.size() - 7, 7, ".origin") == 0)
            continue;
        const std::string path = join_path(folder, name);
        // lstat does not follow links, so a symbolic link here is skipped as not being a regular
        // file.
        struct stat info;
        if (file_lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        const std::string original = origin_of(path);
        if (shown++ == 0)
            std::printf("kept in the recovery folder (%s):\n", folder.c_str());
        // With no original there is no merge command to build, so the version is not even read.
        const std::string note =
            original.empty() ? "no record names its file" : base_note(path, original);
        std::printf("  %s\n    a version of %s, kept %s; %s\n", path.c_str(),
                    original.empty() ? "a file not named" : original.c_str(),
                    when(info.st_mtime).c_str(), note.c_str());
        add_once(files, original);
    }
    return shown;
}

int list_beside(const std::string& file)
{
    const std::string folder = folder_of(file), leaf = name_of(file);
    int shown = 0;
    // A missing number does not end the search: x01 may have been removed while x02 is still
    // there.
    for (int n = 1; n <= 99; ++n) {
        const std::string side = join_path(folder, side_name(leaf, n));
        struct stat info;
        if (file_lstat(side.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        if (shown++ == 0)
            std::printf("kept beside %s:\n", file.c_str());
        std::printf("  %s, kept %s; %s\n", side.c_str(), when(info.st_mtime).c_str(),
                    base_note(side, file).c_str());
    }
    return shown;
}

int remove_version(const std::string& version)
{
    const std::string full = real(version);
    const std::string folder = state_subfolder("recovered", false);
    // Both sides are resolved, so the comparison holds even when the state folder is reached
    // through a link. A .origin record is not accepted as a version; it goes together with its
    // version below.
    const bool recovered = !folder.empty() && folder_of(full) == real(folder) &&
                           !(full.size() > 7 && full.compare(full.size() - 7, 7, ".origin") == 0);
    if (!recovered && !is_side_name(name_of(full)))
        return refused(version +
                       " is no version that filledit kept (NAME.x01 to NAME.x99 "
                       "beside a file, or one in " +
                       (folder.empty() ? std::string("the recovery folder") : folder) +
                       "); nothing removed");
    struct stat info;
    if (file_lstat(full.c_str(), &info) != 0)
        return refused(version + ": " + std::strerror(errno));
    if (!S_ISREG(info.st_mode))
        return refused(version + ": not a file; nothing removed");
    if (file_unlink(full.c_str()) != 0)
        return refused(version + ": cannot be removed: " + std::strerror(errno));
    // The record goes last, so a version that could not be removed keeps the note of its file. The
    // result is ignored because there may be no record.
    if (recovered)
        file_unlink((full + ".origin").c_str());
    std::printf("removed %s\n", full.c_str());
    return EXIT_OK;
}

} // namespace

int run_recover_command(const RecoverRequest& r)
{
    if (!r.remove.empty())
        return remove_version(r.remove);
    std::vector<std::string> files;
    // Resolving first makes two spellings of one file a single entry, so its versions are listed
    // once.
    for (const std::string& f : r.files)
        add_once(files, real(host_argument(f)));
    std::vector<std::string> named;
    int shown = list_recovered(named) + list_journals(named);
    if (r.files.empty())
        files = named;
    for (const std::string& f : files)
        shown += list_beside(f);
    if (shown == 0)
        std::printf("nothing kept\n");
    return EXIT_OK;
}
