// The editor's files as loaded, and their one save. See loaded_file.h.
#include "app/loaded_file.h"

#include <algorithm>
#include <cerrno>

#include "machine/dos_file.h"
#include "machine/file_ops.h"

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
    // Straight into one block of the size the file had when it was opened, then on to
    // its end through a small buffer (a file that grew since is read whole too), so that
    // the block is neither grown nor copied. Through the stream's descriptor where it
    // has one, which takes the file in one read where the stream would take it 8 KB a
    // call; the stream has read nothing yet, and is set back to the start below.
    const size_t expected =
        file.identity.known ? size_t(std::min<uint64_t>(file.identity.size, LOADED_FILE_FIRST_READ))
                            : 0;
    const int fd = file_stream_descriptor(stream);
    file.bytes.resize(expected);
    uint8_t buffer[16384];
    for (size_t at = 0;;) {
        uint8_t* into = at < expected ? file.bytes.data() + at : buffer;
        const size_t want = at < expected ? expected - at : sizeof buffer;
        size_t got = 0;
        bool failed = false;
        if (fd >= 0) {
            const ssize_t n = file_read(fd, into, want);
            failed = n < 0;
            got = failed ? 0 : size_t(n);
        } else {
            got = std::fread(into, 1, want, stream);
            failed = got < want && std::ferror(stream);
        }
        if (into == buffer)
            file.bytes.insert(file.bytes.end(), buffer, buffer + got);
        at += got;
        if (failed)
            file.read_error = errno != 0 ? errno : EIO;
        if (failed || got == 0 || (fd < 0 && got < want)) {
            file.bytes.resize(at);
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
