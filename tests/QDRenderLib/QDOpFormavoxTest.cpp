// The sound colour operator: white noise through the formant filters at vowel 0 peaks near its four
// formants (measured), filter tuning from the vowel map, reduction and formant shift, the glide from
// the articulation, the glottal pulse source, loudness matching, the parameters and their stored
// codes, the stored-version rule, clones and the stored round trip.
#include "QDNodeExecDesc.h"
#include "QDOpFormavox.h"
#include "QDOperatorRegistry.h"
#include "QDOpStoredFormTestUtils.h"
#include "QDRenderEngineAttributes.h"
#include "QDSignalTestUtils.h"
#include "QDMath.h"
#include "QDRenderInBlocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace quendra;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A formant filter with constant control inputs; the source (input 0) routed or not.
struct FormavoxRig {
    // The operator is given a pointer to the attributes, so they are declared first: members are
    // built in declaration order and destroyed in reverse, which keeps them alive as long as the
    // operator.
    QDRenderEngineAttributes attributes;
    QDOpFormavox op{&attributes};
    QDNodeExecDesc execDesc;
    // The defaults select vowel 0 with formants at 400, 2050, 2600 and 3500 Hz. Articulation 1
    // gives a glide of 1, and shift 0.25 gives the neutral factor 0.5 + 2 * 0.25 = 1.
    double x = 0.0, y = 0.0, articulation = 1.0, reduction = 0.0, shift = 0.25;

    explicit FormavoxRig(bool sourceRouted = true)
    {
        // Only the descriptor tells the operator whether input 0 is routed. render() passes the
        // source samples either way, so an unrouted rig still receives them.
        if (sourceRouted)
            execDesc.setInputBuffer(0, 0);
    }

    std::vector<double> render(const std::vector<double>& source, int32_t blockLength = 256)
    {
        const size_t length = source.size();
        // Each control becomes a constant stream as long as the source, read from the fields at
        // the time of the call. A test can therefore change a field between two calls. Nothing
        // here resets the operator, so a second call continues from the state the first one left.
        const std::vector<double> xs(length, x), ys(length, y), as(length, articulation), ds(length, reduction),
            ss(length, shift);
        return test::renderInBlocks(
            op, {source, xs, ys, as, ds, ss}, 1, length, blockLength, [](size_t) {}, &execDesc, -9.0)[0];
    }

    // Needs an active operator: before activation getFormantFilter() answers null, as the clone
    // test checks.
    double frequency(int32_t filter) const { return op.getFormantFilter(filter)->getFrequency(); }
};

