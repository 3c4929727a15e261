// Growable indexed array with an optional default item. Reading a missing index never
// fails: it answers the default item when one is set, otherwise it logs one "ERROR" line
// and answers the element type's zero value. Writing past the end grows the vector.
//
// Items lie in one contiguous block; when more room is needed the capacity grows by half
// (or to exactly the size needed when that is larger). The vector owns its items but not
// what raw-pointer items point to. It takes no lock: a vector shared between threads is
// guarded by its owner. The vector of bool keeps its items as packed bits.
#pragma once

#include "QDLogger.h"
#include "QDTypeName.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace quendra {

template <class T>
class QDVector;

namespace qd_vector_detail {

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<QDVector<T>> : std::true_type {};

// Logs a read of a missing index with the instance's qualified itemAt name.
template <class T>
[[gnu::cold, gnu::noinline]] void logOutOfRange(int32_t index, int32_t size)
{
    if (!QDLogger::isEnabled())
        return;
    static const std::string context =
        qd_type_name_detail::closeTemplate("quendra::QDVector<", QDTypeName<T>::get()) + "::itemAt";
    QDLogger::log("ERROR", context.c_str(), "Attempting to access item %d out of range %d", index, size);
}

} // namespace qd_vector_detail

template <class T>
class QDVector {
public:
    QDVector() = default;

    // Copies the other vector's default item, its flag and its items.
    QDVector(const QDVector& other) : useDefault_(other.useDefault_), defaultItem_(other.defaultItem_)
    {
        copyItems(other);
    }

    virtual ~QDVector()
    {
        clear();
        if (items_ != nullptr)
            std::allocator<T>().deallocate(items_, static_cast<std::size_t>(capacity_));
    }

    // Copies the other's items over this vector's first items (`copyItems`); the default
    // item and its flag stay as they were.
    QDVector& operator=(const QDVector& other)
    {
        copyItems(other);
        return *this;
    }

    int32_t size() const { return count_; }

    // A copy of the item; for a missing index the default item when one is set, else the
    // zero value (and a log line). A vector item is answered as a new vector holding
    // copies of its items, with no default item.
    T itemAt(int32_t index) const
    {
        if (index >= 0 && index < count_)
            return copyOfItem(items_[index]);
        if (useDefault_)
            return copyOfItem(defaultItem_);
        qd_vector_detail::logOutOfRange<T>(index, count_);
        return T{};
    }

    // The item's address inside the storage, valid until the size next changes; null for
    // a missing index.
    T* itemPtrAt(int32_t index) { return (index >= 0 && index < count_) ? items_ + index : nullptr; }
    const T* itemPtrAt(int32_t index) const { return (index >= 0 && index < count_) ? items_ + index : nullptr; }

    // Stores the value, growing first (with copies of the default item when one is set,
    // else with zero values) when the index is not below the size. A negative index
    // changes nothing.
    void setItem(int32_t index, const T& value)
    {
        if (index < 0)
            return;
        if (index >= count_) {
            if (isInside(value)) {
                const T copy(value);
                setItem(index, copy);
                return;
            }
            growTo(index + 1);
        }
        items_[index] = value;
    }

    // Makes the size equal to the count (a negative count empties the vector). New items
    // are copies of the default item when one is set, else zero values.
    void setSize(int32_t newSize)
    {
        if (newSize < 0)
            newSize = 0;
        while (count_ > newSize)
            destroyLast();
        if (newSize > count_)
            growTo(newSize);
    }

    // Makes room for the count of items at once, so that appending up to it moves nothing.
    void reserve(int32_t count) { reserveFor(count); }

    void append(const T& value)
    {
        if (count_ == capacity_ && isInside(value)) {
            const T copy(value);
            append(copy);
            return;
        }
        reserveFor(count_ + 1);
        ::new (static_cast<void*>(items_ + count_)) T(value);
        ++count_;
    }

    // Inserts before the item at the index when it is below the size, otherwise stores
    // at the index like `setItem`; a negative index changes nothing.
    void insertAt(int32_t index, const T& value)
    {
        if (index < 0)
            return;
        if (index >= count_) {
            setItem(index, value);
            return;
        }
        if (isInside(value)) {
            const T copy(value);
            insertAt(index, copy);
            return;
        }
        reserveFor(count_ + 1);
        ::new (static_cast<void*>(items_ + count_)) T(std::move(items_[count_ - 1]));
        ++count_;
        for (int32_t i = count_ - 2; i > index; --i)
            items_[i] = std::move(items_[i - 1]);
        items_[index] = value;
    }

