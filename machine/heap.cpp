// The test control behind heap_new: counting allocations and failing the chosen one.
#include "machine/heap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

long allocation_count = 0;
long fail_at = 0; // 0: none fails
bool fail_always = false;
bool environment_read = false;

void read_environment()
{
    if (environment_read)
        return;
    // Set before parsing, so that a malformed value is reported once, not at every allocation.
    environment_read = true;
    const char* text = std::getenv("FILLEDIT_ALLOC_FAULT");
    if (text == nullptr || text[0] == '\0')
        return;
    char* end = nullptr;
    long nth = std::strtol(text, &end, 10);
    bool always = false;
    if (end != text && std::strcmp(end, ":always") == 0) {
        always = true;
    } else if (end == text || *end != '\0') {
        // Trailing text such as "5x" joins "0" and "-3" in the rejection below.
        nth = 0;
    }
    if (nth < 1) {
        std::fprintf(stderr, "FILLEDIT_ALLOC_FAULT: cannot understand \"%s\"; no fault set\n",
                     text);
        return;
    }
    fail_at = nth;
    fail_always = always;
}

} // namespace

bool heap_allocation_allowed()
{
    read_environment();
    // Counted before the test, so the first allocation is number 1; a refused one counts too.
    ++allocation_count;
    if (fail_at == 0)
        return true;
    // With fail_at 3, calls 1 and 2 pass and 3 fails; call 4 passes unless fail_always is set.
    return fail_always ? allocation_count < fail_at : allocation_count != fail_at;
}

void heap_fail_at(long nth, bool always)
{
    // Keeps a later first allocation from replacing this setting with the environment's.
    environment_read = true;
    allocation_count = 0;
    fail_at = nth > 0 ? nth : 0;
    fail_always = always;
}

void heap_fault_clear()
{
    heap_fail_at(0);
}

long heap_allocation_count()
{
    return allocation_count;
}
