// What the Emscripten builds need of the C library beyond Emscripten's own: the
// file-creation mask before main, hard links, extended attributes and getrandom. Emscripten's
// C library starts with 0777, which would give every new file no permissions at all;
// the Node build takes Node's own (the native program's), the page the usual 022.
#include <cerrno>
#include <emscripten.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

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

// Extended attributes: Emscripten's C library declares them but has none. Both builds
// answer as a file system without them does (a save then has none to carry over).
extern "C" ssize_t flistxattr(int, char*, size_t)
{
    errno = ENOTSUP;
    return -1;
}

extern "C" ssize_t fgetxattr(int, const char*, void*, size_t)
{
    errno = ENOTSUP;
    return -1;
}

extern "C" int fsetxattr(int, const char*, const void*, size_t, int)
{
    errno = ENOTSUP;
    return -1;
}

// getrandom(2), which Emscripten's C library declares but lacks, from its getentropy
// (the browser's or Node's cryptographic random numbers), 256 bytes at most a call.
extern "C" ssize_t getrandom(void* buffer, size_t size, unsigned)
{
    if (size > 256)
        size = 256;
    if (getentropy(buffer, size) != 0)
        return -1;
    return ssize_t(size);
}
