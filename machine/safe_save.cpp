// The safe save: a file replaced whole or not at all, only while it is still the one
// that was read, keeping owner, group, mode and hard links, with one backup beside it;
// a version that cannot go over the file is kept beside it instead. See safe_save.h.
#include "machine/safe_save.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "machine/file_ops.h"
#include "machine/new_file.h"

namespace {

constexpr int LOCK_WAIT_MS = 5000;
constexpr int LOCK_POLL_MS = 10;

using Bytes = std::vector<uint8_t>;

std::string reason(int error)
{
    return std::strerror(error);
}

mode_t new_file_mode_local()
{
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// The whole file behind `fd`, from its start. errno set on failure.
bool read_all(int fd, Bytes& out)
{
    out.clear();
    if (file_lseek(fd, 0, SEEK_SET) < 0)
        return false;
    uint8_t buffer[16384];
    for (;;) {
        ssize_t got = file_read(fd, buffer, sizeof buffer);
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        out.insert(out.end(), buffer, buffer + got);
    }
}

// What `stream` holds from `offset` on. errno set on failure.
bool read_stream_tail(FILE* stream, size_t offset, Bytes& out)
{
    out.clear();
    std::clearerr(stream);
    if (std::fseek(stream, static_cast<long>(offset), SEEK_SET) != 0)
        return false;
    uint8_t buffer[16384];
    for (;;) {
        errno = 0;
        size_t got = std::fread(buffer, 1, sizeof buffer, stream);
        out.insert(out.end(), buffer, buffer + got);
        if (got < sizeof buffer) {
            if (std::ferror(stream)) {
                if (errno == 0)
                    errno = EIO;
                return false;
            }
            return true;
        }
    }
}

bool write_content(int fd, const Content& c)
{
    return file_write_all(fd, c.head, c.head_size) && file_write_all(fd, c.tail, c.tail_size);
}

// Makes sure a rename or link in `folder` survives a crash. File systems that cannot
// sync a folder say EINVAL; there is nothing more to do on them.
bool sync_folder_local(const std::string& folder)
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

// A new hidden temporary file beside `leaf` in `folder`: .LEAF.PID-N.tmp.
int make_temporary(const std::string& folder, const std::string& leaf, std::string& temp)
{
    static unsigned sequence = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = join_path(folder, "." + leaf + "." + std::to_string(::getpid()) + "-" +
                                     std::to_string(sequence++) + ".tmp");
        int fd = file_open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// How a new file takes over from an old one: its owner and group, then its mode.
struct KeepOld {
    bool owner; // give the file these ids
    uid_t uid;
    gid_t gid;
    mode_t mode;
};

// Writes `content` to a new temporary file in `folder`, with `keep`, synced and
// closed; its path in `temp`. False with errno (the temporary removed); `refused`
// then says whether no file may be made there, or the owner not be given.
bool write_temporary_old(const std::string& folder, const std::string& leaf, const Content& content,
                         const KeepOld& keep, std::string& temp, bool* refused = nullptr)
{
    if (refused != nullptr)
        *refused = false;
    int fd = make_temporary(folder, leaf, temp);
    if (fd < 0) {
        if (refused != nullptr)
            *refused = errno == EACCES || errno == EPERM;
        return false;
    }
    bool ok = write_content(fd, content);
    if (ok && keep.owner) {
        ok = file_fchown(fd, keep.uid, keep.gid) == 0;
        if (!ok && refused != nullptr)
            *refused = errno == EPERM;
    }
    // Permissions after the owner (a change of owner clears set-id bits), before the
    // sync, so that they are on disk with the data.
    if (ok)
        ok = file_fchmod(fd, keep.mode) == 0;
    if (ok)
        ok = file_fsync(fd) == 0;
    int saved = errno;
    // Closing can report a write that failed late (NFS, quotas): it counts.
    if (file_close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        file_unlink(temp.c_str());
        errno = saved;
    }
    return ok;
}

// Temporary files of saves whose process was killed: .NAME.PID-N.tmp with PID gone.
void remove_stale_temporaries_old(const std::string& folder)
{
    std::vector<std::string> names;
    if (!file_list_dir(folder.c_str(), names))
        return;
    for (const std::string& name : names) {
        if (name.size() < 8 || name[0] != '.' || name.compare(name.size() - 4, 4, ".tmp") != 0)
            continue;
        const std::string middle = name.substr(1, name.size() - 5); // NAME.PID-N
        const size_t dot = middle.rfind('.');
        const size_t dash = middle.rfind('-');
        if (dot == std::string::npos || dash == std::string::npos || dash < dot + 2 ||
            dash + 1 == middle.size() || dash - dot - 1 > 9)
            continue;
        const std::string pid_text = middle.substr(dot + 1, dash - dot - 1);
        const std::string number = middle.substr(dash + 1);
        auto digits = [](const std::string& s) {
            return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
        };
        if (!digits(pid_text) || !digits(number) || number.size() > 10)
            continue;
        const long pid = std::strtol(pid_text.c_str(), nullptr, 10);
        if (pid <= 0 || pid == ::getpid())
            continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue; // alive (or someone else's): its save may still be running
        file_unlink(join_path(folder, name).c_str());
    }
}

// Writes `content` under a free side name (NAME.x01 ...), never over a file.
bool put_beside(const std::string& folder, const std::string& leaf, const Content& content,
                mode_t mode, std::string& beside, std::string& error)
{
    std::string temp;
    if (!write_temporary_old(folder, leaf, content, {false, 0, 0, mode}, temp)) {
        error = reason(errno);
        return false;
    }
    for (int n = 1; n <= MOST_SIDE_NAMES; ++n) {
        const std::string candidate = join_path(folder, side_name(leaf, n));
        struct stat info;
        if (file_lstat(candidate.c_str(), &info) == 0)
            continue;
        // A link never takes a name that is there; a file system without links gets
        // the rename, after the look above.
        bool placed = file_link(temp.c_str(), candidate.c_str()) == 0;
        if (!placed && errno == EEXIST)
            continue;
        if (!placed)
            placed = file_rename(temp.c_str(), candidate.c_str()) == 0;
        if (!placed) {
            error = reason(errno);
            file_unlink(temp.c_str());
            return false;
        }
        file_unlink(temp.c_str());
        sync_folder_local(folder);
        beside = candidate;
        return true;
    }
    file_unlink(temp.c_str());
    error = "every name from " + side_name(leaf, 1) + " to " + side_name(leaf, MOST_SIDE_NAMES) +
            " is taken";
    return false;
}

// The old file, whole, as NAME.xBK beside it (replacing the older backup).
bool keep_backup(const std::string& folder, const std::string& leaf, const Bytes& old,
                 const struct stat& info, std::string& error)
{
    std::string temp;
    const Content content = {old.data(), old.size(), nullptr, 0};
    // The backup belongs to the file's owner and group, so that the author whose file
    // another user (or root) saved can still go back to it; where that may not be
    // given, it is the saver's, as a file this user makes.
    const mode_t mode = mode_t((info.st_mode & 0777) | S_IRUSR | S_IWUSR);
    const bool give = info.st_uid != ::geteuid() || info.st_gid != ::getegid();
    bool refused = false;
    bool written = write_temporary_old(folder, leaf, content,
                                       {give, info.st_uid, info.st_gid, mode}, temp, &refused);
    if (!written && give && refused)
        written = write_temporary_old(folder, leaf, content, {false, 0, 0, mode}, temp);
    if (!written) {
        error = "its backup " + backup_name(leaf) + " cannot be written: " + reason(errno);
        return false;
    }
    const std::string backup = join_path(folder, backup_name(leaf));
    if (file_rename(temp.c_str(), backup.c_str()) != 0) {
        error = "its backup " + backup_name(leaf) + " cannot be written: " + reason(errno);
        file_unlink(temp.c_str());
        return false;
    }
    if (!sync_folder_local(folder)) {
        error = "its backup " + backup_name(leaf) + " cannot be synced: " + reason(errno);
        return false;
    }
    return true;
}

// A whole copy of the old file on disk before it is rewritten in place: in the folder
// when a file can be made there, else in TMPDIR (or /var/tmp). Its path in `copy`.
bool keep_safety_copy(const std::string& folder, const std::string& leaf, const Bytes& old,
                      std::string& copy, std::string& error)
{
    const KeepOld keep = {false, 0, 0, S_IRUSR | S_IWUSR};
    const Content content = {old.data(), old.size(), nullptr, 0};
    if (write_temporary_old(folder, leaf, content, keep, copy))
        return true;
    const char* tmpdir = std::getenv("TMPDIR");
    const std::string elsewhere = tmpdir != nullptr && tmpdir[0] == '/' ? tmpdir : "/var/tmp";
    if (write_temporary_old(elsewhere, leaf, content, keep, copy))
        return true;
    error = "no copy of the old file can be kept before it is rewritten in place: " + reason(errno);
    return false;
}

// Writes `content` over the file's start in place (as the original did); with `whole`
// the file is cut to it. On a failure the old bytes are put back; `intact` says
// whether the file is the old one again.
bool rewrite_in_place(const std::string& target, const Content& content, bool whole,
                      const Bytes& old, std::string& error, bool& intact)
{
    intact = true;
    int fd = file_open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = reason(errno);
        return false;
    }
    const off_t size = off_t(content.head_size + content.tail_size);
    bool ok = write_content(fd, content);
    if (ok && whole)
        ok = file_ftruncate(fd, size) == 0;
    if (ok)
        ok = file_fsync(fd) == 0;
    if (!ok) {
        error = reason(errno);
        // Put the old bytes back; the copy on disk stays if even that fails.
        bool restored = file_lseek(fd, 0, SEEK_SET) == 0 &&
                        file_write_all(fd, old.data(), old.size()) &&
                        file_ftruncate(fd, off_t(old.size())) == 0 && file_fsync(fd) == 0;
        file_close(fd);
        intact = restored;
        if (!restored)
            error += " (and the old bytes could not be put back)";
        return false;
    }
    if (file_close(fd) != 0) {
        // The bytes went in and were synced: only the report of the close failed.
        error = reason(errno);
        intact = false;
        return false;
    }
    return true;
}

bool in_group(gid_t gid)
{
    if (gid == ::getegid())
        return true;
    gid_t groups[256];
    int n = ::getgroups(256, groups);
    return std::find(groups, groups + std::max(n, 0), gid) != groups + std::max(n, 0);
}

// Whether this process may give a new file the old one's owner and group.
bool can_keep_owner(const struct stat& info)
{
    if (::geteuid() == 0)
        return true;
    return info.st_uid == ::geteuid() && in_group(info.st_gid);
}

bool write_protected(const std::string& target, const struct stat& info)
{
    // No write bit at all protects a file even from root, as DOS's read-only flag did.
    return (info.st_mode & 0222) == 0 ||
           ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0;
}

std::string mode_text(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", unsigned(mode & 07777));
    return text;
}

} // namespace

FileIdentity identity_of(const struct stat& info)
{
    FileIdentity id;
    id.known = true;
    id.exists = true;
    id.device = uint64_t(info.st_dev);
    id.inode = uint64_t(info.st_ino);
    id.size = uint64_t(info.st_size);
    id.modified_s = int64_t(info.st_mtim.tv_sec);
    id.modified_ns = int64_t(info.st_mtim.tv_nsec);
    return id;
}

uint64_t content_hash(const void* bytes, size_t size, uint64_t hash)
{
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ p[i]) * 1099511628211ull;
    return hash;
}

