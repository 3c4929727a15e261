// Table oscillator: measured frequency, first outputs, position rules (idle frequency, reflection,
// folding), phase and block-size invariance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <vector>

#include "QDOscillator.h"
#include "QDSignalTestUtils.h"
#include "QDWaveforms.h"

using quendra::QDOscillator;
using quendra::QDWaveforms;

namespace {

const double* sineTable() { return QDWaveforms::getInstance()->getTable(QDWaveforms::kSine, nullptr); }

// The sawtooth table value tells the index it was read at: value = -1 + index / 16384.
int32_t sawIndex(double value) { return static_cast<int32_t>(std::lround((value + 1.0) * 16384.0)); }

std::vector<double> render(QDOscillator& osc, int32_t total, int32_t block, const double* input, double startScale,
                           double endScale)
{
    std::vector<double> out(total);
    for (int32_t at = 0; at < total; at += block) {
        const int32_t n = std::min(block, total - at);
        osc.process(out.data() + at, input ? input + at : nullptr, n, startScale, endScale);
    }
    return out;
}

TEST(QDOscillator, MeasuredFrequencyIs440HzAtCommonRatesAndBlockSizes)
{
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        for (int32_t block : {1, 17, 64, 256}) {
            QDOscillator osc(QDWaveforms::kSine);
            osc.prepare(true, rate);
            osc.setPhase(0.0);
            const int32_t total = static_cast<int32_t>(rate);
            const std::vector<double> ones(total, 1.0);
            const std::vector<double> out = render(osc, total, block, ones.data(), 440.0, 440.0);
            EXPECT_NEAR(quendra::test::zeroCrossingFrequency(out, rate), 440.0, 0.5) << rate << " Hz, block " << block;
            EXPECT_NEAR(quendra::test::toneAmplitude(out, 440.0, rate), 1.0, 0.01);
        }
    }
}

TEST(QDOscillator, FirstOutputsReadTheSineTableWithoutInterpolation)
{
    QDOscillator osc(QDWaveforms::kSine);
    osc.prepare(true, 44100.0);
    std::vector<double> out(5);
    osc.process(out.data(), nullptr, 5, 440.0, 440.0);
    // 440 * 32768 / 44100 = 326.93 table steps per sample.
    const double* sine = sineTable();
    const int32_t indexes[5] = {0, 326, 653, 980, 1307};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(out[i], sine[indexes[i]]) << i;
}

TEST(QDOscillator, ResultsDoNotDependOnTheBlockSize)
{
    const std::vector<double> input = quendra::test::makeRamp(5000, 20.0, 0.37);
    QDOscillator reference(QDWaveforms::kTriangle);
    reference.prepare(true, 48000.0);
    const std::vector<double> whole = render(reference, 5000, 5000, input.data(), 1.5, 1.5);
    for (int32_t block : {1, 17, 64, 256}) {
        QDOscillator osc(QDWaveforms::kTriangle);
        osc.prepare(true, 48000.0);
        EXPECT_EQ(render(osc, 5000, block, input.data(), 1.5, 1.5), whole) << block;
    }
}

