// Stand-in for the recovery module (see recovery_standin.h).
#include "machine/recovery_standin.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "machine/file_ops.h"

// Finds a place for a version that could not go over its file, and remembers which bytes it
// started from. keep_version tries the side names and then the recovery folder, writing through
// save_file, and hands the path it used to record_base. That files the base under a hash of the
// version's content, so find_base, hashing the same content again, reaches it even after the
// version is renamed. Both give up when no state folder can be named.
std::string state_folder()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/')
        return std::string(state) + "/filledit";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return std::string(home) + "/.local/state/filledit";
    return "";
}

namespace {

// Makes each parent in turn: "/a/b" gives "/a", then "/a/b". Results are ignored because a folder
// already there also fails; a real failure shows up in the write that follows.
void make_folders(const std::string& path)
{
    for (size_t at = 1; at <= path.size(); ++at)
        if (at == path.size() || path[at] == '/')
            ::mkdir(path.substr(0, at).c_str(), 0700);
}

std::string hex64(uint64_t v)
{
    // Sixteen zero-padded digits and the ending null.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

bool read_file(const std::string& path, std::vector<uint8_t>& out)
{
    int fd = file_open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    out.clear();
    uint8_t buffer[65536];
    ssize_t got;
    while ((got = file_read(fd, buffer, sizeof buffer)) > 0)
        out.insert(out.end(), buffer, buffer + got);
    file_close(fd);
    // Zero is the end of the file, a negative count a read error; after an error `out` may hold
    // part of the file.
    return got == 0;
}

bool create(const std::string& path, const std::vector<uint8_t>& bytes, SaveResult& result)
{
    SaveRequest request;
    request.head = bytes.data();
    request.head_size = bytes.size();
    request.whole = true;
    // Makes save_file refuse a taken name with EEXIST. It also makes keeps_failed false, so a
    // failed write here does not call keep_version again.
    request.create_only = true;
    return save_file(path, request, result);
}

} // namespace

bool keep_version(const std::string& target, const std::vector<uint8_t>& bytes,
                  const std::vector<uint8_t>& base, SaveResult& result)
{
    const std::string folder = folder_of(target), leaf = name_of(target);
    for (int n = 1; n <= 99; ++n) {
        const std::string side = join_path(folder, side_name(leaf, n));
        struct stat info;
        // lstat also counts a dangling symbolic link as a taken name.
        if (::lstat(side.c_str(), &info) == 0)
            continue;
        if (create(side, bytes, result)) {
            result.outcome = SaveOutcome::beside;
            result.beside = side;
            record_base(side, base);
            return true;
        }
        // EEXIST means the name was taken since the lstat, so the next number is tried; any other
        // error ends the search beside the file.
        if (result.error != std::strerror(EEXIST))
            break;
    }
    const std::string recovered = recovery_folder();
    if (recovered.empty())
        return false;
    make_folders(recovered);
    char when[32];
    const std::time_t now = std::time(nullptr);
    std::strftime(when, sizeof when, "%Y%m%d-%H%M%S", std::gmtime(&now));
    const std::string path = join_path(recovered, leaf + "." + when);
    if (!create(path, bytes, result))
        return false;
    result.outcome = SaveOutcome::beside;
    result.beside = path;
    record_base(path, base);
    return true;
}

bool record_base(const std::string& version, const std::vector<uint8_t>& base)
{
    std::vector<uint8_t> bytes;
    const std::string state = state_folder();
    if (state.empty() || !read_file(version, bytes))
        return false;
    make_folders(state + "/bases");
    SaveResult result;
    SaveRequest request;
    request.head = base.data();
    request.head_size = base.size();
    request.whole = true;
    return save_file(state + "/bases/" + hex64(content_hash(bytes.data(), bytes.size())), request,
                     result);
}

bool find_base(const std::string& version, std::vector<uint8_t>& base)
{
    std::vector<uint8_t> bytes;
    const std::string state = state_folder();
    if (state.empty() || !read_file(version, bytes))
        return false;
    return read_file(state + "/bases/" + hex64(content_hash(bytes.data(), bytes.size())), base);
}
