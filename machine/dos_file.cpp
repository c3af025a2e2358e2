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
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "machine/file_ops.h"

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

std::string join(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

enum MatchResult { MATCHED, NO_MATCH, NOT_A_FOLDER, MATCH_FAILED };

// The host name of `name` in `folder`: the exact spelling when it exists, else the
// first (in byte order, so the choice does not depend on the folder's order) of the
// names that differ from it only in case.
MatchResult match_component(const std::string& folder, const std::string& name, std::string& match)
{
    struct stat info;
    if (file_lstat(join(folder, name).c_str(), &info) == 0) {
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
            folder = join(folder, m);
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
        host_path = join(host_path, m);
    return RESOLVED;
}

std::string folder_of(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string name_of(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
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
        current = link[0] == '/' ? link : join(folder_of(current), link);
    }
    errno = ELOOP;
    return false;
}

mode_t new_file_mode()
{
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Copies what `old_file` holds from `offset` on to `fd`. errno set on failure.
bool copy_stream_tail(FILE* old_file, size_t offset, int fd)
{
    std::clearerr(old_file);
    if (std::fseek(old_file, static_cast<long>(offset), SEEK_SET) != 0)
        return false;
    unsigned char buffer[8192];
    for (;;) {
        errno = 0;
        size_t got = std::fread(buffer, 1, sizeof buffer, old_file);
        if (got > 0 && !file_write_all(fd, buffer, got))
            return false;
        if (got < sizeof buffer) {
            if (std::ferror(old_file)) {
                if (errno == 0)
                    errno = EIO;
                return false;
            }
            return true;
        }
    }
}

bool copy_fd_tail(int old_fd, size_t offset, int fd)
{
    if (file_lseek(old_fd, static_cast<off_t>(offset), SEEK_SET) < 0)
        return false;
    unsigned char buffer[8192];
    for (;;) {
        ssize_t got = file_read(old_fd, buffer, sizeof buffer);
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        if (!file_write_all(fd, buffer, static_cast<size_t>(got)))
            return false;
    }
}

// Makes sure a rename in `folder` survives a crash. File systems that cannot sync a
// folder say EINVAL; there is nothing more to do on them.
bool sync_folder(const std::string& folder)
{
    int fd = file_open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (file_fsync(fd) != 0 && errno != EINVAL) {
        int saved = errno;
        file_close(fd);
        errno = saved;
        return false;
    }
    return file_close(fd) == 0;
}

DosFailure last_failure;

// Records why dos_fopen failed; errno is kept for the caller.
void note_open_failure(const char* dos_path)
{
    const int saved = errno;
    const char drive = drive_of(dos_path);
    if (drive != 0 && drive_mapping(drive) == nullptr) {
        std::string reason = "drive ";
        reason += drive;
        reason += ": is not mapped; set TALVO_DRIVE_";
        reason += drive;
        reason += " to the folder it stands for";
        dos_note_failure(dos_path, reason);
    } else {
        dos_note_failure(dos_path, std::strerror(saved));
    }
    errno = saved;
}

} // namespace

const DosFailure& dos_last_failure()
{
    return last_failure;
}

void dos_note_failure(const char* dos_path, const std::string& reason)
{
    last_failure.path = dos_path != nullptr ? dos_path : "";
    last_failure.reason = reason;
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

static FILE* open_stream(const char* dos_path, const char* mode)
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
    } else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        failure = errno;
    }
    if (failure != 0) {
        file_close(fd);
        errno = failure;
        return nullptr;
    }
    FILE* stream = file_stream(fd, mode);
    if (stream == nullptr) {
        int saved = errno;
        file_close(fd);
        errno = saved;
    }
    return stream;
}

FILE* dos_fopen(const char* dos_path, const char* mode)
{
    FILE* stream = open_stream(dos_path, mode);
    if (stream != nullptr)
        dos_clear_failure();
    else
        note_open_failure(dos_path);
    return stream;
}

bool dos_replace_head(const char* dos_path, const void* head, size_t head_size, FILE* old_file,
                      std::string& error)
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
    std::string target;
    if (!follow_links(host, target)) {
        error = std::strerror(errno);
        return false;
    }

    // The old file: its permissions, and its tail when no open stream gives it.
    struct stat old_info;
    bool have_old = false;
    int old_fd = -1;
    if (old_file == nullptr) {
        old_fd = file_open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (old_fd >= 0) {
            if (file_fstat(old_fd, &old_info) != 0) {
                error = std::strerror(errno);
                file_close(old_fd);
                return false;
            }
            have_old = true;
        } else if (errno != ENOENT) {
            error = std::strerror(errno);
            return false;
        }
    } else if (file_stat(target.c_str(), &old_info) == 0) {
        have_old = true;
    } else if (errno != ENOENT) {
        error = std::strerror(errno);
        return false;
    }
    if (have_old && !S_ISREG(old_info.st_mode)) {
        error = S_ISDIR(old_info.st_mode) ? std::strerror(EISDIR) : "not a regular file";
        if (old_fd >= 0)
            file_close(old_fd);
        return false;
    }
    mode_t mode = have_old ? (old_info.st_mode & 07777) : new_file_mode();

    std::string folder = folder_of(target);
    std::string temp;
    int fd = -1;
    static unsigned sequence = 0;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        std::string leaf = ".";
        leaf += name_of(target);
        leaf += '.';
        leaf += std::to_string(::getpid());
        leaf += '-';
        leaf += std::to_string(sequence++);
        leaf += ".tmp";
        temp = join(folder, leaf);
        fd = file_open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        error = std::strerror(errno);
        if (old_fd >= 0)
            file_close(old_fd);
        return false;
    }

    bool ok = file_write_all(fd, head, head_size);
    if (ok && old_file != nullptr)
        ok = copy_stream_tail(old_file, head_size, fd);
    if (ok && old_fd >= 0)
        ok = copy_fd_tail(old_fd, head_size, fd);
    // Permissions before the sync, so that they are on disk with the data.
    if (ok)
        ok = file_fchmod(fd, mode) == 0;
    if (ok)
        ok = file_fsync(fd) == 0;
    int saved = errno;
    // Closing can report a write that failed late (NFS, quotas): it counts.
    if (file_close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && file_rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    // Nothing was written through the old file: how its close ends changes nothing.
    if (old_fd >= 0)
        file_close(old_fd);
    if (!ok) {
        error = std::strerror(saved);
        if (file_unlink(temp.c_str()) != 0)
            error += std::string(" (and the temporary file ") + temp +
                     " could not be removed: " + std::strerror(errno) + ")";
        return false;
    }
    if (!sync_folder(folder)) {
        error = std::string("the file was replaced, but its folder could not be synced: ") +
                std::strerror(errno);
        return false;
    }
    return true;
}
