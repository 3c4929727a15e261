/*
 * Keeps two pointers in step: the atomic one that writers follow to the feed, and the feed's back
 * pointer, through which a dying feed detaches itself.
 */
#include "QDDataAnimatorLink.h"

#include "QDDataAnimatorFeed.h"

#include <chrono>
#include <thread>

namespace quendra {

void QDDataAnimatorLink::writeData(const void* data, int32_t byteCount)
{
    writers_.fetch_add(1);
    if (QDDataAnimatorFeed* feed = feed_.load())
        feed->writeData(data, byteCount);
    writers_.fetch_sub(1);
}

void QDDataAnimatorLink::attach(QDDataAnimatorFeed* feed)
{
    QDDataAnimatorFeed* previous = feed_.exchange(feed);
    if (feed != nullptr) {
        // Detaching from the other link nulls the feed's back pointer, so the new one is stored
        // afterwards.
        if (feed->link_ != nullptr && feed->link_ != this)
            feed->link_->detach();
        feed->link_ = this;
    }
    if (previous != nullptr && previous != feed) {
        previous->link_ = nullptr;
        while (writers_.load() > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace quendra
