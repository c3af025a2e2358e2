// The pattern list package. The PNGs are stored as they are (already compressed), the XML
// deflated; the mimetype member is empty, as in the lists the suite ships.
#include "formats/office_pattern_list.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "formats/one_bit.h"
#include "formats/picture_format.h"
#include "formats/png_memory.h"

namespace {

// Builds, reads and edits a pattern list: a ZIP package with an XML index, a manifest and PNG
// pictures. For export, write_office_pattern_list makes the PNGs, office_pattern_list_export
// writes the XML around them and zip_export packs the members. For editing, zip_import unpacks a
// package into ZipMember records, and office_pattern_list_merge removes and adds entries and packs
// the result again. The XML is searched and changed as plain text, not parsed into a tree, so text
// outside the edits keeps its bytes. The package functions report failure as false with a message
// in `error`.
void put_le(std::vector<uint8_t>& out, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

bool raw_deflate(const std::vector<uint8_t>& in, std::vector<uint8_t>& out)
{
    z_stream z = {};
    // The negative window size asks zlib for a bare deflate stream without its own header and
    // check sum, which is the form a ZIP member holds.
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH can complete;
    // the buffer is cut to the real length afterwards.
    out.assign(deflateBound(&z, static_cast<uLong>(in.size())), 0);
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    int status = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return status == Z_STREAM_END;
}

std::vector<uint8_t> bytes_of(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

// The date packs years since 1980, month and day, so this is 1 January 1980; a plain zero would
// have month and day 0. Being fixed, it keeps the output dependent on the members alone.
constexpr uint16_t ZIP_VERSION = 20, DOS_DATE_1980 = (1 << 5) | 1;

} // namespace

bool zip_export(const std::vector<ZipMember>& members, std::vector<uint8_t>& out,
                std::string& error)
{
    out.clear();
    std::vector<uint8_t> directory;
    for (const ZipMember& m : members) {
        std::vector<uint8_t> packed;
        if (m.compress && !raw_deflate(m.data, packed)) {
            error = "zlib could not compress " + m.name;
            return false;
        }
        // Refers to whichever buffer is to be written without copying it. `packed` lives to the
        // end of this round, and so does the reference.
        const std::vector<uint8_t>& body = m.compress ? packed : m.data;
        // Offsets and sizes are stored in 32 bits and name lengths in 16, so the limits are tested
        // before the casts below could cut anything off.
        if (out.size() > 0xFFFF0000u || body.size() > 0xFFFF0000u || m.name.size() > 0xFFFF) {
            error = "too large for a ZIP file";
            return false;
        }
        // The check sum is of the unpacked data, also for a compressed member; zip_import compares
        // it after inflating.
        uint32_t crc =
            static_cast<uint32_t>(crc32(0, m.data.data(), static_cast<uInt>(m.data.size())));
        // Taken before the local header is written, because the directory entry must point at that
        // header's first byte.
        uint32_t offset = static_cast<uint32_t>(out.size());
        // These 26 bytes are the same in the local header and the directory entry, so one lambda
        // writes both. With the signature they make up the 30 bytes of a local header; the
        // directory entry adds 16 more, for 46.
        auto common = [&](std::vector<uint8_t>& to) {
            put_le(to, ZIP_VERSION, 2); // needed to extract
            put_le(to, 0, 2);           // flags
            put_le(to, m.compress ? 8 : 0, 2);
            put_le(to, 0, 2); // time
            put_le(to, DOS_DATE_1980, 2);
            put_le(to, crc, 4);
            put_le(to, static_cast<uint32_t>(body.size()), 4);
            put_le(to, static_cast<uint32_t>(m.data.size()), 4);
            put_le(to, static_cast<uint32_t>(m.name.size()), 2);
            put_le(to, 0, 2); // extra field
        };
        put_le(out, 0x04034b50, 4);
        common(out);
        out.insert(out.end(), m.name.begin(), m.name.end());
        out.insert(out.end(), body.begin(), body.end());
        put_le(directory, 0x02014b50, 4);
        put_le(directory, ZIP_VERSION, 2); // made by
        common(directory);
        put_le(directory, 0, 2); // comment
        put_le(directory, 0, 2); // disk
        put_le(directory, 0, 2); // internal attributes
        put_le(directory, 0, 4); // external attributes
        put_le(directory, offset, 4);
        directory.insert(directory.end(), m.name.begin(), m.name.end());
    }
    // The end record has 16 bits for the number of members. On this failure, as on those above,
    // `out` may already hold bytes that are not a complete file.
    if (members.size() > 0xFFFF) {
        error = "too many members for a ZIP file";
        return false;
    }
    // The directory follows the last member, and its offset must be noted before it is appended.
    uint32_t directory_at = static_cast<uint32_t>(out.size());
    out.insert(out.end(), directory.begin(), directory.end());
    put_le(out, 0x06054b50, 4);
    // The two zeros are disk numbers for a file in one part. The member count then appears twice,
    // for this disk and for the whole archive.
    put_le(out, 0, 2);
    put_le(out, 0, 2);
    put_le(out, static_cast<uint32_t>(members.size()), 2);
    put_le(out, static_cast<uint32_t>(members.size()), 2);
    put_le(out, static_cast<uint32_t>(directory.size()), 4);
    put_le(out, directory_at, 4);
    put_le(out, 0, 2);
    return true;
}

bool office_pattern_list_export(const std::vector<ListPattern>& patterns,
                                const std::string& library, std::vector<uint8_t>& out,
                                std::string& error, int number_width)
{
    std::string manifest = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:"
                           "xmlns:manifest:1.0\" manifest:version=\"1.2\">\n"
                           " <manifest:file-entry manifest:full-path=\"/\" "
                           "manifest:media-type=\"\"/>\n";
    std::string content =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<ooo:bitmap-table xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
        " xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\""
        " xmlns:xlink=\"http://www.w3.org/1999/xlink\""
        " xmlns:svg=\"http://www.w3.org/2000/svg\""
        " xmlns:ooo=\"http://openoffice.org/2004/office\">\n";
    // The mimetype member goes first. The manifest and Content.xml are put in behind it once their
    // texts are complete, so the final order is mimetype, manifest, Content.xml, pictures.
    std::vector<ZipMember> members = {{"mimetype", {}, false}};
    for (const ListPattern& p : patterns) {
        std::string picture = "Pictures/" + pattern_id(library, p.number) + ".png";
        // The label goes into attribute values, so characters with a meaning in XML have to be
        // escaped first.
        std::string name = xml_escaped(pattern_label(library, p.number, number_width));
        manifest += " <manifest:file-entry manifest:full-path=\"" + picture +
                    "\" manifest:media-type=\"image/png\"/>\n";
        content += " <draw:fill-image draw:name=\"" + name + "\" draw:display-name=\"" + name +
                   "\" xlink:href=\"" + picture +
                   "\" xlink:type=\"simple\" xlink:show=\"embed\" xlink:actuate=\"onLoad\"/>\n";
        members.push_back({picture, p.png, false});
    }
    manifest += " <manifest:file-entry manifest:full-path=\"Content.xml\" "
                "manifest:media-type=\"text/xml\"/>\n</manifest:manifest>\n";
    content += "</ooo:bitmap-table>\n";
    members.insert(members.begin() + 1, {"META-INF/manifest.xml", bytes_of(manifest), true});
    members.insert(members.begin() + 2, {"Content.xml", bytes_of(content), true});
    return zip_export(members, out, error);
}

namespace {

// An 8 x 8 entry where the pattern repeats every 8 pixels: only those can be edited on
// the Pattern page and take its colours; the others fill as 16 x 16 pictures.
bool write_office_pattern_list(std::span<const NumberedPattern> patterns,
                               const ExportOptions& options, std::vector<uint8_t>& out,
                               std::string& error)
{
    std::vector<ListPattern> pictures;
    for (const NumberedPattern& p : patterns) {
        // The entry is added with an empty PNG first, so that pattern_png can write straight into
        // its place in the list.
        pictures.push_back({p.number, {}});
        if (!pattern_png(p.pattern, repeats_every_8(p.pattern) ? 8 : PATTERN_SIDE,
                         pictures.back().png, error))
            return false;
    }
    return office_pattern_list_export(pictures, options.library, out, error, options.number_width);
}

} // namespace

// A const object at namespace scope is private to its source file unless declared extern, so the
// word is needed for other files to link to this entry.
extern const PictureFormat OFFICE_PATTERN_LIST_FORMAT = {
    "sop",   "LibreOffice pattern list",
    ".sop",  false,
    nullptr, write_office_pattern_list,
    nullptr, "LibreOffice pattern list: an entry a pattern, one file",
    0,       "LibreOffice Draw, Impress, Writer, Calc: Area > Pattern"};

// ---- reading a list, and adding to it -------------------------------------------------

namespace {

// Does no bounds check of its own: the caller makes sure that `at` + `bytes` lies within the data.
// It goes from the last byte to the first, so the lowest byte ends up lowest.
uint32_t get_le(std::span<const uint8_t> data, size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | data[at + static_cast<size_t>(i)];
    return v;
}

// Inflates exactly `size` bytes of raw deflate data; false when the data is not that.
bool raw_inflate(std::span<const uint8_t> in, size_t size, std::vector<uint8_t>& out)
{
    out.assign(size, 0);
    z_stream z = {};
    if (inflateInit2(&z, -15) != Z_OK)
        return false;
    uint8_t spare = 0; // room for one byte more, to tell a member longer than it says
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    // An empty vector may have a null data pointer, which zlib does not accept as output, so a
    // member of size 0 inflates into the spare byte.
    z.next_out = size == 0 ? &spare : out.data();
    z.avail_out = size == 0 ? 1 : static_cast<uInt>(size);
    int status = inflate(&z, Z_FINISH);
    // Data that is too long fills the output before the stream ends, and data that is too short
    // ends with a smaller total. Both tests are needed to accept only an exact fit.
    bool ok = status == Z_STREAM_END && z.total_out == size;
    inflateEnd(&z);
    return ok;
}

constexpr uint32_t END_SIGNATURE = 0x06054b50, CENTRAL_SIGNATURE = 0x02014b50,
                   LOCAL_SIGNATURE = 0x04034b50;
// The fixed parts of the three records, without the names, extra fields and comments that may
// follow them.
constexpr size_t END_SIZE = 22, CENTRAL_SIZE = 46, LOCAL_SIZE = 30;

// The text of an XML attribute value with the five entities turned back.
std::string xml_unescaped(const std::string& text)
{
    static const struct {
        const char* entity;
        char c;
    } ENTITIES[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    for (size_t i = 0; i < text.size();) {
        bool done = false;
        // Decoded characters are not looked at again, so "&amp;lt;" becomes "&lt;" and not "<".
        // Other references, such as numeric ones, pass through unchanged.
        for (const auto& e : ENTITIES) {
            if (text.compare(i, std::strlen(e.entity), e.entity) == 0) {
                out += e.c;
                i += std::strlen(e.entity);
                done = true;
                break;
            }
        }
        if (!done)
            out += text[i++];
    }
    return out;
}

// The value of attribute `name` inside the element text `element`, unescaped; "" when
// it has none.
std::string attribute_of(const std::string& element, const std::string& name)
{
    for (size_t at = element.find(name); at != std::string::npos; at = element.find(name, at + 1)) {
        // White space must come before the name, so a search for "name" does not stop inside
        // "draw:display-name".
        if (at == 0 || (element[at - 1] != ' ' && element[at - 1] != '\t' &&
                        element[at - 1] != '\n' && element[at - 1] != '\r'))
            continue;
        size_t i = at + name.size();
        while (i < element.size() && (element[i] == ' ' || element[i] == '\t'))
            ++i;
        // An equals sign must follow, apart from blanks; this passes over longer names that merely
        // begin with the one wanted.
        if (i + 1 >= element.size() || element[i] != '=')
            continue;
        ++i;
        while (i < element.size() && (element[i] == ' ' || element[i] == '\t'))
            ++i;
        if (i >= element.size() || (element[i] != '"' && element[i] != '\''))
            continue;
        // The value ends at the same kind of quote that opened it, so the other kind may appear
        // inside.
        size_t end = element.find(element[i], i + 1);
        if (end == std::string::npos)
            return "";
        return xml_unescaped(element.substr(i + 1, end - i - 1));
    }
    return "";
}

// Where each element `<tag ...>` of `text` begins and ends (its closing tag included
// when it is not empty).
struct Span {
    // A half-open range: `end` is the position just after the element.
    size_t begin, end;
};
std::vector<Span> elements_of(const std::string& text, const std::string& tag)
{
    std::vector<Span> spans;
    const std::string open = "<" + tag;
    for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
        size_t after = at + open.size();
        // The tag must end here, or a longer tag that starts with the same letters would be taken
        // for it.
        if (after >= text.size() ||
            !(text[after] == ' ' || text[after] == '\t' || text[after] == '\n' ||
              text[after] == '\r' || text[after] == '/' || text[after] == '>'))
            continue;
        size_t close = text.find('>', after);
        if (close == std::string::npos)
            break;
        size_t end = close + 1;
        if (text[close - 1] != '/') {
            size_t closing = text.find("</" + tag + ">", end);
            if (closing == std::string::npos)
                break;
            // The 3 counts the "</" and ">" around the tag name.
            end = closing + tag.size() + 3;
        }
        spans.push_back({at, end});
        // The loop's next search starts at `at` + 1, which is the first character after this
        // element. Spans therefore come in text order and do not overlap.
        at = end - 1;
    }
    return spans;
}

// Takes out an element, and the whole line when it stood alone on it.
void cut_element(std::string& text, Span s)
{
    size_t begin = s.begin, end = s.end;
    size_t line = begin;
    while (line > 0 && (text[line - 1] == ' ' || text[line - 1] == '\t'))
        --line;
    size_t after = end;
    while (after < text.size() &&
           (text[after] == ' ' || text[after] == '\t' || text[after] == '\r'))
        ++after;
    // The line goes only if nothing but blanks stands on both sides and a line break follows. In
    // "a\n <x/>\nb" the cut leaves "a\nb"; with other text on the line, only the element itself is
    // taken out.
    if ((line == 0 || text[line - 1] == '\n') && after < text.size() && text[after] == '\n') {
        begin = line;
        end = after + 1;
    }
    text.erase(begin, end - begin);
}

// Works for const and non-const lists, giving a pointer of the matching kind to the first member
// with the name, or null. The pointer goes stale when the vector is enlarged or has members
// erased.
template <typename Members>
auto member_named(Members& members, const std::string& name) -> decltype(&members[0])
{
    for (auto& m : members)
        if (m.name == name)
            return &m;
    return nullptr;
}

std::string text_of(const ZipMember& m)
{
    return std::string(m.data.begin(), m.data.end());
}

// Puts `lines` before the last `closing` of `text`; false when there is none.
bool insert_before_closing(std::string& text, const std::string& closing, const std::string& lines)
{
    // The last occurrence is used, since the closing tag of the root element stands at the end of
    // the text.
    size_t at = text.rfind(closing);
    if (at == std::string::npos)
        return false;
    text.insert(at, lines);
    return true;
}

} // namespace

bool zip_import(std::span<const uint8_t> data, size_t limit, std::vector<ZipMember>& members,
                std::string& error)
{
    members.clear();
    // Set in advance as the message for each plain `return false` below; special cases replace it,
    // and success clears it. On failure `members` may still hold those read so far.
    error = "not a ZIP file that can be read";
    if (data.size() < END_SIZE)
        return false;
    // The end record: the last one, within the 64 KiB a comment may take.
    size_t end = std::string::npos;
    // Starts at the last place where 22 bytes fit and walks back. For a file of exactly 22 bytes
    // `at` begins at 1, and the condition lowers it to 0 before the first look.
    for (size_t at = data.size() - END_SIZE + 1;
         at-- > 0 && data.size() - at <= END_SIZE + 0xFFFF;) {
        if (get_le(data, at, 4) == END_SIGNATURE) {
            end = at;
            break;
        }
    }
    if (end == std::string::npos)
        return false;
    const uint32_t count = get_le(data, end + 10, 2);
    const uint32_t directory_size = get_le(data, end + 12, 4);
    const uint32_t directory_at = get_le(data, end + 16, 4);
    // The four bytes at offset 4 are two 16-bit disk numbers, read in one go; both must be zero.
    // The values with all bits set mark fields whose real value is in a ZIP64 record.
    if (count == 0xFFFF || directory_at == 0xFFFFFFFFu || get_le(data, end + 4, 4) != 0) {
        error = "a ZIP64 or multi-part ZIP file, which fillib does not read";
        return false;
    }
    // The directory must lie wholly before the end record. The offset is compared first so that
    // the subtraction cannot wrap.
    if (directory_at > end || directory_size > end - directory_at)
        return false;
    size_t at = directory_at, total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (at > end || end - at < CENTRAL_SIZE || get_le(data, at, 4) != CENTRAL_SIGNATURE)
            return false;
        const uint32_t flags = get_le(data, at + 8, 2), method = get_le(data, at + 10, 2);
        const uint32_t crc = get_le(data, at + 16, 4);
        const uint32_t packed = get_le(data, at + 20, 4), size = get_le(data, at + 24, 4);
        const size_t name_size = get_le(data, at + 28, 2), extra = get_le(data, at + 30, 2),
                     comment = get_le(data, at + 32, 2);
        const uint32_t local = get_le(data, at + 42, 4);
        // The name, extra field and comment must fit before the end record, which the name's
        // assignment and the step to the next entry rely on.
        if (end - at - CENTRAL_SIZE < name_size + extra + comment)
            return false;
        ZipMember m;
        m.name.assign(reinterpret_cast<const char*>(&data[at + CENTRAL_SIZE]), name_size);
        // Moved to the next entry here; the rest of the round works from the values already read.
        at += CENTRAL_SIZE + name_size + extra + comment;
        if (flags & 1) {
            error = "a ZIP file of encrypted members, which fillib does not read";
            return false;
        }
        if (method != 0 && method != 8) {
            error = "a ZIP member (" + ascii_name(m.name, 60) +
                    ") packed in a way fillib does not read";
            return false;
        }
        if (packed == 0xFFFFFFFFu || size == 0xFFFFFFFFu || local == 0xFFFFFFFFu) {
            error = "a ZIP64 file, which fillib does not read";
            return false;
        }
        // Tested on the stated sizes before anything is unpacked. With a limit of 100 and 70
        // already counted, a member of 40 is refused. raw_inflate then holds the member to its
        // stated size.
        if (size > limit || total + size > limit) {
            error = "a ZIP file that unpacks to more than " + std::to_string(limit) + " bytes";
            return false;
        }
        total += size;
        // Local headers must lie before the directory, with room for their fixed 30 bytes, before
        // any field in them is read.
        if (local > directory_at || directory_at - local < LOCAL_SIZE ||
            get_le(data, local, 4) != LOCAL_SIGNATURE)
            return false;
        // The name and extra lengths are read from the local header, because its extra field may
        // differ in length from the one in the directory. The data sizes come from the directory.
        const size_t body =
            local + LOCAL_SIZE + get_le(data, local + 26, 2) + get_le(data, local + 28, 2);
        if (body > directory_at || directory_at - body < packed)
            return false;
        std::span<const uint8_t> bytes = data.subspan(body, packed);
        m.compress = method == 8;
        if (m.compress) {
            if (!raw_inflate(bytes, size, m.data))
                return false;
        } else {
            // A stored member is a plain copy, so its two sizes have to agree.
            if (packed != size)
                return false;
            m.data.assign(bytes.begin(), bytes.end());
        }
        if (static_cast<uint32_t>(crc32(0, m.data.data(), static_cast<uInt>(m.data.size()))) !=
            crc) {
            error = "a ZIP member (" + ascii_name(m.name, 60) + ") whose check sum is wrong";
            return false;
        }
        members.push_back(std::move(m));
    }
    error.clear();
    return true;
}

bool office_pattern_list_entries(const std::vector<ZipMember>& members,
                                 std::vector<ListEntry>& entries, std::string& error)
{
    entries.clear();
    const ZipMember* content = member_named(members, "Content.xml");
    if (content == nullptr) {
        error = "a ZIP file without the Content.xml of a pattern list";
        return false;
    }
    const std::string text = text_of(*content);
    // A light test for the root element by its name, without regard to the namespace prefix.
    if (text.find("bitmap-table") == std::string::npos) {
        error = "a ZIP file whose Content.xml is not a pattern list";
        return false;
    }
    for (Span s : elements_of(text, "draw:fill-image")) {
        const std::string element = text.substr(s.begin, s.end - s.begin);
        ListEntry e{attribute_of(element, "draw:name"), attribute_of(element, "xlink:href"), {}};
        // An entry whose picture is not in the package is still listed, with an empty `png`.
        if (const ZipMember* m = member_named(members, e.picture))
            e.png = m->data;
        // No element is skipped, so entry i belongs to element i of elements_of;
        // office_pattern_list_merge pairs them by that index.
        entries.push_back(std::move(e));
    }
    return true;
}

bool office_pattern_list_merge(std::vector<ZipMember> members,
                               const std::vector<std::string>& remove,
                               const std::vector<ListEntry>& add, std::vector<uint8_t>& out,
                               std::string& error)
{
    std::vector<ListEntry> entries;
    // Success here also proves that Content.xml exists, so the pointer looked up next can be used
    // without a null test. The manifest has no such guarantee.
    if (!office_pattern_list_entries(members, entries, error))
        return false;
    ZipMember* content = member_named(members, "Content.xml");
    ZipMember* manifest = member_named(members, "META-INF/manifest.xml");
    std::string text = text_of(*content);
    std::string manifest_text = manifest != nullptr ? text_of(*manifest) : "";
    std::vector<std::string> pictures_out;
    // Backwards, so that the spans found stay right as elements go.
    std::vector<Span> spans = elements_of(text, "draw:fill-image");
    for (size_t i = spans.size(); i-- > 0;) {
        const ListEntry& e = entries[i];
        // Each entry with a listed name goes, including repeated ones; a name that is not in the
        // list is no error.
        if (std::find(remove.begin(), remove.end(), e.name) == remove.end())
            continue;
        cut_element(text, spans[i]);
        // The picture is noted now and taken out after the loop, together with its line in the
        // manifest.
        pictures_out.push_back(e.picture);
    }
    for (const std::string& picture : pictures_out) {
        members.erase(std::remove_if(members.begin(), members.end(),
                                     [&](const ZipMember& m) { return m.name == picture; }),
                      members.end());
        std::vector<Span> lines = elements_of(manifest_text, "manifest:file-entry");
        // Backwards again, since each cut shifts the text behind it.
        for (size_t i = lines.size(); i-- > 0;) {
            const Span s = lines[i];
            if (attribute_of(manifest_text.substr(s.begin, s.end - s.begin),
                             "manifest:full-path") == picture)
                cut_element(manifest_text, s);
        }
    }
    std::string content_lines, manifest_lines;
    for (const ListEntry& a : add) {
        for (const ListEntry& e : entries) {
            bool removed = std::find(remove.begin(), remove.end(), e.name) != remove.end();
            // An entry that is being removed does not count as a clash, so one call can replace an
            // entry by naming it in `remove` and giving its successor in `add`.
            if (!removed && e.name == a.name) {
                error = "the list already has an entry named \"" + ascii_name(a.name, 80) + "\"";
                return false;
            }
        }
        // Runs after the removals, so a path just freed can be used again. As new pictures join
        // `members` below, it also catches two added entries with the same picture path.
        if (member_named(members, a.picture) != nullptr) {
            error = "the list already has a picture " + ascii_name(a.picture, 80);
            return false;
        }
        const std::string name = xml_escaped(a.name), picture = xml_escaped(a.picture);
        content_lines +=
            " <draw:fill-image draw:name=\"" + name + "\" draw:display-name=\"" + name +
            "\" xlink:href=\"" + picture +
            "\" xlink:type=\"simple\" xlink:show=\"embed\" xlink:actuate=\"onLoad\"/>\n";
        manifest_lines += " <manifest:file-entry manifest:full-path=\"" + picture +
                          "\" manifest:media-type=\"image/png\"/>\n";
        // Stored uncompressed, as in a fresh export. Adding to the vector may move its members, so
        // `content` must not be followed from here until it is looked up again.
        members.push_back({a.picture, a.png, false});
    }
    if (!add.empty()) {
        // The closing tag on a line of its own gets the new lines before it; one that
        // follows the last entry on its line gets a line break first.
        size_t close = text.rfind("</ooo:bitmap-table>");
        if (close != std::string::npos && close > 0 && text[close - 1] != '\n')
            content_lines.insert(0, "\n");
        if (!insert_before_closing(text, "</ooo:bitmap-table>", content_lines)) {
            error = "a pattern list whose Content.xml fillib cannot add to";
            return false;
        }
        // A package without a manifest is accepted and stays without one.
        if (manifest != nullptr) {
            size_t m_close = manifest_text.rfind("</manifest:manifest>");
            if (m_close != std::string::npos && m_close > 0 && manifest_text[m_close - 1] != '\n')
                manifest_lines.insert(0, "\n");
            insert_before_closing(manifest_text, "</manifest:manifest>", manifest_lines);
        }
    }
    // Looked up anew because the erasing and adding above may have moved the members in memory.
    content = member_named(members, "Content.xml");
    content->data.assign(text.begin(), text.end());
    if ((manifest = member_named(members, "META-INF/manifest.xml")) != nullptr)
        manifest->data.assign(manifest_text.begin(), manifest_text.end());
    // Members keep the `compress` setting they came with, so those that were deflated are deflated
    // again and stored ones stay stored.
    return zip_export(members, out, error);
}
