// DOS file names and files on the host. `\` separates folders, `X:` names a drive
// mapped by TALVO_DRIVE_X, and names are matched without regard to case; a new file
// gets its name as written. A path with `/` is a host path, taken as it stands.
// All file work of the program goes through the file operations below, so that a
// test can make any one of them fail.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "machine/safe_save.h"

// Host path of a DOS path. For an existing file or folder the case-insensitive match
// is found; otherwise the last component is kept as written (its folders must exist).
// False when the drive is not mapped or a folder on the way does not exist.
bool dos_resolve(const char* dos_path, std::string& host_path);
// Plain existence test (a folder passes).
bool dos_exists(const char* dos_path);
// fopen through dos_resolve; null when it cannot be opened. Only a regular file opens
// (a folder, FIFO or device is refused at once, without waiting). `identity`, when
// given, records what was opened, for dos_save's check.
FILE* dos_fopen(const char* dos_path, const char* mode, FileIdentity* identity = nullptr);

// The safe save of safe_save.h at a DOS path (symbolic links followed to the file).
bool dos_save(const char* dos_path, const SaveRequest& request, SaveResult& result);
// The host path that dos_save writes for `dos_path` (symbolic links followed to the
// file); false with `error`.
bool dos_save_target(const char* dos_path, std::string& target, std::string& error);
// Mends the file at `dos_path` when a rewrite of it in place was cut off (recovery.h),
// saying so on standard error after "PROGRAM: ".
void dos_repair(const char* dos_path, const char* program);
// Takes a shared lock on the file under a stream of dos_fopen's, so that no save of
// ours rewrites it in place while it is read, waiting a few seconds for one under way;
// false (errno EWOULDBLOCK) when it stays locked. dos_unlock lets go (fclose does too).
bool dos_lock_shared(FILE* stream);
void dos_unlock(FILE* stream);
// mark_session (safe_save.h) for the file at a DOS path; true when it cannot be told.
bool dos_mark_session(const char* dos_path);
// `dos_path` with its last name replaced by `leaf`: how a file beside it is named.
std::string dos_sibling(const char* dos_path, const std::string& leaf);

// Why a file could not be had, kept for the line that a start-up error writes on
// standard error: the DOS path as the program gave it and the reason (the system's,
// or which variable maps a drive that has none).
struct DosFailure {
    std::string path; // empty when nothing failed since the last successful open
    std::string reason;
};
// Why the last dos_fopen failed, read at once after it as errno is (a caller hands it
// on as the cause of its own failure, e.g. to fatal_error); a dos_fopen that succeeds
// clears it.
const DosFailure& dos_last_failure();
void dos_clear_failure();
