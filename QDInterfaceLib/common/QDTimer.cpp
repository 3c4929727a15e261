/*
 * Forwards each tick to the stored function pointer; the callback's int result is ignored.
 */
#include "QDTimer.h"

namespace quendra {

QDTimer::~QDTimer() { stopTimer(); }

void QDTimer::setCallback(Callback callback, void* user)
{
    callback_ = callback;
    user_ = user;
}

void QDTimer::timerCallback()
{
    if (callback_ != nullptr)
        callback_(user_);
}

} // namespace quendra
