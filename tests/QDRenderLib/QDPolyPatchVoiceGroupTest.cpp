// Voices of one patch rendered as a group write what they write rendered in turn, sample for sample:
// groups of 2 to 4 reference voices whose notes start, hold, end and start again at different blocks
// (so one group holds filters that settle beside filters that glide, and oscillators that reach their
// table ends at different samples), against the same voices in turn with the fast paths on and off;
// a group whose walks differ, a group naming one voice twice, and voices that draw on the process-wide
// random generator render in turn.
#include "QDFastPathTestUtils.h"
#include "QDOpBiquad.h"
#include "QDOpNoise.h"
#include "QDOpOutput.h"
#include "QDPolyPatch.h"
#include "QDRandom.h"
#include "QDReferenceVoices.h"
#include "QDTestVoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

using namespace quendra;

namespace {

constexpr int32_t kBlock = QDReferenceSchedule::kBlockLength;
constexpr int32_t kBlocks = 260;

// What voice `v` hears before block `block`: staggered notes on different keys, with note-offs.
void sendNotes(QDPolyPatch& voice, int32_t v, int32_t block)
{
    if (block == 3 * v || block == 150 + 11 * v)
        voice.noteOn(48 + 5 * v + (block > 100 ? 7 : 0), 0.8);
    else if (block == 60 + 17 * v)
        voice.noteOn(48 + 5 * v, 0.0);
}

enum class Walk { kGrouped, kInTurn };

// Every block's two channels of `count` reference voices, rendered as one group or in turn.
// `adjust` may change the voices before the first block.
template <typename Adjust>
std::vector<double> renderVoices(QDReferenceCutoff cutoff, int32_t count, Walk walk, Adjust&& adjust)
{
    QDReferenceVoices voices(cutoff, count);
    EXPECT_TRUE(voices.isReady());
    adjust(voices);
    std::vector<double> all, left(kBlock), right(kBlock);
    double* channels[2] = {left.data(), right.data()};
    QDPolyPatch* group[QDPolyPatch::kMaxVoiceGroup] = {};
    for (int32_t v = 0; v < count; ++v)
        group[v] = &voices.getVoice(v);
    for (int32_t block = 0; block < kBlocks; ++block) {
        std::fill(left.begin(), left.end(), 0.0);
        std::fill(right.begin(), right.end(), 0.0);
        for (int32_t v = 0; v < count; ++v)
            sendNotes(*group[v], v, block);
        if (walk == Walk::kGrouped)
            QDPolyPatch::renderVoices(group, count, 0, nullptr, 2, channels, kBlock, 0);
        else
            for (int32_t v = 0; v < count; ++v)
                group[v]->render(0, nullptr, 2, channels, kBlock, 0);
        all.insert(all.end(), left.begin(), left.end());
        all.insert(all.end(), right.begin(), right.end());
    }
    return all;
}

std::vector<double> renderVoices(QDReferenceCutoff cutoff, int32_t count, Walk walk)
{
    return renderVoices(cutoff, count, walk, [](QDReferenceVoices&) {});
}

} // namespace

TEST(QDPolyPatchVoiceGroup, GroupsWriteWhatTheVoicesWriteInTurn)
{
    for (QDReferenceCutoff cutoff : {QDReferenceCutoff::kConstant, QDReferenceCutoff::kEnvelope}) {
        for (int32_t count = 2; count <= QDPolyPatch::kMaxVoiceGroup; ++count) {
            const std::vector<double> grouped = renderVoices(cutoff, count, Walk::kGrouped);
            const std::vector<double> inTurn = renderVoices(cutoff, count, Walk::kInTurn);
            const auto [fast, general] = qdRenderBothPaths([&] { return renderVoices(cutoff, count, Walk::kInTurn); });
            const char* variant = cutoff == QDReferenceCutoff::kConstant ? "constant" : "swept";
            EXPECT_TRUE(qdSameSamples(grouped, inTurn)) << variant << ", " << count << " voices";
            EXPECT_TRUE(qdSameSamples(grouped, general)) << variant << ", " << count << " voices";
            // The voices sound: a silent render would match too.
            double peak = 0.0;
            for (double x : grouped)
                peak = std::max(peak, std::fabs(x));
            EXPECT_GT(peak, 0.05) << variant << ", " << count << " voices";
        }
    }
}

