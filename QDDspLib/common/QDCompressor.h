// QDCompressor: look-ahead peak compressor working in blocks of 32 samples. The output lags the
// input by one block, so a loud block lowers the gain of the block before it; the reduction is
// held and released linearly over the roll-off time.
//
// State between blocks is the divisor d (output gain = level / d at the end of a ramp, d >= 1),
// the relative peak of the previous block, and a release counter. Per block, with peak p:
// r = level - threshold + p; when r or the previous r exceeds 1, or a release is running, the
// divisor moves to the larger of r and the previous r (or continues the release) and the block
// being output ramps its gain from 1/d(before) to level/d(after). When a release has brought the
// divisor down to 1 it ends there and the gain ramps back to level.
//
// With the fast paths on, the blocks of one call are written without copying each of them first: their
// gains are decided in order, then the blocks are written from the last to the first.
//
// A compressor that holds no reduction (divisor 1, no release, previous relative peak at most 1) and
// meets no block whose peak would engage it passes the call's whole blocks through one block late:
// one peak pass over the call and one move, instead of four passes per 32-sample block.
#pragma once

#include <cstdint>

#include "QDDspBase.h"
#include "QDMath.h"

namespace quendra {

class QDCompressor : public QDDspBase {
public:
    static constexpr int32_t kBlockLength = 32;

    QDCompressor();
    QDCompressor(const QDCompressor&) = default;
    ~QDCompressor() override = default;

    QDCompressor* clone() const override { return new QDCompressor(*this); }
    const char* getClassName() const override { return "QDCompressor"; }
    // Clears the previous peak, the release and both blocks; the divisor stays.
    void reset() override;

    // Stores the sample rate, recomputes threshold and roll-off, resets, then stores the flag.
    virtual void prepare(bool active, double sampleRate);
    virtual void setRollOffTime(double seconds);
    // Threshold as a factor of the level (0.8 by default).
    virtual void setThreshold(double factor);
    virtual void setLevel(double level);
    // In place; count is a multiple of 32 (a shorter trailing part is left unchanged).
    virtual void process(double* buffer, int32_t count);

    // As `process` followed by adding the processed buffer into each of the `destinationCount`
    // destinations, with the same samples; the buffer may be left unprocessed. An idle compressor
    // adds the delayed samples straight from where they lie, without moving them first.
    void processAndAdd(double* buffer, int32_t count, double* const* destinations, int32_t destinationCount);

    // True when `other` holds the same settings and running state, bit for bit: fed the same samples,
    // both then write the same samples. Channels fed one signal can then share one compressor's work.
    bool hasSameState(const QDCompressor& other) const;
    // Takes the settings and running state of `other` (not its active flag).
    void copyStateFrom(const QDCompressor& other);

private:
    void recomputeRollOff();
    // Moves the running state on by one 32-sample block of peak `peak` and answers the gain ramp of
    // the block going out (start gain, step per sample).
    void nextBlockGain(double peak, double* startGain, double* gainStep);
    // Whole 32-sample blocks (`whole` samples) in place, without a copy of every block.
    void processWholeBlocks(double* buffer, int32_t whole);
    // Whole 32-sample blocks (`whole` samples) as `processWholeBlocks` would process them, added into
    // the destinations instead of written back.
    void addProcessedBlocks(const double* buffer, int32_t whole, double* const* destinations, int32_t destinationCount);
    // The pass-through of an idle compressor over `whole` samples (a multiple of 32); false, having
    // changed nothing, when some block would engage it.
    bool passThroughIdle(double* buffer, int32_t whole);
    // Whether a call of `whole` samples (a multiple of 32) leaves an idle compressor idle, passing
    // it through under a gain of exactly 1; then the relative peak of its last block in *lastPeak.
    bool staysIdle(const double* buffer, int32_t whole, double* lastPeak) const;

    double effectiveThreshold_ = qdSingle(0.8f);
    double thresholdFactor_ = qdSingle(0.8f);
    double level_ = 1.0;
    double sampleRate_ = 0.0;
    double rollOffSeconds_ = qdSingle(0.1f);
    double rollOffBlocks_ = 0.0; // whole number of 32-sample blocks
    double blocksLeft_ = 0.0;
    double releaseStep_ = 0.0;
    double delayedBlock_[kBlockLength] = {};
    double currentBlock_[kBlockLength] = {};
    double divisor_ = 1.0;
    double previousRelativePeak_ = 1.0;
};

} // namespace quendra
