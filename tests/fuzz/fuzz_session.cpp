// Fuzz target: a whole headless session, in this process. The input decides the
// installation (work folder or not, a library file of a chosen size or of raw
// bytes, a course file with a tail, the resolution level, a mouse or none) and then
// a script of keys, typed text, mouse motion and buttons, clock ticks and the close
// button (no screenshots). The program runs its start-up, main loop and end on it.
// Whatever comes: no crash or hang, only the statuses of Quit, a fatal error or the
// script running out, and files that are the old ones, or well-formed new ones that
// keep what lay beyond their heads; never a temporary file left behind.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/fuzz/fuzz_support.h"

namespace fs = std::filesystem;

namespace {

struct Reader {
    const uint8_t* p;
    size_t n;
    bool more() const { return n > 0; }
    uint8_t byte()
    {
        if (n == 0)
            return 0;
        --n;
        return *p++;
    }
};

const char* const KEYS[] = {
    "a",         "A",        "d",         "D",          "m",    "M",    "c",     "C",
    "r",         "R",        "q",         "Q",          "b",    "B",    "y",     "Y",
    "n",         "N",        "f",         "F",          "e",    "E",    "Esc",   "Enter",
    "Backspace", "Tab",      "Space",     "Up",         "Down", "Left", "Right", "Home",
    "End",       "PgUp",     "PgDn",      "Ins",        "Del",  "F1",   "F8",    "Alt+F8",
    "F10",       "Shift+F1", "Ctrl+Left", "Ctrl+Right", "0",    "5",    "x",     "Ctrl+A"};
static_assert(sizeof KEYS / sizeof KEYS[0] == 48);

const int COUNTS[16] = {0, 1, 2, 5, 10, 11, 19, 20, 21, 39, 40, 41, 100, 2046, 2047, 15};
const int8_t LEVELS[4] = {3, 1, -1, 5};

std::string script_from(Reader& r)
{
    std::string s;
    while (r.more()) {
        const uint8_t e = r.byte();
        const int k = e % 64;
        if (k < 48) {
            s += KEYS[k];
        } else if (k < 52) {
            const int dx = int8_t(r.byte()), dy = int8_t(r.byte());
            s += "mouse " + std::to_string(dx) + " " + std::to_string(dy);
        } else if (k == 52) {
            s += "mouse " + std::to_string(int8_t(r.byte()) * 64) + " " +
                 std::to_string(int8_t(r.byte()) * 64);
        } else if (k <= 55) {
            s += std::string("click ") + (k == 53 ? "left" : k == 54 ? "right" : "both");
        } else if (k <= 59) {
            s += std::string(k % 2 == 0 ? "press " : "release ") + (k < 58 ? "left" : "right");
        } else if (k == 60) {
            s += "ticks " + std::to_string(r.byte());
        } else if (k == 61) {
            s += "text ";
            const int length = 1 + r.byte() % 8;
            for (int i = 0; i < length; ++i)
                s += char(' ' + r.byte() % 95);
        } else if (k == 62) {
            s += e >= 128 ? "close" : "Esc";
        } else {
            s += "Enter"; // no screenshots: writing PNGs would take most of the time
        }
        s += "\n";
    }
    return s;
}

bool has_temporary(const std::string& dir)
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const FuzzInstall& in = fuzz_install();
    Reader r = {data, size};
    const uint8_t flags = r.byte();
    const bool work_folder = flags & 1, library_present = flags & 2, raw_library = flags & 4;
    const uint8_t library_choice = r.byte();
    const uint8_t course_tail = r.byte();

    fuzz_default_files(-1, "");
    fuzz_remove(in.course_dir + "/TALVO.FIL");
    if (!work_folder)
        fuzz_remove(in.work_dir);
    const std::string library_path = (work_folder ? in.work_dir : in.course_dir) + "/TALVO.FIL";
    FuzzBytes library_before;
    if (library_present) {
        if (raw_library) {
            const size_t length = size_t(library_choice) * 2;
            for (size_t i = 0; i < length && r.more(); ++i)
                library_before.push_back(r.byte());
        } else {
            library_before =
                fuzz_library_bytes(COUNTS[library_choice % 16], library_choice / 16 * 8);
        }
        fuzz_write(library_path, library_before);
    }
    FuzzBytes course_before = fuzz_course_bytes(736 + ((flags & 8) ? course_tail : 0));
    fuzz_write(in.course, course_before);
    fuzz_write(in.config, fuzz_config_bytes("C:\\TALVO\\", LEVELS[(flags >> 4) & 3]));
    if (flags & 64)
        ::setenv("TALVO_MOUSE", "none", 1);
    else
        ::unsetenv("TALVO_MOUSE");
    std::string script = script_from(r);
    if (flags & 128)
        script += "q\n";
    fuzz_write(in.script, script);

    const int status = fuzz_run_program("cXDEMO");
    // To see what an input does: FILLEDIT_FUZZ_VERBOSE=1 fuzz_session INPUT
    if (std::getenv("FILLEDIT_FUZZ_VERBOSE") != nullptr)
        std::fprintf(stderr, "flags %02x, library %zu bytes, script:\n%s=> status %d\n", flags,
                     library_before.size(), script.c_str(), status);

    FUZZ_CHECK(status == 0 || status == 1 || status == 3);
    if (!(library_present && raw_library))
        FUZZ_CHECK(status != 1);
    FUZZ_CHECK(!has_temporary(in.course_dir));
    if (work_folder)
        FUZZ_CHECK(!has_temporary(in.work_dir));
    const bool library_exists = fs::exists(library_path);
    const FuzzBytes library = fuzz_read(library_path);
    const FuzzBytes course = fuzz_read(in.course);
    if (status != 0) {
        FUZZ_CHECK(course == course_before);
        if (library_present) {
            FUZZ_CHECK(library == library_before);
        } else if (library_exists) {
            FUZZ_CHECK(library.size() == 482 && library[0] == 15 && library[1] == 0);
            FUZZ_CHECK(std::memcmp(library.data() + 2, course_before.data() + 256, 480) == 0);
        }
        return 0;
    }
    // Quit: both files written back, well-formed, their old tails kept.
    FUZZ_CHECK(course.size() == course_before.size());
    FUZZ_CHECK(std::memcmp(course.data(), course_before.data(), 256) == 0);
    FUZZ_CHECK(std::equal(course.begin() + 736, course.end(), course_before.begin() + 736));
    FUZZ_CHECK(library.size() >= 2);
    const int16_t count = int16_t(uint16_t(library[0] | (library[1] << 8)));
    FUZZ_CHECK(count >= 0 && count <= 2047);
    const size_t head = 2 + 32 * size_t(count);
    FUZZ_CHECK(library.size() >= head);
    const FuzzBytes& old = library_present ? library_before : FuzzBytes{};
    FUZZ_CHECK(library.size() == std::max(head, library_present ? old.size() : size_t(482)));
    if (old.size() > head)
        FUZZ_CHECK(
            std::equal(library.begin() + long(head), library.end(), old.begin() + long(head)));
    return 0;
}
