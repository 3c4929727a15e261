// QDEnvFollower: instant-attack, linear-decay envelope follower of a signal's magnitude, the
// primitive behind the envelope-follower operator.
#pragma once

#include <cstdint>

#include "QDDspBase.h"

namespace quendra {

class QDEnvFollower : public QDDspBase {
public:
    static constexpr double kMaxLevel = 32768.0;

    QDEnvFollower() = default;
    QDEnvFollower(const QDEnvFollower&) = default;
    ~QDEnvFollower() override = default;

    QDEnvFollower* clone() const override { return new QDEnvFollower(*this); }
    const char* getClassName() const override { return "QDEnvFollower"; }
    // Level back to 0.
    void reset() override;

    // Stores the flag and the sample rate and clears the level; the decay is set per second
    // afterwards with setDecay.
    virtual void prepare(bool active, double sampleRate);
    // Decay per sample = decayPerSecond / sample rate (kept unchanged before a positive sample
    // rate is known).
    void setDecay(double decayPerSecond);
    // destination[i] = the level after sample i: it jumps up to |source[i]| (at most 32768) and
    // otherwise falls by the decay per sample. A NaN sample counts as silence.
    virtual void process(double* destination, const double* source, int32_t count);

private:
    double level_ = 0.0;
    double decayPerSample_ = 1.0;
    double sampleRate_ = 0.0;
};

} // namespace quendra
