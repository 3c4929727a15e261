// QDHeldBlocks: remembers which output blocks an operator has filled with one value, so that an
// output that stays constant block after block is not written again.
//
// Why this is safe in a voice: every output port is bound to two block halves of its own (one per
// bank), only the operator that owns the port writes them, and the voice only ever clears them
// whole (to zeros). So a half that this operator filled with a value still holds it, unless it was
// cleared, which its first sample shows (a cleared block of value 0 holds the value anyway). The two
// most recent blocks are remembered: the two halves of one port. Blocks handed in from elsewhere
// (another buffer, a shorter fill) are simply filled again.
#pragma once

#include "QDFastPaths.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace quendra {

class QDHeldBlocks {
public:
    QDHeldBlocks() = default;
    // A copy belongs to another operator, whose blocks hold nothing of this one's.
    QDHeldBlocks(const QDHeldBlocks&) {}
    QDHeldBlocks& operator=(const QDHeldBlocks&)
    {
        clear();
        return *this;
    }

    // Writes `value` into the first n samples of `block`, unless this object filled them with the same
    // value before and they still hold it. With the fast paths off it always writes.
    void fill(double* block, int32_t n, double value)
    {
        const uint64_t bits = std::bit_cast<uint64_t>(value);
        if (QDFastPaths::isEnabled() && n > 0) {
            for (const Entry& e : entries_)
                if (e.block == block && e.count >= n && e.bits == bits && std::bit_cast<uint64_t>(block[0]) == bits)
                    return;
        }
        std::fill(block, block + n, value);
        Entry& slot = entries_[0].block == block ? entries_[0]
            : entries_[1].block == block         ? entries_[1]
                                                 : entries_[next_ ^= 1];
        slot = Entry{block, n, bits};
    }
    // The block no longer holds what this object wrote (written otherwise, or handed elsewhere).
    void forget(const double* block)
    {
        for (Entry& e : entries_)
            if (e.block == block)
                e = Entry{};
    }
    void clear()
    {
        entries_[0] = Entry{};
        entries_[1] = Entry{};
    }

private:
    struct Entry {
        const double* block = nullptr;
        int32_t count = 0;
        uint64_t bits = 0;
    };
    Entry entries_[2];
    int32_t next_ = 0;
};

} // namespace quendra
