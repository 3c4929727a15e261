/*
 * Turns a trigger and a signal into a held value that is approached smoothly. Three values carry
 * the work from one block to the next: whether the trigger was high, the sample last captured and
 * the last output. Render loads them into locals, runs the block sample by sample and stores them
 * back, so an edge or a glide may span blocks. Both reset and setActive return them to zero. The
 * constructors arm the operator and the destructor waits and disarms.
 */
#include "QDOpSampleHold.h"

#include "QDOperatorRenderStep.h"
#include "QDOperatorClassFactory.h"
#include "QDOperatorClassIds.h"

#include <cstring>

namespace quendra {

namespace {
constexpr int32_t kDampingParameter = 0;
constexpr QDResult kValueArrayRefused = 21;
} // namespace

QDOpSampleHold::QDOpSampleHold(QDRenderEngineAttributes* owner) : QDOperator(owner)
{
    // The first argument counts outputs and the second inputs: one held value from a signal and a
    // trigger.
    setOperatorPortCounts(1, 2);
    arm();
}

QDOpSampleHold::QDOpSampleHold(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk)
    : QDOperator(owner, chunk)
{
    int32_t defaults = dampingType_;
    applyAttributeChunk(chunk, &defaults, sizeof defaults);
    setOperatorPortCounts(1, 2);
    // Arming comes last, when the attributes and port counts that a render step relies on are in
    // place.
    arm();
}

// Like every operator that arms itself, it must not be freed under a running render step.
QDOpSampleHold::~QDOpSampleHold() { waitAndDisarm(); }

QDOpSampleHold* QDOpSampleHold::clone() const { return new QDOpSampleHold(*this); }

const char* QDOpSampleHold::getClassName() const { return "QDOpSampleHold"; }

void QDOpSampleHold::reset()
{
    // With the state cleared, a trigger that is still high counts as a new edge and captures on
    // the next rendered sample.
    triggerState_ = 0;
    capturedValue_ = 0.0;
    heldOutput_ = 0.0;
}

uint32_t QDOpSampleHold::getClassId() const { return QDOperatorClassIds::kSampleHold; }

void QDOpSampleHold::setActive(bool) { reset(); }

void* QDOpSampleHold::getAttributeBlock() { return &dampingType_; }

int32_t QDOpSampleHold::getAttributeBlockSize() const { return sizeof dampingType_; }

QDSmartPtr<QDString> QDOpSampleHold::getPortName(int32_t kind, int32_t index) const
{
    const char* name = nullptr;
    if (kind == QD_PORT_INPUT && index == 0)
        name = "Capture Signal";
    else if (kind == QD_PORT_INPUT && index == 1)
        name = "Hold Trigger";
    else if (kind == QD_PORT_OUTPUT && index == 0)
        name = "Hold Value";
    // An unknown port yields an empty pointer, not an empty string.
    return name != nullptr ? QDSmartPtr<QDString>(new QDString(name)) : QDSmartPtr<QDString>();
}

const char* QDOpSampleHold::getDisplayName() const { return "Sample Hold"; }

const char* QDOpSampleHold::getDescription() const { return "Sample Hold and Capture."; }

void QDOpSampleHold::setAttributes(const void* block)
{
    // A null block keeps the current value. The size is not passed in, so the block must hold at
    // least four bytes.
    if (block != nullptr)
        std::memmove(&dampingType_, block, sizeof dampingType_);
}

void QDOpSampleHold::render(int32_t inputCount, const double* const* inputs, int32_t outputCount,
                            double* const* outputs, int32_t sampleCount, const QDNodeExecDesc* execDesc)
{
    const QDOperatorRenderStep step(*this);
    if (!step.isEntered())
        return;
    // With too few ports or no samples the state stays as it is and only the base render runs.
    if (inputCount >= 2 && outputCount >= 1 && sampleCount > 0) {
        const double* signal = inputs[0];
        const double* trigger = inputs[1];
        double* out = outputs[0];
        bool high = triggerState_ != 0;
        double captured = capturedValue_;
        double held = heldOutput_;
        for (int32_t i = 0; i < sampleCount; ++i) {
            // One threshold serves both directions: triggers of 0.7, 0.6, 0.4 and 0.5 capture at
            // the first and the fourth sample.
            if (high) {
                if (trigger[i] < kTriggerLevel)
                    high = false;
            } else if (trigger[i] >= kTriggerLevel) { // a NaN trigger neither rises nor falls
                high = true;
                captured = signal[i];
            }
            // The glide starts on the capturing sample itself. From 0 toward 1 the output runs
            // about 0.1, 0.19, 0.271, as each step leaves nine tenths of the distance.
            held += (captured - held) * kDamping;
            out[i] = held;
        }
        triggerState_ = high ? 1 : 0;
        capturedValue_ = captured;
        heldOutput_ = held;
    }
    QDOperator::render(inputCount, inputs, outputCount, outputs, sampleCount, execDesc);
}

const char* QDOpSampleHold::getParameterName(int32_t index) const
{
    return index == kDampingParameter && index < getParameterCount() ? "Damping Type" : nullptr;
}

const char* QDOpSampleHold::getParameterDescription(int32_t index) const
{
    return index == kDampingParameter && index < getParameterCount() ? "Damping Filter Type for Value Transitions"
                                                                     : nullptr;
}

int32_t QDOpSampleHold::getParameterType(int32_t index) const
{
    return index == kDampingParameter && index < getParameterCount() ? QD_PARAMETER_ENUMERATION : QD_PARAMETER_NONE;
}

int32_t QDOpSampleHold::getEnumerationOptionCount(int32_t) const { return 0; }

int32_t QDOpSampleHold::getValueArrayParameter(int32_t, const double**) const
{
    return 0; // the out pointer is left untouched
}

QDResult QDOpSampleHold::setValueArrayParameter(int32_t, int32_t, const double*) { return kValueArrayRefused; }

QD_DEFINE_OPERATOR_FACTORY(QDOpSampleHold)

} // namespace quendra
