/*
 * Runs one signal through a QDBiquadFilter that is retuned at the start of a block. The stored
 * type code decides which filter setAttributes builds; after that the code changes just that
 * filter's settings, until a new attribute block replaces it. While rendering, takeControls checks
 * the ports and hands over frequency and Q, then the filter processes the signal input, and the
 * base class render follows. render does this for one operator and renderVoices for many, sharing
 * takeControls so that both tune the filter in the same way.
 */
#include "QDOpBiquad.h"

#include "QDMath.h"
#include "QDOperatorClassFactory.h"
#include "QDOperatorClassIds.h"
#include "QDRenderEngineAttributes.h"

#include <algorithm>
#include <cstring>

namespace quendra {

namespace {

constexpr int32_t kTypeParameter = 0;
constexpr int32_t kOptionCount = 5;
constexpr int32_t kSignalInput = 3;

// The order matters: entry n names type code n + 1, the relation the option methods below rely on.
const char* const kOptionNames[kOptionCount] = {"Lowpass", "Highpass", "Bandpass", "Notch", "Allpass"};

} // namespace

// filter_ is empty until setAttributes builds it, so that call has to come before anything that
// dereferences the filter. The port counts are given as outputs first, then inputs.
QDOpBiquad::QDOpBiquad(QDRenderEngineAttributes* owner) : QDOperator(owner)
{
    const int32_t defaults = kDefaultFilterType;
    setAttributes(&defaults);
    setOperatorPortCounts(1, 4);
}

QDOpBiquad::QDOpBiquad(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk)
    : QDOperator(owner, chunk)
{
    int32_t defaults = kDefaultFilterType;
    applyAttributeChunk(chunk, &defaults, sizeof defaults);
    setOperatorPortCounts(1, 4);
}

QDOpBiquad* QDOpBiquad::clone() const { return new QDOpBiquad(*this); }

const char* QDOpBiquad::getClassName() const { return "QDOpBiquad"; }

// An active operator gets the same glide and Q again that setActive gave it. An inactive one needs
// neither yet, because setActive sets both on activation.
void QDOpBiquad::reset()
{
    filter_->reset();
    if (isActive()) {
        filter_->setGlide(1.0 / getOwner()->getEngineSampleRate());
        filter_->setQ(kActivationQ);
    }
}

uint32_t QDOpBiquad::getClassId() const { return QDOperatorClassIds::kBiquad; }

void QDOpBiquad::setActive(bool active)
{
    QDOperator::setActive(active);
    const double rate = getOwner()->getEngineSampleRate();
    // The filter is prepared for the current rate before glide and Q are set. At 48000 Hz the
    // glide becomes 1 / 48000, about 0.0000208. The Q is a placeholder that takeControls
    // overwrites in the next block it accepts.
    filter_->prepare(active, rate);
    if (active) {
        filter_->setGlide(1.0 / rate);
        filter_->setQ(kActivationQ);
    }
}

void* QDOpBiquad::getAttributeBlock() { return &filterTypeCode_; }

int32_t QDOpBiquad::getAttributeBlockSize() const { return sizeof filterTypeCode_; }

QDSmartPtr<QDString> QDOpBiquad::getPortName(int32_t kind, int32_t index) const
{
    const char* name = nullptr;
    if (kind == QD_PORT_INPUT) {
        switch (index) {
        case 0:
            name = "Center Frequency ";
            break;
        case 1:
            name = "Q";
            break;
        case 2:
            name = "Unused";
            break;
        case 3:
            name = "Input Signal";
            break;
        default:
            break;
        }
    } else if (kind == QD_PORT_OUTPUT && index == 0) {
        name = "Output Signal";
    }
    return name != nullptr ? QDSmartPtr<QDString>(new QDString(name)) : QDSmartPtr<QDString>();
}

const char* QDOpBiquad::getDisplayName() const { return "Biquad"; }

const char* QDOpBiquad::getDescription() const { return "Biquad IIR Filter"; }

// A null block keeps the stored code, but the code is still wrapped and the filter still rebuilt.
// Any call therefore discards the filter's signal history, even when the type stays the same.
void QDOpBiquad::setAttributes(const void* block)
{
    if (block != nullptr)
        std::memmove(&filterTypeCode_, block, sizeof filterTypeCode_); // the block may be our own
    filterTypeCode_ = wrapIntToRange(filterTypeCode_, QDBiquadFilter::kLowPass, QDBiquadFilter::kAllPass);
    // A fresh filter with default settings, built in place of the old one.
    filter_.emplace();
    // The new filter knows nothing of the operator's state, so type, activity and sample rate are
    // all handed to it again here.
    filter_->setFilterType(filterTypeCode_);
    filter_->prepare(isActive(), getOwner()->getEngineSampleRate());
}

double QDOpBiquad::controlInput(int32_t input, const double* block) const
{
    double k = getInputScale(input);
    if (const QDControlValue* control = controlValueAt(getInputControlIndex(input)))
        k = control->getCurrentValue() * k;
    return block[0] * k;
}

// Besides testing the ports this changes the filter, so it is called once per block, just before
// filtering. Four inputs are required because the signal is at index 3. On false the filter keeps
// its previous targets and the caller must not filter the block.
bool QDOpBiquad::takeControls(int32_t inputCount, const double* const* inputs, int32_t outputCount, int32_t sampleCount)
{
    if (inputCount < 4 || outputCount < 1 || sampleCount <= 0)
        return false;
    filter_->setFrequency(controlInput(0, inputs[0]));
    filter_->setQ(controlInput(1, inputs[1]));
    return true;
}

void QDOpBiquad::render(int32_t inputCount, const double* const* inputs, int32_t outputCount, double* const* outputs,
                        int32_t sampleCount, const QDNodeExecDesc* execDesc)
{
    if (takeControls(inputCount, inputs, outputCount, sampleCount))
        filter_->process(outputs[0], inputs[kSignalInput], sampleCount);
    QDOperator::render(inputCount, inputs, outputCount, outputs, sampleCount, execDesc);
}

// Each blocks[v].op must be a QDOpBiquad, since the cast below is unchecked. With a group size of
// 4, ten voices would be handled as groups of 4, 4 and 2, which keeps the local arrays at a fixed
// size.
void QDOpBiquad::renderVoices(const VoiceBlock* blocks, int32_t voiceCount, int32_t sampleCount)
{
    for (int32_t first = 0; first < voiceCount; first += QDBiquadFilter::kMaxGroup) {
        const int32_t count = std::min(voiceCount - first, QDBiquadFilter::kMaxGroup);
        QDBiquadFilter* filters[QDBiquadFilter::kMaxGroup];
        double* outputs[QDBiquadFilter::kMaxGroup];
        const double* inputs[QDBiquadFilter::kMaxGroup];
        // Counts the accepted voices, which are packed to the front of the arrays. If the second
        // of three voices is refused, the third takes slot 1 and processGroup gets a count of 2,
        // with no gaps.
        int32_t filtering = 0;
        for (int32_t v = first; v < first + count; ++v) {
            const VoiceBlock& b = blocks[v];
            auto& op = static_cast<QDOpBiquad&>(*b.op);
            if (op.takeControls(b.inputCount, b.inputs, b.outputCount, sampleCount)) {
                filters[filtering] = &*op.filter_;
                outputs[filtering] = b.outputs[0];
                inputs[filtering] = b.inputs[kSignalInput];
                ++filtering;
            }
        }
        QDBiquadFilter::processGroup(filters, outputs, inputs, filtering, sampleCount);
        for (int32_t v = first; v < first + count; ++v) {
            const VoiceBlock& b = blocks[v];
            // The qualified name bypasses virtual dispatch. A plain render call would reach
            // QDOpBiquad::render and filter the block a second time. Refused voices get this call
            // too, as they do in render.
            b.op->QDOperator::render(b.inputCount, b.inputs, b.outputCount, b.outputs, sampleCount, b.execDesc);
        }
    }
}

int32_t QDOpBiquad::getParameterCount() const { return 1; }

const char* QDOpBiquad::getParameterName(int32_t index) const
{
    return index == kTypeParameter ? "Filter Type" : nullptr;
}

const char* QDOpBiquad::getParameterDescription(int32_t index) const
{
    return index == kTypeParameter ? "Filter Type" : nullptr;
}

int32_t QDOpBiquad::getParameterType(int32_t index) const
{
    return index == kTypeParameter ? QD_PARAMETER_ENUMERATION : QD_PARAMETER_NONE;
}

int32_t QDOpBiquad::getEnumerationOptionCount(int32_t index) const
{
    return index == kTypeParameter ? kOptionCount : 0;
}

int64_t QDOpBiquad::getEnumerationOptionCode(int32_t index, int32_t option) const
{
    if (index != kTypeParameter || option < 0 || option >= kOptionCount)
        return 0;
    // Options count from 0 and type codes from 1, so option 2, "Bandpass", has code 3. The 0
    // returned for a bad index is no valid code.
    return option + 1;
}

const char* QDOpBiquad::getEnumerationOptionName(int32_t index, int32_t option) const
{
    if (index != kTypeParameter || option < 0 || option >= kOptionCount)
        return nullptr;
    return kOptionNames[option];
}

int32_t QDOpBiquad::getEnumerationParameter(int32_t index) const
{
    if (getParameterType(index) != QD_PARAMETER_ENUMERATION)
        return 0;
    // The inverse of option + 1: code 5 gives option 4. Code 1 takes the fallback branch, whose 0
    // is its correct option.
    return (filterTypeCode_ >= 2 && filterTypeCode_ <= 5) ? filterTypeCode_ - 1 : 0;
}

QDResult QDOpBiquad::setEnumerationParameter(int32_t index, int32_t option)
{
    if (index != kTypeParameter || option < 0 || option >= kOptionCount)
        return QD_REJECTED;
    filterTypeCode_ = option + 1;
    // Going through setAttributes builds a filter of the new type; storing the code alone would
    // leave the old filter running.
    setAttributes(&filterTypeCode_);
    return QD_OK;
}

// The signal is filtered sample by sample and never passes through controlInput, so a control
// value mapped onto it would have no effect here.
bool QDOpBiquad::isInputMappable(int32_t input) const { return input != kSignalInput; }

QD_DEFINE_OPERATOR_FACTORY(QDOpBiquad)

} // namespace quendra
