// QDPulseWidthMod: a periodic pulse that plays a waveform table over a fraction (the width) of each
// period and is silent for the rest, smoothed by a one-pole average of the last output. Three modes
// map the phase into the table:
//   1 stretched and offset: the table starts at an offset into the period and spans the width;
//   2 period locked:        the table starts with the period and spans the width;
//   3 shape modulated:      the table spans the width, read along phase^exponent where the shape
//                           parameter chooses the exponent (0.5 gives a straight read).
// The frequency input is read per sample (Hz, times a scale ramped across the block).
#pragma once

#include <cstdint>

#include "QDDspBase.h"

namespace quendra {

class QDPulseWidthMod : public QDDspBase {
public:
    static constexpr int32_t kStretchedAndOffset = 1;
    static constexpr int32_t kPeriodLocked = 2;
    static constexpr int32_t kShapeModulated = 3;

    QDPulseWidthMod() = default;
    QDPulseWidthMod(const QDPulseWidthMod&) = default;
    ~QDPulseWidthMod() override = default;

    QDPulseWidthMod* clone() const override { return new QDPulseWidthMod(*this); }
    const char* getClassName() const override { return "QDPulseWidthMod"; }
    // Phase back to 0; the smoothed output stays.
    void reset() override;

    // Stores the flag and 1 / sampleRate, then resets the phase.
    virtual void prepare(bool active, double sampleRate);
    // Table (not owned) and its length; mode 1, 2 or 3 selects the routine, any other mode keeps it.
    void setWaveform(const double* table, int32_t tableLength, int32_t mode);
    // Width and the second parameter (offset in mode 1, shape in mode 3) are limited to
    // [0.001, 1]. Without a table the pulse is silent.
    virtual void process(double* output, const double* frequencyInput, int32_t count, double startScale,
                         double endScale, double width, double offsetOrShape);

    int32_t getMode() const { return mode_; }
    double getPhase() const { return phase_; }

private:
    template <int32_t Mode>
    void render(double* output, const double* frequencyInput, int32_t count, double startScale, double scaleStep,
                double width, double parameter);
    void renderStretchedAndOffset(double* output, const double* frequencyInput, int32_t count, double startScale,
                                  double scaleStep, double width, double offset);
    void renderPeriodLocked(double* output, const double* frequencyInput, int32_t count, double startScale,
                            double scaleStep, double width);
    void renderShapeModulated(double* output, const double* frequencyInput, int32_t count, double startScale,
                              double scaleStep, double width, double shape);

    double secondsPerSample_ = 0.0;
    const double* table_ = nullptr; // owned by QDWaveforms (or the caller)
    int32_t tableLength_ = 0;
    double phase_ = 0.0; // [0, 1)
    int32_t mode_ = kPeriodLocked;
    double smoothedOutput_ = 0.0;
};

} // namespace quendra
