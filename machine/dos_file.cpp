// DOS file names on the host (mapped drives, backslashes, names matched without
// regard to case) and the safe replacement of a file's head. Every file access goes
// through file_ops, so that tests can make any step fail.
#include "machine/dos_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "machine/file_ops.h"
#include "machine/safe_save.h"

namespace {

enum ResolveResult {
    RESOLVED,
    NOT_MAPPED,   // the drive letter has no TALVO_DRIVE_X
    NO_FOLDER,    // a folder on the way does not exist (or the path is empty)
    LOOKUP_FAILED // a folder could not be looked into; errno says why
};

bool same_ignoring_case(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

enum MatchResult { MATCHED, NO_MATCH, NOT_A_FOLDER, MATCH_FAILED };

// The host name of `name` in `folder`: the exact spelling when it exists, else the
// first (in byte order, so the choice does not depend on the folder's order) of the
// names that differ from it only in case.
MatchResult match_component(const std::string& folder, const std::string& name, std::string& match)
{
    struct stat info;
    if (file_lstat(join_path(folder, name).c_str(), &info) == 0) {
        match = name;
        return MATCHED;
    }
    if (errno == ENOTDIR)
        return NOT_A_FOLDER;
    if (errno != ENOENT)
        return MATCH_FAILED;
    std::vector<std::string> names;
    if (!file_list_dir(folder.c_str(), names)) {
        if (errno == ENOTDIR)
            return NOT_A_FOLDER;
        if (errno == ENOENT)
            return NO_MATCH;
        return MATCH_FAILED;
    }
    bool found = false;
    for (const std::string& candidate : names) {
        if (same_ignoring_case(candidate, name) && (!found || candidate < match)) {
            match = candidate;
            found = true;
        }
    }
    return found ? MATCHED : NO_MATCH;
}

// The folder TALVO_DRIVE_X gives drive X, or null when it has none.
const char* drive_mapping(char drive)
{
    char variable[] = "TALVO_DRIVE_X";
    variable[sizeof variable - 2] = drive;
    const char* mapped = std::getenv(variable);
    return mapped == nullptr || mapped[0] == '\0' ? nullptr : mapped;
}

// The drive of a DOS path that names one (X:, or \ for C:), else 0.
char drive_of(const char* dos_path)
{
    if (dos_path == nullptr || std::strchr(dos_path, '/') != nullptr)
        return 0;
    if (std::isalpha(static_cast<unsigned char>(dos_path[0])) && dos_path[1] == ':')
        return static_cast<char>(std::toupper(static_cast<unsigned char>(dos_path[0])));
    return dos_path[0] == '\\' ? 'C' : 0;
}

ResolveResult resolve(const char* dos_path, std::string& host_path, char& drive)
{
    drive = 0;
    if (dos_path == nullptr || dos_path[0] == '\0')
        return NO_FOLDER;
    if (std::strchr(dos_path, '/') != nullptr) {
        host_path = dos_path;
        return RESOLVED;
    }
    const char* rest = dos_path;
    std::string base;
    bool rooted = false;
    if (std::isalpha(static_cast<unsigned char>(rest[0])) && rest[1] == ':') {
        drive = static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])));
        rest += 2;
        rooted = true;
    } else if (rest[0] == '\\') {
        // A rooted path without a drive is on C:, the drive DOS started from.
        drive = 'C';
        rooted = true;
    }
    if (rooted) {
        const char* mapped = drive_mapping(drive);
        if (mapped == nullptr)
            return NOT_MAPPED;
        base = mapped;
        while (base.size() > 1 && base.back() == '/')
            base.pop_back();
    } else {
        base = ".";
    }

    // Components without the empty ones and ".", which name nothing new.
    std::vector<std::string> parts;
    std::string part;
    for (const char* p = rest;; ++p) {
        if (*p == '\\' || *p == '\0') {
            if (!part.empty() && part != ".")
                parts.push_back(part);
            part.clear();
            if (*p == '\0')
                break;
        } else {
            part += *p;
        }
    }

    std::vector<std::string> matched; // host names below base; ".." only while unrooted
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& name = parts[i];
        if (name == "..") {
            if (!matched.empty() && matched.back() != "..") {
                matched.pop_back();
            } else if (!rooted) {
                matched.push_back(".."); // above the current folder, as DOS allows
            }                            // at a drive's root, ".." stays at the root
            continue;
        }
        std::string folder = base;
        for (const std::string& m : matched)
            folder = join_path(folder, m);
        std::string match;
        switch (match_component(folder, name, match)) {
        case MATCHED:
            break;
        case NO_MATCH:
            if (i + 1 < parts.size())
                return NO_FOLDER;
            match = name; // a new file gets its name as written
            break;
        case NOT_A_FOLDER:
            return NO_FOLDER;
        case MATCH_FAILED:
            return LOOKUP_FAILED;
        }
        matched.push_back(match);
    }
    host_path = base;
    for (const std::string& m : matched)
        host_path = join_path(host_path, m);
    return RESOLVED;
}

