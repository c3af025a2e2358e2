// A file of the editor's as it was loaded (the library, the course file), and the one
// save of both: this session's head over the file, the rest as it was loaded, only
// while the file is still the one loaded (or holds the same bytes); otherwise, or when
// it cannot be written, this session's version is kept beside it or recovered, and the
// message says where.
#pragma once
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "machine/dos_file.h"
#include "machine/safe_save.h"

struct LoadedFile {
    std::string dos_path;       // as the program names it
    FileIdentity identity;      // the file opened
    std::vector<uint8_t> bytes; // the whole file as loaded
    int read_error = 0;         // errno of a read that failed (the bytes are then partial)
    DosFailure failure;         // why it could not be opened, when it could not
};

// Opens the file at `dos_path` ("rb", or "r+b" to keep it open as the library is) and
// reads it whole into `file`, under a shared lock (so that no rewrite in place of ours
// is read half-done), after mending a rewrite that a crash cut off. The stream is left
// at the file's start, unlocked. Null as dos_fopen (also when the lock stays taken for
// seconds), with why in `failure`; a failed read leaves `read_error` set and the stream open.
FILE* open_loaded_file(const char* dos_path, const char* mode, LoadedFile& file);

// What became of a save of a loaded file.
struct LoadedSave {
    bool saved = false; // the file holds this session's version (or rightly another's)
    bool kept = false;  // this session's version is on disk: in the file, beside or recovered
    std::string error;  // why not saved, with where this version went
};

// Saves `head` over `file`, backing up the old one; the bytes beyond the head are
// those loaded with `tail_as_loaded` (the library, whose file the original kept open),
// else those the file holds (the course file). `what` names the file in the message
// ("library", "course file"). A note of the save (a backup that went elsewhere,
// a torn file put back) is said on standard error.
LoadedSave save_loaded_file(const LoadedFile& file, std::span<const uint8_t> head, const char* what,
                            bool tail_as_loaded);
