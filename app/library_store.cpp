// The Fill Library: TALVO.FIL on disk (a signed 16-bit count, then the patterns), the
// library in memory, and the list operations of the main loop.
#include "app/library_store.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/fatal_error.h"
#include "app/loaded_file.h"
#include "app/run_state.h"
#include "formats/library_file.h"
#include "machine/dos_file.h"
#include "machine/heap.h"
#include "machine/state_reset.h"

namespace {

constexpr size_t PATTERN_SIZE = LIBRARY_PATTERN_SIZE;
constexpr size_t COUNT_SIZE = LIBRARY_COUNT_SIZE;

char library_path[80];
FILE* library_file = nullptr; // open from load_library until save_library
// The library as loaded, so that the save can tell whether another program changed
// it meanwhile, and whether this session changed anything.
LoadedFile library_loaded;

// A new run in the same process (tests, fuzzing) starts with no library loaded.
void reset_library_store()
{
    if (library_file != nullptr)
        std::fclose(library_file);
    library_file = nullptr;
    library_path[0] = '\0';
    library_loaded = LoadedFile{};
}
const StateReset registration{StateLayer::app, reset_library_store};

// A block of n patterns for insert_pattern, which writes every pattern it counts: unlike
// heap_new it is not zeroed first, which would cost as much as the copy.
std::unique_ptr<FillPattern[]> new_patterns(size_t n)
{
    if (!heap_allocation_allowed())
        return nullptr;
    return std::unique_ptr<FillPattern[]>(new (std::nothrow) FillPattern[n]);
}

// The line on standard error names the library and why: the system's reason when a
// read failed, else the file's fault (none for a lack of memory).
[[noreturn]] void fail_loading(const char* message, const char* fault = nullptr)
{
    DosFailure cause;
    if (std::ferror(library_file))
        cause = {library_path, std::strerror(errno)};
    else if (fault != nullptr)
        cause = {library_path, fault};
    std::fclose(library_file);
    library_file = nullptr;
    fatal_error(message, cause);
}

} // namespace

const char* locate_library()
{
    // Any "..\WORK" passes, a file as well as a folder, as the original does.
    std::snprintf(library_path, sizeof library_path, "%s%s",
                  dos_exists("..\\WORK") ? "..\\WORK\\" : ".\\", "TALVO.FIL");
    return library_path;
}

const char* library_dos_path()
{
    return library_path;
}

bool library_exists()
{
    return dos_exists(library_path);
}

void create_library()
{
    // A new library is a copy of the course's Current Fills, as the original does.
    // Written whole or not at all: a half-made library would be read as damaged.
    uint8_t head[library_head_size(CURRENT_FILL_COUNT)];
    encode_library_head(current_fills, head);
    // Only where there is none: a library that could not be looked at (a failing
    // disk) is never replaced by a new one.
    SaveRequest request;
    request.head = head;
    request.head_size = sizeof head;
    request.create_only = true;
    SaveResult result;
    if (!dos_save(library_path, request, result))
        fatal_error("Error creating fill library", {library_path, result.error});
}

void load_library()
{
    if (library_file != nullptr)
        std::fclose(library_file); // loaded again: start afresh
    library_file = nullptr;
    fill_library.count = 0;
    fill_library.patterns.reset();
    library_file = open_loaded_file(library_path, "r+b", library_loaded);
    if (library_file == nullptr)
        fatal_error("Error creating fill library", library_loaded.failure);
    if (library_loaded.read_error != 0) {
        errno = library_loaded.read_error;
        fail_loading("Error reading fill library");
    }
    // Said at once, so that the authors can agree before both change the library.
    if (!dos_mark_session(library_path))
        std::fprintf(stderr,
                     "filledit: another filledit session is working on %s; if both change it, "
                     "the one that quits later keeps its version beside it\n",
                     library_path);

    // The patterns are taken from the bytes read under the lock: the file is not read
    // a second time.
    const std::vector<uint8_t>& bytes = library_loaded.bytes;
    if (bytes.empty())
        return; // an empty file is an empty library
    if (bytes.size() < COUNT_SIZE)
        fail_loading("Error reading fill library", "too short to hold a count");
    const LibraryLayout layout = library_layout({bytes.data(), COUNT_SIZE}, UINT64_MAX);
    if (layout.fault != LibraryFault::none)
        fail_loading("Error reading fill library", "its count is outside 0 to 2047");
    const int16_t count = layout.count;
    if (count == 0)
        return;

    const auto n = static_cast<size_t>(count);
    auto patterns = new_patterns(n); // every one is written below
    if (!patterns)
        fail_loading("Not enough memory to load fill library");
    if (bytes.size() < library_head_size(n))
        fail_loading("Error reading fill library", "fewer patterns than its count says");
    decode_library_patterns({bytes.data() + COUNT_SIZE, n * PATTERN_SIZE}, patterns.get(), n);
    fill_library.count = count;
    fill_library.patterns = std::move(patterns);
}

