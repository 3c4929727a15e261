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
            refCount_ = new Counter(1);
            object_ = raw;
        }
    }

    QDSmartPtr(const QDSmartPtr& other) noexcept
    {
        if (other.refCount_ != nullptr) {
            object_ = other.object_;
            refCount_ = other.refCount_;
            refCount_->fetch_add(1, std::memory_order_relaxed);
        }
    }

    QDSmartPtr(QDSmartPtr&& other) noexcept : object_(other.object_), refCount_(other.refCount_)
    {
        other.object_ = nullptr;
        other.refCount_ = nullptr;
    }

    ~QDSmartPtr() { release(); }

    // Assigning a pointer that already shares the same object (both empty included)
    // leaves everything unchanged.
    QDSmartPtr& operator=(const QDSmartPtr& other) noexcept
    {
        if (object_ == other.object_)
            return *this;
        release();
        if (other.refCount_ != nullptr) {
            object_ = other.object_;
            refCount_ = other.refCount_;
            refCount_->fetch_add(1, std::memory_order_relaxed);
        }
        return *this;
    }

    QDSmartPtr& operator=(QDSmartPtr&& other) noexcept
    {
        if (this == &other)
            return *this;
        if (object_ == other.object_) {
            other.release();
            return *this;
        }
        release();
        object_ = other.object_;
        refCount_ = other.refCount_;
        other.object_ = nullptr;
        other.refCount_ = nullptr;
        return *this;
    }

    // Takes over a new object; null or the object already held changes nothing.
    void reset(T* raw)
    {
        if (raw == nullptr || raw == object_)
            return;
        release();
        refCount_ = new Counter(1);
        object_ = raw;
    }

    // Empties this pointer; the last reference deletes the object and the counter.
    void release() noexcept
    {
        T* heldObject = object_;
        Counter* heldCount = refCount_;
        object_ = nullptr;
        refCount_ = nullptr;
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
        if (refCount_ != nullptr && object_ != nullptr) {
            refCount_->fetch_add(1, std::memory_order_relaxed);
            result.object_ = object_;
            result.refCount_ = refCount_;
        }
        return result;
    }

    T* get() const noexcept { return object_; }
    T* operator->() const noexcept { return object_; }
    T& operator*() const noexcept { return *object_; }
    bool isEmpty() const noexcept { return object_ == nullptr; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

    // The number of pointers sharing the object; 0 when empty.
    int32_t getRefCount() const noexcept
    {
        return refCount_ != nullptr ? refCount_->load(std::memory_order_relaxed) : 0;
    }

    // Two pointers are equal when they hold the same object.
    template <class U>
    bool operator==(const QDSmartPtr<U>& other) const noexcept
    {
        return object_ == other.get();
    }

private:
    template <class U>
    friend class QDSmartPtr;
    template <class U, class V>
    friend QDSmartPtr<U> dynamicCast(const QDSmartPtr<V>& source);

    T* object_ = nullptr;
    Counter* refCount_ = nullptr;
};

// A pointer of the target class sharing the source's object when the object is one,
// otherwise an empty pointer (the counter is then untouched).
template <class U, class T>
QDSmartPtr<U> dynamicCast(const QDSmartPtr<T>& source)
{
    QDSmartPtr<U> result;
    if (source.object_ == nullptr)
        return result;
    U* target = dynamic_cast<U*>(source.object_);
    if (target == nullptr)
        return result;
    if (source.refCount_ != nullptr)
        source.refCount_->fetch_add(1, std::memory_order_relaxed);
    result.object_ = target;
    result.refCount_ = source.refCount_;
    return result;
}

} // namespace quendra
