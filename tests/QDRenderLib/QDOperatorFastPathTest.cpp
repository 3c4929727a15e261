// The block fast paths of the operators and the voice against their general paths: the same voices
// rendered with the fast paths on and off give the same samples (signed zeros aside), over notes,
// held notes that settle, pitch bends, releases and idle stretches; and outputs that are not written
// again while they hold their value are written again once the voice clears its buffers.
#include "QDFastPathTestUtils.h"
#include "QDHeldBlocks.h"
#include "QDOpAdsrEnvelope.h"
#include "QDOpConstantPcm.h"
#include "QDOpMidiKeyIn.h"
#include "QDOpOscillator.h"
#include "QDOpOutput.h"
#include "QDOpSum.h"
#include "QDOperatorRegistry.h"
#include "QDOperatorTestUtils.h"
#include "QDReferenceVoices.h"
#include "QDRenderEngineAttributes.h"
#include "QDTestVoice.h"

#include "QDFastPaths.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

using namespace quendra;

namespace {

constexpr int32_t kBlock = QDTestVoice::kBlockLength;

void append(std::vector<double>& all, const double* block) { all.insert(all.end(), block, block + kBlock); }

} // namespace

// The reference voices over two note cycles (attack, decay, sustain, note-off, release, idle, the
// next note), with a constant and with a swept cutoff.
TEST(QDOperatorFastPaths, ReferenceVoicesOverNoteCycles)
{
    for (QDReferenceCutoff cutoff : {QDReferenceCutoff::kConstant, QDReferenceCutoff::kEnvelope}) {
        const auto [fast, general] = qdRenderBothPaths([cutoff] {
            QDReferenceVoices voices(cutoff, 2);
            EXPECT_TRUE(voices.isReady());
            std::vector<double> all, left(kBlock), right(kBlock);
            for (int32_t block = 0; block < 2 * QDReferenceSchedule::kNotePeriodBlocks + 40; ++block) {
                voices.renderBlock(block, left.data(), right.data());
                append(all, left.data());
                append(all, right.data());
            }
            return all;
        });
        EXPECT_TRUE(qdSameSamples(fast, general)) << (cutoff == QDReferenceCutoff::kConstant ? "constant" : "swept");
    }
}

// A minute of the 16 reference voices, both cutoff variants, hashed sample by sample (FNV-1a over the
// bits of every left and right sample, -0 counted as +0): any change of what the voice computes
// changes the hash, and the fast paths compute what the general paths do. The values were taken
// once notes started at their pitch (before, the key input glided up from 0 Hz on each new note).
TEST(QDOperatorFastPaths, ReferenceVoicesMinuteUnchanged)
{
    struct Case {
        QDReferenceCutoff cutoff;
        uint64_t hash;
        bool fastPaths;
    };
    const Case cases[] = {
        {QDReferenceCutoff::kConstant, 0x18e1698d1876bdd1ull, true},
        {QDReferenceCutoff::kEnvelope, 0x1394bff80121d411ull, true},
        {QDReferenceCutoff::kConstant, 0x18e1698d1876bdd1ull, false},
        {QDReferenceCutoff::kEnvelope, 0x1394bff80121d411ull, false},
    };
    for (const Case& c : cases) {
        QDFastPaths::setEnabled(c.fastPaths);
        QDReferenceVoices voices(c.cutoff);
        ASSERT_TRUE(voices.isReady());
        std::vector<double> left(kBlock), right(kBlock);
        uint64_t hash = 0xcbf29ce484222325ull;
        const auto mix = [&hash](const double* block) {
            for (int32_t i = 0; i < kBlock; ++i) {
                const uint64_t bits = std::bit_cast<uint64_t>(block[i] == 0.0 ? 0.0 : block[i]);
                for (int32_t byte = 0; byte < 8; ++byte) {
                    hash ^= (bits >> (8 * byte)) & 0xffu;
                    hash *= 0x100000001b3ull;
                }
            }
        };
        for (int32_t block = 0; block < QDReferenceSchedule::kMinuteBlocks; ++block) {
            voices.renderBlock(block, left.data(), right.data());
            mix(left.data());
            mix(right.data());
        }
        EXPECT_EQ(hash, c.hash) << (c.cutoff == QDReferenceCutoff::kConstant ? "constant" : "swept") << std::hex
                                << " 0x" << hash << (c.fastPaths ? " fast" : " general");
    }
    QDFastPaths::setEnabled(true);
}

