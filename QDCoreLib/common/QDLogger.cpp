#include "QDLogger.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace quendra {

namespace {

// Set by `open`, read by every logging thread. A stream replaced by a later `open` is
// left open, because another thread may still be writing to it.
std::atomic<std::FILE*> gLogStream{nullptr};
std::atomic<bool> gEnabled{false};

} // namespace

void QDLogger::open()
{
    std::FILE* stream = std::fopen("qd_log.txt", "w");
    if (stream == nullptr)
        stream = stdout;
    gLogStream.store(stream, std::memory_order_release);
    gEnabled.store(true, std::memory_order_release);
}

bool QDLogger::isEnabled() { return gEnabled.load(std::memory_order_acquire); }

void QDLogger::log(const char* category, const char* context, const char* format, ...)
{
    if (!gEnabled.load(std::memory_order_acquire))
        return;
    std::FILE* stream = gLogStream.load(std::memory_order_acquire);

    if (context != nullptr && context[0] != '\0')
        std::fprintf(stream, "[%s] %s ", category != nullptr ? category : "", context);

    if (format != nullptr && format[0] != '\0') {
        char text[2048];
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(text, sizeof text, format, arguments);
        va_end(arguments);
        std::fprintf(stream, "%s\n", text);
    } else {
        std::fputs("\n", stream);
    }
    std::fflush(stream);
}

} // namespace quendra
