#include "QDThread.h"

#include "QDLogger.h"
#include "QDMath.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <system_error>
#include <unistd.h>

namespace quendra {

namespace {

// The destructor's time-out and the poll period are single-precision constants widened to double.
constexpr double kDestructorTimeoutSeconds = static_cast<double>(0.1f);
constexpr double kPollSeconds = static_cast<double>(0.05f);
constexpr auto kPollPeriod = std::chrono::milliseconds(50);

uint32_t currentSystemThreadId() { return static_cast<uint32_t>(::gettid()); }

} // namespace

QDThread::QDThread() = default;

QDThread::~QDThread()
{
    stop(kDestructorTimeoutSeconds);
    joinWorker();
}

void QDThread::signalStop() { stopRequested_.store(true, std::memory_order_release); }

bool QDThread::start()
{
    if (running_.load(std::memory_order_acquire))
        return false;
    joinWorker(); // a previous thread that has already returned from run
    // Cleared here rather than inside the new thread, so a stop requested right after start counts.
    stopRequested_.store(false, std::memory_order_release);
    running_.store(true, std::memory_order_release);
    try {
        worker_ = std::thread(&QDThread::threadProc, this);
    }
    catch (const std::system_error&) {
        running_.store(false, std::memory_order_release);
        return false;
    }
    return true;
}

void QDThread::threadProc(QDThread* self)
{
    self->threadId_.store(currentSystemThreadId(), std::memory_order_release);
    try {
        self->run();
    }
    catch (const std::exception& e) {
        QDLogger::log("ERROR", "quendra::QDThread::threadProc", "run ended by an exception: %s", e.what());
    }
    catch (...) {
        QDLogger::log("ERROR", "quendra::QDThread::threadProc", "run ended by an exception");
    }
    self->markEnded();
}

void QDThread::markEnded()
{
    threadId_.store(0, std::memory_order_release);
    std::lock_guard<std::mutex> guard(exitMutex_);
    running_.store(false, std::memory_order_release);
    exitSignal_.notify_all();
}

void QDThread::runInline()
{
    stopRequested_.store(false, std::memory_order_release);
    threadId_.store(currentSystemThreadId(), std::memory_order_release);
    run();
    threadId_.store(0, std::memory_order_release);
}

bool QDThread::waitForExit(double timeoutSeconds)
{
    const int64_t polls = qdTruncToInt64(timeoutSeconds / kPollSeconds);
    if (polls > 0 && isRunning()) {
        // One wait bounded by all polls together; it returns as soon as the thread has ended.
        const auto deadline =
            std::chrono::steady_clock::now() + kPollPeriod * std::min<int64_t>(polls, int64_t{1} << 30);
        std::unique_lock<std::mutex> guard(exitMutex_);
        exitSignal_.wait_until(guard, deadline, [this] { return !isRunning(); });
    }
    return !isRunning();
}

bool QDThread::stop(double timeoutSeconds)
{
    if (!isRunning())
        return true;
    signalStop();
    if (timeoutSeconds != 0.0)
        waitForExit(timeoutSeconds);
    if (isRunning())
        return false; // left to end on its own; joined by the destructor or the next start
    joinWorker();
    return true;
}

void QDThread::joinWorker()
{
    if (!worker_.joinable())
        return;
    if (worker_.get_id() == std::this_thread::get_id())
        worker_.detach(); // called from inside run: the thread cannot wait for itself
    else
        worker_.join();
}

void QDThread::sleepSeconds(double seconds)
{
    const int64_t milliseconds = qdTruncToInt64(seconds * 1000.0);
    if (milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace quendra
