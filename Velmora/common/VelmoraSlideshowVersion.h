// The version number of the footer's slideshow, as a server announces it and as it is stored under
// "qd_spam_version". No JUCE: the server's answer is outside data and is read here alone.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quendra {

class VelmoraSlideshowVersion {
public:
    // Versions above this count as 0, announced and stored alike.
    static constexpr int kMaximum = 1000000;
    // At most this many bytes of an answer are read (a version is a short decimal text).
    static constexpr size_t kMaximumAnswerBytes = 64;

    // The version an answer announces: its leading decimal integer (blanks and a sign allowed before
    // it; 0 when there is none), capped. Only the first kMaximumAnswerBytes bytes count.
    static int parse(const char* text, size_t length);
    // A version above kMaximum counts as 0; one below the int range is the int range's lowest.
    static int cap(int64_t version);
};

} // namespace quendra
