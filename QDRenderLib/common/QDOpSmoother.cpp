/*
 * Smooths one signal with a filter that is created on activation and destroyed on deactivation,
 * while the centre mode lives on as the attribute block. In each block render turns one reading of
 * the factor input into a filter coefficient and then runs the signal through the filter, whose
 * value carries over to the next block. Activation changes must go through setActive, which keeps
 * render steps away while the filter is replaced. Parameter edits and stored data use mode codes 1
 * and 2, whereas the enumeration interface counts options from 0.
 */
#include "QDOpSmoother.h"

#include "QDOperatorRenderStep.h"
#include "QDMath.h"
#include "QDOperatorClassFactory.h"
#include "QDOperatorClassIds.h"
#include "QDRenderEngineAttributes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quendra {

namespace {

constexpr int32_t kModeParameter = 0;
constexpr int32_t kSignalInput = 0;
constexpr int32_t kFactorInput = 1;
// Largest smoothing factor: the coefficient stays above 0.
constexpr double kMaxFactor = qdSingle(0.9999f);
// Stored centre modes are read from files written by version 1.3.0 on.
constexpr uint32_t kFirstVersionWithMode = 103000;
// Indexed by option number (0 or 1), not by the stored code, which is one higher.
const char* const kModeNames[2] = {"Center at zero", "Center at Half"};

} // namespace

QDOpSmoother::QDOpSmoother(QDRenderEngineAttributes* owner) : QDOperator(owner)
{
    centerMode_ = wrapIntToRange(kCenterAtHalf, kCenterAtZero, kCenterAtHalf);
    setOperatorPortCounts(1, 2);
}

// When the chunk is too old, centerMode_ simply keeps the value from its member initializer.
QDOpSmoother::QDOpSmoother(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk)
    : QDOperator(owner, chunk)
{
    // Older files hold no mode; they keep the default.
    if (static_cast<uint32_t>(readStoredVersion(chunk, 104000)) >= kFirstVersionWithMode) {
        int32_t defaults = kCenterAtHalf;
        applyAttributeChunk(chunk, &defaults, sizeof defaults);
    }
    setOperatorPortCounts(1, 2);
}

QDOpSmoother::~QDOpSmoother()
{
    // Waits for a running render step and drops the filter while this object is still whole.
    QDOpSmoother::setActive(false);
    waitAndDisarm();
}

QDOpSmoother* QDOpSmoother::clone() const { return new QDOpSmoother(*this); }

const char* QDOpSmoother::getClassName() const { return "QDOpSmoother"; }

void QDOpSmoother::reset()
{
    // This resets the filter's value and keeps the filter. The similar call in setActive is the
    // optional's own reset, which destroys it.
    if (smoother_)
        smoother_->reset();
}

uint32_t QDOpSmoother::getClassId() const { return QDOperatorClassIds::kSmoother; }

void QDOpSmoother::setActive(bool active)
{
    // Has to come first: a render step still running would otherwise use the filter while it is
    // being destroyed. Only the activating path arms again, once the new filter exists, and
    // activating twice also starts over from value 0.
    waitAndDisarm();
    QDOperator::setActive(active);
    smoother_.reset();
    if (!active)
        return;
    smoother_.emplace(); // value 0, coefficient 0.5
    arm();
}

void* QDOpSmoother::getAttributeBlock() { return &centerMode_; }

int32_t QDOpSmoother::getAttributeBlockSize() const { return sizeof centerMode_; }

QDSmartPtr<QDString> QDOpSmoother::getPortName(int32_t kind, int32_t index) const
{
    if (kind == QD_PORT_INPUT && index == kSignalInput)
        return QDSmartPtr<QDString>(new QDString("Input Signal"));
    if (kind == QD_PORT_INPUT && index == kFactorInput)
        return QDSmartPtr<QDString>(new QDString("Smoothing Factor"));
    if (kind == QD_PORT_OUTPUT && index == 0)
        return QDSmartPtr<QDString>(new QDString("Smoother Signal"));
    return QDSmartPtr<QDString>();
}

const char* QDOpSmoother::getDisplayName() const { return "Smoother"; }

const char* QDOpSmoother::getDescription() const { return "Lowpass signal smoother"; }

