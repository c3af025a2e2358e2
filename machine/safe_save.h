// Saving a file so that nothing is lost when others touch it too: the file is
// replaced only when it is still the one that was read (or holds the same bytes),
// never half-written, with its owner, group, mode, extended attributes and hard links
// kept, one generation of backup beside it, and, when it cannot be written over, the
// new version kept beside it under a name that DOS tools can read, else in the
// recovery folder (recovery.h). Works on host paths; every step goes through file_ops.
//
// The save is a plan and its steps: plan_save decides from what is known of the file
// (SaveFacts) what to do; save_file gathers those facts, asks the plan, and carries it
// out, asking again when a step finds the folder or the owner refused.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "machine/new_file.h"
#include "machine/recovery.h"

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
    // The file's bytes as they were read, when the caller kept them: a file that still
    // holds exactly these (only its time changed) is no change of another program's,
    // and a version kept beside or recovered records them as its base. With `loaded`
    // and no `old_stream`, the bytes beyond the head come from them.
    const std::vector<uint8_t>* loaded = nullptr;
    bool backup = false;      // keep the old file as NAME.xBK (x: the extension's first letter)
    bool create_only = false; // make a new file; one that is there is left alone (EEXIST)
    // A descriptor of the file on which the caller holds an exclusive flock (fillib,
    // over its read-modify-write); -1: the save takes the lock itself.
    int locked_fd = -1;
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

// Forgets what the save keeps for the run (the session mark, the folders cleaned).
void reset_safe_save_state();
