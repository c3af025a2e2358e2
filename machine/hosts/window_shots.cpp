// Where the window's screenshots go: the desktop's pictures folder, as the user's
// XDG_PICTURES_DIR or ~/.config/user-dirs.dirs names it, else ~/Pictures; never the
// folder the program runs in. Names carry the time they were taken.
#include "machine/hosts/window_shots.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool is_folder(const std::string& path)
{
    struct stat st;
    return !path.empty() && path[0] == '/' && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string absolute_env(const char* name)
{
    const char* v = std::getenv(name);
    return v && *v == '/' ? v : "";
}

// The file's text, at most 64 KiB of it; "" when it cannot be read as a regular file.
std::string small_file(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return "";
    std::ifstream in(path, std::ios::binary);
    std::string text(65536, '\0');
    in.read(text.data(), std::streamsize(text.size()));
    text.resize(size_t(in.gcount()));
    return text;
}

} // namespace

std::string window_user_dirs_pictures(const std::string& text, const std::string& home)
{
    // Lines of the form XDG_PICTURES_DIR="$HOME/Pictures" or ="/absolute/path", as
    // xdg-user-dirs writes them; a backslash takes the next character as it is.
    std::istringstream lines(text);
    std::string line, found;
    const std::string key = "XDG_PICTURES_DIR=\"";
    while (std::getline(lines, line)) {
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0)
            continue;
        std::string value;
        bool closed = false;
        for (size_t i = start + key.size(); i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size()) {
                value += line[++i];
            } else if (line[i] == '"') {
                closed = true;
                break;
            } else {
                value += line[i];
            }
        }
        if (!closed)
            continue;
        if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/'))
            value = home.empty() || home[0] != '/' ? "" : home + value.substr(5);
        if (!value.empty() && value[0] == '/')
            found = value; // the last line counts, as the shell would have it
    }
    while (found.size() > 1 && found.back() == '/')
        found.pop_back();
    return found;
}

std::string window_pictures_folder(std::string& why)
{
    why.clear();
    const std::string asked = absolute_env("XDG_PICTURES_DIR");
    if (is_folder(asked))
        return asked;
    const std::string home = absolute_env("HOME");
    std::string config = absolute_env("XDG_CONFIG_HOME");
    if (config.empty() && !home.empty())
        config = home + "/.config";
    if (!config.empty()) {
        const std::string named =
            window_user_dirs_pictures(small_file(config + "/user-dirs.dirs"), home);
        if (is_folder(named))
            return named;
    }
    if (home.empty()) {
        why = "no pictures folder (HOME is not set)";
        return "";
    }
    const std::string pictures = home + "/Pictures";
    if (!is_folder(pictures) && mkdir(pictures.c_str(), 0755) != 0 && !is_folder(pictures)) {
        why = "cannot make " + pictures + ": " + std::strerror(errno);
        return "";
    }
    return pictures;
}

std::string window_shot_path(const std::string& folder, time_t when, bool raw)
{
    char stamp[32];
    struct tm local;
    localtime_r(&when, &local);
    strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = folder + "/filledit-" + stamp + (raw ? "-raw" : "");
    std::string path = base + ".png";
    for (int n = 2; n < 100 && access(path.c_str(), F_OK) == 0; ++n)
        path = base + "-" + std::to_string(n) + ".png";
    return path;
}
