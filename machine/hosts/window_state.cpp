// What the window keeps between runs, in $XDG_STATE_HOME/filledit/window: a line
// "filledit-window 1" and a line of seven numbers (x y w h placed full sharp). A
// file that does not read so is ignored; it is written whole, beside the old one
// first and then renamed over it, so a run killed meanwhile leaves the old one.
#include "machine/hosts/window_state.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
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
    FILE* in = std::fopen(path.c_str(), "r");
    if (!in)
        return false;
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
    const std::string temporary = path + "." + std::to_string(getpid()) + ".tmp";
    FILE* out = std::fopen(temporary.c_str(), "w");
    if (!out)
        return;
    const bool written =
        std::fprintf(out, "filledit-window 1\n%d %d %d %d %d %d %d\n", state.x, state.y, state.w,
                     state.h, state.placed, state.full_screen, state.sharp) > 0;
    if (std::fclose(out) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0)
        std::remove(temporary.c_str());
}