void QDOpSmoother::setAttributes(const void* block)
{
    if (block == nullptr)
        return;
    int32_t code = 0;
    // Copied bytewise into a local, so the block needs no int32 alignment and may be centerMode_
    // itself.
    std::memcpy(&code, block, sizeof code);
    centerMode_ = wrapIntToRange(code, kCenterAtZero, kCenterAtHalf);
}

void QDOpSmoother::render(int32_t inputCount, const double* const* inputs, int32_t outputCount, double* const* outputs,
                          int32_t sampleCount, const QDNodeExecDesc* execDesc)
{
    const QDOperatorRenderStep step(*this);
    if (!step.isEntered())
        return;
    if (outputCount > 0 && sampleCount > 0) {
        if (!smoother_) {
            std::fill(outputs[0], outputs[0] + sampleCount, 0.0);
        } else {
            // Inputs that the call does not supply read the owner's silence buffer, so both
            // pointers are valid below.
            const double* silence = getOwner()->getSilenceBuffer();
            const double* signal = inputCount > kSignalInput ? inputs[kSignalInput] : silence;
            const double* factorInput = inputCount > kFactorInput ? inputs[kFactorInput] : silence;
            double f = getInputScale(kFactorInput) * controlledFirstSample(kFactorInput, factorInput);
            // Maps -1 to 0, 0 to 0.5 and 1 to 1. A factor of 0 therefore means medium smoothing in
            // this mode and none in the other.
            if (centerMode_ == kCenterAtZero)
                f = (f + 1.0) * 0.5;
            // Must precede the power: f = 1.5 would give (-0.5)^5, a negative coefficient, and a
            // negative f would give one above 1.
            f = clampToRange(f, 0.0, kMaxFactor); // NaN gives 0
            // The fifth power makes the coefficient fall quickly: f = 0 gives 1, 0.5 gives 0.03125
            // and the upper limit about 1e-20. It holds for the whole block.
            smoother_->setCoefficient(std::pow(1.0 - f, 5.0));
            smoother_->process(outputs[0], signal, sampleCount);
        }
    }
    QDOperator::render(inputCount, inputs, outputCount, outputs, sampleCount, execDesc);
}

int32_t QDOpSmoother::getParameterCount() const { return 1; }

const char* QDOpSmoother::getParameterName(int32_t index) const
{
    return index == kModeParameter ? "Center Smooth Pos" : nullptr;
}

const char* QDOpSmoother::getParameterDescription(int32_t index) const
{
    return index == kModeParameter ? "Center smoothing position" : nullptr;
}

int32_t QDOpSmoother::getParameterType(int32_t index) const
{
    return index == kModeParameter ? QD_PARAMETER_ENUMERATION : QD_PARAMETER_NONE;
}

int32_t QDOpSmoother::getEnumerationOptionCount(int32_t index) const { return index == kModeParameter ? 2 : 0; }

int64_t QDOpSmoother::getEnumerationOptionCode(int32_t index, int32_t option) const
{
    // Option 0 is code 1 and option 1 is code 2, so the 0 returned for a bad index or option is
    // never a valid mode.
    return (index == kModeParameter && (option == 0 || option == 1)) ? option + 1 : 0;
}

const char* QDOpSmoother::getEnumerationOptionName(int32_t index, int32_t option) const
{
    return (index == kModeParameter && (option == 0 || option == 1)) ? kModeNames[option] : nullptr;
}

int32_t QDOpSmoother::getIntegerParameter(int32_t) const { return -1; }

int32_t QDOpSmoother::getEnumerationParameter(int32_t index) const
{
    // Also gives 0 for an index that is not the mode, so 0 alone does not prove that centre at
    // zero is set.
    return (getParameterType(index) == QD_PARAMETER_ENUMERATION && centerMode_ == kCenterAtHalf) ? 1 : 0;
}

QDResult QDOpSmoother::setEnumerationParameter(int32_t index, int32_t option)
{
    // Unlike a stored block, whose code is wrapped, an option out of range is refused and the mode
    // stays as it was.
    if (index != kModeParameter || (option != 0 && option != 1))
        return QD_REJECTED;
    const int32_t code = option + 1;
    setAttributes(&code);
    return QD_OK;
}

QDResult QDOpSmoother::setBooleanParameter(int32_t, bool) { return QD_OK; }

// Matches render, which applies a control value to the factor alone.
bool QDOpSmoother::isInputMappable(int32_t input) const { return input == kFactorInput; }

QD_DEFINE_OPERATOR_FACTORY(QDOpSmoother)

} // namespace quendra
