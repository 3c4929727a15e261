// Shared owning pointer. Every QDSmartPtr holding one object shares one separately
// allocated counter, changed only by atomic increments and decrements; the release whose
// own decrement reaches zero deletes the object (through its virtual destructor for
// QDObject descendants) and the counter. Values sharing one object may be copied and
// released on different threads; one QDSmartPtr variable used by several threads needs
// the caller's lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>

namespace quendra {

template <class T>
class QDSmartPtr {
public:
    using Counter = std::atomic<int32_t>;

    QDSmartPtr() noexcept = default;

    // Takes ownership of the object with a new counter set to 1; null gives an empty pointer.
    explicit QDSmartPtr(T* raw)
    {
        if (raw != nullptr) {
            refCount = new Counter(1);
            object = raw;
        }
    }

    QDSmartPtr(const QDSmartPtr& other) noexcept
    {
        if (other.refCount != nullptr) {
            object = other.object;
            refCount = other.refCount;
            refCount->fetch_add(1, std::memory_order_relaxed);
        }
    }

    QDSmartPtr(QDSmartPtr&& other) noexcept : object(other.object), refCount(other.refCount)
    {
        other.object = nullptr;
        other.refCount = nullptr;
    }

    ~QDSmartPtr() { release(); }

    // Assigning a pointer that already shares the same object (both empty included)
    // leaves everything unchanged.
    QDSmartPtr& operator=(const QDSmartPtr& other) noexcept
    {
        if (object == other.object)
            return *this;
        release();
        if (other.refCount != nullptr) {
            object = other.object;
            refCount = other.refCount;
            refCount->fetch_add(1, std::memory_order_relaxed);
        }
        return *this;
    }

    QDSmartPtr& operator=(QDSmartPtr&& other) noexcept
    {
        if (this == &other)
            return *this;
        if (object == other.object) {
            other.release();
            return *this;
        }
        release();
        object = other.object;
        refCount = other.refCount;
        other.object = nullptr;
        other.refCount = nullptr;
        return *this;
    }

    // Takes over a new object; null or the object already held changes nothing.
    void reset(T* raw)
    {
        if (raw == nullptr || raw == object)
            return;
        release();
        refCount = new Counter(1);
        object = raw;
    }

    // Empties this pointer; the last reference deletes the object and the counter.
    void release() noexcept
    {
        T* heldObject = object;
        Counter* heldCount = refCount;
        object = nullptr;
        refCount = nullptr;
        if (heldCount != nullptr && heldCount->fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete heldObject;
            delete heldCount;
        }
    }

    // Shares the object as a pointer to one of its base classes.
    template <class U, class = std::enable_if_t<std::is_convertible_v<T*, U*> && !std::is_same_v<T, U>>>
    operator QDSmartPtr<U>() const noexcept
    {
        QDSmartPtr<U> result;
        if (refCount != nullptr && object != nullptr) {
            refCount->fetch_add(1, std::memory_order_relaxed);
            result.object = object;
            result.refCount = refCount;
        }
        return result;
    }

    T* get() const noexcept { return object; }
    T* operator->() const noexcept { return object; }
    T& operator*() const noexcept { return *object; }
    bool isEmpty() const noexcept { return object == nullptr; }
    explicit operator bool() const noexcept { return object != nullptr; }

    // The number of pointers sharing the object; 0 when empty.
    int32_t getRefCount() const noexcept { return refCount != nullptr ? refCount->load(std::memory_order_relaxed) : 0; }

    // Two pointers are equal when they hold the same object.
    template <class U>
    bool operator==(const QDSmartPtr<U>& other) const noexcept
    {
        return object == other.get();
    }

private:
    template <class U>
    friend class QDSmartPtr;
    template <class U, class V>
    friend QDSmartPtr<U> dynamicCast(const QDSmartPtr<V>& source);

    T* object = nullptr;
    Counter* refCount = nullptr;
};

// A pointer of the target class sharing the source's object when the object is one,
// otherwise an empty pointer (the counter is then untouched).
template <class U, class T>
QDSmartPtr<U> dynamicCast(const QDSmartPtr<T>& source)
{
    QDSmartPtr<U> result;
    if (source.object == nullptr)
        return result;
    U* target = dynamic_cast<U*>(source.object);
    if (target == nullptr)
        return result;
    if (source.refCount != nullptr)
        source.refCount->fetch_add(1, std::memory_order_relaxed);
    result.object = target;
    result.refCount = source.refCount;
    return result;
}

} // namespace quendra
