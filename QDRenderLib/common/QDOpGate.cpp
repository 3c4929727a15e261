/*
 * Mixes two signals sample by sample, with weights worked out from the fractional part of a scaled
 * mix value. Once per block, render resolves missing inputs, folds the input scale and the control
 * value into one factor and picks the mixBlock instance for the stored mode. The mode is a code of
 * 1 or 2 that setAttributes wraps into range, and the enumeration setter goes through the same
 * path. Activation changes are made while the operator is disarmed, and render writes nothing
 * unless its step is entered.
 */
#include "QDOpGate.h"

#include "QDOperatorRenderStep.h"
#include "QDMath.h"
#include "QDOperatorClassFactory.h"
#include "QDOperatorClassIds.h"
#include "QDRenderEngineAttributes.h"

#include <cmath>
#include <cstring>

namespace quendra {

namespace {

constexpr int32_t kModeParameter = 0;
constexpr int32_t kMixInput = 2;
// Stored mix modes are read from files written by version 1.3.0 on.
constexpr uint32_t kFirstVersionWithMode = 103000;
// Indexed by option number, which is the mode code minus 1, so the order must follow the codes.
const char* const kModeNames[2] = {"Balanced at zero", "Balanced at Half"};

// m minus its integer part (toward zero), so the result keeps the sign of m and lies in (-1, 1).
inline double fractionalPart(double m)
{
    // The bound of 2^31 keeps the 32-bit truncation in range: 2.25 gives 0.25 and -2.25 gives
    // -0.25. NaN fails this comparison too, so it falls through to the finite test below.
    if (std::fabs(m) < 2147483648.0)
        return m - static_cast<double>(qdTruncToInt32(m));
    return std::isfinite(m) ? m - std::trunc(m) : 0.0;
}

// Because Mode is a template argument, the choice of weight is a compile-time constant inside the
// loop.
template <int32_t Mode>
void mixBlock(double* out, const double* a, const double* b, const double* mix, double k, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        const double f = fractionalPart(mix[i] * k);
        // The weight of a; b gets the remainder, so the two sum to 1. At f = 0.5 the modes give
        // 0.75 and 0.5; at f = 0 they give 0.5 and 0, the latter leaving b alone. A mix value of
        // 1.0 has f = 0 and lands on the same weights as 0.
        const double w = (Mode == QDOpGate::kBalancedAtZero) ? (f + 1.0) * 0.5 : std::fabs(f);
        out[i] = a[i] * w + b[i] * (1.0 - w);
    }
}

} // namespace

QDOpGate::QDOpGate(QDRenderEngineAttributes* owner) : QDOperator(owner)
{
    mixModeCode_ = wrapIntToRange(kBalancedAtZero, kBalancedAtZero, kBalancedAtHalf);
    setOperatorPortCounts(1, 3);
}

QDOpGate::QDOpGate(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk) : QDOperator(owner, chunk)
{
    // Older files hold no mode; they keep the default.
    if (static_cast<uint32_t>(readStoredVersion(chunk, 104000)) >= kFirstVersionWithMode) {
        int32_t defaults = kBalancedAtZero;
        applyAttributeChunk(chunk, &defaults, sizeof defaults);
    }
    setOperatorPortCounts(1, 3);
}

QDOpGate::~QDOpGate()
{
    waitAndDisarm();
    QDOperator::setActive(false);
}

QDOpGate* QDOpGate::clone() const { return new QDOpGate(*this); }

const char* QDOpGate::getClassName() const { return "QDOpGate"; }

void QDOpGate::reset() {}

uint32_t QDOpGate::getClassId() const { return QDOperatorClassIds::kGate; }

void QDOpGate::setActive(bool active)
{
    // Disarming comes first so that the active flag changes while the operator is disarmed; it
    // stays disarmed after a deactivation.
    waitAndDisarm();
    QDOperator::setActive(active);
    if (active)
        arm();
}

void* QDOpGate::getAttributeBlock() { return &mixModeCode_; }

int32_t QDOpGate::getAttributeBlockSize() const { return sizeof mixModeCode_; }

