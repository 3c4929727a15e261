// Test rig for the render engine's managers: an event hub that the test pumps by hand, an
// audio-thread driver, and handlers and listeners that record what reached them.
//
//   QDEngineTestHub   owns engine attributes and an active event hub with categories 1 to 6.
//                     `pumpAudio` drains category 4 as the audio thread does at the start of a pass
//                     (under the engine lock: events, then the category-4 thread messages of the
//                     handler tree); `pumpEvents` drains category 5 as the event thread does (events
//                     without waiting, then the category-5 thread messages). `post` queues one event.
//   QDAudioThreadDriver  runs `pumpAudio` plus an optional per-pass function on a thread of its own
//                     until `stop`; `getPassCount` tells how many passes ran.
//   QDRecordingHandler  an event handler (a child of the hub, registered with it) that records every
//                     event type and thread message it receives and answers a chosen code (3 a set
//                     number of times, or for ever, to exercise retries).
//   QDControlRecorder  a control-value listener that records (id, value) pairs and the last value
//                     seen per id; `callback` and the recorder's address go to addListener calls.
//
// Typical use:
//     QDEngineTestHub rig;
//     QDControlManager controls(&rig.hub(), &rig.attributes());
//     controls.setSize(QDControlManager::getTableSizeFor(rig.attributes()));
//     ... controls.setControlValue(id, 0.25); rig.pumpAudio();   // the poll ran
//     QDRecordingHandler handler(rig);  rig.post(5, 7, handler.getUniqueId());  rig.pumpEvents();
// Every recorder is safe to read from the test thread while other threads feed it.
#pragma once

#include "QDEvent.h"
#include "QDEventHandler.h"
#include "QDEventManager.h"
#include "QDRenderEngineAttributes.h"
#include "QDSmartPtr.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace quendra::test {

class QDEngineTestHub {
public:
    QDEngineTestHub();
    ~QDEngineTestHub();

    QDRenderEngineAttributes& attributes() { return attributes_; }
    QDEventManager& hub() { return hub_; }

    // One audio pass's drain of category 4 under the engine lock; the hub's answer (6, or 3 requeued).
    int32_t pumpAudio();
    // One event-thread pass over category 5 without waiting; the hub's answer (6, or 3 requeued).
    int32_t pumpEvents();
    // Obtains, fills and posts one event; false when the hub had none to give or refused it.
    bool post(QDThreadCategory category, int32_t type, int64_t targetId,
              const QDSmartPtr<QDObject>& data = QDSmartPtr<QDObject>(), int32_t queueMode = 2);

private:
    QDRenderEngineAttributes attributes_;
    QDEventManager hub_;
};

class QDAudioThreadDriver {
public:
    // The function (may be empty) runs after each drain, still under the engine lock.
    QDAudioThreadDriver(QDEngineTestHub& rig, std::function<void()> perPass = {});
    ~QDAudioThreadDriver(); // stops
    void start();
    void stop();
    int64_t getPassCount() const { return passes_.load(std::memory_order_acquire); }

private:
    QDEngineTestHub& rig_;
    std::function<void()> perPass_;
    std::atomic<bool> stopRequested_{false};
    std::atomic<int64_t> passes_{0};
    std::thread thread_;
};

class QDRecordingHandler : public QDEventHandler {
public:
    explicit QDRecordingHandler(QDEngineTestHub& rig);
    ~QDRecordingHandler() override;

    const char* getClassName() const override { return "QDRecordingHandler"; }
    void reset() override {}
    int32_t handleEvent(QDEvent* event) override;
    void handleThreadMessage(int32_t value) override;

    // Answer 3 for the next n deliveries (n < 0: for ever), then `answer`.
    void answerRetry(int32_t n) { retriesLeft_.store(n, std::memory_order_release); }
    void setAnswer(int32_t answer) { answer_.store(answer, std::memory_order_release); }

    std::vector<int32_t> eventTypes() const;
    std::vector<int32_t> threadMessages() const;
    int32_t deliveryCount() const;

private:
    QDEngineTestHub& rig_;
    mutable std::mutex mutex_;
    std::vector<int32_t> eventTypes_;
    std::vector<int32_t> messages_;
    std::atomic<int32_t> retriesLeft_{0};
    std::atomic<int32_t> answer_{1};
};

class QDControlRecorder {
public:
    static void callback(void* user, unsigned short id, uint64_t valueAddress, uint64_t unused);

    struct Call {
        unsigned short id;
        double value;
    };
    std::vector<Call> calls() const;
    // Last value recorded for the id; false when none was.
    bool lastValue(unsigned short id, double& out) const;
    int32_t callCount() const;

private:
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    std::map<unsigned short, double> last_;
};

} // namespace quendra::test
