// New files made whole: locked temporaries with names no other program chooses, placed
// by a link, and the clean-up of those a dead run left. See new_file.h.
#include "machine/new_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "machine/file_ops.h"

namespace {

constexpr const char* TEMPORARY_MARK = ".filledit-";
constexpr size_t TOKEN_DIGITS = 16;

// Folders whose stale temporaries were looked for in this run, by device and inode.
struct FolderId {
    dev_t device;
    ino_t inode;
};
std::vector<FolderId> cleaned_folders;

std::string random_token()
{
    uint64_t value = 0;
    if (::getrandom(&value, sizeof value, GRND_NONBLOCK) != sizeof value) {
        // No entropy yet (early boot): the time and the process still make a name
        // that the O_EXCL open below never lets two writers share.
        struct timespec now;
        ::clock_gettime(CLOCK_REALTIME, &now);
        value = uint64_t(now.tv_nsec) * 0x9E3779B97F4A7C15ull ^ uint64_t(now.tv_sec) ^
                (uint64_t(::getpid()) << 40);
    }
    char text[TOKEN_DIGITS + 1];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// A new hidden temporary beside `leaf` in `folder`, open and locked for its whole life
// so that no clean-up takes it while it is written or placed.
int make_temporary(const std::string& folder, const std::string& leaf, std::string& temp)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = join_path(folder, "." + leaf + TEMPORARY_MARK + random_token() + ".tmp");
        int fd = file_open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return -1;
        // A clean-up may have taken the name in the moment before the lock: then the
        // path no longer names this file, and another name is tried.
        struct stat by_fd, by_path;
        const bool locked = file_flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
        const bool known = file_fstat(fd, &by_fd) == 0;
        const bool named = file_lstat(temp.c_str(), &by_path) == 0;
        if (locked && known && named && by_fd.st_ino == by_path.st_ino &&
            by_fd.st_dev == by_path.st_dev)
            return fd;
        // Not taken by a clean-up, only not looked at: the name is still this file's.
        if (locked && (!known || (!named && errno != ENOENT)))
            file_unlink(temp.c_str());
        file_close(fd);
    }
    errno = EEXIST;
    return -1;
}

// Gives the file at `fd` the extended attributes of the file at `from`. An ACL is two
// of them; those of the system's own name spaces that cannot be set say why.
bool copy_attributes(int from, int fd)
{
    std::vector<std::string> names;
    if (!file_list_attributes(from, names))
        return errno == ENOTSUP || errno == EOPNOTSUPP; // none on this file system
    std::vector<uint8_t> value;
    for (const std::string& name : names) {
        if (!file_get_attribute(from, name, value)) {
            if (errno == ENODATA)
                continue; // removed meanwhile
            return false;
        }
        if (!file_set_attribute(fd, name, value))
            return false;
    }
    return true;
}

TemporaryFailure failure_of(int error)
{
    return error == EACCES || error == EPERM || error == EROFS ? TemporaryFailure::folder_refused
                                                               : TemporaryFailure::other;
}

} // namespace

bool write_temporary(const std::string& folder, const std::string& leaf, const Content& content,
                     const Keep& keep, Temporary& temp, TemporaryFailure* failure, bool sync)
{
    TemporaryFailure why = TemporaryFailure::none;
    temp = Temporary{};
    int fd = make_temporary(folder, leaf, temp.path);
    if (fd < 0) {
        if (failure != nullptr)
            *failure = failure_of(errno);
        return false;
    }
    bool ok = file_write_all(fd, content.head, content.head_size) &&
              file_write_all(fd, content.tail, content.tail_size);
    if (ok && keep.owner) {
        ok = file_fchown(fd, keep.uid, keep.gid) == 0;
        if (!ok && errno == EPERM)
            why = TemporaryFailure::owner_refused;
    }
    // Permissions after the owner (a change of owner clears set-id bits), then the
    // attributes (an ACL agrees with the mode it came with), before the sync, so that
    // all of them are on disk with the data.
    if (ok)
        ok = file_fchmod(fd, keep.mode) == 0;
    if (ok && keep.attributes_of >= 0) {
        ok = copy_attributes(keep.attributes_of, fd);
        if (!ok)
            why = TemporaryFailure::attributes_refused;
    }
    if (ok && sync)
        ok = file_fsync(fd) == 0;
    int saved = errno;
    // The lock stays with a second descriptor of the same open file; closing the first
    // can still report a write that failed late (NFS, quotas), and that counts.
    if (ok)
        temp.lock_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (file_close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        if (failure != nullptr)
            *failure = why != TemporaryFailure::none ? why : TemporaryFailure::other;
        drop_temporary(temp);
        errno = saved;
        return false;
    }
    if (failure != nullptr)
        *failure = TemporaryFailure::none;
    return true;
}

// Ends the temporary's life: its name removed (when still there), its lock let go.
static void release(Temporary& temp, bool unlink)
{
    const int saved = errno;
    if (unlink && !temp.path.empty())
        file_unlink(temp.path.c_str());
    if (temp.lock_fd >= 0)
        ::close(temp.lock_fd);
    temp = Temporary{};
    errno = saved;
}

