// Where a version of a file goes when it cannot go over the file: beside it under the
// first free side name (NAME.x01 ... NAME.x99), else in this user's recovery folder
// $XDG_STATE_HOME/filledit/recovered/ under a name that says which file and when, with
// a record of the file's full path. Each version kept so records the version it started
// from (its base), for a later three-way merge. And the record of an in-place rewrite
// under way, so that one cut off by a crash is found and undone at the next start or
// save. Works on host paths; every step goes through file_ops.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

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
    std::string error;      // why the file was not written over
    std::string beside;     // host path of this version when kept beside or recovered
    bool recovered = false; // `beside` is in the recovery folder, not the file's own
    // Said on standard error even when the save succeeded: where the old version went
    // when its backup could not be had, a torn file put back.
    std::string note;
};

// The recovery folder, "$XDG_STATE_HOME/filledit/recovered" ($HOME/.local/state when
// XDG_STATE_HOME is unset or not absolute; the password file's home when HOME is
// neither), made on demand with mode 0700. Its two last folders must be real folders
// (no symbolic links) of this user that no one else may write; "" when they are not,
// or cannot be made.
std::string recovery_folder();
// $XDG_STATE_HOME/filledit/NAME, with the same rules (made with mode 0700 when `make`);
// "" when it cannot be had safely.
std::string state_subfolder(const char* name, bool make);

// Keeps `bytes`, a version of the file `target`, beside it under the first free side
// name, or, where that cannot be (no room, no names left, no permission), in the
// recovery folder as NAME.YYYY-MM-DDTHH-MM-SS[-N] (local time) with NAME...origin
// beside it, a line saying the file's full path. Written whole or not at all (a synced
// temporary linked into a free name). `base`: the version this one started from,
// recorded by record_base. True with result.outcome beside and result.beside the full
// path; false with result.error saying why it is kept nowhere.
bool keep_version(const std::string& target, std::span<const uint8_t> bytes,
                  std::span<const uint8_t> base, SaveResult& result);
// The same, straight to the recovery folder (for a version that may not go beside).
bool keep_recovered(const std::string& target, std::span<const uint8_t> bytes,
                    std::span<const uint8_t> base, SaveResult& result);

// The bases: $XDG_STATE_HOME/filledit/bases/KEY holds the version that the version
// with key KEY (version_key) started from. record_base keeps `base` for `version`
// (a base already kept for it stays); find_base gives it back.
std::string version_key(std::span<const uint8_t> version); // SHA-256, 64 hex digits
bool record_base(std::span<const uint8_t> version, std::span<const uint8_t> base);
bool find_base(std::span<const uint8_t> version, std::vector<uint8_t>& base);

// An in-place rewrite under way. begin_rewrite keeps the whole old file and what the
// new one will be in $XDG_STATE_HOME/filledit/rewrites/ (synced) before the first byte
// goes over the file; end_rewrite removes that record once the new bytes are synced.
// False with `error` when no record can be kept: then the file is not rewritten.
struct RewriteRecord {
    std::string path; // the record's own path; "" when none
};
bool begin_rewrite(const std::string& target, std::span<const uint8_t> old_bytes,
                   std::span<const uint8_t> new_bytes, RewriteRecord& record, std::string& error);
void end_rewrite(RewriteRecord& record);
// Finds a rewrite of `target` that a crash cut off and mends the file: when it holds
// neither the old nor the new bytes, the old ones are put back (or, where they cannot
// be, kept in the recovery folder). `note` says what was done, for standard error; ""
// when nothing was found. The caller holds no lock on the file.
void repair_interrupted_rewrite(const std::string& target, std::string& note);
