// QDResampleLooper: plays a recorded buffer (not owned) at a signed speed in buffer samples per
// output sample, with linear interpolation, looping a range [start, start + length).
//
// Forward, a position reaching the loop end continues the same distance past the loop start;
// backward, a position falling below the loop start continues the same distance before the loop
// end, so both directions stay inside [start, start + length) at any speed. A position outside the
// buffer restarts at its first sample (forward) or its last (backward). Past the last recorded
// sample and before the first there is nothing to interpolate with: the edge sample is held.
// A speed of 0 or one that is not finite gives silence.
#pragma once

#include <cstdint>

#include "QDDspBase.h"
#include "QDIRange.h"

namespace quendra {

class QDResampleLooper : public QDDspBase {
public:
    QDResampleLooper();
    QDResampleLooper(const QDResampleLooper& other);
    ~QDResampleLooper() override = default;

    QDResampleLooper* clone() const override { return new QDResampleLooper(*this); }
    const char* getClassName() const override { return "QDResampleLooper"; }
    // Play position 0.
    void reset() override;

    // Stores both; the loop becomes the whole buffer. The play position is not changed.
    void setBuffer(const double* buffer, int32_t length);
    void setLoopRange(const QDIRange& range);
    void process(double* output, int32_t count, double speed);

    double getPlayPosition() const { return playPosition_; }
    const QDIRange& getLoopRange() const { return loopRange_; }

private:
    double playPosition_ = 0.0;
    const double* buffer_ = nullptr; // not owned
    int32_t length_ = 0;
    QDIRange loopRange_;
};

} // namespace quendra
