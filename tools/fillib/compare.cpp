// fillib diff, text and merge (see compare.h).
#include "tools/fillib/compare.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <vector>

#include "formats/diff_sheet.h"
#include "formats/journal_file.h"
#include "formats/library_file.h"
#include "gfx/font8x8.h"
#include "machine/dos_file.h"
#include "machine/recovery.h"
#include "tools/fillib/library_io.h"

namespace {

constexpr int EXIT_OK = 0;
constexpr int EXIT_REFUSED = 1;
// The limit run_merge_command hands to read_whole_file for MINE, for THEIRS and for a BASE given
// by name: 256 x 1,048,576 = 268,435,456 bytes each.
constexpr size_t FILE_LIMIT = 256u << 20;

// Returns the refused status so that a command can print its message and leave in one statement,
// `return refused(...)`.
int refused(const std::string& message)
{
    std::fprintf(stderr, "fillib: %s\n", message.c_str());
    return EXIT_REFUSED;
}

std::string hex_of(const FillPattern& p)
{
    // 64 hex digits and the terminating zero. Each snprintf writes two digits and a zero at 2k +
    // 2, which the next round overwrites; the last one (k = 31) writes places 62 and 63 and leaves
    // its zero at 64, the end of the array.
    char hex[65];
    for (int k = 0; k < 32; ++k)
        std::snprintf(hex + 2 * k, 3, "%02x", p.bytes[k]);
    return hex;
}

// The patterns of a whole file as bytes: a sound library's, or a course's fifteen fills.
bool patterns_of(const std::vector<uint8_t>& data, bool course, std::vector<FillPattern>& out)
{
    if (course) {
        CourseConfig head;
        if (!decode_course_head(data, head))
            return false;
        // A course has no count of its own: its array has a fixed CURRENT_FILL_COUNT entries, so a
        // decoded course gives that many patterns, blank fills included.
        out.assign(head.fills, head.fills + CURRENT_FILL_COUNT);
        return true;
    }
    LibraryFile library;
    LibraryLayout layout;
    if (!decode_library(data, library, layout))
        return false;
    out = std::move(library.patterns);
    return true;
}

// A file's head as the editor writes it, holding `patterns`, over `file` (what lies
// beyond the head is kept, as every save keeps it).
std::vector<uint8_t> with_patterns(const std::vector<uint8_t>& file, bool course,
                                   const std::vector<FillPattern>& patterns)
{
    // The copy goes into the fixed array head.fills, so `patterns` must not hold more than
    // CURRENT_FILL_COUNT entries. The decoded head supplies the other fields of the course, which
    // are then encoded again unchanged. The decode result needs no test here, because
    // run_merge_command has already decoded the same bytes through patterns_of.
    if (course) {
        CourseConfig head;
        decode_course_head(file, head);
        std::copy(patterns.begin(), patterns.end(), head.fills);
        uint8_t bytes[COURSE_HEAD_SIZE];
        encode_course_head(head, bytes);
        return overlay_head(file, bytes);
    }
    return overlay_head(file, encode_library(patterns));
}

const char* unit(bool course)
{
    return course ? "fill" : "pattern";
}

} // namespace

// Looks at the last part of the path alone, so a dot in a folder's name does not count. The dot
// and what follows must be exactly four characters: in DEMO.CRS the name has 8 and the dot is at
// 4, which fits. After that length test ext has three characters, so ext[1] and ext[2] can be read
// freely.
bool named_as_course(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || name.size() - dot != 4)
        return false;
    std::string ext = name.substr(dot + 1);
    // The unsigned char cast matters: toupper and isdigit are undefined for negative values, which
    // a plain char holds for bytes above 127 on platforms where char is signed.
    for (char& c : ext)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return ext == "CRS" || ext == "CBK" ||
           (ext[0] == 'C' && std::isdigit(static_cast<unsigned char>(ext[1])) &&
            std::isdigit(static_cast<unsigned char>(ext[2])));
}