// One voice's layer switched off: the walks differ, and the group renders in turn.
TEST(QDPolyPatchVoiceGroup, DifferentWalksRenderInTurn)
{
    const auto silenceSecond = [](QDReferenceVoices& voices) { voices.getVoice(1).setLayerOn(0, 0, false); };
    const std::vector<double> grouped = renderVoices(QDReferenceCutoff::kEnvelope, 3, Walk::kGrouped, silenceSecond);
    const std::vector<double> inTurn = renderVoices(QDReferenceCutoff::kEnvelope, 3, Walk::kInTurn, silenceSecond);
    EXPECT_TRUE(qdSameSamples(grouped, inTurn));
}

// A group naming one voice twice renders it twice, as two calls of its own render would.
TEST(QDPolyPatchVoiceGroup, OneVoiceTwiceRendersTwice)
{
    std::vector<double> out[2];
    for (int32_t run = 0; run < 2; ++run) {
        QDReferenceVoices voices(QDReferenceCutoff::kConstant, 1);
        ASSERT_TRUE(voices.isReady());
        QDPolyPatch& voice = voices.getVoice(0);
        QDPolyPatch* twice[2] = {&voice, &voice};
        std::vector<double> left(kBlock), right(kBlock);
        double* channels[2] = {left.data(), right.data()};
        voice.noteOn(57, 0.8);
        for (int32_t block = 0; block < 40; ++block) {
            std::fill(left.begin(), left.end(), 0.0);
            std::fill(right.begin(), right.end(), 0.0);
            if (run == 0) {
                QDPolyPatch::renderVoices(twice, 2, 0, nullptr, 2, channels, kBlock, 0);
            } else {
                voice.render(0, nullptr, 2, channels, kBlock, 0);
                voice.render(0, nullptr, 2, channels, kBlock, 0);
            }
            out[run].insert(out[run].end(), left.begin(), left.end());
        }
    }
    EXPECT_TRUE(qdSameSamples(out[0], out[1]));
}

// Two noise sources per voice (one feeding a filter's signal, one its frequency) draw from the
// process-wide random generator: grouped, the voices would take their numbers in another order, so
// they render in turn and give, from one seed, the samples they give rendered one by one.
TEST(QDPolyPatchVoiceGroup, VoicesDrawingOnSharedStateRenderInTurn)
{
    std::vector<double> out[2];
    for (const Walk walk : {Walk::kGrouped, Walk::kInTurn}) {
        QDRenderEngineAttributes attributes;
        std::vector<std::unique_ptr<QDTestVoice>> voices;
        QDPolyPatch* group[2] = {};
        for (int32_t v = 0; v < 2; ++v) {
            voices.push_back(std::make_unique<QDTestVoice>(attributes));
            QDTestVoice& voice = *voices.back();
            const int32_t signal = voice.add(new QDOpNoise(&attributes));
            const int32_t frequency = voice.add(new QDOpNoise(&attributes));
            const int32_t filter = voice.add(new QDOpBiquad(&attributes));
            const int32_t output = voice.add(new QDOpOutput(&attributes));
            voice.connect(signal, 0, filter, 3);
            voice.connect(frequency, 0, filter, 0);
            voice.connect(filter, 0, output, 0);
            voice.setRoot(output);
            ASSERT_TRUE(voice.prepare());
            group[v] = &voice.getVoice();
        }
        QDRandom::getInstance()->setSeed(20261218);
        std::vector<double> left(kBlock), right(kBlock);
        double* channels[2] = {left.data(), right.data()};
        std::vector<double>& all = out[walk == Walk::kGrouped ? 0 : 1];
        for (int32_t block = 0; block < 20; ++block) {
            std::fill(left.begin(), left.end(), 0.0);
            std::fill(right.begin(), right.end(), 0.0);
            if (walk == Walk::kGrouped)
                QDPolyPatch::renderVoices(group, 2, 0, nullptr, 2, channels, kBlock, 0);
            else
                for (QDPolyPatch* voice : group)
                    voice->render(0, nullptr, 2, channels, kBlock, 0);
            all.insert(all.end(), left.begin(), left.end());
        }
    }
    EXPECT_TRUE(qdSameSamples(out[0], out[1]));
    double peak = 0.0;
    for (double x : out[0])
        peak = std::max(peak, std::fabs(x));
    EXPECT_GT(peak, 1e-4); // the filtered noise sounds
}
