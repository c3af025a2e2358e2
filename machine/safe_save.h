// Saving a file so that nothing is lost when others touch it too: the file is
// replaced only when it is still the one that was read, never half-written, with its
// owner, group, mode and hard links kept, one generation of backup beside it, and,
// when it cannot be written over, the new version kept beside it under a name that
// DOS tools can read. Works on host paths; every step goes through file_ops.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/stat.h>

// What a file was when it was read, to tell at the save whether another program
// changed, replaced or removed it meanwhile.
struct FileIdentity {
    bool known = false; // false: nothing recorded, no check at the save
    bool exists = false;
    uint64_t device = 0, inode = 0, size = 0;
    int64_t modified_s = 0, modified_ns = 0;
};
FileIdentity identity_of(const struct stat& info);
// A running hash (FNV-1a, 64 bits) of bytes, to tell later whether a version changed
// without keeping a copy of it: start with CONTENT_HASH_START.
constexpr uint64_t CONTENT_HASH_START = 14695981039346656037ull;
uint64_t content_hash(const void* bytes, size_t size, uint64_t hash = CONTENT_HASH_START);
bool same_identity(const FileIdentity& a, const FileIdentity& b);

struct SaveRequest {
    const void* head = nullptr;
    size_t head_size = 0;
    // Where the bytes beyond the head come from: this stream (the file as it was
    // loaded), else the file itself. With `whole`, there are none: the file becomes
    // exactly the head.
    FILE* old_stream = nullptr;
    bool whole = false;
    // The file as it was read; null: replace whatever is there.
    const FileIdentity* expected = nullptr;
    // Whether this version differs from what was read: when another program changed
    // the file meanwhile, an unchanged version has nothing to keep and is dropped.
    bool changed = true;
    bool backup = false;      // keep the old file as NAME.xBK (x: the extension's first letter)
    bool create_only = false; // make a new file; one that is there is left alone (EEXIST)
    // A descriptor of the file on which the caller holds an exclusive flock (fillib,
    // over its read-modify-write); -1: the save takes the lock itself.
    int locked_fd = -1;
};

enum class SaveOutcome : uint8_t {
    replaced,  // the new version took the old one's place (or the file was made)
    in_place,  // rewritten in place, after a whole copy of the old one was on disk
    unchanged, // the file already held exactly this: nothing written
    dropped,   // another program changed the file, and this version had nothing new
    beside,    // not written over: this version is in `beside` (error says why)
    failed,    // nothing written (error says why); the old file is as it was
};

struct SaveResult {
    SaveOutcome outcome = SaveOutcome::failed;
    std::string error;  // why the file was not written over
    std::string beside; // host path of this version when kept beside
};

// Saves `target` (a host path, links already followed) as `request` says. True when
// the file now holds this version (or rightly keeps another's); false with `result`
// saying why and where this version went.
bool save_file(const std::string& target, const SaveRequest& request, SaveResult& result);

// Opens the file at `path` for reading and takes the exclusive lock on it, making sure
// that the path still names the file locked (another save may have renamed a new one
// over it meanwhile). -1 with errno (EWOULDBLOCK: the lock stayed taken).
int open_locked(const std::string& path);

// Marks the folder of `path` as worked on by this session for the rest of the run (a
// flock on the folder, which no save takes). False when another session holds the mark:
// two sessions then share the file, and the later save of a changed file goes beside.
bool mark_session(const std::string& path);

// Takes an exclusive flock on `fd`, waiting up to a few seconds for another holder;
// false (errno EWOULDBLOCK) when it stays taken. A dead holder's lock is gone with it.
bool lock_exclusive(int fd);

// The names beside NAME.EXT: NAME.xBK, the one backup; NAME.x01 to NAME.x99, versions
// kept beside (x: the first letter of the extension, in its case; no extension: BAK
// and 001...). Library and course files never share one.
std::string backup_name(const std::string& leaf);
std::string side_name(const std::string& leaf, int number);

// Path helpers shared with the DOS file layer.
std::string folder_of(const std::string& path);
std::string name_of(const std::string& path);
std::string join_path(const std::string& folder, const std::string& name);
