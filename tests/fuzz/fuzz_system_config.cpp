// Fuzz target: the system configuration file. The input is the whole file; the
// program starts on it (reading its head, refusing the resolution levels it must,
// building the driver path from the system directory) and quits at once. Whatever
// the file holds, the run ends with Quit or a fatal error, and neither the course
// file nor the library changes.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FuzzInstall& in = fuzz_install();
    fuzz_default_files(5, "q\n");
    fuzz_write(in.config, data, size);
    const FuzzBytes course = fuzz_read(in.course);
    const FuzzBytes library = fuzz_read(in.library);

    const int status = fuzz_run_program("cXDEMO");
    FUZZ_CHECK(status == 0 || status == 1);
    FUZZ_CHECK(fuzz_read(in.course) == course);
    FUZZ_CHECK(fuzz_read(in.library) == library);
    // Level 0 and 2 are refused before anything else is looked at.
    if (size > 96 && (data[96] == 0 || data[96] == 2))
        FUZZ_CHECK(status == 1);
    if (size <= 96)
        FUZZ_CHECK(status == 1); // a level of 0
    return 0;
}
