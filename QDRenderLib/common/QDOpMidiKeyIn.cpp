#include "QDOpMidiKeyIn.h"

#include "QDFastPaths.h"
#include "QDMath.h"
#include "QDOperatorClassFactory.h"
#include "QDOperatorClassIds.h"
#include "QDRenderEngineAttributes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quendra {

namespace {

enum : int32_t {
    kTranspositionParameter = 0,
    kPercussiveParameter = 1,
    kDecayParameter = 2,
    kRestRatioParameter = 3,
};

// Stored transpositions wrap into -24..24; the setter accepts -24..23.
constexpr int32_t kLowestTransposition = -24;
constexpr int32_t kHighestTransposition = 24;
const QDIRange kTranspositionRange(kLowestTransposition, 48, true);
const QDFRange kDecayRange(0.0, 4.0);
const QDFRange kRestRatioRange(0.0, 4.0);
// Stored attributes are read from files written by version 0.93 on.
constexpr uint32_t kFirstVersionWithAttributes = 9300;
// e in single precision: the percussive decay is e^(-rate x time) with this base.
constexpr double kDecayBase = 2.7182817459106445;
constexpr double kBlockSamples = 256.0;

struct ParameterText {
    const char* name;
    const char* description;
    int32_t type;
};
const ParameterText kParameters[4] = {
    {"Key Transposition", "The detuning transposition for this node, in key key increments.", QD_PARAMETER_INTEGER},
    {"Percussive Mode", "Percussive mode enable, for decaying velocity.", QD_PARAMETER_BOOLEAN},
    {"Velocity Decay Rate", "Percussive mode velocity decay factor.", QD_PARAMETER_REAL},
    {"Rest Velocity Ratio", "Rest velocity as ratio of initial velocity.", QD_PARAMETER_REAL},
};

// Writes `start` into every sample, or a ramp from `start` towards `end` (sample i = start + i x
// (end - start) / n, as a running sum).
inline void fillRamp(double* out, int32_t n, double start, double end)
{
    if (start == end) {
        std::fill(out, out + n, start);
        return;
    }
    const double step = (end - start) / n;
    double value = start;
    for (int32_t i = 0; i < n; ++i) {
        out[i] = value;
        value += step;
    }
}

// The ramp from `start` to `end` through the smoother. A held value on which the smoother has settled
// gives the smoother's value in every sample: written at once, in one pass, and not at all into a
// block that still holds it.
void renderSmoothed(QDSignalSmoother& smoother, QDHeldBlocks& held, double* out, int32_t n, double start, double end,
                    bool fastPaths)
{
    if (fastPaths && start == end && smoother.isSettledOn(start)) {
        held.fill(out, n, smoother.getValue());
        return;
    }
    held.forget(out);
    fillRamp(out, n, start, end);
    smoother.processInPlace(out, n);
}

} // namespace

QDOpMidiKeyIn::QDOpMidiKeyIn(QDRenderEngineAttributes* owner) : QDOperator(owner)
{
    const AttributeBlock zero;
    applyAttributes(&zero);
    pitchSmoother_.setCoefficient(kDefaultSmoothing);
    velocitySmoother_.setCoefficient(kDefaultSmoothing);
    setOperatorPortCounts(2, 0);
}

QDOpMidiKeyIn::QDOpMidiKeyIn(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk)
    : QDOperator(owner, chunk)
{
    // Files older than 0.93 keep the all-zero attributes.
    if (static_cast<uint32_t>(readStoredVersion(chunk, 104000)) >= kFirstVersionWithAttributes) {
        AttributeBlock defaults;
        applyAttributeChunk(chunk, &defaults, sizeof defaults);
    }
    pitchSmoother_.setCoefficient(kStoredSmoothing);
    velocitySmoother_.setCoefficient(kStoredSmoothing);
    setOperatorPortCounts(2, 0);
}

QDOpMidiKeyIn* QDOpMidiKeyIn::clone() const { return new QDOpMidiKeyIn(*this); }

const char* QDOpMidiKeyIn::getClassName() const { return "QDOpMidiKeyIn"; }

