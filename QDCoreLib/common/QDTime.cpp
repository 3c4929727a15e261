#include "QDTime.h"

#include <atomic>

namespace quendra {

namespace {

// Class-wide time base in nanoseconds; written by construction and `setTimeBase`, read
// by every thread that takes a clock reading.
std::atomic<int64_t> gTimeBase{0};

} // namespace

QDTime::QDTime() { gTimeBase.store(0, std::memory_order_relaxed); }

QDTime::~QDTime() = default;

const char* QDTime::getClassName() const { return "QDTime"; }

void QDTime::setTimeBase(bool /*flag*/) { gTimeBase.store(readUnbasedNanoseconds(), std::memory_order_relaxed); }

void QDTime::resetTimeBase() { setTimeBase(true); }

QDSmartPtr<QDTime> QDTime::getInstance()
{
    // Made once, even when threads race for it, and never released: threads of an
    // unloading plug-in may still read the clock while static destructors run.
    static QDSmartPtr<QDTime>* const instance = new QDSmartPtr<QDTime>(new QDTime());
    return *instance;
}

int64_t QDTime::readUnbasedNanoseconds()
{
    int64_t seconds = 0;
    uint16_t milliseconds = 0;
    readSystemTime(seconds, milliseconds);
    return nanosecondsFromSystemTime(seconds, milliseconds);
}

int64_t QDTime::nanosecondsFromSystemTime(int64_t seconds, uint16_t milliseconds)
{
    const uint64_t secondsPart = static_cast<uint64_t>(seconds) * 1000000000u;
    // The float product stays far inside the 64-bit range for any 16-bit count.
    const float scaled = static_cast<float>(static_cast<int64_t>(milliseconds) * 1000000000LL) * 0.001f;
    const uint64_t millisecondPart = static_cast<uint64_t>(static_cast<int64_t>(scaled));
    return static_cast<int64_t>(secondsPart + millisecondPart);
}

int64_t QDTime::getNanoseconds()
{
    const uint64_t reading = static_cast<uint64_t>(readUnbasedNanoseconds());
    return static_cast<int64_t>(reading - static_cast<uint64_t>(gTimeBase.load(std::memory_order_relaxed)));
}

} // namespace quendra
