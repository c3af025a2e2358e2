// The session journal (see session_journal.h): written a record a committed change,
// synced before the next key; replayed at the next start when its run is gone.
#include "app/session_journal.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "app/library_store.h"
#include "app/run_state.h"
#include "formats/journal_file.h"
#include "formats/library_file.h"
#include "machine/dos_file.h"
#include "machine/file_ops.h"
#include "machine/new_file.h"
#include "machine/recovery.h"
#include "machine/state_reset.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A file bigger than this is journaled by its head only (its version is rebuilt over
// the file on disk): the journal must not cost a copy of a huge course file.
constexpr size_t WHOLE_BASE_LIMIT = 64u << 20;
constexpr size_t JOURNAL_LIMIT = 1u << 30;

int journal_fd = -1; // open and locked (flock) for as long as the run lives
std::string journal_path;
JournalHead journal_head; // kept to write the journal anew after a failure
// The library as the run loaded it (count and patterns): the library store's bytes as
// read, so that a start makes no copy of them; copied only where the store has none.
std::span<const uint8_t> library_start;
Bytes library_start_copy;
bool journal_begun = false; // journal_start ran: changes are journaled from then on
// The library's patterns as the journal now says it: the loaded ones until the first
// record, then a copy of the library as written.
std::span<const uint8_t> on_disk;
Bytes on_disk_copy;
FillPattern fills_on_disk[CURRENT_FILL_COUNT];
bool failure_told = false;
// The journal's bytes and its name are synced. The journal is made by the first change,
// so that a start and a Quit without changes write nothing.
bool journal_durable = false;
// The files' DOS paths, and whether the journal's head holds them whole yet (at the
// first change; until then it holds the heads as loaded).
std::string library_dos, course_dos;
bool bases_taken = false;

// The journals' folder, made when `make` (a real folder of this user's, as the recovery
// folder is); "" when it cannot be had.
std::string journal_folder(bool make)
{
    return state_subfolder("journals", make);
}

// The full host path of a DOS path, links followed; "" when it names nothing.
std::string full_path(const char* dos_path)
{
    std::string host;
    if (!dos_resolve(dos_path, host))
        return "";
    char resolved[PATH_MAX];
    if (::realpath(host.c_str(), resolved) == nullptr)
        return "";
    return resolved;
}

// The file at `path`, whole (at most `limit` bytes: `whole` false beyond that).
bool read_file(const std::string& path, Bytes& out, size_t limit, bool& whole)
{
    out.clear();
    whole = true;
    const int fd = file_open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    uint8_t buffer[65536];
    ssize_t got = 0;
    while ((got = file_read(fd, buffer, sizeof buffer)) > 0) {
        if (out.size() + size_t(got) > limit) {
            whole = false;
            break;
        }
        out.insert(out.end(), buffer, buffer + got);
    }
    file_close(fd);
    return got >= 0;
}

// What the editor reads of a file: a sound library's count and patterns, a course's
// first 736 bytes; empty when the file holds no such thing.
Bytes head_of(const Bytes& file, bool library)
{
    if (!library)
        return file.size() >= COURSE_HEAD_SIZE
                   ? Bytes(file.begin(), file.begin() + COURSE_HEAD_SIZE)
                   : Bytes();
    const LibraryLayout layout = library_layout(file, file.size());
    if (layout.fault != LibraryFault::none)
        return {};
    return Bytes(file.begin(), file.begin() + long(layout.head_size));
}

std::string when_text(int64_t seconds)
{
    char text[32];
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts = {};
    if (::localtime_r(&t, &parts) == nullptr ||
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts) == 0)
        return "at an unknown time";
    return text;
}

// Keeps the version a journal's run had of one file, unless the file already holds it
// (its head) or the run never changed it. False when it could be kept nowhere.
bool recover_file(const JournalReplay& replay, bool library, const std::string& who,
                  const std::string& journal)
{
    const JournalHead& head = replay.head;
    const std::string& target = library ? head.library_path : head.course_path;
    Bytes disk;
    bool whole = true;
    const bool readable = read_file(target, disk, SIZE_MAX, whole);
    const Bytes& base = library ? head.library_base : head.course_base;
    const Bytes version =
        library ? journal_library_version(replay, disk) : journal_course_version(replay, disk);
    const Bytes changed = head_of(version, library);
    if (changed == head_of(base, library))
        return true; // the run changed nothing here
    if (readable && changed == head_of(disk, library))
        return true; // saved before the run ended
    SaveResult result;
    if (!keep_version(target, version, base, result)) {
        std::fprintf(stderr,
                     "filledit: %s had changed %s, but its version cannot be kept: %s; "
                     "the journal %s stays for the next start\n",
                     who.c_str(), target.c_str(), result.error.c_str(), journal.c_str());
        return false;
    }
    std::fprintf(stderr, "filledit: %s had changed %s; its version is kept as %s\n", who.c_str(),
                 target.c_str(), result.beside.c_str());
    return true;
}

