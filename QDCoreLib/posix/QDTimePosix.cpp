// The Linux side of the clock: system time and the local date text.
#include "QDTime.h"

#include <cstdio>
#include <ctime>

namespace quendra {

void QDTime::readSystemTime(int64_t& seconds, uint16_t& milliseconds)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    seconds = static_cast<int64_t>(now.tv_sec);
    milliseconds = static_cast<uint16_t>(now.tv_nsec / 1000000);
}

QDString QDTime::getDateString()
{
    static const char* const kWeekdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);

    // The layout of asctime, written without the locale.
    char text[64];
    std::snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n", kWeekdays[(local.tm_wday % 7 + 7) % 7],
                  kMonths[(local.tm_mon % 12 + 12) % 12], local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  1900 + local.tm_year);
    return QDString(text);
}

} // namespace quendra
