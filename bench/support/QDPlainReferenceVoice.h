// The yardstick for the reference voice: the same work as one voice of the reference patch written
// as one plain C++ loop per voice and block, the way a hand-written synthesiser would do it. A saw
// read from the shared waveform table at a phase increment fixed per note, a low-pass biquad in
// transposed direct form II with coefficients computed once per block (only when the cutoff moves),
// linear ADSR envelopes stepped per sample, and a gain per channel into two channels. Variant
// kEnvelope steps a second envelope per sample and takes the cutoff from its value at the block's
// first sample, as the patch reads its cutoff input.
#pragma once

#include "QDReferenceVoices.h"
#include "QDRendererTestPatches.h"
#include "QDWaveforms.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace quendra::bench {

class QDPlainReferenceVoices {
public:
    explicit QDPlainReferenceVoices(QDReferenceCutoff cutoff, int32_t voiceCount = QDReferenceSchedule::kVoices)
        : sweepsCutoff_(cutoff == QDReferenceCutoff::kEnvelope), voices_(static_cast<size_t>(voiceCount))
    {
        table_ = QDWaveforms::getInstance()->getTable(QDWaveforms::kSawtooth, &tableLength_);
        for (size_t v = 0; v < voices_.size(); ++v) {
            // A constant-power pan position per voice, spread across the field.
            const double pan = (static_cast<double>(v) + 0.5) / static_cast<double>(voices_.size());
            voices_[v].leftGain = std::sqrt(1.0 - pan);
            voices_[v].rightGain = std::sqrt(pan);
            voices_[v].cutoffHz = -1.0;
        }
    }

    bool isReady() const { return table_ != nullptr && tableLength_ > 0; }

    // Delivers the schedule's notes of block `block`, then renders every voice into the two
    // channels (cleared first).
    void renderBlock(int32_t block, double* left, double* right)
    {
        constexpr int32_t n = QDReferenceSchedule::kBlockLength;
        for (int32_t i = 0; i < n; ++i) {
            left[i] = 0.0;
            right[i] = 0.0;
        }
        for (size_t v = 0; v < voices_.size(); ++v) {
            Voice& voice = voices_[v];
            int32_t key = 0;
            const int32_t event = QDReferenceSchedule::eventAt(static_cast<int32_t>(v), block, &key);
            if (event > 0) {
                voice.increment = tableLength_ * 440.0 * std::exp2((key - 69) / 12.0) / kRate;
                voice.amplitude.start();
                voice.sweep.start();
            } else if (event < 0) {
                voice.amplitude.release();
                voice.sweep.release();
            }
            renderVoice(voice, left, right, n);
        }
    }

private:
    static constexpr double kRate = QDReferenceSchedule::kSampleRateHz;

    // Linear attack to 1, decay to the sustain level, release to 0 (the envelope operator's defaults).
    struct Envelope {
        enum Stage { kIdle, kAttack, kDecay, kSustain, kRelease };
        static constexpr double kAttackSeconds = 0.02;
        static constexpr double kDecaySeconds = 0.1;
        static constexpr double kReleaseSeconds = 0.5;
        static constexpr double kSustainLevel = 0.5;

        Stage stage = kIdle;
        double level = 0.0;
        double releaseStep = 0.0;

        void start() { stage = kAttack; }
        void release()
        {
            stage = kRelease;
            releaseStep = level / (kReleaseSeconds * kRate);
        }
        double next()
        {
            switch (stage) {
            case kAttack:
                level += 1.0 / (kAttackSeconds * kRate);
                if (level >= 1.0) {
                    level = 1.0;
                    stage = kDecay;
                }
                break;
            case kDecay:
                level -= (1.0 - kSustainLevel) / (kDecaySeconds * kRate);
                if (level <= kSustainLevel) {
                    level = kSustainLevel;
                    stage = kSustain;
                }
                break;
            case kRelease:
                level -= releaseStep;
                if (level <= 0.0) {
                    level = 0.0;
                    stage = kIdle;
                }
                break;
            default:
                break;
            }
            return level;
        }
    };

    struct Voice {
        double phase = 0.0;
        double increment = 0.0;
        double z1 = 0.0, z2 = 0.0;
        double b0 = 0.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double cutoffHz = 0.0;
        double leftGain = 0.0, rightGain = 0.0;
        Envelope amplitude;
        Envelope sweep;
    };

    // RBJ low-pass coefficients, normalised by a0.
    static void setLowPass(Voice& voice, double cutoffHz)
    {
        const double w0 = 2.0 * 3.141592653589793 * cutoffHz / kRate;
        const double c = std::cos(w0);
        const double alpha = std::sin(w0) / (2.0 * kQDReferenceQ);
        const double a0 = 1.0 + alpha;
        voice.b0 = (1.0 - c) * 0.5 / a0;
        voice.b1 = (1.0 - c) / a0;
        voice.b2 = voice.b0;
        voice.a1 = -2.0 * c / a0;
        voice.a2 = (1.0 - alpha) / a0;
        voice.cutoffHz = cutoffHz;
    }

    void renderVoice(Voice& voice, double* left, double* right, int32_t n)
    {
        const double cutoffHz = sweepsCutoff_ ? kQDReferenceCutoffBaseHz + kQDReferenceCutoffDepthHz * voice.sweep.level
                                              : kQDReferenceCutoffHz;
        if (cutoffHz != voice.cutoffHz)
            setLowPass(voice, cutoffHz);
        const double* table = table_;
        const double length = tableLength_;
        const double increment = voice.increment;
        const double b0 = voice.b0, b1 = voice.b1, b2 = voice.b2, a1 = voice.a1, a2 = voice.a2;
        const double leftGain = voice.leftGain, rightGain = voice.rightGain;
        const bool sweeps = sweepsCutoff_;
        double phase = voice.phase;
        double z1 = voice.z1;
        double z2 = voice.z2;
        for (int32_t i = 0; i < n; ++i) {
            const double x = table[static_cast<int32_t>(phase)];
            phase += increment;
            if (phase >= length)
                phase -= length;
            const double y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            const double s = y * voice.amplitude.next();
            if (sweeps)
                voice.sweep.next();
            left[i] += s * leftGain;
            right[i] += s * rightGain;
        }
        voice.phase = phase;
        voice.z1 = z1;
        voice.z2 = z2;
    }

    bool sweepsCutoff_;
    const double* table_ = nullptr; // owned by QDWaveforms
    int32_t tableLength_ = 0;
    std::vector<Voice> voices_;
};

} // namespace quendra::bench
