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
#include <vector>

namespace quendra {
namespace {

// What a class promises beyond the common contract.
struct ContractRow {
    uint32_t classId;
    // Output is the same for every block length: nothing (a gain ramp, a control step, a smoothing
    // step, an analysis window) is computed once per block.
    bool blockLengthInvariant;
    // Output delayed exactly as the input: no clock, no random source, no per-block state.
    bool timeInvariant;
};

// clang-format off
const ContractRow kRows[] = {
    {QDOperatorClassIds::kOutput,              false, false}, // per-block gain ramps and compressor
    {QDOperatorClassIds::kOscillator,          true,  false}, // free-running phase
    {QDOperatorClassIds::kConstantPcm,         true,  true},
    {QDOperatorClassIds::kSum,                 true,  true},
    {QDOperatorClassIds::kProduct,             true,  true},
    {QDOperatorClassIds::kDelay,               false, false}, // delay time moves per block
    {QDOperatorClassIds::kMidiKeyIn,           true,  false}, // follows notes, not its input
    {QDOperatorClassIds::kSignalShaper,        true,  true},
    {QDOperatorClassIds::kAdsrEnvelope,        false, false}, // trigger read per block
    {QDOperatorClassIds::kPassThrough,         true,  true},
    {QDOperatorClassIds::kInput,               true,  false}, // reads the engine's input, not a port
    {QDOperatorClassIds::kEnvFollower,         true,  true},
    {QDOperatorClassIds::kPitchTracker,        false, false}, // analysis windows
    {QDOperatorClassIds::kBiquad,              false, false}, // coefficients per block
    {QDOperatorClassIds::kExponential,         true,  true},
    {QDOperatorClassIds::kSampler,             false, false}, // record and play positions per block
    {QDOperatorClassIds::kNoise,               false, false}, // random source
    {QDOperatorClassIds::kFreqTweaker,         false, false}, // spectral frames
    {QDOperatorClassIds::kValueSequencer,      true,  false}, // clocked stages
    {QDOperatorClassIds::kTimeSequencer,       true,  false}, // clocked stages
    {QDOperatorClassIds::kSampleHold,          true,  true},
    {QDOperatorClassIds::kPulseWidthModulator, false, false}, // width and shape per block, free phase
    {QDOperatorClassIds::kRouter,              false, false}, // routing chosen per block
    {QDOperatorClassIds::kFormavox,            false, false}, // per-block articulation
    {QDOperatorClassIds::kGate,                true,  true},
    {QDOperatorClassIds::kSmoother,            false, false}, // factor ramps per block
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
    EXPECT_TRUE(op->getPortName(3, 0).isEmpty());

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
