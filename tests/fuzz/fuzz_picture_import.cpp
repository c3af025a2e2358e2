// Fuzz target: the picture formats' readers. The input is any file handed to
// `fillib import`: PBM, XBM, PNG, a contact sheet, a GIMP pattern, a BMP of any depth or
// fillib's SVG, told by its content. Reading it must never touch memory outside its
// buffers; a file that reads gives whole patterns, which every format that writes
// must write and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats/picture_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<FillPattern> patterns;
    std::string error;
    if (!import_patterns({data, size}, patterns, error)) {
        if (error.empty() || error.find('\n') != std::string::npos)
            std::abort(); // a refusal says why, on one line
        return 0;
    }
    // What reads must come back through every format unchanged (a few patterns).
    std::vector<NumberedPattern> sent;
    for (size_t i = 0; i < patterns.size() && i < 4; ++i)
        sent.push_back({static_cast<int>(i + 1), patterns[i]});
    if (sent.empty())
        return 0; // a sheet of no patterns: nothing to write
    for (const PictureFormat* format : picture_formats()) {
        if (format->write == nullptr)
            continue; // read only
        std::vector<ExportedFile> files;
        if (!export_files(*format, sent, {"fuzz"}, files, error))
            std::abort();
        if (format->read == nullptr)
            continue; // written only
        std::vector<FillPattern> back;
        for (const ExportedFile& file : files)
            if (!import_patterns(file.data, back, error))
                std::abort();
        if (back.size() != sent.size())
            std::abort();
        for (size_t i = 0; i < sent.size(); ++i)
            if (std::memcmp(back[i].bytes, sent[i].pattern.bytes, 32) != 0)
                std::abort();
    }
    return 0;
}
