// Unit tests of the session journal's file: a journal cut off anywhere is read up to its
// last whole record and never further; a record that does not fit is not acted upon.
#include <gtest/gtest.h>

#include <cstring>

#include "formats/journal_file.h"
#include "formats/library_file.h"

namespace {

// The sum is cut to a byte, so pattern(20) starts at 260 - 256 = 4. The numbers used here (1 to 4,
// 20, 30, 40) start with different bytes, which is what lets a comparison tell which pattern ended
// up where.
FillPattern pattern(int n)
{
    FillPattern p = {};
    for (int i = 0; i < 32; ++i)
        p.bytes[i] = static_cast<uint8_t>(n * 13 + i);
    return p;
}

JournalHead head_of(int patterns)
{
    JournalHead head;
    head.pid = 4321;
    head.started = 1700000000;
    head.host = "bench";
    head.library_path = "/w/TALVO.FIL";
    head.course_path = "/c/DEMO.CRS";
    std::vector<FillPattern> library;
    for (int n = 1; n <= patterns; ++n)
        library.push_back(pattern(n));
    // Five tail bytes follow the patterns, so a rebuilt library that drops or moves its tail has
    // another size: 2 + 4 * 32 + 5 = 135 for four patterns.
    head.library_base = encode_library(library, std::vector<uint8_t>(5, 0xEE));
    // 800 bytes is longer than the course head, which leaves bytes after the fills that must
    // survive.
    head.course_base.assign(800, 0x11);
    return head;
}

struct Journal {
    std::vector<uint8_t> bytes;
    std::vector<size_t> ends; // where each record ends (the head's first)
};

// A head of 4 patterns, then: pattern 2 replaced, one inserted first, pattern 4 deleted,
// the fills changed.
Journal sample()
{
    // The last argument of a splice is the library's count once it is applied: 4 - 1 + 1 = 4, then
    // 5, then 4. A change to one splice must carry through to the counts after it.
    Journal j;
    auto add = [&j](const std::vector<uint8_t>& r) {
        j.bytes.insert(j.bytes.end(), r.begin(), r.end());
        j.ends.push_back(j.bytes.size());
    };
    add(encode_journal_start(head_of(4)));
    const FillPattern two = pattern(20), first = pattern(30);
    add(encode_journal_splice(1, 1, {&two, 1}, 4));
    add(encode_journal_splice(0, 0, {&first, 1}, 5));
    // Index 3 is taken after the insertion has moved everything down by one. The list is then 30,
    // 1, 20, 3, 4, so pattern(3) goes and 30, 1, 20, 4 remain.
    add(encode_journal_splice(3, 1, {}, 4));
    FillPattern fills[CURRENT_FILL_COUNT] = {};
    fills[3] = pattern(40);
    add(encode_journal_fills(fills));
    return j;
}

TEST(JournalFile, AWholeJournalGivesEveryChange)
{
    const Journal j = sample();
    JournalReplay r;
    std::string error;
    ASSERT_TRUE(replay_journal(j.bytes, r, error)) << error;
    ASSERT_TRUE(r.has_head);
    EXPECT_FALSE(r.torn);
    EXPECT_EQ(r.changes, 4u);
    EXPECT_EQ(r.head.pid, 4321u);
    EXPECT_EQ(r.head.host, "bench");
    EXPECT_EQ(r.head.library_path, "/w/TALVO.FIL");
    ASSERT_EQ(r.library.size(), 4u);
    EXPECT_EQ(std::memcmp(r.library[1].bytes, pattern(1).bytes, 32), 0);
    EXPECT_EQ(std::memcmp(r.library[2].bytes, pattern(20).bytes, 32), 0);
    EXPECT_EQ(std::memcmp(r.library[0].bytes, pattern(30).bytes, 32), 0);
    EXPECT_EQ(std::memcmp(r.library[3].bytes, pattern(4).bytes, 32), 0);
    EXPECT_EQ(std::memcmp(r.course.fills[3].bytes, pattern(40).bytes, 32), 0);
    // The versions: the new head over the file as loaded, its tail kept.
    const std::vector<uint8_t> library = journal_library_version(r);
    // The count is back at 4 after the splices, so equal sizes mean that the five tail bytes are
    // still counted in.
    EXPECT_EQ(library.size(), r.head.library_base.size());
    EXPECT_EQ(library[0], 4);
    const std::vector<uint8_t> course = journal_course_version(r);
    ASSERT_EQ(course.size(), 800u);
    EXPECT_EQ(course[0], 0x11);
    // Fill 3 starts at 256 + 96 = 352; the bytes checked around it, 0 and 799, come from the base.
    EXPECT_EQ(course[256 + 3 * 32], pattern(40).bytes[0]);
    EXPECT_EQ(course[799], 0x11);
}

TEST(JournalFile, CutOffAnywhereItKeepsTheWholeRecordsOnly)
{
    const Journal j = sample();
    // Both ends of the range matter: size 0 is an empty journal, and the full size is one with
    // nothing cut.
    for (size_t size = 0; size <= j.bytes.size(); ++size) {
        SCOPED_TRACE("cut at " + std::to_string(size));
        JournalReplay r;
        std::string error;
        ASSERT_TRUE(replay_journal({j.bytes.data(), size}, r, error)) << error;
        size_t whole = 0;
        while (whole < j.ends.size() && j.ends[whole] <= size)
            ++whole;
        EXPECT_EQ(r.has_head, whole >= 1);
        EXPECT_EQ(r.changes, whole >= 1 ? whole - 1 : 0);
        // A cut exactly on a record's end is not torn, nor is an empty journal. A cut inside the
        // head is torn, yet the replay still returns true with has_head false.
        EXPECT_EQ(r.torn, size != (whole == 0 ? 0 : j.ends[whole - 1]));
    }
}

TEST(JournalFile, AFlippedByteEndsTheReplayBeforeItsRecord)
{
    const Journal j = sample();
    // Starts after the head, so the head stays whole and only the change records are damaged.
    for (size_t at = j.ends[0]; at < j.bytes.size(); ++at) {
        std::vector<uint8_t> bad = j.bytes;
        bad[at] ^= 0x40;
        size_t record = 1;
        // Finds the record that holds the byte. ends[record] is one past its last byte, so a byte
        // at that offset belongs to the next record. With record 3 damaged, changes 1 and 2 stand.
        while (j.ends[record] <= at)
            ++record;
        JournalReplay r;
        std::string error;
        ASSERT_TRUE(replay_journal(bad, r, error));
        EXPECT_EQ(r.changes, record - 1) << "flipped at " << at;
        EXPECT_TRUE(r.torn);
    }
}

TEST(JournalFile, ASpliceThatDoesNotFitIsNotActedUpon)
{
    const FillPattern p = pattern(9);
    const struct {
        uint16_t start, removed, count;
    } cases[] = {{5, 0, 5}, {3, 2, 4}, {0, 0, 4}, {0, 1, 9}};
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes = encode_journal_start(head_of(4));
        const std::vector<uint8_t> splice =
            encode_journal_splice(c.start, c.removed, {&p, 1}, c.count);
        bytes.insert(bytes.end(), splice.begin(), splice.end());
        JournalReplay r;
        std::string error;
        ASSERT_TRUE(replay_journal(bytes, r, error));
        EXPECT_EQ(r.changes, 0u);
        EXPECT_EQ(r.library.size(), 4u);
        EXPECT_TRUE(r.torn);
    }
}

TEST(JournalFile, ForeignBytesAreRefused)
{
    JournalReplay r;
    std::string error;
    const std::vector<uint8_t> other = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r',
                                        'l', 'd', '!', '!', '!', '!', '!', '!'};
    // Unlike a head cut short, which replays as torn, bytes that are no journal make the call
    // itself fail and set an error.
    EXPECT_FALSE(replay_journal(other, r, error));
    EXPECT_FALSE(error.empty());
    // Its head's files unreadable: a library whose count is beyond its patterns.
    JournalHead head = head_of(2);
    // A count of 2 needs 2 + 64 = 66 bytes. The base is shortened before encoding, so the record
    // itself is whole and only its content is unsound.
    head.library_base.resize(20);
    EXPECT_FALSE(replay_journal(encode_journal_start(head), r, error));
}

} // namespace
