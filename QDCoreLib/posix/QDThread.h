// Worker thread with a cooperative stop. A subclass puts its loop in `run`, which polls
// `isStopRequested` and returns once it is set; subclasses whose loop can be waiting override
// `signalStop` to set the flag and wake the loop.
//
// Linux has no safe forced end of a thread, so `stop` never kills: it requests the stop, waits up to
// its time-out for the loop to return, and answers false when the thread still runs. Such a thread is
// left to end on its own and is joined when its QDThread object is destroyed (or by the next
// `start`). A subclass whose `run` uses the subclass's own members makes sure the thread has ended
// before those members go: its owner stops it first, or its destructor calls `stop` and, when that
// times out, `waitForExit` with a long time-out. The base destructor runs after the subclass is gone
// and can only join the thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace quendra {

class QDThread {
public:
    QDThread();
    // Stops the thread with a time-out of 0.1 s (base flag only), then waits for it to end.
    virtual ~QDThread();

    QDThread(const QDThread&) = delete;
    QDThread& operator=(const QDThread&) = delete;

    virtual const char* getClassName() const { return "QDThread"; }
    // The work loop; empty in the base.
    virtual void run() {}
    // Sets the stop flag.
    virtual void signalStop();

    // Clears the stop flag and starts a thread that runs `run`. Answers false, and starts nothing, when
    // a thread of this object still runs or the system cannot create one.
    bool start();
    // Runs `run` on the calling thread (stop flag cleared first).
    void runInline();

    bool isStopRequested() const { return stopRequested_.load(std::memory_order_acquire); }
    // True from `start` until `run` has returned on the started thread.
    bool isRunning() const { return running_.load(std::memory_order_acquire); }
    // System id of the running thread, 0 when none runs.
    uint32_t getThreadId() const { return threadId_.load(std::memory_order_acquire); }
    int32_t getCategory() const { return category_; }

    // Waits up to the time-out for the thread to end, in polls of 50 ms (the number of polls is the
    // time-out divided by 0.05, truncated); true when no thread runs any more. Requests nothing.
    bool waitForExit(double timeoutSeconds);
    // Requests the stop (`signalStop`) and, unless the time-out is 0.0, waits as `waitForExit` does.
    // True when the thread has ended (or none was running); false when it still runs after the wait.
    bool stop(double timeoutSeconds);

    // Sleeps for seconds × 1000 milliseconds, truncated; nothing for a value that is not positive.
    static void sleepSeconds(double seconds);

protected:
    int32_t category_ = 5; // thread category the subclass serves; not read by this class

private:
    static void threadProc(QDThread* self);
    void markEnded();
    void joinWorker();

    std::atomic<bool> stopRequested_{false}; // owner writes, the thread polls
    std::atomic<bool> running_{false};       // set by start, cleared by the thread when run returns
    std::atomic<uint32_t> threadId_{0};      // written by the thread itself
    std::thread worker_;                     // touched by the owner only
    std::mutex exitMutex_;
    std::condition_variable exitSignal_;
};

} // namespace quendra
