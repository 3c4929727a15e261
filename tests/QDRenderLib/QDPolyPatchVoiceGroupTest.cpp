// Voices of one patch rendered as a group write what they write rendered in turn, sample for sample:
// groups of 2 to 4 reference voices whose notes start, hold, end and start again at different blocks
// (so one group holds filters that settle beside filters that glide, and oscillators that reach their
// table ends at different samples), against the same voices in turn with the fast paths on and off;
// a group whose walks differ, and a group naming one voice twice, render in turn.
#include "QDFastPathTestUtils.h"
#include "QDPolyPatch.h"
#include "QDReferenceVoices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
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
