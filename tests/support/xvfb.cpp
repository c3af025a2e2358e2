// An X server of a test's or a benchmark's own (see xvfb.h).
#include "tests/support/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sstream>

namespace {

// One Xvfb, on display `number_wanted` or (-1) the lowest free one.
bool start_one(const char* screen, int number_wanted, pid_t& pid, std::string& display)
{
    pid = -1;
    int fds[2];
    if (::pipe(fds) != 0)
        return false;
    pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM); // never outlive the caller
        ::close(fds[0]);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        const std::string fd = std::to_string(fds[1]);
        // -displayfd: Xvfb writes the display number once it is ready; without a number
        // of ours it picks the lowest free one.
        const std::string wanted = ":" + std::to_string(number_wanted);
        if (number_wanted >= 0)
            ::execlp("Xvfb", "Xvfb", wanted.c_str(), "-displayfd", fd.c_str(), "-screen", "0",
                     screen, "-nolisten", "tcp", static_cast<char*>(nullptr));
        else
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten",
                     "tcp", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return false;
    }
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        struct pollfd p = {fds[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        char c;
        if (::read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number.push_back(c);
    }
    ::close(fds[0]);
    if (number.empty()) {
        // A display already taken ends it at once; one that hung is ended here.
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
        return false;
    }
    display = ":" + number;
    return true;
}

} // namespace

bool start_xvfb(const char* screen, pid_t& pid, std::string& display, int first_display)
{
    if (first_display < 0)
        return start_one(screen, -1, pid, display);
    for (int n = first_display; n < first_display + 32; ++n) {
        // A lock file says the display is another server's (or a dead one's, which
        // Xvfb would take over; keeping clear of it costs nothing).
        const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
        if (::access(lock.c_str(), F_OK) == 0)
            continue;
        if (start_one(screen, n, pid, display))
            return true;
    }
    return false;
}

bool on_path(const char* program)
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string full = (dir.empty() ? "." : dir) + "/" + program;
        if (::access(full.c_str(), X_OK) == 0)
            return true;
    }
    return false;
}
