// The file operations of the program over POSIX, with the counting and the fault
// injection that tests and FILLEDIT_FAULT use (syntax in file_ops.h).
#include "machine/file_ops.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// The one fault that can be armed at a time. set_fault replaces it as a whole, count_operation
// consults it at each counted operation, and the all-zero value means that no fault is armed.
struct Fault {
    bool active;
    FileOpKind kind;
    // Counted from 1 within `kind`, or over all counted operations together when `kind` is
    // FILE_OP_ANY. Counting starts at the last reset_counts, not at program start.
    long nth;
    int error; // errno to fail with; 0 for a short transfer or a kill
    bool short_io;
    bool always;
    bool kill;             // SIGKILL at the operation: a crash at that point
    bool from_environment; // set by FILLEDIT_FAULT: its first hit is reported
};

Fault fault = {};
long fault_hits = 0;
// Slot FILE_OP_ANY holds the total and the other slots hold one kind each. Attempts are counted,
// not requests: a call retried after EINTR counts again.
long op_counts[FILE_OP_KINDS] = {};
bool environment_read = false;

struct NamedValue {
    const char* name;
    int value;
};

// Indexed by FileOpKind, so the order must match that enum: report_hit prints from it, and
// file_fault_parse casts the index of the name it finds back to a kind.
const char* const KIND_NAMES[FILE_OP_KINDS] = {
    "any",    "open",  "read",     "write",  "fsync",  "close", "rename",
    "fchmod", "fstat", "stat",     "unlink", "seek",   "dir",   "readlink",
    "fchown", "link",  "truncate", "lock",   "access", "xattr", "mkdir"};

// Used in both directions: file_fault_parse turns a name into its number, errno_name a number into
// its name. An error missing here can still be given, and is reported, as a decimal number.
const NamedValue ERRNO_NAMES[] = {
    {"ENOSPC", ENOSPC},   {"EIO", EIO},       {"EACCES", EACCES}, {"EPERM", EPERM},
    {"EROFS", EROFS},     {"EDQUOT", EDQUOT}, {"EFBIG", EFBIG},   {"ENOENT", ENOENT},
    {"ENOTDIR", ENOTDIR}, {"EISDIR", EISDIR}, {"EMFILE", EMFILE}, {"ENFILE", ENFILE},
    {"ENOMEM", ENOMEM},   {"EBADF", EBADF},   {"EEXIST", EEXIST}, {"EXDEV", EXDEV},
    {"EINVAL", EINVAL},   {"EINTR", EINTR},   {"EAGAIN", EAGAIN}, {"ENAMETOOLONG", ENAMETOOLONG},
    {"ELOOP", ELOOP}};

void reset_counts()
{
    fault_hits = 0;
    for (long& count : op_counts)
        count = 0;
}

void read_environment()
{
    if (environment_read)
        return;
    environment_read = true;
    const char* text = std::getenv("FILLEDIT_FAULT");
    if (text == nullptr || text[0] == '\0')
        return;
    if (!file_fault_parse(text)) {
        std::fprintf(stderr, "FILLEDIT_FAULT: cannot understand \"%s\"; no fault set\n", text);
        return;
    }
    // Set only after parsing, because set_fault builds a fresh Fault with this flag false. It
    // makes count_operation report the first hit, which a fault set by a test does not do.
    fault.from_environment = fault.active;
}

// What an operation works on, for the report of a hit: a path, a descriptor (named
// by what /proc says it is open on) or, for rename, both paths.
struct Target {
    const char* path;
    int fd;
    const char* to;
};

std::string describe(const Target& target)
{
    if (target.path != nullptr && target.to != nullptr)
        return std::string(target.path) + " -> " + target.to;
    if (target.path != nullptr)
        return target.path;
    if (target.fd >= 0) {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", target.fd);
        char name[4096];
        // The system call itself, not file_readlink: that one would go through count_operation
        // again and could hit the very fault being reported. readlink writes no terminating zero,
        // hence the string built from the length.
        ssize_t length = ::readlink(link, name, sizeof name - 1);
        if (length > 0)
            return std::string(name, static_cast<size_t>(length));
        return "descriptor " + std::to_string(target.fd);
    }
    return "?";
}

