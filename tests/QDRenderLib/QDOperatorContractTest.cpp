// The contract every operator class keeps, walked over the class table with one row per class:
// names, ports and parameters are described exactly; output does not depend on the block length (1,
// 17, 64, 256) where the class computes nothing per block; delaying the input by 1 and by 64 samples
// delays the output by exactly as much for time-invariant classes; rendering, parameter changes,
// attribute blocks and resets while active allocate nothing.
#include "QDAllocationCounter.h"
#include "QDNodeExecDesc.h"
#include "QDOperator.h"
#include "QDOperatorClassIds.h"
#include "QDOperatorRegistry.h"
#include "QDRenderEngineAttributes.h"
#include "QDRenderInBlocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quendra {
namespace {

// What a class promises beyond the common contract, and what a fresh operator of it tells a user.
struct ContractRow {
    uint32_t classId;
    // Output is the same for every block length: nothing (a gain ramp, a control step, a smoothing
    // step, an analysis window) is computed once per block.
    bool blockLengthInvariant;
    // Output delayed exactly as the input: no clock, no random source, no per-block state.
    bool timeInvariant;
    const char* className;
    const char* displayName;
    const char* description;
    std::vector<std::string> inputNames;
    std::vector<std::string> outputNames;
    // Parameters: name, type and, for an enumeration, the option names (option k is stored as code
    // k + 1).
    struct Parameter {
        std::string name;
        int32_t type;
        std::vector<std::string> options = {};
    };
    std::vector<Parameter> parameters;
};

// clang-format off
const ContractRow kRows[] = {
    // per-block gain ramps and compressor
    {QDOperatorClassIds::kOutput, false, false,
     "QDOpOutput", "Output", "A signal output for a patch.  Signal directed to this operator is what will be mixed and heard/seen.", {"Mono Mix Input", "CH 0 Panned Mix Input", "CH 0 Left-Right Pan Pos", "CH 0 Unused", "CH 0 Unused"}, {}, {{"Rise time in seconds", QD_PARAMETER_REAL}, {"Release time in seconds", QD_PARAMETER_REAL}, {"Pre-compressed volume", QD_PARAMETER_REAL}, {"Compressor Roll-off", QD_PARAMETER_REAL}, {"Compressor threshold", QD_PARAMETER_REAL}}},
    // free-running phase
    {QDOperatorClassIds::kOscillator, true, false,
     "QDOpOscillator", "Oscillator", "An oscillating waveform generator.  Available waveforms are SINE, SQUARE, SAWTOOTH, TRIANGLE.", {"Frequency Signal"}, {"Output Signal"}, {{"Function Type", QD_PARAMETER_ENUMERATION,
      {"Sine", "Square", "Triangle", "Sawtooth"}}, {"Phase", QD_PARAMETER_REAL}}},
    {QDOperatorClassIds::kConstantPcm, true, true,
     "QDOpConstantPcm", "Constant", "Generation of a constant, unvarying value.", {}, {"Output Value"}, {{"value", QD_PARAMETER_REAL}}},
    {QDOperatorClassIds::kSum, true, true,
     "QDOpSum", "Sum", "Adds all of its inputs (by signal type) and directs the arithmetic sum to its output.", {"Mixer Input Signal #0 "}, {"Mixed Output Signal"}, {}},
    {QDOperatorClassIds::kProduct, true, true,
     "QDOpProduct", "Product", "Multiplies all of its inputs (by signal type) and directs"
     "                                                    "
     "the arithmetic product to its output.", {"Product Input Signal #0 "}, {"Product Output Signal"}, {}},
    // delay time moves per block
    {QDOperatorClassIds::kDelay, false, false,
     "QDOpDelay", "Delay", "A signal delay of variant time duration.", {"Input Signal", "Duration Ratio"}, {"Output Signal"}, {{"Post Delay Scalar", QD_PARAMETER_REAL}, {"Max Delay (sec)", QD_PARAMETER_REAL}}},
    // follows notes, not its input
    {QDOperatorClassIds::kMidiKeyIn, true, false,
     "QDOpMidiKeyIn", "Midi Key In", "A midi key-value to frequency value translator, with event velocity and percussive mode.", {}, {"Output Pitch in Hz", "Output Midi Key Velocity"}, {{"Key Transposition", QD_PARAMETER_INTEGER}, {"Percussive Mode", QD_PARAMETER_BOOLEAN}, {"Velocity Decay Rate", QD_PARAMETER_REAL}, {"Rest Velocity Ratio", QD_PARAMETER_REAL}}},
    {QDOperatorClassIds::kSignalShaper, true, true,
     "QDOpSignalShaper", "Signal Shaper", "A signal distortortion curve mapper.", {"Input (index) Signal"}, {"Distorted Output Signal"}, {{"Breakpoints", QD_PARAMETER_BREAKPOINTS}}},
    // trigger read per block
    {QDOperatorClassIds::kAdsrEnvelope, false, false,
     "QDOpAdsrEnvelope", "ADSR-Env", "A signal-triggered ADSR envelope generator/filter with attack, decay, sustain, release parts.", {"Input Signal", "Trigger Signal"}, {"Output Scaled", "Output Envelope"}, {{"Attack", QD_PARAMETER_REAL}, {"Decay", QD_PARAMETER_REAL}, {"Release", QD_PARAMETER_REAL}, {"Sustain Ratio", QD_PARAMETER_REAL}, {"Trigger Trheshold", QD_PARAMETER_REAL}}},
    {QDOperatorClassIds::kPassThrough, true, true,
     "QDOpWire", "Thru", "An inactive operator, which simply copies its input to its output", {"Input Signal"}, {"Output Signal"}, {}},
    // reads the engine's input, not a port
    {QDOperatorClassIds::kInput, true, false,
     "QDOpInput", "Input", "Input audio signal from OS-routed sources.", {}, {"Signal from Input"}, {{"Input Channel", QD_PARAMETER_INTEGER}}},
    {QDOperatorClassIds::kEnvFollower, true, true,
     "QDOpEnvFollower", "Env Follower", "An implementation of a positive value asignal amplitude envelope follower, varying decay time.", {"Input Signal"}, {"Output Follower Signal"}, {{"Decay Rate", QD_PARAMETER_REAL}}},
    // analysis windows
    {QDOperatorClassIds::kPitchTracker, false, false,
     "QDOpPitchTracker", "Pitch Tracker", "Performs a frequency analysis of PCM input signal and generates"
     "                                                     "
     "a control value to represent the dominant frequency in Hz.", {"Input Signal"}, {"Instant Pitch Value"}, {}},
    // coefficients per block
    {QDOperatorClassIds::kBiquad, false, false,
     "QDOpBiquad", "Biquad", "Biquad IIR Filter", {"Center Frequency ", "Q", "Unused", "Input Signal"}, {"Output Signal"}, {{"Filter Type", QD_PARAMETER_ENUMERATION,
      {"Lowpass", "Highpass", "Bandpass", "Notch", "Allpass"}}}},
    {QDOperatorClassIds::kExponential, true, true,
     "QDOpExponential", "Exp-Env", "An exponential envelope generator/filter.", {"Input Modulated Signal", "Input Trigger Signal"}, {"Output Modulated Signal", "Output Exponential Envelope"}, {{"Attack Velocity", QD_PARAMETER_REAL}, {"Decay Velocity", QD_PARAMETER_REAL}, {"Full On", QD_PARAMETER_REAL}, {"Full Off", QD_PARAMETER_REAL}, {"Attack Duration", QD_PARAMETER_REAL}, {"Release Duration", QD_PARAMETER_REAL}, {"Threshold", QD_PARAMETER_REAL}}},
    // record and play positions per block
    {QDOperatorClassIds::kSampler, false, false,
     "QDOpSampler", "Sampler", "A signal sampler of variant time duration.", {"Input Signal", "Input Record Trigger", "Input Loop Start Offset", "Input Loop Duration", "Input Playback Rate"}, {"Output Signal"}, {{"Sampler time capacity", QD_PARAMETER_REAL}}},
    // random source
    {QDOperatorClassIds::kNoise, false, false,
     "QDOpNoise", "Noise", "A random signal source, which may be either brown or white noise pattern.", {"Brownian Deviation", "Change Interval"}, {"Noise Signal"}, {{"Noise Type", QD_PARAMETER_ENUMERATION,
      {"White", "Brown"}}, {"Interpolate", QD_PARAMETER_BOOLEAN}}},
    // spectral frames
    {QDOperatorClassIds::kFreqTweaker, false, false,
     "QDOpFreqTweaker", "Tweaker", "A signal tweak operator.", {"Input Signal", "(Not Used)", "Stretch Factor"}, {"Tweaked Signal"}, {{"Algorithm", QD_PARAMETER_ENUMERATION,
      {"Stretched", "Shifted", "Convolved", "Self-convolved", "Phase-swapped", "Mag-swapped",
       "Reversed", "Wrapped", "Twisted", "Attractor", "Morph", "Blur"}}}},
    // clocked stages
    {QDOperatorClassIds::kValueSequencer, true, false,
     "QDOpValueSequencer", "Value Sequence", "A multistage triggered value sequencer.", {"Step Trigger", "Quantization Factor", "Smoothing Factor", "Start Stage Offset", "End Stage Offset"}, {"Output Value", "Stage Counter"}, {{"Stage Values", QD_PARAMETER_VALUE_ARRAY}}},
    // clocked stages
    {QDOperatorClassIds::kTimeSequencer, true, false,
     "QDOpTimeSequencer", "Time Sequence", "A multistage triggered time interval sequencer.", {"Rate Scalar", "Stage Start Offset", "Stage End Offset"}, {"Output Pulse", "Stage Counter"}, {{"Stage Intervals", QD_PARAMETER_VALUE_ARRAY}}},
    {QDOperatorClassIds::kSampleHold, true, true,
     "QDOpSampleHold", "Sample Hold", "Sample Hold and Capture.", {"Capture Signal", "Hold Trigger"}, {"Hold Value"}, {}},
    // width and shape per block, free phase
    {QDOperatorClassIds::kPulseWidthModulator, false, false,
     "QDOpPulseWidthModulator", "PWM", "Pulse Width Modulation Generator", {"Frequency", "Pulse Width", "Modulator"}, {"Periodic Pulse"}, {{"Pulse Type", QD_PARAMETER_ENUMERATION,
      {"Sine Period", "Square Period", "Triangle Period", "Sawtooth Period", "Hanning Pulse", "Square Pulse",
       "Parabolic Pulse", "Glottal Pulse", "Inverse Glottal Pulse", "Cardinal Sine Pulse", "Glottal Derivative"}}, {"Modulation Type", QD_PARAMETER_ENUMERATION,
      {"Stretched and Offset", "Period Locked", "Shape Modulated"}}}},
    // routing chosen per block
    {QDOperatorClassIds::kRouter, false, false,
     "QDOpRouter", "Router", "A multi-output signal router.", {"Input Signal", "Route Address X", "Route Address Y", "Interval Scalar"}, {"Routed Output #0 - 0", "Routed Output #0 - 1", "Routed Output #0 - 2", "Routed Output #0 - 3",
      "Routed Output #1 - 0", "Routed Output #1 - 1", "Routed Output #1 - 2", "Routed Output #1 - 3",
      "Routed Output #2 - 0", "Routed Output #2 - 1", "Routed Output #2 - 2", "Routed Output #2 - 3",
      "Routed Output #3 - 0", "Routed Output #3 - 1", "Routed Output #3 - 2", "Routed Output #3 - 3"}, {{"Max Change Time", QD_PARAMETER_INTEGER}, {"Modulo Step Stride", QD_PARAMETER_REAL}, {"Modulo Step Offset", QD_PARAMETER_REAL}}},
    // per-block articulation
    {QDOperatorClassIds::kFormavox, false, false,
     "QDOpFormavox", "Sound Color", "A vocal filter.", {"Glottal Source", "Formant Map X", "Formant Map Y", "Articulation", "Reduction", "Formant Shift"}, {"Vocalized Signal"}, {{"Filter Topology", QD_PARAMETER_ENUMERATION,
      {"Series", "Parallel"}}, {"Quaver Depth", QD_PARAMETER_REAL}, {"Quaver Rate", QD_PARAMETER_REAL}, {"Breathniess", QD_PARAMETER_REAL}}},
    {QDOperatorClassIds::kGate, true, true,
     "QDOpGate", "Gate", "An A/B continuous signal gate.", {"Signal A", "Signal B", "A/B Mix Balance"}, {"Gate-mixed Signal"}, {{"Center Mix Pos", QD_PARAMETER_ENUMERATION,
      {"Balanced at zero", "Balanced at Half"}}}},
    // factor ramps per block
    {QDOperatorClassIds::kSmoother, false, false,
     "QDOpSmoother", "Smoother", "Lowpass signal smoother", {"Input Signal", "Smoothing Factor"}, {"Smoother Signal"}, {{"Center Smooth Pos", QD_PARAMETER_ENUMERATION,
      {"Center at zero", "Center at Half"}}}},
};
// clang-format on

constexpr size_t kLength = 1024;

std::string nameOf(uint32_t classId)
{
    const QDOperatorClassInfo* info = qdFindOperatorClassInfo(classId);
    return info != nullptr ? info->className : "unknown";
}

// Input i: a sine of its own frequency over an offset that steps every 300 samples, so triggers,
// gates and followers all see changes at places that no block length lines up with.
std::vector<std::vector<double>> makeInputs(int32_t count, size_t delay)
{
    std::vector<std::vector<double>> inputs(static_cast<size_t>(count), std::vector<double>(kLength + delay, 0.0));
    for (int32_t i = 0; i < count; ++i)
        for (size_t n = 0; n < kLength; ++n) {
            const double step = ((n / 300) % 2 == 1) ? 0.5 : 0.0;
            inputs[static_cast<size_t>(i)][n + delay] = 0.4 * std::sin(0.01 * (i + 1) * static_cast<double>(n)) + step;
        }
    return inputs;
}

constexpr int32_t kBlock = 256;
constexpr int32_t kSteppedBlocks = 16;

// Input i, block b: a level that crosses the thresholds and triggers the classes read (full scale,
// beyond it, negative, silence, near zero, half way), taken in turn per block and input, under a
// small tone of the input's own frequency.
std::vector<std::vector<double>> makeSteppedInputs(int32_t count)
{
    static constexpr double kLevels[] = {1.0, 1.0, 0.0, 2.0, -1.0, 0.005, 0.5, 0.0};
    constexpr size_t kLevelCount = std::size(kLevels);
    std::vector<std::vector<double>> inputs(static_cast<size_t>(count),
                                            std::vector<double>(static_cast<size_t>(kSteppedBlocks * kBlock)));
    for (size_t i = 0; i < inputs.size(); ++i)
        for (size_t n = 0; n < inputs[i].size(); ++n)
            inputs[i][n] = kLevels[(n / kBlock + i) % kLevelCount]
                + 0.1 * std::sin(0.05 * static_cast<double>(i + 1) * static_cast<double>(n));
    return inputs;
}

class OperatorContract : public ::testing::TestWithParam<ContractRow> {
protected:
    void SetUp() override { QDOperatorRegistry::registerAll(attributes_); }

