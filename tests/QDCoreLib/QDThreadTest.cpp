// Worker threads with a cooperative stop and a bounded wait.
#include "QDThread.h"
#include "QDThreadEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <thread>

using namespace quendra;

namespace {

using Clock = std::chrono::steady_clock;

// Polls its stop flag, as every run loop does.
class CooperativeThread : public QDThread {
public:
    void run() override
    {
        runs.fetch_add(1);
        while (!isStopRequested())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::atomic<int32_t> runs{0};
};

// Ignores its stop flag until the test lets it go.
class StubbornThread : public QDThread {
public:
    explicit StubbornThread(std::atomic<bool>& letGo) : letGo_(letGo) {}
    // run reads a member of this class, so the thread must have ended before this destructor is done.
    ~StubbornThread() override
    {
        if (!stop(0.1))
            waitForExit(1e9);
    }
    void run() override
    {
        entered.store(true);
        while (!letGo_.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void waitUntilEntered() const
    {
        while (!entered.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::atomic<bool> entered{false};

private:
    std::atomic<bool>& letGo_;
};

// Waits on an event and is woken by its own signalStop.
class WaitingThread : public QDThread {
public:
    void run() override
    {
        while (!isStopRequested())
            wake.waitFor(60000);
    }
    void signalStop() override
    {
        QDThread::signalStop();
        wake.signal();
    }
    QDThreadEvent wake;
};

// Records what run sees.
class InlineProbe : public QDThread {
public:
    void run() override
    {
        sawStopFlag = isStopRequested();
        ranOn = std::this_thread::get_id();
        idInside = getThreadId();
    }
    bool sawStopFlag = true;
    std::thread::id ranOn;
    uint32_t idInside = 0;
};

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

} // namespace

TEST(QDThreadThreaded, CooperativeStopReturnsOnceTheLoopReturns)
{
    CooperativeThread thread;
    EXPECT_STREQ(thread.getClassName(), "QDThread");
    EXPECT_EQ(thread.getCategory(), 5);
    EXPECT_FALSE(thread.isRunning());
    ASSERT_TRUE(thread.start());
    EXPECT_TRUE(thread.isRunning());
    EXPECT_FALSE(thread.start()); // one thread per object at a time
    while (thread.runs.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_NE(thread.getThreadId(), 0u);

    const auto start = Clock::now();
    EXPECT_TRUE(thread.stop(30.0));
    EXPECT_LT(secondsSince(start), 10.0); // far below the time-out
    EXPECT_FALSE(thread.isRunning());
    EXPECT_EQ(thread.getThreadId(), 0u);
    EXPECT_EQ(thread.runs.load(), 1);

    ASSERT_TRUE(thread.start()); // can run again
    EXPECT_TRUE(thread.stop(30.0));
    EXPECT_EQ(thread.runs.load(), 2);
}

TEST(QDThreadThreaded, AStopRightAfterStartIsNotLost)
{
    for (int i = 0; i < 50; ++i) {
        CooperativeThread thread;
        ASSERT_TRUE(thread.start());
        ASSERT_TRUE(thread.stop(30.0)) << "attempt " << i;
    }
}

TEST(QDThreadThreaded, ASubclassWakesItsWaitingLoop)
{
    WaitingThread thread;
    ASSERT_TRUE(thread.start());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto start = Clock::now();
    EXPECT_TRUE(thread.stop(30.0));
    EXPECT_LT(secondsSince(start), 10.0);
}

TEST(QDThreadThreaded, AThreadIgnoringTheFlagIsReportedAfterTheTimeOut)
{
    std::atomic<bool> letGo{false};
    StubbornThread thread(letGo);
    ASSERT_TRUE(thread.start());

    // 0.2 s gives 3 polls of 50 ms (0.2 / 0.05f truncates to 3).
    const auto start = Clock::now();
    EXPECT_FALSE(thread.stop(0.2));
    EXPECT_GE(secondsSince(start), 0.14);
    EXPECT_TRUE(thread.isStopRequested());
    EXPECT_TRUE(thread.isRunning()); // never killed

    EXPECT_FALSE(thread.waitForExit(0.01)); // under one poll: answers at once
    letGo.store(true);
    EXPECT_TRUE(thread.waitForExit(30.0));
    EXPECT_FALSE(thread.isRunning());
}

TEST(QDThreadThreaded, DestroyingAStubbornThreadWaitsForItToEnd)
{
    std::atomic<bool> letGo{false};
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        letGo.store(true);
    });
    {
        StubbornThread thread(letGo);
        ASSERT_TRUE(thread.start());
        thread.waitUntilEntered(); // run has begun before the object goes
    }                              // the stop times out; the object then waits for the thread to end
    EXPECT_TRUE(letGo.load());
    releaser.join();
}

TEST(QDThreadThreaded, StopWithoutTimeOutOnlyRequests)
{
    CooperativeThread thread;
    ASSERT_TRUE(thread.start());
    thread.stop(0.0); // no waiting; the answer depends on timing
    EXPECT_TRUE(thread.isStopRequested());
    EXPECT_TRUE(thread.waitForExit(30.0));
}

TEST(QDThread, IdleThreadAndInlineRun)
{
    CooperativeThread idle;
    EXPECT_TRUE(idle.stop(1.0)); // nothing runs: no request made
    EXPECT_FALSE(idle.isStopRequested());
    EXPECT_TRUE(idle.waitForExit(0.0));

    InlineProbe probe;
    probe.signalStop();
    probe.runInline(); // clears a stop requested before it
    EXPECT_FALSE(probe.sawStopFlag);
    EXPECT_EQ(probe.ranOn, std::this_thread::get_id());
    EXPECT_NE(probe.idInside, 0u);
    EXPECT_EQ(probe.getThreadId(), 0u);
    EXPECT_FALSE(probe.isRunning());
}

TEST(QDThread, SleepSecondsTruncatesToMilliseconds)
{
    auto start = Clock::now();
    QDThread::sleepSeconds(0.0209);
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 20);
    QDThread::sleepSeconds(-1.0);
    QDThread::sleepSeconds(std::numeric_limits<double>::quiet_NaN());
}