std::string errno_name(int error)
{
    for (const NamedValue& named : ERRNO_NAMES)
        if (named.value == error)
            return named.name;
    return std::to_string(error);
}

// The one line that tells whoever set FILLEDIT_FAULT that it hit, and where.
void report_hit(FileOpKind kind, const Target& target)
{
    // kill and short are looked at first, since both carry error 0, which would otherwise be
    // printed as a plain "0".
    std::string what = fault.kill ? "killed" : fault.short_io ? "short" : errno_name(fault.error);
    if (fault.always)
        what += ", and every later one";
    // The number is the count of the operation's own kind, not of the fault's. A fault on the
    // fifth operation of any kind may thus be reported as "write 2" when that operation was the
    // second write.
    std::fprintf(stderr, "filledit: FILLEDIT_FAULT hit: %s %ld (%s): %s\n", KIND_NAMES[kind],
                 op_counts[kind], describe(target).c_str(), what.c_str());
}

// At most one field is set. All of them zero tells the wrapper to make its call as asked.
struct Injection {
    int error;     // 0: do the call
    bool short_io; // do the call with fewer bytes
    bool kill;     // a write: write half of it, then die
};

[[noreturn]] void die()
{
    ::raise(SIGKILL);
    ::_exit(137); // not reached: SIGKILL cannot be caught
}

// Counts one operation of `kind` and says what the fault makes of it.
Injection count_operation(FileOpKind kind, Target target)
{
    // Has to come before the counting: parsing the variable resets the counts, so an operation
    // counted earlier would be lost and the fault would hit one operation late.
    read_environment();
    ++op_counts[FILE_OP_ANY];
    if (kind != FILE_OP_ANY)
        ++op_counts[kind];
    if (!fault.active)
        return {0, false, false};
    if (fault.kind != FILE_OP_ANY && fault.kind != kind)
        return {0, false, false};
    // Taken from the slot of the fault's kind, so a fault on FILE_OP_ANY is measured against the
    // total.
    long count = op_counts[fault.kind];
    // With nth 3, a single fault hits at count 3 only; with `always` it hits at 3, 4, 5 and so on.
    bool hit = fault.always ? count >= fault.nth : count == fault.nth;
    if (!hit)
        return {0, false, false};
    // Only reads and writes can be cut short. If the fault is on any operation and the nth turns
    // out to be an fstat, it passes untouched and is not counted as a hit; without `always` the
    // fault then has no effect.
    if (fault.short_io && kind != FILE_OP_READ && kind != FILE_OP_WRITE)
        return {0, false, false};
    ++fault_hits;
    // Only the first hit is reported, so that a fault with `always` does not fill standard error.
    if (fault.from_environment && fault_hits == 1)
        report_hit(kind, target);
    if (fault.kill) {
        // A crash in the middle of a write leaves part of it behind.
        if (kind == FILE_OP_WRITE)
            return {0, false, true};
        // Operations other than a write die here, before their system call is made. A write goes
        // back to file_write, which has the buffer it needs to leave half of it behind.
        die();
    }
    return {fault.short_io ? 0 : fault.error, fault.short_io, false};
}

size_t shortened(size_t size)
{
    // A size of 1 stays 1, so that shortening does not yield a count of 0, which reads as end of
    // file or as a failed write. Under `always`, 10 bytes written by file_write_all go as 5, 2, 1,
    // 1 and 1.
    return size > 1 ? size / 2 : size;
}

