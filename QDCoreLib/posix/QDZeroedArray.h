// QDZeroedArray: an owned array that reads zero when it is made, without writing zeros through it where
// the system can help. A large array (kMappedBytes or more) is mapped as fresh anonymous pages, which the
// kernel hands out already zeroed on first touch, so making a ten-second buffer costs a system call and
// only the pages later written cost memory; a small one comes zero-filled from the heap.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

namespace quendra {

// The storage behind QDZeroedArray: count x size zeroed bytes (nullptr for none), std::bad_alloc when
// there is no memory or the product overflows; released with the same byte count.
void* qdAllocateZeroedBytes(size_t count, size_t size);
void qdReleaseZeroedBytes(void* data, size_t bytes);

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

    T* get() const { return data_; }
    size_t size() const { return count_; }
    T& operator[](size_t index) const { return data_[index]; }
    explicit operator bool() const { return data_ != nullptr; }

private:
    T* data_ = nullptr;
    size_t count_ = 0;
};

} // namespace quendra
