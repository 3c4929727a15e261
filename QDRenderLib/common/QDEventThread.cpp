#include "QDEventThread.h"

namespace quendra {

namespace {
constexpr double kStopTimeoutSeconds = 0.1;
constexpr double kExitPollSeconds = 1.0;
} // namespace

QDEventThread::QDEventThread(QDEventManager* hub) : hub_(hub) { category_ = kCategory; }

QDEventThread::~QDEventThread()
{
    // `run` uses this object's members: the thread must have ended before they go.
    if (!stop(kStopTimeoutSeconds)) {
        while (!waitForExit(kExitPollSeconds)) {
        }
    }
}

void QDEventThread::run()
{
    retryWake_.waitFor(0); // drop a wake-up left over from an earlier stop
    while (!isStopRequested()) {
        int32_t answer = hub_->processEvents(kCategory, true);
        while (answer == QDEventManager::kRequeued && !isStopRequested()) {
            retryWake_.waitFor(kRetryMilliseconds);
            if (isStopRequested())
                break;
            answer = hub_->processEvents(kCategory, false);
        }
        // The hub's own messages of this category, others put back for their threads; then every
        // handler under the hub.
        hub_->processThreadMessages(kCategory);
    }
}

void QDEventThread::signalStop()
{
    QDThread::signalStop();
    retryWake_.signal();
    hub_->postEvents(kCategory, 0, nullptr);
}

} // namespace quendra