// Both outputs of the MIDI key input: held notes settle (and are then neither smoothed nor written
// again), a new key glides from the settled value, the pitch control bends and comes back, a note-off
// drops to 0.
TEST(QDOperatorFastPaths, MidiKeyInputSettlesAndLeaves)
{
    const auto [fast, general] = qdRenderBothPaths([] {
        QDRenderEngineAttributes attributes;
        QDControlValue pitch;
        qdSetControl(pitch, 0.5);
        QDTestVoice voice(attributes);
        const int32_t key = voice.add(new QDOpMidiKeyIn(&attributes));
        const int32_t out = voice.add(new QDOpOutput(&attributes));
        voice.connect(key, 1, out, 0);
        voice.setRoot(out);
        voice.setPitchControl(&pitch);
        EXPECT_TRUE(voice.prepare());
        std::vector<double> all;
        for (int32_t block = 0; block < 40; ++block) {
            if (block == 0)
                voice.noteEvent(60, 0.8);
            if (block == 10)
                voice.noteEvent(67, 0.5);
            if (block == 20)
                qdSetControl(pitch, 0.75);
            if (block == 22)
                qdSetControl(pitch, 0.5);
            if (block == 30)
                voice.noteEvent(67, 0.0);
            voice.renderBlock();
            append(all, voice.getOutputBlock(key, 0));
            append(all, voice.getOutputBlock(key, 1));
        }
        return all;
    });
    EXPECT_TRUE(qdSameSamples(fast, general));
}

// The output operator with its mono input routed and its group unrouted, and the other way round;
// through a gate that rises, holds and falls after a release.
TEST(QDOperatorFastPaths, OutputUnroutedInputsLeftOut)
{
    for (int32_t signalInput : {0, 1}) {
        const auto [fast, general] = qdRenderBothPaths([signalInput] {
            QDRenderEngineAttributes attributes;
            QDTestVoice voice(attributes);
            auto* pitch = new QDOpConstantPcm(&attributes);
            pitch->setRealParameter(0, 330.0);
            auto* pan = new QDOpConstantPcm(&attributes);
            pan->setRealParameter(0, 0.3);
            const int32_t p = voice.add(pitch);
            const int32_t panSlot = voice.add(pan);
            const int32_t osc = voice.add(new QDOpOscillator(&attributes));
            const int32_t out = voice.add(new QDOpOutput(&attributes));
            voice.connect(p, 0, osc, 0);
            voice.connect(osc, 0, out, signalInput);
            voice.connect(panSlot, 0, out, 2);
            voice.setRoot(out);
            EXPECT_TRUE(voice.prepare());
            std::vector<double> all;
            for (int32_t block = 0; block < 40; ++block) {
                if (block == 20)
                    voice.release();
                voice.renderBlock();
                append(all, voice.channel(0));
                append(all, voice.channel(1));
            }
            return all;
        });
        EXPECT_TRUE(qdSameSamples(fast, general)) << "signal on input " << signalInput;
    }
}

