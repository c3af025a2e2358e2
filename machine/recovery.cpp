// Versions kept beside a file or in the recovery folder, the bases they started from,
// and the records of in-place rewrites under way. See recovery.h.
#include "machine/recovery.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "machine/file_ops.h"
#include "machine/new_file.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int MOST_SAME_SECOND = 99; // NAME.WHEN-2 ... NAME.WHEN-99
// The longest put_back waits for another holder's lock, in steps of 10 ms, before it gives up.
constexpr int LOCK_WAIT_MS = 5000;

// Copies the text at once, since a later strerror call may overwrite its buffer. Callers pass
// errno before any other call can change it.
std::string reason(int error)
{
    return std::strerror(error);
}

// ---- SHA-256 -------------------------------------------------------------------

constexpr uint32_t ROUND[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Rotates right. `n` must be 1 to 31: with 0 the left shift would be by 32, which is undefined for
// a 32-bit value.
uint32_t rotate(uint32_t x, int n)
{
    return (x >> n) | (x << (32 - n));
}

// Folds one 64-byte block into `state`. The blocks of a message must come in order, as each starts
// from the state the one before it left.
void sha256_block(uint32_t state[8], const uint8_t* block)
{
    uint32_t w[64];
    // The message words are big-endian whatever the host's byte order, so the bytes are put
    // together by hand and not copied.
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 |
               uint32_t(block[4 * i + 2]) << 8 | uint32_t(block[4 * i + 3]);
    for (int i = 16; i < 64; ++i) {
        const uint32_t s0 = rotate(w[i - 15], 7) ^ rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const uint32_t s1 = rotate(w[i - 2], 17) ^ rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t v[8];
    std::memcpy(v, state, sizeof v);
    for (int i = 0; i < 64; ++i) {
        const uint32_t s1 = rotate(v[4], 6) ^ rotate(v[4], 11) ^ rotate(v[4], 25);
        const uint32_t choose = (v[4] & v[5]) ^ (~v[4] & v[6]);
        // Both sums are taken before the shift below, which overwrites v[7] and moves every other
        // word up by one.
        const uint32_t t1 = v[7] + s1 + choose + ROUND[i] + w[i];
        const uint32_t s0 = rotate(v[0], 2) ^ rotate(v[0], 13) ^ rotate(v[0], 22);
        const uint32_t majority = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
        std::memmove(v + 1, v, 7 * sizeof v[0]);
        // After the shift v[4] holds what was v[3], so this adds t1 to the old fourth word; v[0]
        // is still a stale copy until the next line sets it.
        v[4] += t1;
        v[0] = t1 + s0 + majority;
    }
    for (int i = 0; i < 8; ++i)
        state[i] += v[i];
}

// Hashes the whole 64-byte blocks straight from `data`, then a padded copy of what is left. Empty
// input works too: no whole block, and one block of padding alone.
std::string sha256_hex(std::span<const uint8_t> data)
{
    uint32_t state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    size_t whole = data.size() / 64;
    for (size_t i = 0; i < whole; ++i)
        sha256_block(state, data.data() + 64 * i);
    uint8_t last[128] = {};
    const size_t rest = data.size() - 64 * whole;
    if (rest > 0)
        std::memcpy(last, data.data() + 64 * whole, rest);
    last[rest] = 0x80;
    // The padding needs 9 bytes: the 0x80 mark and the 8-byte bit count. With 55 bytes left, 55 +
    // 9 = 64 fits one block; with 56 it is 65, so a second block is used.
    const size_t blocks = rest + 9 > 64 ? 2 : 1;
    const uint64_t bits = uint64_t(data.size()) * 8;
    // The bit count goes in big-endian, its lowest byte last. For 3 bytes of data it is 24, so
    // last[63] becomes 0x18 and the seven bytes before it stay 0.
    for (int i = 0; i < 8; ++i)
        last[blocks * 64 - 1 - size_t(i)] = uint8_t(bits >> (8 * i));
    for (size_t b = 0; b < blocks; ++b)
        sha256_block(state, last + 64 * b);
    static constexpr char HEX[] = "0123456789abcdef";
    char text[64];
    // Each state word gives eight digits, highest first: i = 0 shifts state[0] by 28, i = 7 by 0,
    // and i = 8 starts state[1].
    for (int i = 0; i < 64; ++i)
        text[i] = HEX[(state[i / 8] >> (28 - 4 * (i % 8))) & 15];
    return std::string(text, 64);
}

// ---- the state folders -----------------------------------------------------------

std::string state_home()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    // A relative value is passed over, as an unset one is: it would make the state folder depend
    // on the current directory.
    if (state != nullptr && state[0] == '/')
        return state;
    const char* home = std::getenv("HOME");
    std::string base;
    if (home != nullptr && home[0] == '/') {
        base = home;
    } else {
        // Without a usable HOME the password database gives the home folder; when that has no
        // absolute path either, the result is "" and nothing can be kept.
        const struct passwd* entry = ::getpwuid(file_user());
        if (entry == nullptr || entry->pw_dir == nullptr || entry->pw_dir[0] != '/')
            return "";
        base = entry->pw_dir;
    }
    return base + "/.local/state";
}

// Makes each missing folder of the absolute `path` (0700), following what is there.
bool make_folders(const std::string& path)
{
    // Starts past the leading '/', so "/a/b" makes "/a" and then, when no further slash is found,
    // the whole "/a/b". EEXIST only says the name is there; that it is a folder shows in the next
    // step made inside it.
    for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        const std::string part = path.substr(0, at);
        if (!part.empty() && file_mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (at == std::string::npos)
            return true;
    }
}

// A folder of this program's own: made when missing, and taken only when it is a real
// folder of this user that no one else may write (no one can then swap a link in).
bool own_folder(const std::string& path)
{
    if (file_mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    // lstat, not stat: a symbolic link at `path` also gives EEXIST above, and must be seen as a
    // link here so that the S_ISDIR test refuses it.
    struct stat info;
    if (file_lstat(path.c_str(), &info) != 0)
        return false;
    // 022 is the write bits of group and others: mode 0755 passes, while 0775 leaves 020 and is
    // refused.
    if (!S_ISDIR(info.st_mode) || info.st_uid != file_user() || (info.st_mode & 022) != 0) {
        // lstat succeeded, so errno says nothing of this refusal; it is set for the callers that
        // put it in their message.
        errno = EPERM;
        return false;
    }
    return true;
}

// $XDG_STATE_HOME/filledit/NAME, made; "" when it cannot be had safely.
std::string state_folder(const char* name, bool make)
{
    const std::string home = state_home();
    // Half of PATH_MAX is left for what is added to it: the subfolders and the names of the files
    // in them.
    if (home.empty() || home.size() > PATH_MAX / 2)
        return "";
    const std::string mine = home + "/filledit";
    const std::string folder = mine + "/" + name;
    // For lookups: the path is given without making or checking anything, so the folder may not
    // exist.
    if (!make)
        return folder;
    // The folders down to the state home may be links or belong to others; only the two below it
    // must pass own_folder, the outer one first.
    if (!make_folders(home) || !own_folder(mine) || !own_folder(folder))
        return "";
    return folder;
}

// The full path of `target` (its folder resolved), for the records.
std::string full_path(const std::string& target)
{
    // Only the folder is resolved, so this works for a file that does not exist, and a link as the
    // last part keeps its own name. When the folder cannot be resolved, the path stays as given.
    char* resolved = ::realpath(folder_of(target).c_str(), nullptr);
    if (resolved == nullptr)
        return target;
    const std::string full = join_path(resolved, name_of(target));
    std::free(resolved);
    return full;
}

// Compares device and inode, so two spellings of one folder, or a link to it, count as the same.
// False when either cannot be looked at.
bool same_folder(const std::string& a, const std::string& b)
{
    struct stat x, y;
    return file_stat(a.c_str(), &x) == 0 && file_stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev &&
           x.st_ino == y.st_ino;
}

// The whole file at `path`. errno set on failure.
bool read_file(const std::string& path, Bytes& out)
{
    out.clear();
    // O_NOFOLLOW makes a link as the last part fail, and O_NONBLOCK keeps the open from hanging on
    // a FIFO that has no writer.
    int fd = file_open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    uint8_t buffer[16384];
    for (;;) {
        ssize_t got = file_read(fd, buffer, sizeof buffer);
        if (got < 0) {
            // Closing may change errno, and the caller reports the read's error. `out` may hold
            // part of the file by now.
            const int saved = errno;
            file_close(fd);
            errno = saved;
            return false;
        }
        if (got == 0)
            break;
        out.insert(out.end(), buffer, buffer + got);
    }
    file_close(fd);
    return true;
}

// Only points at `bytes`, which must outlive the Content.
Content content_of(std::span<const uint8_t> bytes)
{
    return {bytes.data(), bytes.size(), nullptr, 0};
}

// `bytes` under the first free side name beside `target`.
bool put_beside(const std::string& target, std::span<const uint8_t> bytes, std::string& beside,
                std::string& error)
{
    const std::string folder = folder_of(target), leaf = name_of(target);
    struct stat info;
    // The version gets the file's permission bits without set-id or sticky bits, and the owner can
    // always read and write it: 0444 becomes 0644. Without a file there, the umask decides.
    const mode_t mode = file_stat(target.c_str(), &info) == 0
                            ? mode_t((info.st_mode & 0777) | S_IRUSR | S_IWUSR)
                            : new_file_mode();
    for (int n = 1; n <= MOST_SIDE_NAMES; ++n) {
        const std::string candidate = join_path(folder, side_name(leaf, n));
        // Spares writing a temporary for a name that is plainly taken; a dangling link counts as
        // taken too. place_new below still decides, as the name may be taken in between.
        if (file_lstat(candidate.c_str(), &info) == 0)
            continue;
        // Made anew for each try, because place_new ends the temporary even when it fails.
        Temporary temp;
        if (!write_temporary(folder, leaf, content_of(bytes), {false, 0, 0, mode}, temp)) {
            error = reason(errno);
            return false;
        }
        if (place_new(temp, candidate)) {
            beside = candidate;
            return true;
        }
        // EEXIST means that another program took the name since the check, so the next number is
        // tried. Any other error would meet the other names too.
        if (errno != EEXIST) {
            error = reason(errno);
            return false;
        }
    }
    error = "every name from " + side_name(leaf, 1) + " to " + side_name(leaf, MOST_SIDE_NAMES) +
            " is taken";
    return false;
}

// Local time to the second, with '-' for ':' in the time. Two calls can give the same text, so
// keep_recovered adds a number when the name is taken.
std::string time_stamp()
{
    const std::time_t now = std::time(nullptr);
    struct tm local = {};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H-%M-%S", &local);
    return text;
}

} // namespace

// With `make` false the path comes back unchecked and may not exist; with it true, "" means that
// the folder could not be made or was refused.
std::string state_subfolder(const char* name, bool make)
{
    return state_folder(name, make);
}

std::string recovery_folder()
{
    return state_folder("recovered", true);
}

// Depends on the bytes alone, so equal contents have one key whatever file they came from.
std::string version_key(std::span<const uint8_t> version)
{
    return sha256_hex(version);
}

// Places the version first and only then writes its ".origin" record and its base. Those two are
// extras: when either fails the version is still kept, and the result is still true.
bool keep_recovered(const std::string& target, std::span<const uint8_t> bytes,
                    std::span<const uint8_t> base, SaveResult& result)
{
    const std::string folder = recovery_folder();
    if (folder.empty()) {
        result.error = "the recovery folder cannot be had: " + reason(errno);
        return false;
    }
    // Compared by device and inode, so the recovery folder is recognised through a link as well.
    if (same_folder(folder, folder_of(target))) {
        result.error = "the recovery folder is the file's own folder";
        return false;
    }
    const std::string full = full_path(target);
    const std::string leaf = name_of(target);
    const std::string stem = join_path(folder, leaf + "." + time_stamp());
    Temporary temp;
    // 0600 whatever the mode of the file itself, since the copy now lies in another folder than
    // the one that governed access to it.
    if (!write_temporary(folder, leaf, content_of(bytes), {false, 0, 0, S_IRUSR | S_IWUSR}, temp)) {
        result.error = "it cannot be kept in " + folder + ": " + reason(errno);
        return false;
    }
    std::string name;
    for (int n = 1; n <= MOST_SAME_SECOND; ++n) {
        const std::string candidate = n == 1 ? stem : stem + "-" + std::to_string(n);
        struct stat info;
        // Both names must be free, or the version could end up beside the origin record of another
        // one. The first try is NAME.WHEN, the next NAME.WHEN-2.
        if (file_lstat(candidate.c_str(), &info) == 0 ||
            file_lstat((candidate + ".origin").c_str(), &info) == 0)
            continue;
        name = candidate;
        break;
    }
    if (name.empty() || !place_new(temp, name)) {
        // With no free name place_new never ran, so errno holds nothing useful, and the temporary
        // still has to be dropped. After a failed place_new it is empty already, and dropping it
        // does nothing.
        const int saved = name.empty() ? EEXIST : errno;
        drop_temporary(temp);
        result.error = "it cannot be kept in " + folder + ": " + reason(saved);
        return false;
    }
    // Which file it is a version of, for whoever finds it (and for fillib recover).
    const std::string origin = "filledit-recovered 1\nfile " + full + "\n";
    Temporary record;
    if (write_temporary(
            folder, leaf,
            content_of({reinterpret_cast<const uint8_t*>(origin.data()), origin.size()}),
            {false, 0, 0, S_IRUSR | S_IWUSR}, record))
        place_new(record, name + ".origin");
    record_base(bytes, base);
    result.outcome = SaveOutcome::beside;
    result.beside = name;
    result.recovered = true;
    return true;
}

// Tries the side names beside the file first, and the recovery folder only when that fails, for
// instance when the folder may not be written. The base is recorded on either way, and
// result.recovered says which was taken.
bool keep_version(const std::string& target, std::span<const uint8_t> bytes,
                  std::span<const uint8_t> base, SaveResult& result)
{
    std::string beside, why;
    if (put_beside(target, bytes, beside, why)) {
        record_base(bytes, base);
        result.outcome = SaveOutcome::beside;
        result.beside = beside;
        result.recovered = false;
        return true;
    }
    // A result of its own, so that its error can be joined with `why`: the final message then
    // gives both reasons.
    SaveResult recovered;
    if (keep_recovered(target, bytes, base, recovered)) {
        result.outcome = SaveOutcome::beside;
        result.beside = recovered.beside;
        result.recovered = true;
        return true;
    }
    result.error =
        "not beside it (" + why + ") nor in the recovery folder (" + recovered.error + ")";
    return false;
}

// Files the base under the key of the version that started from it, which is how find_base gets
// from a version's bytes to its base. The first base recorded for a version stays.
bool record_base(std::span<const uint8_t> version, std::span<const uint8_t> base)
{
    const std::string folder = state_folder("bases", true);
    if (folder.empty())
        return false;
    const std::string name = join_path(folder, version_key(version));
    struct stat info;
    if (file_lstat(name.c_str(), &info) == 0)
        return true; // this version's base is kept already
    Temporary temp;
    if (!write_temporary(folder, "base", content_of(base), {false, 0, 0, S_IRUSR | S_IWUSR}, temp))
        return false;
    // EEXIST: another run recorded a base for the same version since the check above, which serves
    // as well.
    return place_new(temp, name) || errno == EEXIST;
}

// Makes no folder, so a lookup leaves no trace. False when no base was recorded or it cannot be
// read; `base` is to be used only on true.
bool find_base(std::span<const uint8_t> version, std::vector<uint8_t>& base)
{
    const std::string folder = state_folder("bases", false);
    return !folder.empty() && read_file(join_path(folder, version_key(version)), base);
}

// ---- rewrites in place -----------------------------------------------------------
//
// A record: "filledit-rewrite 1", then lines "file PATH", "identity DEVICE INODE",
// "old SIZE KEY", "new SIZE KEY", an empty line, and the old bytes.

namespace {

// A record as parse_rewrite reads it. Device and inode tie it to one file, not just to a path, and
// the two keys tell a whole file from a half-written one.
struct Rewrite {
    std::string file;
    unsigned long long device = 0, inode = 0, old_size = 0, new_size = 0;
    std::string old_key, new_key;
    Bytes old_bytes;
};

// The hash turns a path of any length, slashes and all, into one 64-character name. Each path has
// one record, so a new rewrite replaces an older record of the same file.
std::string record_path(const std::string& full, bool make)
{
    const std::string folder = state_folder("rewrites", make);
    if (folder.empty())
        return "";
    const std::string key =
        sha256_hex({reinterpret_cast<const uint8_t*>(full.data()), full.size()});
    return join_path(folder, key);
}

// True only for a whole record: all four lines seen, and old bytes that match the recorded size
// and key. On false `r` may be partly filled.
bool parse_rewrite(const Bytes& data, Rewrite& r)
{
    // Only the head is needed as text, so the old bytes, which may be many, are not copied whole.
    // The head must end within these 8192 bytes.
    const std::string text(data.begin(), data.begin() + long(std::min<size_t>(data.size(), 8192)));
    const size_t end = text.find("\n\n");
    if (end == std::string::npos || text.rfind("filledit-rewrite 1\n", 0) != 0)
        return false;
    size_t at = text.find('\n') + 1;
    bool file = false, identity = false, old_seen = false, new_seen = false;
    // `end` is the newline that closes the last header line. That line starts before it and is
    // still read; `at` then becomes end + 1, the empty line, and the loop stops.
    while (at < end + 1) {
        const size_t line_end = text.find('\n', at);
        const std::string line = text.substr(at, line_end - at);
        at = line_end + 1;
        // Room for the 64 digits that %64s lets through and the final zero.
        char key[65] = {};
        if (line.rfind("file ", 0) == 0) {
            r.file = line.substr(5);
            file = true;
        } else if (std::sscanf(line.c_str(), "identity %llu %llu", &r.device, &r.inode) == 2) {
            identity = true;
        } else if (std::sscanf(line.c_str(), "old %llu %64s", &r.old_size, key) == 2) {
            r.old_key = key;
            old_seen = true;
        } else if (std::sscanf(line.c_str(), "new %llu %64s", &r.new_size, key) == 2) {
            r.new_key = key;
            new_seen = true;
        }
    }
    // Skips both newlines. The old bytes may hold anything, even an empty line, as the first one
    // found ended the head.
    r.old_bytes.assign(data.begin() + long(end + 2), data.end());
    return file && identity && old_seen && new_seen && r.old_bytes.size() == r.old_size &&
           sha256_hex(r.old_bytes) == r.old_key;
}

// Puts `bytes` back over the file in place (the same file, so its links and ACLs stay).
bool put_back(const std::string& target, const Rewrite& r, std::string& error)
{
    int fd = file_open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        error = reason(errno);
        return false;
    }
    struct stat info;
    // The path may name another file by now; writing the old bytes over that one would destroy it.
    // ESTALE makes the message say so.
    bool ok = file_fstat(fd, &info) == 0 && info.st_dev == r.device && info.st_ino == r.inode;
    if (!ok)
        errno = ESTALE;
    for (int waited = 0; ok;) {
        // Any error but EWOULDBLOCK, such as a file system without locks, goes on without the lock
        // rather than give up the repair.
        if (file_flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK)
            break;
        // errno is still EWOULDBLOCK from the flock, and becomes the reason reported. With 10 ms a
        // step this is reached after 500 waits.
        if (waited >= LOCK_WAIT_MS) {
            ok = false;
            break;
        }
        ::usleep(10000);
        waited += 10;
    }
    // Writes first and cuts afterwards: 100 old bytes over a 300-byte file replace its start, and
    // the truncation drops the other 200. The sync comes last because the caller removes the
    // record, the only other copy, on success.
    ok = ok && file_lseek(fd, 0, SEEK_SET) == 0 &&
         file_write_all(fd, r.old_bytes.data(), r.old_bytes.size()) &&
         file_ftruncate(fd, off_t(r.old_bytes.size())) == 0 && file_fsync(fd) == 0;
    if (!ok)
        error = reason(errno);
    file_close(fd);
    return ok;
}

} // namespace

