// Start-up of the Emscripten builds, before main: the file-creation mask. Emscripten's
// C library starts with 0777, which would give every new file no permissions at all;
// the Node build takes Node's own (the native program's), the page the usual 022.
#include <cerrno>
#include <emscripten.h>
#include <sys/stat.h>

namespace {

__attribute__((constructor)) void take_file_creation_mask()
{
    const int mask = EM_ASM_INT({
        return (typeof process == 'object' && process.umask) ? process.umask() : 18; // 022
    });
    umask(mode_t(mask & 0777));
}

} // namespace

// link(2) by the build's own library (node_library.js: the real file system's;
// web_library.js: none, as on a file system without links). Emscripten's C library
// answers EMLINK, which a save would take for a failure.
extern "C" int web_link(const char* from, const char* to);

extern "C" int link(const char* from, const char* to)
{
    const int result = web_link(from, to);
    if (result < 0) {
        errno = -result;
        return -1;
    }
    return 0;
}
