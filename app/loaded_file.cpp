// The editor's files as loaded, and their one save. See loaded_file.h.
#include "app/loaded_file.h"

#include <algorithm>
#include <cerrno>

#include "machine/dos_file.h"

namespace {

// The most the first read takes in one go: a library is 64 KB, a course a few hundred
// bytes; a bigger file is read on in steps.
constexpr uint64_t LOADED_FILE_FIRST_READ = 64u << 20;

} // namespace

FILE* open_loaded_file(const char* dos_path, const char* mode, LoadedFile& file)
{
    file = LoadedFile{};
    file.dos_path = dos_path;
    dos_repair(dos_path, "filledit");
    FILE* stream = dos_fopen(dos_path, mode, &file.identity);
    if (stream == nullptr) {
        file.failure = dos_last_failure();
        return nullptr;
    }
    if (!dos_lock_shared(stream)) {
        const int saved = errno;
        std::fclose(stream);
        file.failure = {dos_path, "another program kept it locked for seconds"};
        errno = saved;
        return nullptr;
    }
    // Straight into one block of the size the file had when it was opened (a file
    // that grew since is read on to its end), without a block grown and copied again.
    size_t expected = file.identity.known
                          ? size_t(std::min<uint64_t>(file.identity.size, LOADED_FILE_FIRST_READ))
                          : 0;
    for (size_t step = expected + 1;; step = 16384) {
        const size_t at = file.bytes.size();
        file.bytes.resize(at + step);
        const size_t got = std::fread(file.bytes.data() + at, 1, step, stream);
        file.bytes.resize(at + got);
        if (got < step) {
            if (std::ferror(stream))
                file.read_error = errno != 0 ? errno : EIO;
            break;
        }
    }
    dos_unlock(stream);
    if (file.read_error == 0 && std::fseek(stream, 0, SEEK_SET) != 0)
        file.read_error = errno != 0 ? errno : EIO;
    if (file.read_error == 0)
        std::clearerr(stream);
    return stream;
}

LoadedSave save_loaded_file(const LoadedFile& file, std::span<const uint8_t> head, const char* what,
                            bool tail_as_loaded)
{
    LoadedSave done;
    SaveRequest request;
    request.head = head.data();
    request.head_size = head.size();
    request.expected = &file.identity;
    request.loaded = &file.bytes;
    request.tail_as_loaded = tail_as_loaded;
    request.changed = file.bytes.size() < head.size() ||
                      !std::equal(head.begin(), head.end(), file.bytes.begin());
    request.backup = true;
    SaveResult result;
    done.saved = dos_save(file.dos_path.c_str(), request, result);
    if (!result.note.empty())
        std::fprintf(stderr, "filledit: %s: %s\n", file.dos_path.c_str(), result.note.c_str());
    done.kept = done.saved || result.outcome == SaveOutcome::beside;
    if (done.saved)
        return done;
    done.error = result.error;
    if (result.outcome == SaveOutcome::beside)
        done.error +=
            std::string("; this session's ") + what + " was saved as " +
            (result.recovered ? result.beside
                              : dos_sibling(file.dos_path.c_str(), name_of(result.beside)));
    return done;
}
