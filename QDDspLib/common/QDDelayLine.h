// QDDelayLine: a ring of doubles with a variable delay that changes by a 256-sample cross-fade
// instead of a jump.
//
// Positions. The write position receives each input sample; the read position trails it by the
// delay, so with the per-sample order (write, then read) a read position d behind the write position
// gives a delay of d samples. `setDelay` (fraction of the ring length) rounds up to a whole delay of
// 1 to L - 1 samples (L the ring length) and moves the read position there; for the next 256
// samples the output fades linearly from the previous read position to the new one. A request
// arriving during a fade waits and is applied when that fade ends.
//
// Block path. When not fading and the delay is at least twice the block, the block is read out
// before it is written (two contiguous copies at most each); that gives the same samples as the
// per-sample path. Before `setMaxLength` there is no ring and the output is silence.
#pragma once

#include <cstdint>

#include "QDDspBase.h"
#include "QDZeroedArray.h"

namespace quendra {

class QDDelayLine : public QDDspBase {
public:
    static constexpr int32_t kMinimumLength = 5;
    static constexpr int32_t kCrossFadeSamples = 256;

    // Allocates room for capacity samples (at least kMinimumLength), all zero.
    explicit QDDelayLine(int32_t capacity);
    // A copy owns storage of its own holding the same samples.
    QDDelayLine(const QDDelayLine& other);
    ~QDDelayLine() override;

    QDDelayLine* clone() const override { return new QDDelayLine(*this); }
    const char* getClassName() const override { return "QDDelayLine"; }
    // Zeroes the ring; write position 0, read position 1 (a delay of L - 1), no fade.
    void reset() override;

    // Drops a pending delay; ring length = length limited to [5, capacity]; with the clear flag the
    // whole storage is zeroed. Positions that the new length no longer holds restart as after
    // `reset` (without clearing).
    virtual void setMaxLength(bool clear, int32_t length);
    virtual void process(int32_t count, const double* source, double* destination);
    // Fraction of the ring length in [0, 1] (NaN gives 0).
    virtual void setDelay(double fraction);

    int32_t getCapacity() const { return capacity_; }
    int32_t getRingLength() const { return ringLength_; }
    int32_t getDelay() const { return delay_; }
    bool isCrossFading() const { return crossFading_; }
    double getPendingDelay() const { return pendingDelay_; }

private:
    void processPerSample(int32_t count, const double* source, double* destination);
    void processBlock(int32_t count, const double* source, double* destination);
    void restartPositions();
    // Zeroes the first `length` samples of the storage, writing only what processing has written.
    void clearStorage(int32_t length);

    int32_t capacity_;
    int32_t ringLength_ = 0;
    int32_t delay_ = 0;
    int32_t previousReadPosition_ = 0;
    int32_t readPosition_ = 0;
    int32_t crossFadeSamplesLeft_ = 0;
    double crossFadeGain_ = 0.0;
    QDZeroedArray<double> storage_; // made zeroed by the system: a new line writes nothing through it
    int32_t writtenLength_ = 0;     // the storage reads zero from here on: clearing stops here
    int32_t writePosition_ = 1;
    bool crossFading_ = false;
    double pendingDelay_ = -1.0;
};

} // namespace quendra
