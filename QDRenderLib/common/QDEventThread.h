// QDEventThread: the render engine's worker thread. It serves category 5 of the engine's event hub:
// the events that may take long or must wait for the audio thread (patch loads and clears, presets,
// renderer removal, the ends of layer switches) and the category-5 thread messages of the hub and of
// every handler under it. Category 4 belongs to the audio thread and is never taken here.
//
// Each pass waits up to 250 ms on the hub's thread event (any post to category 5 wakes it), delivers
// the queued events, then the thread messages. An event whose handler answers 3 stays queued; the
// thread sleeps 100 ms and delivers again, as long as the answer is 3. A stop request (`signalStop`)
// wakes both waits at once and ends the retries, leaving the retried event queued; so `stop` returns
// within its time-out unless a handler itself blocks. The destructor waits for the thread to end.
#pragma once

#include "QDEventManager.h"
#include "QDThread.h"
#include "QDThreadEvent.h"

#include <cstdint>

namespace quendra {

class QDEventThread : public QDThread {
public:
    static constexpr QDThreadCategory kCategory = 5;
    static constexpr uint32_t kRetryMilliseconds = 100;

    // Not started; the hub is borrowed and must outlive the thread.
    explicit QDEventThread(QDEventManager* hub);
    // Stops the thread (0.1 s), then waits for a handler that is still running to return.
    ~QDEventThread() override;

    const char* getClassName() const override { return "QDEventThread"; }
    void run() override;
    // Sets the stop flag, cuts a retry sleep short and wakes the hub's wait (an empty category-5 post).
    void signalStop() override;

private:
    QDEventManager* hub_;     // borrowed
    QDThreadEvent retryWake_; // signalled by a stop request during the 100 ms retry sleep
};

} // namespace quendra
