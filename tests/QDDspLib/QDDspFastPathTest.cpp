// The block fast paths of the DSP primitives against their general paths: each case renders the same
// blocks from fresh objects with the fast paths on and off and needs the same samples (signed zeros
// aside), over sequences that enter the fast path, leave it and come back.
#include "QDBiquadFilter.h"
#include "QDCompressor.h"
#include "QDFastPathTestUtils.h"
#include "QDOscillator.h"
#include "QDSignalSmoother.h"
#include "QDWaveforms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace quendra;

namespace {

constexpr int32_t kBlock = 256;
constexpr double kRate = 44100.0;

void append(std::vector<double>& all, const std::vector<double>& block)
{
    all.insert(all.end(), block.begin(), block.end());
}

std::vector<double> constantBlock(double value) { return std::vector<double>(kBlock, value); }

std::vector<double> sineBlock(double amplitude, double frequencyHz, int32_t blockIndex)
{
    std::vector<double> block(kBlock);
    for (int32_t i = 0; i < kBlock; ++i)
        block[static_cast<size_t>(i)] =
            amplitude * std::sin(6.283185307179586 * frequencyHz * (blockIndex * kBlock + i) / kRate);
    return block;
}

} // namespace

// Constant input settles the value within a block; the next constant blocks are filled at once, a step
// or a ramp leaves the fast path, and a NaN never takes it (the value is cleared after the block).
TEST(QDDspFastPaths, SignalSmootherSettledOnConstantInput)
{
    const auto [fast, general] = qdRenderBothPaths([] {
        QDSignalSmoother smoother;
        smoother.setCoefficient(0.3);
        std::vector<double> all;
        const double levels[] = {1.0, 1.0, 1.0, -0.0, 0.0, 440.0, 440.0, 440.0, 1.0e-300, 1.0e-300, 7.5, 7.5};
        for (double level : levels) {
            std::vector<double> block = constantBlock(level);
            smoother.processInPlace(block.data(), kBlock);
            append(all, block);
        }
        std::vector<double> ramp = sineBlock(2.0, 100.0, 0);
        std::vector<double> out(kBlock);
        smoother.process(out.data(), ramp.data(), kBlock);
        append(all, out);
        for (double level : {std::numeric_limits<double>::quiet_NaN(), 3.0, 3.0, 3.0}) {
            std::vector<double> block = constantBlock(level);
            smoother.processInPlace(block.data(), kBlock);
            append(all, block);
        }
        return all;
    });
    EXPECT_TRUE(qdSameSamples(fast, general));
}

// Quiet calls pass through one 32-sample block late; a loud block engages the compressor, which then
// releases over its roll-off and goes idle again; a loud sample in the last block of a call, a NaN
// sample, a call of a length that is not a multiple of 32 and calls longer than a block as well.
TEST(QDDspFastPaths, CompressorIdleAndEngaged)
{
    const auto [fast, general] = qdRenderBothPaths([] {
        QDCompressor compressor;
        compressor.setRollOffTime(0.05);
        compressor.setThreshold(0.5);
        compressor.prepare(true, kRate);
        std::vector<double> all;
        for (int32_t b = 0; b < 40; ++b) {
            const double amplitude = (b == 3 || b == 20) ? 2.0 : 0.3;
            std::vector<double> block = sineBlock(amplitude, 220.0, b);
            if (b == 12)
                block[250] = 1.5; // only the last 32-sample block of the call would engage it
            if (b == 30)
                block[17] = std::numeric_limits<double>::quiet_NaN();
            const int32_t n = b == 35 ? 100 : kBlock;
            compressor.process(block.data(), n);
            append(all, block);
        }
        // Calls longer than a block: loud and quiet stretches that cross every eight 32-sample blocks.
        for (int32_t b = 40; b < 46; ++b) {
            std::vector<double> call = sineBlock(b % 2 == 0 ? 2.5 : 0.2, 220.0, b);
            const std::vector<double> more = sineBlock(b % 3 == 0 ? 0.1 : 1.8, 330.0, b);
            call.insert(call.end(), more.begin(), more.end());
            compressor.process(call.data(), b == 43 ? 416 : 2 * kBlock);
            all.insert(all.end(), call.begin(), call.end());
        }
        return all;
    });
    EXPECT_TRUE(qdSameSamples(fast, general));
}