// One journal of the folder: recovered when its run is gone and it shares a file with
// this run; left alone otherwise.
void recover_journal(const std::string& path, const std::string& library, const std::string& course)
{
    const int fd = file_open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return;
    // A live run holds its journal's lock; a dead one's went with it. The path must
    // still name the file locked: another start may have recovered and removed it.
    struct stat by_fd, by_path;
    if (file_flock(fd, LOCK_EX | LOCK_NB) != 0 || file_fstat(fd, &by_fd) != 0 ||
        file_stat(path.c_str(), &by_path) != 0 || by_fd.st_ino != by_path.st_ino ||
        by_fd.st_dev != by_path.st_dev) {
        file_close(fd);
        return;
    }
    // Two whole files and their changes: far below this unless it is not ours.
    if (by_fd.st_size > off_t(JOURNAL_LIMIT)) {
        std::fprintf(stderr,
                     "filledit: the session journal %s is too big to be one; left as it is\n",
                     path.c_str());
        file_close(fd);
        return;
    }
    Bytes data(static_cast<size_t>(std::max<off_t>(by_fd.st_size, 0)));
    const ssize_t got = file_read_full(fd, data.data(), data.size());
    JournalReplay replay;
    std::string error;
    if (got < 0 || size_t(got) != data.size()) {
        file_close(fd);
        return;
    }
    if (!replay_journal(data, replay, error)) {
        std::fprintf(stderr,
                     "filledit: the session journal %s cannot be read (%s); left as it is\n",
                     path.c_str(), error.c_str());
        file_close(fd);
        return;
    }
    if (!replay.has_head) {
        // Cut off before it was whole: its run had committed nothing.
        file_unlink(path.c_str());
        file_close(fd);
        return;
    }
    const JournalHead& head = replay.head;
    if (head.library_path != library && head.course_path != course) {
        file_close(fd);
        return;
    }
    const std::string who = "a session that did not end (process " + std::to_string(head.pid) +
                            (head.host.empty() ? "" : " on " + head.host) + ", started " +
                            when_text(head.started) + ")";
    bool kept = recover_file(replay, true, who, path);
    kept = recover_file(replay, false, who, path) && kept;
    if (kept) {
        file_unlink(path.c_str());
        sync_folder(folder_of(path));
    }
    file_close(fd);
}

// Temporaries of journals being made whose run is gone (their lock can be had).
void remove_dead_temporary(const std::string& path)
{
    const int fd = file_open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return;
    if (file_flock(fd, LOCK_EX | LOCK_NB) == 0)
        file_unlink(path.c_str());
    file_close(fd);
}

bool ends_with(const std::string& s, const char* end)
{
    const size_t n = std::strlen(end);
    return s.size() >= n && s.compare(s.size() - n, n, end) == 0;
}

void recover_journals(const std::string& folder, const std::string& library,
                      const std::string& course)
{
    std::vector<std::string> names;
    if (!file_list_dir(folder.c_str(), names))
        return;
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        // Only names this program gives: session-....journal and their temporaries.
        if (name.compare(0, 8, "session-") == 0 && ends_with(name, ".journal"))
            recover_journal(join_path(folder, name), library, course);
        else if (name.compare(0, 9, ".session-") == 0 && ends_with(name, ".journal.tmp"))
            remove_dead_temporary(join_path(folder, name));
    }
}

void tell_failure(const std::string& why)
{
    if (failure_told)
        return;
    failure_told = true;
    std::fprintf(stderr,
                 "filledit: the session journal cannot be written (%s); until it can, a crash "
                 "would lose this session's changes\n",
                 why.c_str());
}

// The changes from the journal's state to the run's, as records; empty when none.
Bytes changes_since_disk()
{
    Bytes out;
    const size_t n = on_disk.size() / LIBRARY_PATTERN_SIZE,
                 m = static_cast<size_t>(std::max<int16_t>(fill_library.count, 0));
    const FillPattern* now = fill_library.patterns.get();
    auto same = [](size_t on_disk_index, const FillPattern& b) {
        return std::memcmp(on_disk.data() + on_disk_index * LIBRARY_PATTERN_SIZE, b.bytes,
                           LIBRARY_PATTERN_SIZE) == 0;
    };
    size_t front = 0;
    while (front < n && front < m && same(front, now[front]))
        ++front;
    size_t back = 0;
    while (back < n - front && back < m - front && same(n - 1 - back, now[m - 1 - back]))
        ++back;
    if (front != n || n != m) {
        const size_t removed = n - front - back, inserted = m - front - back;
        out = encode_journal_splice(static_cast<uint16_t>(front), static_cast<uint16_t>(removed),
                                    {now + front, inserted}, static_cast<uint16_t>(m));
    }
    if (std::memcmp(fills_on_disk, current_fills, sizeof current_fills) != 0) {
        const Bytes fills = encode_journal_fills(current_fills);
        out.insert(out.end(), fills.begin(), fills.end());
    }
    return out;
}

