/*
 * Checks the seven stored settings one by one, so a bad value is replaced without disturbing the
 * others.
 */
#include "QDAudioSettingsBounds.h"

namespace quendra {

namespace {

int within(int value, int lowest, int highest, int fallback)
{
    // An outside value is replaced, not clamped to the nearer limit: 100 channels give 2, not 64,
    // and a missing key's 0 gives 2 as well.
    return value >= lowest && value <= highest ? value : fallback;
}

} // namespace

QDAudioSettingsBounds::Settings QDAudioSettingsBounds::bounded(const Settings& stored)
{
    Settings out;
    out.inputChannels = within(stored.inputChannels, 1, kMaxChannels, kDefaultChannels);
    out.outputChannels = within(stored.outputChannels, 1, kMaxChannels, kDefaultChannels);
    // -7 becomes -1, while 99 stays 99.
    out.inputDevice = stored.inputDevice < -1 ? -1 : stored.inputDevice;
    out.outputDevice = stored.outputDevice < -1 ? -1 : stored.outputDevice;
    out.inputRateHz = within(stored.inputRateHz, kMinRateHz, kMaxRateHz, kDefaultRateHz);
    out.outputRateHz = within(stored.outputRateHz, kMinRateHz, kMaxRateHz, kDefaultRateHz);
    out.bufferFrames = within(stored.bufferFrames, 1, kMaxBufferFrames, kDefaultBufferFrames);
    return out;
}

} // namespace quendra
