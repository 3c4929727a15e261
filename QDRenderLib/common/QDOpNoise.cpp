/*
 * Turns two settings and two input signals into blocks of random samples, leaving the sample loop
 * to the noise generator. The settings live in the attribute block: the parameter setters go
 * through setAttributes(), which forwards them to a generator if there is one, and setActive()
 * hands the same settings to each generator it builds. render() picks one of three generator calls
 * from the routing and the noise type, then lets the base class finish the block. Replacing the
 * generator is bracketed by waitAndDisarm() and arm(), and render() checks its step before
 * touching it.
 */
#include "QDOpNoise.h"

#include "QDOperatorRenderStep.h"
#include "QDMath.h"
#include "QDNodeExecDesc.h"
#include "QDOperatorClassFactory.h"
#include "QDOperatorClassIds.h"
#include "QDRenderEngineAttributes.h"

#include <algorithm>
#include <cstring>

namespace quendra {

namespace {

constexpr int32_t kTypeParameter = 0;
constexpr int32_t kInterpolateParameter = 1;
constexpr int32_t kStepInput = 0;
constexpr int32_t kIntervalInput = 1;
// Stored attributes are read from files written by version 1.0 on.
constexpr uint32_t kFirstVersionWithAttributes = 100000;
// Indexed by option (0, 1), not by the stored code (1, 2).
const char* const kTypeNames[2] = {"White", "Brown"};

// Whether the plan routes a signal into `input` (records list one buffer per input, -1 unrouted).
bool isRouted(const QDNodeExecDesc* execDesc, int32_t input)
{
    // A missing plan, or one with fewer inputs than asked for, counts as unrouted.
    return execDesc != nullptr && input < execDesc->getInputCount() && execDesc->getInputBuffer(input) >= 0;
}

} // namespace

QDOpNoise::QDOpNoise(QDRenderEngineAttributes* owner) : QDOperator(owner)
{
    const AttributeBlock defaults;
    setAttributes(&defaults);
    // The output count comes first: one output, two inputs, as in getPortName().
    setOperatorPortCounts(1, 2);
}

QDOpNoise::QDOpNoise(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk) : QDOperator(owner, chunk)
{
    // Files older than 1.0 keep the defaults.
    if (static_cast<uint32_t>(readStoredVersion(chunk, 104000)) >= kFirstVersionWithAttributes) {
        // The comparison above is unsigned, so a negative stored version would count as a recent
        // one and reach this branch.
        AttributeBlock defaults;
        applyAttributeChunk(chunk, &defaults, sizeof defaults);
    }
    setOperatorPortCounts(1, 2);
}

// The call is qualified because virtual dispatch no longer reaches derived classes here. It runs
// in the body, before the members are destroyed, so a live generator still goes through
// waitAndDisarm() first.
QDOpNoise::~QDOpNoise() { QDOpNoise::setActive(false); }

QDOpNoise* QDOpNoise::clone() const { return new QDOpNoise(*this); }

const char* QDOpNoise::getClassName() const { return "QDOpNoise"; }

void QDOpNoise::reset()
{
    // The arrow matters: this resets the generator's values, while noiseGenerator_.reset() with a
    // dot, as in setActive(), would destroy it.
    if (noiseGenerator_)
        noiseGenerator_->reset();
    intervalTrack_.clearValues();
}

uint32_t QDOpNoise::getClassId() const { return QDOperatorClassIds::kNoise; }

// Activating an already active operator also discards the old generator and builds a new one, so
// no generator state carries over.
void QDOpNoise::setActive(bool active)
{
    QDOperator::setActive(active);
    if (noiseGenerator_) {
        // The generator may be destroyed only after this returns, because render() dereferences it
        // once its step is entered.
        waitAndDisarm();
        noiseGenerator_.reset();
    }
    if (!active)
        return;
    // A new generator knows nothing of the attributes, so type and interpolation are passed on
    // here; setAttributes() forwards them only to a generator that already exists.
    noiseGenerator_.emplace();
    noiseGenerator_->prepare(true, getOwner()->getEngineSampleRate());
    noiseGenerator_->setNoiseType(attributes_.noiseTypeCode);
    noiseGenerator_->setInterpolate(attributes_.interpolate != 0);
    bindControlTrack(intervalTrack_, kIntervalInput);
    // Last on purpose: the generator is configured and the track bound before rendering is armed.
    arm();
}

void* QDOpNoise::getAttributeBlock() { return &attributes_; }

int32_t QDOpNoise::getAttributeBlockSize() const { return sizeof attributes_; }

QDSmartPtr<QDString> QDOpNoise::getPortName(int32_t kind, int32_t index) const
{
    if (kind == QD_PORT_INPUT && index == kStepInput)
        return QDSmartPtr<QDString>(new QDString("Brownian Deviation"));
    if (kind == QD_PORT_INPUT && index == kIntervalInput)
        return QDSmartPtr<QDString>(new QDString("Change Interval"));
    if (kind == QD_PORT_OUTPUT && index == 0)
        return QDSmartPtr<QDString>(new QDString("Noise Signal"));
    return QDSmartPtr<QDString>();
}

const char* QDOpNoise::getDisplayName() const { return "Noise"; }

const char* QDOpNoise::getDescription() const
{
    return "A random signal source, which may be either brown or white noise pattern.";
}

void QDOpNoise::setAttributes(const void* block)
{
    if (block != nullptr)
        std::memmove(&attributes_, block, sizeof attributes_); // the block may be our own
    // Runs for a null block too, so the code is 1 or 2 afterwards, which the comparisons in
    // render() and getEnumerationParameter() rely on.
    attributes_.noiseTypeCode = wrapIntToRange(attributes_.noiseTypeCode, kWhite, kBrown);
    if (noiseGenerator_) {
        noiseGenerator_->setNoiseType(attributes_.noiseTypeCode);
        noiseGenerator_->setInterpolate(attributes_.interpolate != 0);
    }
}

void QDOpNoise::render(int32_t inputCount, const double* const* inputs, int32_t outputCount, double* const* outputs,
                       int32_t sampleCount, const QDNodeExecDesc* execDesc)
{
    // Held until the method returns, so it covers the generator calls and the base class render.
    // If it is not entered, this method writes no output and skips the base class as well.
    const QDOperatorRenderStep step(*this);
    if (!step.isEntered())
        return;
    if (outputCount > 0 && sampleCount > 0) {
        double* out = outputs[0];
        if (!noiseGenerator_) {
            std::fill(out, out + sampleCount, 0.0);
        } else {
            // Stands in for an input the caller did not supply, so the generator always gets
            // readable pointers.
            const double* silence = getOwner()->getSilenceBuffer();
            const double* stepInput = inputCount > kStepInput ? inputs[kStepInput] : silence;
            const double* intervalInput = inputCount > kIntervalInput ? inputs[kIntervalInput] : silence;

            // The interval is read once per block, so the scale at the start of the block sets the
            // segment length; the value reached at its end becomes the next block's start.
            const double scale = getInputScale(kIntervalInput);
            // Without a mapped control the input scale applies alone. With one, a scale of 2 and a
            // control going from 10 to 15 during this block give 20 now, and 30 in the next block.
            double intervalScale = scale;
            if (intervalTrack_.source != nullptr) {
                intervalTrack_.advance();
                intervalScale = intervalTrack_.previous * scale;
            }
            // The deviation control is read at its current value, with no track and no ramp;
            // without a control the factor is 1.
            double stepScale = 1.0;
            if (const QDControlValue* control = controlValueAt(getInputControlIndex(kStepInput)))
                stepScale = control->getCurrentValue();

            // A routed interval takes precedence over the type, which the generator already knows
            // from setNoiseType(). Unrouted white noise uses neither input, and unrouted brown
            // noise uses only the deviation.
            if (isRouted(execDesc, kIntervalInput))
                noiseGenerator_->process(out, intervalInput, stepInput, stepScale, sampleCount, intervalScale);
            else if (attributes_.noiseTypeCode == kWhite)
                noiseGenerator_->fillWhite(out, sampleCount);
            else
                noiseGenerator_->processBrown(out, stepInput, stepScale, sampleCount);
        }
    }
    QDOperator::render(inputCount, inputs, outputCount, outputs, sampleCount, execDesc);
}

int32_t QDOpNoise::getParameterCount() const { return 2; }

const char* QDOpNoise::getParameterName(int32_t index) const
{
    if (index == kTypeParameter)
        return "Noise Type";
    if (index == kInterpolateParameter)
        return "Interpolate";
    return nullptr;
}

const char* QDOpNoise::getParameterDescription(int32_t index) const
{
    if (index == kTypeParameter)
        return "The noise type.";
    if (index == kInterpolateParameter)
        return "Interpolates between random samples.";
    return nullptr;
}

int32_t QDOpNoise::getParameterType(int32_t index) const
{
    if (index == kTypeParameter)
        return QD_PARAMETER_ENUMERATION;
    if (index == kInterpolateParameter)
        return QD_PARAMETER_BOOLEAN;
    return QD_PARAMETER_NONE;
}

int32_t QDOpNoise::getEnumerationOptionCount(int32_t index) const { return index == kTypeParameter ? 2 : 0; }

int64_t QDOpNoise::getEnumerationOptionCode(int32_t index, int32_t option) const
{
    if (index != kTypeParameter)
        return 0;
    return option == 0 ? kWhite : kBrown;
}

const char* QDOpNoise::getEnumerationOptionName(int32_t index, int32_t option) const
{
    return (index == kTypeParameter && (option == 0 || option == 1)) ? kTypeNames[option] : nullptr;
}

int32_t QDOpNoise::getEnumerationParameter(int32_t index) const
{
    if (getParameterType(index) != QD_PARAMETER_ENUMERATION)
        return 0;
    // Converts the stored code to an option index: 2 gives 1, and 1 gives 0.
    return attributes_.noiseTypeCode == kBrown ? 1 : 0;
}

bool QDOpNoise::getBooleanParameter(int32_t index) const
{
    return index == kInterpolateParameter && attributes_.interpolate != 0;
}

QDResult QDOpNoise::setRealParameter(int32_t, double)
{
    return QD_OK; // no real parameter: accepted and ignored
}

QDResult QDOpNoise::setEnumerationParameter(int32_t index, int32_t option)
{
    if (index != kTypeParameter)
        return QD_REJECTED;
    // Any other option leaves the type as it is and still returns QD_OK; only a wrong index is
    // rejected.
    if (option == 0)
        attributes_.noiseTypeCode = kWhite;
    else if (option == 1)
        attributes_.noiseTypeCode = kBrown;
    setAttributes(&attributes_);
    return QD_OK;
}

QDResult QDOpNoise::setBooleanParameter(int32_t index, bool value)
{
    if (index != kInterpolateParameter)
        return QD_REJECTED;
    attributes_.interpolate = value ? 1 : 0;
    // Passing our own block copies nothing new but forwards the changed setting to an active
    // generator.
    setAttributes(&attributes_);
    return QD_OK;
}

QD_DEFINE_OPERATOR_FACTORY(QDOpNoise)

} // namespace quendra
