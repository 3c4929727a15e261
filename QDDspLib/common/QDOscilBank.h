// QDOscilBank: a bank of table readers tuned in equal steps around a base frequency and summed
// into one output; each oscillator's amplitude and frequency offset are ramped per block.
#pragma once

#include <cstdint>

#include "QDDspBase.h"
#include "QDWaveforms.h"

namespace quendra {

class QDOscilBank : public QDDspBase {
public:
    // The bank reads the table of the given waveform type (the sine table by default).
    explicit QDOscilBank(int32_t waveformType = QDWaveforms::kSine);
    QDOscilBank(const QDOscilBank& other);
    ~QDOscilBank() override;

    QDOscilBank* clone() const override { return new QDOscilBank(*this); }
    const char* getClassName() const override { return "QDOscilBank"; }
    // Recomputes every base increment and clears offset base, position, amplitude and its step.
    void reset() override;

    // Frees the oscillators and stores count and sample rate; when active allocates count
    // oscillators, oscillator i at baseFrequency * 2^((i - count / 2) / g), g = count / divisions
    // oscillators per octave. Divisions of 0 or less count as 1, and g is at least 1.
    virtual void allocate(bool active, double sampleRate, int32_t count, double baseFrequency, int32_t divisions);
    // parameters: two doubles per oscillator (target amplitude, frequency offset in table steps
    // per sample). Writes count samples of the sum of all oscillators into output.
    virtual void process(int32_t count, const double* parameters, double* output);

private:
    struct Oscillator {
        double frequencyHz;
        double offsetBase;
        double baseIncrement; // table steps per sample
        double blockIncrement;
        int32_t position;
        double amplitudeStep;
        double amplitude;
    };

    QDOscilBank& operator=(const QDOscilBank&) = delete;

    Oscillator* oscillators_ = nullptr;
    int32_t oscillatorCount_ = 0;
    const double* table_ = nullptr; // owned by QDWaveforms
    int32_t tableLength_ = 0;
    double sampleRate_ = 0.0;
};

} // namespace quendra
