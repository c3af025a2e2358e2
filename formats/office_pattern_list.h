// The pattern list of the office suite's Area ▸ Pattern page (.sop): a ZIP package of
// mimetype, META-INF/manifest.xml, Content.xml (a bitmap table naming each entry) and
// one PNG an entry under Pictures/.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// One pattern's number and its PNG (8 x 8 where the pattern repeats every 8 pixels both
// ways, which the list can edit; 16 x 16 otherwise).
struct ListPattern {
    int number;
    std::vector<uint8_t> png;
};

// Entries are named "LIBRARY NN" (N padded to `number_width` digits), unique by N; their
// pictures are Pictures/LIBRARY-N.png (pattern_id), so that the entries of several
// libraries can share one list.
bool office_pattern_list_export(const std::vector<ListPattern>& patterns,
                                const std::string& library, std::vector<uint8_t>& out,
                                std::string& error, int number_width = 1);

// One member of a ZIP file.
struct ZipMember {
    std::string name;
    std::vector<uint8_t> data;
    bool compress; // deflated, or stored as it is
};

// A ZIP file of the members in order (no time stamps: 1980-01-01 00:00).
bool zip_export(const std::vector<ZipMember>& members, std::vector<uint8_t>& out,
                std::string& error);

// The members of a ZIP file, in the order of its central directory, each as its bytes
// hold it (stored or deflated: `compress` says which; others are refused, as are
// encrypted members, ZIP64 and sizes past `limit` bytes in all). Directory entries
// ("Pictures/") are members of no bytes. False with `error` when the file is not a ZIP
// that can be read whole.
bool zip_import(std::span<const uint8_t> data, size_t limit, std::vector<ZipMember>& members,
                std::string& error);

// One entry of a pattern list: its draw:name and its picture (the member the entry's
// xlink:href names, and that member's bytes).
struct ListEntry {
    std::string name;
    std::string picture;
    std::vector<uint8_t> png;
};

// The entries a pattern list package names in its Content.xml, in order. An entry whose
// picture is missing has no bytes.
bool office_pattern_list_entries(const std::vector<ZipMember>& members,
                                 std::vector<ListEntry>& entries, std::string& error);

// The list with the entries named in `remove` taken out (their element in Content.xml,
// their picture and their manifest line) and `add` put at its end (an element before
// Content.xml's closing tag, a manifest line, the picture as a stored member). Every
// other member, and every other byte of Content.xml and the manifest, stays as it was.
// Refused when an added name or picture is already in the list (and not removed).
bool office_pattern_list_merge(std::vector<ZipMember> members,
                               const std::vector<std::string>& remove,
                               const std::vector<ListEntry>& add, std::vector<uint8_t>& out,
                               std::string& error);
