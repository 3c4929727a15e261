/*
 * Scales a block in place while measuring it, so a correction takes effect one block after its
 * measurement.
 */
#include "QDPowerFollower.h"

#include <cmath>

namespace quendra {

void QDPowerFollower::reset()
{
    previousGain_ = 1.0;
    currentGain_ = 1.0;
}

void QDPowerFollower::setActive(bool) { reset(); }

void QDPowerFollower::process(double* buffer, const double* reference, int32_t count)
{
    if (count <= 0)
        return;
    const double step = (currentGain_ - previousGain_) / count;
    double gain = previousGain_;
    double referenceEnergy = 0.0;
    double inputEnergy = 0.0;
    for (int32_t i = 0; i < count; ++i) {
        const double x = buffer[i];
        referenceEnergy += reference[i] * reference[i];
        inputEnergy += x * x;
        buffer[i] = x * gain;
        gain += step;
    }
    // The next ramp starts where this one ended, which keeps the gain continuous. From gains of 1,
    // energies 4 (reference) and 1 (input) make it run from 1 to 2.
    previousGain_ = currentGain_;
    double next = 1.0;
    if (inputEnergy != 0.0) {
        next = std::sqrt(referenceEnergy / inputEnergy);
        if (!std::isfinite(next))
            next = 1.0;
    }
    currentGain_ = next;
}

} // namespace quendra
