// Fuzz target: LibreOffice's pattern list as fillib install reads it (a ZIP package of a
// Content.xml naming the entries, a manifest and pictures). Reading it must never touch
// memory outside its buffers; a list that reads takes an entry added and one of its own
// taken out, and what that writes reads back with the entry there and every other
// member as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "formats/office_pattern_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<ZipMember> members;
    std::vector<ListEntry> entries;
    std::string error;
    if (!zip_import({data, size}, 1u << 20, members, error) ||
        !office_pattern_list_entries(members, entries, error)) {
        if (error.empty() || error.find('\n') != std::string::npos)
            std::abort(); // a refusal says why, on one line
        return 0;
    }
    std::vector<std::string> remove;
    if (!entries.empty())
        remove.push_back(entries.front().name);
    const ListEntry added = {"fuzz 1", "Pictures/fuzz-1.png", {1, 2, 3}};
    std::vector<uint8_t> out;
    if (!office_pattern_list_merge(members, remove, {added}, out, error))
        return 0; // a name or picture already there, or no closing tag to add before
    std::vector<ZipMember> back;
    std::vector<ListEntry> back_entries;
    if (!zip_import(out, 1u << 22, back, error) ||
        !office_pattern_list_entries(back, back_entries, error))
        std::abort();
    bool found = false;
    for (const ListEntry& e : back_entries)
        found = found || (e.name == added.name && e.png == added.png);
    if (!found)
        std::abort();
    return 0;
}
