// QDNoiseGenerator: white noise, a bounded random walk (brown noise), and random values held or
// interpolated over segments of a given duration. Every generator draws from the process-wide
// QDRandom, so a seeded QDRandom makes the output repeatable.
//
// Segments: `process` picks a new random target whenever its segment counter runs out; the segment
// length is the duration input (milliseconds, first sample of the block) times the duration scale.
// Without interpolation the output holds the target; with it the current value walks to the target
// in equal steps. The counter runs across blocks; `reset` does not restart it.
#pragma once

#include <cstdint>

#include "QDDspBase.h"

namespace quendra {

class QDRandom;

class QDNoiseGenerator : public QDDspBase {
public:
    static constexpr int32_t kWhite = 1; // any other type is brown

    QDNoiseGenerator();
    QDNoiseGenerator(const QDNoiseGenerator& other);
    ~QDNoiseGenerator() override = default;

    QDNoiseGenerator* clone() const override { return new QDNoiseGenerator(*this); }
    const char* getClassName() const override { return "QDNoiseGenerator"; }
    // Current and target values back to 0; the segment counter and step stay.
    void reset() override;

    // Stores the sample rate (the flag is not stored) and sets current and target values to 0.
    virtual void prepare(bool active, double sampleRate);
    virtual void setNoiseType(int32_t type);
    virtual void setInterpolate(bool interpolate);
    // Random values at a rate: only durationInput[0] (milliseconds) and stepInput[0] (brown step
    // size) are read. A segment length that is not a number, infinite, negative or below one sample
    // gives one sample; one beyond the 32-bit range is limited to it.
    virtual void process(double* output, const double* durationInput, const double* stepInput, double stepScale,
                         int32_t count, double durationScale);
    // output[i] = uniform value in [-1, 1].
    virtual void fillWhite(double* output, int32_t count);
    // buffer[i] += uniform value in [-amplitude, amplitude].
    virtual void addWhite(double* buffer, double amplitude, int32_t count);
    // One random-walk step per sample; stepInput[i] is limited to [-32768, 32768] (NaN gives the
    // lower bound) and scaled by stepScale; the walk is folded back into [-1, 1].
    virtual void processBrown(double* output, const double* stepInput, double stepScale, int32_t count);

    int32_t getNoiseType() const { return noiseType_; }
    bool getInterpolate() const { return interpolate_; }

private:
    double nextBrown(double from, double step);

    int32_t noiseType_ = kWhite;
    bool interpolate_ = false;
    double currentValue_ = 0.0;
    double targetValue_ = 0.0;
    int32_t samplesLeft_ = 1;
    double step_ = 1.0;
    double sampleRate_ = 44100.0;
    double samplesPerMillisecond_ = 1.0;
    QDRandom* random_ = nullptr; // process-wide, not owned
};

} // namespace quendra
