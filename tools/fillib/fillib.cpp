// fillib: the fill editor's companion on the command line. It lists, shows, exchanges
// and transforms the patterns of a Fill Library (TALVO.FIL) or of a course's fifteen
// Current Fills, and saves through the same safe save as the editor.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "app/installation.h"
#include "formats/one_bit.h"
#include "formats/picture_format.h"
#include "formats/png_memory.h"
#include "formats/sheet.h"
#include "gfx/font8x8.h"
#include "machine/file_ops.h"
#include "tools/fillib/compare.h"
#include "tools/fillib/install.h"
#include "tools/fillib/library_io.h"
#include "tools/fillib/pattern_ops.h"
#include "tools/fillib/recover.h"

namespace {

constexpr int EXIT_OK = 0;
constexpr int EXIT_REFUSED = 1;
// 268,435,456 bytes, applied to each input of import on its own, be it a named file or standard
// input.
constexpr size_t IMPORT_FILE_LIMIT = 256u << 20;
// Keeps the output of show readable: at 8 a pattern already takes 16 x 8 = 128 lines of 128
// characters.
constexpr int MAX_TILE = 8;

// The command line of one command, options taken out.
struct Args {
    std::string command;
    std::vector<std::string> positional;
    bool help = false;
    // Set with course_path by --course. For most commands course_path is then a file, but for init
    // it is the name of the course to make.
    bool course = false;
    std::string course_path;
    // The have_ flags tell an option that was given from one that was not. parse_args refuses
    // empty values, so after it succeeds a set flag means a text that is not empty. Numbers stay
    // text here because their range can depend on the file: --at runs up to the number of patterns
    // in the library.
    bool have_from = false;
    std::string from;
    bool have_tile = false, have_scale = false, have_at = false;
    std::string tile, scale, at;
    bool have_format = false, have_columns = false;
    std::string format, columns;
    bool have_name = false, have_for = false, have_remove = false;
    std::string name, for_program, remove;
    bool transparent = false, dry_run = false, uninstall = false;
    bool have_level = false;
    std::string level;
    bool have_sheet = false, have_base = false, have_output = false;
    std::string sheet, base, output;
    bool mine = false, theirs = false;
};

// Options a command takes.
enum Option : unsigned {
    // Each value is a separate bit, so that a command's options can be joined with | in COMMANDS
    // and tested with & in parse_args. A new option needs a free bit, a row in the table of
    // parse_args and a place in Args.
    OPT_COURSE = 1,
    OPT_TILE = 2,
    OPT_SCALE = 4,
    OPT_AT = 8,
    OPT_FROM = 16,
    OPT_FORMAT = 32,
    OPT_COLUMNS = 64,
    OPT_TRANSPARENT = 128, // a flag, without a value
    OPT_NAME = 256,
    OPT_FOR = 512,
    OPT_DRY_RUN = 1024,     // a flag
    // Spelled --course like OPT_COURSE but kept as another bit, so that print_command_help does
    // not add the text about course files to init's help.
    OPT_COURSE_NAME = 2048, // init's --course NAME, where others take a file
    OPT_LEVEL = 4096,
    OPT_UNINSTALL = 8192, // a flag
    OPT_REMOVE = 16384,
    OPT_SHEET = 32768,
    OPT_BASE = 65536,
    OPT_OUTPUT = 131072, // --output OUT, or -o OUT
    // Two flags share the bit because a command that takes one takes the other; giving both is
    // refused later, in run_merge.
    OPT_DECIDE = 262144, // --mine, --theirs: flags
};

// An image file named "-" is standard input or standard output, as in netpbm.
constexpr const char* STANDARD_STREAM = "-";

// One row of COMMANDS. `options` decides what parse_args accepts, `run` returns the exit status,
// and `usage` is more than text for the reader: takes_numbers searches it to decide whether the
// help explains pattern numbers.
struct Command {
    const char* name;
    int (*run)(const Args&);
    unsigned options;
    const char* usage;
    const char* help;
};

// Commands use it as `return refuse(...)`. Helpers that return bool call it and return false;
// their caller then returns EXIT_REFUSED without a message of its own, so that each failure is
// told once.
int refuse(const std::string& message)
{
    std::fprintf(stderr, "fillib: %s\n", message.c_str());
    return EXIT_REFUSED;
}

// A whole decimal number within [low, high], sign allowed.
bool parse_int(const std::string& text, long low, long high, long& value)
{
    // Twelve characters at most, sign included, keep the value far from the ends of a 64-bit long,
    // so strtol cannot overflow there. "+5" and "-5" pass, a sign alone does not.
    if (text.empty() || text.size() > 12)
        return false;
    size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (i == text.size())
        return false;
    // strtol alone would be too lenient: it skips leading blanks and stops quietly at the first
    // character that is not a digit, so " 5" and "5x" would both give 5.
    for (size_t k = i; k < text.size(); ++k)
        if (text[k] < '0' || text[k] > '9')
            return false;
    value = std::strtol(text.c_str(), nullptr, 10);
    return value >= low && value <= high;
}

std::string plural(size_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The file of a command: `--course FILE` or the first positional argument, which is
// then taken off. False (message given) when there is none.
bool take_file(const Args& args, std::vector<std::string>& rest, std::string& path, bool& course)
{
    // A path from --course leaves the positional words as they are. `show L.FIL 3` gives the path
    // L.FIL and rest {"3"}; `show --course A.CRS 3` gives the path A.CRS and the same rest, so
    // commands need not know which form was used.
    rest = args.positional;
    if (args.course) {
        path = args.course_path;
        course = true;
        return true;
    }
    if (rest.empty()) {
        refuse(args.command + ": which file? give a library file or --course FILE.CRS");
        return false;
    }
    path = rest.front();
    rest.erase(rest.begin());
    course = false;
    return true;
}

// With `to_change`, the file stays locked against other writers until fillib ends.
bool load(const Args& args, std::vector<std::string>& rest, PatternFile& file,
          bool to_change = false)
{
    // Both steps have printed their message when this returns false, so callers just return
    // EXIT_REFUSED.
    std::string path, error;
    bool course = false;
    if (!take_file(args, rest, path, course))
        return false;
    if (!load_pattern_file(path, course, file, error, to_change)) {
        refuse(error);
        return false;
    }
    return true;
}

std::string what_holds(const PatternFile& file)
{
    return file.path + " holds " +
           (file.course ? plural(file.patterns.size(), "Current Fill", "Current Fills")
                        : plural(file.patterns.size(), "pattern", "patterns"));
}

// Pattern numbers (1-based): N, A-B, or `all`. False (message given) when one is not a
// number or not in the file.
bool parse_numbers(const std::string& command, const std::vector<std::string>& words,
                   const PatternFile& file, std::vector<int>& numbers)
{
    long count = static_cast<long>(file.patterns.size());
    for (const std::string& word : words) {
        // On an empty file `all` adds nothing and is no error here. Callers that need at least one
        // pattern must test `numbers` themselves, as chosen_numbers does.
        if (word == "all") {
            for (long n = 1; n <= count; ++n)
                numbers.push_back(static_cast<int>(n));
            continue;
        }
        // Numbers are added in the order of the words and may repeat: "3 1-2 3" gives 3, 1, 2, 3.
        // The bounds passed to parse_int are wide on purpose, so that 5000 is read as a number and
        // then reported as a pattern the file does not have, not as bad syntax.
        long first = 0, last = 0;
        // The search starts at the second character, so a leading minus is not taken for the dash
        // of a range. In "4-9" the dash is at 1, which splits the word into 4 and 9.
        size_t dash = word.find('-', 1);
        bool ok = dash == std::string::npos
                      ? parse_int(word, LONG_MIN / 2, LONG_MAX / 2, first) && (last = first, true)
                      : parse_int(word.substr(0, dash), LONG_MIN / 2, LONG_MAX / 2, first) &&
                            parse_int(word.substr(dash + 1), LONG_MIN / 2, LONG_MAX / 2, last);
        // parse_int allows a sign, pattern numbers do not: "+3" parses but is refused here.
        if (!ok || word[0] == '-' || word[0] == '+') {
            refuse(command + ": \"" + word + "\" is not a pattern number (N, A-B or all)");
            return false;
        }
        if (first > last) {
            refuse(command + ": \"" + word + "\" runs downwards; give it as " +
                   std::to_string(last) + "-" + std::to_string(first));
            return false;
        }
        // With first <= last already settled, testing the low end against 1 and the high end
        // against the count covers the whole range. In a file of 14 patterns, 10-20 is refused and
        // the message names 20.
        if (first < 1 || last > count) {
            long bad = first < 1 ? first : last;
            refuse(command + ": " + what_holds(file) + "; there is no pattern " +
                   std::to_string(bad));
            return false;
        }
        for (long n = first; n <= last; ++n)
            numbers.push_back(static_cast<int>(n));
    }
    return true;
}

bool save(const PatternFile& file)
{
    std::string error;
    if (!save_pattern_file(file, error)) {
        refuse(error);
        return false;
    }
    return true;
}

// Writes an output file, or standard output for "-"; never over the file read.
bool write_output(const std::string& path, const std::vector<uint8_t>& data,
                  const PatternFile& input)
{
    std::string error;
    // A named file goes through write_whole_file with the input's identity, which lets it
    // recognise the input under another path. Standard output has no such check.
    if (path != STANDARD_STREAM) {
        if (!write_whole_file(path, data, error, &input.identity)) {
            refuse(error);
            return false;
        }
        return true;
    }
    // The data is written as one item, so fwrite returns 1 only when all of it was taken. The test
    // for empty data comes first because an item of size 0 makes fwrite return 0, which would look
    // like a failure.
    if (!data.empty() && std::fwrite(data.data(), data.size(), 1, stdout) != 1) {
        refuse(std::string("standard output cannot be written: ") + std::strerror(errno));
        return false;
    }
    return true;
}

// Reads an input file whole, or standard input for "-".
bool read_input(const std::string& path, std::vector<uint8_t>& data)
{
    std::string error;
    if (path != STANDARD_STREAM) {
        if (!read_whole_file(path, IMPORT_FILE_LIMIT, data, error)) {
            refuse(error);
            return false;
        }
        return true;
    }
    // Unlike a file, a pipe has no size to look up, so the limit is tested as the data arrives. At
    // most one buffer of 65536 bytes is held beyond it before the input is refused.
    data.clear();
    uint8_t buffer[65536];
    for (;;) {
        size_t got = std::fread(buffer, 1, sizeof buffer, stdin);
        data.insert(data.end(), buffer, buffer + got);
        if (data.size() > IMPORT_FILE_LIMIT) {
            refuse("standard input: too big (more than " + std::to_string(IMPORT_FILE_LIMIT) +
                   " bytes)");
            return false;
        }
        // A short read means the end of input or an error, and fread does not say which; the
        // ferror test after the loop tells them apart.
        if (got < sizeof buffer)
            break;
    }
    if (std::ferror(stdin)) {
        refuse(std::string("standard input cannot be read: ") + std::strerror(errno));
        return false;
    }
    return true;
}

// The cast to unsigned char is needed because tolower is undefined for the negative values a plain
// char can hold.
std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The result includes the dot and is in lower case: "OUT.PNG" gives ".png". A dot before the last
// slash belongs to a folder, so "a.b/out" gives "". The length is the same as in the path, and
// run_export relies on that to cut the extension off as the user typed it.
std::string extension_of(const std::string& path)
{
    size_t slash = path.rfind('/'), dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    return lower(path.substr(dot));
}

// The last part of the path up to its last dot: "work/TALVO.FIL" gives "TALVO", "a.b/out" gives
// "out". For a name that starts with its only dot the result is empty.
std::string stem_of(const std::string& path)
{
    size_t slash = path.rfind('/'), dot = path.rfind('.');
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    if (dot == std::string::npos || dot < start)
        dot = path.size();
    return path.substr(start, dot - start);
}

bool option_number(const std::string& command, const char* name, const std::string& text, long low,
                   long high, long& value)
{
    if (!parse_int(text, low, high, value)) {
        refuse(command + ": " + name + " takes a number from " + std::to_string(low) + " to " +
               std::to_string(high) + ", not \"" + text + "\"");
        return false;
    }
    return true;
}

// ".pbm, .xbm or .png": the extensions export knows.
std::string export_extensions()
{
    std::vector<std::string> list;
    // A format without a `write` function can be read but not exported, so it is left out of the
    // list offered to the user.
    for (const PictureFormat* f : picture_formats()) {
        std::string e = f->extensions;
        if (f->write != nullptr && !e.empty())
            list.push_back(e);
    }
    std::string out;
    // The separator is chosen by place: nothing before the first, " or " before the last, a comma
    // before the others. With two entries the second is the last, so there is no comma.
    for (size_t i = 0; i < list.size(); ++i)
        out += (i == 0 ? "" : i + 1 == list.size() ? " or " : ", ") + list[i];
    return out;
}

// The numbers count from 1 and index the patterns without a check, so they must come from
// parse_numbers, chosen_numbers or a loop over the file. Order and repeats are kept.
std::vector<NumberedPattern> numbered(const PatternFile& file, const std::vector<int>& numbers)
{
    std::vector<NumberedPattern> out;
    for (int n : numbers)
        out.push_back({n, file.patterns[static_cast<size_t>(n - 1)]});
    return out;
}

// ---- the commands ---------------------------------------------------------------------

int run_list(const Args& args)
{
    PatternFile file;
    std::vector<std::string> rest;
    if (!load(args, rest, file))
        return EXIT_REFUSED;
    if (!rest.empty())
        return refuse("list: unexpected argument \"" + rest.front() + "\"");
    // One buffer, given to standard output in one write.
    std::string out = what_holds(file) + "\n";
    // 76 bytes a line is an estimate to avoid repeated growth; the string would still grow if the
    // lines were longer.
    out.reserve(out.size() + 76 * file.patterns.size());
    for (size_t i = 0; i < file.patterns.size(); ++i)
        append_list_line(out, i + 1, file.patterns[i]);
    // The result is not tested here: a failed write sets the stream's error flag, which finish
    // reads before the exit status is settled.
    std::fwrite(out.data(), 1, out.size(), stdout);
    return EXIT_OK;
}

int run_show(const Args& args)
{
    PatternFile file;
    std::vector<std::string> rest;
    if (!load(args, rest, file))
        return EXIT_REFUSED;
    // The tile count is checked before the pattern numbers, and both before the first line is
    // printed, so a refused command leaves standard output empty.
    long tile = 1;
    if (args.have_tile && !option_number("show", "--tile", args.tile, 1, MAX_TILE, tile))
        return EXIT_REFUSED;
    if (rest.empty())
        return refuse("show: which patterns? give their numbers, A-B or all");
    std::vector<int> numbers;
    if (!parse_numbers("show", rest, file, numbers))
        return EXIT_REFUSED;
    for (size_t i = 0; i < numbers.size(); ++i) {
        const FillPattern& p = file.patterns[static_cast<size_t>(numbers[i] - 1)];
        std::printf("%spattern %d\n", i == 0 ? "" : "\n", numbers[i]);
        // The remainders repeat the pattern: with a tile of 2 there are 32 columns, and column 17
        // shows pixel 1 again.
        for (int y = 0; y < 16 * tile; ++y) {
            std::string line;
            for (int x = 0; x < 16 * tile; ++x)
                line += pattern_pixel(p, x % 16, y % 16) ? '#' : '.';
            std::printf("%s\n", line.c_str());
        }
    }
    return EXIT_OK;
}

int run_sheet(const Args& args)
{
    PatternFile file;
    std::vector<std::string> rest;
    if (!load(args, rest, file))
        return EXIT_REFUSED;
    // Zero columns stands for --columns not given and leaves the choice to the sheet's own layout;
    // the option itself starts at 1, so a user cannot pass 0.
    long scale = SHEET_DEFAULT_SCALE, columns = 0;
    if (args.have_scale &&
        !option_number("sheet", "--scale", args.scale, 1, SHEET_MAX_SCALE, scale))
        return EXIT_REFUSED;
    if (args.have_columns &&
        !option_number("sheet", "--columns", args.columns, 1, MAX_LIBRARY_PATTERNS, columns))
        return EXIT_REFUSED;
    if (rest.size() != 1)
        return refuse("sheet: give one output file, OUT.png (- for standard output)");
    // extension_of returns lower case, so OUT.PNG is accepted too. A dash is let through before
    // this test since it has no extension.
    if (rest[0] != STANDARD_STREAM && extension_of(rest[0]) != ".png")
        return refuse("sheet: " + rest[0] + ": a sheet is a PNG file; give OUT.png");
    std::vector<int> all;
    for (size_t n = 1; n <= file.patterns.size(); ++n)
        all.push_back(static_cast<int>(n));
    std::vector<uint8_t> png;
    std::string error;
    const SheetOptions options = {static_cast<int>(scale), static_cast<int>(columns), font8x8};
    if (!sheet_export(numbered(file, all), options, png, error))
        return refuse(rest[0] + ": " + error);
    return write_output(rest[0], png, file) ? EXIT_OK : EXIT_REFUSED;
}

// "pat and svg": the formats that heed an export option.
std::string formats_taking(unsigned option)
{
    // Built from the formats' own option bits, so the messages of export_options stay right when a
    // format gains or loses an option.
    std::vector<const char*> names;
    for (const PictureFormat* f : picture_formats())
        if (f->options & option)
            names.push_back(f->name);
    std::string out;
    for (size_t i = 0; i < names.size(); ++i)
        out += std::string(i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return out;
}

// The export options of the command line, checked against what the format heeds. The
// patterns are named after the library, or --name, their numbers padded to the digits of
// the library's last, whichever patterns are chosen.
bool export_options(const Args& args, const PictureFormat& format, const PatternFile& file,
                    ExportOptions& options)
{
    options.library = args.have_name ? args.name : stem_of(file.path);
    options.number_width = number_width(file.patterns.size());
    // An option the format would not heed is refused, not ignored, so that the user does not take
    // an opaque export for a transparent one.
    if (args.transparent && !(format.options & EXPORT_TRANSPARENT)) {
        refuse(args.command + ": --transparent is for " + formats_taking(EXPORT_TRANSPARENT) +
               ", not " + format.name);
        return false;
    }
    options.transparent = args.transparent;
    if (args.have_scale) {
        if (!(format.options & EXPORT_SCALE)) {
            refuse(args.command + ": --scale is for " + formats_taking(EXPORT_SCALE) + ", not " +
                   format.name);
            return false;
        }
        // options.scale is written only when --scale was given; otherwise the default of
        // ExportOptions stands.
        long scale = 1;
        if (!option_number(args.command, "--scale", args.scale, 1, EXPORT_MAX_SCALE, scale))
            return false;
        options.scale = static_cast<int>(scale);
    }
    return true;
}

// The patterns a command names, or all of them when it names none.
bool chosen_numbers(const Args& args, const std::vector<std::string>& rest, const PatternFile& file,
                    std::vector<int>& numbers)
{
    // No words means the whole file, in order.
    if (rest.empty()) {
        for (size_t n = 1; n <= file.patterns.size(); ++n)
            numbers.push_back(static_cast<int>(n));
    } else if (!parse_numbers(args.command, rest, file, numbers)) {
        return false;
    }
    // Reached with nothing chosen when the file is empty, whether the user named no pattern or
    // wrote `all`.
    if (numbers.empty()) {
        refuse(args.command + ": nothing to " + args.command + ": " + what_holds(file));
        return false;
    }
    return true;
}

int run_export(const Args& args)
{
    PatternFile file;
    std::vector<std::string> rest;
    if (!load(args, rest, file))
        return EXIT_REFUSED;
    if (rest.empty())
        return refuse("export: give the output file, OUT" + export_extensions() +
                      ", or - and --format");
    // Taken off the list so that what remains is pattern numbers alone, as chosen_numbers expects.
    // An empty rest then means every pattern.
    const std::string out = rest.front();
    rest.erase(rest.begin());
    const bool to_stream = out == STANDARD_STREAM;
    // --format names the format where the name cannot, and wins over the extension.
    const PictureFormat* format = nullptr;
    // A name from --format can match a format that is read but not written, hence the second half
    // of the test. Standard output must have --format, because there is no name to take an
    // extension from.
    if (args.have_format) {
        format = format_named(args.format);
        if (format == nullptr || format->write == nullptr)
            return refuse("export: --format takes " + format_names() + ", not \"" + args.format +
                          "\"");
    } else if (to_stream) {
        return refuse("export: standard output (-) has no extension: give --format " +
                      format_names());
    } else {
        format = format_of_extension(extension_of(out));
        if (format == nullptr || format->write == nullptr)
            return refuse("export: " + out + ": the extension says the format: " +
                          export_extensions() + " (or give --format)");
    }
    std::vector<int> numbers;
    ExportOptions options;
    // Names inside the file come from OUT, or from the library when writing to a pipe.
    options.name = stem_of(to_stream ? file.path : out);
    if (!export_options(args, *format, file, options) || !chosen_numbers(args, rest, file, numbers))
        return EXIT_REFUSED;
    std::vector<NumberedPattern> chosen = numbered(file, numbers);
    // Several files cannot be told apart in one stream. The count is of chosen entries, so naming
    // the same pattern twice also counts as two.
    if (to_stream && format->one_file_a_pattern && chosen.size() > 1)
        return refuse(std::string("export: ") + format->title +
                      " holds one pattern a file: choose one pattern for standard output, or "
                      "give a file name");
    std::vector<ExportedFile> files;
    std::string error;
    if (!export_files(*format, chosen, options, files, error))
        return refuse((to_stream ? std::string("standard output") : out) + ": " + error);
    // A single file goes to OUT exactly as given, without a number added. That covers both a
    // format that puts all patterns in one file and a single chosen pattern.
    if (files.size() == 1)
        return write_output(out, files[0].data, file) ? EXIT_OK : EXIT_REFUSED;
    // One file a pattern: several go to OUT-N.EXT, N their numbers (padded as in the
    // names, so that the files sort in the library's order), EXT that of OUT (or the
    // format's own when OUT has none).
    std::string ext = out.substr(out.size() - extension_of(out).size());
    std::string stem = out.substr(0, out.size() - ext.size());
    // Happens when --format was given and OUT has no extension. A format may list several
    // extensions separated by spaces; the first is used, and when there is no space find returns
    // npos, so substr takes the whole text.
    if (ext.empty()) {
        std::string own = format->extensions;
        ext = own.substr(0, own.find(' '));
    }
    // New files are made together, at the cost of a few syncs in all, not two each.
    std::vector<std::string> names, written;
    // Pointers into `files`, which spare a copy of the data. `files` must not be changed or
    // destroyed until write_whole_files has returned.
    std::vector<const std::vector<uint8_t>*> data;
    for (const ExportedFile& f : files) {
        // With OUT "tiles.pat" and a library of 14 patterns, pattern 3 goes to "tiles-03.pat".
        names.push_back(stem + "-" + padded_number(f.number, options.number_width) + ext);
        data.push_back(&f.data);
    }
    std::string failure;
    const bool ok = write_whole_files(names, data, failure, &file.identity, written);
    // The names are printed before the failure is reported, so that after a partial run the user
    // still learns which files exist.
    for (const std::string& name : written)
        std::printf("%s\n", name.c_str());
    return ok ? EXIT_OK : refuse(failure);
}

int run_import(const Args& args)
{
    PatternFile file;
    std::vector<std::string> rest;
    if (!load(args, rest, file, true))
        return EXIT_REFUSED;
    if (rest.empty())
        return refuse("import: give the files to import");
    long count = static_cast<long>(file.patterns.size());
    // `at` is the number of patterns that stay in front: 0 inserts before the first, `count` (the
    // default) appends. As an index counted from 0 it is also the place of the first new pattern,
    // whose number is therefore at + 1.
    long at = count;
    if (args.have_at && !option_number("import", "--at", args.at, 0, count, at))
        return EXIT_REFUSED;
    if (std::count(rest.begin(), rest.end(), STANDARD_STREAM) > 1)
        return refuse("import: standard input (-) can be read only once");
    // Patterns of all inputs are gathered here first and the library is changed after the last one
    // was read. One bad input thus refuses the whole import and leaves the file as it was.
    std::vector<FillPattern> incoming;
    std::vector<std::string> notes; // smaller tiles repeated, told once the import is done
    for (const std::string& in : rest) {
        std::vector<uint8_t> data;
        std::string error;
        if (!read_input(in, data))
            return EXIT_REFUSED;
        const std::string what = in == STANDARD_STREAM ? std::string("standard input") : in;
        std::vector<std::string> file_notes;
        if (!import_patterns(data, incoming, file_notes, error))
            return refuse(what + ": " + error);
        for (const std::string& note : file_notes)
            notes.push_back(what + ": " + note);
        // Once the new patterns alone pass the limit the outcome is settled, as `count` is never
        // negative; the test after the loop then refuses without the other inputs being read.
        if (incoming.size() > static_cast<size_t>(MAX_LIBRARY_PATTERNS))
            break;
    }
    if (count + static_cast<long>(incoming.size()) > MAX_LIBRARY_PATTERNS)
        return refuse("import: " + what_holds(file) + "; " +
                      plural(incoming.size(), "pattern", "patterns") +
                      " more would pass the limit of " + std::to_string(MAX_LIBRARY_PATTERNS));
    // Inserted in one piece, which keeps the order of the inputs and moves the later patterns up.
    // With --at 3 and two new patterns they become 4 and 5, and the old pattern 4 becomes 6.
    file.patterns.insert(file.patterns.begin() + at, incoming.begin(), incoming.end());
    if (!save(file))
        return EXIT_REFUSED;
    // Told after the save, so that a refused import does not also report what it did to the
    // pictures. They go to standard error and leave standard output to the result.
    for (const std::string& note : notes)
        std::fprintf(stderr, "fillib: %s\n", note.c_str());
    if (incoming.empty())
        std::printf("imported no patterns\n");
    else if (incoming.size() == 1)
        std::printf("imported 1 pattern as %ld\n", at + 1);
    else
        std::printf("imported %zu patterns as %ld to %ld\n", incoming.size(), at + 1,
                    at + static_cast<long>(incoming.size()));
    return EXIT_OK;
}

// The name an install is known by: --remove NAME, --name, or the library's file name.
bool install_name_of(const Args& args, const std::vector<std::string>& rest,
                     const PatternFile& file, std::string& name)
{
    std::string error;
    // The first source that applies wins. run_uninstall passes an empty PatternFile, as it loads
    // no library, so the name then comes from the path on the command line. If there is no source
    // at all, `name` stays as it was passed in and install_name_ok judges it.
    if (args.have_remove)
        name = args.remove;
    else if (args.have_name)
        name = args.name;
    else if (!file.path.empty())
        name = stem_of(file.path);
    else if (args.course)
        name = stem_of(args.course_path);
    else if (!rest.empty())
        name = stem_of(rest.front());
    if (!install_name_ok(name, error)) {
        refuse("install: " + error);
        return false;
    }
    return true;
}

const char* const INSTALL_FOR =
    "install: say which program with --for gimp, --for krita, --for inkscape or --for "
    "libreoffice";

// Carries out one place's install or removal and prints what it did; a failure sets
// `status` and is said.
static void carry_out_and_report(const InstallPlan& plan, int& status)
{
    // Report lines are printed before the error, so what was done in this place is shown even when
    // a later step failed. `status` is only ever set to refused, never back, so one failed place
    // decides the exit status while the other places are still carried out.
    std::vector<std::string> report;
    std::string error;
    const bool ok = carry_out_install(plan, report, error);
    for (const std::string& line : report)
        std::printf("%s\n", line.c_str());
    if (!ok)
        status = refuse("install: " + error);
}

// Takes out what an earlier install of the name put in each of the program's places.
int run_uninstall(const Args& args, InstallProgram program)
{
    // The library itself is not read here: only its name matters, so an install can be taken out
    // after the library file has been deleted.
    std::vector<std::string> rest = args.positional;
    if (args.have_remove && (!rest.empty() || args.course || args.have_name || args.uninstall))
        return refuse("install: --remove NAME takes no library file, --name or --uninstall");
    // The file may come as a positional word or through --course, and the two together count as
    // more than one. Pattern numbers are refused by the same test, because an uninstall takes out
    // everything recorded under the name.
    if (!args.have_remove && rest.size() + (args.course ? 1 : 0) > 1)
        return refuse("install --uninstall: give one library file, or --name NAME");
    std::string name, error;
    if (!install_name_of(args, rest, PatternFile(), name))
        return EXIT_REFUSED;
    std::vector<InstallFolder> folders;
    if (!install_folders(program, name, install_environment_of_process(), folders, error))
        return refuse("install: " + error);
    std::vector<InstallPlan> plans;
    // Places without a record of this name are passed over, as a program may have several folders
    // and the install may have reached some of them. If none has a record, the command refuses
    // below.
    for (const InstallFolder& where : folders) {
        if (!install_recorded(where))
            continue;
        // The plan is made in its place in the vector. It gets an empty list of files and the last
        // argument set, which marks an uninstall. A plan that fails ends the command before
        // anything has been removed.
        plans.emplace_back();
        if (!plan_install(where, name, {}, plans.back(), error, true))
            return refuse("install: " + error);
    }
    if (plans.empty())
        return refuse("install: nothing is installed as \"" + name + "\" for " + args.for_program);
    int status = EXIT_OK;
    for (const InstallPlan& plan : plans) {
        std::printf("%s %s:\n", args.dry_run ? "would uninstall from" : "uninstalled from",
                    plan.where.program.c_str());
        if (args.dry_run) {
            // A place is either a folder, shown as folder/name, or a list file with entries, shown
            // as "list: entry"; an empty `list` tells which.
            for (const std::string& f : plan.removals)
                std::printf("would remove %s%s%s\n",
                            (plan.where.list.empty() ? plan.where.folder : plan.where.list).c_str(),
                            plan.where.list.empty() ? "/" : ": ", f.c_str());
            continue;
        }
        carry_out_and_report(plan, status);
    }
    return status;
}

int run_install(const Args& args)
{
    InstallProgram program;
    if (!args.have_for || !install_program_named(args.for_program, program))
        return refuse(INSTALL_FOR +
                      std::string(args.have_for ? ", not \"" + args.for_program + "\"" : ""));
    // Decided before load, because --remove works without a library file, which load would insist
    // on.
    if (args.uninstall || args.have_remove)
        return run_uninstall(args, program);
    PatternFile file;
    std::vector<std::string> rest;
    if (!load(args, rest, file))
        return EXIT_REFUSED;
    std::string name, error;
    if (!install_name_of(args, rest, file, name))
        return EXIT_REFUSED;
    // GIMP and Krita take GIMP patterns, a file a pattern; Inkscape one paint library;
    // LibreOffice entries of its pattern list, a PNG each.
    const char* format_name = program == InstallProgram::inkscape      ? "svg"
                              : program == InstallProgram::libreoffice ? "sop"
                                                                       : "pat";
    const PictureFormat* format = format_named(format_name);
    ExportOptions options;
    // The install name stands for both names an export can carry. export_options sets `library`
    // from --name or the file's name, and the line after it puts back the name that
    // install_name_of has checked.
    options.name = name;
    std::vector<int> numbers;
    if (!export_options(args, *format, file, options) || !chosen_numbers(args, rest, file, numbers))
        return EXIT_REFUSED;
    options.library = name;
    std::vector<InstallFolder> folders;
    if (!install_folders(program, name, install_environment_of_process(), folders, error))
        return refuse("install: " + error);
    // The files: NAME-NN.pat a pattern (numbered even when there is one), or NAME.svg;
    // for Krita also the tag NAME.tag; for LibreOffice the entries "NAME NN".
    const std::vector<NumberedPattern> chosen = numbered(file, numbers);
    std::vector<InstallFile> files;
    // LibreOffice keeps its patterns as entries of one list, so each gets a label, its PNG data
    // and the picture's path inside that list. The other programs get the files that export_files
    // makes.
    if (program == InstallProgram::libreoffice) {
        for (const NumberedPattern& p : chosen) {
            InstallFile f{pattern_label(name, p.number, options.number_width),
                          {},
                          "Pictures/" + pattern_id(name, p.number) + ".png"};
            // A pattern that repeats every 8 pixels both ways is stored as its 8 x 8 tile, which
            // fills an area just the same as the full 16 x 16.
            if (!pattern_png(p.pattern, repeats_every_8(p.pattern) ? 8 : 16, f.data, error))
                return refuse("install: " + error);
            files.push_back(std::move(f));
        }
    } else {
        std::vector<ExportedFile> exported;
        if (!export_files(*format, chosen, options, exported, error))
            return refuse("install: " + error);
        std::vector<std::string> names;
        for (ExportedFile& f : exported) {
            // export_files can leave the number 0, and in a format of one file a pattern the
            // number of the first chosen pattern then takes its place, so a lone pattern 3 is
            // still named NAME-03. For a format that holds all patterns in one file, 0 means no
            // number: NAME.svg.
            const int n = format->one_file_a_pattern && f.number == 0 ? chosen[0].number : f.number;
            names.push_back(name + (n != 0 ? "-" + padded_number(n, options.number_width) : "") +
                            format->extensions);
            // names.back() is the name just added; the data is moved, so `exported` must not be
            // read after this loop.
            files.push_back({names.back(), std::move(f.data)});
        }
        // The tag lists the pattern files by name, so it is built after the loop has gathered them
        // all. It joins `files` as one more file and is installed, recorded and removed like the
        // patterns.
        if (program == InstallProgram::krita) {
            const std::string tag = krita_tag_file(name, names);
            files.push_back({name + ".tag", std::vector<uint8_t>(tag.begin(), tag.end())});
        }
    }
    // Every place is checked before anything is written anywhere.
    std::vector<InstallPlan> plans(folders.size());
    for (size_t i = 0; i < folders.size(); ++i)
        if (!plan_install(folders[i], name, files, plans[i], error))
            return refuse("install: " + error);
    int status = EXIT_OK;
    for (const InstallPlan& plan : plans) {
        const bool list = !plan.where.list.empty();
        std::printf("%s %s:\n", args.dry_run ? "would install for" : "installed for",
                    plan.where.program.c_str());
        if (args.dry_run) {
            for (const InstallFile& f : plan.files)
                std::printf("%s%s%s\n", (list ? plan.where.list : plan.where.folder).c_str(),
                            list ? ": " : "/", f.name.c_str());
            // Files of the earlier install that this one writes again are not announced as
            // removed. If 01 to 03 were installed and now 01 and 02 are, the line appears for 03
            // alone.
            for (const std::string& f : plan.removals)
                if (std::none_of(plan.files.begin(), plan.files.end(),
                                 [&](const InstallFile& g) { return g.name == f; }))
                    std::printf("would remove %s%s%s (the earlier install's)\n",
                                (list ? plan.where.list : plan.where.folder).c_str(),
                                list ? ": " : "/", f.c_str());
            continue;
        }
        carry_out_and_report(plan, status);
    }
    return status;
}

// Runs `transform` on the chosen patterns, each once however often it is named.
int transform_command(const Args& args, std::vector<std::string> rest, PatternFile& file,
                      void (*transform)(FillPattern&, int, int), int dx, int dy)
{
    if (rest.empty())
        return refuse(args.command + ": which patterns? give their numbers, A-B or all");
    std::vector<int> numbers;
    if (!parse_numbers(args.command, rest, file, numbers))
        return EXIT_REFUSED;
    // unique drops only equal neighbours, so the numbers must be sorted first: "2 1-3" becomes 1,
    // 2, 2, 3 and then 1, 2, 3. Without this, pattern 2 would be inverted twice and end up as it
    // began.
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    for (int n : numbers)
        transform(file.patterns[static_cast<size_t>(n - 1)], dx, dy);
    // Saved once, after all chosen patterns are done; a refusal above leaves the file untouched.
    return save(file) ? EXIT_OK : EXIT_REFUSED;
}

// Gives a transform without arguments the signature transform_command calls, ignoring the two
// offsets. F is a template argument, not a captured value, so that the result is an ordinary
// function pointer.
template <void (*F)(FillPattern&)>
void plain(FillPattern& p, int, int)
{
    F(p);
}

// Each transform used here becomes a function of its own with the type of Command::run, which is
// why COMMANDS can name run_plain_transform<invert_pattern> directly. The file is loaded for
// changing, so it is locked from the read to the save.
template <void (*F)(FillPattern&)>
int run_plain_transform(const Args& args)
{
    PatternFile file;
    std::vector<std::string> rest;
    if (!load(args, rest, file, true))
        return EXIT_REFUSED;
    return transform_command(args, rest, file, plain<F>, 0, 0);
}

int run_shift(const Args& args)
{
    PatternFile file;
    std::vector<std::string> rest;
    if (!load(args, rest, file, true))
        return EXIT_REFUSED;
    // The size test comes first, so rest[0] and rest[1] exist when they are parsed. Negative
    // offsets arrive here because parse_args treats a word such as "-3" as positional. The bound
    // of a million keeps both values within int for the casts below.
    long dx = 0, dy = 0;
    if (rest.size() < 2 || !parse_int(rest[0], -1000000, 1000000, dx) ||
        !parse_int(rest[1], -1000000, 1000000, dy))
        return refuse(
            "shift: give DX and DY (whole numbers; DX to the right, DY down), then the patterns");
    // The two offsets are taken off, leaving the words that transform_command reads as pattern
    // numbers.
    rest.erase(rest.begin(), rest.begin() + 2);
    return transform_command(args, rest, file, shift_pattern, static_cast<int>(dx),
                             static_cast<int>(dy));
}

int run_dups(const Args& args)
{
    PatternFile file;
    std::vector<std::string> rest;
    if (!load(args, rest, file))
        return EXIT_REFUSED;
    if (!rest.empty())
        return refuse("dups: unexpected argument \"" + rest.front() + "\"");
    std::vector<DupGroup> groups = find_dups(file.patterns);
    if (groups.empty()) {
        std::printf("no two patterns are alike\n");
        return EXIT_OK;
    }
    for (size_t g = 0; g < groups.size(); ++g) {
        const DupGroup& group = groups[g];
        std::string members;
        // Members are indexes from 0, so 1 is added wherever they are shown.
        for (int m : group.members) {
            if (!members.empty())
                members += ' ';
            members += std::to_string(m + 1);
        }
        std::printf("%sgroup %zu: %s\n", g == 0 ? "" : "\n", g + 1, members.c_str());
        // The first member is the one the others are described against, and how[i] belongs to
        // members[i]; the loop starts at 1 because the first needs no description.
        int first = group.members[0] + 1;
        for (size_t i = 1; i < group.members.size(); ++i) {
            // An empty description means that no transform is needed, so the pattern is an exact
            // copy.
            std::string how = describe_transform(group.how[i]);
            if (how.empty())
                std::printf("  %d is a copy of %d\n", group.members[i] + 1, first);
            else
                std::printf("  %d is %d after: %s\n", group.members[i] + 1, first, how.c_str());
        }
    }
    return EXIT_OK;
}

// The one file of a command that takes nothing else. False (message given) otherwise.
bool only_file(const Args& args, std::string& path, bool& course)
{
    std::vector<std::string> rest;
    if (!take_file(args, rest, path, course))
        return false;
    if (!rest.empty()) {
        refuse(args.command + ": unexpected argument \"" + rest.front() + "\"");
        return false;
    }
    return true;
}

int run_check(const Args& args)
{
    std::string path;
    bool course = false;
    if (!only_file(args, path, course))
        return EXIT_REFUSED;
    // Used for both kinds of file. For a course only `opened` and `size` are looked at below,
    // since the verdict about the library count does not apply to it.
    LibraryCheck c = check_library_file(path);
    if (!c.opened)
        return refuse(c.problem);
    if (course) {
        // A course is judged by its length alone. The fifteen fills of 32 bytes take 480 bytes
        // from byte 256, which ends the head at 256 + 480 = 736.
        if (c.size < sizeof(CourseConfig)) {
            std::printf("%s: not sound: %s, fewer than the %zu of a course head\n", path.c_str(),
                        plural(c.size, "byte", "bytes").c_str(), sizeof(CourseConfig));
            return EXIT_REFUSED;
        }
        std::printf("%s: a sound course file; its %d Current Fills are bytes 256 to 735\n",
                    path.c_str(), CURRENT_FILL_COUNT);
        return EXIT_OK;
    }
    // Being unsound is the answer the user asked for, so it goes to standard output, unlike a
    // refusal; the exit status is still 1 so that scripts can test it.
    if (!c.sound) {
        std::printf("%s: not sound: %s\n", path.c_str(), c.problem.c_str());
        return EXIT_REFUSED;
    }
    std::printf("%s: a sound library of %s in %s\n", path.c_str(),
                plural(static_cast<size_t>(c.count), "pattern", "patterns").c_str(),
                plural(c.size, "byte", "bytes").c_str());
    if (c.size == 0)
        std::printf("an empty file: the editor takes it for an empty library\n");
    if (c.tail == 0) {
        std::printf("nothing beyond the last pattern\n");
        return EXIT_OK;
    }
    std::printf(
        "%s beyond the last pattern (ignored; a library that shrank leaves its old end behind)",
        plural(c.tail, "byte", "bytes").c_str());
    // The rest is counted in old patterns of 32 bytes: a tail of 70 bytes has room for 2 old
    // patterns and 6 bytes. Below 32 both parts are skipped, because the byte count is already in
    // the line.
    if (c.tail >= 32)
        std::printf(": room for %s", plural(c.tail / 32, "old pattern", "old patterns").c_str());
    if (c.tail % 32 != 0 && c.tail >= 32)
        std::printf(" and %s", plural(c.tail % 32, "byte", "bytes").c_str());
    std::printf("\n");
    // tail_head holds the beginning of the tail, and "..." shows that the file goes on beyond it.
    // Each byte needs two digits and a zero, which `two` has room for.
    std::string hex;
    for (uint8_t b : c.tail_head) {
        char two[4];
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    std::printf("they begin %s%s\n", hex.c_str(), c.tail > c.tail_head.size() ? "..." : "");
    return EXIT_OK;
}

int run_new(const Args& args)
{
    if (args.positional.size() != 1)
        return refuse("new: give one file name, the library to make");
    // Stays empty without --from, and create_library_file then makes an empty library. The file
    // given to --from is read as a course whatever its name is.
    std::vector<FillPattern> patterns;
    std::string error;
    if (args.have_from) {
        PatternFile course;
        if (!load_pattern_file(args.from, true, course, error))
            return refuse(error);
        patterns = course.patterns;
    }
    if (!create_library_file(args.positional[0], patterns, error))
        return refuse(error);
    return EXIT_OK;
}

// A word as a shell reads it back: as it is when it holds nothing the shell treats
// specially, else in single quotes.
std::string shell_word(const std::string& word)
{
    // An empty word must be quoted, as the shell would otherwise drop it and the command would
    // lose its argument.
    bool plain = !word.empty();
    for (const char c : word)
        if (!std::isalnum(static_cast<unsigned char>(c)) && !std::strchr("_-+./:@%,=", c))
            plain = false;
    if (plain)
        return word;
    std::string quoted = "'";
    // Nothing can be escaped inside single quotes, so a quote in the word closes them, adds an
    // escaped quote and opens them again: it's becomes 'it'\''s'.
    for (const char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

int run_init(const Args& args)
{
    if (args.positional.size() != 1)
        return refuse("init: give one folder, the one that drive C: is to stand for");
    InstallationRequest request;
    request.root = args.positional[0];
    // course_path holds a course name here, not a file. Without --course the request keeps its own
    // default name, which the check below covers too.
    if (args.course)
        request.course = args.course_path;
    if (args.have_level) {
        // Compared as text, so "03" or "+3" is refused. What is left is a single digit, and
        // subtracting '0' turns it into its number.
        if (args.level != "1" && args.level != "3")
            return refuse("init: --level is 1 (Med and High) or 3 (also Vhi), not " + args.level);
        request.level = int8_t(args.level[0] - '0');
    }
    const std::string problem = course_name_problem(request.course);
    if (!problem.empty())
        return refuse("init: " + problem + ": " + shown_path(request.course));
    request.driver_file = packaged_driver_file();
    InstallationResult result;
    const bool made = make_installation(request, result);
    // Printed whether or not the installation succeeded, so that after a failure the user sees
    // which folders and files were made before it.
    print_installation(stdout, result);
    if (!made)
        return refuse("init: " + result.error);
    std::printf("open the course with: filledit --open %s\n",
                shell_word(shown_path(result.course_file)).c_str());
    return EXIT_OK;
}

// The two files of a comparison: A and B, or --course A and B.
bool two_files(const Args& args, std::string& a, std::string& b)
{
    std::vector<std::string> files = args.positional;
    // --course takes the first file as its value, so in `diff --course A B` just B is positional.
    // Putting A at the front restores the order.
    if (args.course)
        files.insert(files.begin(), args.course_path);
    if (files.size() != 2) {
        refuse(args.command + ": give two files" +
               (files.size() > 2 ? ", not " + std::to_string(files.size()) : ""));
        return false;
    }
    a = files[0];
    b = files[1];
    return true;
}

int run_diff(const Args& args)
{
    std::string a, b;
    if (!two_files(args, a, b))
        return EXIT_REFUSED;
    // An empty sheet name means that no picture is wanted. It cannot come from the user, since
    // parse_args refuses an empty value.
    return run_diff_command(a, b, args.course, args.have_sheet ? args.sheet : "");
}

int run_text(const Args& args)
{
    std::string path;
    bool course = false;
    return only_file(args, path, course) ? run_text_command(path, course) : EXIT_REFUSED;
}

int run_recover(const Args& args)
{
    RecoverRequest r;
    r.files = args.positional;
    // Removing a version and listing files are separate uses of the command, so mixing them is
    // refused before anything is touched.
    if (args.have_remove && !r.files.empty())
        return refuse("recover: --remove takes one version, and no other file");
    r.remove = args.have_remove ? args.remove : "";
    return run_recover_command(r);
}

int run_merge(const Args& args)
{
    MergeRequest r;
    if (!two_files(args, r.mine, r.theirs))
        return EXIT_REFUSED;
    if (args.mine && args.theirs)
        return refuse("merge: --mine or --theirs, not both");
    r.course = args.course;
    // Empty strings stand for options not given: the base is then looked up from the recorded
    // versions, and the result goes into MINE.
    r.base = args.have_base ? args.base : "";
    r.out = args.have_output ? args.output : "";
    r.side = args.mine ? MergeSide::mine : args.theirs ? MergeSide::theirs : MergeSide::none;
    return run_merge_command(r);
}

const char* const FILE_HELP =
    "FILE is a library file (TALVO.FIL), or --course COURSE.CRS for the fifteen Current\n"
    "Fills of a course file.\n";

const char* const NUMBERS_HELP =
    "N... are pattern numbers from 1, ranges A-B (A not above B), or all.\n";

// The order here is the order in the usage text. find_command compares whole names, so
// abbreviations do not work, and `run`, `options` and the two texts of a row must be kept in step
// by hand.
const Command COMMANDS[] = {
    {"list", run_list, OPT_COURSE, "list FILE",
     "The count, then one line a pattern: its number, its 32 bytes in hex (two a row,\n"
     "top row first, leftmost pixel in the highest bit) and how many pixels it sets.\n"},
    {"show", run_show, OPT_COURSE | OPT_TILE, "show FILE N... [--tile K]",
     "Each pattern as 16 lines of # (set) and . (clear). --tile K shows it repeated\n"
     "K x K times (K from 1 to 8), to see how it tiles.\n"},
    {"sheet", run_sheet, OPT_COURSE | OPT_SCALE | OPT_COLUMNS,
     "sheet FILE OUT.png [--scale K] [--columns N]",
     "A contact sheet: every pattern as a numbered swatch, tiled 2 x 2 in a frame, black\n"
     "on white. --scale K (1 to 8, default 2) makes every pixel K x K. --columns N puts\n"
     "N swatches a row (1 to 2047); by default ten, or more where ten would make the\n"
     "sheet 16384 pixels tall or more (many programs refuse such a PNG). OUT - writes\n"
     "the PNG to standard output. import reads a sheet back: its layout is kept in a\n"
     "text chunk of the PNG. Where one of a swatch's four tiles was edited, import\n"
     "takes that tile; other differences between the tiles are refused.\n"},
    {"export", run_export, OPT_COURSE | OPT_FORMAT | OPT_TRANSPARENT | OPT_NAME | OPT_SCALE,
     "export FILE OUT [N...] [--format F] [--transparent] [--name TEXT] [--scale K]",
     "Writes all patterns, or the chosen ones, in the format that OUT's extension names,\n"
     "or that --format F names (it wins over the extension). OUT - writes to standard\n"
     "output, and needs --format. A format of one file a pattern writes one pattern to\n"
     "OUT, several to OUT-N.EXT (N the pattern's number), each name printed. Names\n"
     "inside a file (XBM's arrays NAME_N_bits) take NAME from OUT, or from FILE when\n"
     "writing to standard output. pat, svg, css and sop name each pattern \"LIBRARY N\":\n"
     "LIBRARY is FILE's name without its extension, or TEXT with --name. In those names\n"
     "and in OUT-N.EXT, N has as many digits as the library's last number (VAR 01 to\n"
     "VAR 14), so that sorted lists keep the library's order. svg's ids are LIBRARY-N,\n"
     "unique to the library. --transparent\n"
     "gives pat and svg a clear background; --scale K (1 to 16, default 1) shows css\n"
     "pixels K x K. The formats:\n"},
    {"import", run_import, OPT_AT, "import FILE IN... [--at N]",
     "Adds the patterns of the files IN, in order: every image of a PBM file (P1 or P4),\n"
     "every array of an XBM file, a PNG (dark pixels are set), a GIMP pattern of any\n"
     "depth (dark and opaque pixels are set), a BMP of 1 to 32 bits a pixel (of two\n"
     "colours the darker is set; of more, those darker than middle grey, and standard\n"
     "error says so), every pattern of an SVG that export wrote, or every pattern of a contact\n"
     "sheet made by sheet. The format is told by the content; others are refused. IN -\n"
     "reads standard input (once). A picture of 8 x 8, 4 x 4, 2 x 2 or 1 x 1 (each side\n"
     "16, 8, 4, 2 or 1) is repeated into a 16 x 16 pattern, and standard error says so.\n"
     "They go after pattern N (0 puts them first); at the end without --at. A library\n"
     "holds at most 2047 patterns: an import that would pass that is refused whole.\n"
     "A course always holds fifteen fills: import goes into a library file only.\n"},
    {"install", run_install,
     OPT_COURSE | OPT_FOR | OPT_NAME | OPT_DRY_RUN | OPT_TRANSPARENT | OPT_UNINSTALL | OPT_REMOVE,
     "install FILE --for gimp|krita|inkscape|libreoffice [N...] [--name NAME]\n"
     "                [--transparent] [--dry-run] [--uninstall]\n"
     "  install --remove NAME --for PROGRAM [--dry-run]",
     "Exports all patterns, or the chosen ones, into the program's user folders, named\n"
     "\"NAME NN\" (NAME the library's file name without its extension, or --name; NN\n"
     "padded to the digits of the library's last number):\n"
     "  gimp      NAME-NN.pat in patterns/NAME/ of each GIMP folder there is:\n"
     "            $GIMP2_DIRECTORY, else ~/.config/GIMP/2.10; $GIMP3_DIRECTORY, else\n"
     "            ~/.config/GIMP/3.0\n"
     "  krita     NAME-NN.pat and the tag NAME.tag (Krita shows the patterns under\n"
     "            the tag NAME) in the patterns folder of Krita's resource folder:\n"
     "            kritarc's ResourceDirectory, else $XDG_DATA_HOME/krita\n"
     "            (~/.local/share/krita)\n"
     "  inkscape  NAME.svg in $INKSCAPE_PROFILE_DIR/paint, else in\n"
     "            $XDG_CONFIG_HOME/inkscape/paint (~/.config/...), listed in\n"
     "            Object > Paint Servers\n"
     "  libreoffice  the entries \"NAME NN\" added to the pattern list standard.sop of\n"
     "            the profile $XDG_CONFIG_HOME/libreoffice/4/user/config (Format >\n"
     "            Area > Pattern), every entry already there kept as it was, the old\n"
     "            list kept as standard.sbk; a list the user has not had yet starts\n"
     "            as the one LibreOffice ships. Refused while LibreOffice runs on the\n"
     "            profile (its lock file .lock).\n"
     "Each program's Flatpak folder (~/.var/app/org.gimp.GIMP, org.kde.krita,\n"
     "org.inkscape.Inkscape, org.libreoffice.LibreOffice) gets them too where it exists.\n"
     "--transparent gives the patterns a clear background, as export does.\n"
     "Prints each place and file written. A record beside them (.fillib-...) lets a later\n"
     "install of the same NAME replace them, and remove those it no longer writes; any\n"
     "other file, or one changed since, is never touched, and an install that would\n"
     "overwrite one is refused whole. --uninstall (the install named after FILE or\n"
     "--name), or --remove NAME, takes out what the install wrote, leaving what was\n"
     "changed since. --dry-run prints the paths only. GIMP's and LibreOffice's own\n"
     "folders must be there (they make them on their first start, only when there are\n"
     "none). The programs read their folders when they start: restart them, or refresh\n"
     "their patterns.\n"},
    {"invert", run_plain_transform<invert_pattern>, OPT_COURSE, "invert FILE N...",
     "Sets every clear pixel and clears every set one, in place.\n"},
    {"flip-h", run_plain_transform<flip_h_pattern>, OPT_COURSE, "flip-h FILE N...",
     "Mirrors the patterns left to right, in place.\n"},
    {"flip-v", run_plain_transform<flip_v_pattern>, OPT_COURSE, "flip-v FILE N...",
     "Turns the patterns upside down, in place.\n"},
    {"rotate", run_plain_transform<rotate_pattern>, OPT_COURSE, "rotate FILE N...",
     "Turns the patterns 90 degrees clockwise, in place.\n"},
    {"fold", run_plain_transform<fold_pattern>, OPT_COURSE, "fold FILE N...",
     "Moves the patterns half a tile both ways (8 right and 8 down, wrapping round):\n"
     "what met at the tile's corners now meets in its middle.\n"},
    {"shift", run_shift, OPT_COURSE, "shift FILE DX DY N...",
     "Moves the patterns DX pixels to the right and DY down, wrapping round; negative\n"
     "values move left and up.\n"},
    {"dups", run_dups, OPT_COURSE, "dups FILE",
     "Groups of patterns that are the same, also under inversion, the flips and\n"
     "rotations, and wrapping shifts; for each, the fillib commands that turn the\n"
     "group's first pattern into it.\n"},
    {"check", run_check, OPT_COURSE, "check FILE",
     "Whether FILE is a sound library: a count from 0 to 2047 and all the patterns it\n"
     "counts. Says what lies beyond the last pattern (the editor ignores it). Exit\n"
     "status 1 when it is not sound. With --course: whether the file holds the 736\n"
     "bytes of a course head.\n"},
    {"init", run_init, OPT_COURSE_NAME | OPT_LEVEL, "init DIR [--course NAME] [--level 1|3]",
     "Lays out a new installation in DIR, the folder that drive C: stands for:\n"
     "DIR/TALVO.CFG (the system folder C:\\TALVO\\ and the resolution level), the system\n"
     "folder DIR/TALVO/ with the driver file VGA.DEV that comes with the program, the\n"
     "work folder DIR/TALVO/WORK/ (where the editor makes the library, TALVO.FIL) and\n"
     "a course DIR/TALVO/NAME/NAME.CRS holding the fifteen classic fills. NAME is 1 to\n"
     "9 letters, digits, '_' or '-', written in upper case (default MYCOURSE). --level\n"
     "1 offers the modes Med and High, 3 (the default) also Vhi. What is there already\n"
     "is kept, and the line for it says so; a driver file that differs from the\n"
     "program's is replaced. Prints a line for every folder and file, then the command\n"
     "that opens the course.\n"},
    {"diff", run_diff, OPT_COURSE | OPT_SHEET, "diff A B [--sheet OUT.png]",
     "Which patterns B added, removed or changed against A, aligned by content as diff\n"
     "aligns lines (a pattern moved elsewhere is removed there and added here): one line\n"
     "a change, \"changed N -> M (P pixels differ)\", \"added -> M\", \"removed N ->\",\n"
     "then how many of each. Course files (--course A B, or both named .CRS, .CBK or\n"
     ".C01 to .C99) are compared fill by fill. --sheet OUT.png draws every step: A's\n"
     "pattern on the left, B's on the right, framed grey where they are the same,\n"
     "orange where it changed, green where B added it, red where B removed it.\n"},
    {"text", run_text, OPT_COURSE, "text FILE",
     "The patterns as text, one line a pattern: its 32 bytes in hex (a course: each\n"
     "fill's number, then its bytes). For git's textconv, so that git diff shows which\n"
     "patterns changed (see fillib(1)).\n"},
    {"merge", run_merge, OPT_COURSE | OPT_BASE | OPT_OUTPUT | OPT_DECIDE,
     "merge MINE THEIRS [--base BASE] [-o OUT] [--mine | --theirs]",
     "Merges two versions of a library (or course file) three ways, from the version\n"
     "both started from: BASE, else the one recorded for MINE or THEIRS (every version\n"
     "that filledit keeps beside a file or recovers records it). A change of one side to\n"
     "a pattern the other left alone is taken, and so are both sides' additions (at one\n"
     "place, mine's first); the same pattern changed two ways (or changed and removed) is\n"
     "a conflict: each is named, and nothing is written, unless --mine or --theirs says\n"
     "whose change wins. The merge replaces MINE, whose old version is\n"
     "kept as its backup; -o OUT (--output) writes it to OUT instead, replaced whole,\n"
     "without a backup. What lies beyond the patterns is MINE's. Exit status 1 on a\n"
     "conflict. As git's merge driver: see fillib(1).\n"},
    {"recover", run_recover, OPT_REMOVE, "recover [FILE...] [--remove VERSION]",
     "What filledit keeps of sessions whose versions could not go over their files: the\n"
     "versions in its recovery folder ($XDG_STATE_HOME/filledit/recovered), each with\n"
     "the file it is a version of and when it was kept; the sessions with a journal,\n"
     "still running or ended without saving (the next start of filledit on their files\n"
     "keeps their versions); and the versions kept beside the files (NAME.x01 to\n"
     "NAME.x99) of FILE, or of every file those name. For each, the fillib merge that\n"
     "takes it in, when the version it started from is recorded. --remove VERSION\n"
     "removes one kept version once it is merged (only a file of the recovery folder or\n"
     "one named NAME.x01 to NAME.x99).\n"},
    {"new", run_new, OPT_FROM, "new FILE [--from COURSE.CRS]",
     "Makes a new library file: empty, or holding the fifteen Current Fills of a course\n"
     "(as the editor does when it finds no library). Refuses to overwrite a file.\n"},
};

// Returns a pointer into the constant table, valid for the whole run, or nullptr for an unknown
// name.
const Command* find_command(const std::string& name)
{
    for (const Command& c : COMMANDS)
        if (name == c.name)
            return &c;
    return nullptr;
}

void print_usage()
{
    std::printf("usage: fillib COMMAND [ARGUMENTS]   (fillib COMMAND --help for more)\n"
                "Looks at, exchanges and transforms the patterns of a fill library.\n\n"
                "commands:\n");
    for (const Command& c : COMMANDS)
        std::printf("  %s\n", c.usage);
    std::printf("\npicture formats and where they are used (export --help, import --help):\n");
    for (const PictureFormat* f : picture_formats())
        std::printf("  %-10s %-5s %s\n", f->name, f->extensions, f->used_in);
    std::printf("\n%s%sExit status 0 on success, 1 when a file or an argument is refused.\n"
                "\n  -h, --help  this text (after a command, or as fillib help COMMAND:\n"
                "              that command's)\n"
                "  --version   the program's name and version\n"
                "An option's value may also follow an = (--at=5); -- ends the options.\n"
                "\nMore in fillib(1).\n",
                FILE_HELP, NUMBERS_HELP);
}

// One line a format that export writes: its name, its extension, what it holds.
void print_formats()
{
    for (const PictureFormat* f : picture_formats())
        if (f->write != nullptr)
            std::printf("  %-10s %-5s %s\n", f->name, f->extensions, f->help);
}

// Whether a usage line has the argument N... (not IN...).
bool takes_numbers(const std::string& usage)
{
    for (size_t at = usage.find("N..."); at != std::string::npos; at = usage.find("N...", at + 1))
        if (at > 0 && (usage[at - 1] == ' ' || usage[at - 1] == '['))
            return true;
    return false;
}

void print_command_help(const Command& c)
{
    std::printf("usage: fillib %s\n\n%s", c.usage, c.help);
    if (std::strcmp(c.name, "export") == 0)
        print_formats();
    std::printf("\n");
    if (c.options & OPT_COURSE)
        std::printf("%s", FILE_HELP);
    if (takes_numbers(c.usage))
        std::printf("%s", NUMBERS_HELP);
}

// Splits argv into options and positional arguments; false (message given) when an
// option is unknown, lacks its value or does not belong to the command.
bool parse_args(const Command& c, int argc, char** argv, Args& args)
{
    args.command = c.name;
    bool options_end = false;
    // argv[0] is the program and argv[1] the command, so the arguments start at 2.
    for (int i = 2; i < argc; ++i) {
        std::string word = argv[i];
        // Options are words that start with two dashes, and -h and -o. Other words are positional,
        // which lets through "-" for a standard stream and "-3" as an offset for shift.
        if (options_end || word.size() < 2 || word[0] != '-' ||
            (word[1] != '-' && word != "-h" && word != "-o")) {
            args.positional.push_back(word);
            continue;
        }
        if (word == "--") {
            options_end = true;
            continue;
        }
        // Parsing goes on after --help, so a wrong option beside it is still refused; run_fillib
        // prints the help once the whole line was accepted.
        if (word == "--help" || word == "-h") {
            args.help = true;
            continue;
        }
        std::string name = word == "-o" ? "--output" : word, value;
        bool inline_value = false;
        // Split at the first =, so a value may contain more of them: --name=a=b gives the name
        // "a=b".
        size_t eq = word.find('=');
        if (eq != std::string::npos) {
            name = word.substr(0, eq);
            value = word.substr(eq + 1);
            inline_value = true;
        }
        // Each option: its bit, whether it was given, and its value (none for a flag).
        struct Known {
            const char* name;
            Option option;
            // Pointers to members say which fields of Args an option fills, so one loop serves
            // every row. A null `value` marks a flag.
            bool Args::*given;
            std::string Args::*value;
        };
        const Known known[] = {
            {"--course", OPT_COURSE, &Args::course, &Args::course_path},
            {"--course", OPT_COURSE_NAME, &Args::course, &Args::course_path},
            {"--level", OPT_LEVEL, &Args::have_level, &Args::level},
            {"--tile", OPT_TILE, &Args::have_tile, &Args::tile},
            {"--scale", OPT_SCALE, &Args::have_scale, &Args::scale},
            {"--at", OPT_AT, &Args::have_at, &Args::at},
            {"--from", OPT_FROM, &Args::have_from, &Args::from},
            {"--format", OPT_FORMAT, &Args::have_format, &Args::format},
            {"--columns", OPT_COLUMNS, &Args::have_columns, &Args::columns},
            {"--transparent", OPT_TRANSPARENT, &Args::transparent, nullptr},
            {"--name", OPT_NAME, &Args::have_name, &Args::name},
            {"--for", OPT_FOR, &Args::have_for, &Args::for_program},
            {"--dry-run", OPT_DRY_RUN, &Args::dry_run, nullptr},
            {"--uninstall", OPT_UNINSTALL, &Args::uninstall, nullptr},
            {"--remove", OPT_REMOVE, &Args::have_remove, &Args::remove},
            {"--sheet", OPT_SHEET, &Args::have_sheet, &Args::sheet},
            {"--base", OPT_BASE, &Args::have_base, &Args::base},
            {"--output", OPT_OUTPUT, &Args::have_output, &Args::output},
            {"--mine", OPT_DECIDE, &Args::mine, nullptr},
            {"--theirs", OPT_DECIDE, &Args::theirs, nullptr},
        };
        const Known* k = nullptr;
        // The first row with the name is kept unless a later one belongs to the command. --course
        // has two rows: init ends with the second, list with the first, and a command that takes
        // neither keeps the first and is refused below as not having the option, not as an unknown
        // one.
        for (const Known& candidate : known)
            if (name == candidate.name && (k == nullptr || (c.options & candidate.option)))
                k = &candidate;
        if (k == nullptr) {
            refuse(args.command + ": unknown option " + name + " (fillib " + args.command +
                   " --help)");
            return false;
        }
        if (!(c.options & k->option)) {
            refuse(args.command + ": " + name + " is not an option of " + args.command +
                   (args.command == "import" && k->option == OPT_FORMAT
                        ? " (it tells the format by the content)"
                        : ""));
            return false;
        }
        if (k->value == nullptr) {
            if (inline_value) {
                refuse(args.command + ": " + name + " takes no value");
                return false;
            }
            args.*k->given = true;
            continue;
        }
        if (!inline_value) {
            if (i + 1 >= argc) {
                refuse(args.command + ": " + name + " needs a value");
                return false;
            }
            // The next word is taken as it stands, even when it starts with a dash, so `--output
            // -` and `--at -1` reach the command's own checks. Raising i keeps the word from being
            // read again as an argument.
            value = argv[++i];
        }
        // -> binds tighter than .*, so this sets the field that k->given points to. An option
        // given twice keeps its last value.
        args.*k->given = true;
        args.*k->value = value;
        // Catches both `--at=` and an empty next word. Commands can therefore use an empty string
        // to mean that the option was not given.
        if (value.empty()) {
            refuse(args.command + ": " + name + " needs a value");
            return false;
        }
    }
    return true;
}

} // namespace

// What a command printed must have reached standard output whole (a full disk, a
// closed pipe): otherwise the run failed.
int finish(int status)
{
    // Printed text may still sit in the buffer, so fflush must come first for a full disk to show.
    // ferror also catches writes that failed earlier, which the printf calls of the commands do
    // not test.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "fillib: standard output cannot be written: %s\n",
                     std::strerror(errno));
        return EXIT_REFUSED;
    }
    return status;
}

int run_fillib(int argc, char** argv);

int main(int argc, char** argv)
{
    // Before anything is opened: a closed standard descriptor must not become a file.
    file_guard_standard_descriptors();
    file_take_size_limit_as_error();
    // No command ends on an exception: memory that runs out is a refusal like another.
    try {
        return run_fillib(argc, argv);
    } catch (const std::bad_alloc&) {
        return refuse("not enough memory");
    } catch (const std::exception& e) {
        return refuse(std::string("stopped: ") + e.what());
    }
}

int run_fillib(int argc, char** argv)
{
    if (argc < 2)
        return refuse("no command given (fillib --help lists them)");
    std::string name = argv[1];
    // These words are handled before the table is searched, so a command with one of these names
    // could not be reached.
    if (name == "--version") {
        std::printf("fillib %s\n", FILLEDIT_VERSION);
        return finish(EXIT_OK);
    }
    if (name == "--help" || name == "-h" || name == "help") {
        // `help` alone takes a command after it; `--help list` prints the general text and ignores
        // the rest.
        if (name == "help" && argc > 2) {
            const Command* c = find_command(argv[2]);
            if (c == nullptr)
                return refuse(std::string("no command \"") + argv[2] + "\" (fillib --help)");
            print_command_help(*c);
            return finish(EXIT_OK);
        }
        print_usage();
        return finish(EXIT_OK);
    }
    const Command* c = find_command(name);
    if (c == nullptr)
        return refuse("no command \"" + name + "\" (fillib --help lists them)");
    Args args;
    if (!parse_args(*c, argc, argv, args))
        return EXIT_REFUSED;
    // Tested after parsing and before the command runs, so asking for help opens no file and needs
    // no file argument.
    if (args.help) {
        print_command_help(*c);
        return finish(EXIT_OK);
    }
    // The status passes through finish, so a command that succeeded but whose output was lost
    // still ends with status 1.
    return finish(c->run(args));
}
