// The file operations of the program: a thin layer over the POSIX calls through which
// every open, read, write, fsync, close, rename and the rest pass, so that a test (or
// the FILLEDIT_FAULT variable) can make any one of them fail.
//
// Each call counts as one operation of its kind. A read or write that is interrupted
// (EINTR) is retried, and the retry counts again. file_read_full and file_write_all
// loop over short transfers: a short write is not an error, a write that returns 0 or
// -1 is.
//
// Fault injection. One fault at a time: the Nth operation of a kind (or of any kind)
// fails with a given errno, once or on every operation from then on; or, for reads
// and writes, it transfers fewer bytes than asked (half, at least one). Operations are
// counted from the moment the fault is set.
//
// FILLEDIT_FAULT, read once before the first file operation of the run:
//
//     KIND:N:ERROR[:always]      the Nth operation of KIND fails with ERROR
//     KIND:N:short[:always]      the Nth read or write of KIND is short
//     KIND:N:kill                the process is killed (SIGKILL) at the Nth operation
//                                of KIND, as a crash there would: a write writes the
//                                first half of its bytes, any other operation is not done
//
//   KIND   any open read write fsync close rename fchmod fstat stat unlink seek dir
//          readlink fchown link truncate lock access xattr mkdir
//   N      1, 2, ... (counted over the kind; over all operations for `any`)
//   ERROR  ENOSPC EIO EACCES EPERM EROFS EDQUOT EFBIG ENOENT ENOTDIR EISDIR EMFILE
//          ENFILE ENOMEM EBADF EEXIST EXDEV EINVAL EINTR EAGAIN ENAMETOOLONG ELOOP,
//          or a number
//   always every operation of KIND from the Nth on (EINTR is always once: it is
//          retried, and would never end)
//
//   e.g. `write:3:ENOSPC`, `any:5:EIO:always`, `write:2:short`, `rename:1:EACCES`,
//   `fsync:2:kill`.
//   A value that cannot be understood is reported on standard error and ignored.
//   An injected failure of close still closes the descriptor, as Linux does.
//   The first time a fault set this way hits, a line on standard error says so:
//       filledit: FILLEDIT_FAULT hit: write 3 (/the/file): ENOSPC
//   naming the kind, its count, the file (or "FROM -> TO" for rename) and what was
//   done; a run without that line never reached the Nth operation.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

enum FileOpKind : uint8_t {
    FILE_OP_ANY,
    FILE_OP_OPEN,
    FILE_OP_READ,
    FILE_OP_WRITE,
    FILE_OP_FSYNC,
    FILE_OP_CLOSE,
    FILE_OP_RENAME,
    FILE_OP_FCHMOD,
    FILE_OP_FSTAT,
    FILE_OP_STAT, // stat and lstat
    FILE_OP_UNLINK,
    FILE_OP_SEEK,
    FILE_OP_DIR, // listing a folder
    FILE_OP_READLINK,
    FILE_OP_FCHOWN,
    FILE_OP_LINK,
    FILE_OP_TRUNCATE,
    FILE_OP_LOCK,   // flock
    FILE_OP_ACCESS, // faccessat
    FILE_OP_XATTR,  // listing, reading and setting extended attributes
    FILE_OP_MKDIR,
    FILE_OP_KINDS
};

// The calls, with the results and errno of their POSIX namesakes.
int file_open(const char* path, int flags, mode_t mode = 0);
ssize_t file_read(int fd, void* buffer, size_t size);
ssize_t file_write(int fd, const void* buffer, size_t size);
int file_fsync(int fd);
// syncfs: every file of the file system that holds fd on disk at once (counted as an
// fsync).
int file_syncfs(int fd);
int file_close(int fd);
int file_rename(const char* from, const char* to);
int file_fchmod(int fd, mode_t mode);
int file_fstat(int fd, struct stat* info);
int file_stat(const char* path, struct stat* info);
int file_lstat(const char* path, struct stat* info);
int file_unlink(const char* path);
off_t file_lseek(int fd, off_t offset, int whence);
int file_fchown(int fd, uid_t owner, gid_t group);
int file_link(const char* from, const char* to);
int file_ftruncate(int fd, off_t size);
int file_flock(int fd, int operation); // LOCK_UN is neither counted nor failed
// faccessat(AT_FDCWD, path, mode, AT_EACCESS): what this user may do with `path`.
int file_access(const char* path, int mode);
int file_mkdir(const char* path, mode_t mode);
// The extended attributes of a file (its ACLs are two of them): their names, one
// value, and setting one. False with errno (ENOTSUP where the file system has none).
bool file_list_attributes(int fd, std::vector<std::string>& names);
bool file_get_attribute(int fd, const std::string& name, std::vector<uint8_t>& value);
bool file_set_attribute(int fd, const std::string& name, const std::vector<uint8_t>& value);
// Who this process is, for the checks of owner and group: the effective ids, and
// whether `gid` is one of its groups. Not counted: they cannot fail.
uid_t file_user();
// The largest file this process may write (ulimit -f); UINT64_MAX without a limit.
uint64_t file_size_limit();
gid_t file_group();
bool file_in_group(gid_t gid);
// The target of a symbolic link; false with errno.
bool file_readlink(const char* path, std::string& target);
// The names in a folder, without "." and ".."; false with errno.
bool file_list_dir(const char* path, std::vector<std::string>& names);

// Reads until `size` bytes or the end of the file: the count read, or -1.
ssize_t file_read_full(int fd, void* buffer, size_t size);
// Writes all `size` bytes; false with errno (EIO for a write that wrote nothing).
bool file_write_all(int fd, const void* buffer, size_t size);

// A stdio stream over `fd` whose reads, writes, seeks and close go through this
// layer; fclose closes `fd`. Null (fd left open) when no stream can be made.
FILE* file_stream(int fd, const char* mode);
// The descriptor under a stream that file_stream made; -1 for any other.
int file_stream_descriptor(FILE* stream);

// Makes a file-size limit (ulimit -f) a failed write (EFBIG) rather than the death of
// the process by SIGXFSZ. Called first thing by each program.
void file_take_size_limit_as_error();

// Opens /dev/null onto whichever of standard input, output and error is closed, so
// that no file the program opens later becomes descriptor 0, 1 or 2 (and takes its
// messages). Called first thing by each program.
void file_guard_standard_descriptors();

// Fault control.
void file_fault_set(FileOpKind kind, long nth, int error, bool always = false);
void file_fault_short(FileOpKind kind, long nth, bool always = false);
// The Nth operation of `kind` kills the process with SIGKILL (a write after writing
// half of its bytes; any other operation before it is done).
void file_fault_kill(FileOpKind kind, long nth);
void file_fault_clear();
// Sets the fault from FILLEDIT_FAULT syntax; false (no fault set) when malformed.
bool file_fault_parse(const char* text);
// How many operations the fault has hit since it was set.
long file_fault_hits();
// Operations of a kind since the fault was last set or cleared.
long file_op_count(FileOpKind kind);
