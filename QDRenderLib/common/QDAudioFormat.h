// QDAudioFormat: how a host describes its audio buffers to the render engine, and the sample type and
// layout codes the engine understands.
#pragma once

#include <cstdint>

namespace quendra {

struct QDAudioFormat {
    // Layouts.
    static constexpr int32_t kInterleaved = 1;      // one buffer of frames
    static constexpr int32_t kBufferPerChannel = 2; // an array of channel buffer pointers
    // Sample types.
    static constexpr int32_t kUInt8 = 1; // output only
    static constexpr int32_t kInt8 = 2;
    static constexpr int32_t kInt16 = 4;
    static constexpr int32_t kInt32 = 5;
    static constexpr int32_t kFloat32 = 6;

    double hostSampleRate = 44100.0;   // rate of the host's buffers
    double engineSampleRate = 44100.0; // rate the engine renders at
    int32_t blockSize = 256;           // the host's largest block in frames (a hint)
    int32_t inputChannelCount = 2;
    int32_t inputLayout = kBufferPerChannel;
    int32_t inputSampleType = kFloat32;
    int32_t outputChannelCount = 2;
    int32_t outputLayout = kBufferPerChannel;
    int32_t outputSampleType = kFloat32;

    // Bytes per sample of a type code; 0 for a code that is no sample type.
    static int32_t bytesPerSample(int32_t sampleType)
    {
        switch (sampleType) {
        case kUInt8:
        case kInt8:
            return 1;
        case kInt16:
            return 2;
        case kInt32:
        case kFloat32:
            return 4;
        default:
            return 0;
        }
    }
};

} // namespace quendra
