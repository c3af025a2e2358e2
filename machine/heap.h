// Heap blocks of the program: allocation that reports failure as a null block, as
// the DOS heap did, with a control that lets tests make an allocation fail.
//
// FILLEDIT_ALLOC_FAULT, read once before the first allocation of the run:
//     N            the Nth allocation fails
//     N:always     the Nth and every later allocation fail
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

// Counts one allocation; false when the test control says it must fail.
bool heap_allocation_allowed();

// A block of n value-initialised (zeroed) T, or null when none can be had.
template <class T>
std::unique_ptr<T[]> heap_new(size_t n)
{
    if (!heap_allocation_allowed())
        return nullptr;
    // new[] throws for a size it cannot even work out, nothrow or not.
    if (n > PTRDIFF_MAX / sizeof(T) - 1)
        return nullptr;
    return std::unique_ptr<T[]>(new (std::nothrow) T[n]());
}

// Test control: the Nth allocation from now fails (and every later one with
// `always`). Clearing lets all allocations through again.
void heap_fail_at(long nth, bool always = false);
void heap_fault_clear();
// Allocations since the control was last set or cleared.
long heap_allocation_count();
