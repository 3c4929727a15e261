/*
 * Adds up a bank of wavetable oscillators. allocate spaces their frequencies around a base, and
 * process mixes them block by block, ramping each amplitude towards a target from the parameter
 * array. Position and amplitude persist in each Oscillator, so successive blocks join up. The
 * wavetable comes from QDWaveforms and is not freed here, while the oscillator array is owned.
 */
#include "QDOscilBank.h"

#include <cmath>

#include "QDMath.h"

namespace quendra {

QDOscilBank::QDOscilBank(int32_t waveformType)
{
    table_ = QDWaveforms::getInstance()->getTable(waveformType, &tableLength_);
    if (table_ == nullptr)
        table_ = QDWaveforms::getInstance()->getTable(QDWaveforms::kSine, &tableLength_);
}

// Positions and amplitudes are copied too, so the copy continues from the same point. The count
// becomes 0 when the source has no array.
QDOscilBank::QDOscilBank(const QDOscilBank& other)
    : QDDspBase(other),
      oscillatorCount_(other.oscillators_ != nullptr ? other.oscillatorCount_ : 0),
      table_(other.table_),
      tableLength_(other.tableLength_),
      sampleRate_(other.sampleRate_)
{
    if (other.oscillators_ != nullptr && oscillatorCount_ > 0) {
        oscillators_ = new Oscillator[oscillatorCount_];
        for (int32_t i = 0; i < oscillatorCount_; ++i)
            oscillators_[i] = other.oscillators_[i];
    }
}

QDOscilBank::~QDOscilBank() { delete[] oscillators_; }

void QDOscilBank::allocate(bool active, double sampleRate, int32_t count, double baseFrequency, int32_t divisions)
{
    delete[] oscillators_;
    oscillators_ = nullptr;
    oscillatorCount_ = count > 0 ? count : 0;
    sampleRate_ = sampleRate;
    if (!active || oscillatorCount_ == 0)
        return;
    oscillators_ = new Oscillator[oscillatorCount_]();
    // With 24 oscillators and 2 divisions this is 12: index 12 sits at baseFrequency, index 0 an
    // octave below it and index 23 eleven twelfths of an octave above.
    int32_t perOctave = oscillatorCount_ / (divisions > 0 ? divisions : 1);
    if (perOctave < 1)
        perOctave = 1;
    for (int32_t i = 0; i < oscillatorCount_; ++i) {
        const float distance = static_cast<float>(i) - static_cast<float>(oscillatorCount_ * 0.5);
        Oscillator& osc = oscillators_[i];
        osc.frequencyHz = baseFrequency * std::pow(2.0, static_cast<double>(distance) / perOctave);
        osc.baseIncrement = tableLength_ * osc.frequencyHz / sampleRate_;
    }
}

void QDOscilBank::reset()
{
    for (int32_t i = 0; oscillators_ != nullptr && i < oscillatorCount_; ++i) {
        Oscillator& osc = oscillators_[i];
        osc.baseIncrement = tableLength_ * osc.frequencyHz / sampleRate_;
        osc.offsetBase = 0.0;
        osc.position = 0;
        osc.amplitudeStep = 0.0;
        osc.amplitude = 0.0;
    }
}

// parameters holds two values per oscillator: the target amplitude, then a table offset spread
// over the block.
void QDOscilBank::process(int32_t count, const double* parameters, double* output)
{
    if (count <= 0 || output == nullptr)
        return;
    for (int32_t i = 0; i < count; ++i)
        output[i] = 0.0;
    if (oscillators_ == nullptr || parameters == nullptr || table_ == nullptr || tableLength_ <= 0)
        return;
    const double* table = table_;
    const int32_t length = tableLength_;
    for (int32_t k = 0; k < oscillatorCount_; ++k) {
        Oscillator& osc = oscillators_[k];
        // The step is added after each sample is written, so the target is reached as the next
        // block starts.
        osc.amplitudeStep = (parameters[2 * k] - osc.amplitude) / count;
        // An offset of 512 in a 256-sample block adds 2 table entries per sample.
        osc.blockIncrement = osc.baseIncrement + (parameters[2 * k + 1] - osc.offsetBase) / count;
        // The whole-step advance, brought into [0, length) so that negative or huge offsets
        // still read inside the table.
        int64_t advance = qdTruncToInt64(osc.blockIncrement) % length;
        // In C++ % keeps the sign of the dividend: -3 with a table of 1024 becomes 1021, which
        // reads backwards.
        if (advance < 0)
            advance += length;
        const int32_t step = static_cast<int32_t>(advance);
        int32_t position = osc.position;
        double amplitude = osc.amplitude;
        const double amplitudeStep = osc.amplitudeStep;
        for (int32_t i = 0; i < count; ++i) {
            output[i] += table[position] * amplitude;
            position += step;
            // One subtraction is enough because position and step are both below length.
            if (position >= length)
                position -= length;
            amplitude += amplitudeStep;
        }
        osc.position = position;
        osc.amplitude = amplitude;
    }
}

} // namespace quendra
