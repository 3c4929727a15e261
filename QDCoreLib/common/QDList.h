// Doubly linked list that recycles its nodes: removed nodes wait on a free-node chain of the same list
// and are reused by the next insertion, so a list that has reached its working size never touches the
// heap again. Event queues, thread messages, MIDI queues, breakpoints and listener lists are QDLists.
//
// Sharing between threads: writers (insertions, removals, setAt, clear) are serialised by the owner's
// lock. Walks (forEach, begin/end, getAt, indexOf) may run on another thread without that lock: every
// link is an atomic published with release order after the node's item has been written, and a removed
// node is never freed before the list itself, so a walker never meets freed memory. A walker standing
// on a node that is removed meanwhile may continue along the free-node chain and see stale items; a
// node reused by an insertion while a walker reads its item is a race the owner must avoid (listener
// lists only append new entries while the audio thread walks them).
#pragma once

#include <atomic>
#include <cstdint>
#include <iterator>
#include <new>
#include <utility>

namespace quendra {

template <typename T>
class QDList {
    struct Node {
        std::atomic<Node*> prev{nullptr};
        std::atomic<Node*> next{nullptr};
        T item{};
    };

public:
    QDList() = default;

    QDList(const QDList& other) { appendAllOf(other); }

    // Same as copyFrom; assigning a list to itself keeps it.
    QDList& operator=(const QDList& other)
    {
        copyFrom(other);
        return *this;
    }

    virtual ~QDList()
    {
        deleteChain(head_.load(std::memory_order_relaxed));
        deleteChain(freeNodes_);
    }

    int32_t count() const { return itemCount_.load(std::memory_order_acquire); }

    // Number of nodes this list has taken from the heap; never decreases.
    int32_t getAllocatedNodes() const { return allocatedNodes_.load(std::memory_order_relaxed); }

    bool append(const T& item)
    {
        Node* node = obtainNode();
        if (node == nullptr)
            return false;
        node->item = item;
        Node* oldTail = tail_;
        node->next.store(nullptr, std::memory_order_relaxed);
        node->prev.store(oldTail, std::memory_order_relaxed);
        if (oldTail != nullptr)
            oldTail->next.store(node, std::memory_order_release);
        else
            head_.store(node, std::memory_order_release);
        tail_ = node;
        itemCount_.fetch_add(1, std::memory_order_acq_rel);
        return true;
    }

    bool prepend(const T& item)
    {
        Node* node = obtainNode();
        if (node == nullptr)
            return false;
        node->item = item;
        Node* oldHead = head_.load(std::memory_order_relaxed);
        node->prev.store(nullptr, std::memory_order_relaxed);
        node->next.store(oldHead, std::memory_order_relaxed);
        if (oldHead != nullptr)
            oldHead->prev.store(node, std::memory_order_release);
        else
            tail_ = node;
        head_.store(node, std::memory_order_release);
        itemCount_.fetch_add(1, std::memory_order_acq_rel);
        return true;
    }

    // Inserts before the item at the position; at the count it appends. A negative position or one
    // beyond the count answers false and takes no node.
    bool insertAt(int32_t position, const T& item)
    {
        const int32_t n = count();
        if (position < 0 || position > n)
            return false;
        if (position == n)
            return append(item);
        if (position == 0)
            return prepend(item);
        Node* at = nodeAt(position);
        if (at == nullptr)
            return false;
        Node* node = obtainNode();
        if (node == nullptr)
            return false;
        node->item = item;
        Node* before = at->prev.load(std::memory_order_relaxed);
        node->prev.store(before, std::memory_order_relaxed);
        node->next.store(at, std::memory_order_relaxed);
        before->next.store(node, std::memory_order_release);
        at->prev.store(node, std::memory_order_release);
        itemCount_.fetch_add(1, std::memory_order_acq_rel);
        return true;
    }

    // Moves the item's node to the free-node chain; an invalid position changes nothing.
    void removeAt(int32_t position)
    {
        const int32_t after = itemCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (after < 0 || position < 0 || position > after) {
            itemCount_.fetch_add(1, std::memory_order_acq_rel);
            return;
        }
        Node* node = nodeAt(position);
        if (node == nullptr) {
            itemCount_.fetch_add(1, std::memory_order_acq_rel);
            return;
        }
        unlinkToFree(node);
    }

    // Moves every node to the free-node chain; the count becomes 0.
    void clear()
    {
        itemCount_.store(0, std::memory_order_release);
        Node* node = head_.load(std::memory_order_relaxed);
        while (node != nullptr) {
            Node* next = node->next.load(std::memory_order_relaxed);
            pushFree(node);
            node = next;
        }
        head_.store(nullptr, std::memory_order_release);
        tail_ = nullptr;
    }

    bool setAt(int32_t position, const T& item)
    {
        if (position < 0 || position >= count())
            return false;
        Node* node = nodeAt(position);
        if (node == nullptr)
            return false;
        node->item = item;
        return true;
    }

    // A copy of the item at the position; a position outside 0 to count-1 answers a default item.
    T getAt(int32_t position) const
    {
        if (position < 0)
            return T{};
        Node* node = nodeAt(position);
        return node != nullptr ? node->item : T{};
    }

