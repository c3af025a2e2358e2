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
    // and a version kept beside or recovered records them as its base.
    const std::vector<uint8_t>* loaded = nullptr;
    // The bytes beyond the head come from `loaded` (the library: as the original's file
    // stayed open), else from the file as it is (the course file).
    bool tail_as_loaded = false;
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

// What save_file knows of the file before it acts, and what it decides from that.
struct SaveFacts {
    bool exists = false;         // a regular file is there (and was read)
    bool held_elsewhere = false; // another program kept it locked for seconds
    bool create_only = false;
    bool expected_known = false;    // the caller said what the file was when read
    bool expected_exists = false;   // ... and that it existed then
    bool same_as_read = true;       // it is still that file, or holds the same bytes
    bool changed = true;            // this version differs from what was read
    bool already_holds = false;     // the file holds exactly this version now
    mode_t mode = 0;                // the file's mode
    bool no_write_bit = false;      // mode without any write bit (read-only, for root too)
    bool may_not_write = false;     // this user may not write it
    bool backup = false;            // a backup is asked for
    bool companion = false;         // the file is itself a backup or side version by name
    bool linked = false;            // it has other names (hard links)
    bool owner_kept = true;         // a new file can be given its owner and group
    bool folder_takes_files = true; // a new file can be made in its folder
    bool attributes_kept = true;    // its extended attributes (ACLs) can be copied
};

enum class SaveAction : uint8_t {
    refuse,        // nothing written; `why` says why (no version to keep)
    keep,          // this version is kept beside (or recovered); `why` says why
    drop,          // another program's version stands, and this one holds nothing new
    nothing,       // the file holds it already
    replace,       // a new file renamed (or, when there was none, linked) into place
    rewrite_place, // written over the file in place, after a record of the old bytes
};

enum class BackupWay : uint8_t {
    none,      // no backup
    beside,    // NAME.xBK beside it (the old file itself moved there where it can be)
    recovered, // in the recovery folder: its backup name is another file's
};

struct SavePlan {
    SaveAction action = SaveAction::refuse;
    BackupWay backup = BackupWay::none;
    std::string why; // for refuse and keep
};

// What to do, given what was loaded and what is on disk.
SavePlan plan_save(const SaveFacts& facts);

// Forgets what the save keeps for the run (the session mark, the folders cleaned).
void reset_safe_save_state();