// Must succeed before the first byte of the file is overwritten: the record is then synced under
// its final name, and a run cut off at any later point can be repaired. On false record.path is
// empty, and the rewrite should not start.
bool begin_rewrite(const std::string& target, std::span<const uint8_t> old_bytes,
                   std::span<const uint8_t> new_bytes, RewriteRecord& record, std::string& error)
{
    record.path.clear();
    struct stat info;
    if (file_stat(target.c_str(), &info) != 0) {
        error = reason(errno);
        return false;
    }
    const std::string full = full_path(target);
    const std::string path = record_path(full, true);
    if (path.empty()) {
        error = "no record of the rewrite can be kept: " + reason(errno);
        return false;
    }
    const std::string head = "filledit-rewrite 1\nfile " + full + "\nidentity " +
                             std::to_string(info.st_dev) + " " + std::to_string(info.st_ino) +
                             "\nold " + std::to_string(old_bytes.size()) + " " +
                             sha256_hex(old_bytes) + "\nnew " + std::to_string(new_bytes.size()) +
                             " " + sha256_hex(new_bytes) + "\n\n";
    // The old bytes go in as the tail, straight from the caller's memory, so they are not copied
    // behind the head first.
    const Content content = {reinterpret_cast<const uint8_t*>(head.data()), head.size(),
                             old_bytes.data(), old_bytes.size()};
    Temporary temp;
    if (!write_temporary(folder_of(path), "rewrite", content, {false, 0, 0, S_IRUSR | S_IWUSR},
                         temp) ||
        !replace_with(temp, path)) {
        error =
            "no copy of the old file can be kept before it is rewritten in place: " + reason(errno);
        return false;
    }
    record.path = path;
    return true;
}