void drop_temporary(Temporary& temp)
{
    release(temp, true);
}

bool place_new(Temporary& temp, const std::string& name, bool* placed_out, bool sync)
{
    bool placed = file_link(temp.path.c_str(), name.c_str()) == 0;
    int saved = errno;
    const bool no_links =
        !placed && (saved == EPERM || saved == ENOTSUP || saved == EOPNOTSUPP || saved == ENOSYS);
    bool renamed = false;
    if (no_links) {
        struct stat info;
        if (file_lstat(name.c_str(), &info) == 0) {
            saved = EEXIST;
        } else {
            placed = renamed = file_rename(temp.path.c_str(), name.c_str()) == 0;
            saved = errno;
        }
    }
    release(temp, !renamed);
    if (placed_out != nullptr)
        *placed_out = placed;
    if (!placed) {
        errno = saved;
        return false;
    }
    return !sync || sync_folder(folder_of(name));
}

bool replace_with(Temporary& temp, const std::string& name, bool* placed)
{
    if (placed != nullptr)
        *placed = false;
    if (file_rename(temp.path.c_str(), name.c_str()) != 0) {
        drop_temporary(temp);
        return false;
    }
    release(temp, false);
    if (placed != nullptr)
        *placed = true;
    return sync_folder(folder_of(name));
}

bool link_temporary(const std::string& existing, const std::string& folder, const std::string& leaf,
                    Temporary& temp)
{
    temp = Temporary{};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name =
            join_path(folder, "." + leaf + TEMPORARY_MARK + random_token() + ".tmp");
        if (file_link(existing.c_str(), name.c_str()) == 0) {
            temp.path = name;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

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

bool sync_file_system(const std::string& folder)
{
    int fd = file_open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (file_syncfs(fd) != 0) {
        int saved = errno;
        file_close(fd);
        errno = saved;
        return false;
    }
    return file_close(fd) == 0;
}

bool is_own_temporary(const std::string& name)
{
    const std::string mark = TEMPORARY_MARK;
    const size_t tail = mark.size() + TOKEN_DIGITS + 4; // ".filledit-" digits ".tmp"
    if (name.size() < tail + 2 || name[0] != '.')
        return false;
    const size_t at = name.size() - tail;
    if (name.compare(at, mark.size(), mark) != 0 || name.compare(name.size() - 4, 4, ".tmp") != 0)
        return false;
    return std::all_of(name.begin() + long(at + mark.size()), name.end() - 4,
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

void remove_stale_temporaries(const std::string& folder)
{
    struct stat where;
    if (file_stat(folder.c_str(), &where) != 0)
        return;
    for (const FolderId& f : cleaned_folders)
        if (f.device == where.st_dev && f.inode == where.st_ino)
            return;
    cleaned_folders.push_back({where.st_dev, where.st_ino});
    std::vector<std::string> names;
    if (!file_list_dir(folder.c_str(), names))
        return;
    for (const std::string& name : names) {
        if (!is_own_temporary(name))
            continue;
        const std::string path = join_path(folder, name);
        int fd = file_open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat by_fd, by_path;
        // Ours to remove only when no writer holds it, it is this user's plain file,
        // and the name still names it.
        if (file_fstat(fd, &by_fd) == 0 && S_ISREG(by_fd.st_mode) && by_fd.st_uid == file_user() &&
            file_flock(fd, LOCK_EX | LOCK_NB) == 0 && file_lstat(path.c_str(), &by_path) == 0 &&
            by_path.st_ino == by_fd.st_ino && by_path.st_dev == by_fd.st_dev)
            file_unlink(path.c_str());
        file_close(fd);
    }
}

void reset_new_file_state()
{
    cleaned_folders.clear();
}

mode_t new_file_mode()
{
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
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

std::string join_path(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

// NAME.EXT -> NAME and EXT; a leading dot is part of the name.
static void split_extension(const std::string& leaf, std::string& stem, std::string& extension)
{
    size_t dot = leaf.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        stem = leaf;
        extension.clear();
        return;
    }
    stem = leaf.substr(0, dot);
    extension = leaf.substr(dot + 1);
}

static bool lower_case(char c)
{
    return std::islower(static_cast<unsigned char>(c)) != 0;
}

std::string backup_name(const std::string& leaf)
{
    std::string stem, extension;
    split_extension(leaf, stem, extension);
    if (extension.empty())
        return stem + ".BAK";
    return stem + "." + extension[0] + (lower_case(extension[0]) ? "bk" : "BK");
}

std::string side_name(const std::string& leaf, int number)
{
    std::string stem, extension;
    split_extension(leaf, stem, extension);
    char digits[4];
    std::snprintf(digits, sizeof digits, "%02d", std::clamp(number, 0, 99));
    return stem + "." + (extension.empty() ? std::string("0") : extension.substr(0, 1)) + digits;
}

bool is_companion_name(const std::string& leaf)
{
    std::string stem, extension;
    split_extension(leaf, stem, extension);
    if (extension.size() != 3)
        return false;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const bool backup = (extension[1] == 'B' && extension[2] == 'K') ||
                        (extension[1] == 'b' && extension[2] == 'k');
    return backup || (digit(extension[1]) && digit(extension[2]));
}
