/*
 * Records a signal into a buffer and loops what was recorded, switching between the two once per
 * block. Activation allocates the buffer and the looper and then arms the operator; without both,
 * render gives silence. Render first updates the state, loop range and speed from its control
 * inputs, then either appends the block to the buffer or lets the looper fill the output. When a
 * recording ends, the looper receives the buffer's address and the recorded length, so the two
 * objects share that memory. For that reason setActive and reset wait for a running render step
 * before they change either.
 */
#include "QDOpSampler.h"

#include "QDOperatorRenderStep.h"
#include "QDMath.h"
#include "QDOperatorClassFactory.h"
#include "QDOperatorClassIds.h"
#include "QDRenderEngineAttributes.h"
#include "QDVectorizedFuncs.h"

#include <algorithm>
#include <cstring>

namespace quendra {

namespace {

// The arguments are start and length, so the range ends at 0.25 + 9.75 = 10 seconds.
const QDFRange kCapacityRange(0.25, 9.75);
constexpr int32_t kCapacityParameter = 0;
constexpr int32_t kSignalInput = 0;
constexpr int32_t kTriggerInput = 1;
constexpr int32_t kLoopStartInput = 2;
constexpr int32_t kLoopDurationInput = 3;
constexpr int32_t kRateInput = 4;
constexpr int32_t kInputCount = 5;
constexpr int32_t kOutputCount = 1;

constexpr double kMinimumRate = qdSingle(0.05f);
constexpr double kMaximumRate = 16.0;

// x rounded up to a whole number of frames, limited to 0..INT32_MAX (NaN gives 0).
int32_t framesRoundedUp(double x)
{
    int64_t frames = qdTruncToInt64(x);
    // A whole number passes unchanged, while 2.3 truncates to 2, differs, and becomes trunc(3.3) =
    // 3.
    if (static_cast<double>(frames) != x)
        frames = qdTruncToInt64(x + 1.0);
    // The limit is applied in 64 bits, before the narrowing cast, so a huge product ends at
    // INT32_MAX instead of wrapping.
    return static_cast<int32_t>(std::clamp<int64_t>(frames, 0, INT32_MAX));
}

} // namespace

int32_t QDOpSampler::bufferFramesForRate(double sampleRateHz) { return framesRoundedUp(sampleRateHz * kBufferSeconds); }

QDOpSampler::QDOpSampler(QDRenderEngineAttributes* owner) : QDOperator(owner)
{
    const double defaults = kDefaultCapacitySeconds;
    // Going through setAttributes also derives capacityFrames_, which needs the owner's sample
    // rate. No buffer exists yet, so the size it would have serves as the ceiling. The constructor
    // does not arm; setActive(true) and reset do.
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
      capacitySeconds_(other.capacitySeconds_),
      lastTrigger_(other.lastTrigger_),
      loopStart_(other.loopStart_),
      loopDuration_(other.loopDuration_),
      playbackRate_(other.playbackRate_),
      samplerState_(other.samplerState_),
      recordedLength_(other.recordedLength_),
      capacityFrames_(other.capacityFrames_),
      bufferFull_(other.bufferFull_)
{}

// Deactivation waits for a running render step before the buffer and looper go away.
QDOpSampler::~QDOpSampler() { setActive(false); }

QDOpSampler* QDOpSampler::clone() const { return new QDOpSampler(*this); }

const char* QDOpSampler::getClassName() const { return "QDOpSampler"; }

void QDOpSampler::clearRecording()
{
    // Only recordings ever write the buffer, so all of it from writtenFrames_ on already reads zero.
    if (recordBuffer_)
        std::fill(recordBuffer_.get(), recordBuffer_.get() + writtenFrames_, 0.0);
    writtenFrames_ = 0;
}

void QDOpSampler::reset()
{
    // The record buffer and play state belong to a running render step: wait for it before clearing.
    waitAndDisarm();
    clearRecording();
    lastTrigger_ = 0.0;
    loopStart_ = 0.0;
    loopDuration_ = 1.0;
    playbackRate_ = 1.0;
    samplerState_ = kPlaying;
    recordedLength_ = 0;
    // With this lock lifted, a trigger still above 0.5 starts a new recording in the next block.
    bufferFull_ = false;
    // An inactive sampler has no looper. Making one here does not bring sound, because render also
    // requires the record buffer, which only activation provides.
    if (!looper_) {
        looper_.reset(new QDResampleLooper());
        playbackLength_ = 0;
    }
    arm();
    looper_->reset();
}

uint32_t QDOpSampler::getClassId() const { return QDOperatorClassIds::kSampler; }

void QDOpSampler::setActive(bool active)
{
    // This must come first: a render step uses the buffer and looper that are released below.
    waitAndDisarm();
    QDOperator::setActive(active);
    // The written length has to be handed over before it is set to zero two lines further down.
    recordBuffer_.recycle(static_cast<size_t>(writtenFrames_)); // the next buffer of this size costs no fill
    bufferFrames_ = 0;
    writtenFrames_ = 0;
    looper_.reset();
    playbackLength_ = 0;
    if (active) {
        // The engine rate is read here, and the buffer keeps this size until the next activation.
        bufferFrames_ = bufferFramesForRate(getOwner()->getEngineSampleRate());
        capacityFrames_ = bufferFrames_;
        recordBuffer_ = QDZeroedArray<double>(static_cast<size_t>(bufferFrames_));
        looper_.reset(new QDResampleLooper());
        looper_->reset();
    }
    samplerState_ = kPlaying;
    lastTrigger_ = 0.0;
    loopStart_ = 0.0;
    loopDuration_ = 1.0;
    playbackRate_ = 1.0;
    bufferFull_ = false;
    recordedLength_ = 0;
    // Arming waits until buffer, looper and play state are all set, so that a render step finds
    // them complete.
    if (active)
        arm();
}

void* QDOpSampler::getAttributeBlock() { return &capacitySeconds_; }

int32_t QDOpSampler::getAttributeBlockSize() const { return sizeof capacitySeconds_; }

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
        std::memmove(&capacitySeconds_, block, sizeof capacitySeconds_); // the block may be our own
    // A stored block with an out-of-range capacity is wrapped into the range, whereas
    // setRealParameter rejects such a value.
    capacitySeconds_ = kCapacityRange.wrap(capacitySeconds_);

    const double sampleRate = getOwner()->getEngineSampleRate();
    // The default of 2 s gives (2 + 1) x 48000 = 144000 frames at 48 kHz. A capacity of 9.5 s
    // would ask for 504000, more than the roughly 484800 of the buffer, and is cut by the next
    // step.
    int32_t frames = std::max(framesRoundedUp((capacitySeconds_ + 1.0) * sampleRate), kMinimumCapacityFrames);
    // A capacity above about 9.1 s asks for more than the buffer holds: the buffer is the limit.
    frames = std::min(frames, recordBuffer_ ? bufferFrames_ : bufferFramesForRate(sampleRate));
    capacityFrames_ = frames;
    clearRecording();
    // The sampler state is not touched, so a recording in progress continues from frame 0.
    recordedLength_ = 0;
}

void QDOpSampler::render(int32_t inputCount, const double* const* inputs, int32_t outputCount, double* const* outputs,
                         int32_t sampleCount, const QDNodeExecDesc* execDesc)
{
    const QDOperatorRenderStep step(*this);
    if (!step.isEntered())
        return;
    if (sampleCount <= 0 || outputCount < kOutputCount)
        return QDOperator::render(inputCount, inputs, outputCount, outputs, sampleCount, execDesc);
    double* out = outputs[0];
    if (inputCount < kInputCount || !recordBuffer_ || !looper_) { // inactive: no buffer to play
        std::fill(out, out + sampleCount, 0.0);
        return QDOperator::render(inputCount, inputs, outputCount, outputs, sampleCount, execDesc);
    }

    // Without a mapped control the second argument becomes the factor: 1.0 passes the input
    // through, 0.0 cancels it.
    const auto controlOr = [this](int32_t input, double otherwise) {
        const QDControlValue* control = controlValueAt(getInputControlIndex(input));
        return control != nullptr ? control->getCurrentValue() : otherwise;
    };
    const double triggerControl = controlOr(kTriggerInput, 1.0);
    // Without a mapped control value the loop start stays at the beginning.
    const double startControl = controlOr(kLoopStartInput, 0.0);
    const double durationControl = controlOr(kLoopDurationInput, 1.0);
    // The rate is handled apart from the others because its control value is also multiplied by
    // the input's scale.
    const QDControlValue* rateControl = controlValueAt(getInputControlIndex(kRateInput));
    const double rateFactor = rateControl != nullptr ? rateControl->getCurrentValue() * getInputScale(kRateInput) : 1.0;

    const double trigger = inputs[kTriggerInput][0] * triggerControl;
    lastTrigger_ = trigger;
    // The gap between the two thresholds keeps a full recording from restarting at once. After
    // filling at 0.8, a trigger of 0.4 and then 0.9 starts nothing; only 0.1 followed by 0.9 does.
    if (trigger > 0.5) {
        if (samplerState_ != kRecording && !bufferFull_) {
            samplerState_ = kRecording;
            recordedLength_ = 0;
        }
    } else if (trigger < 0.25) {
        bufferFull_ = false;
    }

    loopStart_ = clampToRange(inputs[kLoopStartInput][0] * startControl, 0.0, 1.0);
    loopDuration_ = clampToRange(inputs[kLoopDurationInput][0] * durationControl, 0.0, 1.0);
    const double rate = inputs[kRateInput][0] * rateFactor;
    // The negated test also sends a NaN rate to the minimum.
    if (!(rate >= kMinimumRate))
        playbackRate_ = kMinimumRate;
    else if (rate > kMaximumRate)
        playbackRate_ = kMaximumRate;
    else
        playbackRate_ = rate;

    // The length is a share of what remains after the start, so the loop stays inside the
    // recording. With 48000 frames, start 0.25 and duration 0.5, the loop begins at 12000 and
    // spans 36000 x 0.5 = 18000. The range is recomputed in each block, so the first block played
    // after a recording uses its final length.
    const int64_t start = static_cast<int64_t>(recordedLength_ * loopStart_);
    const int64_t length = static_cast<int64_t>((recordedLength_ - start) * loopDuration_);
    looper_->setLoopRange(QDIRange(start, length, true));

    if (samplerState_ == kRecording) {
        // Only the room left is recorded: with 143900 of 144000 frames used, a block of 256 stores
        // 100 and leaves 156 samples of silence.
        const int32_t k = std::clamp(capacityFrames_ - recordedLength_, 0, sampleCount);
        QDVectorizedFuncs::copy(recordBuffer_.get() + recordedLength_, inputs[kSignalInput], k);
        QDVectorizedFuncs::copy(out, inputs[kSignalInput], k);
        std::fill(out + k, out + sampleCount, 0.0); // the capacity ended the recording inside the block
        recordedLength_ += k;
        // A shorter recording must not lower this mark, since older samples remain behind it.
        // After 90000 and then 30000 frames it stays at 90000, and clearing reaches them all.
        writtenFrames_ = std::max(writtenFrames_, recordedLength_);
        if (recordedLength_ >= capacityFrames_)
            bufferFull_ = true;
        // The test follows the copy, so the block in which the trigger drops still belongs to the
        // recording. Playback begins with the next block.
        if (lastTrigger_ <= 0.5 || bufferFull_) {
            samplerState_ = kPlaying;
            looper_->setBuffer(recordBuffer_.get(), recordedLength_);
            playbackLength_ = recordedLength_;
        }
    } else if (loopStart_ <= 0.99 && loopDuration_ >= 0.01) {
        looper_->process(out, sampleCount, playbackRate_);
    } else {
        // A start above 0.99 or a duration below 0.01 mutes the output instead of looping a tiny
        // fragment. The looper is not advanced meanwhile.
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

// Start -1 with length 0 is an empty range, as there is no integer parameter.
QDIRange QDOpSampler::getIntegerParameterRange(int32_t) const { return QDIRange(-1, 0, true); }

QDFRange QDOpSampler::getRealParameterRange(int32_t index) const
{
    return index == kCapacityParameter ? kCapacityRange : QDFRange(0.0, 0.0);
}

int32_t QDOpSampler::getEnumerationOptionCount(int32_t) const { return 0; }

double QDOpSampler::getRealParameter(int32_t index) const
{
    return getParameterType(index) == QD_PARAMETER_REAL ? capacitySeconds_ : 0.0;
}

QDResult QDOpSampler::setRealParameter(int32_t index, double value)
{
    // Written so that NaN fails the range test.
    if (index != kCapacityParameter || !kCapacityRange.contains(value))
        return QD_REJECTED;
    capacitySeconds_ = value;
    // The source is the member itself, which the memmove there tolerates. Every accepted value,
    // even an unchanged one, clears the recording.
    setAttributes(&capacitySeconds_);
    return QD_OK;
}

bool QDOpSampler::isInputMappable(int32_t input) const { return input != kRateInput; }

QD_DEFINE_OPERATOR_FACTORY(QDOpSampler)

} // namespace quendra
