// The pitch tracker operator: sines at bin frequencies read back as j x rate / 256 at several rates,
// silence and DC, the one-block glide from the previous estimate, blocks shorter than an analysis,
// and the stored form (no attribute block).
#include "QDOpPitchTracker.h"
#include "QDOperatorClassIds.h"
#include "QDOperatorRegistry.h"
#include "QDOperatorTestUtils.h"
#include "QDRenderEngineAttributes.h"
#include "QDSignalTestUtils.h"
#include "QDRenderInBlocks.h"

#include <gtest/gtest.h>

#include <vector>

using namespace quendra;
using namespace quendra::test;

namespace {

// Renders the signal block by block; answers every output block (sentinel-filled before each render,
// so an unwritten block shows as the sentinel).
std::vector<std::vector<double>> track(QDOpPitchTracker& op, const std::vector<double>& signal, int32_t n)
{
    const size_t blockLength = static_cast<size_t>(n), length = signal.size() / blockLength * blockLength;
    const std::vector<double> out = test::renderInBlocks(op, {signal}, 1, length, n, nullptr, -7.0)[0];
    std::vector<std::vector<double>> blocks;
    for (size_t at = 0; at < length; at += blockLength)
        blocks.emplace_back(out.begin() + static_cast<std::ptrdiff_t>(at),
                            out.begin() + static_cast<std::ptrdiff_t>(at + blockLength));
    return blocks;
}

TEST(QDOpPitchTracker, SinesAtBinFrequencies)
{
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
        QDRenderEngineAttributes attributes;
        attributes.setEngineSampleRate(rate);
        for (const int32_t bin : {1, 2, 5, 17, 40, 64, 99, 127}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, bin " << bin);
            QDOpPitchTracker op(&attributes);
            op.setActive(true);
            const double frequency = bin * rate / 256.0;
            const auto blocks = track(op, makeSine(frequency, rate, 3 * 256, 0.7, 0.3), 256);
            // The first block glides from 0; later ones hold the estimate.
            EXPECT_NEAR(blocks[0][255], frequency * 255.0 / 256.0, 1e-9);
            for (const double value : blocks[2])
                ASSERT_NEAR(value, frequency, 1e-9);
        }
    }
}

TEST(QDOpPitchTracker, SilenceDcAndGlide)
{
    QDRenderEngineAttributes attributes;
    QDOpPitchTracker op(&attributes);
    op.setActive(true);
    // Silence leaves no strongest point: (128 + 1) / 128 of the Nyquist frequency.
    auto blocks = track(op, std::vector<double>(512, 0.0), 256);
    EXPECT_EQ(blocks[1][0], 22222.265625);
    EXPECT_EQ(op.getLastFrequency(), 22222.265625);

    // A constant input peaks at point 0: the Nyquist frequency. The block glides linearly from the
    // previous estimate, the sample i at old + i x (new - old) / n.
    blocks = track(op, std::vector<double>(512, 1.0), 256);
    for (int32_t i = 0; i < 256; ++i)
        ASSERT_NEAR(blocks[0][static_cast<size_t>(i)], 22222.265625 + i * (22050.0 - 22222.265625) / 256, 1e-9);
    for (const double value : blocks[1])
        ASSERT_EQ(value, 22050.0);

    op.reset();
    EXPECT_EQ(op.getLastFrequency(), 0.0);
    EXPECT_EQ(op.getFillIndex(), 0);
}

TEST(QDOpPitchTracker, ShortBlocksWriteEverySecondBlock)
{
    QDRenderEngineAttributes attributes;
    QDOpPitchTracker op(&attributes);
    op.setActive(true);
    const double frequency = 20 * 44100.0 / 256.0;
    const auto blocks = track(op, makeSine(frequency, 44100.0, 6 * 128), 128);
    for (size_t b = 0; b < blocks.size(); ++b) {
        if (b % 2 == 0)
            EXPECT_EQ(blocks[b], std::vector<double>(128, -7.0)) << "block " << b << " is left unwritten";
        else
            EXPECT_NEAR(blocks[b].back(), b == 1 ? frequency * 127 / 128 : frequency, 1e-9) << b;
    }
    // A block longer than the analysis: only its first 256 samples are analysed.
    QDOpPitchTracker longBlocks(&attributes);
    longBlocks.setActive(true);
    std::vector<double> signal = makeSine(frequency, 44100.0, 512);
    std::fill(signal.begin() + 256, signal.end(), 0.0);
    const auto out = track(longBlocks, signal, 512);
    EXPECT_NEAR(out[0][511], frequency * 511 / 512, 1e-9);
}

TEST(QDOpPitchTracker, StoredFormAndClone)
{
    QDRenderEngineAttributes attributes;
    QDOperatorRegistry::registerAll(attributes);
    QDOpPitchTracker op(&attributes);
    EXPECT_EQ(op.getAttributeBlock(), nullptr);
    EXPECT_FALSE(op.isInputMappable(0));

    op.setInputScale(0, 0.75);
    op.setInputControlIndex(0, 2);
    const std::unique_ptr<QDOperator> back = qdStoreAndReload(op, attributes);
    ASSERT_NE(back, nullptr);
    qdExpectSameStoredState(op, *back);

    // A clone gathers into its own buffer.
    op.setActive(true);
    std::unique_ptr<QDOpPitchTracker> copy(op.clone());
    copy->setActive(true);
    track(*copy, makeSine(5000.0, 44100.0, 256), 256);
    track(op, std::vector<double>(256, 0.0), 256);
    EXPECT_EQ(op.getLastFrequency(), 22222.265625);
    EXPECT_NEAR(copy->getLastFrequency(), 5000.0, 44100.0 / 256);
}

} // namespace
