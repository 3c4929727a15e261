// The bounds of the standalone program's stored audio settings: every value read from the settings
// store is checked from below and from above before it reaches the audio library, and one outside its
// range takes its default. Plain C++, so that its fuzz target needs neither JUCE nor PortAudio.
#pragma once

#include <cstdint>

namespace quendra {

class QDAudioSettingsBounds {
public:
    static constexpr int kDefaultChannels = 2;
    static constexpr int kMaxChannels = 64; // beyond any device the audio library lists
    static constexpr int kDefaultRateHz = 44100;
    static constexpr int kMinRateHz = 1000;
    static constexpr int kMaxRateHz = 768000; // four times the highest probed rate
    static constexpr int kDefaultBufferFrames = 128;
    static constexpr int kMaxBufferFrames = 16384;

    // The seven stored values as read (a missing key reads 0).
    struct Settings {
        int inputChannels = 0;
        int outputChannels = 0;
        int inputDevice = 0;
        int outputDevice = 0;
        int inputRateHz = 0;
        int outputRateHz = 0;
        int bufferFrames = 0;
    };

    // Channel counts 1..kMaxChannels, rates kMinRateHz..kMaxRateHz and buffer sizes 1..kMaxBufferFrames
    // are kept; any other value takes its default. A device index below -1 becomes -1 (the default
    // device); a larger one is kept, since the device list finds no such device and falls back itself.
    static Settings bounded(const Settings& stored);
};

} // namespace quendra
