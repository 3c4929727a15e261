// The process clock: nanoseconds since 1970-01-01 00:00 UTC with millisecond
// resolution, minus a class-wide time base (0 unless `setTimeBase` is called). Unique
// ids of QDObject are made from it; it also gives the local date text of metadata.
#pragma once

#include "QDSmartPtr.h"
#include "QDString.h"

#include <cstdint>

namespace quendra {

class QDTime {
public:
    // Constructing a clock object sets the class-wide time base to 0.
    QDTime();

    virtual const char* getClassName() const;
    // Makes the current reading (without the old base) the new time base; the flag is
    // not used.
    virtual void setTimeBase(bool flag);
    virtual void resetTimeBase();
    virtual ~QDTime();

    // The process-wide clock object, made once on first use (also when threads race
    // for it) and kept to the end of the process.
    static QDSmartPtr<QDTime> getInstance();

    // Clock reading in nanoseconds: whole seconds times 1e9 plus the milliseconds scaled
    // in single precision, minus the time base.
    static int64_t getNanoseconds();

    // The current local date in the form of asctime, 24 characters and a newline:
    // "Wed Jun 30 21:49:08 1993\n".
    static QDString getDateString();

    // The unbased reading for a system time: seconds times 1e9 in 64-bit arithmetic plus
    // milliseconds times 1e9 taken to single precision and multiplied there by 0.001
    // (1 ms gives 1,000,000; 999 ms a multiple of 64 near 999,000,000).
    static int64_t nanosecondsFromSystemTime(int64_t seconds, uint16_t milliseconds);

private:
    // The system time as whole seconds since 1970 (UTC) and milliseconds 0..999.
    static void readSystemTime(int64_t& seconds, uint16_t& milliseconds);
    static int64_t readUnbasedNanoseconds();
};

} // namespace quendra