bool same_identity(const FileIdentity& a, const FileIdentity& b)
{
    if (a.exists != b.exists)
        return false;
    return !a.exists || (a.device == b.device && a.inode == b.inode && a.size == b.size &&
                         a.modified_s == b.modified_s && a.modified_ns == b.modified_ns);
}

int open_locked(const std::string& target)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        int fd = file_open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return -1;
        if (!lock_exclusive(fd)) {
            int saved = errno;
            file_close(fd);
            errno = saved;
            return -1;
        }
        struct stat by_fd, by_path;
        if (file_fstat(fd, &by_fd) == 0 && file_stat(target.c_str(), &by_path) == 0 &&
            by_fd.st_dev == by_path.st_dev && by_fd.st_ino == by_path.st_ino)
            return fd;
        file_close(fd);
    }
    return file_open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
}

bool mark_session(const std::string& path)
{
    static int mark = -1; // held until the run ends; a run started again drops its old one
    if (mark >= 0)
        ::close(mark);
    // Not through file_ops: a mark that cannot be had costs nothing but the warning.
    mark = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (mark < 0)
        return true;
    if (::flock(mark, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK)
        return true;
    ::close(mark);
    mark = -1;
    return false;
}

bool lock_exclusive(int fd)
{
    for (int waited = 0;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return true; // no locks here (some network file systems): go on without
        if (waited >= LOCK_WAIT_MS) {
            errno = EWOULDBLOCK;
            return false;
        }
        struct timespec pause = {0, LOCK_POLL_MS * 1000L * 1000L};
        ::nanosleep(&pause, nullptr);
        waited += LOCK_POLL_MS;
    }
}

bool save_file(const std::string& target, const SaveRequest& request, SaveResult& result)
{
    result = SaveResult{};
    const std::string folder = folder_of(target);
    const std::string leaf = name_of(target);
    remove_stale_temporaries_old(folder);

    // The old file, locked against another save while this one runs.
    int fd = request.locked_fd;
    const bool own_fd = fd < 0;
    bool held_elsewhere = false; // another program kept the lock: its change may be under way
    if (own_fd) {
        fd = open_locked(target);
        if (fd < 0 && errno == EWOULDBLOCK) {
            held_elsewhere = true;
            fd = file_open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        }
        if (fd < 0 && errno != ENOENT) {
            result.error = reason(errno);
            return false;
        }
    }
    struct stat info = {};
    bool exists = false;
    Bytes old;
    auto finish = [&](bool ok) {
        if (own_fd && fd >= 0)
            file_close(fd); // only read through, and the lock goes with it
        return ok;
    };
    if (fd >= 0) {
        if (file_fstat(fd, &info) != 0) {
            result.error = reason(errno);
            return finish(false);
        }
        if (!S_ISREG(info.st_mode)) {
            result.error = S_ISDIR(info.st_mode) ? reason(EISDIR) : "not a regular file";
            return finish(false);
        }
        exists = true;
        try {
            if (!read_all(fd, old)) {
                result.error = reason(errno);
                return finish(false);
            }
        } catch (const std::bad_alloc&) {
            result.error = "not enough memory to read the old file";
            return finish(false);
        }
    }
    if (request.create_only && fd >= 0) {
        result.error = reason(EEXIST);
        return finish(false);
    }
    // What the path names now, for the check against what was read.
    struct stat now = {};
    const bool now_exists = file_stat(target.c_str(), &now) == 0;
    if (!now_exists && errno != ENOENT) {
        result.error = reason(errno);
        return finish(false);
    }

    // This version: the new head, then what lay beyond it when the file was loaded.
    Bytes tail;
    try {
        if (request.whole) {
            tail.clear();
        } else if (request.old_stream != nullptr) {
            if (!read_stream_tail(request.old_stream, request.head_size, tail)) {
                result.error = reason(errno);
                return finish(false);
            }
        } else if (old.size() > request.head_size) {
            tail.assign(old.begin() + long(request.head_size), old.end());
        }
    } catch (const std::bad_alloc&) {
        result.error = "not enough memory to write the file";
        return finish(false);
    }
    const Content content = {static_cast<const uint8_t*>(request.head), request.head_size,
                             tail.data(), tail.size()};
    const mode_t side_mode =
        exists ? mode_t((info.st_mode & 0777) | S_IRUSR | S_IWUSR) : new_file_mode_local();
    auto keep_beside = [&](const std::string& why) {
        result.error = why;
        std::string failure;
        if (put_beside(folder, leaf, content, side_mode, result.beside, failure)) {
            result.outcome = SaveOutcome::beside;
        } else {
            result.error += "; this version could not be kept beside it either: " + failure;
        }
        return finish(false);
    };

    // A file another program keeps locked is its to write: this version goes beside.
    if (held_elsewhere) {
        const std::string why = "another program kept it locked for seconds; it is left as it is";
        if (!request.changed) {
            result.outcome = SaveOutcome::dropped;
            return finish(true);
        }
        return keep_beside(why);
    }

    // Someone else changed, replaced or removed the file since it was read: theirs
    // stays; this version goes beside it when it holds anything new.
    if (request.expected != nullptr && request.expected->known) {
        FileIdentity current;
        if (now_exists)
            current = identity_of(now);
        else
            current.known = true;
        if (!same_identity(*request.expected, current)) {
            const bool vanished = request.expected->exists && !now_exists;
            const std::string why = vanished ? "it was deleted or moved away since it was read, "
                                               "and is not made anew"
                                             : "another program changed it since it was read; "
                                               "its version is left as it is";
            if (!request.changed) {
                if (vanished) {
                    result.error = why;
                    return finish(false);
                }
                result.outcome = SaveOutcome::dropped;
                return finish(true);
            }
            return keep_beside(why);
        }
    }

    // Already what it should be: nothing to write (and the backup stays one step back).
    if (exists && old.size() >= content.head_size + content.tail_size &&
        (!request.whole || old.size() == content.head_size) &&
        std::equal(content.head, content.head + content.head_size, old.begin()) &&
        std::equal(content.tail, content.tail + content.tail_size,
                   old.begin() + long(content.head_size))) {
        result.outcome = SaveOutcome::unchanged;
        return finish(true);
    }

    if (exists && write_protected(target, info)) {
        const std::string why = (info.st_mode & 0222) == 0
                                    ? "it is write-protected (mode " + mode_text(info.st_mode) + ")"
                                    : "this user may not write it (" + reason(EACCES) + ")";
        return keep_beside(why + "; it is left as it is");
    }

    bool backed_up = false;
    // A file named as its own backup would (TALVO.FBK) is not backed up over itself.
    if (exists && request.backup && backup_name(leaf) != leaf) {
        backed_up = keep_backup(folder, leaf, old, info, result.error);
        // A backup that cannot be written into a folder that takes no new file is no
        // reason to stop: the file is then rewritten in place after a copy elsewhere.
        if (!backed_up && ::faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) == 0)
            return finish(false);
        result.error.clear();
    }

    // The usual way: a new file takes the old one's place by rename. Hard links, an
    // owner this user cannot give, or a folder that takes no new file: in place.
    bool in_place = exists && (info.st_nlink > 1 || !can_keep_owner(info));
    if (!in_place) {
        const bool give_owner =
            exists && (info.st_uid != ::geteuid() || info.st_gid != ::getegid());
        const KeepOld keep = {give_owner, info.st_uid, info.st_gid,
                              exists ? mode_t(info.st_mode & 07777) : new_file_mode_local()};
        std::string temp;
        bool refused = false;
        if (write_temporary_old(folder, leaf, content, keep, temp, &refused)) {
            // A new file is placed by a link, which never takes a name that another
            // program made meanwhile; a file system without links gets the rename.
            bool placed = false;
            if (!exists) {
                placed = file_link(temp.c_str(), target.c_str()) == 0;
                const bool no_links =
                    errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP || errno == ENOSYS;
                if (!placed && !no_links) {
                    result.error = reason(errno);
                    file_unlink(temp.c_str());
                    return finish(false);
                }
                if (placed)
                    file_unlink(temp.c_str());
            }
            if (!placed && file_rename(temp.c_str(), target.c_str()) != 0) {
                result.error = reason(errno);
                file_unlink(temp.c_str());
                return finish(false);
            }
            if (!sync_folder_local(folder)) {
                result.error =
                    "the file was replaced, but its folder could not be synced: " + reason(errno);
                return finish(false);
            }
            result.outcome = SaveOutcome::replaced;
            return finish(true);
        }
        if (!exists || !refused) {
            result.error = reason(errno);
            return finish(false);
        }
        in_place = true; // the folder takes no new file, or the owner cannot be given
    }

    // In place, as the original wrote: first a whole copy of the old file on disk (the
    // backup is one), removed after success.
    std::string copy;
    if (!backed_up && !keep_safety_copy(folder, leaf, old, copy, result.error))
        return finish(false);
    bool intact = true;
    if (!rewrite_in_place(target, content, request.whole, old, result.error, intact)) {
        if (!copy.empty() && intact)
            file_unlink(copy.c_str());
        else if (!copy.empty())
            result.error += "; a copy of the old file is in " + copy;
        return finish(false);
    }
    if (!copy.empty())
        file_unlink(copy.c_str());
    result.outcome = SaveOutcome::in_place;
    return finish(true);
}

void reset_safe_save_state()
{
    reset_new_file_state();
}