// Resets the counts as well, so `nth` is measured from this call. A kind out of range or an nth
// below 1 leaves no fault armed.
void set_fault(FileOpKind kind, long nth, int error, bool short_io, bool always, bool kill = false)
{
    environment_read = true; // a test's own fault wins over the environment
    reset_counts();
    fault = {};
    if (kind >= FILE_OP_KINDS || nth < 1)
        return;
    // The wrappers that retry on EINTR count each attempt, so an EINTR that came back every time
    // would keep them looping for good. Given once, it fails attempt n and lets attempt n + 1
    // through. A kill ends the process at its first hit anyway.
    if (error == EINTR || kill)
        always = false;
    fault = {true, kind, nth, error, short_io, always, kill, false};
}

// The cookie is the descriptor number itself cast to a pointer, so nothing is allocated or freed
// for it. Going through file_read means stream input is counted and can be made to fail too.
ssize_t stream_read(void* cookie, char* buffer, size_t size)
{
    return file_read(static_cast<int>(reinterpret_cast<intptr_t>(cookie)), buffer, size);
}

ssize_t stream_write(void* cookie, const char* buffer, size_t size)
{
    // stdio takes a short count as an error, so the whole buffer goes or nothing.
    int fd = static_cast<int>(reinterpret_cast<intptr_t>(cookie));
    return file_write_all(fd, buffer, size) ? static_cast<ssize_t>(size) : 0;
}

int stream_seek(void* cookie, off64_t* offset, int whence)
{
    // fopencookie wants the resulting position stored through `offset` and 0 returned, not the
    // position as lseek returns it.
    off_t result = file_lseek(static_cast<int>(reinterpret_cast<intptr_t>(cookie)),
                              static_cast<off_t>(*offset), whence);
    if (result < 0)
        return -1;
    *offset = result;
    return 0;
}

// The streams file_stream made, with their descriptors (a cookie stream has no fileno).
struct StreamFd {
    FILE* stream;
    int fd;
};
// Filled by file_stream and emptied by stream_close, so an entry lives as long as its stream is
// open. There is no lock around it.
std::vector<StreamFd> open_streams;

int stream_close(void* cookie)
{
    const int fd = static_cast<int>(reinterpret_cast<intptr_t>(cookie));
    // Found by descriptor, since that is all the cookie carries. The entry goes before the close
    // and whatever its result, so a number the system hands out again cannot match an old stream.
    open_streams.erase(std::remove_if(open_streams.begin(), open_streams.end(),
                                      [fd](const StreamFd& s) { return s.fd == fd; }),
                       open_streams.end());
    return file_close(fd) == 0 ? 0 : EOF;
}

} // namespace

int file_open(const char* path, int flags, mode_t mode)
{
    for (;;) {
        Injection injection = count_operation(FILE_OP_OPEN, {path, -1, nullptr});
        int result;
        if (injection.error != 0) {
            errno = injection.error;
            result = -1;
        } else {
            result = ::open(path, flags, mode);
        }
        // An interrupted call is repeated, whether the EINTR is real or injected. The count is
        // taken inside the loop, so the repeat is a new operation.
        if (result < 0 && errno == EINTR)
            continue;
        return result;
    }
}

ssize_t file_read(int fd, void* buffer, size_t size)
{
    for (;;) {
        Injection injection = count_operation(FILE_OP_READ, {nullptr, fd, nullptr});
        ssize_t result;
        if (injection.error != 0) {
            errno = injection.error;
            result = -1;
        } else {
            result = ::read(fd, buffer, injection.short_io ? shortened(size) : size);
        }
        if (result < 0 && errno == EINTR)
            continue;
        return result;
    }
}

ssize_t file_write(int fd, const void* buffer, size_t size)
{
    for (;;) {
        Injection injection = count_operation(FILE_OP_WRITE, {nullptr, fd, nullptr});
        ssize_t result;
        if (injection.kill) {
            // A single byte cannot be halved, since shortened(1) is 1 and would complete the
            // write; in that case nothing is written before the process dies.
            if (size > 1)
                (void)!::write(fd, buffer, shortened(size));
            die();
        }
        if (injection.error != 0) {
            errno = injection.error;
            result = -1;
        } else {
            result = ::write(fd, buffer, injection.short_io ? shortened(size) : size);
        }
        if (result < 0 && errno == EINTR)
            continue;
        return result;
    }
}

