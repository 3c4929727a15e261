// Re-entrant lock.
#include "QDLocker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace quendra;

namespace {

bool otherThreadCanTake(QDLocker& locker)
{
    bool taken = false;
    std::thread other([&] {
        taken = locker.tryLock();
        if (taken)
            locker.unlock();
    });
    other.join();
    return taken;
}

} // namespace

TEST(QDLocker, HolderReentersAndMustLeaveAsOftenAsItEntered)
{
    QDLocker locker;
    EXPECT_STREQ(locker.getClassName(), "QDLocker");
    EXPECT_FALSE(locker.isLocked());
    locker.lock();
    EXPECT_TRUE(locker.isLocked());
    locker.lock();
    EXPECT_TRUE(locker.tryLock()); // re-entry; leaves the flag as it was
    locker.unlock();
    locker.unlock();
    EXPECT_FALSE(otherThreadCanTake(locker)); // still entered once
    locker.unlock();
    EXPECT_FALSE(locker.isLocked());
    EXPECT_TRUE(otherThreadCanTake(locker));
}

TEST(QDLocker, UnlockFromAThreadThatDoesNotHoldItChangesNothing)
{
    QDLocker locker;
    locker.unlock(); // nobody holds it
    EXPECT_TRUE(otherThreadCanTake(locker));

    locker.lock();
    std::thread stranger([&] { locker.unlock(); });
    stranger.join();
    EXPECT_FALSE(otherThreadCanTake(locker));
    locker.unlock();
    EXPECT_TRUE(otherThreadCanTake(locker));
}

// A sanitizer check: destroying a mutex that is still held is undefined, so this test fails only
// under AddressSanitizer/ThreadSanitizer (or hangs) when the destructor does not leave the lock first.
TEST(QDLocker, SanitizerCheckDestroyingAHeldLockerReleasesIt)
{
    auto* locker = new QDLocker();
    locker->lock();
    locker->lock();
    delete locker;
}

// The flag tells whether the latest lock or unlock call was a lock: a waiter sets it before waiting,
// and the holder's unlock clears it although the waiter then holds the lock.
TEST(QDLockerThreaded, IsLockedFollowsTheLatestCall)
{
    QDLocker locker;
    // Held once with the flag cleared: the waiter's own lock call is then the one that sets it, which
    // tells this thread that the waiter has entered lock (the handshake; no sleep and no guess).
    locker.lock();
    locker.lock();
    locker.unlock();
    ASSERT_FALSE(locker.isLocked());
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    std::thread waiter([&] {
        locker.lock();
        entered.store(true);
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        locker.unlock();
    });
    while (!locker.isLocked())
        std::this_thread::yield();
    EXPECT_FALSE(entered.load()); // this thread still holds it
    locker.unlock();
    while (!entered.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(locker.isLocked());
    EXPECT_FALSE(locker.tryLock()); // the waiter holds it
    release.store(true);
    waiter.join();
}

TEST(QDLockerThreaded, ExcludesOtherThreads)
{
    QDLocker locker;
    int64_t counter = 0; // guarded by the locker only
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                locker.lock();
                locker.lock();
                ++counter;
                locker.unlock();
                locker.unlock();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 80000);
}
