// New files made whole or not at all: a hidden temporary beside the place, written,
// synced and only then linked or renamed into its name; the names a file's companions
// get beside it (its backup, its side versions); and the clean-up of temporaries that
// a killed run of this program left. Every step goes through file_ops.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

// The bytes a new file gets: a head, then a tail (either may be empty).
struct Content {
    const uint8_t* head;
    size_t head_size;
    const uint8_t* tail;
    size_t tail_size;
};

// How a new file takes over from an old one: its owner and group, its mode, and the
// extended attributes (ACLs among them) of the file open at `attributes_of`.
struct Keep {
    bool owner; // give the file these ids
    uid_t uid;
    gid_t gid;
    mode_t mode;
    int attributes_of = -1; // -1: none to copy
};

// Why a temporary could not be written.
enum class TemporaryFailure : uint8_t {
    none,
    folder_refused,     // no file may be made in the folder (EACCES, EPERM, EROFS)
    owner_refused,      // the owner and group cannot be given
    attributes_refused, // the extended attributes (ACLs) cannot be copied
    other,              // errno says what
};

// A written temporary: its path, and a descriptor that holds its lock until it is
// placed or dropped, so that no clean-up takes it meanwhile.
struct Temporary {
    std::string path;
    int lock_fd = -1;
};

// Writes `content` to a new temporary file in `folder` named after `leaf` (see
// is_own_temporary), with `keep`, synced and closed (the close checked). False with
// errno (the temporary removed) and `failure` saying which step refused.
// With `sync` false the data is not synced here: the caller makes many temporaries,
// then syncs them all at once (sync_file_system) before it places any.
bool write_temporary(const std::string& folder, const std::string& leaf, const Content& content,
                     const Keep& keep, Temporary& temp, TemporaryFailure* failure = nullptr,
                     bool sync = true);

// Puts the temporary at `name` without ever taking a name another program made (a
// link; a rename only where the file system has no links and nothing is there now)
// and syncs the folder. False with errno (EEXIST: the name is taken). The temporary is
// gone afterwards either way.
// `placed`, when given, says whether the file took the name (the sync may still fail).
// With `sync` false the folder is not synced: the caller places many, then syncs the
// folder once.
bool place_new(Temporary& temp, const std::string& name, bool* placed = nullptr, bool sync = true);
// Renames the temporary over `name` (whatever is there) and syncs the folder. False
// with errno; the temporary is gone afterwards either way.
bool replace_with(Temporary& temp, const std::string& name, bool* placed = nullptr);
// A second name for the existing file `existing`: a temporary's name in `folder`
// (nothing written, no room taken). False with errno (no links on this file system).
bool link_temporary(const std::string& existing, const std::string& folder, const std::string& leaf,
                    Temporary& temp);
// Removes the temporary.
void drop_temporary(Temporary& temp);

// Makes sure a rename or link in `folder` survives a crash. File systems that cannot
// sync a folder say EINVAL; there is nothing more to do on them.
bool sync_folder(const std::string& folder);
// Puts every file of the file system that holds `folder` on disk, and waits: many
// temporaries written unsynced cost one sync, not one each.
bool sync_file_system(const std::string& folder);

// Whether `name` is a temporary of this program: ".LEAF.filledit-" sixteen hexadecimal
// digits ".tmp". No other program names its files so.
bool is_own_temporary(const std::string& name);

// Removes, once a run for each folder, the temporaries of this program that no live
// save holds: each writer holds a lock on its temporary for its whole life, so one
// whose lock can be taken was left by a run that died (on this machine or another,
// in any PID namespace). Only regular files of this user with an own temporary's name
// go; any other file, or one that cannot be locked, stays.
void remove_stale_temporaries(const std::string& folder);
// Forgets which folders were cleaned (a new run in the same process).
void reset_new_file_state();

// The umask's mode for a new file (0666 less the mask).
mode_t new_file_mode();

// The names beside NAME.EXT: NAME.xBK, the one backup; NAME.x01 to NAME.x99, versions
// kept beside (x: the first letter of the extension, in its case; no extension: BAK
// and 001...). Library and course files never share one.
constexpr int MOST_SIDE_NAMES = 99;
std::string backup_name(const std::string& leaf);
std::string side_name(const std::string& leaf, int number);
// Whether `leaf` is itself a backup or a side version by those names (NAME.xBK,
// NAME.x00 to NAME.x99): its own backup would be another file's.
bool is_companion_name(const std::string& leaf);

// Path helpers.
std::string folder_of(const std::string& path);
std::string name_of(const std::string& path);
std::string join_path(const std::string& folder, const std::string& name);
