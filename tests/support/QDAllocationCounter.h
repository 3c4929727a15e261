// Counts heap allocations, so a test can show that a render or a parameter change on the audio path
// allocates nothing:
//     const int64_t before = qdAllocationCount();
//     op.render(...);
//     EXPECT_EQ(qdAllocationCount(), before);
//
// The header replaces the global operator new and delete in all their unaligned forms, so include it in exactly one source file of a test executable, and only in tests: each test file
// is its own executable. Allocations of every thread are counted.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace quendra::test {

inline std::atomic<int64_t> qdAllocationCounter{0};

inline int64_t qdAllocationCount() { return qdAllocationCounter.load(std::memory_order_relaxed); }

} // namespace quendra::test

// Every replaceable form of new and delete that does not take an alignment is replaced, so each block
// is made by malloc and returned by free whichever form a caller (or a sanitizer runtime) picks. GCC
// cannot see that the replacements pair once inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace quendra::test {
inline void* qdCountedAllocate(std::size_t size) noexcept
{
    qdAllocationCounter.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
} // namespace quendra::test

__attribute__((noinline)) void* operator new(std::size_t size)
{
    if (void* p = quendra::test::qdCountedAllocate(size))
        return p;
    throw std::bad_alloc();
}

__attribute__((noinline)) void* operator new[](std::size_t size)
{
    if (void* p = quendra::test::qdCountedAllocate(size))
        return p;
    throw std::bad_alloc();
}

__attribute__((noinline)) void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return quendra::test::qdCountedAllocate(size);
}

__attribute__((noinline)) void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return quendra::test::qdCountedAllocate(size);
}

__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

#pragma GCC diagnostic pop
