// QDPowerFollower: scales a signal so that its energy follows the energy of a reference signal,
// with the gain measured on one block applied (ramped) over the next.
#pragma once

#include <cstdint>

#include "QDDspBase.h"

namespace quendra {

class QDPowerFollower : public QDDspBase {
public:
    QDPowerFollower() = default;
    QDPowerFollower(const QDPowerFollower&) = default;
    ~QDPowerFollower() override = default;

    QDPowerFollower* clone() const override { return new QDPowerFollower(*this); }
    const char* getClassName() const override { return "QDPowerFollower"; }
    // Both gains back to 1.
    void reset() override;
    // Resets; the flag itself is not stored.
    void setActive(bool active) override;

    // Scales buffer by a gain ramped from the previous to the current gain, then measures the new
    // gain sqrt(reference energy / unscaled buffer energy) (1.0 for a silent buffer or a
    // measurement that is not finite).
    void process(double* buffer, const double* reference, int32_t count);

private:
    double previousGain_ = 1.0;
    double currentGain_ = 1.0;
};

} // namespace quendra
