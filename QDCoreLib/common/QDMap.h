// Ordered map that can also be walked by position (the i-th entry in key order). Inserting a key that
// is present keeps the present value. Keys that offer isLessThan (QDString) are ordered by it, every
// other key type by its own less-than. No lock of its own: owners that share a map lock around it.
#pragma once

#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <utility>

namespace quendra {

// Key order of QDMap: isLessThan where the key type has one, else operator<.
template <typename K>
struct QDMapKeyLess {
    bool operator()(const K& a, const K& b) const
    {
        if constexpr (requires { a.isLessThan(b); })
            return a.isLessThan(b);
        else
            return std::less<K>()(a, b);
    }
};

template <typename K, typename V>
class QDMap {
    using Entries = std::map<K, V, QDMapKeyLess<K>>;

public:
    QDMap() = default;
    QDMap(const QDMap& other) : entries_(other.entries_) {}

    // Erases every entry and inserts copies of the other map's entries; the same map keeps itself.
    QDMap& operator=(const QDMap& other)
    {
        if (&other != this)
            entries_ = other.entries_;
        return *this;
    }

    virtual ~QDMap() = default;

    int32_t size() const { return static_cast<int32_t>(entries_.size()); }

    // Adds the entry when the key is absent; a present key keeps its value.
    void insert(const K& key, const V& value) { entries_.emplace(key, value); }

    // Adds the entry, or replaces the value of a present key.
    void insertOrAssign(const K& key, const V& value) { entries_.insert_or_assign(key, value); }

    // false when the key is absent; otherwise copies the value out and answers true.
    bool lookup(const K& key, V& outValue) const
    {
        const auto it = entries_.find(key);
        if (it == entries_.end())
            return false;
        outValue = it->second;
        return true;
    }

    // The value stored under the key, read and changed in place; null when the key is absent.
    V* find(const K& key)
    {
        const auto it = entries_.find(key);
        return it == entries_.end() ? nullptr : &it->second;
    }
    const V* find(const K& key) const
    {
        const auto it = entries_.find(key);
        return it == entries_.end() ? nullptr : &it->second;
    }

    // Erases the entry of the key; false when it was absent.
    bool remove(const K& key) { return entries_.erase(key) > 0; }

    void clear() { entries_.clear(); }

    // The key of the entry at the position in key order; the zero key outside 0 to size-1.
    K keyAt(int32_t position) const
    {
        const auto it = entryIterator(position);
        return it == entries_.end() ? K{} : it->first;
    }

    // Copies key and value of the entry at the position; outside 0 to size-1 both stay untouched.
    void getItemAt(int32_t position, K& outKey, V& outValue) const
    {
        const auto it = entryIterator(position);
        if (it == entries_.end())
            return;
        outKey = it->first;
        outValue = it->second;
    }

    // Erases the entry at the position; nothing outside 0 to size-1.
    void removeAt(int32_t position)
    {
        const auto it = entryIterator(position);
        if (it != entries_.end())
            entries_.erase(it);
    }

    // The key of the first entry in key order holding the value; the zero key when none does.
    K keyForValue(const V& value) const
    {
        for (const auto& entry : entries_) {
            if (entry.second == value)
                return entry.first;
        }
        return K{};
    }

    // Read-only walk in key order (pairs of key and value).
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

private:
    typename Entries::const_iterator entryIterator(int32_t position) const
    {
        if (position < 0 || position >= size())
            return entries_.end();
        return std::next(entries_.begin(), position);
    }

    Entries entries_;
};

} // namespace quendra
