// One entry of a listener list: a callback with its user pointer and three values of the owner's
// choosing. Lists of these are QDLists; entries are identified by callback and user pointer alone.
#pragma once

#include <cstdint>

namespace quendra {

template <typename F>
struct QDCallbackInfo {
    F callback = nullptr;     // the function to call
    void* userData = nullptr; // handed back to the callback as its first argument
    int32_t extraInt1 = -1;   // stored with the entry, never read by the list
    bool extraFlag = false;   // stored with the entry, never read by the list
    int32_t extraInt2 = 0;    // stored with the entry, never read by the list

    // Two entries are the same registration when callback and user pointer match.
    bool operator==(const QDCallbackInfo& other) const
    {
        return callback == other.callback && userData == other.userData;
    }
};

} // namespace quendra
