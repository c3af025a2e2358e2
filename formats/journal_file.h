// The session journal's file: what the editor had loaded (the library and course files
// as read, whole) and, record by record, each change that reached the library or the
// Current Fills since. Every record carries its length and a hash, so that a journal
// cut off by a crash is read up to its last whole record and never further. Pure: bytes
// in, records out.
//
// Layout: the 16 bytes "FILLEDIT-JOURNAL", then records. A record is its payload's
// length (4 bytes, low byte first), its type (1 byte), the payload, and the CRC-32
// (4 bytes) of type and payload. The first record is the head; the others are splices of
// the library (from pattern `start`, `removed` patterns give way to the `inserted` ones,
// leaving `count` patterns) and the fifteen Current Fills as they now are.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/course_head.h"
#include "formats/fill_pattern.h"

constexpr uint32_t JOURNAL_VERSION = 1;

// What a journal begins with: who wrote it and the files as that run loaded them.
struct JournalHead {
    uint32_t pid = 0;
    int64_t started = 0;                   // seconds since 1970, UTC
    std::string host;                      // the machine's name
    std::string library_path, course_path; // full host paths, links followed
    // The files as loaded. A file too big to keep whole keeps its head only (false):
    // its version is then rebuilt over the file as it is on disk.
    std::vector<uint8_t> library_base, course_base;
    bool library_whole = true, course_whole = true;
};

// The file's first bytes and its head record.
std::vector<uint8_t> encode_journal_start(const JournalHead& head);
// One change of the library: patterns [start, start + removed) of the journal's last
// state give way to `inserted`, leaving `count` patterns.
std::vector<uint8_t> encode_journal_splice(uint16_t start, uint16_t removed,
                                           std::span<const FillPattern> inserted, uint16_t count);
// The fifteen Current Fills as they now are.
std::vector<uint8_t> encode_journal_fills(const FillPattern (&fills)[CURRENT_FILL_COUNT]);

// A journal read back: its head, and the library and Current Fills after its last
// whole record.
struct JournalReplay {
    bool has_head = false; // false: cut off before its head was whole (nothing committed)
    JournalHead head;
    std::vector<FillPattern> library;
    CourseConfig course = {};
    size_t changes = 0;    // whole change records applied
    size_t whole_size = 0; // bytes up to the end of the last whole record
    bool torn = false;     // bytes after the last whole record (cut off, or unreadable)
};
// False with `error` when the head is whole but its files cannot be read (a damaged or
// foreign journal); a journal without a whole head is no error (has_head false).
bool replay_journal(std::span<const uint8_t> data, JournalReplay& out, std::string& error);

// The files as the journal's run last had them: the base with its head replaced (the
// library's count and patterns; the course's 736 bytes), as the editor's save writes them.
// `disk` stands in for the base where the base kept only its head.
std::vector<uint8_t> journal_library_version(const JournalReplay& replay,
                                             std::span<const uint8_t> disk = {});
std::vector<uint8_t> journal_course_version(const JournalReplay& replay,
                                            std::span<const uint8_t> disk = {});
// `base` with its first bytes replaced by `head` (longer than base: base grows).
std::vector<uint8_t> overlay_head(std::span<const uint8_t> base, std::span<const uint8_t> head);
