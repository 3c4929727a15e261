/*
 * Lets a test play the engine's threads: events posted to one hub are processed by pump calls on
 * the test's thread or by the driver's own thread. Driver passes and pumpAudio take the same
 * engine lock, so they exclude each other. The recorders guard their lists with a mutex and hand
 * out copies. The hub must outlive drivers and handlers, which use it until their destructors end.
 */
#include "QDEngineTestRig.h"

namespace quendra::test {

QDEngineTestHub::QDEngineTestHub()
{
    for (QDThreadCategory category = 1; category <= 6; ++category)
        hub_.addCategory(category);
    hub_.setActive(true);
}

QDEngineTestHub::~QDEngineTestHub() { hub_.setActive(false); }

int32_t QDEngineTestHub::pumpAudio()
{
    QDLocker& lock = attributes_.getLock();
    lock.lock();
    const int32_t answer = hub_.processEvents(4, false);
    lock.unlock();
    return answer;
}

int32_t QDEngineTestHub::pumpEvents()
{
    const int32_t answer = hub_.processEvents(5, false);
    hub_.processThreadMessages(5);
    return answer;
}

bool QDEngineTestHub::post(QDThreadCategory category, int32_t type, int64_t targetId, const QDSmartPtr<QDObject>& data,
                           int32_t queueMode)
{
    QDEvent* event = hub_.obtainEvent();
    if (event == nullptr)
        return false;
    event->setType(type);
    event->setCategory(category);
    event->setQueueMode(queueMode);
    event->setTargetId(targetId);
    event->setData(data);
    return hub_.postEvents(category, 1, &event);
}

QDAudioThreadDriver::QDAudioThreadDriver(QDEngineTestHub& rig, std::function<void()> perPass)
    : rig_(rig), perPass_(std::move(perPass))
{}

QDAudioThreadDriver::~QDAudioThreadDriver() { stop(); }

void QDAudioThreadDriver::start()
{
    // Assigning to a std::thread that is still joinable would terminate the program, so a second
    // start is ignored. After stop has joined, start works again and the pass count carries on.
    if (thread_.joinable())
        return;
    // Cleared before the thread exists; otherwise a restart would see the old request and leave
    // without a pass.
    stopRequested_.store(false, std::memory_order_release);
    thread_ = std::thread([this] {
        while (!stopRequested_.load(std::memory_order_acquire)) {
            QDLocker& lock = rig_.attributes().getLock();
            lock.lock();
            rig_.hub().processEvents(4, false);
            if (perPass_)
                perPass_();
            lock.unlock();
            // Counted after the unlock, so a test that sees the count rise knows that pass's drain
            // and function are done.
            passes_.fetch_add(1, std::memory_order_acq_rel);
            std::this_thread::yield();
        }
    });
}

void QDAudioThreadDriver::stop()
{
    // The flag is read only between passes, so the join waits for a running pass. Don't call this
    // while holding the engine lock: the pass could never get it.
    stopRequested_.store(true, std::memory_order_release);
    if (thread_.joinable())
        thread_.join();
}

QDRecordingHandler::QDRecordingHandler(QDEngineTestHub& rig) : QDEventHandler(&rig.hub()), rig_(rig)
{
    rig_.hub().addHandler(this);
}

QDRecordingHandler::~QDRecordingHandler()
{
    rig_.hub().removeHandler(getUniqueId());
    detachFromParent();
}

int32_t QDRecordingHandler::handleEvent(QDEvent* event)
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Recorded before the answer is chosen, so deliveries answered with 3 count too; a null
        // event shows as -1.
        eventTypes_.push_back(event != nullptr ? event->getType() : -1);
    }
    int32_t left = retriesLeft_.load(std::memory_order_acquire);
    while (left != 0) {
        if (left < 0)
            return 3;
        // A failed exchange reloads the count, so concurrent deliveries each use up their own
        // retry. From 2, two deliveries answer 3 and the third gets the set answer; a negative
        // count is never lowered.
        if (retriesLeft_.compare_exchange_weak(left, left - 1, std::memory_order_acq_rel))
            return 3;
    }
    return answer_.load(std::memory_order_acquire);
}

void QDRecordingHandler::handleThreadMessage(int32_t value)
{
    std::lock_guard<std::mutex> guard(mutex_);
    messages_.push_back(value);
}

std::vector<int32_t> QDRecordingHandler::eventTypes() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return eventTypes_;
}

std::vector<int32_t> QDRecordingHandler::threadMessages() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return messages_;
}

int32_t QDRecordingHandler::deliveryCount() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return static_cast<int32_t>(eventTypes_.size());
}

void QDControlRecorder::callback(void* user, unsigned short id, uint64_t valueAddress, uint64_t)
{
    auto* self = static_cast<QDControlRecorder*>(user);
    // The integer carries the address of a double, which must be valid during the call; the value
    // is copied.
    const double value = *reinterpret_cast<const double*>(valueAddress);
    std::lock_guard<std::mutex> guard(self->mutex_);
    self->calls_.push_back({id, value});
    self->last_[id] = value;
}

std::vector<QDControlRecorder::Call> QDControlRecorder::calls() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return calls_;
}

bool QDControlRecorder::lastValue(unsigned short id, double& out) const
{
    std::lock_guard<std::mutex> guard(mutex_);
    const auto found = last_.find(id);
    // For an unknown id, out keeps its old value.
    if (found == last_.end())
        return false;
    out = found->second;
    return true;
}

int32_t QDControlRecorder::callCount() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return static_cast<int32_t>(calls_.size());
}

} // namespace quendra::test
