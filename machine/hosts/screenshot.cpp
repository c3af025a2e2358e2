// Screenshots: the framebuffer as it is now, written as a palette PNG (colour type 3,
// 8-bit indices, the 16 EGA/VGA default colours in palette order, so that a pixel's
// index is its colour number). The file is written under a temporary name beside
// the target and renamed over it, so a half-written picture never stands. libpng is
// loaded at the first screenshot, not at start: most runs take none, and loading it
// (with zlib) is a good part of a headless run's start-up. The browser build has
// no libpng: it encodes the same picture with stb's zlib (machine/hosts/web/png_stb).
#include "machine/hosts/screenshot.h"

#include "machine/framebuffer.h"

#ifdef __EMSCRIPTEN__
#include "machine/hosts/web/png_stb.h"
#else
#include <csetjmp>
#include <dlfcn.h>
#include <png.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

char png_message[200]; // libpng's reason when it gives up

// What goes into the file: the framebuffer by its colour numbers, or (with `rgb`)
// rows of 3-byte pixels.
struct PngPicture {
    int width, height;
    const uint8_t* rgb;
};

#ifdef __EMSCRIPTEN__
// The browser build takes only the framebuffer's pictures (no window shows there).
bool write_png(FILE* file, const PngPicture& picture)
{
    if (picture.rgb) {
        std::snprintf(png_message, sizeof png_message, "no RGB pictures in this build");
        return false;
    }
    const std::vector<uint8_t> bytes =
        png_palette_bytes(framebuffer.pixels, picture.width, picture.height, ega_palette);
    if (bytes.empty()) {
        std::snprintf(png_message, sizeof png_message, "out of memory");
        return false;
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        std::snprintf(png_message, sizeof png_message, "%s", std::strerror(errno));
        return false;
    }
    return true;
}
#else

// The libpng calls used here, from the library as loaded.
struct LibPng {
    decltype(&png_create_write_struct) create_write_struct;
    decltype(&png_create_info_struct) create_info_struct;
    decltype(&png_destroy_write_struct) destroy_write_struct;
    decltype(&png_set_longjmp_fn) set_longjmp_fn;
    decltype(&png_init_io) init_io;
    decltype(&png_set_IHDR) set_IHDR;
    decltype(&png_set_PLTE) set_PLTE;
    decltype(&png_write_info) write_info;
    decltype(&png_write_row) write_row;
    decltype(&png_write_end) write_end;
};
LibPng libpng;
bool libpng_loaded = false;

template <typename F>
bool find(void* library, F& function, const char* name)
{
    function = reinterpret_cast<F>(dlsym(library, name));
    return function != nullptr;
}

// False, with the reason in png_message, when libpng cannot be had.
bool load_libpng()
{
    if (libpng_loaded)
        return true;
    void* library = dlopen("libpng16.so.16", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::snprintf(png_message, sizeof png_message, "cannot load libpng (%s)", dlerror());
        return false;
    }
    LibPng& l = libpng;
    libpng_loaded =
        find(library, l.create_write_struct, "png_create_write_struct") &&
        find(library, l.create_info_struct, "png_create_info_struct") &&
        find(library, l.destroy_write_struct, "png_destroy_write_struct") &&
        find(library, l.set_longjmp_fn, "png_set_longjmp_fn") &&
        find(library, l.init_io, "png_init_io") && find(library, l.set_IHDR, "png_set_IHDR") &&
        find(library, l.set_PLTE, "png_set_PLTE") &&
        find(library, l.write_info, "png_write_info") &&
        find(library, l.write_row, "png_write_row") && find(library, l.write_end, "png_write_end");
    if (!libpng_loaded) {
        std::snprintf(png_message, sizeof png_message, "libpng lacks a function it should have");
        dlclose(library);
    }
    return libpng_loaded;
}

// png_jmpbuf, through the loaded library.
jmp_buf& jump_of(png_structp png)
{
    return *libpng.set_longjmp_fn(png, std::longjmp, sizeof(jmp_buf));
}

