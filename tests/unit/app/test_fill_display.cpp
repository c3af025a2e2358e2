// Tests of the fill display's own text: the library heading, which it writes without
// the C library's formatting, against printf's "%2d" for every kind of number.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

#include "app/fill_display.h"

namespace {

TEST(FillDisplay, LibraryHeadingIsPrintfsTwoPlaceNumbers)
{
    const int numbers[] = {0,     1,      9,       10,      99,      100,     102,  1023,
                           32767, 32768,  -1,      -9,      -10,     -99,     -100, -32768,
                           65536, -65536, INT_MAX, INT_MIN, 1000000, -1000000};
    for (int block : numbers)
        for (int blocks : numbers) {
            char want[64], got[48];
            const int want_length =
                std::snprintf(want, sizeof want, "Fill Library: Block %2d of %2d", block, blocks);
            const int length = format_library_heading(got, block, blocks);
            ASSERT_EQ(std::string(got), std::string(want)) << block << " of " << blocks;
            ASSERT_EQ(length, want_length);
        }
}

} // namespace