TEST(QDOscillator, PositionRules)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // 0 Hz, NaN and +-inf all idle at 0.1 Hz: 0.1 * 32768 / 44100 table steps per sample.
    for (double frequency : {0.0, nan, inf, -inf}) {
        QDOscillator osc(QDWaveforms::kSawtooth);
        osc.prepare(true, 44100.0);
        const std::vector<double> input(10001, frequency);
        const std::vector<double> out = render(osc, 10001, 256, input.data(), 1.0, 1.0);
        EXPECT_EQ(sawIndex(out[10000]), 743) << frequency; // 10000 * 0.0743
    }
    // A negative frequency walks back and reflects at 0 instead of wrapping to the end; while it
    // stays negative the position keeps reflecting about 0.
    {
        QDOscillator osc(QDWaveforms::kSawtooth);
        osc.prepare(true, 32768.0); // one table step per Hz
        osc.setPhase(1000.0 / 32768.0);
        const std::vector<double> input(8, -400.0);
        const std::vector<double> out = render(osc, 8, 8, input.data(), 1.0, 1.0);
        const int32_t expected[8] = {1000, 600, 200, 200, 200, 200, 200, 200};
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(sawIndex(out[i]), expected[i]) << i;
    }
    // Beyond the end the position folds back by whole table lengths.
    {
        QDOscillator osc(QDWaveforms::kSawtooth);
        osc.prepare(true, 32768.0);
        const double steps[4] = {30000.0, 5000.25, 3.0 * 32768.0 + 10.0, 1e15};
        std::vector<double> out(5);
        osc.process(out.data(), steps, 4, 1.0, 1.0);
        osc.process(out.data() + 4, nullptr, 1, 1.0, 1.0);
        EXPECT_EQ(sawIndex(out[0]), 0);
        EXPECT_EQ(sawIndex(out[1]), 30000);
        EXPECT_EQ(sawIndex(out[2]), 2232); // 35000.25 - 32768
        EXPECT_EQ(sawIndex(out[3]), 2242);
        EXPECT_EQ(sawIndex(out[4]), static_cast<int32_t>(std::fmod(2242.25 + 1e15, 32768.0)));
    }
    // Absurd rates still read inside the table (checked by the sanitizer build) and give table values.
    {
        QDOscillator osc(QDWaveforms::kSawtooth);
        osc.prepare(true, 44100.0);
        const double wild[6] = {1e300, -1e300, 1e18, -7e18, 9.3e18, 123.0};
        std::vector<double> out(6);
        osc.process(out.data(), wild, 6, 1.0, 1.0);
        for (double v : out) {
            EXPECT_GE(v, -1.0);
            EXPECT_LT(v, 1.0);
        }
    }
}

TEST(QDOscillator, ScaleRampsAcrossTheBlock)
{
    // No input: the scale itself is the frequency, 0 -> 4 Hz over 4 samples at 1 step per Hz.
    QDOscillator osc(QDWaveforms::kSawtooth);
    osc.prepare(true, 32768.0);
    std::vector<double> out(5);
    osc.process(out.data(), nullptr, 4, 0.0, 4.0); // f = 0 (idle 0.1), 1, 2, 3
    osc.process(out.data() + 4, nullptr, 1, 0.0, 0.0);
    EXPECT_EQ(sawIndex(out[1]), 0); // 0.1
    EXPECT_EQ(sawIndex(out[2]), 1); // 1.1
    EXPECT_EQ(sawIndex(out[3]), 3); // 3.1
    EXPECT_EQ(sawIndex(out[4]), 6); // 6.1
}

TEST(QDOscillator, PhaseWrapsAndResetsThePosition)
{
    QDOscillator osc(QDWaveforms::kSawtooth);
    osc.prepare(true, 44100.0);
    const struct {
        double phase;
        int32_t index;
    } cases[] = {{0.5, 16384}, {0.0, 0}, {0.995, 163}, {-0.25, 24248}, {0.99, 32440}};
    for (const auto& c : cases) {
        osc.setPhase(c.phase);
        double first = 0.0;
        osc.process(&first, nullptr, 1, 440.0, 440.0);
        EXPECT_EQ(sawIndex(first), c.index) << c.phase;
    }
    // A phase set before prepare (as a freshly built oscillator gets it) is where playing starts.
    QDOscillator fresh(QDWaveforms::kSawtooth);
    fresh.setPhase(0.25);
    fresh.prepare(true, 44100.0);
    double start = 1.0;
    fresh.process(&start, nullptr, 1, 440.0, 440.0);
    EXPECT_EQ(sawIndex(start), 8192);
    fresh.prepare(true, 48000.0); // preparing again keeps the running position
    fresh.process(&start, nullptr, 1, 440.0, 440.0);
    EXPECT_EQ(sawIndex(start), 8192 + 326);

    // reset goes back to the phase position.
    osc.setPhase(0.5);
    std::vector<double> out(100);
    osc.process(out.data(), nullptr, 100, 440.0, 440.0);
    osc.reset();
    double first = 0.0;
    osc.process(&first, nullptr, 1, 440.0, 440.0);
    EXPECT_EQ(first, 0.0);
}

