// Fuzz target: the course file and the argument that names it. The first byte of
// the input picks the argument (a course name of 0 to 12 characters, in either
// case); the rest is the course file. The run copies library pattern 2 over the
// first Current Fill and quits, so that a course that loads is written back: its
// head changed in those 32 bytes alone, its tail kept. One that cannot load is
// refused and left as it was.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const FuzzInstall& in = fuzz_install();
    fuzz_default_files(5, "Right\nc\nEnter\nq\n");
    fuzz_remove(in.course);

    const int length = data[0] % 13;
    std::string name = std::string("DEMOCOURSEXYZ").substr(0, size_t(length));
    std::string argument =
        std::string(data[0] & 0x80 ? "C" : "c") + char('!' + data[0] % 90) + name;
    if (data[0] & 0x40)
        for (char& c : name)
            c = char(c - 'A' + 'a'); // the file's name differs in case from the argument's
    const std::string path = in.course_dir + "/" + name + ".CRS";
    const FuzzBytes course(data + 1, data + size);
    if (length > 0)
        fuzz_write(path, course);
    const FuzzBytes library = fuzz_read(in.library);

    const int status = fuzz_run_program(argument.c_str());
    const FuzzBytes after = length > 0 ? fuzz_read(path) : FuzzBytes{};
    FUZZ_CHECK(status == 0 || status == 1);
    FUZZ_CHECK(fuzz_read(in.library) == library);
    const bool loadable = length > 0 && length <= 9 && course.size() >= 736;
    FUZZ_CHECK((status == 0) == loadable);
    if (status == 0) {
        FuzzBytes expected = course;
        std::memcpy(expected.data() + 256, library.data() + 2 + 32, 32);
        FUZZ_CHECK(after == expected);
    } else if (length > 0) {
        FUZZ_CHECK(after == course);
    }
    if (length > 0)
        fuzz_remove(path);
    return 0;
}
