// make_demo ROOT VGA.DEV: lays out a demo installation under ROOT, the folder that
// drive C: stands for: C:\TALVO.CFG, the driver C:\TALVO\VGA.DEV, the work folder
// C:\TALVO\WORK and the course C:\TALVO\DEMO\DEMO.CRS with fifteen classic fills.
// Files that exist already are left alone, so the author's work survives a rerun.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tools/demo/classic_fills.h"

namespace fs = std::filesystem;

static void append_pattern(std::vector<uint8_t>& out, int which)
{
    for (int r = 0; r < 16; ++r) {
        uint16_t row = 0;
        for (int c = 0; c < 16; ++c)
            if (classic_fill_pixel(which, c, r))
                row |= uint16_t(0x8000 >> c);
        out.push_back(uint8_t(row >> 8));
        out.push_back(uint8_t(row & 0xFF));
    }
}

static bool write_new(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    if (fs::exists(path))
        return true;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "make_demo: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_demo ROOT VGA.DEV\n");
        return 1;
    }
    const fs::path root = argv[1];
    std::error_code ec;
    fs::create_directories(root / "TALVO" / "WORK", ec);
    fs::create_directories(root / "TALVO" / "DEMO", ec);
    if (ec) {
        std::fprintf(stderr, "make_demo: cannot make %s: %s\n", root.c_str(), ec.message().c_str());
        return 1;
    }

    // System configuration: the system directory, then resolution level 3 (Med, High, Vhi).
    std::vector<uint8_t> config(102, 0);
    const char* dir = "C:\\TALVO\\";
    std::memcpy(config.data(), dir, std::strlen(dir));
    config[96] = 3;

    std::vector<uint8_t> course(256, 0);
    const char* title = "Demo course";
    std::memcpy(course.data(), title, std::strlen(title));
    for (int which = 0; which < CLASSIC_FILL_COUNT; ++which)
        append_pattern(course, which);

    std::ifstream driver_in(argv[2], std::ios::binary);
    std::vector<uint8_t> driver((std::istreambuf_iterator<char>(driver_in)),
                                std::istreambuf_iterator<char>());
    if (driver.empty()) {
        std::fprintf(stderr, "make_demo: cannot read the driver file %s\n", argv[2]);
        return 1;
    }
    // The driver is the build's own: always bring the newest.
    fs::remove(root / "TALVO" / "VGA.DEV", ec);

    const bool ok = write_new(root / "TALVO.CFG", config) &&
                    write_new(root / "TALVO" / "VGA.DEV", driver) &&
                    write_new(root / "TALVO" / "DEMO" / "DEMO.CRS", course);
    return ok ? 0 : 1;
}