std::vector<double> whiteNoise(size_t length, unsigned seed = 7)
{
    // The fixed seed gives every call the same sequence, so two rigs can be compared on identical
    // input and a failure can be repeated.
    std::mt19937 engine(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<double> noise(length);
    for (double& s : noise)
        s = uniform(engine);
    return noise;
}

// Mean DFT magnitude over consecutive 1024-sample segments, bins 0..512 (43 Hz apart at 44.1 kHz).
std::vector<double> averagedSpectrum(const std::vector<double>& x, size_t from)
{
    constexpr size_t kSegment = 1024;
    std::vector<double> sum(kSegment / 2 + 1, 0.0);
    size_t segments = 0;
    // Segments do not overlap and a remainder shorter than 1024 samples is dropped: 88200 samples
    // from 4096 on give 82 segments. At least one whole segment must fit, because the sum is
    // divided by their number. Averaging evens out the random scatter that a single noise segment
    // shows from bin to bin.
    for (size_t at = from; at + kSegment <= x.size(); at += kSegment, ++segments) {
        const std::vector<double> mags = test::dftMagnitudes(x.data() + at, kSegment);
        for (size_t k = 0; k < sum.size(); ++k)
            sum[k] += mags[k];
    }
    for (double& s : sum)
        s /= static_cast<double>(segments);
    return sum;
}

double bandLevel(const std::vector<double>& spectrum, double frequencyHz)
{
    // Rounds to the nearest bin and averages it with both neighbours: 2600 Hz is 60.4 bins, so
    // bins 59 to 61 are used. The bin must lie in 1..511, or a neighbour falls outside the
    // spectrum.
    const size_t bin = static_cast<size_t>(std::lround(frequencyHz / 44100.0 * 1024.0));
    return (spectrum[bin - 1] + spectrum[bin] + spectrum[bin + 1]) / 3.0;
}

// Index of the largest level among the bins within `fraction` of `frequencyHz`, as a frequency.
double strongestNear(const std::vector<double>& spectrum, double frequencyHz, double fraction)
{
    // The lower limit is rounded down and the upper one taken a bin further, so the search covers
    // at least the requested range. For 400 Hz and 0.5 that is bins 4 to 14, or 172 to 603 Hz. The
    // answer is a multiple of 43 Hz, which the callers' tolerances must allow for.
    const auto lo = static_cast<size_t>((frequencyHz * (1.0 - fraction)) / 44100.0 * 1024.0);
    const auto hi = static_cast<size_t>((frequencyHz * (1.0 + fraction)) / 44100.0 * 1024.0) + 1;
    size_t best = lo;
    for (size_t k = lo; k <= hi; ++k)
        if (spectrum[k] > spectrum[best])
            best = k;
    return static_cast<double>(best) * 44100.0 / 1024.0;
}

TEST(QDOpFormavox, Description)
{
    QDRenderEngineAttributes attributes;
    QDOpFormavox op(&attributes);
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(op.isInputMappable(i), i == 3 || i == 4);
    // Four 32-bit words: the topology, then the quaver depth, quaver rate and breathiness codes.
    EXPECT_EQ(op.getAttributeBlockSize(), 16);
    const char* descriptions[] = {"Arrangement of formant filters", "Vocal quaver depth", "Vocal quaver rate",
                                  "Breathy glottal noise level"};
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_STREQ(op.getParameterDescription(i), descriptions[i]);
    EXPECT_EQ(op.getRealParameterRange(2).span, 16.0);
    // Parameter 1 is a real one, so it offers no options. Integer access answers -1 and Boolean
    // access false. Setting a Boolean answers QD_OK, whereas the next test expects an integer to
    // be refused.
    EXPECT_EQ(op.getEnumerationOptionCount(1), 0);
    EXPECT_EQ(op.getIntegerParameter(0), -1);
    EXPECT_FALSE(op.getBooleanParameter(0));
    EXPECT_EQ(op.setBooleanParameter(0, true), QD_OK);
    // -1.0 is what a parameter without a default answers, so callers have to ask
    // hasRealParameterDefault() first.
    EXPECT_FALSE(op.hasRealParameterDefault(1));
    EXPECT_EQ(op.getRealParameterDefault(1), -1.0);
}

TEST(QDOpFormavox, Parameters)
{
    QDRenderEngineAttributes attributes;
    QDOpFormavox op(&attributes);
    EXPECT_EQ(op.getEnumerationParameter(0), 0) << "Series";
    EXPECT_EQ(op.setEnumerationParameter(0, 1), QD_OK);
    EXPECT_EQ(op.getEnumerationParameter(0), 1);
    EXPECT_EQ(op.setEnumerationParameter(0, 2), QD_REJECTED);
    EXPECT_EQ(op.setEnumerationParameter(1, 0), QD_REJECTED);
    EXPECT_EQ(op.getEnumerationParameter(0), 1);

    EXPECT_EQ(op.setRealParameter(1, 0.5), QD_OK);
    EXPECT_EQ(op.setRealParameter(2, 8.0), QD_OK);
    EXPECT_EQ(op.setRealParameter(3, 0.25), QD_OK);
    // The block is read again through this pointer after the refused calls, so it has to point at
    // the operator's own words and not at a snapshot.
    const auto* block = static_cast<const QDOpFormavox::Attributes*>(op.getAttributeBlock());
    // A real value is stored as its fraction of the range times 32767, cut down to an integer. 0.5
    // and 8.0 of 16 both give 16383.5, stored as 16383; 0.25 gives 8191.75, stored as 8191.
    // Reading back divides by 32767 again, so the result lies slightly below the value set.
    EXPECT_EQ(block->quaverDepthCode, 16383u);
    EXPECT_EQ(block->quaverRateCode, 16383u);
    EXPECT_EQ(block->breathinessCode, 8191u);
    EXPECT_DOUBLE_EQ(op.getRealParameter(1), 0.499984740745262);
    EXPECT_DOUBLE_EQ(op.getRealParameter(2), 7.999755851924192);
    EXPECT_DOUBLE_EQ(op.getRealParameter(3), 8191.0 / 32767.0);
    EXPECT_EQ(op.getRealParameter(0), 0.0);

    // Out-of-range values are refused like every other operator's; nothing changes then.
    struct Case {
        int32_t index;
        double value;
    };
    // The upper end is excluded for depth and rate: 1.0 and 16.0 are refused, while 15.999 is
    // accepted below. Index 0 is the enumeration and index 4 does not exist, so neither takes a
    // real value.
    const Case refused[] = {{1, -0.1}, {1, 1.0}, {2, 16.0}, {2, -1.0}, {3, 1.5}, {3, kNaN}, {0, 0.5}, {4, 0.5}};
    for (const Case& c : refused)
        EXPECT_EQ(op.setRealParameter(c.index, c.value), QD_REJECTED) << c.index << " " << c.value;
    EXPECT_EQ(block->quaverDepthCode, 16383u);
    EXPECT_EQ(block->quaverRateCode, 16383u);
    EXPECT_EQ(block->breathinessCode, 8191u);
    EXPECT_EQ(op.setRealParameter(2, 15.999), QD_OK);
    EXPECT_EQ(op.setIntegerParameter(0, 1), QD_REJECTED);
}

TEST(QDOpFormavox, StoredBlocksAndVersions)
{
    QDRenderEngineAttributes attributes;
    struct Case {
        int32_t topology;
        int32_t expectedOption;
    };
    // Stored code 1 is option 0 and code 2 is option 1. Codes outside that pair still load: 3
    // above it reads as option 0, while 0 and -5 below it read as option 1. This is not an odd and
    // even rule, since -5 is odd.
    for (const Case& c : {Case{0, 1}, Case{3, 0}, Case{1, 0}, Case{2, 1}, Case{-5, 1}}) {
        const QDOpFormavox::Attributes stored{c.topology, 1000, 2000, 3000};
        const std::vector<uint8_t> payload = qdRecordBytes(stored);
        QDOpFormavox op(&attributes, qdOperatorChunk(0xA70019, &payload));
        EXPECT_EQ(op.getEnumerationParameter(0), c.expectedOption) << c.topology;
        EXPECT_DOUBLE_EQ(op.getRealParameter(1), 1000.0 / 32767.0);
    }
    // Blocks stored before 1.2.0 are not applied; a short payload keeps the default words.
    const std::vector<uint8_t> parallel = qdRecordBytes(QDOpFormavox::Attributes{2, 500, 0, 0});
    struct VersionCase {
        int32_t version[4];
        bool applied;
    };
    // The first differing number decides: 1.1.9 is older than 1.2.0 despite its 9, and 0.9.9 fails
    // on its first number. A first number of -1 is accepted, as it would be when compared as a
    // large unsigned value.
    const VersionCase versions[] = {{{1, 1, 9, 0}, false},
                                    {{1, 2, 0, 0}, true},
                                    {{1, 4, 0, 1}, true},
                                    {{0, 9, 9, 9}, false},
                                    {{-1, 0, 0, 0}, true}};
    for (const VersionCase& v : versions) {
        QDOpFormavox op(&attributes, qdVersionedOperatorChunk(0xA70019, parallel, &v.version));
        EXPECT_EQ(op.getEnumerationParameter(0), v.applied ? 1 : 0) << v.version[0] << "." << v.version[1];
    }
    // Six bytes hold the whole topology word and the low half of the depth word. 500 fits in that
    // half (bytes F4 01, low byte first) and the upper half stays at the default 0, so the depth
    // still reads 500.
    const std::vector<uint8_t> shortPayload(parallel.begin(), parallel.begin() + 6);
    QDOpFormavox fromShort(&attributes, qdOperatorChunk(0xA70019, &shortPayload));
    const auto* block = static_cast<const QDOpFormavox::Attributes*>(fromShort.getAttributeBlock());
    EXPECT_EQ(block->filterTopology, 2);
    EXPECT_EQ(block->quaverDepthCode, 500u & 0xFFFFu);
    EXPECT_EQ(block->quaverRateCode, 0u);
}

TEST(QDOpFormavox, VowelMap)
{
    struct Case {
        double x, y;
        int32_t vowel;
    };
    // The cases reach all twelve vowels, 0 to 11. A coordinate of 1.0 belongs to the last row or
    // column and does not wrap to the first. NaN and a value far too large for an integer both end
    // at vowel 0.
    const Case cases[] = {
        {0.0, 0.0, 0},  {1.0, 1.0, 6},   {0.1, 0.0, 0},   {0.2, 0.0, 1},   {0.6, 0.0, 2}, {0.95, 0.0, 3},
        {0.0, 0.95, 9}, {0.0, 0.6, 10},  {0.45, 0.99, 8}, {0.55, 0.99, 7}, {0.9, 0.6, 5}, {0.0, 0.3, 11},
        {0.7, 0.3, 3},  {0.95, 0.45, 4}, {kNaN, kNaN, 0}, {1e300, 0.0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QDOpFormavox::lookupVowel(c.x, c.y), c.vowel) << c.x << " " << c.y;
    // Outside 0..1 the map repeats: X 1.5 is column 15, -0.1 column 29, -0.01 column 0.
    EXPECT_EQ(QDOpFormavox::lookupVowel(1.5, 0.0), QDOpFormavox::lookupVowel(15.5 / 32.0, 0.0));
    // Adding 0.5 to the column aims at the middle of a map cell, away from the edges where
    // rounding could pick the neighbour.
    EXPECT_EQ(QDOpFormavox::lookupVowel(-0.1, 0.0), QDOpFormavox::lookupVowel(29.5 / 32.0, 0.0));
    EXPECT_EQ(QDOpFormavox::lookupVowel(-0.01, 0.0), 0);
    // Row 31 reads 9 9 9 9, twelve 8s, twelve 7s, four 6s.
    for (int32_t column = 0; column < 32; ++column) {
        const int32_t expected = column < 4 ? 9 : column < 16 ? 8 : column < 28 ? 7 : 6;
        EXPECT_EQ(QDOpFormavox::lookupVowel((column + 0.5) / 32.0, 1.0), expected) << column;
    }
}

// Vowel 6 unreduced with shift 0.5 (factor 1.5): 675, 1425, 3450, 5100 Hz; reduced with shift 0.25:
// 637.5, 762.5, 1100, 1375 Hz. The shift is held in 0..4.
TEST(QDOpFormavoxTuning, FiltersFollowVowelReductionAndShift)
{
    struct Case {
        double x, y, reduction, shift;
        double expected[4];
    };
    // Full reduction moves each formant three quarters of the way to the mean of the first two.
    // For vowel 0 the mean is (400 + 2050) / 2 = 1225, so 400 becomes 1225 - 825 / 4 = 1018.75.
    // The factor 0.5 + 2 * shift is applied as well: shift 7 is held at 4, giving 8.5, and 2600 *
    // 8.5 = 22100 is limited to 22050. A NaN shift counts as 0.
    const Case cases[] = {
        {1.0, 1.0, 0.0, 0.5, {675.0, 1425.0, 3450.0, 5100.0}},
        {1.0, 1.0, 1.0, 0.25, {637.5, 762.5, 1100.0, 1375.0}},
        {0.0, 0.0, 0.0, 0.25, {400.0, 2050.0, 2600.0, 3500.0}},
        {0.0, 0.0, 0.0, 7.0, {3400.0, 17425.0, 22050.0, 22050.0}}, // factor 8.5, limited to half the rate
        {0.0, 0.0, 0.0, -1.0, {200.0, 1025.0, 1300.0, 1750.0}},
        {0.0, 0.0, 0.0, kNaN, {200.0, 1025.0, 1300.0, 1750.0}},
        {0.0, 0.0, 3.0, 0.25, {1018.75, 1431.25, 1568.75, 1793.75}}, // reduction held at 1
    };
    for (const Case& c : cases) {
        FormavoxRig rig;
        // Activation creates the filters and tunes them to vowel 6 whatever the controls say; the
        // control inputs take effect only with the first render.
        rig.op.setActive(true);
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_EQ(rig.frequency(i), QDOpFormavox::vowelFormant(6, i)) << "activation tunes to vowel 6";
        rig.x = c.x;
        rig.y = c.y;
        rig.reduction = c.reduction;
        rig.shift = c.shift;
        // Silence is enough, since the tuning follows the controls and not the source. The default
        // articulation keeps the glide at 1, so one block reaches the exact target.
        rig.render(std::vector<double>(256, 0.0));
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_DOUBLE_EQ(rig.frequency(i), c.expected[i]) << c.x << " " << c.reduction << " " << c.shift;
    }
}

TEST(QDOpFormavoxTuning, ArticulationSetsTheGlide)
{
    struct Case {
        double articulation, glide;
    };
    // The glide is (0.93 * articulation + 0.07) to the seventh power, with articulation held in
    // 0..1 and NaN taken as 0. Articulation 0.5 gives 0.535 to the seventh, about 0.0125. The 0.07
    // is a single-precision constant, so the expected values use the same rounding.
    const Case cases[] = {{1.0, 1.0},
                          {0.0, std::pow(qdSingle(0.07f), 7.0)},
                          {2.0, 1.0},
                          {kNaN, std::pow(qdSingle(0.07f), 7.0)},
                          {0.5, std::pow(0.93 * 0.5 + qdSingle(0.07f), 7.0)}};
    for (const Case& c : cases) {
        FormavoxRig rig;
        rig.op.setActive(true);
        // Until the first render the glide is a fixed 0.01, independent of the articulation.
        EXPECT_EQ(rig.op.getFormantFilter(0)->getGlide(), qdSingle(0.01f));
        rig.articulation = c.articulation;
        rig.render(std::vector<double>(64, 0.0));
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_NEAR(rig.op.getFormantFilter(i)->getGlide(), c.glide, 1e-8) << c.articulation;
    }
    // The smallest glide the formula can give: tiny, yet above zero.
    EXPECT_NEAR(std::pow(qdSingle(0.07f), 7.0), 8.2e-9, 0.1e-9);
}

// White noise at vowel 0 (formants 400, 2050, 2600, 3500 Hz, shift factor 1). In parallel
// (f0 - f1 + f2 - f3) the spectrum peaks at the first, second and fourth formant; the third, between
// two subtracted neighbours, stands as a shoulder well above the valley between the first two. In
// series the four band-passes keep the band 2 to 3.5 kHz. In both, the power follows the source.
TEST(QDOpFormavoxSpectrum, WhiteNoiseAtVowel0PeaksNearItsFormants)
{
    const std::vector<double> noise = whiteNoise(44100 * 2);
    FormavoxRig parallel;
    ASSERT_EQ(parallel.op.setEnumerationParameter(0, 1), QD_OK);
    parallel.op.setActive(true);
    const std::vector<double> out = parallel.render(noise);
    // The first 4096 samples, about 93 ms, are left out so that the start-up of the filters and of
    // the level matching does not colour the measurement.
    const std::vector<double> spectrum = averagedSpectrum(out, 4096);
    EXPECT_NEAR(strongestNear(spectrum, 400.0, 0.5), 400.0, 60.0);
    EXPECT_NEAR(strongestNear(spectrum, 2050.0, 0.15), 2050.0, 100.0);
    EXPECT_NEAR(strongestNear(spectrum, 3500.0, 0.15), 3500.0, 150.0);
    const double valley = bandLevel(spectrum, 1100.0);
    // The third formant is compared with the valley only, because as a shoulder it has no peak of
    // its own for strongestNear() to find.
    for (double formant : {400.0, 2050.0, 2600.0, 3500.0})
        EXPECT_GT(bandLevel(spectrum, formant), 2.0 * valley) << formant;
    EXPECT_GT(bandLevel(spectrum, 2600.0), 2.0 * bandLevel(spectrum, 5000.0));
    EXPECT_GT(bandLevel(spectrum, 400.0), 2.5 * bandLevel(spectrum, 150.0));
    // Loudness matching brings the output within a tenth of the source's RMS, although the filters
    // remove much of the noise.
    EXPECT_NEAR(test::rms(out.data() + 4096, out.size() - 4096), test::rms(noise), 0.1 * test::rms(noise));

    // Series is the default topology, so no parameter is set here.
    FormavoxRig series;
    series.op.setActive(true);
    const std::vector<double> seriesOut = series.render(noise);
    const std::vector<double> seriesSpectrum = averagedSpectrum(seriesOut, 4096);
    const double band = bandLevel(seriesSpectrum, 2600.0);
    EXPECT_NEAR(strongestNear(seriesSpectrum, 2600.0, 0.3), 2500.0, 400.0);
    // Opposite to the parallel case: in series the first formant's band also passes through the
    // three higher band-passes, which suppress it, so 400 Hz falls far below 2600 Hz.
    EXPECT_GT(band, 10.0 * bandLevel(seriesSpectrum, 400.0));
    EXPECT_GT(band, 10.0 * bandLevel(seriesSpectrum, 6000.0));
    EXPECT_NEAR(test::rms(seriesOut.data() + 4096, seriesOut.size() - 4096), test::rms(noise), 0.1 * test::rms(noise));
}

// Unrouted source: the glottal pulse, its frequency in Hz being input 5 (441 Hz: a 100-sample
// period). Breath noise is added only when Breathniess is above 0.
TEST(QDOpFormavoxSpectrum, GlottalPulseSource)
{
    for (double breath : {0.0, 0.5}) {
        FormavoxRig rig(false);
        ASSERT_EQ(rig.op.setRealParameter(3, breath), QD_OK);
        rig.op.setActive(true);
        // Without a routed source, input 5 is read as the pulse frequency in Hz and no longer as
        // the formant shift: 44100 / 441 = 100 samples per period.
        rig.shift = 441.0;
        const std::vector<double> routedInput(8192, 0.25); // ignored: input 0 is not routed
        const std::vector<double> out = rig.render(routedInput);
        // Rules out a silent output, for which the ratio below would be zero divided by zero.
        ASSERT_GT(test::rms(out.data() + 4096, 4096), 1e-3);
        double same = 0.0, energy = 0.0;
        for (size_t i = 4096; i + 100 < out.size(); ++i) {
            // Correlates the output with itself one period later. The ratio to the energy is near
            // 1 for a repeating signal and drops once noise that differs from period to period is
            // mixed in.
            same += out[i] * out[i + 100];
            energy += out[i] * out[i];
        }
        if (breath == 0.0)
            EXPECT_GT(same / energy, 0.95) << "periodic at 100 samples";
        else
            EXPECT_LT(same / energy, 0.95) << "breath noise breaks the period";
    }
}

// The quaver scales the filters' feed-forward gain by at most a few tenths of a percent: the output
// differs slightly from the unmodulated one and keeps its level.
TEST(QDOpFormavox, QuaverModulatesTheFilters)
{
    const std::vector<double> noise = whiteNoise(44100);
    // Both rigs get the same noise and differ only in the quaver settings, so any difference in
    // the output comes from the quaver.
    FormavoxRig still, quaver;
    still.op.setActive(true);
    ASSERT_EQ(quaver.op.setRealParameter(1, 0.9), QD_OK);
    ASSERT_EQ(quaver.op.setRealParameter(2, 6.0), QD_OK);
    quaver.op.setActive(true);
    const std::vector<double> a = still.render(noise);
    const std::vector<double> b = quaver.render(noise);
    double difference = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        difference += (a[i] - b[i]) * (a[i] - b[i]);
    const double relative = std::sqrt(difference / static_cast<double>(a.size())) / test::rms(a);
    // The lower bound proves that the quaver has an effect, the upper one that it stays slight.
    EXPECT_GT(relative, 1e-4);
    EXPECT_LT(relative, 1e-2);
    for (double s : b)
        ASSERT_TRUE(std::isfinite(s));
}

TEST(QDOpFormavox, InactiveLongBlocksCloneAndRoundTrip)
{
    FormavoxRig rig;
    const std::vector<double> noise = whiteNoise(1024);
    EXPECT_EQ(test::peak(rig.render(noise)), 0.0) << "inactive: silence";
    rig.op.setActive(true);
    ASSERT_EQ(rig.op.setRealParameter(1, 0.3), QD_OK);
    rig.render(noise);

    // Blocks longer than the work buffers: the samples past 256 are silence.
    std::vector<double> longIn(300, 0.5), longOut(300, -9.0), longConstant(300, 0.3);
    // Calls the operator directly, because the rig cuts its input into blocks of 256. The output
    // starts at -9.0, so samples the operator failed to write would show.
    const double* longInputs[6] = {longIn.data(),       longConstant.data(), longConstant.data(),
                                   longConstant.data(), longConstant.data(), longConstant.data()};
    double* longOutputs[1] = {longOut.data()};
    rig.op.render(6, longInputs, 1, longOutputs, 300, &rig.execDesc);
    for (size_t i = 256; i < 300; ++i)
        ASSERT_EQ(longOut[i], 0.0);

    // A copy starts inactive; activated, it renders like a fresh operator with the same settings.
    std::unique_ptr<QDOpFormavox> copy(rig.op.clone());
    // The settings are copied but the filters are not, even though the original is active and has
    // already rendered.
    EXPECT_EQ(copy->getFormantFilter(0), nullptr);
    copy->setActive(true);
    FormavoxRig fresh;
    ASSERT_EQ(fresh.op.setRealParameter(1, 0.3), QD_OK);
    fresh.op.setActive(true);
    EXPECT_DOUBLE_EQ(copy->getRealParameter(1), fresh.op.getRealParameter(1));
    // Activation tunes the copy afresh, so it must not show the tuning the original reached while
    // rendering.
    EXPECT_EQ(copy->getFormantFilter(2)->getFrequency(), fresh.frequency(2));

    QDRenderEngineAttributes registry;
    // Reloading has to create the operator from its stored class, so this part needs attributes
    // with the operators registered; the rigs above do without.
    QDOperatorRegistry::registerAll(registry);
    QDOpFormavox op(&registry);
    // Each setting is moved away from its default, so a value lost in storing or loading shows up
    // as a difference.
    ASSERT_EQ(op.setEnumerationParameter(0, 1), QD_OK);
    ASSERT_EQ(op.setRealParameter(1, 0.7), QD_OK);
    ASSERT_EQ(op.setRealParameter(2, 3.0), QD_OK);
    ASSERT_EQ(op.setRealParameter(3, 0.1), QD_OK);
    op.setInputScale(5, 2.0);
    op.setInputControlIndex(3, 1);
    std::unique_ptr<QDOperator> reloaded = qdStoreAndReload(op, registry);
    // Asserted and not merely expected, as the next line dereferences the pointer.
    ASSERT_NE(reloaded, nullptr);
    qdExpectSameStoredState(op, *reloaded);
}

} // namespace