extern "C" void on_png_error(png_structp png, png_const_charp message)
{
    std::snprintf(png_message, sizeof png_message, "%s", message ? message : "libpng error");
    std::longjmp(jump_of(png), 1);
}

extern "C" void on_png_warning(png_structp, png_const_charp) {}

// Writes the picture to an open file. Only plain data lives in this frame, since
// libpng leaves it by longjmp on an error.
bool write_png(FILE* file, const PngPicture& picture)
{
    const int width = picture.width, height = picture.height;
    if (!load_libpng())
        return false;
    const LibPng& l = libpng;
    png_structp png =
        l.create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, on_png_warning);
    if (!png) {
        std::snprintf(png_message, sizeof png_message, "out of memory");
        return false;
    }
    png_infop info = l.create_info_struct(png);
    if (!info) {
        l.destroy_write_struct(&png, nullptr);
        std::snprintf(png_message, sizeof png_message, "out of memory");
        return false;
    }
    static png_byte row[FRAMEBUFFER_MAX_WIDTH];
    if (setjmp(jump_of(png))) {
        l.destroy_write_struct(&png, &info);
        return false;
    }
    l.init_io(png, file);
    l.set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8,
               picture.rgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[16];
    for (int i = 0; i < 16; ++i) {
        palette[i].red = ega_palette[i][0];
        palette[i].green = ega_palette[i][1];
        palette[i].blue = ega_palette[i][2];
    }
    if (!picture.rgb)
        l.set_PLTE(png, info, palette, 16);
    l.write_info(png, info);
    for (int y = 0; picture.rgb && y < height; ++y)
        l.write_row(png, picture.rgb + size_t(y) * size_t(width) * 3);
    for (int y = 0; !picture.rgb && y < height; ++y) {
        const uint8_t* source = framebuffer.pixels + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x)
            row[x] = png_byte(source[x] & 0x0F); // every index within the palette
        l.write_row(png, row);
    }
    l.write_end(png, info);
    l.destroy_write_struct(&png, &info);
    return true;
}
#endif

// Writes `picture` under a temporary name beside `host_path`, then renamed over it.
bool write_picture(const char* host_path, const PngPicture& picture, std::string& error)
{
    std::string temp = std::string(host_path) + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        error = std::string(host_path) + ": " + std::strerror(errno);
        return false;
    }
    // mkstemp makes the file private; give it the mode a new file would have.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);

    FILE* file = fdopen(fd, "wb");
    if (!file) {
        error = std::string(host_path) + ": " + std::strerror(errno);
        close(fd);
        unlink(temp.c_str());
        return false;
    }
    png_message[0] = '\0';
    bool ok = write_png(file, picture);
    if (!ok)
        error = std::string(host_path) + ": " + png_message;
    if (ok && std::fflush(file) != 0) {
        error = std::string(host_path) + ": " + std::strerror(errno);
        ok = false;
    }
    if (std::fclose(file) != 0 && ok) {
        error = std::string(host_path) + ": " + std::strerror(errno);
        ok = false;
    }
    if (ok && std::rename(temp.c_str(), host_path) != 0) {
        error = std::string(host_path) + ": " + std::strerror(errno);
        ok = false;
    }
    if (!ok)
        unlink(temp.c_str());
    return ok;
}

} // namespace

bool write_screenshot(const char* host_path, std::string& error)
{
    error.clear();
    if (!host_path || !*host_path) {
        error = "no file name";
        return false;
    }
    const int width = framebuffer.width;
    const int height = framebuffer.height;
    if (width < 1 || width > FRAMEBUFFER_MAX_WIDTH || height < 1 ||
        height > FRAMEBUFFER_MAX_HEIGHT) {
        error = "the screen has no picture to write";
        return false;
    }
    return write_picture(host_path, {width, height, nullptr}, error);
}

bool write_rgb_screenshot(const char* host_path, int width, int height, const uint8_t* rgb,
                          std::string& error)
{
    error.clear();
    if (!host_path || !*host_path) {
        error = "no file name";
        return false;
    }
    if (width < 1 || height < 1 || !rgb) {
        error = "the window shows no picture to write";
        return false;
    }
    return write_picture(host_path, {width, height, rgb}, error);
}
