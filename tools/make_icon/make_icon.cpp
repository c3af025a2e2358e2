// make_icon SIZE OUT.png: draws the application icon, SIZE pixels square, as the main
// screen shows a library block: four classic fills as swatches (light grey on
// black, each tile anchored at the picture's origin) and the bright blue marker
// around the first. Written at build time with libpng (8-bit RGBA).
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/classic_fills.h"

namespace {

struct Rgba {
    uint8_t r, g, b, a;
};

// Colours of the standard EGA palette that the main screen uses for these.
constexpr Rgba SCREEN = {0, 0, 0, 255};       // colour 0, the background
constexpr Rgba SWATCH = {170, 170, 170, 255}; // colour 7, a swatch's set pixels
constexpr Rgba MARKER = {85, 85, 255, 255};   // colour 9, the current pattern's frame
constexpr Rgba CLEAR = {0, 0, 0, 0};

// Bricks, diamonds, cross-hatch and basket weave: patterns that read at 48 pixels.
constexpr int SHOWN[4] = {11, 14, 7, 13};

struct Picture {
    int size;
    std::vector<Rgba> pixels;
    Rgba& at(int x, int y) { return pixels[static_cast<size_t>(y) * size + x]; }
};

void fill_rect(Picture& p, int x0, int y0, int x1, int y1, Rgba c)
{
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            p.at(x, y) = c;
}

// Outside the rounded corners of radius `r` the picture is clear.
void round_corners(Picture& p, int r)
{
    const int s = p.size;
    for (int y = 0; y < r; ++y)
        for (int x = 0; x < r; ++x) {
            const int dx = r - x, dy = r - y;
            if (dx * dx + dy * dy > r * r) {
                p.at(x, y) = CLEAR;
                p.at(s - 1 - x, y) = CLEAR;
                p.at(x, s - 1 - y) = CLEAR;
                p.at(s - 1 - x, s - 1 - y) = CLEAR;
            }
        }
}

Picture draw(int size)
{
    Picture p{size, std::vector<Rgba>(static_cast<size_t>(size) * size, SCREEN)};
    const int margin = size / 16;
    const int frame = size / 32 > 0 ? size / 32 : 1;
    const int cell = (size - 3 * margin) / 2;
    const int scale = size / 64 > 0 ? size / 64 : 1; // icon pixels a pattern pixel
    for (int i = 0; i < 4; ++i) {
        const int x0 = margin + (i % 2) * (cell + margin);
        const int y0 = margin + (i / 2) * (cell + margin);
        for (int y = y0; y < y0 + cell; ++y)
            for (int x = x0; x < x0 + cell; ++x)
                if (classic_fill_pixel(SHOWN[i], (x / scale) % 16, (y / scale) % 16))
                    p.at(x, y) = SWATCH;
        if (i == 0) {
            fill_rect(p, x0 - frame, y0 - frame, x0 + cell + frame, y0, MARKER);
            fill_rect(p, x0 - frame, y0 + cell, x0 + cell + frame, y0 + cell + frame, MARKER);
            fill_rect(p, x0 - frame, y0, x0, y0 + cell, MARKER);
            fill_rect(p, x0 + cell, y0, x0 + cell + frame, y0 + cell, MARKER);
        }
    }
    round_corners(p, size / 8);
    return p;
}

bool write_png(const char* path, Picture& p)
{
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, p.size, p.size, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < p.size; ++y)
        png_write_row(png, reinterpret_cast<png_const_bytep>(&p.at(0, y)));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    const int size = argc == 3 ? std::atoi(argv[1]) : 0;
    if (size < 16 || size > 1024) {
        std::fprintf(stderr, "usage: make_icon SIZE OUT.png   (SIZE 16 to 1024)\n");
        return 1;
    }
    Picture p = draw(size);
    if (!write_png(argv[2], p)) {
        std::fprintf(stderr, "make_icon: cannot write %s\n", argv[2]);
        std::remove(argv[2]);
        return 1;
    }
    return 0;
}
