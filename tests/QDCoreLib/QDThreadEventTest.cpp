// Auto-reset wake-up event.
#include "QDThreadEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace quendra;

// The event holds a flag, not a count: two signals before a wait leave one wake-up, and the wait
// that takes it clears it again. The waits with a limit of 0 ask without blocking.
TEST(QDThreadEvent, HoldsOneWakeUpAtMost)
{
    QDThreadEvent event;
    EXPECT_STREQ(event.getClassName(), "QDThreadEvent");
    EXPECT_EQ(event.waitFor(0), QDThreadEvent::kTimedOut);
    EXPECT_NE(event.signal(), 0);
    EXPECT_NE(event.signal(), 0);
    EXPECT_EQ(event.waitFor(0), QDThreadEvent::kSignalled);
    EXPECT_EQ(event.waitFor(0), QDThreadEvent::kTimedOut);
    event.reset(); // sets the event like signal
    // wait takes no limit, so it comes back here only because reset left the event set.
    EXPECT_EQ(event.wait(), QDThreadEvent::kSignalled);
    EXPECT_EQ(QDThreadEvent::kSignalled, 0);
    EXPECT_EQ(QDThreadEvent::kTimedOut, 258);
}

TEST(QDThreadEvent, InstancesAreSeparateButACloneSharesItsEvent)
{
    QDThreadEvent first;
    QDThreadEvent second;
    first.signal();
    EXPECT_EQ(second.waitFor(0), QDThreadEvent::kTimedOut); // another instance is not woken

    std::unique_ptr<QDObject> cloneObject(first.clone());
    auto* clone = dynamic_cast<QDThreadEvent*>(cloneObject.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone->getUniqueId(), first.getUniqueId());
    EXPECT_EQ(clone->waitFor(0), QDThreadEvent::kSignalled); // the original's pending wake-up
    EXPECT_EQ(first.waitFor(0), QDThreadEvent::kTimedOut);
    cloneObject.reset();
    first.signal(); // still valid after the clone went
    EXPECT_EQ(first.waitFor(0), QDThreadEvent::kSignalled);
}

TEST(QDThreadEventThreaded, SignalReleasesAWaitingThread)
{
    QDThreadEvent event;
    std::atomic<int32_t> answer{-1};
    // The 60 s limit keeps a lost signal from hanging the join; answer would then hold kTimedOut.
    std::thread waiter([&] { answer.store(event.waitFor(60000)); });
    // Gives the waiter time to block. Nothing depends on it having done so, since a signal that
    // comes before the wait stays pending for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto start = std::chrono::steady_clock::now();
    event.signal();
    waiter.join();
    EXPECT_EQ(answer.load(), QDThreadEvent::kSignalled);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(QDThreadEvent, WaitForTimesOutAfterAboutTheGivenTime)
{
    QDThreadEvent event;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(event.waitFor(60), QDThreadEvent::kTimedOut);
    // No upper bound is checked, since a busy machine may wake the thread late.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
}
