// Build-time tool: writes the kit's graphics driver file (VGA.DEV) at the path given.
#include <cstdio>
#include <string>

#include "gfx/driver_file.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: build_driver OUT.DEV\n");
        return 2;
    }
    std::string error;
    if (!write_driver_file(argv[1], driver_standard_info(), error)) {
        std::fprintf(stderr, "build_driver: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