std::span<const uint8_t> library_as_loaded()
{
    const std::vector<uint8_t>& bytes = library_loaded.bytes;
    if (bytes.size() < COUNT_SIZE)
        return {};
    const LibraryLayout layout = library_layout({bytes.data(), COUNT_SIZE}, bytes.size());
    if (layout.fault != LibraryFault::none)
        return {};
    return {bytes.data(), size_t(layout.head_size)};
}

bool insert_pattern(int16_t& index)
{
    int16_t count = fill_library.count;
    if (count < 0 || count >= MAX_LIBRARY_PATTERNS || index < 0 || index > count)
        return false;
    const auto k = static_cast<size_t>(index);
    const auto n = static_cast<size_t>(count);

    // Room in the block: the patterns after the place move up one in it.
    if (fill_library.patterns && fill_library.patterns.get_deleter().room > count) {
        FillPattern* block = fill_library.patterns.get();
        std::memmove(&block[k + 1], &block[k], (n - k) * PATTERN_SIZE);
        std::memset(&block[k], 0, PATTERN_SIZE);
        fill_library.count = static_cast<int16_t>(count + 1);
        index = static_cast<int16_t>(index + 1);
        return true;
    }

    std::unique_ptr<FillPattern[]> copy;
    if (n > 0) {
        copy = new_patterns(n);
        if (!copy)
            return false;
        std::memcpy(copy.get(), fill_library.patterns.get(), n * PATTERN_SIZE);
    }
    fill_library.patterns.reset();
    // Room for the most a library holds (64 KB): every later Add and Delete of the run
    // is then one move of the patterns within the block.
    auto block = new_patterns(MAX_LIBRARY_PATTERNS);
    if (!block) {
        // The copy holds exactly the old patterns: it becomes the library block again.
        fill_library.patterns = std::move(copy);
        return false;
    }
    if (k > 0)
        std::memcpy(block.get(), copy.get(), k * PATTERN_SIZE);
    std::memset(&block[k], 0, PATTERN_SIZE);
    if (n > k)
        std::memcpy(&block[k + 1], &copy[k], (n - k) * PATTERN_SIZE);
    fill_library.patterns = {block.release(), PatternBlockDelete(MAX_LIBRARY_PATTERNS)};
    fill_library.count = static_cast<int16_t>(count + 1);
    index = static_cast<int16_t>(index + 1);
    return true;
}

void delete_pattern(int16_t& index)
{
    int16_t count = fill_library.count;
    if (count <= 0 || index < 1 || index > count)
        return;
    const auto k = static_cast<size_t>(index);
    const auto n = static_cast<size_t>(count);
    count = static_cast<int16_t>(count - 1);
    fill_library.count = count;
    if (index > count)
        index = static_cast<int16_t>(index - 1);
    if (count == 0) {
        fill_library.patterns.reset();
        return;
    }
    // The patterns after the deleted one move down one in the block, which keeps its
    // size: the next Add then needs no new block (a block of 64 KB at most).
    FillPattern* block = fill_library.patterns.get();
    if (k < n)
        std::memmove(&block[k - 1], &block[k], (n - k) * PATTERN_SIZE);
}

bool save_library(std::string& error, bool* kept)
{
    if (kept != nullptr)
        *kept = false;
    int16_t count = fill_library.count;
    if (count < 0 || count > MAX_LIBRARY_PATTERNS || (count > 0 && !fill_library.patterns)) {
        error = "the library in memory is damaged";
        return false;
    }
    const auto n = static_cast<size_t>(count);
    const size_t size = library_head_size(n);
    // A library as loaded (a session without changes to it) is saved from the head it
    // was loaded from: the same bytes, not encoded again into a block of their own.
    const std::vector<uint8_t>& loaded = library_loaded.bytes;
    const bool as_loaded =
        loaded.size() >= size && decode_library_count(loaded.data()) == count &&
        (n == 0 || std::memcmp(loaded.data() + COUNT_SIZE, fill_library.patterns.get(),
                               n * PATTERN_SIZE) == 0);
    std::unique_ptr<uint8_t[]> encoded;
    if (!as_loaded) {
        encoded = heap_new<uint8_t>(size);
        if (encoded)
            encode_library_head({fill_library.patterns.get(), n}, encoded.get());
    }
    bool ok = false;
    if (!as_loaded && !encoded) {
        error = "not enough memory to write the library";
    } else {
        // The bytes beyond the new head are those the file held when it was loaded.
        const uint8_t* head = as_loaded ? loaded.data() : encoded.get();
        const LoadedSave saved = save_loaded_file(library_loaded, {head, size}, "library", true);
        ok = saved.saved;
        error = saved.error;
        if (kept != nullptr)
            *kept = saved.kept;
    }
    if (library_file != nullptr) {
        std::fclose(library_file); // only read through: its close cannot lose data
        library_file = nullptr;
    }
    return ok;
}