// The compressor's output added into one, two or three channels that already hold a signal: quiet
// calls add the delayed samples where they lie, loud ones engage and release the compressor, and a
// call of a length that is not a multiple of 32 adds its trailing part unprocessed.
TEST(QDDspFastPaths, CompressorAddsIntoChannels)
{
    for (int32_t channels = 1; channels <= 3; ++channels) {
        const auto [fast, general] = qdRenderBothPaths([channels] {
            QDCompressor compressor;
            compressor.setRollOffTime(0.05);
            compressor.setThreshold(0.5);
            compressor.prepare(true, kRate);
            std::vector<double> all;
            for (int32_t b = 0; b < 30; ++b) {
                std::vector<double> block = sineBlock((b == 4 || b == 18) ? 2.0 : 0.3, 220.0, b);
                if (b == 10)
                    block[250] = 1.5; // only the last 32-sample block of the call would engage it
                std::vector<std::vector<double>> outputs;
                std::vector<double*> destinations;
                for (int32_t c = 0; c < channels; ++c)
                    outputs.push_back(sineBlock(0.1 * (c + 1), 50.0 * (c + 1), b));
                for (std::vector<double>& output : outputs)
                    destinations.push_back(output.data());
                const int32_t n = b == 25 ? 100 : kBlock;
                compressor.processAndAdd(block.data(), n, destinations.data(), channels);
                for (const std::vector<double>& output : outputs)
                    append(all, output);
            }
            return all;
        });
        EXPECT_TRUE(qdSameSamples(fast, general)) << channels << " channels";
    }
}

// A constant frequency under a constant scale steps the position by one increment, testing for the
// table end only where a run of steps could reach it; ramped scales, moving, negative, zero, huge and
// missing frequencies keep or take the general path.
TEST(QDDspFastPaths, OscillatorConstantFrequencyBlocks)
{
    const auto [fast, general] = qdRenderBothPaths([] {
        QDOscillator osc(QDWaveforms::kSawtooth);
        osc.prepare(true, kRate);
        osc.setPhase(0.3);
        struct Step {
            double frequencyHz; // NaN: a moving frequency
            double startScale, endScale;
            bool routed;
        };
        const double moving = std::numeric_limits<double>::quiet_NaN();
        const Step steps[] = {{440.0, 1.0, 1.0, true},
                              {440.0, 1.0, 1.0, true},
                              {440.0, 1.0, 2.0, true},
                              {440.0, 2.0, 2.0, true},
                              {moving, 1.0, 1.0, true},
                              {-220.0, 1.0, 1.0, true},
                              {-220.0, 1.0, 1.0, true},
                              {0.0, 1.0, 1.0, true},
                              {1.0e300, 1.0e10, 1.0e10, true},
                              {330.0, 0.5, 0.5, false},
                              {21000.0, 1.0, 1.0, true},
                              {440.0, 1.0, 1.0, true},
                              // a table step that lands exactly on the table end, a frequency so low
                              // that whole blocks run without reaching it, and many ends per block
                              {kRate / 64.0, 1.0, 1.0, true},
                              {kRate / 64.0, 1.0, 1.0, true},
                              {1.0e-6, 1.0, 1.0, true},
                              {1234.5, 1.0, 1.0, true},
                              {1234.5, 1.0, 1.0, true},
                              {kRate / 3.0, 1.0, 1.0, true}};
        std::vector<double> all;
        int32_t b = 0;
        for (const Step& step : steps) {
            std::vector<double> frequency =
                std::isnan(step.frequencyHz) ? sineBlock(300.0, 2.0, b) : constantBlock(step.frequencyHz);
            if (std::isnan(step.frequencyHz))
                for (double& f : frequency)
                    f += 400.0;
            std::vector<double> out(kBlock);
            osc.process(out.data(), step.routed ? frequency.data() : nullptr, kBlock, step.startScale, step.endScale);
            append(all, out);
            ++b;
        }
        return all;
    });
    EXPECT_TRUE(qdSameSamples(fast, general));
}

// The glide toward a new cutoff runs without the modulation sine at depth 0; settled blocks, blocks
// with modulation and a return to depth 0 (the sine's position kept moving) in between.
TEST(QDDspFastPaths, BiquadGlideWithoutModulation)
{
    const auto [fast, general] = qdRenderBothPaths([] {
        QDBiquadFilter filter;
        filter.setFilterType(QDBiquadFilter::kLowPass);
        filter.prepare(true, kRate);
        filter.setGlide(1.0 / kRate);
        filter.setQ(0.7);
        std::vector<double> all;
        for (int32_t b = 0; b < 24; ++b) {
            filter.setFrequency(b < 4 ? 2000.0 : b < 12 ? 600.0 + 100.0 * b : 1800.0);
            if (b == 16)
                filter.setModulation(0.5, 3.0);
            if (b == 19)
                filter.setModulation(0.0, 3.0);
            if (b == 21)
                filter.setGlide(0.05); // settles within the block: the plain loop from then on
            const std::vector<double> input = sineBlock(0.8, 330.0, b);
            std::vector<double> out(kBlock);
            filter.process(out.data(), input.data(), kBlock);
            append(all, out);
        }
        return all;
    });
    EXPECT_TRUE(qdSameSamples(fast, general));
}
