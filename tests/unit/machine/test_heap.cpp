// Tests of heap_new and its test control.
#include <gtest/gtest.h>

#include "machine/heap.h"

namespace {

TEST(Heap, BlocksAreZeroed)
{
    heap_fault_clear();
    auto block = heap_new<int>(100);
    ASSERT_TRUE(block);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(block[i], 0);
}

TEST(Heap, TheNthAllocationFails)
{
    heap_fail_at(2);
    EXPECT_TRUE(heap_new<char>(1));
    EXPECT_FALSE(heap_new<char>(1));
    EXPECT_TRUE(heap_new<char>(1));
    EXPECT_EQ(heap_allocation_count(), 3);
    heap_fail_at(2, true);
    EXPECT_TRUE(heap_new<char>(1));
    EXPECT_FALSE(heap_new<char>(1));
    EXPECT_FALSE(heap_new<char>(1));
    heap_fault_clear();
    EXPECT_TRUE(heap_new<char>(1));
}

TEST(Heap, AnImpossibleSizeIsNullNotAnException)
{
    heap_fault_clear();
    EXPECT_FALSE(heap_new<double>(SIZE_MAX / 4));
}

} // namespace