void QDOpMidiKeyIn::reset()
{
    heldOutputs_[0].clear();
    heldOutputs_[1].clear();
    targetFrequency_ = 0.0;
    previousFrequency_ = 0.0;
    previousVelocity_ = 0.0;
    currentVelocity_ = 0.0;
    restVelocity_ = 0.0;
    noteTime_ = 0.0;
    timeStep_ = kBlockSamples / getOwner()->getEngineSampleRate();
}

uint32_t QDOpMidiKeyIn::getClassId() const { return QDOperatorClassIds::kMidiKeyIn; }

void QDOpMidiKeyIn::setActive(bool active)
{
    QDOperator::setActive(active);
    reset();
}

void* QDOpMidiKeyIn::getAttributeBlock() { return &attributes_; }

int32_t QDOpMidiKeyIn::getAttributeBlockSize() const { return sizeof attributes_; }

QDSmartPtr<QDString> QDOpMidiKeyIn::getPortName(int32_t kind, int32_t index) const
{
    if (kind == QD_PORT_OUTPUT && index == 0)
        return QDSmartPtr<QDString>(new QDString("Output Pitch in Hz"));
    if (kind == QD_PORT_OUTPUT && index == 1)
        return QDSmartPtr<QDString>(new QDString("Output Midi Key Velocity"));
    return QDSmartPtr<QDString>();
}

const char* QDOpMidiKeyIn::getDisplayName() const { return "Midi Key In"; }

const char* QDOpMidiKeyIn::getDescription() const
{
    return "A midi key-value to frequency value translator, with event velocity and percussive mode.";
}

void QDOpMidiKeyIn::setAttributes(const void* block) { applyAttributes(block); }

void QDOpMidiKeyIn::applyAttributes(const void* block)
{
    if (block != nullptr)
        std::memmove(&attributes_, block, sizeof attributes_); // the block may be our own
    attributes_.keyTransposition =
        wrapIntToRange(attributes_.keyTransposition, kLowestTransposition, kHighestTransposition);
    attributes_.velocityDecayRate = kDecayRange.wrap(attributes_.velocityDecayRate);
    attributes_.restVelocityRatio = kRestRatioRange.wrap(attributes_.restVelocityRatio);
    restVelocity_ = noteVelocity_ * attributes_.restVelocityRatio;
}

void QDOpMidiKeyIn::noteEvent(int32_t key, double velocity)
{
    if (velocity > 0.0) {
        const int64_t k = std::max<int64_t>(int64_t{key} + attributes_.keyTransposition, 1);
        // The exponent is formed in single precision, as the frequency has always been computed.
        const float exponent = (static_cast<float>(k) - 69.0f) / 12.0f;
        targetFrequency_ = std::pow(2.0, static_cast<double>(exponent)) * 440.0;
        noteVelocity_ = velocity;
        currentVelocity_ = velocity;
        restVelocity_ = attributes_.restVelocityRatio * velocity;
        noteTime_ = 0.0;
        return;
    }
    if (attributes_.percussiveMode != 0)
        return;
    targetFrequency_ = 0.0;
    currentVelocity_ = 0.0;
    noteTime_ = 0.0;
}

void QDOpMidiKeyIn::setPitchControl(QDControlValue* pitch) { pitchTrack_.source = pitch; }

