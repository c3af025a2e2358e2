// fillib's files: a library file (TALVO.FIL: a signed 16-bit count, then the patterns)
// or the fifteen Current Fills of a course file, loaded whole and written back through
// the program's safe save; and the soundness check of a library file.
#pragma once
#include "formats/course_head.h"
#include "formats/library_file.h"
#include "machine/safe_save.h"
#include <cstdint>
#include <string>
#include <vector>

// A library or a course's Current Fills, in memory.
struct PatternFile {
    std::string path;                  // as handed to the dos_* calls
    bool course;                       // the Current Fills of a course file
    std::vector<FillPattern> patterns; // a course: always fifteen
    CourseConfig course_head;          // a course: its first 736 bytes as read
    // The file as loaded, for the save's check that nobody else changed it meanwhile.
    FileIdentity identity;
    std::vector<FillPattern> as_loaded; // the patterns as loaded: did the command change any?
    int lock_fd = -1;                   // loaded to be changed: held locked until the program ends
};

// The path of a command-line argument for the dos_* calls: a host path. A bare name
// (no '/') gets "./" in front, so that it is not taken for a DOS name.
std::string host_argument(const std::string& argument);

// What check reports about a library file.
struct LibraryCheck {
    bool opened;         // false: `problem` says why
    uint64_t size;       // bytes in the file
    int32_t count;       // the count as the file holds it (0 for an empty file)
    bool sound;          // count within 0..MAX_LIBRARY_PATTERNS and all its patterns there
    std::string problem; // why it is not sound
    uint64_t tail;       // bytes beyond the last pattern (when sound)
    std::vector<uint8_t> tail_head; // the first bytes of the tail, at most 64 (when sound)
};
// `locked_here`: this run holds the file's lock (to change it), so no shared lock is taken.
LibraryCheck check_library_file(const std::string& path, bool locked_here = false);

// Loads a library (refused unless sound) or a course file's Current Fills (refused when
// it holds fewer than 736 bytes). False with a one-line `error`.
// With `to_change`, the file is locked (flock) first, waiting a few seconds for another
// program's change to end, and stays locked until fillib ends.
bool load_pattern_file(const std::string& path, bool course, PatternFile& file, std::string& error,
                       bool to_change = false);
// Writes the patterns back: a library's count and patterns over the head of its file,
// a course's 736-byte head with the new fills; what follows the head stays as it was.
// Only over the file loaded: when another program changed it meanwhile, or it may not
// be written, this version goes beside it (NAME.x01...) and the error says where. The
// old file is kept as NAME.xBK.
bool save_pattern_file(const PatternFile& file, std::string& error);
// A new library file holding `patterns`; refused when something exists at `path`.
bool create_library_file(const std::string& path, const std::vector<FillPattern>& patterns,
                         std::string& error);
// Replaces (or makes) the file at `path` with exactly `data`, by the same safe save;
// refused when `path` is the file `input` (compared by device and inode).
bool write_whole_file(const std::string& path, const std::vector<uint8_t>& data, std::string& error,
                      const FileIdentity* input = nullptr);
// The same for many files, in order, each `paths[i]` getting `data[i]`: those that do
// not exist yet are made at the cost of a few syncs in all (each written to a
// temporary, the temporaries synced at once, then each put at its name, which it takes
// only while no other program has; the folder synced once at the end), the others
// one by one as write_whole_file does. `written` gets each path once it holds its
// bytes; false at the first that cannot be written, with `error`.
bool write_whole_files(const std::vector<std::string>& paths,
                       const std::vector<const std::vector<uint8_t>*>& data, std::string& error,
                       const FileIdentity* input, std::vector<std::string>& written);
// Reads a whole file of at most `limit` bytes.
bool read_whole_file(const std::string& path, size_t limit, std::vector<uint8_t>& data,
                     std::string& error);
