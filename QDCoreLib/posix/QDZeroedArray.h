// QDZeroedArray: an owned array that reads zero when it is made, without writing zeros through it where
// the system can help. A large array (kMappedBytes or more) is mapped as fresh anonymous pages, which the
// kernel hands out already zeroed on first touch, so making a ten-second buffer costs a system call and
// only the pages later written cost memory; a small one comes zero-filled from the heap.
//
// An owner that knows how much of its array it wrote may `recycle` it instead of freeing it: that part is
// zeroed and the storage, reading zero throughout, is kept (up to a bound) for the next array of the same
// byte size, which then costs neither a system call nor a page fault nor a fill. Buffers remade for every
// child a breeding population tests thus cost only what the child wrote into them.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

namespace quendra {

// The storage behind QDZeroedArray: count x size zeroed bytes (nullptr for none), std::bad_alloc when
// there is no memory or the product overflows; released with the same byte count.
void* qdAllocateZeroedBytes(size_t count, size_t size);
void qdReleaseZeroedBytes(void* data, size_t bytes);
// Zeroes the first dirtyBytes of the storage (the only ones that may be non-zero) and keeps it for reuse,
// or releases it when the kept storage would grow past its bound.
void qdRecycleZeroedBytes(void* data, size_t bytes, size_t dirtyBytes);

template <typename T>
class QDZeroedArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "the elements are made as zero bytes and never destroyed");

public:
    static constexpr size_t kMappedBytes = 64 * 1024;

    QDZeroedArray() = default;
    explicit QDZeroedArray(size_t count)
        : data_(static_cast<T*>(qdAllocateZeroedBytes(count, sizeof(T)))), count_(data_ != nullptr ? count : 0)
    {}
    ~QDZeroedArray() { qdReleaseZeroedBytes(data_, count_ * sizeof(T)); }
    QDZeroedArray(const QDZeroedArray&) = delete;
    QDZeroedArray& operator=(const QDZeroedArray&) = delete;
    QDZeroedArray(QDZeroedArray&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), count_(std::exchange(other.count_, 0))
    {}
    QDZeroedArray& operator=(QDZeroedArray&& other) noexcept
    {
        QDZeroedArray taken(std::move(other));
        swap(taken);
        return *this;
    }

    void swap(QDZeroedArray& other) noexcept
    {
        std::swap(data_, other.data_);
        std::swap(count_, other.count_);
    }
    // Frees the array; the object then holds none.
    void reset() { QDZeroedArray().swap(*this); }
    // Frees the array as `reset` does, the caller vouching that no element from dirtyCount on was written
    // since the array was made: only the elements before it are zeroed, and the storage is kept for the
    // next array of the same size.
    void recycle(size_t dirtyCount)
    {
        qdRecycleZeroedBytes(data_, count_ * sizeof(T), (dirtyCount < count_ ? dirtyCount : count_) * sizeof(T));
        data_ = nullptr;
        count_ = 0;
    }

    T* get() const { return data_; }
    size_t size() const { return count_; }
    T& operator[](size_t index) const { return data_[index]; }
    explicit operator bool() const { return data_ != nullptr; }

private:
    T* data_ = nullptr;
    size_t count_ = 0;
};

} // namespace quendra
