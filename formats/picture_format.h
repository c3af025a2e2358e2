// The picture formats of the library tool, as one table: a record a format with its
// name, extensions, content test, writer, reader, help line, the export options it
// heeds and where the format is used.
//
// Adding a format:
//   1. Write formats/NAME.cpp: the format's writer and reader over bytes in memory
//      (no files, no globals, nothing but the standard library and image libraries)
//      and its row, `extern const PictureFormat NAME_FORMAT = {...};`.
//   2. Add `&NAME_FORMAT` (and its extern declaration) to the table in
//      picture_format.cpp. The order there is the order content tests are tried in
//      and the order help lists the formats in.
//   3. It is then known to `export` (by name and extension), to `import` (by content),
//      to the help texts, and to the round-trip test over the table; add its lines to
//      the man page and README. A reader that takes a smaller tile turns it into a
//      pattern with pattern_of_image (formats/one_bit.h) and passes on its note.
// A row may leave out its writer (import only), its reader (export only), its content
// test (no import by content), or its extensions (reached by --format only).
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/fill_pattern.h"

// A pattern with the number it has in its library (for names, labels and comments).
struct NumberedPattern {
    int number;
    FillPattern pattern;
};

// What a writer may be told besides the patterns.
struct ExportOptions {
    std::string name;         // what the written file is called, without folder or extension
    std::string library = {}; // names the patterns inside the file: "LIBRARY N"
    int number_width = 1;     // the digits N is padded to in those names (number_width)
    bool transparent = false; // a clear background (formats with EXPORT_TRANSPARENT)
    int scale = 1;            // the size a pattern pixel is shown at (EXPORT_SCALE)
};

// The export options a format takes besides the name.
enum ExportOption : unsigned { EXPORT_TRANSPARENT = 1, EXPORT_SCALE = 2 };
constexpr int EXPORT_MAX_SCALE = 16;

struct PictureFormat {
    const char* name;       // as --format names it: "pbm"
    const char* title;      // as messages name it: "PBM"
    const char* extensions; // each with its dot, space-separated: ".pbm"; "" for none
    // True when a file made by someone else may hold more than one pattern only if it
    // is written as one file a pattern (OUT-N.EXT): a PNG holds one image.
    bool one_file_a_pattern;
    // True when `data` is of this format (its first bytes, usually).
    bool (*recognise)(std::span<const uint8_t> data);
    // The patterns as one file; false with a one-line `error`.
    bool (*write)(std::span<const NumberedPattern> patterns, const ExportOptions& options,
                  std::vector<uint8_t>& out, std::string& error);
    // Every pattern of a file, appended to `out`; false with a one-line `error`. A
    // smaller tile repeated into a pattern adds a line to `notes`.
    bool (*read)(std::span<const uint8_t> data, std::vector<FillPattern>& out,
                 std::vector<std::string>& notes, std::string& error);
    const char* help;    // one line: what export writes
    unsigned options;    // the ExportOption bits the writer heeds
    const char* used_in; // one line: the programs and places that take the format
};

// One file of an export: all the patterns (number 0), or, for a format of one file a
// pattern, the pattern of that number.
struct ExportedFile {
    int number;
    std::vector<uint8_t> data;
};
// The files that `format` makes of `patterns`: one, or one a pattern when the format
// holds one pattern a file and there are several. False with `error` (a refusal names
// the pattern).
bool export_files(const PictureFormat& format, std::span<const NumberedPattern> patterns,
                  const ExportOptions& options, std::vector<ExportedFile>& files,
                  std::string& error);

// Every format, in the table's order.
std::span<const PictureFormat* const> picture_formats();
// The format of a --format name, or of a file's extension (".png", any case); null
// when there is none.
const PictureFormat* format_named(std::string_view name);
const PictureFormat* format_of_extension(std::string_view extension);
// The format whose content test takes `data`; null when none does.
const PictureFormat* format_of_content(std::span<const uint8_t> data);
// The patterns of a file of any format that has a reader, told by its content; `notes`
// gets a line for each smaller tile repeated into a pattern.
bool import_patterns(std::span<const uint8_t> data, std::vector<FillPattern>& out,
                     std::vector<std::string>& notes, std::string& error);
bool import_patterns(std::span<const uint8_t> data, std::vector<FillPattern>& out,
                     std::string& error);
// "pbm, plain-pbm, xbm or png": the names --format takes.
std::string format_names();