QDSmartPtr<QDString> QDOpGate::getPortName(int32_t kind, int32_t index) const
{
    if (kind == QD_PORT_INPUT) {
        switch (index) {
        case 0:
            return QDSmartPtr<QDString>(new QDString("Signal A"));
        case 1:
            return QDSmartPtr<QDString>(new QDString("Signal B"));
        case 2:
            return QDSmartPtr<QDString>(new QDString("A/B Mix Balance"));
        default:
            break;
        }
    }
    if (kind == QD_PORT_OUTPUT && index == 0)
        return QDSmartPtr<QDString>(new QDString("Gate-mixed Signal"));
    return QDSmartPtr<QDString>();
}

const char* QDOpGate::getDisplayName() const { return "Gate"; }

const char* QDOpGate::getDescription() const { return "An A/B continuous signal gate."; }

void QDOpGate::setAttributes(const void* block)
{
    if (block == nullptr)
        return;
    // Copying through a local puts no alignment demand on the block and lets it be the operator's
    // own mode field.
    int32_t code = 0;
    std::memcpy(&code, block, sizeof code);
    mixModeCode_ = wrapIntToRange(code, kBalancedAtZero, kBalancedAtHalf);
}

void QDOpGate::render(int32_t inputCount, const double* const* inputs, int32_t outputCount, double* const* outputs,
                      int32_t sampleCount, const QDNodeExecDesc* execDesc)
{
    const QDOperatorRenderStep step(*this);
    if (!step.isEntered())
        return;
    if (outputCount > 0 && sampleCount > 0) {
        // A port that is not supplied reads the owner's silence buffer, which must therefore hold
        // at least sampleCount values.
        const double* silence = getOwner()->getSilenceBuffer();
        const double* a = inputCount > 0 ? inputs[0] : silence;
        const double* b = inputCount > 1 ? inputs[1] : silence;
        const double* mix = inputCount > 2 ? inputs[2] : silence;
        // The control is read once, so its value is constant within a block. With scale 2 and
        // control 0.5, k is 1, and a mix sample of 0.75 gives Signal A 0.875 in the
        // balanced-at-zero mode.
        double k = getInputScale(kMixInput);
        if (const QDControlValue* control = controlValueAt(getInputControlIndex(kMixInput)))
            k *= control->getCurrentValue();
        if (mixModeCode_ == kBalancedAtZero)
            mixBlock<kBalancedAtZero>(outputs[0], a, b, mix, k, sampleCount);
        else
            mixBlock<kBalancedAtHalf>(outputs[0], a, b, mix, k, sampleCount);
    }
    QDOperator::render(inputCount, inputs, outputCount, outputs, sampleCount, execDesc);
}

int32_t QDOpGate::getParameterCount() const { return 1; }

const char* QDOpGate::getParameterName(int32_t index) const
{
    return index == kModeParameter ? "Center Mix Pos" : nullptr;
}

const char* QDOpGate::getParameterDescription(int32_t index) const
{
    return index == kModeParameter ? "Input position where mix is balanced" : nullptr;
}

int32_t QDOpGate::getParameterType(int32_t index) const
{
    return index == kModeParameter ? QD_PARAMETER_ENUMERATION : QD_PARAMETER_NONE;
}

int32_t QDOpGate::getEnumerationOptionCount(int32_t index) const { return index == kModeParameter ? 2 : 0; }

int64_t QDOpGate::getEnumerationOptionCode(int32_t index, int32_t option) const
{
    // Options count from 0 and codes from 1; 0 is no valid code and marks a bad index or option.
    return (index == kModeParameter && (option == 0 || option == 1)) ? option + 1 : 0;
}

const char* QDOpGate::getEnumerationOptionName(int32_t index, int32_t option) const
{
    return (index == kModeParameter && (option == 0 || option == 1)) ? kModeNames[option] : nullptr;
}

int32_t QDOpGate::getIntegerParameter(int32_t) const { return -1; }

int32_t QDOpGate::getEnumerationParameter(int32_t index) const
{
    return (getParameterType(index) == QD_PARAMETER_ENUMERATION && mixModeCode_ == kBalancedAtHalf) ? 1 : 0;
}

QDResult QDOpGate::setEnumerationParameter(int32_t index, int32_t option)
{
    if (index != kModeParameter || (option != 0 && option != 1))
        return QD_REJECTED;
    const int32_t code = option + 1;
    setAttributes(&code);
    return QD_OK;
}

QDResult QDOpGate::setBooleanParameter(int32_t, bool) { return QD_OK; }

bool QDOpGate::isInputMappable(int32_t input) const { return input == kMixInput; }

QD_DEFINE_OPERATOR_FACTORY(QDOpGate)

} // namespace quendra
