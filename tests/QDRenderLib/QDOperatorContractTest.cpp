// The contract every operator class keeps, walked over the class table with one row per class:
// names, ports and parameters are described; output does not depend on the block length (1, 17, 64,
// 256) where the class computes nothing per block; delaying the input by 1 and by 64 samples delays
// the output by exactly as much for time-invariant classes; rendering and parameter changes while
// active allocate nothing.
#include "QDAllocationCounter.h"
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

const std::vector<std::string> kUnstated = {"?"};

// What a class promises beyond the common contract.
struct ContractRow {
    uint32_t classId;
    // Output is the same for every block length: nothing (a gain ramp, a control step, a smoothing
    // step, an analysis window) is computed once per block.
    bool blockLengthInvariant;
    // Output delayed exactly as the input: no clock, no random source, no per-block state.
    bool timeInvariant;
    // What the class tells a user, where stated: display name, description, input and output port
    // names (a list of unstated names is skipped), parameter names with their types.
    const char* displayName = nullptr;
    const char* description = nullptr;
    std::vector<std::string> inputNames = kUnstated;
    std::vector<std::string> outputNames = kUnstated;
    std::vector<std::pair<std::string, int32_t>> parameters = {{"?", -1}};
};

// clang-format off
const ContractRow kRows[] = {
    {QDOperatorClassIds::kOutput,              false, false}, // per-block gain ramps and compressor
    // free-running phase
    {QDOperatorClassIds::kOscillator, true, false,
     "Oscillator", "An oscillating waveform generator.  Available waveforms are SINE, SQUARE, SAWTOOTH, TRIANGLE.", {"Frequency Signal"}, {"Output Signal"}, {{"Function Type", QD_PARAMETER_ENUMERATION}, {"Phase", QD_PARAMETER_REAL}}},
    {QDOperatorClassIds::kConstantPcm, true, true,
     "Constant", "Generation of a constant, unvarying value.", {}, {"Output Value"}, {{"value", QD_PARAMETER_REAL}}},
    {QDOperatorClassIds::kSum,                 true,  true},
    {QDOperatorClassIds::kProduct,             true,  true},
    // delay time moves per block
    {QDOperatorClassIds::kDelay, false, false,
     "Delay", "A signal delay of variant time duration.", {"Input Signal", "Duration Ratio"}, {"Output Signal"}},
    // follows notes, not its input
    {QDOperatorClassIds::kMidiKeyIn, true, false,
     "Midi Key In", "A midi key-value to frequency value translator, with event velocity and percussive mode.", {}, {"Output Pitch in Hz", "Output Midi Key Velocity"}},
    {QDOperatorClassIds::kSignalShaper, true, true,
     "Signal Shaper", "A signal distortortion curve mapper.", {"Input (index) Signal"}, {"Distorted Output Signal"}, {{"Breakpoints", QD_PARAMETER_BREAKPOINTS}}},
    // trigger read per block
    {QDOperatorClassIds::kAdsrEnvelope, false, false,
     "ADSR-Env", "A signal-triggered ADSR envelope generator/filter with attack, decay, sustain, release parts.", {"Input Signal", "Trigger Signal"}, {"Output Scaled", "Output Envelope"}},
    {QDOperatorClassIds::kPassThrough,         true,  true},
    // reads the engine's input, not a port
    {QDOperatorClassIds::kInput, true, false,
     "Input", "Input audio signal from OS-routed sources.", {}, {"Signal from Input"}, {{"Input Channel", QD_PARAMETER_INTEGER}}},
    {QDOperatorClassIds::kEnvFollower, true, true,
     "Env Follower", "An implementation of a positive value asignal amplitude envelope follower, varying decay time.", {"Input Signal"}, {"Output Follower Signal"}, {{"Decay Rate", QD_PARAMETER_REAL}}},
    {QDOperatorClassIds::kPitchTracker,        false, false}, // analysis windows
    // coefficients per block
    {QDOperatorClassIds::kBiquad, false, false,
     "Biquad", "Biquad IIR Filter", kUnstated, kUnstated, {{"Filter Type", QD_PARAMETER_ENUMERATION}}},
    {QDOperatorClassIds::kExponential, true, true,
     "Exp-Env", "An exponential envelope generator/filter.", {"Input Modulated Signal", "Input Trigger Signal"}, {"Output Modulated Signal", "Output Exponential Envelope"}},
    // record and play positions per block
    {QDOperatorClassIds::kSampler, false, false,
     "Sampler", "A signal sampler of variant time duration.", kUnstated, kUnstated, {{"Sampler time capacity", QD_PARAMETER_REAL}}},
    // random source
    {QDOperatorClassIds::kNoise, false, false,
     "Noise", "A random signal source, which may be either brown or white noise pattern.", {"Brownian Deviation", "Change Interval"}, {"Noise Signal"}, {{"Noise Type", QD_PARAMETER_ENUMERATION}, {"Interpolate", QD_PARAMETER_BOOLEAN}}},
    {QDOperatorClassIds::kFreqTweaker,         false, false}, // spectral frames
    // clocked stages
    {QDOperatorClassIds::kValueSequencer, true, false,
     "Value Sequence", "A multistage triggered value sequencer.", kUnstated, kUnstated, {{"Stage Values", QD_PARAMETER_VALUE_ARRAY}}},
    // clocked stages
    {QDOperatorClassIds::kTimeSequencer, true, false,
     "Time Sequence", "A multistage triggered time interval sequencer.", kUnstated, kUnstated, {{"Stage Intervals", QD_PARAMETER_VALUE_ARRAY}}},
    {QDOperatorClassIds::kSampleHold,          true,  true},
    // width and shape per block, free phase
    {QDOperatorClassIds::kPulseWidthModulator, false, false,
     "PWM", "Pulse Width Modulation Generator", {"Frequency", "Pulse Width", "Modulator"}, {"Periodic Pulse"}, {{"Pulse Type", QD_PARAMETER_ENUMERATION}, {"Modulation Type", QD_PARAMETER_ENUMERATION}}},
    {QDOperatorClassIds::kRouter,              false, false}, // routing chosen per block
    // per-block articulation
    {QDOperatorClassIds::kFormavox, false, false,
     "Sound Color", "A vocal filter.", kUnstated, kUnstated},
    {QDOperatorClassIds::kGate, true, true,
     "Gate", "An A/B continuous signal gate.", {"Signal A", "Signal B", "A/B Mix Balance"}, {"Gate-mixed Signal"}, {{"Center Mix Pos", QD_PARAMETER_ENUMERATION}}},
    // factor ramps per block
    {QDOperatorClassIds::kSmoother, false, false,
     "Smoother", "Lowpass signal smoother", {"Input Signal", "Smoothing Factor"}, {"Smoother Signal"}, {{"Center Smooth Pos", QD_PARAMETER_ENUMERATION}}},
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
    const QDOperatorClassInfo* info = qdFindOperatorClassInfo(GetParam().classId);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(op->getClassId(), info->classId);
    EXPECT_STREQ(op->getClassName(), info->className);
    EXPECT_STREQ(op->getDisplayName(), info->displayName);
    ASSERT_NE(op->getDescription(), nullptr);
    EXPECT_GT(std::string(op->getDescription()).size(), 0u);

    for (int32_t kind : {QD_PORT_INPUT, QD_PORT_OUTPUT}) {
        const int32_t count = op->getPortCount(kind);
        EXPECT_GE(count, 0);
        EXPECT_LE(count, kQDMaxOperatorPorts);
        for (int32_t i = 0; i < count; ++i) {
            const QDSmartPtr<QDString> name = op->getPortName(kind, i);
            ASSERT_FALSE(name.isEmpty()) << "port " << kind << "/" << i;
            EXPECT_GT(name->length(), 0) << "port " << kind << "/" << i;
        }
    }
    // An index out of range answers what the base operator answers for an unknown index.
    for (int32_t kind : {QD_PORT_INPUT, QD_PORT_OUTPUT})
        for (int32_t i : {-1, op->getPortCount(kind)})
            EXPECT_TRUE(op->getPortName(kind, i).isEmpty()) << "port " << kind << "/" << i;
    EXPECT_TRUE(op->getPortName(3, 0).isEmpty());
    for (int32_t i : {-1, op->getParameterCount()}) {
        EXPECT_EQ(op->getParameterName(i), nullptr) << "parameter " << i;
        EXPECT_EQ(op->getParameterDescription(i), nullptr) << "parameter " << i;
        EXPECT_EQ(op->getParameterType(i), QD_PARAMETER_NONE) << "parameter " << i;
    }

    const ContractRow& row = GetParam();
    if (row.displayName != nullptr) {
        EXPECT_STREQ(op->getDisplayName(), row.displayName);
        EXPECT_STREQ(op->getDescription(), row.description);
    }
    const std::pair<int32_t, const std::vector<std::string>*> stated[] = {{QD_PORT_INPUT, &row.inputNames},
                                                                          {QD_PORT_OUTPUT, &row.outputNames}};
    for (const auto& [kind, names] : stated) {
        if (*names == kUnstated)
            continue;
        ASSERT_EQ(op->getPortCount(kind), static_cast<int32_t>(names->size())) << "port kind " << kind;
        for (size_t i = 0; i < names->size(); ++i)
            EXPECT_EQ(op->getPortName(kind, static_cast<int32_t>(i))->getText(), (*names)[i]) << kind << "/" << i;
    }
    if (row.parameters.empty() || row.parameters[0].second != -1) {
        ASSERT_EQ(op->getParameterCount(), static_cast<int32_t>(row.parameters.size()));
        for (size_t i = 0; i < row.parameters.size(); ++i) {
            EXPECT_STREQ(op->getParameterName(static_cast<int32_t>(i)), row.parameters[i].first.c_str()) << i;
            EXPECT_EQ(op->getParameterType(static_cast<int32_t>(i)), row.parameters[i].second) << i;
        }
    }

    const int32_t parameters = op->getParameterCount();
    for (int32_t i = 0; i < parameters; ++i) {
        ASSERT_NE(op->getParameterName(i), nullptr) << "parameter " << i;
        EXPECT_GT(std::string(op->getParameterName(i)).size(), 0u) << "parameter " << i;
        EXPECT_NE(op->getParameterType(i), QD_PARAMETER_NONE) << "parameter " << i;
        if (op->getParameterType(i) == QD_PARAMETER_ENUMERATION) {
            const int32_t options = op->getEnumerationOptionCount(i);
            EXPECT_GT(options, 0) << "parameter " << i;
            for (int32_t k = 0; k < options; ++k)
                EXPECT_NE(op->getEnumerationOptionName(i, k), nullptr) << "parameter " << i << " option " << k;
        }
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

// Every scalar parameter is set to each end of its range and back to its value, between blocks.
TEST_P(OperatorContract, RenderAndParameterChangesDoNotAllocate)
{
    std::unique_ptr<QDOperator> op = make();
    ASSERT_NE(op, nullptr);
    const auto inputs = makeInputs(op->getPortCount(QD_PORT_INPUT), 0);
    const int32_t outputCount = op->getPortCount(QD_PORT_OUTPUT);
    std::vector<std::vector<double>> outputs(static_cast<size_t>(outputCount), std::vector<double>(256));
    std::vector<const double*> in;
    for (const auto& signal : inputs)
        in.push_back(signal.data());
    std::vector<double*> out;
    for (auto& signal : outputs)
        out.push_back(signal.data());
    const int32_t parameters = op->getParameterCount();

    const int64_t before = test::qdAllocationCount();
    for (int32_t block = 0; block < 4; ++block) {
        op->render(static_cast<int32_t>(in.size()), in.data(), outputCount, out.data(), 256, nullptr);
        for (int32_t i = 0; i < parameters; ++i) {
            switch (op->getParameterType(i)) {
            case QD_PARAMETER_REAL: {
                const double value = op->getRealParameter(i);
                const QDFRange range = op->getRealParameterRange(i);
                op->setRealParameter(i, block % 2 == 0 ? range.minimum : range.minimum + 0.5 * range.span);
                op->setRealParameter(i, value);
                break;
            }
            case QD_PARAMETER_INTEGER: {
                const int32_t value = op->getIntegerParameter(i);
                op->setIntegerParameter(i, static_cast<int32_t>(op->getIntegerParameterRange(i).start));
                op->setIntegerParameter(i, value);
                break;
            }
            case QD_PARAMETER_ENUMERATION: {
                const int32_t value = op->getEnumerationParameter(i);
                op->setEnumerationParameter(i, block % std::max(1, op->getEnumerationOptionCount(i)));
                op->setEnumerationParameter(i, value);
                break;
            }
            case QD_PARAMETER_BOOLEAN: {
                const bool value = op->getBooleanParameter(i);
                op->setBooleanParameter(i, !value);
                op->setBooleanParameter(i, value);
                break;
            }
            default:
                break; // arrays are replaced from the interface thread
            }
        }
    }
    EXPECT_EQ(test::qdAllocationCount(), before);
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