int run_diff_command(const std::string& a, const std::string& b, bool course,
                     const std::string& sheet)
{
    // Both names must say course. With one course name and one library name the files are read as
    // libraries, unless the caller passes `course`, since two kinds of file cannot be compared
    // pattern by pattern.
    course = course || (named_as_course(a) && named_as_course(b));
    PatternFile fa, fb;
    std::string error;
    if (!load_pattern_file(a, course, fa, error) || !load_pattern_file(b, course, fb, error))
        return refused("diff: " + error);
    // Tested before the comparison is printed, so a wrong picture name is refused without half a
    // report. The size test comes first because sheet.size() - 4 would wrap round for a shorter
    // name.
    if (!sheet.empty() && (sheet.size() < 4 || sheet.compare(sheet.size() - 4, 4, ".png") != 0))
        return refused("diff: " + sheet + ": the picture is a PNG file; give --sheet OUT.png");
    // Fills have fixed places, so fill 3 is compared with fill 3. Library patterns are aligned by
    // content instead: one pattern inserted at the front is then one addition, not a change to
    // every pattern after it.
    const std::vector<PatternEdit> edits = course ? diff_by_position(fa.patterns, fb.patterns)
                                                  : diff_patterns(fa.patterns, fb.patterns);
    int changed = 0, added = 0, removed = 0;
    std::printf("%s: %zu %ss; %s: %zu %ss\n", a.c_str(), fa.patterns.size(), unit(course),
                b.c_str(), fb.patterns.size(), unit(course));
    std::vector<DiffCell> cells;
    for (const PatternEdit& e : edits) {
        // Edit indexes count from 0 and are negative on the side that has no pattern; the numbers
        // shown to the user count from 1. A pattern is copied only for a side that is there, the
        // other staying as initialised.
        DiffCell cell = {DiffMark::same, e.a + 1, e.b + 1, {}, {}};
        if (e.a >= 0)
            cell.a_pattern = fa.patterns[size_t(e.a)];
        if (e.b >= 0)
            cell.b_pattern = fb.patterns[size_t(e.b)];
        switch (e.kind) {
        // Unchanged patterns print nothing, but their cell is still added below, so the picture
        // shows them as well.
        case EditKind::same:
            break;
        case EditKind::changed:
            cell.mark = DiffMark::changed;
            ++changed;
            if (course)
                std::printf("changed  fill %d  (%d pixels differ)\n", e.a + 1,
                            differing_pixels(cell.a_pattern, cell.b_pattern));
            else
                std::printf("changed  %d -> %d  (%d pixels differ)\n", e.a + 1, e.b + 1,
                            differing_pixels(cell.a_pattern, cell.b_pattern));
            break;
        case EditKind::added:
            cell.mark = DiffMark::added;
            ++added;
            std::printf("added    -> %d\n", e.b + 1);
            break;
        case EditKind::removed:
            cell.mark = DiffMark::removed;
            ++removed;
            std::printf("removed  %d ->\n", e.a + 1);
            break;
        }
        cells.push_back(cell);
    }
    if (changed + added + removed == 0)
        std::printf("the same %ss\n", unit(course));
    else
        std::printf("%d changed, %d added, %d removed\n", changed, added, removed);
    // Differences do not change the exit status: it is EXIT_OK for equal and for different files,
    // and refusal is kept for files that cannot be read or written.
    if (sheet.empty())
        return EXIT_OK;
    std::vector<uint8_t> png;
    if (!diff_sheet_export(cells, 2, font8x8, png, error))
        return refused("diff: " + sheet + ": " + error);
    if (!write_whole_file(sheet, png, error, &fa.identity))
        return refused("diff: " + error);
    return EXIT_OK;
}

int run_text_command(const std::string& file, bool course)
{
    course = course || named_as_course(file);
    PatternFile f;
    std::string error;
    if (!load_pattern_file(file, course, f, error))
        return refused("text: " + error);
    // One line a pattern, its content alone, so that a line diff aligns by content;
    // a course's fills by their place.
    if (course)
        std::printf("course file: %d Current Fills\n", int(f.patterns.size()));
    else
        std::printf("library: %zu patterns\n", f.patterns.size());
    for (size_t i = 0; i < f.patterns.size(); ++i) {
        if (course)
            std::printf("fill %2zu  %s\n", i + 1, hex_of(f.patterns[i]).c_str());
        else
            std::printf("%s\n", hex_of(f.patterns[i]).c_str());
    }
    return EXIT_OK;
}