void note_on_disk()
{
    const auto m = static_cast<size_t>(std::max<int16_t>(fill_library.count, 0));
    const auto* patterns = reinterpret_cast<const uint8_t*>(fill_library.patterns.get());
    on_disk_copy.assign(patterns, patterns + m * LIBRARY_PATTERN_SIZE);
    on_disk = on_disk_copy;
    std::memcpy(fills_on_disk, current_fills, sizeof current_fills);
}

// Writes the journal whole under a new name beside the old one (the head, and the run's
// state where it differs from the head's), locked before it is renamed into place, and
// lets go of the old one; synced, file and name, when `durable`. False with `why`.
bool write_journal_anew(bool durable, std::string& why)
{
    const std::string folder = journal_folder(true);
    if (folder.empty()) {
        why = "no folder of this user's for it in $XDG_STATE_HOME/filledit";
        return false;
    }
    static unsigned sequence = 0;
    struct timespec now = {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    char name[96];
    std::snprintf(name, sizeof name, "session-%lld%09ld-%d-%u.journal",
                  static_cast<long long>(now.tv_sec), now.tv_nsec, int(::getpid()), sequence++);
    const std::string path = join_path(folder, name);
    const std::string temp = join_path(folder, std::string(".") + name + ".tmp");
    const int fd = file_open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        why = folder + ": " + std::strerror(errno);
        return false;
    }
    // Locked before it has its name, so that no start takes it for a dead run's.
    if (file_flock(fd, LOCK_EX | LOCK_NB) != 0) {
        why = temp + ": cannot be locked: " + std::strerror(errno);
        file_unlink(temp.c_str());
        file_close(fd);
        return false;
    }
    Bytes data = encode_journal_start(journal_head);
    // The state since the head, as one splice and the fills (none when nothing changed).
    const LibraryLayout layout =
        library_layout(journal_head.library_base, journal_head.library_base.size());
    on_disk = {};
    if (layout.fault == LibraryFault::none)
        on_disk = std::span<const uint8_t>(journal_head.library_base)
                      .subspan(LIBRARY_COUNT_SIZE, size_t(layout.head_size) - LIBRARY_COUNT_SIZE);
    CourseConfig course = {};
    decode_course_head(journal_head.course_base, course);
    std::memcpy(fills_on_disk, course.fills, sizeof fills_on_disk);
    const Bytes changes = changes_since_disk();
    data.insert(data.end(), changes.begin(), changes.end());
    bool ok = file_write_all(fd, data.data(), data.size()) && (!durable || file_fsync(fd) == 0) &&
              file_rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        why = std::string(std::strerror(errno));
        file_unlink(temp.c_str());
        file_close(fd);
        return false;
    }
    journal_durable = durable && sync_folder(folder);
    if (journal_fd >= 0) {
        file_unlink(journal_path.c_str());
        file_close(journal_fd);
    }
    journal_fd = fd;
    journal_path = path;
    note_on_disk();
    return true;
}

// The file's base for the journal: as read, with the head the run loaded over it. One
// that cannot be read again keeps the head only, and standard error says so.
void take_base(const std::string& path, const Bytes& loaded_head, Bytes& base, bool& whole)
{
    Bytes disk;
    if (!read_file(path, disk, WHOLE_BASE_LIMIT, whole)) {
        std::fprintf(stderr,
                     "filledit: the session journal keeps only the patterns of %s (it cannot be "
                     "read again: %s)\n",
                     path.c_str(), std::strerror(errno));
        whole = false;
    }
    if (!whole)
        disk.clear();
    base = overlay_head(disk, loaded_head);
}

