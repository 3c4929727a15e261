#include "QDEnvFollower.h"

#include <cmath>

namespace quendra {

void QDEnvFollower::reset() { level_ = 0.0; }

void QDEnvFollower::prepare(bool active, double sampleRate)
{
    // The decay per sample is left as it is: it is already per sample, and the owner sets it
    // from its per-second value right after preparing.
    setActive(active);
    sampleRate_ = sampleRate;
    level_ = 0.0;
}

void QDEnvFollower::setDecay(double decayPerSecond)
{
    if (!(sampleRate_ > 0.0))
        return;
    const double perSample = decayPerSecond / sampleRate_;
    if (std::isfinite(perSample))
        decayPerSample_ = perSample;
}

void QDEnvFollower::process(double* destination, const double* source, int32_t count)
{
    double level = level_;
    const double decay = decayPerSample_;
    for (int32_t i = 0; i < count; ++i) {
        double a = std::fabs(source[i]);
        if (a != a)
            a = 0.0;
        if (level <= a)
            level = (a < kMaxLevel) ? a : kMaxLevel;
        else
            level -= decay;
        destination[i] = level;
    }
    level_ = level;
}

} // namespace quendra