    // Removes the item; later items move down one place. An invalid index changes nothing.
    void removeAt(int32_t index)
    {
        if (index < 0 || index >= count_)
            return;
        for (int32_t i = index; i + 1 < count_; ++i)
            items_[i] = std::move(items_[i + 1]);
        destroyLast();
    }

    // The index of the first item equal to the value, -1 when there is none.
    int32_t indexOf(const T& value) const
    {
        for (int32_t i = 0; i < count_; ++i)
            if (items_[i] == value)
                return i;
        return -1;
    }

    // Exchanges two items; nothing happens unless both indices are valid.
    void swapItems(int32_t i, int32_t j)
    {
        if (i < 0 || i >= count_ || j < 0 || j >= count_ || i == j)
            return;
        T temporary(std::move(items_[i]));
        items_[i] = std::move(items_[j]);
        items_[j] = std::move(temporary);
    }

    // Removes every item, the last first; the storage is kept.
    void clear()
    {
        while (count_ > 0)
            destroyLast();
    }

    // From now on missing reads answer this item and growth fills with copies of it.
    void setDefaultItem(const T& value)
    {
        useDefault_ = true;
        defaultItem_ = value;
    }

    // Copies the other's items over this vector's first items, growing with zero values
    // when this vector is shorter; it never shrinks, and items beyond the other's size
    // stay. The default item and its flag are not touched.
    void copyItems(const QDVector& other)
    {
        if (&other == this)
            return;
        const int32_t otherCount = other.count_;
        if (count_ < otherCount) {
            reserveFor(otherCount);
            while (count_ < otherCount) {
                ::new (static_cast<void*>(items_ + count_)) T{};
                ++count_;
            }
        }
        for (int32_t i = 0; i < otherCount; ++i)
            items_[i] = other.items_[i];
    }

private:
    static T copyOfItem(const T& item)
    {
        if constexpr (qd_vector_detail::IsVector<T>::value) {
            T result;
            result.copyItems(item);
            return result;
        } else {
            return item;
        }
    }

    bool isInside(const T& value) const
    {
        const T* address = std::addressof(value);
        return items_ != nullptr && std::less_equal<const T*>()(items_, address)
            && std::less<const T*>()(address, items_ + capacity_);
    }

    // Ensures room for the count, growing by half the capacity or to exactly the count.
    void reserveFor(int32_t needed)
    {
        if (needed <= capacity_ || needed <= 0)
            return;
        int64_t newCapacity = static_cast<int64_t>(capacity_) + capacity_ / 2;
        if (newCapacity < needed)
            newCapacity = needed;
        if (newCapacity > INT32_MAX)
            newCapacity = INT32_MAX;
        std::allocator<T> allocator;
        T* newItems = allocator.allocate(static_cast<std::size_t>(newCapacity));
        if (items_ != nullptr) {
            for (int32_t i = 0; i < count_; ++i) {
                if constexpr (std::is_nothrow_move_constructible_v<T>)
                    ::new (static_cast<void*>(newItems + i)) T(std::move(items_[i]));
                else
                    ::new (static_cast<void*>(newItems + i)) T(items_[i]);
                std::destroy_at(items_ + i);
            }
            allocator.deallocate(items_, static_cast<std::size_t>(capacity_));
        }
        items_ = newItems;
        capacity_ = static_cast<int32_t>(newCapacity);
    }

    // Grows to the size with copies of the default item or with zero values.
    void growTo(int32_t newSize)
    {
        reserveFor(newSize);
        while (count_ < newSize) {
            if (useDefault_)
                ::new (static_cast<void*>(items_ + count_)) T(defaultItem_);
            else
                ::new (static_cast<void*>(items_ + count_)) T{};
            ++count_;
        }
    }

    void destroyLast()
    {
        --count_;
        std::destroy_at(items_ + count_);
    }

    T* items_ = nullptr;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
    bool useDefault_ = false;
    T defaultItem_{};
};