    std::unique_ptr<QDOperator> make()
    {
        QDOperator* prototype = attributes_.getOperatorPrototype(GetParam().classId);
        if (prototype == nullptr)
            return nullptr;
        std::unique_ptr<QDOperator> op(static_cast<QDOperator*>(prototype->clone()));
        op->setActive(true);
        return op;
    }

    std::vector<std::vector<double>> render(size_t delay, int32_t blockLength)
    {
        std::unique_ptr<QDOperator> op = make();
        const int32_t inputCount = op->getPortCount(QD_PORT_INPUT);
        return test::renderInBlocks(*op, makeInputs(inputCount, delay), op->getPortCount(QD_PORT_OUTPUT),
                                    kLength + delay, blockLength);
    }

    QDRenderEngineAttributes attributes_;
};

TEST_P(OperatorContract, NamesPortsAndParameters)
{
    const std::unique_ptr<QDOperator> op = make();
    ASSERT_NE(op, nullptr) << "class not registered";
    const ContractRow& row = GetParam();
    const QDOperatorClassInfo* info = qdFindOperatorClassInfo(row.classId);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(op->getClassId(), row.classId);
    EXPECT_STREQ(op->getClassName(), row.className);
    EXPECT_STREQ(info->className, row.className);
    EXPECT_STREQ(op->getDisplayName(), row.displayName);
    EXPECT_STREQ(info->displayName, row.displayName);
    EXPECT_STREQ(op->getDescription(), row.description);

    // An index out of range answers what the base operator answers for an unknown index.
    const std::pair<int32_t, const std::vector<std::string>*> ports[] = {{QD_PORT_INPUT, &row.inputNames},
                                                                         {QD_PORT_OUTPUT, &row.outputNames}};
    for (const auto& [kind, names] : ports) {
        const auto count = static_cast<int32_t>(names->size());
        EXPECT_LE(count, kQDMaxOperatorPorts);
        ASSERT_EQ(op->getPortCount(kind), count) << "port kind " << kind;
        for (int32_t i = 0; i < count; ++i) {
            const QDSmartPtr<QDString> name = op->getPortName(kind, i);
            ASSERT_FALSE(name.isEmpty()) << "port " << kind << "/" << i;
            EXPECT_EQ(name->getText(), (*names)[static_cast<size_t>(i)]) << "port " << kind << "/" << i;
        }
        for (int32_t i : {-1, count, count + 4})
            EXPECT_TRUE(op->getPortName(kind, i).isEmpty()) << "port " << kind << "/" << i;
    }
    EXPECT_TRUE(op->getPortName(3, 0).isEmpty());

    const auto parameters = static_cast<int32_t>(row.parameters.size());
    ASSERT_EQ(op->getParameterCount(), parameters);
    for (int32_t i = 0; i < parameters; ++i) {
        const ContractRow::Parameter& parameter = row.parameters[static_cast<size_t>(i)];
        const int32_t type = parameter.type;
        EXPECT_STREQ(op->getParameterName(i), parameter.name.c_str()) << i;
        EXPECT_EQ(op->getParameterType(i), type) << i;
        ASSERT_NE(op->getParameterDescription(i), nullptr) << "parameter " << i;
        EXPECT_GT(std::string(op->getParameterDescription(i)).size(), 0u) << "parameter " << i;
        // A parameter answers the empty range, or no options (0, or the base operator's -1), for every
        // type but its own.
        if (type != QD_PARAMETER_REAL) {
            EXPECT_EQ(op->getRealParameterRange(i).span, 0.0) << "parameter " << i;
        }
        if (type != QD_PARAMETER_INTEGER) {
            EXPECT_EQ(op->getIntegerParameterRange(i).length, 0) << "parameter " << i;
        }
        if (type != QD_PARAMETER_ENUMERATION) {
            EXPECT_LE(op->getEnumerationOptionCount(i), 0) << "parameter " << i;
            EXPECT_EQ(op->getEnumerationOptionCode(i, 0), 0) << "parameter " << i;
            continue;
        }
        const auto options = static_cast<int32_t>(parameter.options.size());
        EXPECT_GT(options, 0) << "parameter " << i;
        ASSERT_EQ(op->getEnumerationOptionCount(i), options) << "parameter " << i;
        for (int32_t k = 0; k < options; ++k) {
            EXPECT_STREQ(op->getEnumerationOptionName(i, k), parameter.options[static_cast<size_t>(k)].c_str())
                << "parameter " << i << " option " << k;
            EXPECT_EQ(op->getEnumerationOptionCode(i, k), k + 1) << "parameter " << i << " option " << k;
        }
        for (int32_t k : {-1, options})
            EXPECT_EQ(op->getEnumerationOptionName(i, k), nullptr) << "parameter " << i << " option " << k;
    }
    for (int32_t i : {-1, parameters, parameters + 4}) {
        EXPECT_EQ(op->getParameterName(i), nullptr) << "parameter " << i;
        EXPECT_EQ(op->getParameterDescription(i), nullptr) << "parameter " << i;
        EXPECT_EQ(op->getParameterType(i), QD_PARAMETER_NONE) << "parameter " << i;
    }
}

TEST_P(OperatorContract, OutputDoesNotDependOnTheBlockLength)
{
    if (!GetParam().blockLengthInvariant)
        GTEST_SKIP() << "computes per block";
    const auto reference = render(0, 256);
    for (int32_t blockLength : {1, 17, 64}) {
        const auto outputs = render(0, blockLength);
        for (size_t port = 0; port < outputs.size(); ++port)
            for (size_t n = 0; n < kLength; ++n)
                ASSERT_EQ(outputs[port][n], reference[port][n])
                    << "block length " << blockLength << ", output " << port << ", sample " << n;
    }
}

TEST_P(OperatorContract, DelayedInputDelaysTheOutputExactly)
{
    if (!GetParam().timeInvariant)
        GTEST_SKIP() << "not time-invariant";
    const auto reference = render(0, 64);
    for (size_t delay : {size_t{1}, size_t{64}}) {
        const auto delayed = render(delay, 64);
        for (size_t port = 0; port < reference.size(); ++port)
            for (size_t n = 0; n < kLength; ++n)
                ASSERT_EQ(delayed[port][n + delay], reference[port][n])
                    << "delay " << delay << ", output " << port << ", sample " << n;
    }
}

// Sets every scalar parameter to the block's choice: reals at the minimum or half way along the
// range, integers at the start or half way, enumerations at option block modulo the option count,
// booleans flipped on odd blocks. Arrays are replaced from the interface thread and stay.
void setParametersForBlock(QDOperator& op, int32_t block)
{
    const bool odd = block % 2 == 1;
    for (int32_t i = 0; i < op.getParameterCount(); ++i) {
        switch (op.getParameterType(i)) {
        case QD_PARAMETER_REAL: {
            const QDFRange range = op.getRealParameterRange(i);
            op.setRealParameter(i, odd ? range.minimum + 0.5 * range.span : range.minimum);
            break;
        }
        case QD_PARAMETER_INTEGER: {
            const QDIRange range = op.getIntegerParameterRange(i);
            op.setIntegerParameter(i, static_cast<int32_t>(odd ? range.start + range.length / 2 : range.start));
            break;
        }
        case QD_PARAMETER_ENUMERATION:
            op.setEnumerationParameter(i, block % std::max(1, op.getEnumerationOptionCount(i)));
            break;
        case QD_PARAMETER_BOOLEAN:
            op.setBooleanParameter(i, odd != op.getBooleanParameter(i));
            break;
        default:
            break;
        }
    }
}

// Blocks of stepped inputs, each rendered under its own parameter choice (set, and afterwards put
// back, while active) and its own routing: every input, the even inputs only, or the odd inputs only
// (the others read the zero block); then the attribute block is applied again and the operator reset.
TEST_P(OperatorContract, RenderAndParameterChangesDoNotAllocate)
{
    std::unique_ptr<QDOperator> op = make();
    ASSERT_NE(op, nullptr);
    const int32_t inputCount = op->getPortCount(QD_PORT_INPUT);
    const int32_t outputCount = op->getPortCount(QD_PORT_OUTPUT);
    const auto inputs = makeSteppedInputs(inputCount);
    std::vector<std::vector<double>> outputs(static_cast<size_t>(outputCount), std::vector<double>(kBlock));
    std::vector<double*> out;
    for (auto& signal : outputs)
        out.push_back(signal.data());
    std::vector<const double*> in(static_cast<size_t>(inputCount));
    QDNodeExecDesc records[2];
    for (int32_t r = 0; r < 2; ++r) {
        records[r].setPortCounts(inputCount, outputCount);
        for (int32_t i = r; i < inputCount; i += 2)
            records[r].setInputBuffer(i, i);
    }
    std::unique_ptr<QDOperator> original(static_cast<QDOperator*>(op->clone()));

    const int64_t before = test::qdAllocationCount();
    for (int32_t block = 0; block < kSteppedBlocks; ++block) {
        const int32_t routing = block % 3;
        const QDNodeExecDesc* record = routing == 0 ? nullptr : &records[routing - 1];
        for (int32_t i = 0; i < inputCount; ++i) {
            const bool routed = record == nullptr || record->getInputBuffer(i) >= 0;
            in[static_cast<size_t>(i)] =
                routed ? inputs[static_cast<size_t>(i)].data() + block * kBlock : attributes_.getSilenceBuffer();
        }
        setParametersForBlock(*op, block);
        op->render(inputCount, in.data(), outputCount, out.data(), kBlock, record);
        op->setAttributes(original->getAttributeBlock());
    }
    op->setAttributes(op->getAttributeBlock());
    op->reset();
    op->render(inputCount, in.data(), outputCount, out.data(), kBlock, nullptr);
    EXPECT_EQ(test::qdAllocationCount(), before);

    std::unique_ptr<QDOperator> copy(static_cast<QDOperator*>(op->clone()));
    EXPECT_GT(test::qdAllocationCount(), before) << "the counter sees allocations";
}

INSTANTIATE_TEST_SUITE_P(EveryClass, OperatorContract, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<ContractRow>& info) { return nameOf(info.param.classId); });

TEST(OperatorContractTable, HasOneRowPerRegisteredClass)
{
    QDRenderEngineAttributes attributes;
    QDOperatorRegistry::registerAll(attributes);
    EXPECT_EQ(std::size(kRows), static_cast<size_t>(kQDOperatorClassCount));
    EXPECT_EQ(attributes.getRegisteredFactoryCount(), kQDOperatorClassCount);
    for (const QDOperatorClassInfo& info : kQDOperatorClassTable) {
        int32_t rows = 0;
        for (const ContractRow& row : kRows)
            rows += row.classId == info.classId ? 1 : 0;
        EXPECT_EQ(rows, 1) << info.className;
    }
}

} // namespace
} // namespace quendra
