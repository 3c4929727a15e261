/*
 * Generates a periodic pulse from frequency, pulse width and modulator inputs. Two stored codes
 * select the waveform and the modulation mode; setAttributes wraps them and hands the generator
 * the matching table, and the enumeration setter goes through it too. setActive prepares the
 * generator for the owner's sample rate and binds the frequency track, which render advances once
 * per block. The constructors arm the operator as their last step, and the destructor disarms it
 * before the members go away.
 */
#include "QDOpPulseWidthModulator.h"

#include "QDOperatorRenderStep.h"
#include "QDMath.h"
#include "QDOperatorClassFactory.h"
#include "QDOperatorClassIds.h"
#include "QDRenderEngineAttributes.h"
#include "QDWaveforms.h"

#include <cstring>

namespace quendra {

namespace {

enum : int32_t {
    kPulseTypeParameter = 0,
    kModulationTypeParameter = 1,
};
enum : int32_t {
    kFrequencyInput = 0,
    kWidthInput = 1,
    kModulatorInput = 2,
};

// Indexed by option, which is the stored code minus 1: the default pulse type 6 is option 5,
// "Square Pulse". The order has to follow the table types of QDWaveforms.
const char* const kPulseTypeNames[QDWaveforms::kTypeCount] = {
    "Sine Period",           "Square Period",       "Triangle Period",    "Sawtooth Period",
    "Hanning Pulse",         "Square Pulse",        "Parabolic Pulse",    "Glottal Pulse",
    "Inverse Glottal Pulse", "Cardinal Sine Pulse", "Glottal Derivative",
};
const char* const kModulationTypeNames[3] = {"Stretched and Offset", "Period Locked", "Shape Modulated"};

// An unknown index has 0 options, and the parameter methods below rely on that to turn it away.
int32_t optionCount(int32_t index)
{
    if (index == kPulseTypeParameter)
        return QDWaveforms::kTypeCount;
    if (index == kModulationTypeParameter)
        return 3;
    return 0;
}

} // namespace

QDOpPulseWidthModulator::QDOpPulseWidthModulator(QDRenderEngineAttributes* owner) : QDOperator(owner)
{
    // Has to come before setAttributes, which fetches a table pointer at once.
    QDWaveforms::getInstance()->buildAllTables();
    const AttributeBlock defaults;
    setAttributes(&defaults);
    setOperatorPortCounts(1, 3);
    arm();
}

QDOpPulseWidthModulator::QDOpPulseWidthModulator(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk)
    : QDOperator(owner, chunk)
{
    QDWaveforms::getInstance()->buildAllTables();
    AttributeBlock defaults;
    applyAttributeChunk(chunk, &defaults, sizeof defaults);
    setOperatorPortCounts(1, 3);
    arm();
}

// The wait belongs in this destructor: once the base destructor runs, pulseGenerator_ and the
// track are already destroyed, and a running step could still be using them.
QDOpPulseWidthModulator::~QDOpPulseWidthModulator() { waitAndDisarm(); }

QDOpPulseWidthModulator* QDOpPulseWidthModulator::clone() const { return new QDOpPulseWidthModulator(*this); }

const char* QDOpPulseWidthModulator::getClassName() const { return "QDOpPulseWidthModulator"; }

void QDOpPulseWidthModulator::reset() { frequencyControlLink_.clearValues(); }

uint32_t QDOpPulseWidthModulator::getClassId() const { return QDOperatorClassIds::kPulseWidthModulator; }

void QDOpPulseWidthModulator::setActive(bool active)
{
    QDOperator::setActive(active);
    reset();
    // An owner is required here, as its sample rate is read directly; render reads its silence
    // buffer in the same way.
    pulseGenerator_.prepare(active, getOwner()->getEngineSampleRate());
    // Bound after reset has cleared the values, so that the clearing does not undo anything the
    // binding sets up.
    bindControlTrack(frequencyControlLink_, kFrequencyInput);
}

void* QDOpPulseWidthModulator::getAttributeBlock() { return &attributes_; }

int32_t QDOpPulseWidthModulator::getAttributeBlockSize() const { return sizeof attributes_; }

QDSmartPtr<QDString> QDOpPulseWidthModulator::getPortName(int32_t kind, int32_t index) const
{
    if (kind == QD_PORT_INPUT) {
        switch (index) {
        case kFrequencyInput:
            return QDSmartPtr<QDString>(new QDString("Frequency"));
        case kWidthInput:
            return QDSmartPtr<QDString>(new QDString("Pulse Width"));
        case kModulatorInput:
            return QDSmartPtr<QDString>(new QDString("Modulator"));
        default:
            break;
        }
    }
    if (kind == QD_PORT_OUTPUT && index == 0)
        return QDSmartPtr<QDString>(new QDString("Periodic Pulse"));
    return QDSmartPtr<QDString>();
}

const char* QDOpPulseWidthModulator::getDisplayName() const { return "PWM"; }

const char* QDOpPulseWidthModulator::getDescription() const { return "Pulse Width Modulation Generator"; }

void QDOpPulseWidthModulator::setAttributes(const void* block)
{
    if (block != nullptr)
        std::memmove(&attributes_, block, sizeof attributes_); // the block may be our own
    attributes_.pulseType = wrapIntToRange(attributes_.pulseType, 1, QDWaveforms::kTypeCount);
    attributes_.modulationType = wrapIntToRange(attributes_.modulationType, QDPulseWidthMod::kStretchedAndOffset,
                                                QDPulseWidthMod::kShapeModulated);
    int32_t length = 0;
    const double* table = QDWaveforms::getInstance()->getTable(attributes_.pulseType, &length);
    pulseGenerator_.setWaveform(table, length, attributes_.modulationType);
}

void QDOpPulseWidthModulator::render(int32_t inputCount, const double* const* inputs, int32_t outputCount,
                                     double* const* outputs, int32_t sampleCount, const QDNodeExecDesc* execDesc)
{
    // The step has to live until the method returns, since the destructor waits for it. If it is
    // not entered, the outputs stay as they are and the base render is skipped.
    const QDOperatorRenderStep step(*this);
    if (!step.isEntered())
        return;
    if (outputCount > 0 && sampleCount > 0) {
        const double* silence = getOwner()->getSilenceBuffer();
        // The owner's silence buffer stands in for an input the caller did not supply. The
        // frequency is read over the whole block, so that buffer must hold at least sampleCount
        // samples.
        const double* frequency = inputCount > kFrequencyInput ? inputs[kFrequencyInput] : silence;
        const double* width = inputCount > kWidthInput ? inputs[kWidthInput] : silence;
        const double* modulator = inputCount > kModulatorInput ? inputs[kModulatorInput] : silence;

        const double scale = getInputScale(kFrequencyInput);
        double startScale = scale;
        double endScale = scale;
        // A bound control value scales the frequency as a ramp from the previous block's value to
        // the present one, which avoids a jump at the block edge. With scale 2 and values 100 and
        // then 110, the ramp runs from 200 to 220. Without a source both ends stay at the plain
        // scale.
        if (frequencyControlLink_.source != nullptr) {
            frequencyControlLink_.advance();
            startScale = frequencyControlLink_.previous * scale;
            endScale = frequencyControlLink_.current * scale;
        }
        pulseGenerator_.process(outputs[0], frequency, sampleCount, startScale, endScale,
                                controlledFirstSample(kWidthInput, width),
                                controlledFirstSample(kModulatorInput, modulator));
    }
    QDOperator::render(inputCount, inputs, outputCount, outputs, sampleCount, execDesc);
}

int32_t QDOpPulseWidthModulator::getParameterCount() const { return 2; }

const char* QDOpPulseWidthModulator::getParameterName(int32_t index) const
{
    if (index == kPulseTypeParameter)
        return "Pulse Type";
    if (index == kModulationTypeParameter)
        return "Modulation Type";
    return nullptr;
}

const char* QDOpPulseWidthModulator::getParameterDescription(int32_t index) const
{
    if (index == kPulseTypeParameter)
        return "Pulse shape function.";
    if (index == kModulationTypeParameter)
        return "Pulse duty cycle modulation type.";
    return nullptr;
}

int32_t QDOpPulseWidthModulator::getParameterType(int32_t index) const
{
    return optionCount(index) > 0 ? QD_PARAMETER_ENUMERATION : QD_PARAMETER_NONE;
}

int32_t QDOpPulseWidthModulator::getEnumerationOptionCount(int32_t index) const { return optionCount(index); }

int64_t QDOpPulseWidthModulator::getEnumerationOptionCode(int32_t index, int32_t option) const
{
    // Codes start at 1, which leaves 0 free to mean that there is no such option.
    return (option >= 0 && option < optionCount(index)) ? option + 1 : 0;
}

const char* QDOpPulseWidthModulator::getEnumerationOptionName(int32_t index, int32_t option) const
{
    if (option < 0 || option >= optionCount(index))
        return nullptr;
    return index == kPulseTypeParameter ? kPulseTypeNames[option] : kModulationTypeNames[option];
}

int32_t QDOpPulseWidthModulator::getEnumerationParameter(int32_t index) const
{
    if (getParameterType(index) != QD_PARAMETER_ENUMERATION)
        return 0;
    const int32_t code = index == kPulseTypeParameter ? attributes_.pulseType : attributes_.modulationType;
    // The block can be written through getAttributeBlock without being wrapped, so a code out of
    // range is reported as option 0 rather than as an invalid option.
    return (code >= 1 && code <= optionCount(index)) ? code - 1 : 0;
}

QDResult QDOpPulseWidthModulator::setEnumerationParameter(int32_t index, int32_t option)
{
    // For the two known indexes the option count is larger than the index (11 > 0 and 3 > 1); for
    // others it is 0, so the second test rejects them.
    if (index < 0 || index >= optionCount(index) || option < 0 || option >= optionCount(index))
        return QD_REJECTED;
    if (index == kPulseTypeParameter)
        attributes_.pulseType = option + 1;
    else
        attributes_.modulationType = option + 1;
    // Writing the field alone would leave the generator on its old table and mode; this call
    // passes the new ones on.
    setAttributes(&attributes_);
    return QD_OK;
}

bool QDOpPulseWidthModulator::isInputMappable(int32_t) const { return true; }

QD_DEFINE_OPERATOR_FACTORY(QDOpPulseWidthModulator)

} // namespace quendra