// Two channels fed the mono input alone share the first channel's mix and compressor while both
// compressors hold the same state: loud blocks engage them, a routed group panned to one side makes
// them differ, quiet blocks let them release until they agree again, then a loud stretch and a release.
TEST(QDOperatorFastPaths, OutputChannelsShareTheMonoMix)
{
    const auto [fast, general] = qdRenderBothPaths([] {
        QDRenderEngineAttributes attributes;
        QDOpOutput out(&attributes);
        out.setActive(true);
        const double* silence = attributes.getSilenceBuffer();
        std::vector<double> mono(kBlock), panned(kBlock), pan(kBlock, 0.2), left(kBlock), right(kBlock), all;
        const double* inputs[5] = {mono.data(), silence, pan.data(), silence, silence};
        double* outputs[2] = {left.data(), right.data()};
        for (int32_t block = 0; block < 60; ++block) {
            const double amplitude = block < 12 || (block >= 40 && block < 50) ? 1.5 : 0.1;
            for (int32_t i = 0; i < kBlock; ++i) {
                const double t = block * kBlock + i;
                mono[static_cast<size_t>(i)] = amplitude * std::sin(0.03 * t);
                panned[static_cast<size_t>(i)] = 1.2 * std::sin(0.07 * t);
            }
            inputs[1] = block >= 8 && block < 12 ? panned.data() : silence;
            if (block == 50)
                out.releaseVoice();
            std::fill(left.begin(), left.end(), 0.0);
            std::fill(right.begin(), right.end(), 0.0);
            out.render(5, inputs, 2, outputs, kBlock, nullptr);
            append(all, left.data());
            append(all, right.data());
        }
        return all;
    });
    EXPECT_TRUE(qdSameSamples(fast, general));
}

// Four channels carrying the mono input alone share the first compressor's work from block to block;
// the compressors must still hold their own state when fewer channels are rendered, when a parameter
// re-prepares them, when the operator is copied and when a panned group mixes the channels apart.
TEST(QDOperatorFastPaths, OutputSharedCompressorsKeepTheirState)
{
    const auto [fast, general] = qdRenderBothPaths([] {
        QDRenderEngineAttributes attributes;
        attributes.setOutputChannelCount(4);
        auto out = std::make_unique<QDOpOutput>(&attributes);
        out->setActive(true);
        const double* silence = attributes.getSilenceBuffer();
        std::vector<double> mono(kBlock), panned(kBlock), pan(kBlock, 0.7), all;
        std::vector<std::vector<double>> channels(4, std::vector<double>(kBlock));
        const double* inputs[5] = {mono.data(), silence, pan.data(), silence, silence};
        double* outputs[4] = {channels[0].data(), channels[1].data(), channels[2].data(), channels[3].data()};
        for (int32_t block = 0; block < 48; ++block) {
            const double amplitude = block % 9 < 3 ? 1.6 : 0.2;
            for (int32_t i = 0; i < kBlock; ++i) {
                const double t = block * kBlock + i;
                mono[static_cast<size_t>(i)] = amplitude * std::sin(0.02 * t);
                panned[static_cast<size_t>(i)] = 1.4 * std::sin(0.05 * t);
            }
            inputs[1] = block >= 30 && block < 33 ? panned.data() : silence;
            if (block == 14) {
                EXPECT_EQ(out->setRealParameter(4, 0.3), QD_OK); // the threshold
            }
            if (block == 22)
                out.reset(out->clone());
            const int32_t count = block % 7 == 5 ? 2 : 4;
            for (std::vector<double>& channel : channels)
                std::fill(channel.begin(), channel.end(), 0.0);
            out->render(5, inputs, count, outputs, kBlock, nullptr);
            for (const std::vector<double>& channel : channels)
                append(all, channel.data());
        }
        return all;
    });
    EXPECT_TRUE(qdSameSamples(fast, general));
}

// A constant and a sustaining envelope (its envelope and its output, the constant scaled) leave blocks
// that hold their value alone; when the voice clears its buffers (or the value changes) they write
// them again.
TEST(QDOperatorFastPaths, HeldOutputsRefilledAfterAClear)
{
    const auto [fast, general] = qdRenderBothPaths([] {
        QDRenderEngineAttributes attributes;
        QDTestVoice voice(attributes);
        auto* constant = new QDOpConstantPcm(&attributes);
        constant->setRealParameter(0, 0.75);
        const int32_t c = voice.add(constant);
        const int32_t envelope = voice.add(new QDOpAdsrEnvelope(&attributes));
        const int32_t out = voice.add(new QDOpOutput(&attributes));
        voice.connect(c, 0, envelope, 0);
        voice.connect(c, 0, envelope, 1); // held trigger above the threshold
        voice.connect(envelope, 0, out, 0);
        voice.setRoot(out);
        EXPECT_TRUE(voice.prepare());
        std::vector<double> all;
        for (int32_t block = 0; block < 30; ++block) {
            if (block == 12 || block == 13)
                voice.getVoice().clearLayerBuffers(0);
            if (block == 16)
                constant->setRealParameter(0, 0.9); // the sustained envelope's output takes the new value
            if (block == 20)
                constant->setRealParameter(0, 0.5); // below the threshold: the envelope releases
            voice.renderBlock();
            EXPECT_EQ(voice.getOutputBlock(c, 0)[kBlock - 1],
                      block < 16       ? 0.75
                          : block < 20 ? 0.9
                                       : 0.5)
                << "block " << block;
            append(all, voice.getOutputBlock(c, 0));
            append(all, voice.getOutputBlock(envelope, 0));
            append(all, voice.getOutputBlock(envelope, 1));
        }
        return all;
    });
    EXPECT_TRUE(qdSameSamples(fast, general));
}

