// The output operator's panned groups sample by sample: the gate's gain ramp across a block while the
// level rises and falls, and a control value mapped on a group's pan input scaling the pan position,
// ramped from block to block. The compressor stays below its threshold, so the channels carry the
// mix 32 samples late: channel sample j of a block is mix sample j - 32 of the same block (j >= 32).
#include "QDOpOutput.h"
#include "QDOperatorTestUtils.h"
#include "QDRenderEngineAttributes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace quendra;

namespace {

constexpr int32_t kBlock = 256;
constexpr int32_t kCompressorDelay = 32;
constexpr double kStep = 0.11609977151260897; // 256 / (0.05 s x 44100 Hz), the default rise and fall
constexpr double kSource = 0.2;
// The pan law reads a square-root table of 4096 steps: within 1/4096 of the position.
constexpr double kPanTolerance = 3e-4;

// One output operator with one panned group, its inputs held at constant values.
class PannedGroup {
public:
    explicit PannedGroup(QDVector<QDControlValue*>* controls = nullptr, int32_t panControl = -1) : op_(&attributes_)
    {
        for (auto& block : inputs_)
            block.assign(kBlock, 0.0);
        if (controls != nullptr) {
            op_.setControlValueTable(controls);
            op_.setInputControlIndex(2, panControl);
        }
        op_.setActive(true);
        setInput(1, kSource);
    }
    void setInput(int32_t port, double value) { inputs_[static_cast<size_t>(port)].assign(kBlock, value); }
    void renderBlock()
    {
        const double* in[5];
        for (int32_t i = 0; i < 5; ++i)
            in[i] = inputs_[static_cast<size_t>(i)].data();
        for (auto& c : channels_)
            c.assign(kBlock, 0.0);
        double* out[2] = {channels_[0].data(), channels_[1].data()};
        op_.render(5, in, 2, out, kBlock, nullptr);
    }
    // Channel c at mix sample i of the latest block.
    double mixSample(int32_t c, int32_t i) const
    {
        return channels_[static_cast<size_t>(c)][static_cast<size_t>(i + kCompressorDelay)];
    }
    QDOpOutput& op() { return op_; }

private:
    QDRenderEngineAttributes attributes_;
    QDOpOutput op_;
    std::vector<double> inputs_[5];
    std::vector<double> channels_[2];
};

} // namespace

// With pan 0.25 the left channel takes sqrt(0.75) and the right sqrt(0.25) of the source, under a gain
// that ramps sample by sample from volume x the previous block's level to volume x this block's.
TEST(QDOpOutputPannedGroup, GainRampsAcrossTheBlockDuringAttackAndRelease)
{
    struct Case {
        const char* name;
        bool released;  // a note, then releaseVoice, before the first block
        int32_t blocks; // rendered; the last is measured
        double from, to;
    };
    const Case cases[] = {
        {"first attack block", false, 1, 0.0, kStep},
        {"fifth attack block", false, 5, 4 * kStep, 5 * kStep},
        {"attack reaching full level", false, 9, 8 * kStep, 1.0},
        {"first release block", true, 1, 1.0, 1.0 - kStep},
        {"sixth release block", true, 6, 1.0 - 5 * kStep, 1.0 - 6 * kStep},
        {"release reaching silence", true, 9, 1.0 - 8 * kStep, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PannedGroup group;
        group.setInput(2, 0.25);
        if (c.released) {
            group.op().noteEvent(60, 1.0);
            group.op().releaseVoice();
        }
        for (int32_t b = 0; b < c.blocks; ++b)
            group.renderBlock();
        const double volume = group.op().getVolumeFactor();
        for (int32_t i : {0, 1, 64, 128, 200, 223}) {
            const double gain = volume * (c.from + i * (c.to - c.from) / kBlock);
            EXPECT_NEAR(group.mixSample(0, i), kSource * std::sqrt(0.75) * gain, kPanTolerance * kSource)
                << "left " << i;
            EXPECT_NEAR(group.mixSample(1, i), kSource * 0.5 * gain, 1e-12) << "right " << i;
        }
    }
}

// A control value mapped on the pan input scales the pan position: pan 0.5 x control 0.5 sits at 0.25.
// A new control value ramps the scale across the next block, from the old value to the new.
TEST(QDOpOutputPannedGroup, MappedControlScalesThePanPosition)
{
    QDControlValue panScale;
    QDVector<QDControlValue*> table;
    table.append(&panScale);
    qdSetControl(panScale, 0.5);
    PannedGroup group(&table, 0);
    group.op().noteEvent(60, 1.0);
    group.setInput(2, 0.5);
    group.renderBlock();
    group.renderBlock();
    const double gain = kSource * group.op().getVolumeFactor();
    const auto expectLevels = [&](int32_t i, double pan) {
        EXPECT_NEAR(group.mixSample(0, i), gain * std::sqrt(1.0 - pan), kPanTolerance * gain) << "left " << i;
        EXPECT_NEAR(group.mixSample(1, i), gain * std::sqrt(pan), kPanTolerance * gain) << "right " << i;
    };
    for (int32_t i : {0, 100, 223})
        expectLevels(i, 0.25);

    qdSetControl(panScale, 1.0);
    group.renderBlock();
    for (int32_t i : {0, 64, 128, 223})
        expectLevels(i, 0.5 * (0.5 + 0.5 * i / kBlock));
    group.renderBlock();
    for (int32_t i : {0, 223})
        expectLevels(i, 0.5);
}
