// Event thread: delivery of category-5 events and thread messages, retries of events answering 3,
// and stopping promptly whatever the queue holds; category 4 is left to the audio thread.
#include "QDEngineTestRig.h"
#include "QDEventThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace quendra;
using namespace quendra::test;

namespace {

using Clock = std::chrono::steady_clock;

// The condition is tested before the deadline, so one that already holds succeeds even with no
// time left. It runs on the calling thread about once per millisecond while the event thread
// works, so it must only read state that may be shared.
template <typename Condition>
bool waitUntil(Condition condition, double seconds = 5.0)
{
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

TEST(QDEventThreadThreaded, DeliversEventsAndMessagesOfItsCategory)
{
    QDEngineTestHub rig;
    QDRecordingHandler handler(rig);
    QDEventThread thread(&rig.hub());
    EXPECT_STREQ(thread.getClassName(), "QDEventThread");
    EXPECT_EQ(thread.getCategory(), 5);
    ASSERT_TRUE(thread.start());

    ASSERT_TRUE(rig.post(5, 13, handler.getUniqueId()));
    ASSERT_TRUE(rig.post(4, 1, handler.getUniqueId()));
    handler.postThreadMessage(8, 5, 0);
    handler.postThreadMessage(9, 4, 0);
    rig.hub().postThreadMessage(10, 4, 0); // the hub's own list
    rig.hub().postThreadMessage(11, 5, 0);
    ASSERT_TRUE(waitUntil([&] { return handler.deliveryCount() == 1 && handler.threadMessages().size() == 1; }));
    EXPECT_EQ(handler.eventTypes(), std::vector<int32_t>{13});
    EXPECT_EQ(handler.threadMessages(), std::vector<int32_t>{8});
    // A few more passes, then nothing of category 4 may have been taken.
    rig.post(5, 0, 0);
    // The event is addressed to id 0, and this handler gets it too. Its arrival proves the thread
    // went through its queue again after the first wait.
    ASSERT_TRUE(waitUntil([&] { return handler.deliveryCount() == 2; }));
    // Stopped before counting, so that the event thread cannot change the numbers below while they
    // are read.
    EXPECT_TRUE(thread.stop(1.0));
    EXPECT_EQ(rig.hub().getQueuedEventCount(4), 1);
    EXPECT_EQ(handler.getThreadMessageCount(), 1);
    EXPECT_EQ(rig.hub().getThreadMessageCount(), 1) << "the hub's category-4 message stays, its own of 5 went";

    rig.pumpAudio();
    EXPECT_EQ(handler.eventTypes(), (std::vector<int32_t>{13, 0, 1}));
    EXPECT_EQ(handler.threadMessages(), (std::vector<int32_t>{8, 9}));
    EXPECT_EQ(rig.hub().getThreadMessageCount(), 0);
}

TEST(QDEventThreadThreaded, RetriesUntilTheHandlerTakesTheEvent)
{
    QDEngineTestHub rig;
    QDRecordingHandler handler(rig);
    QDRecordingHandler behind(rig);
    // The first two deliveries are answered with a retry and the third is taken, hence a count of
    // 3 below.
    handler.answerRetry(2);
    QDEventThread thread(&rig.hub());
    ASSERT_TRUE(rig.post(5, 5, handler.getUniqueId()));
    ASSERT_TRUE(rig.post(5, 6, behind.getUniqueId()));
    const auto start = Clock::now();
    ASSERT_TRUE(thread.start());
    ASSERT_TRUE(waitUntil([&] { return handler.deliveryCount() == 3; }));
    // 2 x 100 ms is 0.2 s; the bound leaves 10 ms for timer granularity.
    EXPECT_GE(secondsSince(start), 0.19) << "two retries, 100 ms apart";
    // An empty queue means both events are finished; only then do the exact counts show that
    // neither was delivered once more.
    ASSERT_TRUE(waitUntil([&] { return rig.hub().getQueuedEventCount(5) == 0; }));
    EXPECT_EQ(behind.deliveryCount(), 1);
    EXPECT_EQ(handler.deliveryCount(), 3);
    EXPECT_TRUE(thread.stop(1.0));
}

TEST(QDEventThreadThreaded, StopCutsTheWaitShort)
{
    QDEngineTestHub rig;
    QDEventThread thread(&rig.hub());
    ASSERT_TRUE(thread.start());
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // inside its first 250 ms wait
    const auto start = Clock::now();
    EXPECT_TRUE(thread.stop(1.0));
    // About 230 ms of the wait remain when stop() is called, so staying under 150 ms is possible
    // only if the stop wakes the thread.
    EXPECT_LT(secondsSince(start), 0.15);
    EXPECT_FALSE(thread.isRunning());

    ASSERT_TRUE(thread.start()) << "a stopped thread starts again";
    EXPECT_TRUE(thread.stop(1.0));
}

TEST(QDEventThreadThreaded, HandlerRetryingForeverDoesNotHoldTheStop)
{
    QDEngineTestHub rig;
    QDRecordingHandler handler(rig);
    handler.answerRetry(-1);
    QDEventThread thread(&rig.hub());
    ASSERT_TRUE(rig.post(5, 18, handler.getUniqueId()));
    ASSERT_TRUE(thread.start());
    // Two deliveries show that the thread is in its retry cycle, so the stop has to interrupt it
    // there.
    ASSERT_TRUE(waitUntil([&] { return handler.deliveryCount() >= 2; }));
    const auto start = Clock::now();
    EXPECT_TRUE(thread.stop(1.0));
    EXPECT_LT(secondsSince(start), 0.15);
    EXPECT_EQ(rig.hub().getQueuedEventCount(5), 1) << "the retried event stays queued";

    handler.answerRetry(0);
    rig.pumpEvents();
    EXPECT_EQ(rig.hub().getQueuedEventCount(5), 0);
}

TEST(QDEventThreadThreaded, DestroyedWhileRunning)
{
    QDEngineTestHub rig;
    QDRecordingHandler handler(rig);
    handler.answerRetry(-1);
    ASSERT_TRUE(rig.post(5, 18, handler.getUniqueId()));
    {
        // The inner scope destroys the thread without a stop() call, while the rig and the handler
        // it uses still exist.
        QDEventThread thread(&rig.hub());
        ASSERT_TRUE(thread.start());
        ASSERT_TRUE(waitUntil([&] { return handler.deliveryCount() >= 1; }));
    }
    const int32_t delivered = handler.deliveryCount();
    // Longer than the 100 ms between retries, so a thread still alive would have delivered again.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    EXPECT_EQ(handler.deliveryCount(), delivered) << "nothing runs after the destructor";
}

} // namespace