// The record of held blocks: a block it filled is skipped while its first sample still holds the
// value; a cleared block, another value, a longer fill, a forgotten block or the fast paths switched
// off are written again.
TEST(QDOperatorFastPaths, HeldBlocksSkipOnlyWhatTheyHold)
{
    QDHeldBlocks held;
    std::vector<double> a(kBlock, 0.0), b(kBlock, 0.0);
    held.fill(a.data(), 128, 0.5);
    held.fill(b.data(), kBlock, 0.5);
    EXPECT_EQ(a[127], 0.5);
    EXPECT_EQ(a[128], 0.0) << "only the samples asked for";
    a[100] = 9.0; // not written by its owner: the record cannot see it, its owner must forget
    held.fill(a.data(), 128, 0.5);
    EXPECT_EQ(a[100], 9.0) << "held: not written again";
    held.fill(a.data(), kBlock, 0.5);
    EXPECT_EQ(a[200], 0.5) << "a longer fill writes";
    a[100] = 9.0;
    held.forget(a.data());
    held.fill(a.data(), kBlock, 0.5);
    EXPECT_EQ(a[100], 0.5) << "forgotten: written again";

    std::fill(b.begin(), b.end(), 0.0); // the voice clears whole blocks
    held.fill(b.data(), kBlock, 0.5);
    EXPECT_EQ(b[255], 0.5) << "cleared: written again";
    held.fill(b.data(), kBlock, 0.25);
    EXPECT_EQ(b[255], 0.25) << "another value";

    b[9] = 1.0;
    QDFastPaths::setEnabled(false);
    held.fill(b.data(), kBlock, 0.25);
    QDFastPaths::setEnabled(true);
    EXPECT_EQ(b[9], 0.25) << "without fast paths every fill writes";
}

// The sum's limiter is left out while it is open and every sample stays well below its level: blocks
// far below, near and above the level (it closes, then opens again over a block), and a NaN sample.
TEST(QDOperatorFastPaths, SumLimiterOpen)
{
    const auto [fast, general] = qdRenderBothPaths([] {
        QDRenderEngineAttributes attributes;
        QDOpSum sum(&attributes);
        EXPECT_TRUE(sum.setPortCount(QD_PORT_INPUT, 2));
        sum.setActive(true);
        std::vector<double> a(kBlock), b(kBlock), out(kBlock), all;
        const double* inputs[2] = {a.data(), b.data()};
        double* outputs[1] = {out.data()};
        const double amplitudes[] = {100.0, 100.0, 16000.0, 30000.0, 60000.0, 100.0, 100.0, 100.0};
        int32_t block = 0;
        for (double amplitude : amplitudes) {
            for (int32_t i = 0; i < kBlock; ++i) {
                a[static_cast<size_t>(i)] = amplitude * std::sin(0.05 * (block * kBlock + i));
                b[static_cast<size_t>(i)] = 0.5 * amplitude;
            }
            if (block == 6)
                a[40] = std::numeric_limits<double>::quiet_NaN();
            sum.render(2, inputs, 1, outputs, kBlock, nullptr);
            append(all, out.data());
            ++block;
        }
        return all;
    });
    EXPECT_TRUE(qdSameSamples(fast, general));
}