void QDOpMidiKeyIn::render(int32_t inputCount, const double* const* inputs, int32_t outputCount, double* const* outputs,
                           int32_t sampleCount, const QDNodeExecDesc* execDesc)
{
    double p0 = 0.5;
    double p1 = 0.5;
    if (pitchTrack_.source != nullptr) {
        pitchTrack_.advance();
        p0 = pitchTrack_.previous;
        p1 = pitchTrack_.current;
    }

    double startFrequency = targetFrequency_;
    double endFrequency = targetFrequency_;
    // A note that starts from silence (a fresh voice, or one whose last note was released) starts at
    // its pitch: only a note that follows a sounding one glides, within the block and through the
    // smoother. A glide up from 0 Hz would begin every note with a low-frequency thump.
    const bool fromSilence = previousFrequency_ == 0.0 && targetFrequency_ > 0.0;
    if (attributes_.percussiveMode != 0) {
        currentVelocity_ =
            noteVelocity_ * std::pow(kDecayBase, -attributes_.velocityDecayRate * noteTime_) + restVelocity_;
        noteTime_ += timeStep_;
    } else {
        endFrequency = targetFrequency_ * std::exp2(2.0 * p1 - 1.0);
        // From silence the pitch control's bend is taken as it now stands (a fresh voice's track has
        // no earlier reading to ramp from).
        startFrequency = fromSilence ? endFrequency : previousFrequency_ * std::exp2(2.0 * p0 - 1.0);
    }
    if (fromSilence)
        pitchSmoother_.setValue(startFrequency);

    if (sampleCount > 0) {
        const bool fastPaths = QDFastPaths::isEnabled();
        if (outputCount > 0)
            renderSmoothed(pitchSmoother_, heldOutputs_[0], outputs[0], sampleCount, startFrequency, endFrequency,
                           fastPaths);
        if (outputCount > 1)
            renderSmoothed(velocitySmoother_, heldOutputs_[1], outputs[1], sampleCount, previousVelocity_,
                           currentVelocity_, fastPaths);
    }
    previousFrequency_ = targetFrequency_;
    previousVelocity_ = currentVelocity_;
    QDOperator::render(inputCount, inputs, outputCount, outputs, sampleCount, execDesc);
}

int32_t QDOpMidiKeyIn::getParameterCount() const { return 4; }

const char* QDOpMidiKeyIn::getParameterName(int32_t index) const
{
    return (index >= 0 && index < 4) ? kParameters[index].name : nullptr;
}

const char* QDOpMidiKeyIn::getParameterDescription(int32_t index) const
{
    return (index >= 0 && index < 4) ? kParameters[index].description : nullptr;
}

int32_t QDOpMidiKeyIn::getParameterType(int32_t index) const
{
    return (index >= 0 && index < 4) ? kParameters[index].type : QD_PARAMETER_NONE;
}

QDIRange QDOpMidiKeyIn::getIntegerParameterRange(int32_t index) const
{
    return index == kTranspositionParameter ? kTranspositionRange : QDIRange(0, 0, true);
}

QDFRange QDOpMidiKeyIn::getRealParameterRange(int32_t index) const
{
    if (index == kDecayParameter)
        return kDecayRange;
    if (index == kRestRatioParameter)
        return kRestRatioRange;
    return QDFRange(0.0, 0.0);
}

int32_t QDOpMidiKeyIn::getEnumerationOptionCount(int32_t) const { return 0; }

int32_t QDOpMidiKeyIn::getIntegerParameter(int32_t index) const
{
    return index == kTranspositionParameter ? attributes_.keyTransposition : 0;
}

double QDOpMidiKeyIn::getRealParameter(int32_t index) const
{
    if (index == kDecayParameter)
        return attributes_.velocityDecayRate;
    if (index == kRestRatioParameter)
        return attributes_.restVelocityRatio;
    return 0.0;
}

bool QDOpMidiKeyIn::getBooleanParameter(int32_t index) const
{
    return index == kPercussiveParameter && attributes_.percussiveMode != 0;
}

QDResult QDOpMidiKeyIn::setIntegerParameter(int32_t index, int32_t value)
{
    if (index != kTranspositionParameter || !kTranspositionRange.contains(value))
        return QD_REJECTED;
    attributes_.keyTransposition = value;
    setAttributes(&attributes_);
    return QD_OK;
}

QDResult QDOpMidiKeyIn::setRealParameter(int32_t index, double value)
{
    if (index != kDecayParameter && index != kRestRatioParameter)
        return QD_REJECTED;
    const QDFRange range = getRealParameterRange(index);
    // Written so that NaN fails the range test.
    if (!range.contains(value))
        return QD_REJECTED;
    if (index == kDecayParameter)
        attributes_.velocityDecayRate = value;
    else
        attributes_.restVelocityRatio = value;
    setAttributes(&attributes_);
    return QD_OK;
}

QDResult QDOpMidiKeyIn::setBooleanParameter(int32_t index, bool value)
{
    if (index != kPercussiveParameter)
        return QD_REJECTED;
    attributes_.percussiveMode = value ? 1 : 0;
    setAttributes(&attributes_);
    return QD_OK;
}

QD_DEFINE_OPERATOR_FACTORY(QDOpMidiKeyIn)

} // namespace quendra
