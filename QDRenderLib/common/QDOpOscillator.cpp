/*
 * Plays a waveform table at a frequency read from the input, one block per call. Attribute changes
 * from the setters and the older layout meet in setAttributes(), which brings them into range and
 * builds a new oscillator from them. For each block, takeScales() advances the control track and
 * yields the scale at both ends, the oscillator fills the output between them, and the base class
 * render follows. renderVoices() performs the same steps for many voices, but hands their
 * oscillators to one grouped loop. The track must advance exactly once per voice and block,
 * whichever path is taken.
 */
#include "QDOpOscillator.h"

#include "QDMath.h"
#include "QDOperatorClassFactory.h"
#include "QDOperatorClassIds.h"
#include "QDRenderEngineAttributes.h"

#include <algorithm>
#include <cstring>

namespace quendra {

namespace {

constexpr int32_t kWaveformParameter = 0;
constexpr int32_t kPhaseParameter = 1;
constexpr int32_t kOptionCount = 4;
constexpr int32_t kMinWaveformCode = 1;
constexpr int32_t kMaxWaveformCode = 11;
// The phase setter's range runs to single-precision pi; the block keeps the phase in [0, 1].
const QDFRange kPhaseRange(0.0, 3.1415927410125732);
// Blocks stored before this version hold no usable attribute block.
constexpr uint32_t kFirstAttributeVersion = 9300;
// A chunk without a "ver " child is read as the current format, 1.4.0.1.
constexpr int32_t kCurrentVersion = 104000;

// Order is tied to the waveform codes: option n stands for code n + 1, so a new name fits only
// where the table codes continue in sequence.
const char* const kOptionNames[kOptionCount] = {"Sine", "Square", "Triangle", "Sawtooth"};

} // namespace

QDOpOscillator::QDOpOscillator(QDRenderEngineAttributes* owner) : QDOperator(owner)
{
    const AttributeBlock defaults;
    // Also creates the oscillator, which needs the owner's sample rate, so the owner must not be
    // null even at construction.
    setAttributes(&defaults);
    setOperatorPortCounts(1, 1);
}

QDOpOscillator::QDOpOscillator(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk)
    : QDOperator(owner, chunk)
{
    AttributeBlock defaults;
    const uint32_t version = static_cast<uint32_t>(readStoredVersion(chunk, kCurrentVersion));
    if (version >= kFirstAttributeVersion)
        applyAttributeChunk(chunk, &defaults, sizeof defaults);
    else
        setAttributes(&defaults); // too old to read: the default oscillator
    setOperatorPortCounts(1, 1);
}

QDOpOscillator* QDOpOscillator::clone() const { return new QDOpOscillator(*this); }

const char* QDOpOscillator::getClassName() const { return "QDOpOscillator"; }

void QDOpOscillator::reset()
{
    // Resets the oscillator object itself; a dot instead of the arrow would empty the optional and
    // silence the operator.
    if (oscillator_)
        oscillator_->reset();
    frequencyTrack_.clearValues();
}

uint32_t QDOpOscillator::getClassId() const { return QDOperatorClassIds::kOscillator; }

void QDOpOscillator::setActive(bool active)
{
    QDOperator::setActive(active);
    // The oscillator is kept when the operator is deactivated and is only told the new state and
    // sample rate.
    if (oscillator_)
        oscillator_->prepare(active, getOwner()->getEngineSampleRate());
    // Cleared first so that an inactive operator keeps no pointer to a control value; takeScales()
    // then falls back to the plain input scale.
    frequencyTrack_.source = nullptr;
    if (active)
        bindControlTrack(frequencyTrack_, 0);
}

void* QDOpOscillator::getAttributeBlock() { return &attributes_; }

int32_t QDOpOscillator::getAttributeBlockSize() const { return sizeof attributes_; }

QDSmartPtr<QDString> QDOpOscillator::getPortName(int32_t kind, int32_t index) const
{
    if (kind == QD_PORT_INPUT && index == 0)
        return QDSmartPtr<QDString>(new QDString("Frequency Signal"));
    if (kind == QD_PORT_OUTPUT && index == 0)
        return QDSmartPtr<QDString>(new QDString("Output Signal"));
    return QDSmartPtr<QDString>();
}

const char* QDOpOscillator::getDisplayName() const { return "Oscillator"; }

const char* QDOpOscillator::getDescription() const
{
    return "An oscillating waveform generator.  Available waveforms are SINE, SQUARE, SAWTOOTH, TRIANGLE.";
}

void QDOpOscillator::setAttributes(const void* block)
{
    if (block != nullptr)
        std::memmove(&attributes_, block, sizeof attributes_); // block may be our own
    // Both values are brought into range before the oscillator is built from them, also when the
    // block is null.
    attributes_.waveformCode = wrapIntToRange(attributes_.waveformCode, kMinWaveformCode, kMaxWaveformCode);
    attributes_.phase = wrapToRange(attributes_.phase, 0.0, 1.0);
    // Constructed in place: a parameter change on an active operator allocates nothing.
    oscillator_.emplace(attributes_.waveformCode);
    // The new object starts without the old one's running position, so any attribute change
    // restarts the waveform from the set phase. It does not know the activation state either,
    // hence the prepare() call below.
    oscillator_->setPhase(attributes_.phase);
    oscillator_->prepare(isActive(), getOwner()->getEngineSampleRate());
}

void QDOpOscillator::setLegacyAttributes(const void* oldBlock)
{
    if (oldBlock == nullptr) {
        setAttributes(nullptr);
        return;
    }
    // The two fields are in the opposite order from AttributeBlock, so the bytes cannot be passed
    // on directly. Bytes 0 to 3 become the code, 8 to 15 the phase, and 4 to 7 are ignored.
    // Copying with memcpy puts no alignment demand on the caller's block.
    const auto* bytes = static_cast<const unsigned char*>(oldBlock);
    AttributeBlock converted;
    std::memcpy(&converted.phase, bytes + 8, sizeof converted.phase);
    std::memcpy(&converted.waveformCode, bytes, sizeof converted.waveformCode);
    setAttributes(&converted);
}

const double* QDOpOscillator::frequencyInput(int32_t inputCount, const double* const* inputs) const
{
    return inputCount > 0 ? inputs[0] : getOwner()->getSilenceBuffer();
}

// Has a side effect: each call advances the track, so a second call in the same block would lose
// the ramp's true start. With an input scale of 2 and a control moving from 0.5 to 1, the block
// runs from 1 to 2.
void QDOpOscillator::takeScales(double* startScale, double* endScale)
{
    const double scale = getInputScale(0);
    *startScale = scale;
    *endScale = scale;
    if (frequencyTrack_.source != nullptr) {
        frequencyTrack_.advance();
        *startScale = frequencyTrack_.previous * scale;
        *endScale = frequencyTrack_.current * scale;
    }
}

void QDOpOscillator::render(int32_t inputCount, const double* const* inputs, int32_t outputCount,
                            double* const* outputs, int32_t sampleCount, const QDNodeExecDesc* execDesc)
{
    if (outputCount > 0 && sampleCount > 0) {
        double startScale = 0.0, endScale = 0.0;
        // Taken before the oscillator check, so the track keeps pace with the blocks even when
        // zeros are written.
        takeScales(&startScale, &endScale);
        if (oscillator_)
            oscillator_->process(outputs[0], frequencyInput(inputCount, inputs), sampleCount, startScale, endScale);
        else
            std::memset(outputs[0], 0, sizeof(double) * static_cast<size_t>(sampleCount));
    }
    QDOperator::render(inputCount, inputs, outputCount, outputs, sampleCount, execDesc);
}

// Works only on the operators named in the blocks and uses no member of this object. Each op must
// be a QDOpOscillator, as the cast below is unchecked.
void QDOpOscillator::renderVoices(const VoiceBlock* blocks, int32_t voiceCount, int32_t sampleCount)
{
    for (int32_t first = 0; first < voiceCount; first += QDOscillator::kMaxGroup) {
        // The last group may be smaller: if kMaxGroup were 4, ten voices would run as 4, 4 and 2.
        const int32_t count = std::min(voiceCount - first, QDOscillator::kMaxGroup);
        QDOscillator* oscillators[QDOscillator::kMaxGroup];
        double* outputs[QDOscillator::kMaxGroup];
        const double* frequencies[QDOscillator::kMaxGroup];
        double startScales[QDOscillator::kMaxGroup], endScales[QDOscillator::kMaxGroup];
        const VoiceBlock* groupedBlocks[QDOscillator::kMaxGroup];
        // Counts the filled slots, which stay contiguous when voices are skipped: if the second of
        // four voices takes the fallback, slots 0 to 2 hold the first, third and fourth.
        int32_t grouped = 0;
        for (int32_t v = first; v < first + count; ++v) {
            const VoiceBlock& b = blocks[v];
            auto& op = static_cast<QDOpOscillator&>(*b.op);
            // Voices that cannot join the group take the ordinary path. This must come before
            // takeScales(), since render() advances the track and calls the base class itself.
            if (b.outputCount <= 0 || sampleCount <= 0 || !op.oscillator_) {
                op.render(b.inputCount, b.inputs, b.outputCount, b.outputs, sampleCount, b.execDesc);
                continue;
            }
            op.takeScales(&startScales[grouped], &endScales[grouped]);
            oscillators[grouped] = &*op.oscillator_;
            outputs[grouped] = b.outputs[0];
            frequencies[grouped] = op.frequencyInput(b.inputCount, b.inputs);
            groupedBlocks[grouped++] = &b;
        }
        // Also reached with grouped at 0, when all voices of the group took the fallback.
        QDOscillator::processGroup(oscillators, outputs, frequencies, startScales, endScales, grouped, sampleCount);
        for (int32_t g = 0; g < grouped; ++g) {
            const VoiceBlock& b = *groupedBlocks[g];
            // The qualified name bypasses the override, which would advance the track and run the
            // oscillator a second time. It comes after the outputs are filled, as in render().
            b.op->QDOperator::render(b.inputCount, b.inputs, b.outputCount, b.outputs, sampleCount, b.execDesc);
        }
    }
}

int32_t QDOpOscillator::getParameterCount() const { return 2; }

const char* QDOpOscillator::getParameterName(int32_t index) const
{
    if (index == kWaveformParameter)
        return "Function Type";
    if (index == kPhaseParameter)
        return "Phase";
    return nullptr;
}

const char* QDOpOscillator::getParameterDescription(int32_t index) const
{
    if (index == kWaveformParameter)
        return "The oscillating waveform.";
    if (index == kPhaseParameter)
        return "The phase of oscillation in radians.";
    return nullptr;
}

int32_t QDOpOscillator::getParameterType(int32_t index) const
{
    if (index == kWaveformParameter)
        return QD_PARAMETER_ENUMERATION;
    if (index == kPhaseParameter)
        return QD_PARAMETER_REAL;
    return QD_PARAMETER_NONE;
}

QDFRange QDOpOscillator::getRealParameterRange(int32_t index) const
{
    return index == kPhaseParameter ? kPhaseRange : QDFRange(0.0, 0.0);
}

int32_t QDOpOscillator::getEnumerationOptionCount(int32_t index) const
{
    return index == kWaveformParameter ? kOptionCount : 0;
}

int64_t QDOpOscillator::getEnumerationOptionCode(int32_t index, int32_t option) const
{
    if (index != kWaveformParameter || option < 0 || option >= kOptionCount)
        return 0;
    // The inverse of getEnumerationParameter() for codes 1 to 4: option 2, Triangle, is code 3.
    return option + 1;
}

const char* QDOpOscillator::getEnumerationOptionName(int32_t index, int32_t option) const
{
    if (index != kWaveformParameter || option < 0 || option >= kOptionCount)
        return nullptr;
    return kOptionNames[option];
}

double QDOpOscillator::getRealParameter(int32_t index) const
{
    return index == kPhaseParameter ? attributes_.phase : 0.0;
}

int32_t QDOpOscillator::getEnumerationParameter(int32_t index) const
{
    if (getParameterType(index) != QD_PARAMETER_ENUMERATION)
        return 0;
    // Codes 5..11 are tables without an option of their own.
    const int32_t code = attributes_.waveformCode;
    // Code 3 gives option 2; code 1 and codes 5 to 11 all give 0, so a table without an option is
    // reported as Sine.
    return code >= 2 && code <= kOptionCount ? code - 1 : 0;
}

QDResult QDOpOscillator::setRealParameter(int32_t index, double value)
{
    // Written so that NaN fails the range test.
    if (index != kPhaseParameter || !kPhaseRange.contains(value))
        return QD_REJECTED;
    attributes_.phase = value;
    // Wraps the phase, so after an accepted value above 1 getRealParameter() returns a number in
    // [0, 1] rather than the one passed in.
    setAttributes(&attributes_);
    return QD_OK;
}

QDResult QDOpOscillator::setEnumerationParameter(int32_t index, int32_t option)
{
    if (index != kWaveformParameter || option < 0 || option >= kOptionCount)
        return QD_REJECTED;
    // The range check above has already limited the code to 1 to 4; codes 5 to 11 cannot be chosen
    // through this setter.
    attributes_.waveformCode = option + 1;
    setAttributes(&attributes_);
    return QD_OK;
}

bool QDOpOscillator::isInputMappable(int32_t) const { return true; }

QD_DEFINE_OPERATOR_FACTORY(QDOpOscillator)

} // namespace quendra
