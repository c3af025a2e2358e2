// The editor's files as loaded, and their one save. See loaded_file.h.
#include "app/loaded_file.h"

#include <algorithm>
#include <cerrno>

#include "machine/dos_file.h"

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
    uint8_t buffer[16384];
    for (;;) {
        const size_t got = std::fread(buffer, 1, sizeof buffer, stream);
        file.bytes.insert(file.bytes.end(), buffer, buffer + got);
        if (got < sizeof buffer) {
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