namespace {

// fsync or syncfs, counted as an fsync.
int counted_sync(int fd, int (*sync)(int))
{
    for (;;) {
        Injection injection = count_operation(FILE_OP_FSYNC, {nullptr, fd, nullptr});
        int result;
        if (injection.error != 0) {
            errno = injection.error;
            result = -1;
        } else {
            result = sync(fd);
        }
        if (result < 0 && errno == EINTR)
            continue;
        return result;
    }
}

} // namespace

int file_fsync(int fd)
{
    return counted_sync(fd, ::fsync);
}

int file_syncfs(int fd)
{
    // Flushes the whole file system that holds `fd`, not just this file. A fault on "fsync"
    // applies here as well.
    return counted_sync(fd, ::syncfs);
}

int file_close(int fd)
{
    Injection injection = count_operation(FILE_OP_CLOSE, {nullptr, fd, nullptr});
    int result = ::close(fd); // the descriptor is gone whatever close says
    // The descriptor has really been closed by now, so an injected failure does not leak it. errno
    // is set after the real close, which might have changed it. An injected EINTR ends as success,
    // by the rule below.
    if (injection.error != 0) {
        errno = injection.error;
        result = -1;
    }
    // On Linux an interrupted close has still closed the descriptor; retrying could
    // close someone else's.
    if (result < 0 && errno == EINTR)
        result = 0;
    return result;
}

int file_rename(const char* from, const char* to)
{
    Injection injection = count_operation(FILE_OP_RENAME, {from, -1, to});
    // As in the wrappers that follow, an injected error replaces the system call, so both names
    // are left as they were.
    if (injection.error != 0) {
        errno = injection.error;
        return -1;
    }
    return ::rename(from, to);
}

int file_fchmod(int fd, mode_t mode)
{
    Injection injection = count_operation(FILE_OP_FCHMOD, {nullptr, fd, nullptr});
    if (injection.error != 0) {
        errno = injection.error;
        return -1;
    }
    return ::fchmod(fd, mode);
}

int file_fstat(int fd, struct stat* info)
{
    Injection injection = count_operation(FILE_OP_FSTAT, {nullptr, fd, nullptr});
    if (injection.error != 0) {
        errno = injection.error;
        return -1;
    }
    return ::fstat(fd, info);
}

int file_stat(const char* path, struct stat* info)
{
    Injection injection = count_operation(FILE_OP_STAT, {path, -1, nullptr});
    if (injection.error != 0) {
        errno = injection.error;
        return -1;
    }
    return ::stat(path, info);
}

int file_lstat(const char* path, struct stat* info)
{
    // Shares its kind with file_stat: a fault on "stat" counts the calls of both together.
    Injection injection = count_operation(FILE_OP_STAT, {path, -1, nullptr});
    if (injection.error != 0) {
        errno = injection.error;
        return -1;
    }
    return ::lstat(path, info);
}

int file_unlink(const char* path)
{
    Injection injection = count_operation(FILE_OP_UNLINK, {path, -1, nullptr});
    if (injection.error != 0) {
        errno = injection.error;
        return -1;
    }
    return ::unlink(path);
}

off_t file_lseek(int fd, off_t offset, int whence)
{
    Injection injection = count_operation(FILE_OP_SEEK, {nullptr, fd, nullptr});
    if (injection.error != 0) {
        errno = injection.error;
        return -1;
    }
    return ::lseek(fd, offset, whence);
}

int file_fchown(int fd, uid_t owner, gid_t group)
{
    Injection injection = count_operation(FILE_OP_FCHOWN, {nullptr, fd, nullptr});
    if (injection.error != 0) {
        errno = injection.error;
        return -1;
    }
    return ::fchown(fd, owner, group);
}

int file_link(const char* from, const char* to)
{
    Injection injection = count_operation(FILE_OP_LINK, {from, -1, to});
    if (injection.error != 0) {
        errno = injection.error;
        return -1;
    }
    return ::link(from, to);
}