// The file a path finally names, following symbolic links (a link to a file that
// does not exist yet names that file).
bool follow_links(const std::string& path, std::string& target)
{
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info;
        if (file_lstat(current.c_str(), &info) != 0) {
            if (errno != ENOENT)
                return false;
            target = current;
            return true;
        }
        if (!S_ISLNK(info.st_mode)) {
            target = current;
            return true;
        }
        std::string link;
        if (!file_readlink(current.c_str(), link))
            return false;
        if (link.empty()) {
            errno = ENOENT;
            return false;
        }
        current = link[0] == '/' ? link : join_path(folder_of(current), link);
    }
    errno = ELOOP;
    return false;
}

DosFailure last_failure;

void note_failure(const char* dos_path, const std::string& reason)
{
    last_failure.path = dos_path != nullptr ? dos_path : "";
    last_failure.reason = reason;
}

// Records why dos_fopen failed; errno is kept for the caller.
// Why open_stream refused what it opened, when errno alone would mislead (a FIFO is
// "No such device or address" to strerror); null otherwise.
const char* refusal = nullptr;

const char* kind_of_special(mode_t mode)
{
    if (S_ISFIFO(mode))
        return "a FIFO, not a file";
    if (S_ISSOCK(mode))
        return "a socket, not a file";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device, not a file";
    return "not a regular file";
}

void note_open_failure(const char* dos_path)
{
    const int saved = errno;
    const char drive = drive_of(dos_path);
    if (refusal != nullptr) {
        note_failure(dos_path, refusal);
    } else if (drive != 0 && drive_mapping(drive) == nullptr) {
        std::string reason = "drive ";
        reason += drive;
        reason += ": is not mapped; set TALVO_DRIVE_";
        reason += drive;
        reason += " to the folder it stands for";
        note_failure(dos_path, reason);
    } else {
        note_failure(dos_path, std::strerror(saved));
    }
    errno = saved;
}

} // namespace

const DosFailure& dos_last_failure()
{
    return last_failure;
}

void dos_clear_failure()
{
    last_failure.path.clear();
    last_failure.reason.clear();
}

bool dos_resolve(const char* dos_path, std::string& host_path)
{
    char drive;
    return resolve(dos_path, host_path, drive) == RESOLVED;
}

bool dos_exists(const char* dos_path)
{
    std::string host;
    if (!dos_resolve(dos_path, host))
        return false;
    struct stat info;
    return file_stat(host.c_str(), &info) == 0;
}

