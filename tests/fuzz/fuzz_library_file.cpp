// Fuzz target: the library file. The input is the whole of TALVO.FIL. load_library
// must refuse it (with the file left as it was) exactly when its count is outside
// 0..2047 or it holds fewer patterns than the count says; a library that loads
// holds the file's patterns. Then a few inserts and deletes, picked from the input,
// some of them while an allocation fails, are checked against a plain model, and
// save_library must leave the new head followed by what the old file held beyond it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/library_store.h"
#include "app/run_state.h"
#include "machine/heap.h"
#include "machine/machine.h"
#include "machine/machine_start.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using Pattern = std::vector<uint8_t>;

struct Context {
    const uint8_t* data;
    size_t size;
    bool loaded;
};

uint32_t next_random(uint32_t& state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

bool library_is(const std::vector<Pattern>& model)
{
    if (fill_library.count != int16_t(model.size()))
        return false;
    if (model.empty())
        return !fill_library.patterns;
    for (size_t i = 0; i < model.size(); ++i)
        if (std::memcmp(fill_library.patterns[i].bytes, model[i].data(), 32) != 0)
            return false;
    return true;
}

void exercise(void* p)
{
    auto* c = static_cast<Context*>(p);
    FUZZ_CHECK(machine_start());
    locate_library();
    load_library(); // a refusal ends here, through fatal_error
    c->loaded = true;

    std::vector<Pattern> model;
    const size_t count = c->size >= 2 ? size_t(c->data[0] | (c->data[1] << 8)) : 0;
    for (size_t i = 0; i < count; ++i)
        model.emplace_back(c->data + 2 + 32 * i, c->data + 2 + 32 * (i + 1));
    FUZZ_CHECK(library_is(model));

    // The operations: picked by a generator seeded from the input.
    uint32_t state = 2166136261u;
    for (size_t i = 0; i < c->size; ++i)
        state = (state ^ c->data[i]) * 16777619u;
    state |= 1;
    const int steps = int(next_random(state) % 12);
    for (int s = 0; s < steps; ++s) {
        const uint32_t r = next_random(state);
        const int16_t n = fill_library.count;
        const bool failing = r % 5 == 0;
        if (failing)
            heap_fail_at(long(1 + (r >> 8) % 2));
        if ((r >> 3) % 2 == 0) {
            int16_t k = int16_t(n == 0 ? 0 : (r >> 4) % (uint32_t(n) + 1));
            if ((r >> 20) % 16 == 0)
                k = int16_t((r >> 4) % 2 ? -1 : n + 1); // outside 0..count: refused
            const int16_t before = k;
            const bool inserted = insert_pattern(k);
            const bool possible = before >= 0 && before <= n && n < MAX_LIBRARY_PATTERNS;
            if (inserted) {
                FUZZ_CHECK(possible);
                FUZZ_CHECK(k == before + 1);
                model.insert(model.begin() + before, Pattern(32, 0));
            } else {
                FUZZ_CHECK(k == before);
                FUZZ_CHECK(failing || !possible);
            }
        } else if (n > 0) {
            int16_t k = int16_t(1 + (r >> 4) % uint32_t(n));
            const int16_t before = k;
            delete_pattern(k);
            model.erase(model.begin() + (before - 1));
            FUZZ_CHECK(k == (before > int16_t(model.size()) ? before - 1 : before));
        }
        heap_fault_clear();
        FUZZ_CHECK(library_is(model));
    }

    std::string error;
    FUZZ_CHECK(save_library(error));
    FuzzBytes expected = {uint8_t(model.size() & 0xFF), uint8_t(model.size() >> 8)};
    for (const Pattern& pattern : model)
        expected.insert(expected.end(), pattern.begin(), pattern.end());
    if (c->size > expected.size())
        expected.insert(expected.end(), c->data + expected.size(), c->data + c->size);
    FUZZ_CHECK(fuzz_read(fuzz_install().library) == expected);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FuzzInstall& in = fuzz_install();
    fuzz_default_files(-1, "");
    fuzz_write(in.library, data, size);

    Context c = {data, size, false};
    const int status = fuzz_catch_exit(exercise, &c);
    const int16_t count = size >= 2 ? int16_t(uint16_t(data[0] | (data[1] << 8))) : 0;
    const bool loadable = size == 0 || (size >= 2 && count >= 0 && count <= MAX_LIBRARY_PATTERNS &&
                                        size >= 2 + 32 * size_t(count));
    FUZZ_CHECK(c.loaded == loadable);
    if (!loadable) {
        FUZZ_CHECK(status == 1);
        FUZZ_CHECK(fuzz_read(in.library) == FuzzBytes(data, data + size));
    } else {
        FUZZ_CHECK(status == -1);
    }
    return 0;
}
