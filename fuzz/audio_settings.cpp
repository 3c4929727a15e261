// The standalone program's stored audio settings: seven integers as the settings store hands them
// over (the input's bytes, little-endian, missing bytes as 0). Whatever they hold, what reaches the
// audio library lies within its bounds, an in-range value is kept as stored, and bounding twice
// changes nothing.
#include "QDAudioSettingsBounds.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using quendra::QDAudioSettingsBounds;
    int32_t values[7] = {};
    std::memcpy(values, data, size < sizeof values ? size : sizeof values);
    QDAudioSettingsBounds::Settings stored;
    stored.inputChannels = values[0];
    stored.outputChannels = values[1];
    stored.inputDevice = values[2];
    stored.outputDevice = values[3];
    stored.inputRateHz = values[4];
    stored.outputRateHz = values[5];
    stored.bufferFrames = values[6];
    const QDAudioSettingsBounds::Settings b = QDAudioSettingsBounds::bounded(stored);
    const auto channelsOk = [](int n) { return n >= 1 && n <= QDAudioSettingsBounds::kMaxChannels; };
    const auto rateOk = [](int r) {
        return r >= QDAudioSettingsBounds::kMinRateHz && r <= QDAudioSettingsBounds::kMaxRateHz;
    };
    const auto bufferOk = [](int n) { return n >= 1 && n <= QDAudioSettingsBounds::kMaxBufferFrames; };
    if (!channelsOk(b.inputChannels) || !channelsOk(b.outputChannels) || !rateOk(b.inputRateHz)
        || !rateOk(b.outputRateHz) || !bufferOk(b.bufferFrames) || b.inputDevice < -1 || b.outputDevice < -1)
        std::abort();
    if ((channelsOk(stored.inputChannels) && b.inputChannels != stored.inputChannels)
        || (rateOk(stored.outputRateHz) && b.outputRateHz != stored.outputRateHz)
        || (bufferOk(stored.bufferFrames) && b.bufferFrames != stored.bufferFrames)
        || (stored.outputDevice >= -1 && b.outputDevice != stored.outputDevice))
        std::abort();
    const QDAudioSettingsBounds::Settings again = QDAudioSettingsBounds::bounded(b);
    if (std::memcmp(&again, &b, sizeof b) != 0)
        std::abort();
    return 0;
}