int file_ftruncate(int fd, off_t size)
{
    Injection injection = count_operation(FILE_OP_TRUNCATE, {nullptr, fd, nullptr});
    if (injection.error != 0) {
        errno = injection.error;
        return -1;
    }
    return ::ftruncate(fd, size);
}

// EINTR is handed back, not retried: dos_lock_shared takes it like a busy lock and tries again
// within its own time limit.
int file_flock(int fd, int operation)
{
    // Letting go of a lock is not counted: no fault may leave a lock held for good.
    if ((operation & LOCK_UN) != 0)
        return ::flock(fd, operation);
    Injection injection = count_operation(FILE_OP_LOCK, {nullptr, fd, nullptr});
    if (injection.error != 0) {
        errno = injection.error;
        return -1;
    }
    return ::flock(fd, operation);
}

int file_access(const char* path, int mode)
{
    Injection injection = count_operation(FILE_OP_ACCESS, {path, -1, nullptr});
    if (injection.error != 0) {
        errno = injection.error;
        return -1;
    }
    // AT_EACCESS checks with the effective user and group, as an open would; plain access() uses
    // the real ones.
    return ::faccessat(AT_FDCWD, path, mode, AT_EACCESS);
}

int file_mkdir(const char* path, mode_t mode)
{
    Injection injection = count_operation(FILE_OP_MKDIR, {path, -1, nullptr});
    if (injection.error != 0) {
        errno = injection.error;
        return -1;
    }
    return ::mkdir(path, mode);
}

bool file_list_attributes(int fd, std::vector<std::string>& names)
{
    names.clear();
    Injection injection = count_operation(FILE_OP_XATTR, {nullptr, fd, nullptr});
    if (injection.error != 0) {
        errno = injection.error;
        return false;
    }
    // The size is asked first and the list fetched second, and it may grow in between. After four
    // such attempts the call gives up with ERANGE. All of this counts as one operation.
    for (int attempt = 0; attempt < 4; ++attempt) {
        ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0)
            return false;
        std::string list(static_cast<size_t>(size), '\0');
        // An empty list is not fetched, because a buffer size of 0 would only ask for the size
        // again.
        ssize_t got = size == 0 ? 0 : ::flistxattr(fd, list.data(), list.size());
        if (got < 0 && errno == ERANGE)
            continue; // grew meanwhile
        if (got < 0)
            return false;
        // The names lie end to end, each closed by a zero byte. For "user.a" and "user.b" `got` is
        // 14: the first ends at 6, the next starts at 7 and ends at 13, and `at` becomes 14.
        for (size_t at = 0; at < static_cast<size_t>(got);) {
            const size_t end = list.find('\0', at);
            if (end == std::string::npos)
                break;
            if (end > at)
                names.push_back(list.substr(at, end - at));
            at = end + 1;
        }
        return true;
    }
    errno = ERANGE;
    return false;
}

bool file_get_attribute(int fd, const std::string& name, std::vector<uint8_t>& value)
{
    Injection injection = count_operation(FILE_OP_XATTR, {nullptr, fd, nullptr});
    if (injection.error != 0) {
        errno = injection.error;
        return false;
    }
    for (int attempt = 0; attempt < 4; ++attempt) {
        ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
        if (size < 0)
            return false;
        value.assign(static_cast<size_t>(size), 0);
        ssize_t got = size == 0 ? 0 : ::fgetxattr(fd, name.c_str(), value.data(), value.size());
        if (got < 0 && errno == ERANGE)
            continue;
        if (got < 0)
            return false;
        // The value may have shrunk since its size was asked; this drops the zeros left at the
        // end.
        value.resize(static_cast<size_t>(got));
        return true;
    }
    errno = ERANGE;
    return false;
}

