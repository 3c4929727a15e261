// Fixed pool of items made once, up front, from which items are borrowed (`acquire`) and returned
// (`release`) without any allocation while the system runs. A stack of free indices under the bank's
// own lock hands them out: the first acquire answers the item of the highest index. Every pooled item
// is constructed on its own, so model objects in a bank each keep their own unique id. A borrowed item
// belongs to its borrower alone and is handed out again as it was released (not reset).
#pragma once

#include "QDLocker.h"
#include "QDVector.h"

#include <cstdint>
#include <functional>

namespace quendra {

template <typename T>
class QDItemBank {
public:
    // Makes `capacity` items (none for a capacity of 0 or less), all free.
    explicit QDItemBank(int32_t capacity)
    {
        const int32_t n = capacity > 0 ? capacity : 0;
        storage_.setSize(n);
        freeIndices_.setSize(n);
        borrowed_.setSize(n);
        for (int32_t i = 0; i < n; ++i) {
            freeIndices_.setItem(i, static_cast<unsigned int>(i));
            borrowed_.setItem(i, 0);
        }
        top_ = n - 1;
    }

    virtual ~QDItemBank() = default;

    QDItemBank(const QDItemBank&) = delete;
    QDItemBank& operator=(const QDItemBank&) = delete;

    // Number of items in the pool; fixed for the bank's life.
    int32_t capacity() const { return storage_.size(); }

    // Number of items currently free.
    int32_t freeCount()
    {
        lock_.lock();
        const int32_t n = top_ + 1;
        lock_.unlock();
        return n;
    }

    // A free item, or null when every item is borrowed.
    T* acquire()
    {
        lock_.lock();
        T* item = nullptr;
        if (top_ >= 0) {
            const int32_t index = static_cast<int32_t>(freeIndices_.itemAt(top_));
            --top_;
            borrowed_.setItem(index, 1);
            item = storage_.itemPtrAt(index);
        }
        lock_.unlock();
        return item;
    }

    // Returns the item that the pointer points into (its start or any byte inside it). A pointer from
    // outside the pool, or an item that is not borrowed (released twice), answers false and changes
    // nothing.
    bool release(const void* item)
    {
        const int32_t index = indexOf(item);
        if (index < 0)
            return false;
        lock_.lock();
        bool released = false;
        if (borrowed_.itemAt(index) != 0) {
            borrowed_.setItem(index, 0);
            ++top_;
            freeIndices_.setItem(top_, static_cast<unsigned int>(index));
            released = true;
        }
        lock_.unlock();
        return released;
    }

private:
    // The index of the item that the address lies in, -1 outside the storage.
    int32_t indexOf(const void* address) const
    {
        if (address == nullptr || storage_.size() == 0)
            return -1;
        const auto first = reinterpret_cast<uintptr_t>(storage_.itemPtrAt(0));
        const auto end = first + static_cast<uintptr_t>(storage_.size()) * sizeof(T);
        const auto at = reinterpret_cast<uintptr_t>(address);
        if (at < first || at >= end)
            return -1;
        return static_cast<int32_t>((at - first) / sizeof(T));
    }

    QDLocker lock_;
    QDVector<T> storage_;                // the items; its size never changes, so addresses stay valid
    QDVector<unsigned int> freeIndices_; // entries 0 to top are the free indices
    QDVector<unsigned char> borrowed_;   // 1 while the item of that index is handed out
    int32_t top_ = -1;                   // top of the free stack, -1 when none is free
};

} // namespace quendra
