// The table of picture formats and the look-ups over it.
#include "formats/picture_format.h"

#include <cctype>

// Keeps one fixed table of picture formats and sends imports and exports through the function
// pointers of the entry chosen. Look-ups walk the table in order and the first match wins, so the
// order of entries matters. A null reader or writer marks a direction the format lacks, and it is
// tested before the call. Import picks its format by content alone, while export is handed one by
// the caller.
extern const PictureFormat PBM_FORMAT, PLAIN_PBM_FORMAT, XBM_FORMAT, PNG_FORMAT,
    GIMP_PATTERN_FORMAT, WINDOWS_BITMAP_FORMAT, SVG_PAINT_FORMAT, CSS_CLASSES_FORMAT,
    OFFICE_PATTERN_LIST_FORMAT;

namespace {

// XBM's content test (C source naming an array ..._bits) is the loosest: it comes
// after every format told by its first bytes.
const PictureFormat* const FORMATS[] = {
    &PBM_FORMAT,          &PLAIN_PBM_FORMAT,      &PNG_FORMAT,
    &GIMP_PATTERN_FORMAT, &WINDOWS_BITMAP_FORMAT, &SVG_PAINT_FORMAT,
    &XBM_FORMAT,          &CSS_CLASSES_FORMAT,    &OFFICE_PATTERN_LIST_FORMAT,
};

bool same_letters(std::string_view a, std::string_view b)
{
    // Equal lengths let one index serve both strings below.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// "A, B or C" of the words given.
std::string word_list(const std::vector<std::string>& words)
{
    std::string out;
    for (size_t i = 0; i < words.size(); ++i) {
        // Only the last word gets " or " before it, and a single word gets no separator.
        if (i > 0)
            out += i + 1 == words.size() ? " or " : ", ";
        out += words[i];
    }
    return out;
}

} // namespace

std::span<const PictureFormat* const> picture_formats()
{
    return FORMATS;
}

const PictureFormat* format_named(std::string_view name)
{
    // The match is exact and case counts, unlike for extensions.
    for (const PictureFormat* f : FORMATS)
        if (name == f->name)
            return f;
    return nullptr;
}

const PictureFormat* format_of_extension(std::string_view extension)
{
    if (extension.empty())
        return nullptr;
    for (const PictureFormat* f : FORMATS) {
        // The list is split at spaces and its pieces keep their dot, so ".PBM" matches ".pbm" but
        // "pbm" does not. A format with an empty list is never found here.
        std::string_view list = f->extensions;
        while (!list.empty()) {
            size_t space = list.find(' ');
            // Without a space, `space` is npos and substr takes all that is left.
            if (same_letters(list.substr(0, space), extension))
                return f;
            list = space == std::string_view::npos ? "" : list.substr(space + 1);
        }
    }
    return nullptr;
}

const PictureFormat* format_of_content(std::span<const uint8_t> data)
{
    // Plain PBM has neither pointer and is skipped; its P1 files are recognised by the PBM entry,
    // whose reader takes both kinds.
    for (const PictureFormat* f : FORMATS)
        if (f->recognise != nullptr && f->read != nullptr && f->recognise(data))
            return f;
    return nullptr;
}

bool import_patterns(std::span<const uint8_t> data, std::vector<FillPattern>& out,
                     std::string& error)
{
    // For callers that do not want the notes: they are collected here and dropped.
    std::vector<std::string> notes;
    return import_patterns(data, out, notes, error);
}

bool import_patterns(std::span<const uint8_t> data, std::vector<FillPattern>& out,
                     std::vector<std::string>& notes, std::string& error)
{
    const PictureFormat* f = format_of_content(data);
    // The recognised format has the last word: if its reader fails, its error stands and no other
    // format is tried.
    if (f != nullptr)
        return f->read(data, out, notes, error);
    std::vector<std::string> titles;
    for (const PictureFormat* g : FORMATS)
        if (g->recognise != nullptr && g->read != nullptr)
            titles.push_back(g->title);
    error = "not a " + word_list(titles) + " file";
    return false;
}

bool export_files(const PictureFormat& format, std::span<const NumberedPattern> patterns,
                  const ExportOptions& options, std::vector<ExportedFile>& files,
                  std::string& error)
{
    files.clear();
    if (format.write == nullptr) {
        error = std::string(format.title) + " is read only, not written";
        return false;
    }
    // A single file gets number 0, also when a one-file-a-pattern format is given just one
    // pattern. With no patterns, such a format yields no files and still succeeds.
    if (!format.one_file_a_pattern || patterns.size() == 1) {
        files.push_back({0, {}});
        return format.write(patterns, options, files.back().data, error);
    }
    // Each pattern is passed as a span of one. On failure `files` keeps the entries made so far,
    // including the failed one, so use it only after true.
    for (const NumberedPattern& p : patterns) {
        files.push_back({p.number, {}});
        if (!format.write({&p, 1}, options, files.back().data, error)) {
            error = "pattern " + std::to_string(p.number) + ": " + error;
            return false;
        }
    }
    return true;
}

std::string format_names()
{
    std::vector<std::string> names;
    // Lists only formats that can be written, by the names format_named accepts.
    for (const PictureFormat* f : FORMATS)
        if (f->write != nullptr)
            names.push_back(f->name);
    return word_list(names);
}
