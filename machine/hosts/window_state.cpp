// What the window keeps between runs, in $XDG_STATE_HOME/filledit/window: a line
// "filledit-window 1" and a line of seven numbers (x y w h placed full sharp). A
// file that does not read so is ignored; it is written whole, beside the old one
// first and then renamed over it, so a run killed meanwhile leaves the old one. A
// path that is not a regular file (a FIFO, a device) is neither read nor replaced:
// opening it never waits, and whatever stands there is someone's on purpose.
#include "machine/hosts/window_state.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int MIN_SIZE = 160, MAX_SIZE = 16384, MAX_PLACE = 32767;

std::string folder()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && *state == '/')
        return std::string(state) + "/filledit";
    const char* home = std::getenv("HOME");
    if (home && *home == '/')
        return std::string(home) + "/.local/state/filledit";
    return "";
}

std::string path_now;

// Makes each missing folder of `path` (an absolute path).
bool make_folders(const std::string& path)
{
    for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        const std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (at == std::string::npos)
            return true;
    }
}

} // namespace

const char* window_state_path()
{
    const std::string f = folder();
    path_now = f.empty() ? "" : f + "/window";
    return path_now.c_str();
}

bool read_window_state(WindowState& state)
{
    const std::string path = window_state_path();
    if (path.empty())
        return false;
    // Non-blocking, so that a FIFO there cannot hold the start; then only a regular file.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat st;
    if (fd < 0)
        return false;
    FILE* in = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? fdopen(fd, "r") : nullptr;
    if (!in) {
        close(fd);
        return false;
    }
    int version = 0, x, y, w, h, placed, full, sharp;
    const bool read = std::fscanf(in, "filledit-window %d %d %d %d %d %d %d %d", &version, &x, &y,
                                  &w, &h, &placed, &full, &sharp) == 8;
    std::fclose(in);
    auto flag = [](int v) { return v == 0 || v == 1; };
    if (!read || version != 1 || w < MIN_SIZE || w > MAX_SIZE || h < MIN_SIZE || h > MAX_SIZE ||
        x < -MAX_PLACE || x > MAX_PLACE || y < -MAX_PLACE || y > MAX_PLACE || !flag(placed) ||
        !flag(full) || !flag(sharp))
        return false;
    state = {x, y, w, h, placed == 1, full == 1, sharp == 1};
    return true;
}

void write_window_state(const WindowState& state)
{
    const std::string f = folder();
    if (f.empty() || !make_folders(f))
        return;
    const std::string path = f + "/window";
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return;
    const std::string temporary = path + "." + std::to_string(getpid()) + ".tmp";
    const int fd = open(temporary.c_str(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    FILE* out = fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? fdopen(fd, "w") : nullptr;
    if (!out) {
        if (fd >= 0)
            close(fd);
        return;
    }
    const bool written =
        std::fprintf(out, "filledit-window 1\n%d %d %d %d %d %d %d\n", state.x, state.y, state.w,
                     state.h, state.placed, state.full_screen, state.sharp) > 0;
    if (std::fclose(out) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0)
        std::remove(temporary.c_str());
}

bool window_place_seen(const WindowState& state, const WindowStateScreen* screens, int count)
{
    // Its top rows (where a title bar is grabbed) at least 100 pixels across (or the
    // whole window, when narrower) and 40 down on one screen.
    const int64_t across = state.w < 100 ? state.w : 100;
    const int64_t down = state.h < 40 ? state.h : 40;
    for (int i = 0; i < count; ++i) {
        const WindowStateScreen& s = screens[i];
        const int64_t left = std::max<int64_t>(state.x, s.x);
        const int64_t right = std::min<int64_t>(int64_t(state.x) + state.w, int64_t(s.x) + s.w);
        if (state.y >= s.y && int64_t(state.y) + down <= int64_t(s.y) + s.h &&
            right - left >= across)
            return true;
    }
    return false;
}