bool file_set_attribute(int fd, const std::string& name, const std::vector<uint8_t>& value)
{
    Injection injection = count_operation(FILE_OP_XATTR, {nullptr, fd, nullptr});
    if (injection.error != 0) {
        errno = injection.error;
        return false;
    }
    // Flags 0 create the attribute or replace the one already there.
    return ::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) == 0;
}

uint64_t file_size_limit()
{
    struct rlimit limit;
    // No limit, and a limit that cannot be read, both come out as UINT64_MAX.
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return UINT64_MAX;
    return uint64_t(limit.rlim_cur);
}

uid_t file_user()
{
    return ::geteuid();
}

gid_t file_group()
{
    return ::getegid();
}

bool file_in_group(gid_t gid)
{
    // Tested apart, because getgroups need not list the effective group.
    if (gid == ::getegid())
        return true;
    gid_t groups[256];
    // A failed getgroups returns -1, which becomes an empty list here and not a negative range for
    // the search.
    const int n = std::max(::getgroups(256, groups), 0);
    return std::find(groups, groups + n, gid) != groups + n;
}

bool file_readlink(const char* path, std::string& target)
{
    Injection injection = count_operation(FILE_OP_READLINK, {path, -1, nullptr});
    if (injection.error != 0) {
        errno = injection.error;
        return false;
    }
    std::string buffer(256, '\0');
    for (;;) {
        ssize_t length = ::readlink(path, buffer.data(), buffer.size());
        if (length < 0)
            return false;
        // readlink cuts a long target without saying so, so a result that fills the buffer may be
        // incomplete. A target of exactly 256 bytes is read again with 512 and accepted then.
        if (static_cast<size_t>(length) < buffer.size()) {
            target.assign(buffer.data(), static_cast<size_t>(length));
            return true;
        }
        if (buffer.size() >= (1u << 20)) {
            errno = ENAMETOOLONG;
            return false;
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool file_list_dir(const char* path, std::vector<std::string>& names)
{
    Injection injection = count_operation(FILE_OP_DIR, {path, -1, nullptr});
    if (injection.error != 0) {
        errno = injection.error;
        return false;
    }
    names.clear();
    DIR* dir = ::opendir(path);
    if (dir == nullptr)
        return false;
    for (;;) {
        // readdir returns null both at the end and on an error; only errno, cleared before each
        // call, tells them apart.
        errno = 0;
        struct dirent* entry = ::readdir(dir);
        if (entry == nullptr)
            break;
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        names.emplace_back(entry->d_name);
    }
    // Kept because closedir may change errno.
    int saved = errno;
    ::closedir(dir);
    if (saved != 0) {
        errno = saved;
        return false;
    }
    return true;
}

// A count below `size` means the end of the file was reached. After an error the result is -1,
// even if some bytes have already been put in the buffer.
ssize_t file_read_full(int fd, void* buffer, size_t size)
{
    auto* bytes = static_cast<unsigned char*>(buffer);
    size_t done = 0;
    while (done < size) {
        ssize_t got = file_read(fd, bytes + done, size - done);
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

bool file_write_all(int fd, const void* buffer, size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    size_t done = 0;
    while (done < size) {
        ssize_t put = file_write(fd, bytes + done, size - done);
        if (put < 0)
            return false;
        // Without this, a write that takes nothing and reports no error would repeat for ever.
        if (put == 0) {
            errno = EIO;
            return false;
        }
        done += static_cast<size_t>(put);
    }
    return true;
}

FILE* file_stream(int fd, const char* mode)
{
    cookie_io_functions_t functions = {stream_read, stream_write, stream_seek, stream_close};
    FILE* stream =
        ::fopencookie(reinterpret_cast<void*>(static_cast<intptr_t>(fd)), mode, functions);
    // From here on fclose closes the descriptor, through stream_close. When no stream could be
    // made, it still belongs to the caller, as open_stream in dos_file.cpp expects.
    if (stream != nullptr)
        open_streams.push_back({stream, fd});
    return stream;
}

int file_stream_descriptor(FILE* stream)
{
    for (const StreamFd& s : open_streams)
        if (s.stream == stream)
            return s.fd;
    // A stream that file_stream did not make; dos_lock_shared then has nothing to lock and answers
    // true.
    return -1;
}

void file_take_size_limit_as_error()
{
    // By default this signal kills the process when a write passes the file size limit; ignored,
    // the write fails with EFBIG and can be handled.
    std::signal(SIGXFSZ, SIG_IGN);
}

void file_guard_standard_descriptors()
{
    // Were one of these closed, the next file opened could get its number, and messages for
    // standard error would land in that file. Going upwards makes `fd` the lowest free number when
    // it is opened.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // The lowest free descriptor is the closed one, and stays open for the run.
        int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd)
            ::close(opened); // someone raced us to it: it is open now either way
    }
}

void file_fault_set(FileOpKind kind, long nth, int error, bool always)
{
    set_fault(kind, nth, error, false, always);
}

void file_fault_short(FileOpKind kind, long nth, bool always)
{
    set_fault(kind, nth, 0, true, always);
}

void file_fault_kill(FileOpKind kind, long nth)
{
    set_fault(kind, nth, 0, false, false, true);
}

void file_fault_clear()
{
    // Marked as read, so that the next operation does not bring the environment's fault back after
    // a clear.
    environment_read = true;
    reset_counts();
    fault = {};
}

bool file_fault_parse(const char* text)
{
    // Cleared first, so text that is refused leaves no fault armed. "write:3:ENOSPC:always" makes
    // the third write and all later ones fail with ENOSPC.
    file_fault_clear();
    if (text == nullptr)
        return false;
    // Split into at most five fields; a longer value is malformed.
    std::string fields[5];
    int field_count = 1;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == ':') {
            if (field_count == 5)
                return false;
            ++field_count;
        } else {
            fields[field_count - 1] += *p;
        }
    }
    if (field_count < 3 || field_count > 4)
        return false;
    bool always = false;
    if (field_count == 4) {
        if (fields[3] != "always" && fields[3] != "once")
            return false;
        always = fields[3] == "always";
    }
    int kind = -1;
    for (int k = 0; k < FILE_OP_KINDS; ++k)
        if (fields[0] == KIND_NAMES[k])
            kind = k;
    if (kind < 0)
        return false;
    // Nine digits give at most 999999999, which fits even a 32-bit long.
    if (fields[1].empty() || fields[1].size() > 9)
        return false;
    long nth = 0;
    for (char c : fields[1]) {
        if (c < '0' || c > '9')
            return false;
        nth = nth * 10 + (c - '0');
    }
    if (nth < 1)
        return false;
    // Accepted for all kinds. A fourth field is checked above but makes no difference, as a kill
    // happens once.
    if (fields[2] == "kill") {
        file_fault_kill(static_cast<FileOpKind>(kind), nth);
        return true;
    }
    if (fields[2] == "short") {
        if (kind != FILE_OP_ANY && kind != FILE_OP_READ && kind != FILE_OP_WRITE)
            return false;
        file_fault_short(static_cast<FileOpKind>(kind), nth, always);
        return true;
    }
    int error = 0;
    for (const NamedValue& named : ERRNO_NAMES)
        if (fields[2] == named.name)
            error = named.value;
    // Not a name from the table, so it must be a decimal errno of up to four digits: "28" gives 2,
    // then 28. Zero is refused, because an Injection with error 0 means that the call is made.
    if (error == 0) {
        if (fields[2].empty() || fields[2].size() > 4)
            return false;
        for (char c : fields[2]) {
            if (c < '0' || c > '9')
                return false;
            error = error * 10 + (c - '0');
        }
        if (error == 0)
            return false;
    }
    file_fault_set(static_cast<FileOpKind>(kind), nth, error, always);
    return true;
}

long file_fault_hits()
{
    return fault_hits;
}

long file_op_count(FileOpKind kind)
{
    return kind < FILE_OP_KINDS ? op_counts[kind] : 0;
}
