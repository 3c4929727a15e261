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
    lockListeners();
    listeners.clear();
    unlockListeners();
}

QDControlValue& QDControlValue::operator=(const QDControlValue& other)
{
    if (this == &other)
        return *this;
    copyFrom(other);
    id = other.id;
    rawValue.store(other.rawValue.load(std::memory_order_relaxed), std::memory_order_relaxed);
    changeCount.store(other.changeCount.load(std::memory_order_relaxed), std::memory_order_relaxed);
    currentValue.store(other.currentValue.load(std::memory_order_relaxed), std::memory_order_relaxed);
    notifiedValue = other.notifiedValue;
    listeners = other.listeners;
    firstPoll = other.firstPoll;
    // The guard is not copied: a copy taken while the other's guard is held would stay locked.
    notificationsEnabled = other.notificationsEnabled;
    name = other.name;
    return *this;
}

QDControlValue* QDControlValue::clone() const { return new QDControlValue(*this); }

const char* QDControlValue::getClassName() const { return "QDControlValue"; }

void QDControlValue::reset()
{
    changeCount.store(0, std::memory_order_relaxed);
    firstPoll = true;
}

int64_t QDControlValue::getUniqueId() const { return 0; }

int32_t QDControlValue::encode(double value) { return qdTruncToInt32(value * 2147483647.0); }

void QDControlValue::storeValue(double value) { storeRaw(encode(value)); }

void QDControlValue::storeRaw(int32_t raw)
{
    rawValue.store(raw, std::memory_order_release);
    changeCount.fetch_add(1, std::memory_order_acq_rel);
}

int32_t QDControlValue::pollChange()
{
    const int32_t taken = changeCount.exchange(0, std::memory_order_acq_rel);
    if (taken <= 0)
        return taken;
    const double x = decode(rawValue.load(std::memory_order_acquire));
    if (firstPoll) {
        currentValue.store(x, std::memory_order_relaxed);
        firstPoll = false;
        notifyListeners();
    } else if (!(x == currentValue.load(std::memory_order_relaxed))) { // a NaN counts as different
        currentValue.store(x, std::memory_order_relaxed);
        if (std::fabs(x - notifiedValue) > kNotifyThreshold) {
            notifiedValue = x;
            notifyListeners();
        }
    }
    return taken;
}

void QDControlValue::notifyListeners()
{
    if (!notificationsEnabled)
        return;
    lockListeners();
    for (const ListenerInfo& info : listeners) {
        if (info.callback == nullptr)
            continue;
        // Each call gets its own copy, so what a listener keeps or changes never reaches the live field.
        double copy = currentValue.load(std::memory_order_relaxed);
        info.callback(info.userData, id, reinterpret_cast<uint64_t>(&copy), 0);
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
    if (listeners.indexOf(info) < 0)
        listeners.prepend(info);
    unlockListeners();
}

bool QDControlValue::removeListener(Callback callback, void* user)
{
    ListenerInfo info;
    info.callback = callback;
    info.userData = user;
    lockListeners();
    const int32_t at = listeners.indexOf(info);
    if (at >= 0)
        listeners.removeAt(at);
    unlockListeners();
    return at >= 0;
}

void QDControlValue::clearListeners()
{
    lockListeners();
    listeners.clear();
    unlockListeners();
}

void QDControlValue::setName(const QDString& newName) { name = newName; }

void QDControlValue::lockListeners()
{
    int32_t expected = 0;
    while (!listenerGuard.compare_exchange_weak(expected, 1, std::memory_order_acquire)) {
        expected = 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void QDControlValue::unlockListeners() { listenerGuard.store(0, std::memory_order_release); }

} // namespace quendra
