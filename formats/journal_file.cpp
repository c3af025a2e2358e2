// The session journal's file (see journal_file.h): records written whole or read as
// cut off, and the replay of a journal's changes over the files it began with.
#include "formats/journal_file.h"

#include <algorithm>
#include <cstring>

#include "formats/crc32.h"
#include "formats/library_file.h"

namespace {

// Turns a session's starting files and its later edits into a log of checksummed records, and
// rebuilds the last state from such a log. The encoders fill a payload with the put helpers and
// wrap it in record(); the output of encode_journal_start must come first, since it holds the
// magic and the head. In replay_journal, next_record cuts out one verified record at a time, and
// read_head or apply_splice decodes it through a Reader. Order matters, because each splice is
// laid over the state the earlier ones left. The two version functions lay the replayed result
// over a file's bytes.
constexpr char MAGIC[16] = {'F', 'I', 'L', 'L', 'E', 'D', 'I', 'T',
                            '-', 'J', 'O', 'U', 'R', 'N', 'A', 'L'};
// Length, type and checksum: 9 bytes around the payload, and so the size of a record whose payload
// is empty.
constexpr size_t RECORD_OVERHEAD = 4 + 1 + 4;
// No journal of ours holds a record this big: two whole files of at most this much.
constexpr uint32_t MOST_RECORD = 1u << 30;

// These values are stored in the journal, so renumbering them would make existing journals
// unreadable under the same JOURNAL_VERSION.
enum RecordType : uint8_t { RECORD_HEAD = 1, RECORD_SPLICE = 2, RECORD_FILLS = 3 };

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put_bytes(std::vector<uint8_t>& out, std::span<const uint8_t> bytes)
{
    put32(out, static_cast<uint32_t>(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void put_text(std::vector<uint8_t>& out, const std::string& text)
{
    put_bytes(out, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

// The type byte is hashed first and its result handed to the second call, so both parts are
// covered without being joined in one buffer. Writer and reader share this function and so keep
// the same order.
uint32_t checksum(uint8_t type, std::span<const uint8_t> payload)
{
    return crc32_of(payload, crc32_of({&type, 1}));
}

std::vector<uint8_t> record(uint8_t type, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> out;
    out.reserve(payload.size() + RECORD_OVERHEAD);
    put32(out, static_cast<uint32_t>(payload.size()));
    out.push_back(type);
    out.insert(out.end(), payload.begin(), payload.end());
    put32(out, checksum(type, payload));
    return out;
}

// Reads little-endian fields from a payload; every read is checked against its end.
struct Reader {
    std::span<const uint8_t> data;
    size_t at = 0;
    // Once false it stays false, and each later read gives zero or an empty result. A caller can
    // therefore read a whole run of fields and test this once at the end.
    bool ok = true;

    uint64_t number(int bytes)
    {
        // As long as `at` starts within the data it never passes the end, since it moves only
        // after this test, so the subtraction cannot wrap.
        if (!ok || data.size() - at < size_t(bytes)) {
            ok = false;
            return 0;
        }
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= uint64_t(data[at + size_t(i)]) << (8 * i);
        at += size_t(bytes);
        return v;
    }
    // Returns a view into `data`, not a copy, so it is valid only while the underlying bytes live.
    std::span<const uint8_t> bytes(size_t n)
    {
        if (!ok || data.size() - at < n) {
            ok = false;
            return {};
        }
        auto s = data.subspan(at, n);
        at += n;
        return s;
    }
    std::vector<uint8_t> counted()
    {
        // If the length cannot be read, n is 0 and `ok` is already false, so bytes() hands back
        // nothing.
        const auto n = static_cast<size_t>(number(4));
        auto s = bytes(n);
        return {s.begin(), s.end()};
    }
    std::string text()
    {
        const auto b = counted();
        return {b.begin(), b.end()};
    }
};

// The next whole record at `at`: false when the data ends within it or its hash is wrong.
bool next_record(std::span<const uint8_t> data, size_t& at, uint8_t& type,
                 std::span<const uint8_t>& payload)
{
    // Needs `at` to be no greater than data.size(). With fewer than 9 bytes left, the subtraction
    // in the length test below would wrap.
    if (data.size() - at < RECORD_OVERHEAD)
        return false;
    Reader r{data, at};
    const auto length = static_cast<uint32_t>(r.number(4));
    // With 20 bytes left, a payload may take at most 20 - 9 = 11. A larger length means the record
    // was cut off or its length field is damaged.
    if (length > MOST_RECORD || data.size() - at - RECORD_OVERHEAD < length)
        return false;
    type = static_cast<uint8_t>(r.number(1));
    payload = r.bytes(length);
    const auto stored = static_cast<uint32_t>(r.number(4));
    if (!r.ok || stored != checksum(type, payload))
        return false;
    // The caller's position moves only for a verified record. `type` and `payload` may already
    // have been overwritten when this returns false.
    at = r.at;
    return true;
}

bool read_head(std::span<const uint8_t> payload, JournalHead& head)
{
    Reader r{payload};
    // The version is tested before anything else is read, because the layout of the following
    // fields depends on it.
    if (r.number(4) != JOURNAL_VERSION)
        return false;
    head.pid = static_cast<uint32_t>(r.number(4));
    head.started = static_cast<int64_t>(r.number(8));
    head.host = r.text();
    head.library_path = r.text();
    head.course_path = r.text();
    const uint64_t flags = r.number(1);
    head.library_whole = (flags & 1) != 0;
    head.course_whole = (flags & 2) != 0;
    head.library_base = r.counted();
    head.course_base = r.counted();
    // Bytes left over after the last field make the head invalid too, not only missing ones.
    return r.ok && r.at == payload.size();
}

// A splice over `library`; false (library unchanged) when it does not fit it.
bool apply_splice(std::span<const uint8_t> payload, std::vector<FillPattern>& library)
{
    Reader r{payload};
    const auto start = static_cast<size_t>(r.number(2));
    const auto removed = static_cast<size_t>(r.number(2));
    const auto inserted = static_cast<size_t>(r.number(2));
    const auto count = static_cast<size_t>(r.number(2));
    // `inserted` comes from 16 bits, so the product stays far below the range of size_t.
    auto patterns = r.bytes(inserted * LIBRARY_PATTERN_SIZE);
    // Everything is checked before the first change. `start` is compared first so that
    // library.size() - start cannot wrap. For 10 patterns, start 8, removed 2 and inserted 3 give
    // 11, which must equal the stored count; a mismatch shows that the splice was made for another
    // state.
    if (!r.ok || r.at != payload.size() || start > library.size() ||
        removed > library.size() - start || library.size() - removed + inserted != count ||
        count > size_t(MAX_LIBRARY_PATTERNS))
        return false;
    std::vector<FillPattern> added(inserted);
    decode_library_patterns(patterns, added.data(), inserted);
    const auto at = library.begin() + static_cast<std::ptrdiff_t>(start);
    library.erase(at, at + static_cast<std::ptrdiff_t>(removed));
    // The erase invalidated `at`, so the insert position is worked out again from begin().
    library.insert(library.begin() + static_cast<std::ptrdiff_t>(start), added.begin(),
                   added.end());
    return true;
}

} // namespace

std::vector<uint8_t> encode_journal_start(const JournalHead& head)
{
    std::vector<uint8_t> payload;
    put32(payload, JOURNAL_VERSION);
    put32(payload, head.pid);
    // The time is made unsigned before shifting, so a negative value is written as its two's
    // complement bytes, which read_head casts back.
    for (int i = 0; i < 8; ++i)
        payload.push_back(static_cast<uint8_t>(static_cast<uint64_t>(head.started) >> (8 * i)));
    put_text(payload, head.host);
    put_text(payload, head.library_path);
    put_text(payload, head.course_path);
    // Bit 0 stands for the library and bit 1 for the course, as read_head takes them apart.
    payload.push_back(
        static_cast<uint8_t>((head.library_whole ? 1 : 0) | (head.course_whole ? 2 : 0)));
    put_bytes(payload, head.library_base);
    put_bytes(payload, head.course_base);
    std::vector<uint8_t> out(MAGIC, MAGIC + sizeof MAGIC);
    const std::vector<uint8_t> r = record(RECORD_HEAD, payload);
    out.insert(out.end(), r.begin(), r.end());
    return out;
}

std::vector<uint8_t> encode_journal_splice(uint16_t start, uint16_t removed,
                                           std::span<const FillPattern> inserted, uint16_t count)
{
    std::vector<uint8_t> payload;
    // The 8 bytes are the four 16-bit fields that come before the patterns.
    payload.reserve(8 + inserted.size() * LIBRARY_PATTERN_SIZE);
    put16(payload, start);
    put16(payload, removed);
    put16(payload, static_cast<uint16_t>(inserted.size()));
    put16(payload, count);
    for (const FillPattern& p : inserted)
        payload.insert(payload.end(), p.bytes, p.bytes + sizeof p.bytes);
    return record(RECORD_SPLICE, payload);
}

std::vector<uint8_t> encode_journal_fills(const FillPattern (&fills)[CURRENT_FILL_COUNT])
{
    std::vector<uint8_t> payload;
    for (const FillPattern& p : fills)
        payload.insert(payload.end(), p.bytes, p.bytes + sizeof p.bytes);
    return record(RECORD_FILLS, payload);
}

bool replay_journal(std::span<const uint8_t> data, JournalReplay& out, std::string& error)
{
    out = JournalReplay{};
    if (data.size() < sizeof MAGIC || std::memcmp(data.data(), MAGIC, sizeof MAGIC) != 0) {
        // A file cut off before its name was whole holds nothing; another is not ours.
        if (data.size() >= sizeof MAGIC || std::memcmp(data.data(), MAGIC, data.size()) != 0) {
            error = "not a session journal";
            return false;
        }
        // An empty file is not torn, while one with 1 to 15 bytes of the magic is. Neither has a
        // head, and neither is an error.
        out.torn = !data.empty();
        return true;
    }
    size_t at = sizeof MAGIC;
    uint8_t type = 0;
    std::span<const uint8_t> payload;
    if (!next_record(data, at, type, payload)) {
        out.torn = true;
        return true;
    }
    if (type != RECORD_HEAD || !read_head(payload, out.head)) {
        error = "its head cannot be read (another version of the program, or damaged)";
        return false;
    }
    LibraryFile library;
    LibraryLayout layout;
    const JournalHead& head = out.head;
    if (!decode_library(head.library_base, library, layout) ||
        !decode_course_head(head.course_base, out.course)) {
        error = "the files it began with cannot be read from it";
        return false;
    }
    // Set only after both base files have decoded, so a true value means that library and course
    // hold usable starting states.
    out.has_head = true;
    // Only the patterns are taken over; the library's tail is not replayed, and
    // journal_library_version gets it back from the base bytes or the disk.
    out.library = std::move(library.patterns);
    out.whole_size = at;
    while (next_record(data, at, type, payload)) {
        if (type == RECORD_SPLICE) {
            // A splice that does not fit ends the replay, since later ones count their positions
            // from the state it would have left.
            if (!apply_splice(payload, out.library))
                break;
        } else if (type == RECORD_FILLS && payload.size() == sizeof out.course.fills) {
            std::memcpy(out.course.fills, payload.data(), payload.size());
        } else {
            break; // a record of no kind written here: what follows is not acted upon
        }
        ++out.changes;
        // Moved on only after a change was applied, so a verified record that could not be used
        // also leaves `torn` true below.
        out.whole_size = at;
    }
    out.torn = out.whole_size != data.size();
    return true;
}

std::vector<uint8_t> overlay_head(std::span<const uint8_t> base, std::span<const uint8_t> head)
{
    std::vector<uint8_t> out(base.begin(), base.end());
    if (out.size() < head.size())
        out.resize(head.size());
    // With a base of 100 bytes and a head of 66, bytes 66 to 99 stay as they were.
    std::copy(head.begin(), head.end(), out.begin());
    return out;
}

std::vector<uint8_t> journal_library_version(const JournalReplay& replay,
                                             std::span<const uint8_t> disk)
{
    // A library that shrank keeps its old bytes behind the new head: going from 3 patterns (98
    // bytes) to 2 (66 bytes) leaves bytes 66 to 97 in place.
    const std::vector<uint8_t> head = encode_library(replay.library);
    return overlay_head(replay.head.library_whole ? replay.head.library_base : disk, head);
}

std::vector<uint8_t> journal_course_version(const JournalReplay& replay,
                                            std::span<const uint8_t> disk)
{
    uint8_t head[COURSE_HEAD_SIZE];
    encode_course_head(replay.course, head);
    return overlay_head(replay.head.course_whole ? replay.head.course_base : disk, head);
}
