// The pattern list package. The PNGs are stored as they are (already compressed), the XML
// deflated; the mimetype member is empty, as in the lists the suite ships.
#include "formats/office_pattern_list.h"

#include <zlib.h>

#include "formats/one_bit.h"
#include "formats/picture_format.h"
#include "formats/png_memory.h"

namespace {

void put_le(std::vector<uint8_t>& out, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

bool raw_deflate(const std::vector<uint8_t>& in, std::vector<uint8_t>& out)
{
    z_stream z = {};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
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
        const std::vector<uint8_t>& body = m.compress ? packed : m.data;
        if (out.size() > 0xFFFF0000u || body.size() > 0xFFFF0000u || m.name.size() > 0xFFFF) {
            error = "too large for a ZIP file";
            return false;
        }
        uint32_t crc =
            static_cast<uint32_t>(crc32(0, m.data.data(), static_cast<uInt>(m.data.size())));
        uint32_t offset = static_cast<uint32_t>(out.size());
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
    if (members.size() > 0xFFFF) {
        error = "too many members for a ZIP file";
        return false;
    }
    uint32_t directory_at = static_cast<uint32_t>(out.size());
    out.insert(out.end(), directory.begin(), directory.end());
    put_le(out, 0x06054b50, 4);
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
    std::vector<ZipMember> members = {{"mimetype", {}, false}};
    for (const ListPattern& p : patterns) {
        std::string picture = "Pictures/" + pattern_id(library, p.number) + ".png";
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
        pictures.push_back({p.number, {}});
        if (!pattern_png(p.pattern, repeats_every_8(p.pattern) ? 8 : PATTERN_SIDE,
                         pictures.back().png, error))
            return false;
    }
    return office_pattern_list_export(pictures, options.library, out, error, options.number_width);
}

} // namespace

extern const PictureFormat OFFICE_PATTERN_LIST_FORMAT = {
    "sop",   "LibreOffice pattern list",
    ".sop",  false,
    nullptr, write_office_pattern_list,
    nullptr, "LibreOffice pattern list: an entry a pattern, one file",
    0,       "LibreOffice Draw, Impress, Writer, Calc: Area > Pattern"};
