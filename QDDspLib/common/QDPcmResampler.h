// QDPcmResampler: sample-rate conversion by linear interpolation.
//
// Streaming (`processStream`): the source arrives in blocks of any length. The stream position p is
// measured from the first sample of the block at hand; the last sample consumed from the previous
// block sits at -1, so outputs at -1 <= p < 0 interpolate between that kept sample and the block's
// first. An output at p >= 0 needs source samples floor(p) and floor(p) + 1. The call produces
// while it has both neighbours and room for output, then consumes the samples that lie wholly
// behind p (never more than it was given), keeps the last consumed one, and moves p back by the
// consumed count. Every call with a source sample and room for one output produces or consumes
// something, so a caller looping until its output is full always finishes.
//
// One-shot (`resample`, `resampleWithGain`): reads a source block from a stored position; when the
// read would pass the end of the source (or the position or step is not usable) it outputs silence
// and stays where it is.
#pragma once

#include <cstdint>

#include "QDDspBase.h"

namespace quendra {

class QDPcmResampler : public QDDspBase {
public:
    QDPcmResampler() = default;
    QDPcmResampler(const QDPcmResampler&) = default;
    ~QDPcmResampler() override = default;

    QDPcmResampler* clone() const override { return new QDPcmResampler(*this); }
    const char* getClassName() const override { return "QDPcmResampler"; }
    // Position 0, last source sample 0, stream position -1.
    void reset() override;
    // Position 0; the flag is not stored.
    void setActive(bool active) override;

    virtual void setPosition(double position);
    // Writes at most maxOutputCount samples from sourceCount source samples at `step` source
    // samples per output. A step that is NaN, infinite or negative counts as 0.
    void processStream(double* destination, const double* source, int32_t maxOutputCount, int32_t sourceCount,
                       int32_t& consumed, int32_t& produced, double step);
    // `count` outputs from the stored position; advance = how far the position moved; the flag is
    // set to 0.
    virtual void resample(double* destination, const double* source, int32_t count, int32_t sourceLength, double step,
                          double& advance, int32_t& flag);
    // As `resample`, each output multiplied by a gain ramping from startGain by
    // (endGain - startGain) / count per sample.
    virtual void resampleWithGain(double* destination, const double* source, int32_t count, int32_t sourceLength,
                                  double step, double startGain, double endGain, double& advance, int32_t& flag);

    double getPosition() const { return position_; }
    double getStreamPosition() const { return streamPosition_; }
    double getLastSourceSample() const { return lastSourceSample_; }

private:
    bool readsInside(int32_t count, int32_t sourceLength, double step) const;

    double position_ = 0.0;
    double lastSourceSample_ = 0.0;
    double streamPosition_ = -1.0;
};

} // namespace quendra
