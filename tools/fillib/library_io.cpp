// fillib's files, read through dos_fopen and written through dos_save, so that the tool
// saves exactly as safely as the editor does, and never over a file it read.
#include "tools/fillib/library_io.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <utility>

#include "formats/course_head.h"
#include "formats/library_file.h"
#include "machine/dos_file.h"
#include "machine/new_file.h"

namespace {

constexpr size_t TAIL_SHOWN = 64;

// Reads at most `limit` bytes from the start of the file and tells its whole size (and,
// when asked, what file it was).
bool read_prefix(const std::string& path, size_t limit, std::vector<uint8_t>& data, uint64_t& size,
                 std::string& error, FileIdentity* identity = nullptr, bool shared = false)
{
    std::string host = host_argument(path);
    // A library or course file: a rewrite in place of ours that a crash cut off is
    // mended first, and no save of ours rewrites the file while it is read (`shared`:
    // unless this run holds it to change it).
    if (shared)
        dos_repair(host.c_str(), "fillib");
    FILE* file = dos_fopen(host.c_str(), "rb", identity);
    if (file == nullptr) {
        // The file layer's reason: it tells a FIFO or a device from a missing file.
        error = path + ": " + dos_last_failure().reason;
        return false;
    }
    if (shared && !dos_lock_shared(file)) {
        std::fclose(file);
        error = path + ": another program is changing it (it stayed locked for seconds)";
        return false;
    }
    data.clear();
    // Room for the whole file at once: growing by doubling would hold two copies.
    struct stat info;
    if (stat(host.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
        data.reserve(std::min<uint64_t>(uint64_t(info.st_size), limit));
    uint8_t buffer[16384];
    bool ok = true;
    size = 0;
    for (;;) {
        size_t got = std::fread(buffer, 1, sizeof buffer, file);
        size_t keep = data.size() < limit ? std::min(got, limit - data.size()) : 0;
        data.insert(data.end(), buffer, buffer + keep);
        size += got;
        if (got < sizeof buffer) {
            if (std::ferror(file)) {
                error = path + ": cannot be read: " + std::strerror(errno != 0 ? errno : EIO);
                ok = false;
            }
            break;
        }
        // Only the size of what lies beyond the limit matters: seek over it.
        if (data.size() >= limit) {
            long here = std::ftell(file);
            if (std::fseek(file, 0, SEEK_END) == 0) {
                long end = std::ftell(file);
                if (here >= 0 && end >= here) {
                    size += static_cast<uint64_t>(end - here);
                    break;
                }
            }
            std::fseek(file, here, SEEK_SET);
        }
    }
    std::fclose(file);
    return ok;
}

// A library or course file, or a side file of one, by its extension (FIL, CRS, the
// backups FBK and CBK, the versions kept beside F01...C99), or a library by its
// content: a count from 1 to 2047 and every pattern it counts, or the two bytes of an
// empty one. No picture fillib writes looks so: PNG, PBM, XBM, BMP, SVG, CSS and ZIP
// start with a second byte above 7, a GIMP pattern with a zero count and more bytes.
bool holds_library_or_course(const std::string& host)
{
    const size_t slash = host.rfind('/');
    const std::string name = host.substr(slash == std::string::npos ? 0 : slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && name.size() - dot == 4) {
        std::string ext = name.substr(dot + 1);
        for (char& ch : ext)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        if (ext == "FIL" || ext == "CRS" || ext == "FBK" || ext == "CBK")
            return true;
        if ((ext[0] == 'F' || ext[0] == 'C') && std::isdigit(static_cast<unsigned char>(ext[1])) &&
            std::isdigit(static_cast<unsigned char>(ext[2])))
            return true;
    }
    std::vector<uint8_t> first;
    uint64_t size = 0;
    std::string unused;
    if (!read_prefix(host, LIBRARY_COUNT_SIZE, first, size, unused) || size < LIBRARY_COUNT_SIZE)
        return false;
    const LibraryLayout layout = library_layout(first, size);
    return layout.fault == LibraryFault::none && (layout.count > 0 || size == LIBRARY_COUNT_SIZE);
}

// What a save did beside its work (a backup kept elsewhere, a torn file put back).
void say_note(const std::string& path, const SaveResult& result)
{
    if (!result.note.empty())
        std::fprintf(stderr, "fillib: %s: %s\n", path.c_str(), result.note.c_str());
}

} // namespace

std::string host_argument(const std::string& argument)
{
    if (argument.find('/') != std::string::npos)
        return argument;
    return "./" + argument;
}

LibraryCheck check_library_file(const std::string& path, bool locked_here)
{
    LibraryCheck c = {false, 0, 0, false, "", 0, {}};
    std::vector<uint8_t> data;
    if (!read_prefix(path, LIBRARY_HEAD_LIMIT + TAIL_SHOWN, data, c.size, c.problem, nullptr,
                     !locked_here))
        return c;
    c.opened = true;
    const LibraryLayout layout = library_layout(data, c.size);
    c.count = layout.count;
    switch (layout.fault) {
    case LibraryFault::none:
        break;
    case LibraryFault::no_count:
        c.problem = "1 byte: too short to hold the count";
        return c;
    case LibraryFault::count_below_zero:
        c.problem = "the count " + std::to_string(c.count) + " is below 0";
        return c;
    case LibraryFault::count_above_limit:
        c.problem = "the count " + std::to_string(c.count) + " is above the limit of " +
                    std::to_string(MAX_LIBRARY_PATTERNS);
        return c;
    case LibraryFault::patterns_missing: {
        uint64_t whole = (c.size - LIBRARY_COUNT_SIZE) / LIBRARY_PATTERN_SIZE;
        c.problem = "the count " + std::to_string(c.count) + " needs " +
                    std::to_string(layout.head_size) + " bytes, the file holds " +
                    std::to_string(c.size) + " (" + std::to_string(whole) + " whole pattern" +
                    (whole == 1 ? "" : "s") + ")";
        return c;
    }
    }
    // Sound, an empty file too (the editor loads it as an empty library); the whole
    // head was read, as it is below the limit read.
    c.sound = true;
    c.tail = layout.tail_size;
    const auto needed = static_cast<size_t>(layout.head_size);
    size_t shown = std::min<size_t>(TAIL_SHOWN, data.size() - needed);
    c.tail_head.assign(data.begin() + static_cast<long>(needed),
                       data.begin() + static_cast<long>(needed + shown));
    return c;
}

bool load_patterns(const std::string& path, bool course, PatternFile& file, std::string& error);

// Locks the file to be changed and records what it is. False with `error`.
bool lock_for_change(const std::string& path, PatternFile& file, std::string& error)
{
    const std::string host = host_argument(path);
    dos_repair(host.c_str(), "fillib");
    file.lock_fd = open_locked(host);
    if (file.lock_fd < 0) {
        if (errno == EWOULDBLOCK)
            error = path + ": another program is changing it (it stayed locked for seconds); "
                           "nothing changed";
        else
            error = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat info;
    if (fstat(file.lock_fd, &info) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    file.identity = identity_of(info);
    return true;
}

bool load_pattern_file(const std::string& path, bool course, PatternFile& file, std::string& error,
                       bool to_change)
{
    file.path = path;
    file.course = course;
    file.patterns.clear();
    file.as_loaded.clear();
    file.identity = {};
    std::memset(&file.course_head, 0, sizeof file.course_head);
    if (to_change && !lock_for_change(path, file, error))
        return false;
    if (!load_patterns(path, course, file, error))
        return false;
    file.as_loaded = file.patterns;
    return true;
}

bool load_patterns(const std::string& path, bool course, PatternFile& file, std::string& error)
{
    std::vector<uint8_t> data;
    uint64_t size = 0;
    // A file locked to be changed keeps the identity of what was locked.
    FileIdentity read;
    FileIdentity* identity = file.identity.known ? &read : &file.identity;
    if (course) {
        if (!read_prefix(path, COURSE_HEAD_SIZE, data, size, error, identity, file.lock_fd < 0))
            return false;
        if (!decode_course_head(data, file.course_head)) {
            error = path + ": not a course file: it holds " + std::to_string(size) +
                    " bytes, fewer than " + std::to_string(COURSE_HEAD_SIZE);
            return false;
        }
        file.patterns.assign(file.course_head.fills, file.course_head.fills + CURRENT_FILL_COUNT);
        return true;
    }
    if (!read_prefix(path, LIBRARY_HEAD_LIMIT, data, size, error, identity, file.lock_fd < 0))
        return false;
    if (size == 1) {
        error = path + ": not a sound library: 1 byte, too short to hold the count";
        return false;
    }
    // Only the head was read: the layout is checked against what was read of it.
    const LibraryLayout layout = library_layout(data, data.size());
    if (layout.fault != LibraryFault::none) {
        LibraryCheck c = check_library_file(path, file.lock_fd >= 0);
        error = path + ": not a sound library: " +
                (c.problem.empty() ? std::string("it changed while being read") : c.problem);
        return false;
    }
    file.patterns.resize(static_cast<size_t>(layout.count));
    decode_library_patterns(std::span<const uint8_t>(data).subspan(LIBRARY_COUNT_SIZE),
                            file.patterns.data(), file.patterns.size());
    return true;
}

// The safe save of `head` over the file loaded, keeping a backup. False with `error`.
bool save_head(const PatternFile& file, const uint8_t* head, size_t size, std::string& error)
{
    const std::string host = host_argument(file.path);
    SaveRequest request;
    request.head = head;
    request.head_size = size;
    request.expected = &file.identity;
    request.changed =
        file.patterns.size() != file.as_loaded.size() ||
        !std::equal(file.patterns.begin(), file.patterns.end(), file.as_loaded.begin(),
                    [](const FillPattern& a, const FillPattern& b) {
                        return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
                    });
    request.backup = true;
    request.locked_fd = file.lock_fd;
    SaveResult result;
    const bool saved = dos_save(host.c_str(), request, result);
    say_note(file.path, result);
    if (saved)
        return true;
    error = file.path + ": cannot be written: " + result.error;
    if (result.outcome == SaveOutcome::beside)
        error += "; this version was saved as " +
                 (result.recovered ? result.beside
                                   : dos_sibling(file.path.c_str(), name_of(result.beside)));
    return false;
}

bool save_pattern_file(const PatternFile& file, std::string& error)
{
    if (file.course) {
        if (file.patterns.size() != CURRENT_FILL_COUNT) {
            error = file.path + ": a course holds exactly " + std::to_string(CURRENT_FILL_COUNT) +
                    " Current Fills";
            return false;
        }
        CourseConfig course = file.course_head;
        std::copy(file.patterns.begin(), file.patterns.end(), course.fills);
        uint8_t head[COURSE_HEAD_SIZE];
        encode_course_head(course, head);
        return save_head(file, head, sizeof head, error);
    }
    if (file.patterns.size() > static_cast<size_t>(MAX_LIBRARY_PATTERNS)) {
        error = file.path + ": " + std::to_string(file.patterns.size()) +
                " patterns are more than a library holds (" + std::to_string(MAX_LIBRARY_PATTERNS) +
                ")";
        return false;
    }
    const std::vector<uint8_t> head = encode_library(file.patterns);
    return save_head(file, head.data(), head.size(), error);
}

bool create_library_file(const std::string& path, const std::vector<FillPattern>& patterns,
                         std::string& error)
{
    std::string host = host_argument(path);
    if (dos_exists(host.c_str())) {
        error = path + ": exists already; new never overwrites a file";
        return false;
    }
    PatternFile file;
    file.path = path;
    file.course = false;
    file.patterns = patterns;
    return save_pattern_file(file, error);
}

bool write_whole_file(const std::string& path, const std::vector<uint8_t>& data, std::string& error,
                      const FileIdentity* input)
{
    std::string host = host_argument(path);
    // An output never goes over the input, whatever names reach it (links, ../).
    struct stat info;
    const bool exists = stat(host.c_str(), &info) == 0;
    if (exists && input != nullptr && input->known && uint64_t(info.st_dev) == input->device &&
        uint64_t(info.st_ino) == input->inode) {
        error = path + ": is the file this command reads; nothing written";
        return false;
    }
    // Nor over another library or course file (`--format` lets any name take a picture).
    if (exists && S_ISREG(info.st_mode) && holds_library_or_course(host)) {
        error = path + ": is a library or course file; a picture never goes over one; nothing "
                       "written";
        return false;
    }
    SaveRequest request;
    request.head = data.data();
    request.head_size = data.size();
    request.whole = true;
    SaveResult result;
    const bool saved = dos_save(host.c_str(), request, result);
    say_note(path, result);
    if (saved)
        return true;
    error = path + ": cannot be written: " + result.error;
    return false;
}

namespace {

// Temporaries open at once: each holds a descriptor until it is placed.
constexpr size_t NEW_FILES_AT_ONCE = 256;

// The new files among paths[first .. last): written to temporaries, synced at once, put
// in place; the others one by one. The folders of the new ones go into `folders`.
bool write_some_files(const std::vector<std::string>& paths,
                      const std::vector<const std::vector<uint8_t>*>& data, size_t first,
                      size_t last, std::string& error, const FileIdentity* input,
                      std::vector<std::string>& written, std::vector<std::string>& folders)
{
    std::vector<Temporary> temps(last - first);
    std::vector<std::string> hosts(last - first);
    auto drop_all = [&] {
        for (Temporary& t : temps)
            if (!t.path.empty())
                drop_temporary(t);
    };
    bool any = false;
    const mode_t mode = new_file_mode();
    for (size_t i = first; i < last; ++i) {
        const std::string host = host_argument(paths[i]);
        struct stat info;
        if (::lstat(host.c_str(), &info) == 0 || errno != ENOENT)
            continue; // there already (or unknown): the one-by-one save decides
        const std::string folder = folder_of(host);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
            remove_stale_temporaries(folder);
            folders.push_back(folder);
        }
        const Content content = {data[i]->data(), data[i]->size(), nullptr, 0};
        if (!write_temporary(folder, name_of(host), content, {false, 0, 0, mode}, temps[i - first],
                             nullptr, false)) {
            error = paths[i] + ": cannot be written: " + std::strerror(errno);
            drop_all();
            return false;
        }
        hosts[i - first] = host;
        any = true;
    }
    // Whole on disk before any takes its name.
    if (any && !sync_file_system(folders.back())) {
        error = paths[first] + ": cannot be written: " + std::strerror(errno);
        drop_all();
        return false;
    }
    for (size_t i = first; i < last; ++i) {
        Temporary& temp = temps[i - first];
        if (temp.path.empty()) {
            if (!write_whole_file(paths[i], *data[i], error, input)) {
                drop_all();
                return false;
            }
        } else if (!place_new(temp, hosts[i - first], nullptr, false)) {
            error = paths[i] + ": cannot be written: " +
                    (errno == EEXIST ? std::string("another program made it meanwhile")
                                     : std::string(std::strerror(errno)));
            drop_all();
            return false;
        }
        written.push_back(paths[i]);
    }
    return true;
}

} // namespace

bool write_whole_files(const std::vector<std::string>& paths,
                       const std::vector<const std::vector<uint8_t>*>& data, std::string& error,
                       const FileIdentity* input, std::vector<std::string>& written)
{
    std::vector<std::string> folders;
    bool ok = true;
    for (size_t first = 0; ok && first < paths.size(); first += NEW_FILES_AT_ONCE)
        ok = write_some_files(paths, data, first, std::min(paths.size(), first + NEW_FILES_AT_ONCE),
                              error, input, written, folders);
    // The names placed so far survive a crash, even when a later file failed.
    for (const std::string& folder : folders)
        if (!sync_folder(folder) && ok) {
            error = folder + ": the files were made, but the folder could not be synced: " +
                    std::strerror(errno);
            ok = false;
        }
    return ok;
}

bool read_whole_file(const std::string& path, size_t limit, std::vector<uint8_t>& data,
                     std::string& error)
{
    // A file known to be too big is refused unread.
    struct stat info;
    if (::stat(host_argument(path).c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        uint64_t(info.st_size) > limit) {
        error = path + ": too big (" + std::to_string(info.st_size) + " bytes; at most " +
                std::to_string(limit) + ")";
        return false;
    }
    uint64_t size = 0;
    if (!read_prefix(path, limit, data, size, error))
        return false;
    if (size > limit) {
        error = path + ": too big (" + std::to_string(size) + " bytes; at most " +
                std::to_string(limit) + ")";
        return false;
    }
    return true;
}