// To be called once the file is whole on disk, as this removes the saved old version. Harmless on
// a record that is empty or already ended.
void end_rewrite(RewriteRecord& record)
{
    if (!record.path.empty())
        file_unlink(record.path.c_str());
    record.path.clear();
}

// Acts only when a record for this path exists, so it must run before a new begin_rewrite replaces
// that record. An empty `note` means there was nothing to tell the user; in each case the old
// bytes stay in the file, in the recovery folder or in the record.
void repair_interrupted_rewrite(const std::string& target, std::string& note)
{
    note.clear();
    const std::string full = full_path(target);
    const std::string path = record_path(full, false);
    struct stat info;
    if (path.empty() || file_lstat(path.c_str(), &info) != 0)
        return;
    Bytes data, now;
    Rewrite r;
    if (!read_file(path, data) || !parse_rewrite(data, r) || r.file != full)
        return; // not a whole record (its writer died before it was placed): no rewrite began
    struct stat file_info;
    const bool same_file = file_stat(target.c_str(), &file_info) == 0 &&
                           file_info.st_dev == r.device && file_info.st_ino == r.inode;
    if (same_file && read_file(target, now)) {
        const std::string key = sha256_hex(now);
        // Say the new version has 10 bytes and the run died after 4: the contents match neither
        // key, and only then is the file put back.
        if (key == r.new_key || key == r.old_key) {
            file_unlink(path.c_str()); // finished, or never begun: whole either way
            return;
        }
        std::string error;
        if (put_back(target, r, error)) {
            // Only after put_back has synced the file. If the run dies before this line, the
            // record is still there and the next run does the repair again.
            file_unlink(path.c_str());
            note = target + " was left half rewritten by a run that was cut off; its old version "
                            "is put back";
            return;
        }
        note = target +
               " was left half rewritten by a run that was cut off, and its old "
               "version cannot be put back (" +
               error + ")";
    } else {
        note = target + " was being rewritten when a run was cut off, and is another file now";
    }
    SaveResult kept;
    // The file itself is left alone here; the old bytes go to the recovery folder, and the record
    // is removed only once they are kept there.
    if (keep_recovered(target, r.old_bytes, {}, kept)) {
        file_unlink(path.c_str());
        note += "; its old version is kept as " + kept.beside;
    } else {
        note += "; its old version stays in " + path;
    }
}