int run_merge_command(const MergeRequest& r)
{
    const bool course = r.course || (named_as_course(r.mine) && named_as_course(r.theirs));
    std::vector<uint8_t> mine_bytes, theirs_bytes, base_bytes;
    std::string error;
    if (!read_whole_file(r.mine, FILE_LIMIT, mine_bytes, error) ||
        !read_whole_file(r.theirs, FILE_LIMIT, theirs_bytes, error))
        return refused("merge: " + error);
    std::string base_name = r.base;
    // The base is looked for in a fixed order: the file given, then the version recorded for
    // MINE's bytes, then the one for THEIRS'. A base that was given but cannot be read ends the
    // merge; it does not fall back to a recorded one. base_name is there for the message should
    // the base not decode.
    if (!r.base.empty()) {
        if (!read_whole_file(r.base, FILE_LIMIT, base_bytes, error))
            return refused("merge: " + error);
    } else if (find_base(mine_bytes, base_bytes)) {
        base_name = "the version " + r.mine + " started from";
    } else if (find_base(theirs_bytes, base_bytes)) {
        base_name = "the version " + r.theirs + " started from";
    } else {
        return refused("merge: no version that " + r.mine + " or " + r.theirs +
                       " started from is recorded; give it with --base FILE");
    }
    std::vector<FillPattern> mine, theirs, base;
    const char* what = course ? "a course file" : "a sound library";
    if (!patterns_of(mine_bytes, course, mine))
        return refused("merge: " + r.mine + ": not " + what);
    if (!patterns_of(theirs_bytes, course, theirs))
        return refused("merge: " + r.theirs + ": not " + what);
    if (!patterns_of(base_bytes, course, base))
        return refused("merge: " + base_name + ": not " + what);

    const MergeResult m = merge_patterns(base, mine, theirs, r.side, course);
    for (const std::string& c : m.conflicts)
        std::fprintf(stderr, "fillib: merge: conflict: %s\n", c.c_str());
    // All conflicts have been printed by now, so the user sees the whole list in one run. Nothing
    // has been written up to this point, which is what the message promises.
    if (!m.conflicts.empty())
        return refused("merge: " + std::to_string(m.conflicts.size()) +
                       (m.conflicts.size() == 1 ? " conflict" : " conflicts") +
                       "; nothing written (--mine or --theirs decides them)");
    for (const std::string& c : m.decided)
        std::printf("decided for %s: %s\n", r.side == MergeSide::mine ? "mine" : "theirs",
                    c.c_str());
    // The limit has to be tested after merging, as two sides within it can pass it together: from
    // a base of 2000 patterns, 30 added by each side make 2060. A course is left out, its number
    // of fills being fixed.
    if (!course && m.patterns.size() > size_t(MAX_LIBRARY_PATTERNS))
        return refused("merge: the merge holds " + std::to_string(m.patterns.size()) +
                       " patterns, more than a library holds (" +
                       std::to_string(MAX_LIBRARY_PATTERNS) + "); nothing written");

    // Into MINE itself: only while it is still the file read, with its backup, as every
    // change fillib makes. Elsewhere (-o): the whole file, replaced safely, no backup.
    const std::vector<uint8_t> merged = with_patterns(mine_bytes, course, m.patterns);
    // MINE is loaded a second time, now with the flag for changing it, and compared with the
    // patterns the merge was computed from. Without this, a save made by another program since the
    // first read would be overwritten.
    if (r.out.empty()) {
        PatternFile file;
        if (!load_pattern_file(r.mine, course, file, error, true))
            return refused("merge: " + error);
        // The sizes are compared first because this form of std::equal takes no end for its second
        // range and would run past `mine` if the file had grown.
        if (file.patterns.size() != mine.size() ||
            !std::equal(file.patterns.begin(), file.patterns.end(), mine.begin(),
                        [](const FillPattern& a, const FillPattern& b) {
                            return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
                        }))
            return refused("merge: " + r.mine + " changed while being merged; nothing written");
        file.patterns = m.patterns;
        if (!save_pattern_file(file, error))
            return refused("merge: " + error);
    } else {
        // The request borrows the buffer of `merged`, which therefore has to live until dos_save
        // returns. `merged` was laid over MINE's bytes, so what follows the patterns in OUT comes
        // from MINE.
        const std::string host = host_argument(r.out);
        SaveRequest request;
        request.head = merged.data();
        request.head_size = merged.size();
        request.whole = true;
        SaveResult result;
        if (!dos_save(host.c_str(), request, result))
            return refused("merge: " + r.out + ": cannot be written: " + result.error);
    }
    std::printf("merged: %d %s from mine, %d from theirs; %s holds %zu %ss\n", m.from_mine,
                m.from_mine == 1 ? "change" : "changes", m.from_theirs,
                (r.out.empty() ? r.mine : r.out).c_str(), m.patterns.size(), unit(course));
    return EXIT_OK;
}
