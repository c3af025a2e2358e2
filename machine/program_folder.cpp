// The running program's folder, read from /proc/self/exe.
#include "machine/program_folder.h"

#include <climits>
#include <unistd.h>

// Cuts the executable's path after its last '/', so a file name can be appended directly; readlink
// adds no terminator, hence the explicit length.
std::string program_folder()
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return "";
    const std::string exe(path, size_t(n));
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? "" : exe.substr(0, slash + 1);
}
