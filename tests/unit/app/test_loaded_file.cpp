// Unit tests of the editor's files as loaded: read whole, never half-way through a
// rewrite in place by another save; saved with the tail as loaded or as on disk.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "app/loaded_file.h"
#include "tests/unit/temp_folder.h"

namespace {

class LoadedFiles : public TempFolder {};

// While another process rewrites a hard-linked file in place again and again (each
// version one byte repeated over 256 KiB), every load sees one version whole.
TEST_F(LoadedFiles, ALoadNeverSeesAHalfWrittenFile)
{
    const size_t size = 256 << 10;
    write_file("LIB.FIL", std::string(size, 'A'));
    ASSERT_EQ(::link("LIB.FIL", "OTHER.FIL"), 0); // in place, so that the inode is shared
    const pid_t writer = ::fork();
    if (writer == 0) {
        for (int i = 0;; ++i) {
            const std::string bytes(size, i % 2 == 0 ? 'B' : 'A');
            SaveRequest request;
            request.head = bytes.data();
            request.head_size = bytes.size();
            request.whole = true;
            SaveResult result;
            save_file("LIB.FIL", request, result);
            ::usleep(5000); // a moment between saves, as saves of people have
        }
    }
    int torn = 0, loads = 0;
    for (; loads < 50; ++loads) {
        LoadedFile file;
        FILE* stream = open_loaded_file("LIB.FIL", "rb", file);
        ASSERT_NE(stream, nullptr);
        std::fclose(stream);
        ASSERT_EQ(file.read_error, 0);
        ASSERT_EQ(file.bytes.size(), size);
        const uint8_t first = file.bytes[0];
        for (uint8_t b : file.bytes)
            if (b != first) {
                ++torn;
                break;
            }
    }
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    EXPECT_EQ(torn, 0) << "of " << loads << " loads";
}

} // namespace
