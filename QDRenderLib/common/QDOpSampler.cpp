#include "QDOpSampler.h"

#include "QDMath.h"
#include "QDOperatorClassFactory.h"
#include "QDOperatorClassIds.h"
#include "QDRenderEngineAttributes.h"
#include "QDVectorizedFuncs.h"

#include <algorithm>
#include <cstring>

namespace quendra {

namespace {

const QDFRange kCapacityRange(0.25, 9.75);
constexpr int32_t kCapacityParameter = 0;
constexpr int32_t kSignalInput = 0;
constexpr int32_t kTriggerInput = 1;
constexpr int32_t kLoopStartInput = 2;
constexpr int32_t kLoopDurationInput = 3;
constexpr int32_t kRateInput = 4;
constexpr int32_t kInputCount = 5;
constexpr int32_t kOutputCount = 1;

constexpr double kMinimumRate = 0.05000000074505806; // 0.05 in single precision
constexpr double kMaximumRate = 16.0;

// x rounded up to a whole number of frames, limited to 0..INT32_MAX (NaN gives 0).
int32_t framesRoundedUp(double x)
{
    int64_t frames = qdTruncToInt64(x);
    if (static_cast<double>(frames) != x)
        frames = qdTruncToInt64(x + 1.0);
    return static_cast<int32_t>(std::clamp<int64_t>(frames, 0, INT32_MAX));
}

} // namespace

int32_t QDOpSampler::bufferFramesForRate(double sampleRateHz) { return framesRoundedUp(sampleRateHz * kBufferSeconds); }

QDOpSampler::QDOpSampler(QDRenderEngineAttributes* owner) : QDOperator(owner)
{
    const double defaults = kDefaultCapacitySeconds;
    setAttributes(&defaults);
    setOperatorPortCounts(kOutputCount, kInputCount);
}

QDOpSampler::QDOpSampler(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk)
    : QDOperator(owner, chunk)
{
    double defaults = kDefaultCapacitySeconds;
    applyAttributeChunk(chunk, &defaults, sizeof defaults);
    setOperatorPortCounts(kOutputCount, kInputCount);
}

// A copy starts inactive (as every node copy does): it gets its own buffer and looper when it is
// activated, so it takes the settings and none of the source's recording.
QDOpSampler::QDOpSampler(const QDOpSampler& other)
    : QDOperator(other),
      capacitySeconds(other.capacitySeconds),
      lastTrigger(other.lastTrigger),
      loopStart(other.loopStart),
      loopDuration(other.loopDuration),
      playbackRate(other.playbackRate),
      samplerState(other.samplerState),
      recordedLength(other.recordedLength),
      capacityFrames(other.capacityFrames),
      bufferFull(other.bufferFull)
{}

QDOpSampler::~QDOpSampler() { setActive(false); }

QDOpSampler* QDOpSampler::clone() const { return new QDOpSampler(*this); }

const char* QDOpSampler::getClassName() const { return "QDOpSampler"; }

void QDOpSampler::clearRecording()
{
    if (recordBuffer)
        std::fill(recordBuffer.get(), recordBuffer.get() + capacityFrames, 0.0);
}

void QDOpSampler::reset()
{
    clearRecording();
    lastTrigger = 0.0;
    loopStart = 0.0;
    loopDuration = 1.0;
    playbackRate = 1.0;
    samplerState = kPlaying;
    recordedLength = 0;
    bufferFull = false;
    if (!looper) {
        looper.reset(new QDResampleLooper());
        playbackLength = 0;
    }
    looper->reset();
}

uint32_t QDOpSampler::getClassId() const { return QDOperatorClassIds::kSampler; }

void QDOpSampler::setActive(bool active)
{
    QDOperator::setActive(active);
    recordBuffer.reset();
    bufferFrames = 0;
    looper.reset();
    playbackLength = 0;
    if (active) {
        bufferFrames = bufferFramesForRate(getOwner()->getEngineSampleRate());
        capacityFrames = bufferFrames;
        recordBuffer.reset(new double[static_cast<size_t>(bufferFrames)]());
        looper.reset(new QDResampleLooper());
        looper->reset();
    }
    samplerState = kPlaying;
    lastTrigger = 0.0;
    loopStart = 0.0;
    loopDuration = 1.0;
    playbackRate = 1.0;
    bufferFull = false;
    recordedLength = 0;
}

void* QDOpSampler::getAttributeBlock() { return &capacitySeconds; }

int32_t QDOpSampler::getAttributeBlockSize() const { return sizeof capacitySeconds; }

QDSmartPtr<QDString> QDOpSampler::getPortName(int32_t kind, int32_t index) const
{
    static const char* const kInputNames[kInputCount] = {"Input Signal", "Input Record Trigger",
                                                         "Input Loop Start Offset", "Input Loop Duration",
                                                         "Input Playback Rate"};
    const char* name = nullptr;
    if (kind == QD_PORT_INPUT && index >= 0 && index < kInputCount)
        name = kInputNames[index];
    else if (kind == QD_PORT_OUTPUT && index == 0)
        name = "Output Signal";
    return name != nullptr ? QDSmartPtr<QDString>(new QDString(name)) : QDSmartPtr<QDString>();
}

const char* QDOpSampler::getDisplayName() const { return "Sampler"; }

const char* QDOpSampler::getDescription() const { return "A signal sampler of variant time duration."; }

void QDOpSampler::setAttributes(const void* block)
{
    if (block != nullptr)
        std::memmove(&capacitySeconds, block, sizeof capacitySeconds); // the block may be our own
    capacitySeconds =
        wrapToRange(capacitySeconds, kCapacityRange.minimum, kCapacityRange.minimum + kCapacityRange.span);

    const double sampleRate = getOwner()->getEngineSampleRate();
    int32_t frames = std::max(framesRoundedUp((capacitySeconds + 1.0) * sampleRate), kMinimumCapacityFrames);
    // A capacity above about 9.1 s asks for more than the buffer holds: the buffer is the limit.
    frames = std::min(frames, recordBuffer ? bufferFrames : bufferFramesForRate(sampleRate));
    capacityFrames = frames;
    clearRecording();
    recordedLength = 0;
}

void QDOpSampler::render(int32_t inputCount, const double* const* inputs, int32_t outputCount, double* const* outputs,
                         int32_t sampleCount, const QDNodeExecDesc* execDesc)
{
    if (sampleCount <= 0 || outputCount < kOutputCount)
        return QDOperator::render(inputCount, inputs, outputCount, outputs, sampleCount, execDesc);
    double* out = outputs[0];
    if (inputCount < kInputCount || !recordBuffer || !looper) { // inactive: no buffer to play
        std::fill(out, out + sampleCount, 0.0);
        return QDOperator::render(inputCount, inputs, outputCount, outputs, sampleCount, execDesc);
    }

    const auto controlOr = [this](int32_t input, double otherwise) {
        const QDControlValue* control = controlValueAt(getInputControlIndex(input));
        return control != nullptr ? control->getCurrentValue() : otherwise;
    };
    const double triggerControl = controlOr(kTriggerInput, 1.0);
    // Without a mapped control value the loop start stays at the beginning.
    const double startControl = controlOr(kLoopStartInput, 0.0);
    const double durationControl = controlOr(kLoopDurationInput, 1.0);
    const QDControlValue* rateControl = controlValueAt(getInputControlIndex(kRateInput));
    const double rateFactor = rateControl != nullptr ? rateControl->getCurrentValue() * getInputScale(kRateInput) : 1.0;

    const double trigger = inputs[kTriggerInput][0] * triggerControl;
    lastTrigger = trigger;
    if (trigger > 0.5) {
        if (samplerState != kRecording && !bufferFull) {
            samplerState = kRecording;
            recordedLength = 0;
        }
    } else if (trigger < 0.25) {
        bufferFull = false;
    }

    loopStart = clampToRange(inputs[kLoopStartInput][0] * startControl, 0.0, 1.0);
    loopDuration = clampToRange(inputs[kLoopDurationInput][0] * durationControl, 0.0, 1.0);
    const double rate = inputs[kRateInput][0] * rateFactor;
    if (!(rate >= kMinimumRate))
        playbackRate = kMinimumRate;
    else if (rate > kMaximumRate)
        playbackRate = kMaximumRate;
    else
        playbackRate = rate;

    const int64_t start = static_cast<int64_t>(recordedLength * loopStart);
    const int64_t length = static_cast<int64_t>((recordedLength - start) * loopDuration);
    looper->setLoopRange(QDIRange(start, length, true));

    if (samplerState == kRecording) {
        const int32_t k = std::clamp(capacityFrames - recordedLength, 0, sampleCount);
        QDVectorizedFuncs::copy(recordBuffer.get() + recordedLength, inputs[kSignalInput], k);
        QDVectorizedFuncs::copy(out, inputs[kSignalInput], k);
        std::fill(out + k, out + sampleCount, 0.0); // the capacity ended the recording inside the block
        recordedLength += k;
        if (recordedLength >= capacityFrames)
            bufferFull = true;
        if (lastTrigger <= 0.5 || bufferFull) {
            samplerState = kPlaying;
            looper->setBuffer(recordBuffer.get(), recordedLength);
            playbackLength = recordedLength;
        }
    } else if (loopStart <= 0.99 && loopDuration >= 0.01) {
        looper->process(out, sampleCount, playbackRate);
    } else {
        std::fill(out, out + sampleCount, 0.0);
    }
    QDOperator::render(inputCount, inputs, outputCount, outputs, sampleCount, execDesc);
}

int32_t QDOpSampler::getParameterCount() const { return 1; }

const char* QDOpSampler::getParameterName(int32_t index) const
{
    return index == kCapacityParameter ? "Sampler time capacity" : nullptr;
}

const char* QDOpSampler::getParameterDescription(int32_t index) const
{
    return index == kCapacityParameter ? "Time capacity of sampler, in seconds at default sample rate." : nullptr;
}

int32_t QDOpSampler::getParameterType(int32_t index) const
{
    return index == kCapacityParameter ? QD_PARAMETER_REAL : QD_PARAMETER_NONE;
}

QDIRange QDOpSampler::getIntegerParameterRange(int32_t) const { return QDIRange(-1, 0, true); }

QDFRange QDOpSampler::getRealParameterRange(int32_t index) const
{
    return index == kCapacityParameter ? kCapacityRange : QDFRange(0.0, 0.0);
}

int32_t QDOpSampler::getEnumerationOptionCount(int32_t) const { return 0; }

double QDOpSampler::getRealParameter(int32_t index) const
{
    return getParameterType(index) == QD_PARAMETER_REAL ? capacitySeconds : 0.0;
}

QDResult QDOpSampler::setRealParameter(int32_t index, double value)
{
    // Written so that NaN fails the range test.
    if (index != kCapacityParameter
        || !(value >= kCapacityRange.minimum && value < kCapacityRange.minimum + kCapacityRange.span))
        return QD_REJECTED;
    capacitySeconds = value;
    setAttributes(&capacitySeconds);
    return QD_OK;
}

bool QDOpSampler::isInputMappable(int32_t input) const { return input != kRateInput; }

QD_DEFINE_OPERATOR_FACTORY(QDOpSampler)

} // namespace quendra