// Packed-bit vector of bool: 32 items to a 32-bit word, otherwise the same behaviour.
// Items have no address of their own, so there is no `itemPtrAt`.
template <>
class QDVector<bool> {
public:
    QDVector() = default;

    QDVector(const QDVector& other) : useDefault_(other.useDefault_), defaultItem_(other.defaultItem_)
    {
        copyItems(other);
    }

    virtual ~QDVector() { delete[] words_; }

    QDVector& operator=(const QDVector& other)
    {
        copyItems(other);
        return *this;
    }

    int32_t size() const { return count_; }

    bool itemAt(int32_t index) const
    {
        if (index >= 0 && index < count_)
            return bit(index);
        if (useDefault_)
            return defaultItem_;
        qd_vector_detail::logOutOfRange<bool>(index, count_);
        return false;
    }

    void setItem(int32_t index, bool value)
    {
        if (index < 0)
            return;
        if (index >= count_)
            growTo(index + 1, useDefault_ && defaultItem_);
        setBit(index, value);
    }

    void setSize(int32_t newSize)
    {
        if (newSize < 0)
            newSize = 0;
        if (newSize < count_)
            count_ = newSize;
        else if (newSize > count_)
            growTo(newSize, useDefault_ && defaultItem_);
    }

    void append(bool value)
    {
        reserveFor(count_ + 1);
        setBit(count_++, value);
    }

    void insertAt(int32_t index, bool value)
    {
        if (index < 0)
            return;
        if (index >= count_) {
            setItem(index, value);
            return;
        }
        reserveFor(count_ + 1);
        ++count_;
        for (int32_t i = count_ - 1; i > index; --i)
            setBit(i, bit(i - 1));
        setBit(index, value);
    }

    void removeAt(int32_t index)
    {
        if (index < 0 || index >= count_)
            return;
        for (int32_t i = index; i + 1 < count_; ++i)
            setBit(i, bit(i + 1));
        --count_;
    }

    int32_t indexOf(bool value) const
    {
        for (int32_t i = 0; i < count_; ++i)
            if (bit(i) == value)
                return i;
        return -1;
    }

    void swapItems(int32_t i, int32_t j)
    {
        if (i < 0 || i >= count_ || j < 0 || j >= count_)
            return;
        const bool temporary = bit(i);
        setBit(i, bit(j));
        setBit(j, temporary);
    }

    void clear() { count_ = 0; }

    void setDefaultItem(bool value)
    {
        useDefault_ = true;
        defaultItem_ = value;
    }

    void copyItems(const QDVector& other)
    {
        if (&other == this)
            return;
        if (count_ < other.count_)
            growTo(other.count_, false);
        for (int32_t i = 0; i < other.count_; ++i)
            setBit(i, other.bit(i));
    }

private:
    bool bit(int32_t index) const { return ((words_[index >> 5] >> (index & 31)) & 1u) != 0; }

    void setBit(int32_t index, bool value)
    {
        const uint32_t mask = 1u << (index & 31);
        if (value)
            words_[index >> 5] |= mask;
        else
            words_[index >> 5] &= ~mask;
    }

    void reserveFor(int32_t needed)
    {
        if (needed <= capacity_ || needed <= 0)
            return;
        int64_t newCapacity = static_cast<int64_t>(capacity_) + capacity_ / 2;
        if (newCapacity < needed)
            newCapacity = needed;
        if (newCapacity > INT32_MAX)
            newCapacity = INT32_MAX;
        const int64_t newWordCount = (newCapacity + 31) / 32;
        uint32_t* newWords = new uint32_t[static_cast<std::size_t>(newWordCount)]();
        const int32_t usedWords = (count_ + 31) / 32;
        for (int32_t w = 0; w < usedWords; ++w)
            newWords[w] = words_[w];
        delete[] words_;
        words_ = newWords;
        capacity_ = static_cast<int32_t>(newCapacity);
    }

    void growTo(int32_t newSize, bool fill)
    {
        reserveFor(newSize);
        while (count_ < newSize)
            setBit(count_++, fill);
    }

    uint32_t* words_ = nullptr;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
    bool useDefault_ = false;
    bool defaultItem_ = false;
};

} // namespace quendra