    // Copies the first (head) item out and recycles its node; false when the list is empty.
    bool takeFirst(T& out)
    {
        const int32_t after = itemCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        Node* node = head_.load(std::memory_order_relaxed);
        if (after < 0 || node == nullptr) {
            itemCount_.fetch_add(1, std::memory_order_acq_rel);
            return false;
        }
        out = node->item;
        unlinkToFree(node);
        return true;
    }

    // Copies the last (tail) item out and recycles its node; false when the list is empty.
    bool takeLast(T& out)
    {
        const int32_t after = itemCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        Node* node = tail_;
        if (after < 0 || node == nullptr) {
            itemCount_.fetch_add(1, std::memory_order_acq_rel);
            return false;
        }
        out = node->item;
        unlinkToFree(node);
        return true;
    }

    // Puts `nodeCount` new nodes holding default items on the free-node chain; false as soon as an
    // allocation fails.
    bool preallocate(int32_t nodeCount)
    {
        for (int32_t i = 0; i < nodeCount; ++i) {
            Node* node = newNode();
            if (node == nullptr)
                return false;
            pushFree(node);
        }
        return true;
    }

    // clear, then append of every item of the other list in order; the same list keeps itself.
    void copyFrom(const QDList& other)
    {
        if (&other == this)
            return;
        clear();
        appendAllOf(other);
    }

    // Position of the first item equal to the given one (the item type's equality), -1 when none.
    int32_t indexOf(const T& item) const
    {
        int32_t position = 0;
        for (Node* node = head_.load(std::memory_order_acquire); node != nullptr;
             node = node->next.load(std::memory_order_acquire), ++position) {
            if (node->item == item)
                return position;
        }
        return -1;
    }

    bool contains(const T& item) const { return indexOf(item) >= 0; }

    // Calls fn(item) for every item from the head.
    template <typename Fn>
    void forEach(Fn&& fn) const
    {
        for (Node* node = head_.load(std::memory_order_acquire); node != nullptr;
             node = node->next.load(std::memory_order_acquire))
            fn(node->item);
    }

    // Read-only walk from the head, for range-for loops.
    class ConstIterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;

        ConstIterator() = default;
        explicit ConstIterator(Node* node) : node_(node) {}
        const T& operator*() const { return node_->item; }
        const T* operator->() const { return &node_->item; }
        ConstIterator& operator++()
        {
            node_ = node_->next.load(std::memory_order_acquire);
            return *this;
        }
        ConstIterator operator++(int)
        {
            ConstIterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const ConstIterator& other) const { return node_ == other.node_; }
        bool operator!=(const ConstIterator& other) const { return node_ != other.node_; }

    private:
        Node* node_ = nullptr;
    };

    ConstIterator begin() const { return ConstIterator(head_.load(std::memory_order_acquire)); }
    ConstIterator end() const { return ConstIterator(nullptr); }

private:
    Node* newNode()
    {
        Node* node = nullptr;
        try {
            node = new (std::nothrow) Node();
        }
        catch (const std::bad_alloc&) {
            node = nullptr;
        }
        if (node != nullptr)
            allocatedNodes_.fetch_add(1, std::memory_order_relaxed);
        return node;
    }

    Node* obtainNode()
    {
        if (freeNodes_ != nullptr) {
            Node* node = freeNodes_;
            freeNodes_ = node->next.load(std::memory_order_relaxed);
            return node;
        }
        return newNode();
    }

    void pushFree(Node* node)
    {
        node->prev.store(nullptr, std::memory_order_relaxed);
        node->next.store(freeNodes_, std::memory_order_release);
        freeNodes_ = node;
    }

    void unlinkToFree(Node* node)
    {
        Node* before = node->prev.load(std::memory_order_relaxed);
        Node* after = node->next.load(std::memory_order_relaxed);
        if (before != nullptr)
            before->next.store(after, std::memory_order_release);
        else
            head_.store(after, std::memory_order_release);
        if (after != nullptr)
            after->prev.store(before, std::memory_order_release);
        else
            tail_ = before;
        pushFree(node);
    }

    Node* nodeAt(int32_t position) const
    {
        Node* node = head_.load(std::memory_order_acquire);
        for (int32_t i = 0; i < position && node != nullptr; ++i)
            node = node->next.load(std::memory_order_acquire);
        return node;
    }

    void appendAllOf(const QDList& other)
    {
        for (Node* node = other.head_.load(std::memory_order_acquire); node != nullptr;
             node = node->next.load(std::memory_order_acquire))
            append(node->item);
    }

    static void deleteChain(Node* node)
    {
        while (node != nullptr) {
            Node* next = node->next.load(std::memory_order_relaxed);
            delete node;
            node = next;
        }
    }

    std::atomic<Node*> head_{nullptr};
    Node* tail_ = nullptr;      // touched by writers only
    Node* freeNodes_ = nullptr; // touched by writers only
    std::atomic<int32_t> itemCount_{0};
    std::atomic<int32_t> allocatedNodes_{0};
};

} // namespace quendra
