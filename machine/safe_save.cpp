// The safe save: a plan (plan_save) from what is known of the file, and the steps that
// carry it out: a file replaced whole or not at all, only while it is still the one
// that was read, keeping owner, group, mode, attributes and hard links, with one backup
// beside it; a version that cannot go over the file is kept beside it or recovered.
// See safe_save.h.
#include "machine/safe_save.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include "machine/file_ops.h"
#include "machine/state_reset.h"

namespace {

constexpr int LOCK_WAIT_MS = 5000;
constexpr int LOCK_POLL_MS = 10;

using Bytes = std::vector<uint8_t>;

int session_mark = -1; // held until the run ends; a run started again drops its old one

std::string reason(int error)
{
    return std::strerror(error);
}

std::string mode_text(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", unsigned(mode & 07777));
    return text;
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

// ---- the steps ---------------------------------------------------------------------

// What one save works with: the file, its old bytes and this version.
struct Save {
    std::string target, folder, leaf;
    const SaveRequest* request = nullptr;
    int fd = -1; // the old file, read through and locked
    bool own_fd = false;
    struct stat info = {};
    Bytes old; // the old file's bytes (when it exists)
    // This version: the head, then the tail. The caller's head itself where there is
    // no tail (a picture written whole is not copied first).
    std::span<const uint8_t> version;
    Bytes version_bytes; // where this version is a copy: a head with a tail
};

// This version as the head and `tail`: the head itself when there is no tail, else
// the two in one copy.
void set_version(Save& s, std::span<const uint8_t> head, std::span<const uint8_t> tail)
{
    if (tail.empty()) {
        s.version = head;
        return;
    }
    s.version_bytes.assign(head.begin(), head.end());
    s.version_bytes.insert(s.version_bytes.end(), tail.begin(), tail.end());
    s.version = s.version_bytes;
}

void close_save(Save& s)
{
    if (s.own_fd && s.fd >= 0)
        file_close(s.fd); // only read through, and the lock goes with it
    s.fd = -1;
}

// Opens and locks the old file, reads it and builds this version. False with
// `result.error` (nothing to keep: this version could not be had, or the file not read).
bool gather(Save& s, SaveFacts& facts, SaveResult& result)
{
    const SaveRequest& request = *s.request;
    s.fd = request.locked_fd;
    s.own_fd = s.fd < 0;
    if (s.own_fd) {
        s.fd = open_locked(s.target);
        if (s.fd < 0 && errno == EWOULDBLOCK) {
            facts.held_elsewhere = true;
            s.fd = file_open(s.target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        }
        if (s.fd < 0 && errno != ENOENT) {
            result.error = reason(errno);
            return false;
        }
    }
    if (s.fd >= 0) {
        if (file_fstat(s.fd, &s.info) != 0) {
            result.error = reason(errno);
            return false;
        }
        if (!S_ISREG(s.info.st_mode)) {
            result.error = S_ISDIR(s.info.st_mode) ? reason(EISDIR) : "not a regular file";
            return false;
        }
        facts.exists = true;
        try {
            if (!read_all(s.fd, s.old)) {
                result.error = reason(errno);
                return false;
            }
        } catch (const std::bad_alloc&) {
            result.error = "not enough memory to read the old file";
            return false;
        }
    }
    // This version: the new head, then what lay beyond it when the file was loaded.
    try {
        const auto* head = static_cast<const uint8_t*>(request.head);
        Bytes tail;
        if (request.whole) {
        } else if (request.old_stream != nullptr) {
            if (!read_stream_tail(request.old_stream, request.head_size, tail)) {
                result.error = reason(errno);
                return false;
            }
        } else if (request.loaded != nullptr && request.tail_as_loaded) {
            if (request.loaded->size() > request.head_size)
                tail.assign(request.loaded->begin() + long(request.head_size),
                            request.loaded->end());
        } else if (s.old.size() > request.head_size) {
            tail.assign(s.old.begin() + long(request.head_size), s.old.end());
        }
        set_version(s, {head, request.head_size}, tail);
    } catch (const std::bad_alloc&) {
        result.error = "not enough memory to write the file";
        return false;
    }
    return true;
}

// Whether this process may give a new file the old one's owner and group.
bool can_keep_owner(const struct stat& info)
{
    if (file_user() == 0)
        return true;
    return info.st_uid == file_user() && file_in_group(info.st_gid);
}

// The rest of the facts, from the file as read and what the path names now.
bool look(Save& s, SaveFacts& facts, SaveResult& result)
{
    const SaveRequest& request = *s.request;
    facts.create_only = request.create_only;
    facts.changed = request.changed;
    facts.backup = request.backup;
    facts.companion = is_companion_name(s.leaf);
    struct stat now = {};
    const bool now_exists = file_stat(s.target.c_str(), &now) == 0;
    if (!now_exists && errno != ENOENT) {
        result.error = reason(errno);
        return false;
    }
    if (request.expected != nullptr && request.expected->known) {
        facts.expected_known = true;
        facts.expected_exists = request.expected->exists;
        FileIdentity current;
        if (now_exists)
            current = identity_of(now);
        else
            current.known = true;
        facts.same_as_read = same_identity(*request.expected, current);
        // Only its time changed (a backup tool, touch, a sync program): the same bytes
        // are no one else's change.
        if (!facts.same_as_read && now_exists && facts.exists && request.loaded != nullptr &&
            request.expected->exists && now.st_dev == s.info.st_dev &&
            now.st_ino == s.info.st_ino && s.old == *request.loaded)
            facts.same_as_read = true;
    }
    if (facts.exists) {
        facts.already_holds = s.old.size() >= s.version.size() &&
                              (!request.whole || s.old.size() == s.version.size()) &&
                              std::equal(s.version.begin(), s.version.end(), s.old.begin());
        facts.mode = s.info.st_mode;
        facts.no_write_bit = (s.info.st_mode & 0222) == 0;
        // Only a refusal counts: a check that failed otherwise leaves it to the write.
        facts.may_not_write = file_access(s.target.c_str(), W_OK) != 0 &&
                              (errno == EACCES || errno == EPERM || errno == EROFS);
        facts.linked = s.info.st_nlink > 1;
        facts.owner_kept = can_keep_owner(s.info);
    }
    facts.folder_takes_files = file_access(s.folder.c_str(), W_OK) == 0 ||
                               (errno != EACCES && errno != EPERM && errno != EROFS);
    return true;
}

// Keeps this version beside the file (or recovered), with the file as read as its base.
bool keep(Save& s, const std::string& why, SaveResult& result)
{
    result.error = why;
    // Its base: the file as this version's maker read it.
    const Bytes& base = s.request->loaded != nullptr ? *s.request->loaded : s.old;
    SaveResult kept;
    if (keep_version(s.target, s.version, base, kept)) {
        result.outcome = SaveOutcome::beside;
        result.beside = kept.beside;
        result.recovered = kept.recovered;
    } else {
        result.error += "; this version could not be kept anywhere: " + kept.error;
    }
    return false;
}

// The old file as NAME.xBK beside it, replacing the older backup: the old file itself
// moved there by a link where it is about to be replaced (no room taken), else a copy.
// A backup that cannot be had never stops the save: the old version then goes to the
// recovery folder, and the note says so.
void make_backup(Save& s, BackupWay way, bool old_is_replaced, SaveResult& result)
{
    if (way == BackupWay::none)
        return;
    const std::string name = join_path(s.folder, backup_name(s.leaf));
    std::string why;
    if (way == BackupWay::beside) {
        Temporary temp;
        bool placed = false;
        // A backup in place whose folder did not sync is synced with the file's own
        // rename, in the same folder, just after.
        if (old_is_replaced && link_temporary(s.target, s.folder, s.leaf, temp)) {
            if (replace_with(temp, name, &placed) || placed)
                return;
            why = reason(errno);
        } else {
            // The backup belongs to the file's owner and group, so that the author whose
            // file another user (or root) saved can still go back to it; where that may
            // not be given, it is the saver's, as a file this user makes.
            const mode_t mode = mode_t((s.info.st_mode & 0777) | S_IRUSR | S_IWUSR);
            const bool give = s.info.st_uid != file_user() || s.info.st_gid != file_group();
            const Content content = {s.old.data(), s.old.size(), nullptr, 0};
            TemporaryFailure failure;
            bool written =
                write_temporary(s.folder, s.leaf, content,
                                {give, s.info.st_uid, s.info.st_gid, mode}, temp, &failure);
            if (!written && give && failure == TemporaryFailure::owner_refused)
                written = write_temporary(s.folder, s.leaf, content, {false, 0, 0, mode}, temp);
            if (written && (replace_with(temp, name, &placed) || placed))
                return;
            why = reason(errno);
        }
    }
    SaveResult kept;
    const std::string own =
        way == BackupWay::beside
            ? "its backup " + backup_name(s.leaf) + " cannot be written (" + why + ")"
            : "its backup name " + backup_name(s.leaf) + " is another file's";
    if (keep_recovered(s.target, s.old, {}, kept))
        result.note = own + "; the old version is kept as " + kept.beside;
    else if (way == BackupWay::beside)
        result.note = own + "; no backup of the old version is kept (" + kept.error + ")";
}

// Writes this version to a new file and puts it in the old one's place. `refused`
// says whether the folder, the owner or the attributes refused (then in place).
bool replace(Save& s, BackupWay backup, bool& refused, SaveResult& result)
{
    refused = false;
    const bool exists = s.fd >= 0;
    const bool give_owner =
        exists && (s.info.st_uid != file_user() || s.info.st_gid != file_group());
    const Keep keep = {give_owner, s.info.st_uid, s.info.st_gid,
                       exists ? mode_t(s.info.st_mode & 07777) : new_file_mode(),
                       exists ? s.fd : -1};
    const Content content = {s.version.data(), s.version.size(), nullptr, 0};
    Temporary temp;
    TemporaryFailure failure = TemporaryFailure::none;
    if (!write_temporary(s.folder, s.leaf, content, keep, temp, &failure)) {
        refused = exists && failure != TemporaryFailure::other;
        result.error = reason(errno);
        return false;
    }
    // The new file is on disk before the backup is made, so that the backup never
    // takes the room the save needed.
    make_backup(s, backup, true, result);
    // A new file is placed by a link, which never takes a name that another program
    // made meanwhile.
    bool placed = false;
    const bool synced =
        exists ? replace_with(temp, s.target, &placed) : place_new(temp, s.target, &placed);
    if (placed && !synced) {
        result.error =
            "the file was replaced, but its folder could not be synced: " + reason(errno);
        result.outcome = SaveOutcome::replaced;
        return false;
    }
    if (!placed) {
        result.error = reason(errno);
        return false;
    }
    result.outcome = SaveOutcome::replaced;
    return true;
}

// Writes this version over the file's start in place (as the original did); the file
// is cut to it. A record of the old bytes is on disk first; on a failure they are put
// back.
bool rewrite(Save& s, BackupWay backup, SaveResult& result)
{
    // A file-size limit (ulimit -f) below either version would stop the rewrite, or the
    // putting back of the old bytes, half-way: refused before the first byte.
    const uint64_t limit = file_size_limit();
    if (s.version.size() > limit || s.old.size() > limit) {
        result.error = reason(EFBIG);
        return false;
    }
    make_backup(s, backup, false, result);
    RewriteRecord record;
    if (!begin_rewrite(s.target, s.old, s.version, record, result.error))
        return false;
    int fd = file_open(s.target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        result.error = reason(errno);
        end_rewrite(record);
        return false;
    }
    bool ok = file_write_all(fd, s.version.data(), s.version.size());
    if (ok && s.version.size() < s.old.size())
        ok = file_ftruncate(fd, off_t(s.version.size())) == 0;
    if (ok)
        ok = file_fsync(fd) == 0;
    if (!ok) {
        result.error = reason(errno);
        bool restored = file_lseek(fd, 0, SEEK_SET) == 0 &&
                        file_write_all(fd, s.old.data(), s.old.size()) &&
                        file_ftruncate(fd, off_t(s.old.size())) == 0 && file_fsync(fd) == 0;
        file_close(fd);
        if (restored) {
            end_rewrite(record);
        } else {
            std::string note;
            repair_interrupted_rewrite(s.target, note);
            result.error += " (and the old bytes could not be put back";
            result.error += note.empty() ? ")" : "; " + note + ")";
        }
        return false;
    }
    if (file_close(fd) != 0) {
        // The bytes went in and were synced: only the report of the close failed.
        result.error = reason(errno);
        end_rewrite(record);
        return false;
    }
    end_rewrite(record);
    result.outcome = SaveOutcome::in_place;
    return true;
}

// Whether a version that could not be written is kept beside or recovered: an edit of
// a file that was read (a new file or a picture written whole is made again at will).
bool keeps_failed(const SaveRequest& request)
{
    return request.expected != nullptr && request.expected->known && !request.create_only;
}

// Whether a version that holds nothing new finds the file still the one read (same
// device, inode, size and time): it then holds this version already, and is neither
// locked nor read again (a session that changed nothing quits at once, even while
// another program holds the file's lock: it has nothing to write).
bool still_as_read(const std::string& target, const SaveRequest& request)
{
    if (request.changed || request.whole || request.create_only || request.locked_fd >= 0 ||
        request.expected == nullptr || !request.expected->known || !request.expected->exists)
        return false;
    struct stat now;
    return file_stat(target.c_str(), &now) == 0 && S_ISREG(now.st_mode) &&
           same_identity(*request.expected, identity_of(now));
}

} // namespace

SavePlan plan_save(const SaveFacts& f)
{
    SavePlan plan;
    if (f.create_only && f.exists) {
        plan.why = reason(EEXIST);
        return plan;
    }
    // A file another program keeps locked is its to write: this version goes beside.
    if (f.held_elsewhere) {
        plan.action = f.changed ? SaveAction::keep : SaveAction::drop;
        plan.why = "another program kept it locked for seconds; it is left as it is";
        return plan;
    }
    // Someone else changed, replaced or removed the file since it was read: theirs
    // stays; this version goes beside it when it holds anything new.
    if (f.expected_known && !f.same_as_read) {
        const bool vanished = f.expected_exists && !f.exists;
        plan.why = vanished ? "it was deleted or moved away since it was read, and is not made "
                              "anew"
                            : "another program changed it since it was read; its version is "
                              "left as it is";
        plan.action = f.changed  ? SaveAction::keep
                      : vanished ? SaveAction::refuse
                                 : SaveAction::drop;
        return plan;
    }
    // Already what it should be: nothing to write (and the backup stays one step back).
    if (f.exists && f.already_holds) {
        plan.action = SaveAction::nothing;
        return plan;
    }
    // No write bit at all protects a file even from root, as DOS's read-only flag did.
    if (f.exists && (f.no_write_bit || f.may_not_write)) {
        plan.action = SaveAction::keep;
        plan.why = f.no_write_bit ? "it is write-protected (mode " + mode_text(f.mode) + ")"
                                  : "this user may not write it (" + reason(EACCES) + ")";
        plan.why += "; it is left as it is";
        return plan;
    }
    if (f.exists && f.backup)
        plan.backup = f.companion ? BackupWay::recovered : BackupWay::beside;
    // The usual way: a new file takes the old one's place by rename. Hard links, an
    // owner this user cannot give, attributes that cannot be copied, or a folder that
    // takes no new file: in place.
    const bool in_place =
        f.exists && (f.linked || !f.owner_kept || !f.folder_takes_files || !f.attributes_kept);
    plan.action = in_place ? SaveAction::rewrite_place : SaveAction::replace;
    return plan;
}

bool save_file(const std::string& target, const SaveRequest& request, SaveResult& result)
{
    result = SaveResult{};
    Save s;
    s.target = target;
    s.folder = folder_of(target);
    s.leaf = name_of(target);
    s.request = &request;
    remove_stale_temporaries(s.folder);
    // A rewrite in place that a crash cut off is mended before anything is read. A
    // caller that holds the lock did so before it took it.
    if (request.locked_fd < 0) {
        repair_interrupted_rewrite(target, result.note);
    }
    if (still_as_read(target, request)) {
        result.outcome = SaveOutcome::unchanged;
        return true;
    }
    SaveFacts facts;
    if (!gather(s, facts, result) || !look(s, facts, result)) {
        // The file could not even be read: this version, made from the file as it was
        // loaded, is still kept when it holds anything new.
        if (request.loaded != nullptr && request.changed && keeps_failed(request)) {
            const auto* head = static_cast<const uint8_t*>(request.head);
            const std::span<const uint8_t> loaded = *request.loaded;
            set_version(s, {head, request.head_size},
                        loaded.size() > request.head_size ? loaded.subspan(request.head_size)
                                                          : std::span<const uint8_t>());
            keep(s, result.error, result);
        }
        close_save(s);
        return false;
    }
    SavePlan plan = plan_save(facts);
    bool ok = false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        switch (plan.action) {
        case SaveAction::refuse:
            result.error = plan.why;
            break;
        case SaveAction::keep:
            keep(s, plan.why, result);
            break;
        case SaveAction::drop:
            result.outcome = SaveOutcome::dropped;
            ok = true;
            break;
        case SaveAction::nothing:
            result.outcome = SaveOutcome::unchanged;
            ok = true;
            break;
        case SaveAction::replace: {
            bool refused = false;
            ok = replace(s, plan.backup, refused, result);
            if (!ok && refused) {
                // The step found what the facts could not tell: go in place.
                facts.folder_takes_files = false;
                plan = plan_save(facts);
                result.error.clear();
                continue;
            }
            if (!ok && result.outcome != SaveOutcome::replaced && keeps_failed(request))
                keep(s, result.error, result);
            break;
        }
        case SaveAction::rewrite_place:
            ok = rewrite(s, plan.backup, result);
            if (!ok && result.outcome != SaveOutcome::in_place && keeps_failed(request))
                keep(s, result.error, result);
            break;
        }
        break;
    }
    close_save(s);
    return ok;
}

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
    if (session_mark >= 0)
        file_close(session_mark);
    // A mark that cannot be had costs nothing but the warning.
    session_mark = file_open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (session_mark < 0)
        return true;
    if (file_flock(session_mark, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK)
        return true;
    file_close(session_mark);
    session_mark = -1;
    return false;
}

void reset_safe_save_state()
{
    if (session_mark >= 0)
        ::close(session_mark);
    session_mark = -1;
    reset_new_file_state();
}

static const StateReset registration{StateLayer::machine, reset_safe_save_state};

bool lock_exclusive(int fd)
{
    for (int waited = 0;;) {
        if (file_flock(fd, LOCK_EX | LOCK_NB) == 0)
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
