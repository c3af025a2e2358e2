// The pattern list of the office suite's Area ▸ Pattern page (.sop): a ZIP package of
// mimetype, META-INF/manifest.xml, Content.xml (a bitmap table naming each entry) and
// one PNG an entry under Pictures/.
#pragma once
#include <cstdint>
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
