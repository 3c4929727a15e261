/*
 * Carries a control value from writers to the polling thread and on to its listeners. A writer
 * stores a 32-bit code and raises a change count; `pollChange` takes the whole count, decodes the
 * latest code into the current value and decides whether listeners hear of it. The listener list
 * is protected by a small spin guard, separate from the atomics that carry the value.
 */
#include "QDControlValue.h"

#include "QDMath.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace quendra {

namespace {
// Listeners are notified past this distance from the last notified value (0.01 in single precision).
constexpr double kNotifyThreshold = 0.009999999776482582;
} // namespace

QDControlValue::QDControlValue() = default;

QDControlValue::QDControlValue(const QDControlValue& other) : QDObject(other) { *this = other; }

QDControlValue::~QDControlValue()
{
    // Waits for a notification that is still walking the list before the list goes.
    lockListeners();
    listeners_.clear();
    unlockListeners();
}

QDControlValue& QDControlValue::operator=(const QDControlValue& other)
{
    if (this == &other)
        return *this;
    // The fields are copied one at a time and the other's listener list is read without its guard,
    // so neither object may be in use elsewhere during the copy.
    copyFrom(other);
    id_ = other.id_;
    rawValue_.store(other.rawValue_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    changeCount_.store(other.changeCount_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    currentValue_.store(other.currentValue_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    notifiedValue_ = other.notifiedValue_;
    listeners_ = other.listeners_;
    firstPoll_ = other.firstPoll_;
    // The guard is not copied: a copy taken while the other's guard is held would stay locked.
    notificationsEnabled_ = other.notificationsEnabled_;
    name_ = other.name_;
    return *this;
}

QDControlValue* QDControlValue::clone() const { return new QDControlValue(*this); }

const char* QDControlValue::getClassName() const { return "QDControlValue"; }

void QDControlValue::reset()
{
    changeCount_.store(0, std::memory_order_relaxed);
    // The next poll that finds a write notifies even if the value is unchanged.
    firstPoll_ = true;
}

int64_t QDControlValue::getUniqueId() const { return 0; }

// Truncation makes the round trip slightly lossy: 0.5 becomes 1073741823, which decodes to about
// 0.49999999977.
int32_t QDControlValue::encode(double value) { return qdTruncToInt32(value * 2147483647.0); }

void QDControlValue::storeValue(double value) { storeRaw(encode(value)); }

void QDControlValue::storeRaw(int32_t raw)
{
    // The value goes in before the count, so a poll that sees the count also sees this value or a
    // newer one.
    rawValue_.store(raw, std::memory_order_release);
    changeCount_.fetch_add(1, std::memory_order_acq_rel);
}

int32_t QDControlValue::pollChange()
{
    // A plain load first: most entries are unchanged, and a locked exchange on each costs the poll.
    if (changeCount_.load(std::memory_order_relaxed) == 0)
        return 0;
    // Takes every write so far at once: after three writes, only the last value is decoded and 3
    // is returned, which the manager subtracts from its pending count. A write landing after this
    // exchange keeps its own count for the next poll.
    const int32_t taken = changeCount_.exchange(0, std::memory_order_acq_rel);
    if (taken <= 0)
        return taken;
    const double x = decode(rawValue_.load(std::memory_order_acquire));
    if (firstPoll_) {
        currentValue_.store(x, std::memory_order_relaxed);
        firstPoll_ = false;
        notifyListeners();
    } else if (!(x == currentValue_.load(std::memory_order_relaxed))) { // a NaN counts as different
        currentValue_.store(x, std::memory_order_relaxed);
        // The distance is measured from the last notified value, not the last polled one, so slow
        // drift adds up: after a notification at 0.500, a move to 0.506 is silent and one to 0.512
        // notifies.
        if (std::fabs(x - notifiedValue_) > kNotifyThreshold) {
            notifiedValue_ = x;
            notifyListeners();
        }
    }
    return taken;
}

void QDControlValue::notifyListeners()
{
    if (!notificationsEnabled_)
        return;
    // The guard stays held during the callbacks and is not recursive, so a callback must not add
    // or remove listeners on this same value.
    lockListeners();
    for (const ListenerInfo& info : listeners_) {
        if (info.callback == nullptr)
            continue;
        // Each call gets its own copy, so what a listener keeps or changes never reaches the live field.
        double copy = currentValue_.load(std::memory_order_relaxed);
        // The value travels as the address of `copy`, valid only until the callback returns.
        info.callback(info.userData, id_, reinterpret_cast<uint64_t>(&copy), 0);
    }
    unlockListeners();
}

void QDControlValue::addListener(Callback callback, void* user)
{
    if (callback == nullptr) {
        clearListeners();
        return;
    }
    ListenerInfo info;
    info.callback = callback;
    info.userData = user;
    lockListeners();
    if (listeners_.indexOf(info) < 0)
        listeners_.prepend(info);
    unlockListeners();
}

bool QDControlValue::removeListener(Callback callback, void* user)
{
    ListenerInfo info;
    info.callback = callback;
    info.userData = user;
    lockListeners();
    const int32_t at = listeners_.indexOf(info);
    if (at >= 0)
        listeners_.removeAt(at);
    unlockListeners();
    return at >= 0;
}

void QDControlValue::clearListeners()
{
    lockListeners();
    listeners_.clear();
    unlockListeners();
}

void QDControlValue::setName(const QDString& newName) { name_ = newName; }

void QDControlValue::lockListeners()
{
    int32_t expected = 0;
    while (!listenerGuard_.compare_exchange_weak(expected, 1, std::memory_order_acquire)) {
        // A failed exchange overwrites `expected` with the value it found, so it must return to 0
        // or the next try could succeed on a held guard.
        expected = 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void QDControlValue::unlockListeners() { listenerGuard_.store(0, std::memory_order_release); }

} // namespace quendra
