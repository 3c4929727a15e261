// Process-wide diagnostic text log, off until opened. Each call writes one line:
// "[CATEGORY] context " followed by the formatted text. Never call it from the audio
// thread: it formats and writes to a file.
#pragma once

namespace quendra {

class QDLogger {
public:
    // Creates (or truncates) "qd_log.txt" in the current directory, falling back to the
    // standard output when the file cannot be created, and switches logging on.
    static void open();

    // Writes one line while logging is on; returns at once otherwise. A null or empty
    // context writes no header, a null or empty format an empty line after it. The text
    // is cut to 2047 characters.
    static void log(const char* category, const char* context, const char* format, ...)
        __attribute__((format(printf, 3, 4)));

    // True once `open` has run. Lets callers skip building a context text.
    static bool isEnabled();
};

} // namespace quendra