static FILE* open_stream(const char* dos_path, const char* mode, FileIdentity* identity)
{
    if (mode == nullptr)
        return nullptr;
    int flags;
    switch (mode[0]) {
    case 'r':
        flags = 0;
        break;
    case 'w':
        flags = O_CREAT | O_TRUNC;
        break;
    case 'a':
        flags = O_CREAT | O_APPEND;
        break;
    default:
        errno = EINVAL;
        return nullptr;
    }
    bool update = std::strchr(mode, '+') != nullptr;
    if (update) {
        flags |= O_RDWR;
    } else {
        flags |= mode[0] == 'r' ? O_RDONLY : O_WRONLY;
    }
    std::string host;
    char drive;
    switch (resolve(dos_path, host, drive)) {
    case RESOLVED:
        break;
    case LOOKUP_FAILED:
        return nullptr;
    default:
        errno = ENOENT;
        return nullptr;
    }
    // Without blocking: opening a FIFO would otherwise wait for a writer for good.
    int fd = file_open(host.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0)
        return nullptr;
    // DOS knew only files: a folder, a FIFO or a device is refused, as no such file.
    struct stat info;
    int failure = 0;
    if (file_fstat(fd, &info) != 0) {
        failure = errno;
    } else if (S_ISDIR(info.st_mode)) {
        failure = EISDIR;
    } else if (!S_ISREG(info.st_mode)) {
        failure = ENXIO;
        refusal = kind_of_special(info.st_mode);
    } else if ((flags & O_ACCMODE) != O_RDONLY && (info.st_mode & 0222) == 0) {
        // Write-protected, as DOS's read-only flag: not for writing, even for root.
        failure = EACCES;
        refusal = "write-protected";
    } else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        failure = errno;
    }
    if (failure != 0) {
        file_close(fd);
        errno = failure;
        return nullptr;
    }
    if (identity != nullptr)
        *identity = identity_of(info);
    FILE* stream = file_stream(fd, mode);
    if (stream == nullptr) {
        int saved = errno;
        file_close(fd);
        errno = saved;
    }
    return stream;
}

FILE* dos_fopen(const char* dos_path, const char* mode, FileIdentity* identity)
{
    refusal = nullptr;
    FILE* stream = open_stream(dos_path, mode, identity);
    if (stream != nullptr)
        dos_clear_failure();
    else
        note_open_failure(dos_path);
    return stream;
}

bool dos_save_target(const char* dos_path, std::string& target, std::string& error)
{
    std::string host;
    char drive;
    switch (resolve(dos_path, host, drive)) {
    case RESOLVED:
        break;
    case NOT_MAPPED:
        error = std::string("drive ") + drive + ": is not mapped (TALVO_DRIVE_" + drive +
                " is not set)";
        return false;
    case NO_FOLDER:
        error = std::strerror(ENOENT);
        return false;
    case LOOKUP_FAILED:
        error = std::strerror(errno);
        return false;
    }
    if (!follow_links(host, target)) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

bool dos_save(const char* dos_path, const SaveRequest& request, SaveResult& result)
{
    result = SaveResult{};
    std::string target;
    if (!dos_save_target(dos_path, target, result.error))
        return false;
    return save_file(target, request, result);
}

void dos_repair(const char* dos_path, const char* program)
{
    std::string target, error, note;
    if (!dos_save_target(dos_path, target, error))
        return;
    repair_interrupted_rewrite(target, note);
    if (!note.empty())
        std::fprintf(stderr, "%s: %s\n", program, note.c_str());
}

bool dos_lock_shared(FILE* stream)
{
    const int fd = file_stream_descriptor(stream);
    if (fd < 0)
        return true;
    for (int waited = 0;; waited += 10) {
        if (file_flock(fd, LOCK_SH | LOCK_NB) == 0 || (errno != EWOULDBLOCK && errno != EINTR))
            return true; // locked, or no locks on this file system
        if (waited >= 5000) {
            errno = EWOULDBLOCK;
            return false;
        }
        ::usleep(10000);
    }
}

void dos_unlock(FILE* stream)
{
    const int fd = file_stream_descriptor(stream);
    if (fd >= 0)
        file_flock(fd, LOCK_UN);
}

bool dos_mark_session(const char* dos_path)
{
    std::string host;
    char drive;
    return resolve(dos_path, host, drive) != RESOLVED || mark_session(host);
}

std::string dos_sibling(const char* dos_path, const std::string& leaf)
{
    const std::string path = dos_path;
    const size_t cut = path.find_last_of("\\/:");
    return (cut == std::string::npos ? std::string() : path.substr(0, cut + 1)) + leaf;
}