void start_journal(const char* library_dos_path, const char* course_dos_path)
{
    library_dos = library_dos_path;
    course_dos = course_dos_path;
    // The journals of runs that did not end: only when there are any to look at.
    std::vector<std::string> names;
    const std::string existing = journal_folder(false);
    if (!existing.empty() && file_list_dir(existing.c_str(), names) && !names.empty()) {
        const std::string folder = journal_folder(true);
        const std::string library = full_path(library_dos_path);
        const std::string course = full_path(course_dos_path);
        if (!folder.empty() && !library.empty() && !course.empty())
            recover_journals(folder, library, course);
    }
    // The files as loaded, for the journal that the first change makes.
    journal_head = JournalHead{};
    journal_head.pid = static_cast<uint32_t>(::getpid());
    journal_head.started = static_cast<int64_t>(std::time(nullptr));
    const auto count = static_cast<size_t>(std::max<int16_t>(fill_library.count, 0));
    // The store's bytes where they hold the library as it is (they do just after the
    // load), else a copy.
    library_start = library_as_loaded();
    library_start_copy.clear();
    if (library_start.size() != library_head_size(count) ||
        (count > 0 &&
         std::memcmp(library_start.data() + LIBRARY_COUNT_SIZE, fill_library.patterns.get(),
                     count * LIBRARY_PATTERN_SIZE) != 0)) {
        library_start_copy.resize(library_head_size(count));
        encode_library_head({fill_library.patterns.get(), count}, library_start_copy.data());
        library_start = library_start_copy;
    }
    journal_head.course_base.resize(COURSE_HEAD_SIZE);
    encode_course_head(course_config, journal_head.course_base.data());
    bases_taken = false;
    journal_begun = true;
    on_disk = library_start.subspan(LIBRARY_COUNT_SIZE);
    std::memcpy(fills_on_disk, current_fills, sizeof current_fills);
}

// The journal's head as the first change needs it: the files' full paths and the files as
// loaded, whole (the heads the run loaded over what the files hold beyond them). False
// with `why` when the files cannot be named.
bool take_bases(std::string& why)
{
    journal_head.library_path = full_path(library_dos.c_str());
    journal_head.course_path = full_path(course_dos.c_str());
    if (journal_head.library_path.empty() || journal_head.course_path.empty()) {
        why = "the library or the course file cannot be found by its full path";
        return false;
    }
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0)
        journal_head.host = host;
    const Bytes library_head(library_start.begin(), library_start.end()),
        course_head = journal_head.course_base;
    take_base(journal_head.library_path, library_head, journal_head.library_base,
              journal_head.library_whole);
    take_base(journal_head.course_path, course_head, journal_head.course_base,
              journal_head.course_whole);
    bases_taken = true;
    return true;
}

void commit_journal()
{
    if (!journal_begun)
        return; // no journal was begun
    const Bytes changes = changes_since_disk();
    if (changes.empty())
        return;
    if (journal_fd >= 0) {
        if (file_write_all(journal_fd, changes.data(), changes.size()) &&
            file_fsync(journal_fd) == 0) {
            note_on_disk();
            return;
        }
    }
    // The first change makes the journal; a write that failed may have left part of a
    // record: either way it is written whole, with every change so far (once more at
    // once when that fails: a failure of a moment, a full disk just freed, costs nothing).
    std::string why = std::strerror(errno);
    if (!bases_taken && !take_bases(why)) {
        tell_failure(why);
        return;
    }
    if (!write_journal_anew(true, why) && !write_journal_anew(true, why)) {
        tell_failure(why);
    } else if (failure_told) {
        failure_told = false;
        std::fprintf(stderr, "filledit: the session journal is written again (%s)\n",
                     journal_path.c_str());
    }
}

} // namespace

void journal_finish(bool kept)
{
    if (journal_fd < 0)
        return;
    if (kept) {
        file_unlink(journal_path.c_str());
        if (journal_durable)
            sync_folder(folder_of(journal_path));
    } else {
        std::fprintf(stderr,
                     "filledit: this session's changes stay in the journal %s; the next start "
                     "on these files keeps them beside the files\n",
                     journal_path.c_str());
    }
    file_close(journal_fd);
    journal_fd = -1;
    journal_path.clear();
}

// Memory that runs out costs the journal, never the run.
void journal_start(const char* library_dos_path, const char* course_dos_path)
{
    try {
        start_journal(library_dos_path, course_dos_path);
    } catch (const std::bad_alloc&) {
        tell_failure("not enough memory");
    }
}

void journal_commit()
{
    try {
        commit_journal();
    } catch (const std::bad_alloc&) {
        tell_failure("not enough memory");
    }
}

const std::string& journal_file_path()
{
    return journal_path;
}

void reset_journal()
{
    if (journal_fd >= 0)
        ::close(journal_fd);
    journal_fd = -1;
    journal_path.clear();
    journal_head = JournalHead{};
    library_start = {};
    library_start_copy.clear();
    journal_begun = false;
    on_disk = {};
    on_disk_copy.clear();
    std::memset(fills_on_disk, 0, sizeof fills_on_disk);
    failure_told = false;
    journal_durable = false;
    library_dos.clear();
    course_dos.clear();
    bases_taken = false;
}

namespace {
const StateReset registration{StateLayer::app, reset_journal};
} // namespace
