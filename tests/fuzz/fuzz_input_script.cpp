// Fuzz target: the input script parser. Every line of the input is parsed; each is
// either refused with a reason or gives a well-formed event, and parsing it again
// gives the same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "machine/input_script.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

bool same(const ScriptEvent& a, const ScriptEvent& b)
{
    return a.kind == b.kind && a.key_word == b.key_word && a.key_words == b.key_words &&
           a.dx == b.dx && a.dy == b.dy && a.button == b.button && a.file == b.file &&
           a.count == b.count;
}

void check_line(const std::string& line)
{
    ScriptEvent event;
    std::string error;
    const bool ok = parse_script_line(line, event, error);
    if (!ok) {
        FUZZ_CHECK(!error.empty());
        FUZZ_CHECK(error.size() < 200); // reasons quote little of the line
        return;
    }
    FUZZ_CHECK(error.empty());
    switch (event.kind) {
    case ScriptEventKind::key:
        FUZZ_CHECK(event.key_word != 0);
        break;
    case ScriptEventKind::text:
        FUZZ_CHECK(!event.key_words.empty());
        for (char16_t w : event.key_words)
            FUZZ_CHECK(w != 0);
        break;
    case ScriptEventKind::press:
    case ScriptEventKind::release:
        FUZZ_CHECK(event.button == 0 || event.button == 1);
        break;
    case ScriptEventKind::click:
        FUZZ_CHECK(event.button >= 0 && event.button <= 2);
        break;
    case ScriptEventKind::shot:
        FUZZ_CHECK(event.file.size() > 4);
        break;
    default:
        break;
    }
    ScriptEvent again;
    std::string error_again;
    FUZZ_CHECK(parse_script_line(line, again, error_again));
    FUZZ_CHECK(same(event, again));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        check_line(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return 0;
}