TEST(QDOscillator, LifecycleAndCopies)
{
    // Before prepare there is no table: silence, not a crash.
    QDOscillator unprepared(QDWaveforms::kSine);
    std::vector<double> out(4, 9.0);
    unprepared.process(out.data(), nullptr, 4, 440.0, 440.0);
    EXPECT_EQ(out, std::vector<double>(4, 0.0));

    // An unknown type binds no table either.
    QDOscillator unknown(99);
    unknown.prepare(true, 44100.0);
    unknown.process(out.data(), nullptr, 4, 440.0, 440.0);
    EXPECT_EQ(out, std::vector<double>(4, 0.0));

    // Preparing with a false flag keeps table and rate.
    QDOscillator osc(QDWaveforms::kSine);
    osc.prepare(true, 44100.0);
    osc.prepare(false, 1000.0);
    EXPECT_FALSE(osc.isActive());
    osc.process(out.data(), nullptr, 4, 440.0, 440.0);
    EXPECT_EQ(out[1], sineTable()[326]);

    // A clone has its own id, starts inactive and continues from the same position.
    osc.prepare(true, 44100.0);
    std::unique_ptr<QDOscillator> copy(osc.clone());
    EXPECT_NE(copy->getUniqueId(), osc.getUniqueId());
    EXPECT_FALSE(copy->isActive());
    EXPECT_STREQ(copy->getClassName(), "QDOscillator");
    std::vector<double> a(64), b(64);
    osc.process(a.data(), nullptr, 64, 440.0, 440.0);
    copy->process(b.data(), nullptr, 64, 440.0, 440.0);
    EXPECT_EQ(a, b);
}

// Oscillators run as one group write what each writes alone, bit for bit: groups of 2 to 4 drawn from
// oscillators at a constant frequency (table ends reached at different samples, many wraps per block,
// almost standing still, zero and negative frequencies), under a ramped scale, with a moving frequency
// input, or without a bound table; whole and odd block lengths.
TEST(QDOscillator, GroupsWriteWhatEachOscillatorWritesAlone)
{
    struct Side {
        double frequencyHz, startScale, endScale;
        bool moving; // the frequency input glides instead of holding
        bool prepared;
    };
    const Side sides[] = {
        {440.0, 1.0, 1.0, false, true},  {523.25, 1.0, 1.0, false, true}, {15000.0, 1.0, 1.0, false, true},
        {1e-6, 1.0, 1.0, false, true},   {110.0, 1.0, 2.0, false, true},  {220.0, 1.0, 1.0, true, true},
        {330.0, 1.0, 1.0, false, false}, {0.0, 1.0, 1.0, false, true},    {-50.0, 1.0, 1.0, false, true},
        {3001.7, 0.5, 0.5, false, true},
    };
    constexpr int32_t kSides = static_cast<int32_t>(std::size(sides));
    const auto make = [](const Side& side) {
        QDOscillator osc(QDWaveforms::kSawtooth);
        if (side.prepared)
            osc.prepare(true, 44100.0);
        return osc;
    };
    for (int32_t size = 2; size <= QDOscillator::kMaxGroup; ++size) {
        for (int32_t first = 0; first < kSides; ++first) {
            for (const int32_t block : {256, 37}) {
                std::vector<QDOscillator> grouped, alone;
                for (int32_t v = 0; v < size; ++v) {
                    grouped.push_back(make(sides[(first + v) % kSides]));
                    alone.push_back(make(sides[(first + v) % kSides]));
                }
                std::vector<double> out(static_cast<size_t>(size * block)), solo(out.size());
                std::vector<double> frequency(out.size());
                for (int32_t at = 0; at < 22050; at += block) {
                    QDOscillator* oscillators[QDOscillator::kMaxGroup];
                    double* outputs[QDOscillator::kMaxGroup];
                    const double* frequencies[QDOscillator::kMaxGroup];
                    double startScales[QDOscillator::kMaxGroup], endScales[QDOscillator::kMaxGroup];
                    for (int32_t v = 0; v < size; ++v) {
                        const Side& side = sides[(first + v) % kSides];
                        double* f = frequency.data() + v * block;
                        for (int32_t i = 0; i < block; ++i)
                            f[i] = side.frequencyHz + (side.moving ? 0.5 * (at + i) : 0.0);
                        oscillators[v] = &grouped[static_cast<size_t>(v)];
                        outputs[v] = out.data() + v * block;
                        frequencies[v] = f;
                        startScales[v] = side.startScale;
                        endScales[v] = side.endScale;
                        alone[static_cast<size_t>(v)].process(solo.data() + v * block, f, block, side.startScale,
                                                              side.endScale);
                    }
                    QDOscillator::processGroup(oscillators, outputs, frequencies, startScales, endScales, size, block);
                    ASSERT_EQ(0, std::memcmp(out.data(), solo.data(), out.size() * sizeof(double)))
                        << size << " oscillators from side " << first << ", block " << block << ", sample " << at;
                }
            }
        }
    }
}

} // namespace
