/*
 * Connects a host's audio, MIDI and control calls to renderers that work in fixed blocks of
 * doubles. Input is converted into one ring per channel by the host's input call; the output call
 * drains audio events, then empties the output rings, rendering another block whenever they run
 * short and resampling when host and engine rates differ. Slower commands are posted as events for
 * the event thread, while queries and edits go straight to the managers. controlMutex_ serialises
 * starting, stopping, resetting and format changes and is taken before the engine lock; voice
 * locks also come before the engine lock.
 */
#include "QDRenderEngine.h"

#include "QDDataBlock.h"
#include "QDFRange.h"
#include "QDIRange.h"
#include "QDList.h"
#include "QDLogger.h"
#include "QDMidiEvent.h"
#include "QDOperator.h"
#include "QDOperatorRegistry.h"
#include "QDRendererManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace quendra {

namespace {

// Bytes of one engine block for a single channel. With 256 frames and 8-byte doubles this is 2048,
// the contiguous room renderBlock looks for in each output ring.
constexpr int32_t kBlockBytes = QDRenderEngine::kBlockFrames * static_cast<int32_t>(sizeof(double));
// Largest block the ring sizes grow for; a host asking for more is served in pieces all the same.
constexpr int32_t kMaxRingBlockFrames = 16384;
// Ring sizes in doubles per B (the larger of 256 and the host block).
constexpr int32_t kInputRingBlocks = 16;
// With B = 256 an output ring is asked for 6 * 256 = 1536 doubles. Rendering is driven by demand,
// so a ring holds little more than the remainder of the last block between host calls.
constexpr int32_t kOutputRingBlocks = 6;
// Length in seconds of the first wait in stopEventThread. If the thread has not ended by then, the
// wait goes on in steps of kEventThreadExitPollSeconds until it has.
constexpr double kEventThreadStopSeconds = 1.0;
constexpr double kEventThreadExitPollSeconds = 1.0;
// Flushes denormals for the length of one audio pass and restores the caller's mode afterwards.
class DenormalGuard {
public:
#if defined(__SSE__)
    // In the SSE control register 0x8000 flushes denormal results to zero and 0x0040 treats
    // denormal operands as zero. Decaying signals would otherwise drift into denormals, which many
    // processors handle far more slowly.
    DenormalGuard() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8040u); }
    ~DenormalGuard() { _mm_setcsr(saved_); }

private:
    // The register belongs to the thread, and processAudio runs on the host's thread, so the
    // previous value has to be put back when the pass ends.
    unsigned int saved_;
#endif
};

// Zero, negative, infinite and NaN rates are all refused, so the rate ratio in setAudioFormat
// never divides by zero.
bool isUsableRate(double rate) { return std::isfinite(rate) && rate > 0.0; }

// Bytes from one frame of a host buffer to the next, for one channel.
int32_t frameStride(int32_t layout, int32_t channels, int32_t sampleBytes)
{
    // Two interleaved channels of 4-byte samples put frames 8 bytes apart. With a buffer per
    // channel the distance is just the 4 bytes of one sample.
    return layout == QDAudioFormat::kInterleaved ? channels * sampleBytes : sampleBytes;
}

// Writes up to count doubles into a ring, in two pieces when the free region wraps; answers how many.
int32_t writeRing(QDCircularBuffer& ring, const double* source, int32_t count)
{
    int32_t written = 0;
    while (written < count) {
        // bytes goes in as the wanted amount and comes back as the contiguous room at the write
        // position. When that region ends at the ring's end, the next turn of the loop continues
        // from its start.
        int32_t bytes = (count - written) * static_cast<int32_t>(sizeof(double));
        auto* target = static_cast<double*>(ring.getWritePointer(bytes));
        const int32_t n = bytes / static_cast<int32_t>(sizeof(double));
        if (target == nullptr || n <= 0)
            break;
        std::memcpy(target, source + written, static_cast<size_t>(n) * sizeof(double));
        ring.commitWrite(n * static_cast<int32_t>(sizeof(double)));
        written += n;
    }
    return written;
}

int32_t readableDoubles(const QDCircularBuffer& ring)
{
    return ring.getReadableBytes() / static_cast<int32_t>(sizeof(double));
}

} // namespace

// Construction and format.

QDRenderEngine::QDRenderEngine()
{
    // Operator prototypes go into attributes_ before the managers that receive it are built;
    // prototypeOf looks them up there later.
    QDOperatorRegistry::registerAll(attributes_);

    eventHub_ = std::make_unique<QDEventManager>();
    // processAudio drains kAudioCategory itself at the start of a pass. kEventCategory carries the
    // work that may take longer, such as loading a patch, and is left to the event thread.
    eventHub_->addCategory(kEventCategory);
    eventHub_->addCategory(kAudioCategory);
    eventThread_ = std::make_unique<QDEventThread>(eventHub_.get());

    // The control manager comes before the MIDI, parameter and renderer managers because each of
    // them is given a raw pointer to it. The destructor takes them down in the reverse order for
    // the same reason.
    controlManager_ = std::make_unique<QDControlManager>(eventHub_.get(), &attributes_);
    eventHub_->addHandler(controlManager_.get());
    midiManager_ = std::make_unique<QDMidiManager>(eventHub_.get(), controlManager_.get());
    eventHub_->addHandler(midiManager_.get());
    parameterManager_ = std::make_unique<QDParameterManager>(eventHub_.get(), controlManager_.get());
    eventHub_->addHandler(parameterManager_.get());
    rendererManager_ = std::make_unique<QDRendererManager>(eventHub_.get(), &attributes_, controlManager_.get());
    eventHub_->addHandler(rendererManager_.get());
    controlKeeper_ = std::make_unique<ControlKeeper>(eventHub_.get(), this);
    eventHub_->addHandler(controlKeeper_.get());

    const QDAudioFormat defaults;
    // This comes last because setAudioFormat uses nearly everything built above: it stops the
    // event thread, prepares the renderers, and resets the hub and the control manager.
    setAudioFormat(&defaults);
}

// Shuts out the users of the buffers one after another: host input writers, the event thread, then
// the audio pass, which taking the engine lock waits for. The managers are destroyed only after
// that, and the hub last, because they hold raw pointers to it.
QDRenderEngine::~QDRenderEngine()
{
    std::lock_guard<std::mutex> control(controlMutex_);
    closeInput();
    stopEventThread();
    {
        std::lock_guard<QDLocker> engine(attributes_.getLock());
        running_.store(false, std::memory_order_release);
        freeBuffers();
    }
    // Handlers leave the hub's tree before their members go.
    controlKeeper_.reset();
    rendererManager_.reset();
    parameterManager_.reset();
    midiManager_.reset();
    controlManager_.reset();
    // The event thread object was built on a raw pointer to the hub, so it has to go before the
    // hub does.
    eventThread_.reset();
    eventHub_->setActive(false);
    eventHub_.reset();
    inputRings_.clear();
    outputRings_.clear();
}

// Picks the converter that matches sample type and layout. An unknown type or layout answers false
// and leaves converter as the caller set it. kUInt8 has no case here, so it is refused for input
// although chooseOutput accepts it.
bool QDRenderEngine::chooseInput(const QDAudioFormat& format, QDVectorizedFuncs::InputConverter& converter)
{
    using F = QDVectorizedFuncs;
    const bool interleaved = format.inputLayout == QDAudioFormat::kInterleaved;
    if (!interleaved && format.inputLayout != QDAudioFormat::kBufferPerChannel)
        return false;
    switch (format.inputSampleType) {
    case QDAudioFormat::kInt8:
        converter = interleaved ? &F::fromInt8Interleaved : &F::fromInt8Planar;
        return true;
    case QDAudioFormat::kInt16:
        converter = interleaved ? &F::fromInt16Interleaved : &F::fromInt16Planar;
        return true;
    case QDAudioFormat::kInt32:
        converter = interleaved ? &F::fromInt32Interleaved : &F::fromInt32Planar;
        return true;
    case QDAudioFormat::kFloat32:
        converter = interleaved ? &F::fromFloat32Interleaved : &F::fromFloat32Planar;
        return true;
    default:
        return false;
    }
}

// Output counterpart of chooseInput, with the same rule that converter is written only on success.
bool QDRenderEngine::chooseOutput(const QDAudioFormat& format, QDVectorizedFuncs::OutputConverter& converter)
{
    using F = QDVectorizedFuncs;
    const bool interleaved = format.outputLayout == QDAudioFormat::kInterleaved;
    if (!interleaved && format.outputLayout != QDAudioFormat::kBufferPerChannel)
        return false;
    switch (format.outputSampleType) {
    case QDAudioFormat::kUInt8:
        converter = interleaved ? &F::toUInt8Interleaved : &F::toUInt8Planar;
        return true;
    case QDAudioFormat::kInt8:
        converter = interleaved ? &F::toInt8Interleaved : &F::toInt8Planar;
        return true;
    case QDAudioFormat::kInt16:
        converter = interleaved ? &F::toInt16Interleaved : &F::toInt16Planar;
        return true;
    case QDAudioFormat::kInt32:
        converter = interleaved ? &F::toInt32Interleaved : &F::toInt32Planar;
        return true;
    case QDAudioFormat::kFloat32:
        converter = interleaved ? &F::toFloat32Interleaved : &F::toFloat32Planar;
        return true;
    default:
        return false;
    }
}

// Judges the output side alone, so that setAudioFormat can prepare silence even when the input
// side or the rates are unusable. The bounds matter later: readOutputPiece takes outputRings_[0]
// without checking, and renderBlock keeps its output pointers in an array of kMaxOutputChannels.
bool QDRenderEngine::isOutputSideUsable(const QDAudioFormat& format)
{
    QDVectorizedFuncs::OutputConverter converter = nullptr;
    return chooseOutput(format, converter) && format.outputChannelCount >= 1
        && format.outputChannelCount <= kMaxOutputChannels;
}

// Checks the format first, then stops processing, swaps all format state under the engine lock and
// starts again. A null format changes nothing. An unusable one still stops processing, and
// formatUsable_ keeps startProcessing from resuming until a usable format arrives.
QDResult QDRenderEngine::setAudioFormat(const QDAudioFormat* format)
{
    if (format == nullptr)
        return QD_BAD_ARGUMENT;
    QDVectorizedFuncs::InputConverter inConverter = nullptr;
    QDVectorizedFuncs::OutputConverter outConverter = nullptr;
    const bool outputUsable = isOutputSideUsable(*format) && chooseOutput(*format, outConverter);
    // An input channel count of zero is accepted, giving an engine that only produces output,
    // whereas at least one output channel is required.
    bool usable = outputUsable && chooseInput(*format, inConverter) && format->inputChannelCount >= 0
        && isUsableRate(format->hostSampleRate) && isUsableRate(format->engineSampleRate);
    // Host frames per engine frame: a 96000 Hz host with a 48000 Hz engine gives 2.0. The division
    // is made only once both rates have passed isUsableRate.
    const double ratio = usable ? format->hostSampleRate / format->engineSampleRate : 1.0;
    usable = usable && ratio <= kMaxRateRatio && ratio >= 1.0 / kMaxRateRatio;

    std::lock_guard<std::mutex> control(controlMutex_);
    stopProcessing();
    {
        std::lock_guard<QDLocker> engine(attributes_.getLock());
        // What a stopped engine writes its silence in: the output side the host now uses.
        silenceSide_ = FormatSide{};
        // A null writer tells processAudio that it does not know the host's output format and must
        // leave the buffer alone.
        silenceSideWriter_ = nullptr;
        if (outputUsable) {
            silenceSide_ = {format->outputChannelCount, format->outputLayout,
                            QDAudioFormat::bytesPerSample(format->outputSampleType)};
            silenceSideWriter_ = format->outputLayout == QDAudioFormat::kInterleaved
                ? &QDVectorizedFuncs::zeroInterleaved
                : &QDVectorizedFuncs::zeroPlanar;
        }
        // The silence fields are already set here, so a format refused for its input side or its
        // rates still gets silence in the right output layout while the engine is active.
        if (!usable) {
            formatUsable_ = false;
            return QD_BAD_ARGUMENT;
        }

        format_ = *format;
        attributes_.setEngineSampleRate(format->engineSampleRate);
        // A second, atomic copy of the rate, because secondsToBlocks reads it without taking the
        // engine lock.
        engineRateHz_.store(format->engineSampleRate, std::memory_order_release);
        attributes_.setRateRatio(ratio);
        attributes_.setInputChannelCount(format->inputChannelCount);
        attributes_.setOutputChannelCount(format->outputChannelCount);
        attributes_.clearSharedBuffers();

        inputConverter_ = inConverter;
        outputConverter_ = outConverter;
        outputSilenceWriter_ = silenceSideWriter_;
        input_ = {format->inputChannelCount, format->inputLayout,
                  QDAudioFormat::bytesPerSample(format->inputSampleType)};
        output_ = silenceSide_;

        // Only exactly equal rates bypass the resamplers. Any difference, however small, sends
        // both directions through them.
        ratesEqual_ = format->hostSampleRate == format->engineSampleRate;
        // Both steps count source samples per produced sample. For a 96000 Hz host and a 48000 Hz
        // engine the input side advances 2 host samples per engine sample, and the output side
        // advances 0.5 engine samples per host sample.
        inputStep_ = ratio;
        outputStep_ = 1.0 / ratio;
        // A host block of 64 is raised to kBlockFrames and one of 20000 is lowered to 16384, so
        // the ring sizes below stay within fixed bounds whatever blockSize says.
        ringBlockFrames_ = std::clamp(format->blockSize, kBlockFrames, kMaxRingBlockFrames);
        // The input a block may need beyond what the host has delivered: one block at equal rates;
        // with resampling one block and a sample at the host rate, plus the neighbours the
        // interpolation on either side holds back.
        inputPrefillFrames_ =
            ratesEqual_ ? kBlockFrames : static_cast<int32_t>(std::ceil((kBlockFrames + 1) * ratio)) + 3;
        // With 256-frame blocks a ratio of 2 gives ceil(257 * 2) + 3 = 517 host frames, and 44100
        // over 48000 gives ceil(236.12) + 3 = 240. The prefill sits in the ring ahead of the
        // host's first sample, so the input is delayed by the same count.
        inputLatencyFrames_ = inputPrefillFrames_;
        // Has to follow the assignments above, since the rings are sized from the channel counts,
        // ringBlockFrames_ and inputPrefillFrames_.
        rebuildRings();
        formatUsable_ = true;
        eventHub_->reset();
        controlManager_->reset();
    }
    // Called after the engine lock is released, because startProcessing prepares the renderers,
    // which take their voice locks before the engine lock. controlMutex_ is still held, so no
    // other start or stop can slip in between.
    startProcessing();
    return QD_OK;
}

// Needs the input gate closed and the engine lock held: writeInputSamples indexes inputRings_
// without that lock, and the audio pass uses both vectors under it.
void QDRenderEngine::rebuildRings()
{
    inputRings_.clear();
    outputRings_.clear();
    // Input channels beyond kMaxInputChannels get no ring and are ignored. input_.channelCount
    // keeps the host's full number, so the interleaved stride still steps over the ignored
    // samples.
    const int32_t inputs = std::min(input_.channelCount, kMaxInputChannels);
    // At equal rates with B = 256 this is (16 * 256 + 256) * 8 = 34816 bytes. The prefill is added
    // on top so that it takes nothing from the room for the host's own blocks.
    const int32_t inputBytes =
        (kInputRingBlocks * ringBlockFrames_ + inputPrefillFrames_) * static_cast<int32_t>(sizeof(double));
    for (int32_t i = 0; i < inputs; ++i)
        inputRings_.push_back(std::make_unique<QDCircularBuffer>(inputBytes, false));
    const int32_t outputBytes = kOutputRingBlocks * ringBlockFrames_ * static_cast<int32_t>(sizeof(double));
    for (int32_t j = 0; j < output_.channelCount; ++j)
        outputRings_.push_back(std::make_unique<QDCircularBuffer>(outputBytes, false));
}

// Starting and stopping.

void QDRenderEngine::setActive(bool on)
{
    // Processing stops whichever way the call goes, but the renderers are touched only on a real
    // change of state. Calling with true on an active engine therefore just restarts processing
    // with refilled rings.
    std::lock_guard<std::mutex> control(controlMutex_);
    const bool wasActive = active_.load(std::memory_order_acquire);
    stopProcessing();
    if (on != wasActive) {
        // The renderers are (de)activated without the engine lock held: the manager takes each one's
        // voice lock before the engine lock. Processing is stopped meanwhile.
        if (on) {
            {
                std::lock_guard<QDLocker> engine(attributes_.getLock());
                eventHub_->setActive(true);
                // The control table gets its size before anything asks it for an entry, such as
                // the engine's own control value further down.
                controlManager_->setSize(QDControlManager::getTableSizeFor(attributes_));
                eventHub_->addHandler(rendererManager_.get()); // again after a deactivation
            }
            rendererManager_->setActive(true);
            std::lock_guard<QDLocker> engine(attributes_.getLock());
            // An id of 0 stands for no control value. If none is free, or the free one cannot be
            // acquired, activation still succeeds and the release on deactivation is skipped.
            engineControlId_ = controlManager_->findFreeControlValueId();
            if (engineControlId_ != 0 && controlManager_->acquireControlValue(engineControlId_) == nullptr)
                engineControlId_ = 0;
            // Set once the renderers, the handler and the control table are in place, because
            // processAudio and startProcessing take this flag as leave to use them.
            active_.store(true, std::memory_order_release);
            QDObject::setActive(true);
        } else {
            {
                std::lock_guard<QDLocker> engine(attributes_.getLock());
                // The flag drops under the engine lock, so a pass already under way finishes first
                // and later ones turn back at once. The renderer manager then leaves the hub
                // before its renderers are deactivated.
                active_.store(false, std::memory_order_release);
                eventHub_->removeHandler(rendererManager_->getUniqueId());
            }
            rendererManager_->setActive(false);
            std::lock_guard<QDLocker> engine(attributes_.getLock());
            // The control value is given back while the table still has its size; only afterwards
            // is the table emptied.
            if (engineControlId_ != 0)
                controlManager_->releaseControlValue(engineControlId_);
            engineControlId_ = 0;
            controlManager_->setSize(0);
            eventHub_->setActive(false);
            QDObject::setActive(false);
        }
    }
    if (on)
        startProcessing();
}

// Pauses or resumes processing without deactivating the renderers. run(true) has no effect while
// the engine is inactive or its last format was refused, since startProcessing checks both.
void QDRenderEngine::run(bool on)
{
    std::lock_guard<std::mutex> control(controlMutex_);
    if (on)
        startProcessing();
    else
        stopProcessing();
}

// The caller holds controlMutex_ but not the engine lock. The steps follow who might still use the
// buffers: host threads writing input, event handlers, the audio pass, then the renderers. Freeing
// the buffers before any of these has finished would leave it with dangling pointers.
void QDRenderEngine::stopProcessing()
{
    closeInput();
    stopEventThread();
    {
        std::lock_guard<QDLocker> engine(attributes_.getLock());
        running_.store(false, std::memory_order_release); // the audio thread renders nothing from here
    }
    // Renderer by renderer under its voice lock, so an analysis block under way finishes first.
    rendererManager_->prepareBuffers(false);
    std::lock_guard<QDLocker> engine(attributes_.getLock());
    freeBuffers();
}

// Reverses stopProcessing: buffers are allocated and renderers prepared before running_ is set,
// and the input gate opens last, when the rings have storage. If processing is already running,
// the buffers are left as they are and only the gate and the event thread are seen to.
void QDRenderEngine::startProcessing()
{
    if (!active_.load(std::memory_order_acquire) || !formatUsable_)
        return;
    if (!running_.load(std::memory_order_acquire)) {
        {
            std::lock_guard<QDLocker> engine(attributes_.getLock());
            allocateBuffers();
        }
        // Sits between two separate lock scopes because prepareBuffers works under each renderer's
        // voice lock, which must be taken before the engine lock.
        rendererManager_->prepareBuffers(true);
        std::lock_guard<QDLocker> engine(attributes_.getLock());
        running_.store(true, std::memory_order_release);
    }
    openInput();
    startEventThread();
}

// Waits without limit for the thread to end, so the caller must not hold a lock that a handler may
// want, such as the engine lock. The callers do hold controlMutex_, so a handler that called
// setActive, run, reset or setAudioFormat would deadlock here.
void QDRenderEngine::stopEventThread()
{
    if (!eventThread_->isRunning())
        return;
    if (!eventThread_->stop(kEventThreadStopSeconds)) {
        // A handler is still at work; it needs no lock held here, so waiting ends.
        while (!eventThread_->waitForExit(kEventThreadExitPollSeconds)) {
        }
    }
}

void QDRenderEngine::startEventThread()
{
    if (!eventThread_->isRunning())
        eventThread_->start();
}

// Shuts the gate, then waits until no writer is inside. A writer raises inputBusy_ before it reads
// inputOpen_, and this stores inputOpen_ before it reads inputBusy_. With sequentially consistent
// order at least one of the two sees the other; a weaker order could let a writer into a ring that
// is being freed.
void QDRenderEngine::closeInput()
{
    inputOpen_.store(false, std::memory_order_seq_cst);
    while (inputBusy_.load(std::memory_order_seq_cst) != 0)
        std::this_thread::yield();
}

void QDRenderEngine::openInput() { inputOpen_.store(true, std::memory_order_seq_cst); }

// Gives up the storage but keeps the ring objects, so a restart with the same format only needs
// allocateBuffers. The caller holds the engine lock with the input gate closed.
void QDRenderEngine::freeBuffers()
{
    for (auto& ring : inputRings_)
        ring->allocate(false);
    for (auto& ring : outputRings_)
        ring->allocate(false);
    inputScratch_.reset();
    mixScratch_.reset();
    outputScratch_.reset();
}

void QDRenderEngine::allocateBuffers()
{
    // The scratch buffers are sized for the channel maximums, not for the current counts, so
    // channel i starts at i * kBlockFrames under any format.
    inputScratch_ = std::make_unique<double[]>(static_cast<size_t>(kMaxInputChannels) * kBlockFrames);
    mixScratch_ = std::make_unique<double[]>(static_cast<size_t>(kMaxOutputChannels) * kBlockFrames);
    outputScratch_ = std::make_unique<double[]>(static_cast<size_t>(kMaxOutputChannels) * kBlockFrames);
    for (auto& ring : inputRings_)
        ring->allocate(true);
    for (auto& ring : outputRings_)
        ring->allocate(true);
    // Newly allocated rings need the prefill before the first pass, or the first block would find
    // no input waiting.
    refillInputRings();
}

// Returns all rings and resamplers to their starting point: input rings holding just the prefill,
// output rings empty, resamplers without history. These belong together, because leftover samples
// or history on one side would shift the delay that inputPrefillFrames_ sets. The caller keeps the
// input gate closed and holds the engine lock.
void QDRenderEngine::refillInputRings()
{
    for (auto& ring : inputRings_) {
        ring->clear();
        ring->prefill(inputPrefillFrames_ * static_cast<int32_t>(sizeof(double)));
    }
    for (auto& ring : outputRings_)
        ring->clear();
    for (auto& resampler : inputResamplers_)
        resampler.reset();
    for (auto& resampler : outputResamplers_)
        resampler.reset();
}

void QDRenderEngine::reset()
{
    std::lock_guard<std::mutex> control(controlMutex_);
    eventHub_->reset();
    // Remembers the state of the gate so that a reset during a stop does not open it. The gate
    // must be closed for the refill, since writeInputSamples fills the rings without the engine
    // lock.
    const bool reopen = inputOpen_.load(std::memory_order_acquire);
    closeInput();
    rendererManager_->reset(); // renderer by renderer, voice lock before the engine lock
    {
        std::lock_guard<QDLocker> engine(attributes_.getLock());
        controlManager_->reset();
        // The rings have storage only while running. In the stopped case the next start calls
        // refillInputRings through allocateBuffers, which resets the resamplers on both sides.
        if (running_.load(std::memory_order_acquire))
            refillInputRings();
        else
            for (auto& resampler : inputResamplers_)
                resampler.reset();
    }
    if (reopen)
        openInput();
}

// Converts a duration to engine blocks, rounding up so that a fade is never shorter than asked.
// With 256-frame blocks at 48000 Hz, 0.01 s is 480 frames or 1.875 blocks, so the answer is 2.
int32_t QDRenderEngine::secondsToBlocks(double seconds) const
{
    // Written as a negated comparison so that NaN lands here too and counts as no time at all.
    if (!(seconds > 0.0))
        return 0;
    const double blocks = engineRateHz_.load(std::memory_order_acquire) * seconds / kBlockFrames;
    // Durations too long for the result, infinity among them, are capped at the largest int32
    // before the cast, which would be undefined for them.
    if (!(blocks < 2147483647.0))
        return 2147483647;
    const auto whole = static_cast<int32_t>(blocks);
    return static_cast<double>(whole) < blocks ? whole + 1 : whole;
}

// Audio path.

QDResult QDRenderEngine::writeInputSamples(const void* buffer, int32_t hostChannelCount, int32_t frames,
                                           int32_t* framesOut)
{
    // Runs on the host's thread without the engine lock. What keeps the rings, the converter and
    // input_ in place during the call is the inputBusy_ count together with the inputOpen_ flag.
    if (buffer == nullptr)
        return QD_BAD_ARGUMENT;
    // Counted in before looking at the flag, so a ring change that closed the flag waits for us.
    inputBusy_.fetch_add(1, std::memory_order_seq_cst);
    if (!inputOpen_.load(std::memory_order_seq_cst)) {
        inputBusy_.fetch_sub(1, std::memory_order_seq_cst);
        if (framesOut != nullptr)
            *framesOut = 0;
        return QD_NOT_READY;
    }
    // The smallest of what the host passes, what the format declares and how many rings exist.
    // Only the format's count enters the stride, so passing a smaller hostChannelCount does not
    // shift the interleaved samples.
    const int32_t channels =
        std::min({hostChannelCount, input_.channelCount, static_cast<int32_t>(inputRings_.size())});
    const int32_t stride = frameStride(input_.layout, input_.channelCount, input_.sampleBytes);
    for (int32_t c = 0; c < channels && frames > 0; ++c) {
        const uint8_t* channelStart = nullptr;
        if (input_.layout == QDAudioFormat::kInterleaved) {
            channelStart = static_cast<const uint8_t*>(buffer);
        } else {
            // In this layout buffer is an array of channel pointers. A null entry leaves that
            // channel's ring without new data, and readInputBlock fills what is missing with
            // zeros.
            channelStart = static_cast<const uint8_t* const*>(buffer)[c];
            if (channelStart == nullptr)
                continue;
        }
        QDCircularBuffer& ring = *inputRings_[static_cast<size_t>(c)];
        int32_t position = 0;
        while (position < frames) {
            // Room is counted in doubles, the ring's format, whatever the host's sample size. The
            // call lowers bytes to the contiguous room, so a region that wraps is filled in two
            // turns with source moved on by position frames.
            int32_t bytes = (frames - position) * static_cast<int32_t>(sizeof(double));
            auto* target = static_cast<double*>(ring.getWritePointer(bytes));
            const int32_t k = bytes / static_cast<int32_t>(sizeof(double));
            if (target == nullptr || k <= 0)
                break; // ring full: the rest of this channel is dropped
            const uint8_t* source = channelStart + static_cast<size_t>(position) * static_cast<size_t>(stride);
            if (input_.layout == QDAudioFormat::kInterleaved) {
                inputConverter_(k, c, input_.channelCount, target, source);
            } else {
                // The planar converters expect an array of channel pointers. A one-entry array
                // with channel 0 of 1 lets them work on this single channel from the current
                // position.
                const void* one[1] = {source};
                inputConverter_(k, 0, 1, target, one);
            }
            ring.commitWrite(k * static_cast<int32_t>(sizeof(double)));
            position += k;
        }
    }
    // Each path that raised the count has to lower it again, because closeInput spins until it
    // reaches zero.
    inputBusy_.fetch_sub(1, std::memory_order_seq_cst);
    if (framesOut != nullptr)
        *framesOut = frames;
    return QD_OK;
}

QDResult QDRenderEngine::processAudio(void* buffer, int32_t frames, int32_t* framesOut)
{
    // Holds the engine lock for the rest of the call, so format changes, stops and locked queries
    // wait until the pass is over. An inactive engine leaves the buffer untouched, while an active
    // but stopped one writes silence and still answers QD_NOT_READY.
    if (buffer == nullptr)
        return QD_BAD_ARGUMENT;
    std::lock_guard<QDLocker> engine(attributes_.getLock());
    if (!active_.load(std::memory_order_acquire))
        return QD_NOT_READY;
    if (framesOut != nullptr)
        *framesOut = frames;
    // The silence fields are used here instead of output_, because a refused format updates only
    // the former and output_ may still describe the previous one.
    if (!running_.load(std::memory_order_acquire)) {
        if (silenceSideWriter_ != nullptr && frames > 0) {
            for (int32_t j = 0; j < silenceSide_.channelCount; ++j) {
                void* target = buffer;
                if (silenceSide_.layout != QDAudioFormat::kInterleaved) {
                    target = static_cast<void* const*>(buffer)[j];
                    if (target == nullptr)
                        continue;
                    void* one[1] = {target};
                    silenceSideWriter_(silenceSide_.sampleBytes, frames, 0, 1, one);
                } else {
                    silenceSideWriter_(silenceSide_.sampleBytes, frames, j, silenceSide_.channelCount, target);
                }
            }
        }
        return QD_NOT_READY;
    }
    DenormalGuard denormals;
    // Audio events are handled before any block of this call is rendered, so a start, stop or
    // parameter change posted earlier shapes the next new block. Frames left in the output rings
    // by the previous pass were rendered before it and are heard first.
    eventHub_->processEvents(kAudioCategory, false);
    for (int32_t done = 0; done < frames;) {
        // The scratch space holds one block per channel, so a larger request is cut up: with
        // 256-frame blocks, 600 frames become pieces of 256, 256 and 88.
        const int32_t piece = std::min(frames - done, kBlockFrames);
        readOutputPiece(done, piece, buffer);
        done += piece;
    }
    return 6;
}

// Delivers exactly one block for a channel whatever the ring holds, so the renderers can rely on
// full blocks. At equal rates samples are copied as they are; otherwise the channel's own
// resampler, which keeps its history between calls, produces them.
void QDRenderEngine::readInputBlock(int32_t channel, double* destination)
{
    QDCircularBuffer& ring = *inputRings_[static_cast<size_t>(channel)];
    int32_t filled = 0;
    while (filled < kBlockFrames) {
        // At equal rates only the missing frames are requested. The resampler is offered all the
        // contiguous data instead, since it decides itself how much it needs and reports that
        // back.
        int32_t bytes = ratesEqual_ ? (kBlockFrames - filled) * static_cast<int32_t>(sizeof(double)) : ring.getSize();
        const auto* source = static_cast<const double*>(ring.getReadPointer(bytes));
        const int32_t available = bytes / static_cast<int32_t>(sizeof(double));
        if (source == nullptr || available <= 0)
            break;
        if (ratesEqual_) {
            std::memcpy(destination + filled, source, static_cast<size_t>(available) * sizeof(double));
            ring.consume(available * static_cast<int32_t>(sizeof(double)));
            filled += available;
        } else {
            int32_t consumed = 0;
            int32_t produced = 0;
            inputResamplers_[channel].processStream(destination + filled, source, kBlockFrames - filled, available,
                                                    consumed, produced, inputStep_);
            // Only what the resampler has used leaves the ring. The rest stays and is offered
            // again for the next block.
            ring.consume(consumed * static_cast<int32_t>(sizeof(double)));
            filled += produced;
            // No progress in either direction means the resampler needs more input than there is.
            // Without this exit the loop would never end.
            if (consumed == 0 && produced == 0)
                break;
        }
    }
    // Input that has not arrived is silence (never the previous block again).
    if (filled < kBlockFrames)
        std::memset(destination + filled, 0, static_cast<size_t>(kBlockFrames - filled) * sizeof(double));
}

// Renders one block for all channels and appends it to the output rings. It runs inside
// processAudio with the engine lock held, and takes one engine block's worth of input from each
// input ring.
void QDRenderEngine::renderBlock()
{
    const int32_t inputCount = static_cast<int32_t>(inputRings_.size());
    const int32_t outputCount = static_cast<int32_t>(outputRings_.size());
    // Read once for the whole block, so a mute that arrives halfway cannot affect some channels
    // and not others.
    const bool inputMuted = inputMuted_.load(std::memory_order_relaxed);
    const double* inputs[kMaxInputChannels] = {};
    for (int32_t i = 0; i < inputCount; ++i) {
        double* block = inputScratch_.get() + static_cast<size_t>(i) * kBlockFrames;
        readInputBlock(i, block); // drained also while muted
        inputs[i] = inputMuted ? attributes_.getSilenceBuffer() : block;
    }

    // Straight into the rings when every ring has a whole block of room before its end (all rings
    // move together), else through the mix scratch and copied in two pieces.
    double* outputs[kMaxOutputChannels] = {};
    bool direct = true;
    for (int32_t j = 0; j < outputCount; ++j) {
        // Asking for a write pointer commits nothing, so the pointers collected here can simply be
        // dropped if a later ring turns out to be short of contiguous room.
        int32_t bytes = kBlockBytes;
        outputs[j] = static_cast<double*>(outputRings_[static_cast<size_t>(j)]->getWritePointer(bytes));
        if (outputs[j] == nullptr || bytes < kBlockBytes)
            direct = false;
    }
    // Needed when a block does not divide the ring evenly. A ring of 1800 doubles takes seven
    // 256-frame blocks and then has 8 places before its end, so writeRing puts 8 samples there and
    // the other 248 at the start.
    if (!direct)
        for (int32_t j = 0; j < outputCount; ++j)
            outputs[j] = mixScratch_.get() + static_cast<size_t>(j) * kBlockFrames;

    rendererManager_->render(inputCount, inputs, outputCount, outputs, kBlockFrames, 0);

    for (int32_t j = 0; j < outputCount; ++j) {
        // Either way every output ring grows by the same block. readOutputPiece depends on this
        // when it checks only the first ring for the fill level.
        QDCircularBuffer& ring = *outputRings_[static_cast<size_t>(j)];
        if (direct)
            ring.commitWrite(kBlockBytes);
        else
            writeRing(ring, outputs[j], kBlockFrames);
    }
}

// Writes frames host frames at frameOffset of the host buffer. frames must not exceed
// kBlockFrames, the room each channel has in outputScratch_; processAudio cuts its pieces
// accordingly.
void QDRenderEngine::readOutputPiece(int32_t frameOffset, int32_t frames, void* buffer)
{
    const int32_t outputCount = static_cast<int32_t>(outputRings_.size());
    const bool muted = outputMuted_.load(std::memory_order_relaxed);
    QDCircularBuffer& first = *outputRings_[0];

    if (ratesEqual_) {
        // What the last block left over is used first. With 256-frame blocks and a host asking for
        // 100 frames at a time, one block serves two calls, and the third finds 56 frames left and
        // renders again.
        while (readableDoubles(first) < frames)
            renderBlock();
        for (int32_t j = 0; j < outputCount; ++j) {
            QDCircularBuffer& ring = *outputRings_[static_cast<size_t>(j)];
            int32_t done = 0;
            while (done < frames) {
                int32_t bytes = (frames - done) * static_cast<int32_t>(sizeof(double));
                const auto* source = static_cast<const double*>(ring.getReadPointer(bytes));
                const int32_t n = bytes / static_cast<int32_t>(sizeof(double));
                if (source == nullptr || n <= 0)
                    break;
                // While muted only the conversion is skipped. The samples are still consumed, so
                // the renderers keep their pace and unmuting continues at the current position.
                if (!muted)
                    convertToHost(j, source, n, frameOffset + done, buffer);
                ring.consume(n * static_cast<int32_t>(sizeof(double)));
                done += n;
            }
        }
        if (muted)
            writeHostSilence(buffer, frameOffset, frames, outputCount);
        return;
    }

    // Resampled: every channel's resampler sees the same counts, so all channels move together and
    // channel 0's counts stand for all.
    int32_t produced = 0;
    while (produced < frames) {
        if (readableDoubles(first) == 0) {
            renderBlock();
            continue;
        }
        int32_t made = 0;
        int32_t used = 0;
        for (int32_t j = 0; j < outputCount; ++j) {
            QDCircularBuffer& ring = *outputRings_[static_cast<size_t>(j)];
            int32_t bytes = ring.getSize();
            const auto* source = static_cast<const double*>(ring.getReadPointer(bytes));
            const int32_t available = bytes / static_cast<int32_t>(sizeof(double));
            int32_t consumed = 0;
            int32_t count = 0;
            // Writes behind what this channel already has, in its own stretch of the scratch. The
            // limit frames - produced keeps it from running into the next channel's stretch.
            outputResamplers_[j].processStream(outputScratch_.get() + static_cast<size_t>(j) * kBlockFrames + produced,
                                               source, frames - produced, available, consumed, count, outputStep_);
            ring.consume(consumed * static_cast<int32_t>(sizeof(double)));
            if (j == 0) {
                made = count;
                used = consumed;
            }
        }
        produced += made;
        // The ring was not empty, yet the resamplers neither read nor wrote, so they need more
        // samples to interpolate. Another block provides them; without it the loop would repeat
        // forever.
        if (made == 0 && used == 0)
            renderBlock();
    }
    if (muted) {
        writeHostSilence(buffer, frameOffset, frames, outputCount);
        return;
    }
    for (int32_t j = 0; j < outputCount; ++j)
        convertToHost(j, outputScratch_.get() + static_cast<size_t>(j) * kBlockFrames, frames, frameOffset, buffer);
}

void QDRenderEngine::convertToHost(int32_t channel, const double* source, int32_t count, int32_t frameOffset,
                                   void* buffer)
{
    // Frame 256 of a stereo interleaved buffer with 4-byte samples lies 2048 bytes in. With a
    // buffer per channel it lies 1024 bytes into each channel's own buffer.
    const size_t offset = static_cast<size_t>(frameOffset)
        * static_cast<size_t>(frameStride(output_.layout, output_.channelCount, output_.sampleBytes));
    if (output_.layout == QDAudioFormat::kInterleaved) {
        outputConverter_(count, channel, output_.channelCount, static_cast<uint8_t*>(buffer) + offset, source);
        return;
    }
    // The host may pass null for a channel it does not want. Nothing is converted then, but
    // readOutputPiece still consumes that channel's ring so that it stays level with the others.
    auto* target = static_cast<uint8_t* const*>(buffer)[channel];
    if (target == nullptr)
        return;
    void* one[1] = {target + offset};
    outputConverter_(count, 0, 1, one, source);
}

void QDRenderEngine::writeHostSilence(void* buffer, int32_t frameOffset, int32_t frames, int32_t channelCount)
{
    // Locates the frame just as convertToHost does. This works from output_ and so serves a
    // running engine; the stopped case in processAudio uses the silence fields.
    const size_t offset = static_cast<size_t>(frameOffset)
        * static_cast<size_t>(frameStride(output_.layout, output_.channelCount, output_.sampleBytes));
    for (int32_t j = 0; j < channelCount; ++j) {
        if (output_.layout == QDAudioFormat::kInterleaved) {
            outputSilenceWriter_(output_.sampleBytes, frames, j, output_.channelCount,
                                 static_cast<uint8_t*>(buffer) + offset);
            continue;
        }
        auto* target = static_cast<uint8_t* const*>(buffer)[j];
        if (target == nullptr)
            continue;
        void* one[1] = {target + offset};
        outputSilenceWriter_(output_.sampleBytes, frames, 0, 1, one);
    }
}

// Meters and mutes.

QDResult QDRenderEngine::readPeakLevel(int64_t id, int32_t channel, double* value)
{
    if (value == nullptr)
        return QD_BAD_ARGUMENT;
    if (id == 0)
        return QD_OK;
    if (id == getUniqueId())
        return QD_NOT_READY;
    return rendererManager_->getPeakLevel(id, channel, value);
}

QDResult QDRenderEngine::setEngineInputMuted(bool muted)
{
    // renderBlock looks at this flag once per block, so the change shows from the next block
    // rendered. The input rings are still drained while muted, so old input does not pile up and
    // come out late.
    inputMuted_.store(muted, std::memory_order_release);
    return QD_OK;
}

QDResult QDRenderEngine::setEngineOutputMuted(bool muted)
{
    // readOutputPiece looks at this flag once per piece. It therefore also silences frames that
    // were rendered before the mute and are still waiting in the rings.
    outputMuted_.store(muted, std::memory_order_release);
    return QD_OK;
}

// Renderers.

namespace {

// These numbers are what the event handlers tell commands apart by, so a number changed here has
// to change on the receiving side as well.
constexpr int32_t kLoadPatchEvent = 5;
constexpr int32_t kClearLayerEvent = 6;
constexpr int32_t kStartEvent = 8;
constexpr int32_t kStopEvent = 12;
constexpr int32_t kRemoveRendererEvent = 13;
constexpr int32_t kPruneMappingsEvent = 2;
constexpr int32_t kStopAllEvent = 14;
constexpr int32_t kResetRendererEvent = 15;
constexpr int32_t kFinishLayerSwitchEvent = 18;
constexpr int32_t kOperatorParameterEvent = 19;
// Type indices run from 1 to 27 without gaps, unlike the class ids that classIdFromTypeIndex
// derives from them.
constexpr int32_t kMinTypeIndex = 1;
constexpr int32_t kMaxTypeIndex = 27;
constexpr int32_t kHostParameterCount = QDParameterManager::kParameterCount;

// Copies a text with its terminating zero into a buffer of the capacity: 1, or 11 when it does not
// fit (nothing written).
QDResult copyText(const char* text, char* buffer, int32_t capacity)
{
    // The size includes the terminating zero, so a text of three characters needs a capacity of 4.
    const size_t size = std::strlen(text) + 1;
    // A negative capacity is refused before the cast, which would otherwise turn it into a huge
    // unsigned size and let the copy go ahead.
    if (capacity < 0 || size > static_cast<size_t>(capacity))
        return QD_BAD_ARGUMENT;
    std::memcpy(buffer, text, size);
    return QD_OK;
}

// A missing text has size 0 and an empty one size 1, so a caller can tell the two apart.
int32_t textSize(const char* text) { return text == nullptr ? 0 : static_cast<int32_t>(std::strlen(text)) + 1; }

// Channels are counted from 0 at this interface, so the first MIDI channel is 0.
bool isMidiChannel(int32_t channel) { return channel >= 0 && channel < QDMidiManager::kChannelCount; }

} // namespace

// Posts an event that carries only a renderer id, addressed to the renderer manager. The answer 6
// says that it was queued, and callers such as removeRenderer compare against that number. The
// command itself is carried out later, when its category is processed.
QDResult QDRenderEngine::queueRendererEvent(int32_t type, QDThreadCategory category, int64_t id)
{
    QDEvent* event = eventHub_->obtainEvent();
    if (event == nullptr)
        return QD_CREATE_FAILED;
    event->setType(type);
    event->setQueueMode(kQDQueueModeOrdered);
    event->setCategory(category);
    event->setIdArg(0, id);
    event->setTargetId(rendererManager_->getUniqueId());
    if (!eventHub_->postEvents(category, 1, &event))
        return QD_CREATE_FAILED;
    return 6;
}

QDResult QDRenderEngine::addRenderer(bool includeInPresets, int64_t* id)
{
    if (id == nullptr)
        return QD_BAD_ARGUMENT;
    // Held from the count check to the insertion, so two concurrent calls cannot both take the
    // last free place.
    std::lock_guard<QDLocker> engine(attributes_.getLock());
    if (rendererManager_->getRendererCount() >= rendererManager_->getMaxRendererCount())
        return QD_CREATE_FAILED;
    const int64_t made = rendererManager_->addRenderer(0, 1, includeInPresets, 0, true);
    if (made == 0)
        return QD_FAILED;
    *id = made;
    return QD_OK;
}

QDResult QDRenderEngine::removeRenderer(int64_t id)
{
    // Key mappings are cleared before the id is checked, so they go even if no such renderer
    // exists any more. The renderer itself is removed later, when the queued event is handled.
    midiManager_->unmapRenderer(id);
    if (!rendererManager_->hasRenderer(id))
        return QD_UNKNOWN_ID;
    rendererManager_->addPatchChangeListener(id, nullptr, nullptr, 0, false); // empties the list
    const QDResult queued = queueRendererEvent(kRemoveRendererEvent, kEventCategory, id);
    if (queued != 6)
        return queued;
    // A second event follows the removal in the same category, so mappings are pruned after the
    // renderer has been dealt with. It is a follow-up only: if the hub has no event to give, the
    // removal stands and the answer is still 6.
    QDEvent* prune = eventHub_->obtainEvent();
    if (prune != nullptr) {
        prune->setType(kPruneMappingsEvent);
        prune->setQueueMode(kQDQueueModeOrdered);
        prune->setCategory(kEventCategory);
        eventHub_->postEvents(kEventCategory, 1, &prune);
    }
    return 6;
}

QDResult QDRenderEngine::getRendererCount(int32_t* count)
{
    if (count == nullptr)
        return QD_BAD_ARGUMENT;
    *count = rendererManager_->getRendererCount();
    return QD_OK;
}

// The manager's id of 0 for a position without a renderer is stored as well, so on that failure
// the caller finds 0 in id.
QDResult QDRenderEngine::getRendererIdAt(int32_t position, int64_t* id)
{
    if (id == nullptr)
        return QD_BAD_ARGUMENT;
    *id = rendererManager_->getRendererIdAt(position);
    return *id == 0 ? QD_BAD_ARGUMENT : QD_OK;
}

QDResult QDRenderEngine::getRendererPolyphony(int64_t id, int32_t* polyphony)
{
    if (polyphony == nullptr)
        return QD_BAD_ARGUMENT;
    std::lock_guard<QDLocker> engine(attributes_.getLock());
    if (!rendererManager_->hasRenderer(id))
        return QD_UNKNOWN_ID;
    *polyphony = rendererManager_->getPolyphony(id);
    return QD_OK;
}

QDResult QDRenderEngine::getPlayingVoiceCount(int64_t id, int32_t* count)
{
    if (count == nullptr)
        return QD_BAD_ARGUMENT;
    std::lock_guard<QDLocker> engine(attributes_.getLock());
    if (!rendererManager_->hasRenderer(id))
        return QD_UNKNOWN_ID;
    *count = rendererManager_->getPartCount(id);
    return QD_OK;
}

QDResult QDRenderEngine::setOutputMuted(int64_t id, bool muted)
{
    if (!rendererManager_->hasRenderer(id))
        return QD_UNKNOWN_ID;
    return rendererManager_->setOutputMuted(id, muted);
}

QDResult QDRenderEngine::setInputMuted(int64_t id, bool muted)
{
    if (!rendererManager_->hasRenderer(id))
        return QD_UNKNOWN_ID;
    return rendererManager_->setInputMuted(id, muted);
}

QDResult QDRenderEngine::isRendererEnabled(int64_t id, bool* enabled)
{
    if (enabled == nullptr)
        return QD_BAD_ARGUMENT;
    return rendererManager_->isRendererEnabled(id, enabled);
}

QDResult QDRenderEngine::setRendererDisabled(int64_t id, bool disabled)
{
    return rendererManager_->setRendererDisabled(id, disabled);
}

// Checks the id now but acts later: the event waits in the audio category until processAudio
// drains it ahead of the next rendered block. stopPlaying and resetRenderer work the same way.
QDResult QDRenderEngine::startPlaying(int64_t id)
{
    if (!rendererManager_->hasRenderer(id))
        return QD_UNKNOWN_ID;
    return queueRendererEvent(kStartEvent, kAudioCategory, id);
}

QDResult QDRenderEngine::stopPlaying(int64_t id)
{
    if (!rendererManager_->hasRenderer(id))
        return QD_UNKNOWN_ID;
    return queueRendererEvent(kStopEvent, kAudioCategory, id);
}

QDResult QDRenderEngine::resetRenderer(int64_t id)
{
    if (!rendererManager_->hasRenderer(id))
        return QD_UNKNOWN_ID;
    return queueRendererEvent(kResetRendererEvent, kAudioCategory, id);
}

QDResult QDRenderEngine::stopAllRenderers()
{
    // The event concerns no single renderer, so the id argument is 0. The 6 for a queued event is
    // turned into QD_OK here, while startPlaying and its neighbours hand it on.
    const QDResult queued = queueRendererEvent(kStopAllEvent, kAudioCategory, 0);
    return queued == 6 ? QD_OK : queued;
}

QDResult QDRenderEngine::noteOnAllRenderers(int32_t note, double velocity)
{
    // Unlike startPlaying this acts at once, under the engine lock, so the note falls between two
    // audio passes. MIDI note 60 reaches the renderers as key 61.
    if (note < 0 || note > 127)
        return QD_OUT_OF_RANGE;
    std::lock_guard<QDLocker> engine(attributes_.getLock());
    rendererManager_->noteOnAll(note + 1, velocity); // the renderers number their keys from 1
    return QD_OK;
}

QDResult QDRenderEngine::noteOffAllRenderers(int32_t note)
{
    if (note < 0 || note > 127)
        return QD_OUT_OF_RANGE;
    std::lock_guard<QDLocker> engine(attributes_.getLock());
    rendererManager_->noteOffAll(note + 1);
    return QD_OK;
}

bool QDRenderEngine::isIdInUse(int64_t id) { return rendererManager_->isIdInUse(id); }

// Patches.

QDResult QDRenderEngine::loadPatchData(const void* bytes, int32_t length, int64_t id, double fadeSeconds,
                                       CompletionCallback callback, void* user)
{
    // Only the presence of bytes is checked here, not their content, which is left to the handler
    // of the event. The callback, its user pointer and the renderer id travel with the event. An
    // unknown renderer answers QD_FAILED here, while unloadPatch answers QD_UNKNOWN_ID.
    if (bytes == nullptr || length < 1)
        return QD_MALFORMED;
    const QDSmartPtr<QDObject> block(new QDDataBlock(bytes, length));
    if (!rendererManager_->hasRenderer(id))
        return QD_FAILED;
    QDEvent* event = eventHub_->obtainEvent();
    if (event == nullptr)
        return QD_CREATE_FAILED;
    event->setType(kLoadPatchEvent);
    event->setQueueMode(kQDQueueModeOrdered);
    event->setCategory(kEventCategory);
    event->setTargetId(rendererManager_->getUniqueId());
    event->setIdArg(0, id);
    event->setIntArg(0, 0);
    // The fade travels as a number of engine blocks, worked out from the engine rate at the time
    // of the call. A format change before the event is handled does not adjust it.
    event->setIntArg(1, secondsToBlocks(fadeSeconds));
    event->setData(block);
    event->setCompletion(callback, user, id);
    if (!eventHub_->postEvents(kEventCategory, 1, &event))
        return QD_CREATE_FAILED;
    return 6;
}

QDResult QDRenderEngine::unloadPatch(int64_t id, CompletionCallback callback, void* user, double fadeSeconds)
{
    if (!rendererManager_->hasRenderer(id))
        return QD_UNKNOWN_ID;
    QDEvent* event = eventHub_->obtainEvent();
    if (event == nullptr)
        return QD_CREATE_FAILED;
    event->setType(kClearLayerEvent);
    event->setQueueMode(kQDQueueModeOrdered);
    event->setCategory(kEventCategory);
    event->setTargetId(rendererManager_->getUniqueId());
    event->setIdArg(0, id);
    // The integer arguments are laid out as in the load event, with the fade length in argument 1;
    // only the data block is absent.
    event->setIntArg(0, 0);
    event->setIntArg(1, secondsToBlocks(fadeSeconds));
    event->setCompletion(callback, user, id);
    if (!eventHub_->postEvents(kEventCategory, 1, &event))
        return QD_CREATE_FAILED;
    return 6;
}

QDSmartPtr<QDRiffPacker> QDRenderEngine::writeLayerZero(int64_t id)
{
    // The manager reads the layer under the renderer's voice lock, under which loads and commits swap
    // layers; that lock is taken before the engine lock, so the engine lock is not held here.
    return rendererManager_->writeLayerPatch(id, 0);
}

QDResult QDRenderEngine::savePatchData(int64_t id, void* buffer, int32_t capacity)
{
    if (!rendererManager_->hasRenderer(id))
        return QD_UNKNOWN_ID;
    const QDSmartPtr<QDRiffPacker> tree = writeLayerZero(id);
    if (tree.isEmpty())
        return QD_FAILED;
    // The tree is built anew on each call, so the patch may have grown since the caller asked
    // getPatchDataSize. This check then refuses the call before anything is written to the buffer.
    if (buffer == nullptr || capacity < 0 || tree->getPackedSize() > static_cast<uint64_t>(capacity))
        return QD_BAD_ARGUMENT;
    return tree->pack(buffer, true) ? QD_OK : QD_FAILED;
}

QDResult QDRenderEngine::getPatchDataSize(int64_t id, int32_t* size)
{
    if (!rendererManager_->hasRenderer(id))
        return QD_UNKNOWN_ID;
    const QDSmartPtr<QDRiffPacker> tree = writeLayerZero(id);
    if (tree.isEmpty())
        return QD_FAILED;
    if (size == nullptr)
        return QD_BAD_ARGUMENT;
    const uint64_t packed = tree->getPackedSize();
    // The packed size is a 64-bit number but is reported as an int32, so a larger patch fails here
    // instead of yielding a wrapped size.
    if (packed > 2147483647u)
        return QD_FAILED;
    *size = static_cast<int32_t>(packed);
    return QD_OK;
}

QDResult QDRenderEngine::isPatchLoaded(int64_t id, bool* loaded)
{
    if (loaded == nullptr)
        return QD_BAD_ARGUMENT;
    // Read under the renderer's voice lock, as in writeLayerZero.
    if (!rendererManager_->hasRenderer(id))
        return QD_UNKNOWN_ID;
    *loaded = rendererManager_->isLayerFilled(id, 0);
    return QD_OK;
}

QDResult QDRenderEngine::getLayerInfo(int64_t id, int32_t* nameLength, int32_t* operatorCount)
{
    // Read under the renderer's voice lock, as in writeLayerZero.
    if (!rendererManager_->hasRenderer(id))
        return QD_UNKNOWN_ID;
    QDString name;
    int32_t count = 0;
    if (!rendererManager_->getLayerInfo(id, 0, &name, &count))
        return QD_FAILED;
    // Either output may be null when the caller wants just the other value.
    if (nameLength != nullptr)
        *nameLength = name.length();
    if (operatorCount != nullptr)
        *operatorCount = count;
    return QD_OK;
}

// Edits.

QDResult QDRenderEngine::beginPatchEdit(int64_t id)
{
    int32_t polyphony = 0;
    // Editing requires a polyphony of exactly 1. The engine lock taken inside this call is
    // released again before the manager is asked to begin the edit.
    const QDResult found = getRendererPolyphony(id, &polyphony);
    if (found != QD_OK)
        return found;
    if (polyphony != 1)
        return QD_CREATE_FAILED;
    // The renderer's own refusal (an edit already open, the scratch layer still sounding) is passed on.
    return rendererManager_->beginPatchEdit(id);
}

QDResult QDRenderEngine::commitPatchEdit(int64_t id, double crossfadeSeconds, bool commit)
{
    if (!rendererManager_->hasRenderer(id))
        return QD_UNKNOWN_ID;
    const int32_t blocks = secondsToBlocks(crossfadeSeconds);
    const QDResult answer = rendererManager_->commitPatchEdit(id, blocks, commit);
    // Only these answers call for a later step, so only they post the finishing event. For the
    // others nothing is queued.
    if (answer == 2 || answer == 4 || answer == 5) {
        // The switch ends later, on the event thread.
        QDEvent* event = eventHub_->obtainEvent();
        if (event == nullptr)
            return QD_CREATE_FAILED;
        event->setType(kFinishLayerSwitchEvent);
        event->setQueueMode(kQDQueueModeOrdered);
        event->setCategory(kEventCategory);
        event->setTargetId(rendererManager_->getUniqueId());
        event->setIdArg(0, id);
        // Here the block count is in integer argument 0 and the commit flag in argument 1, whereas
        // the load and clear events carry their count in argument 1. The positions belong to the
        // event type.
        event->setIntArg(0, blocks);
        event->setIntArg(1, commit ? 1 : 0);
        if (!eventHub_->postEvents(kEventCategory, 1, &event))
            return QD_CREATE_FAILED;
    }
    return QD_OK;
}

QDResult QDRenderEngine::addOperator(int64_t id, int32_t typeIndex, const void* attributeBlock, int32_t length,
                                     int64_t* operatorId)
{
    // A null attribute block is allowed and reaches the manager as an empty pointer. length is
    // looked at only when there is a block.
    if (operatorId == nullptr || (attributeBlock != nullptr && length < 0))
        return QD_BAD_ARGUMENT;
    if (!rendererManager_->hasRenderer(id))
        return QD_UNKNOWN_ID;
    QDSmartPtr<QDDataBlock> block;
    if (attributeBlock != nullptr)
        block = QDSmartPtr<QDDataBlock>(new QDDataBlock(attributeBlock, length));
    // The manager answers 0 when it made no operator. That 0 is stored in operatorId too, so the
    // caller does not keep an old id.
    const int64_t made = rendererManager_->addOperator(id, typeIndex, block);
    *operatorId = made;
    return made == 0 ? QD_UNKNOWN_TYPE : QD_OK;
}

// Like the edit calls after it up to setPatchParameterText, this checks the renderer first and
// then hands on the manager's answer unchanged.
QDResult QDRenderEngine::removeOperator(int64_t id, int64_t operatorId)
{
    if (!rendererManager_->hasRenderer(id))
        return QD_UNKNOWN_ID;
    return rendererManager_->removeOperator(id, operatorId);
}

QDResult QDRenderEngine::addRoute(int64_t id, int64_t sourceId, int32_t sourcePort, int64_t destinationId,
                                  int32_t destinationPort)
{
    if (!rendererManager_->hasRenderer(id))
        return QD_UNKNOWN_ID;
    return rendererManager_->addRoute(id, sourceId, sourcePort, destinationId, destinationPort);
}

QDResult QDRenderEngine::disconnectInput(int64_t id, int64_t operatorId, int32_t input)
{
    if (!rendererManager_->hasRenderer(id))
        return QD_UNKNOWN_ID;
    return rendererManager_->disconnectInput(id, operatorId, input);
}

QDResult QDRenderEngine::setOperatorInputCount(int64_t id, int64_t operatorId, int32_t count)
{
    if (!rendererManager_->hasRenderer(id))
        return QD_UNKNOWN_ID;
    return rendererManager_->setOperatorInputCount(id, operatorId, count);
}

QDResult QDRenderEngine::setInputScale(int64_t id, int64_t operatorId, int32_t input, double scale)
{
    if (!rendererManager_->hasRenderer(id))
        return QD_UNKNOWN_ID;
    return rendererManager_->setInputScale(id, operatorId, input, scale);
}

QDResult QDRenderEngine::setInputControlIndex(int64_t id, int64_t operatorId, int32_t input, int32_t controlIndex)
{
    if (!rendererManager_->hasRenderer(id))
        return QD_UNKNOWN_ID;
    return rendererManager_->setInputControlIndex(id, operatorId, input, controlIndex);
}

QDResult QDRenderEngine::setPatchParameterText(int64_t id, int32_t index, const char* name, int32_t nameLength,
                                               const char* description, int32_t descriptionLength)
{
    if (!rendererManager_->hasRenderer(id))
        return QD_UNKNOWN_ID;
    return rendererManager_->setPatchParameterText(id, index, name, nameLength, description, descriptionLength);
}

QDResult QDRenderEngine::unmapPatchParameter(int64_t id, int32_t index)
{
    if (!rendererManager_->hasRenderer(id))
        return QD_UNKNOWN_ID;
    // The result of this call is not examined, so QD_OK says that the renderer exists, not that
    // index had a mapping to remove.
    rendererManager_->unmapPatchParameter(id, index);
    return QD_OK;
}

QDResult QDRenderEngine::consolidatePatchParameters(int64_t id)
{
    if (!rendererManager_->hasRenderer(id))
        return QD_UNKNOWN_ID;
    rendererManager_->consolidate(id);
    return QD_OK;
}

// Listeners and meters.

// Patch analysis.

void QDRenderEngine::analyzePatch(QDPatchAnalysisTarget* target, const QDSmartPtr<QDRiffPacker>& patch, int32_t* score,
                                  bool* accept, uint32_t optionBits, double seconds, QDIRange complexityRange,
                                  bool repairAllowed, int32_t throttle, QDSmartPtr<QDRiffPacker>* replacement)
{
    // A target that names an engine but no manager gets that engine's renderer manager. One that
    // already has a manager keeps it, and a null target is passed on as it is.
    if (target != nullptr && target->manager == nullptr && target->engine != nullptr)
        target->manager = target->engine->getRendererManager();
    QDPatchAnalysis::analyzePatch(target, patch, score, accept, optionBits, seconds, complexityRange, repairAllowed,
                                  throttle, replacement);
}

// Snapshots and accessors.

QDResult QDRenderEngine::createPatchSnapshot(int64_t id, int64_t* snapshotId)
{
    // The id is set to 0 before the renderer is looked up, so a call for an unknown renderer does
    // not leave an old snapshot id behind.
    if (snapshotId == nullptr)
        return QD_BAD_ARGUMENT;
    *snapshotId = 0;
    if (!rendererManager_->hasRenderer(id))
        return QD_UNKNOWN_ID;
    return rendererManager_->createPatchSnapshot(id, snapshotId);
}

QDResult QDRenderEngine::openPatchAccessor(int64_t snapshotId, QDPatchAccessorProxy** accessor)
{
    if (accessor == nullptr)
        return QD_BAD_ARGUMENT;
    // Opening takes a hold on the snapshot, which has to be matched by one releaseSnapshot: here
    // if the proxy cannot be allocated, otherwise in closePatchAccessor. The lifeline moves into
    // the proxy.
    std::shared_ptr<const QDSnapshotLifeline> lifeline;
    const QDSmartPtr<QDPolyPatch_proxy> snapshot = rendererManager_->openSnapshot(snapshotId, &lifeline);
    if (!snapshot)
        return QD_UNKNOWN_ID;
    std::unique_ptr<QDPatchAccessorProxy> made(
        new (std::nothrow) QDPatchAccessorProxy(snapshot, static_cast<uint64_t>(snapshotId), std::move(lifeline)));
    if (!made) {
        rendererManager_->releaseSnapshot(snapshotId);
        return QD_OUT_OF_MEMORY;
    }
    // The engine owns the proxy and the caller gets a plain pointer. That pointer is good until
    // closePatchAccessor is called for the snapshot, which destroys the object, so the caller must
    // neither delete it nor keep it longer.
    std::lock_guard<std::mutex> hold(accessorLock_);
    *accessor = made.get();
    patchAccessors_.push_back(std::move(made));
    return QD_OK;
}

void QDRenderEngine::closePatchAccessor(int64_t snapshotId)
{
    // Takes one accessor out of the list under accessorLock_, then releases the snapshot and
    // closes the proxy with the lock free, so no manager call is made while it is held. If a
    // snapshot was opened twice, one call closes only the first match. An unknown id does nothing.
    std::unique_ptr<QDPatchAccessorProxy> closed;
    {
        std::lock_guard<std::mutex> hold(accessorLock_);
        for (auto it = patchAccessors_.begin(); it != patchAccessors_.end(); ++it)
            if ((*it)->getSnapshotId() == static_cast<uint64_t>(snapshotId)) {
                closed = std::move(*it);
                patchAccessors_.erase(it);
                break;
            }
    }
    if (!closed)
        return;
    rendererManager_->releaseSnapshot(snapshotId);
    closed->close();
}

int32_t QDRenderEngine::getOpenPatchAccessorCount()
{
    std::lock_guard<std::mutex> hold(accessorLock_);
    return static_cast<int32_t>(patchAccessors_.size());
}

QDResult QDRenderEngine::addPatchChangeListener(int64_t id, NotifyCallback callback, void* user)
{
    std::lock_guard<QDLocker> engine(attributes_.getLock());
    if (!rendererManager_->hasRenderer(id))
        return QD_UNKNOWN_ID;
    // Whatever reason the manager has to refuse, the caller sees QD_UNKNOWN_ID.
    return rendererManager_->addPatchChangeListener(id, callback, user, 0, true) == QD_OK ? QD_OK : QD_UNKNOWN_ID;
}

QDResult QDRenderEngine::removePatchChangeListener(int64_t id, NotifyCallback callback, void* user)
{
    if (!rendererManager_->hasRenderer(id))
        return QD_UNKNOWN_ID;
    return rendererManager_->removePatchChangeListener(id, callback, user);
}

QDResult QDRenderEngine::addVoiceActivityListener(int64_t id, NotifyCallback callback, void* user)
{
    if (!rendererManager_->hasRenderer(id))
        return QD_UNKNOWN_ID;
    return rendererManager_->addVoiceActivityListener(id, callback, user);
}

QDResult QDRenderEngine::removeVoiceActivityListener(int64_t id, NotifyCallback callback, void* user)
{
    if (!rendererManager_->hasRenderer(id))
        return QD_UNKNOWN_ID;
    return rendererManager_->removeVoiceActivityListener(id, callback, user);
}

QDResult QDRenderEngine::addOutputSignalListener(int64_t id, SignalCallback callback, void* user)
{
    if (!rendererManager_->hasRenderer(id))
        return QD_UNKNOWN_ID;
    return rendererManager_->addOutputSignalListener(id, callback, user);
}

QDResult QDRenderEngine::removeOutputSignalListener(int64_t id, SignalCallback callback, void* user)
{
    if (!rendererManager_->hasRenderer(id))
        return QD_UNKNOWN_ID;
    return rendererManager_->removeOutputSignalListener(id, callback, user);
}

QDResult QDRenderEngine::removeOperatorPortMeters(int64_t id, MeterCallback meter, void* user)
{
    std::lock_guard<QDLocker> engine(attributes_.getLock());
    return rendererManager_->removeOperatorPortMeters(id, meter, user);
}

QDResult QDRenderEngine::addOperatorPortMeter(int64_t id, int64_t operatorId, int32_t kind, int32_t index,
                                              MeterCallback meter, void* user)
{
    std::lock_guard<QDLocker> engine(attributes_.getLock());
    if (!rendererManager_->hasRenderer(id))
        return QD_UNKNOWN_ID;
    return rendererManager_->addOperatorPortMeter(id, operatorId, kind, index, meter, user) == QD_OK ? QD_OK
                                                                                                     : QD_FAILED;
}

QDResult QDRenderEngine::setPeakMeteringEnabled(int64_t id, bool enabled)
{
    return rendererManager_->setPeakMeteringEnabled(id, enabled) ? QD_OK : QD_UNKNOWN_ID;
}

QDResult QDRenderEngine::addRendererListListener(ListListener callback, void* user)
{
    return rendererManager_->addRendererListListener(callback, user) == QD_OK ? QD_OK : QD_FAILED;
}

// Operator types.

uint32_t QDRenderEngine::classIdFromTypeIndex(int64_t typeIndex)
{
    // Indices 2 to 10 become 0xA70001 to 0xA70009, and 11 to 27 become 0xA7000B to 0xA7001B. The
    // offset changes between 10 and 11, so 0xA7000A is never produced. Index 1 and anything
    // outside the range give 0xA7001D.
    const auto t = static_cast<int32_t>(typeIndex);
    if (t >= 2 && t <= 10)
        return 0xA70000u + static_cast<uint32_t>(t - 1);
    if (t >= 11 && t <= 27)
        return 0xA70000u + static_cast<uint32_t>(t);
    return 0xA7001Du;
}

int32_t QDRenderEngine::typeIndexFromClassId(uint32_t classId)
{
    // Inverse of classIdFromTypeIndex: 0xA70009 gives 9 + 1 = 10 and 0xA7000B gives 11. Any other
    // id, 0xA7000A and 0xA7001D included, gives 1. The two functions have to be changed together.
    if (classId >= 0xA70001u && classId <= 0xA70009u)
        return static_cast<int32_t>(classId - 0xA70000u) + 1;
    if (classId >= 0xA7000Bu && classId <= 0xA7001Bu)
        return static_cast<int32_t>(classId - 0xA70000u);
    return 1;
}

QDOperator* QDRenderEngine::prototypeOf(int64_t type) const
{
    const auto t = static_cast<int32_t>(type);
    // The range is checked here because classIdFromTypeIndex has an answer for any number and
    // would turn an index of 99 into the class id of type 1.
    if (t < kMinTypeIndex || t > kMaxTypeIndex)
        return nullptr;
    return attributes_.getOperatorPrototype(classIdFromTypeIndex(t));
}

QDResult QDRenderEngine::getOperatorTypeTextSizes(int64_t type, int32_t* nameSize, int32_t* descriptionSize)
{
    const QDOperator* prototype = prototypeOf(type);
    // At least one of the two sizes must be asked for. They include the terminating zero, so they
    // can serve directly as the capacities for getOperatorTypeText.
    if (prototype == nullptr || (nameSize == nullptr && descriptionSize == nullptr))
        return QD_BAD_ARGUMENT;
    if (nameSize != nullptr)
        *nameSize = textSize(prototype->getDisplayName());
    if (descriptionSize != nullptr)
        *descriptionSize = textSize(prototype->getDescription());
    return QD_OK;
}

QDResult QDRenderEngine::getOperatorTypeText(int64_t type, char* name, int32_t nameCapacity, char* description,
                                             int32_t descriptionCapacity)
{
    const QDOperator* prototype = prototypeOf(type);
    if (prototype == nullptr || (name == nullptr && description == nullptr))
        return QD_BAD_ARGUMENT;
    const char* nameText = prototype->getDisplayName();
    const char* descriptionText = prototype->getDescription();
    // Both buffers are checked before either is written.
    if ((name != nullptr && nameText != nullptr && textSize(nameText) > nameCapacity)
        || (description != nullptr && descriptionText != nullptr && textSize(descriptionText) > descriptionCapacity))
        return QD_BAD_ARGUMENT;
    // The answer of copyText can be ignored because the sizes were compared above. A text that the
    // prototype lacks leaves its buffer unwritten.
    if (name != nullptr && nameText != nullptr)
        copyText(nameText, name, nameCapacity);
    if (description != nullptr && descriptionText != nullptr)
        copyText(descriptionText, description, descriptionCapacity);
    return QD_OK;
}

QDResult QDRenderEngine::getOperatorParameterCount(int64_t type, int32_t* count)
{
    const QDOperator* prototype = prototypeOf(type);
    if (prototype == nullptr || count == nullptr)
        return QD_BAD_ARGUMENT;
    *count = prototype->getParameterCount();
    return QD_OK;
}

QDResult QDRenderEngine::getOperatorParameterInfo(int64_t type, int32_t index, int32_t* typeCode, int32_t* nameSize,
                                                  int32_t* descriptionSize)
{
    const QDOperator* prototype = prototypeOf(type);
    if (prototype == nullptr || (typeCode == nullptr && nameSize == nullptr && descriptionSize == nullptr))
        return QD_BAD_ARGUMENT;
    if (typeCode != nullptr)
        *typeCode = prototype->getParameterType(index);
    if (nameSize != nullptr)
        *nameSize = textSize(prototype->getParameterName(index));
    if (descriptionSize != nullptr)
        *descriptionSize = textSize(prototype->getParameterDescription(index));
    return QD_OK;
}

QDResult QDRenderEngine::getOperatorParameterName(int64_t type, int32_t index, char* buffer, int32_t capacity)
{
    const QDOperator* prototype = prototypeOf(type);
    if (prototype == nullptr || buffer == nullptr)
        return QD_BAD_ARGUMENT;
    const char* name = prototype->getParameterName(index);
    return name == nullptr ? QD_OK : copyText(name, buffer, capacity);
}

QDResult QDRenderEngine::getOperatorIntegerParameterRange(int64_t type, int32_t index, int32_t* minimum,
                                                          int32_t* maximum)
{
    const QDOperator* prototype = prototypeOf(type);
    if (prototype == nullptr || (minimum == nullptr && maximum == nullptr))
        return QD_BAD_ARGUMENT;
    // The length is the distance between the ends, not the number of values: a start of 0 and a
    // length of 127 give a maximum of 127.
    const QDIRange range = prototype->getIntegerParameterRange(index);
    if (minimum != nullptr)
        *minimum = static_cast<int32_t>(range.getStart());
    if (maximum != nullptr)
        *maximum = static_cast<int32_t>(range.getStart() + range.getLength());
    return QD_OK;
}

QDResult QDRenderEngine::getOperatorRealParameterRange(int64_t type, int32_t index, double* minimum, double* maximum,
                                                       bool* hasDefault, double* defaultValue)
{
    const QDOperator* prototype = prototypeOf(type);
    if (prototype == nullptr || (minimum == nullptr && maximum == nullptr))
        return QD_BAD_ARGUMENT;
    const QDFRange range = prototype->getRealParameterRange(index);
    if (minimum != nullptr)
        *minimum = range.minimum;
    if (maximum != nullptr)
        *maximum = range.minimum + range.span;
    // The default is reported only if both pointers are given, and defaultValue is written only
    // when there is one. A caller therefore has to look at hasDefault before using it.
    if (hasDefault != nullptr && defaultValue != nullptr) {
        *hasDefault = prototype->hasRealParameterDefault(index);
        if (*hasDefault)
            *defaultValue = prototype->getRealParameterDefault(index);
    }
    return QD_OK;
}

QDResult QDRenderEngine::getOperatorEnumerationOptionCount(int64_t type, int32_t index, int32_t* count)
{
    const QDOperator* prototype = prototypeOf(type);
    if (prototype == nullptr || count == nullptr)
        return QD_BAD_ARGUMENT;
    // A parameter of another kind answers QD_REJECTED, which sets it apart from an unknown
    // operator type or a null pointer.
    if (prototype->getParameterType(index) != QD_PARAMETER_ENUMERATION)
        return QD_REJECTED;
    *count = prototype->getEnumerationOptionCount(index);
    return QD_OK;
}

QDResult QDRenderEngine::getOperatorEnumerationOption(int64_t type, int32_t index, int32_t option, char* name,
                                                      int32_t capacity, int32_t* code)
{
    const QDOperator* prototype = prototypeOf(type);
    if (prototype == nullptr || (name == nullptr && code == nullptr))
        return QD_BAD_ARGUMENT;
    if (prototype->getParameterType(index) != QD_PARAMETER_ENUMERATION)
        return QD_REJECTED;
    // The name is copied first, so if the buffer is too small the call ends before code is
    // written.
    if (name != nullptr) {
        const char* text = prototype->getEnumerationOptionName(index, option);
        if (text != nullptr && copyText(text, name, capacity) != QD_OK)
            return QD_BAD_ARGUMENT;
    }
    if (code != nullptr)
        *code = static_cast<int32_t>(prototype->getEnumerationOptionCode(index, option));
    return QD_OK;
}

namespace {

// One parameter change on its way into an event. kind decides which other field counts: real for
// real values, integer for whole numbers, options and booleans as 0 or 1. The two array kinds put
// the element count in integer and the elements in data.
struct ParameterValue {
    int32_t kind = 0;
    int32_t integer = 0;
    double real = 0.0;
    QDSmartPtr<QDObject> data;
};

} // namespace

// Shared by the six parameter setters. The event goes to the audio category, so processAudio
// applies it before rendering and the operator does not change in the middle of a block. QD_OK
// means that the change is queued; neither the operator id, the index nor the value has been
// checked yet.
static QDResult queueParameter(QDEventManager& hub, QDRendererManager& renderers, int64_t id, int64_t operatorId,
                               int32_t index, const ParameterValue& value)
{
    if (!renderers.hasRenderer(id))
        return QD_UNKNOWN_ID;
    QDEvent* event = hub.obtainEvent();
    if (event == nullptr)
        return QD_CREATE_FAILED;
    event->setType(kOperatorParameterEvent);
    event->setQueueMode(kQDQueueModeOrdered);
    event->setCategory(QDRenderEngine::kAudioCategory);
    event->setTargetId(renderers.getUniqueId());
    event->setIdArg(0, id);
    event->setIdArg(1, operatorId);
    event->setIntArg(0, 0);
    event->setIntArg(1, index);
    event->setIntArg(2, value.kind);
    event->setIntArg(3, value.integer);
    event->setDoubleArg(0, value.real);
    if (!value.data.isEmpty())
        event->setData(value.data);
    if (!hub.postEvents(QDRenderEngine::kAudioCategory, 1, &event))
        return QD_CREATE_FAILED;
    return QD_OK;
}

QDResult QDRenderEngine::setOperatorRealParameter(int64_t id, int64_t operatorId, int32_t index, double value)
{
    ParameterValue v;
    v.kind = QD_PARAMETER_REAL;
    v.real = value;
    return queueParameter(*eventHub_, *rendererManager_, id, operatorId, index, v);
}

QDResult QDRenderEngine::setOperatorIntegerParameter(int64_t id, int64_t operatorId, int32_t index, int32_t value)
{
    ParameterValue v;
    v.kind = QD_PARAMETER_INTEGER;
    v.integer = value;
    return queueParameter(*eventHub_, *rendererManager_, id, operatorId, index, v);
}

QDResult QDRenderEngine::setOperatorEnumerationParameter(int64_t id, int64_t operatorId, int32_t index, int32_t option)
{
    ParameterValue v;
    v.kind = QD_PARAMETER_ENUMERATION;
    v.integer = option;
    return queueParameter(*eventHub_, *rendererManager_, id, operatorId, index, v);
}

QDResult QDRenderEngine::setOperatorBooleanParameter(int64_t id, int64_t operatorId, int32_t index, bool value)
{
    ParameterValue v;
    v.kind = QD_PARAMETER_BOOLEAN;
    v.integer = value ? 1 : 0;
    return queueParameter(*eventHub_, *rendererManager_, id, operatorId, index, v);
}

QDResult QDRenderEngine::setOperatorValueArrayParameter(int64_t id, int64_t operatorId, int32_t index, int32_t count,
                                                        const double* values)
{
    // The limit of 16777216 elements keeps the byte count below within an int32: times 8 it is
    // 134217728. A count of zero is allowed, and values may then be null.
    if (count < 0 || (count > 0 && values == nullptr) || count > (1 << 24))
        return QD_BAD_ARGUMENT;
    ParameterValue v;
    v.kind = QD_PARAMETER_VALUE_ARRAY;
    v.integer = count;
    v.data = QDSmartPtr<QDObject>(new QDDataBlock(values, count * 8));
    return queueParameter(*eventHub_, *rendererManager_, id, operatorId, index, v);
}

QDResult QDRenderEngine::setOperatorBreakpointParameter(int64_t id, int64_t operatorId, int32_t index, int32_t count,
                                                        const double* points)
{
    // The same limit still fits with 16 bytes per point, giving 268435456.
    if (count < 0 || (count > 0 && points == nullptr) || count > (1 << 24))
        return QD_BAD_ARGUMENT;
    ParameterValue v;
    v.kind = QD_PARAMETER_BREAKPOINTS;
    v.integer = count;
    // Each point takes two doubles, so points must hold 2 * count values.
    v.data = QDSmartPtr<QDObject>(new QDDataBlock(points, count * 16));
    return queueParameter(*eventHub_, *rendererManager_, id, operatorId, index, v);
}

// Control values.

QDResult QDRenderEngine::getControlValue(unsigned short id, double* value)
{
    if (value == nullptr)
        return QD_BAD_ARGUMENT;
    if (!controlManager_->isValidControlValueId(id))
        return QD_UNKNOWN_ID;
    *value = controlManager_->getControlValue(id);
    return QD_OK;
}

QDResult QDRenderEngine::setControlValue(unsigned short id, double value)
{
    controlManager_->setControlValue(id, value);
    return QD_OK;
}

QDResult QDRenderEngine::addControlValueListener(unsigned short id, ControlCallback callback, void* user)
{
    // Only an unknown id is reported as a failure; any other answer from the manager counts as
    // success.
    return controlManager_->addControlValueListener(id, callback, user) == QD_UNKNOWN_ID ? QD_UNKNOWN_ID : QD_OK;
}

QDResult QDRenderEngine::removeControlValueListener(unsigned short id, ControlCallback callback, void* user)
{
    return controlManager_->removeControlValueListener(id, callback, user) == QD_UNKNOWN_ID ? QD_UNKNOWN_ID : QD_OK;
}

QDResult QDRenderEngine::getEngineControlId(unsigned short* id)
{
    // The id is 0 after deactivation, and also when setActive found no control value to acquire.
    // Deactivating and activating again may give a different id, so it should be asked for anew.
    if (id == nullptr)
        return QD_BAD_ARGUMENT;
    *id = engineControlId_;
    return QD_CHANGED;
}

QDResult QDRenderEngine::getRendererVolumeControlId(int64_t id, unsigned short* controlId)
{
    if (controlId == nullptr)
        return QD_BAD_ARGUMENT;
    *controlId = rendererManager_->getVolumeControlId(id);
    return QD_OK;
}

QDResult QDRenderEngine::getRendererActivatorControlId(int64_t id, unsigned short* controlId)
{
    if (controlId == nullptr)
        return QD_BAD_ARGUMENT;
    *controlId = rendererManager_->getActivatorControlId(id);
    return QD_OK;
}

QDResult QDRenderEngine::getPatchParameterCount(int64_t id, int32_t* count)
{
    if (count == nullptr)
        return QD_BAD_ARGUMENT;
    if (!rendererManager_->hasRenderer(id))
        return QD_UNKNOWN_ID;
    *count = rendererManager_->getPatchParameterCount(id);
    return QD_OK;
}

QDResult QDRenderEngine::getPatchParameterControl(int64_t id, int32_t index, unsigned short* controlId, bool* used)
{
    if (controlId == nullptr || used == nullptr)
        return QD_BAD_ARGUMENT;
    // One lock covers both reads, so the id and the used flag describe the same state. An index
    // without a control id answers QD_FAILED with controlId set to 0 and used left alone.
    std::lock_guard<QDLocker> engine(attributes_.getLock());
    *controlId = rendererManager_->getPatchParameterControlId(id, index);
    if (*controlId == 0)
        return QD_FAILED;
    *used = rendererManager_->isPatchParameterUsed(id, index);
    return QD_OK;
}

// MIDI. Keys at this interface are MIDI note numbers 0..127; the MIDI manager's key tables are
// indexed by key index (note + 1).

QDResult QDRenderEngine::processMidiData(const uint8_t* bytes, int32_t length)
{
    if (bytes != nullptr && length > 0)
        midiManager_->processMidiDataBuffer(bytes, length);
    return QD_CHANGED;
}

QDResult QDRenderEngine::midiMapAddCCToControlValue(unsigned short id, int32_t channel, int32_t controller)
{
    QDLogger::log("RNDR_API", "midiMapAddCCToControlValue", "adding chan %d cc %d to control var %d", channel,
                  controller, static_cast<int32_t>(id));
    // Starts as the answer for a channel or controller out of range and is overwritten only once
    // both have passed. It is returned after the reset below, which therefore runs for refused
    // requests too.
    QDResult result = QD_OUT_OF_RANGE;
    if (isMidiChannel(channel) && controller >= 0 && controller <= 255)
        result = midiManager_->addMidiControlToValueId(channel, controller, id) ? QD_OK : QD_FAILED;
    midiManager_->reset();
    return result;
}

QDResult QDRenderEngine::unmapMidiControlValue(unsigned short id)
{
    if (!controlManager_->isValidControlValueId(id))
        return QD_UNKNOWN_ID;
    midiManager_->unmapControlValueId(id);
    return QD_OK;
}

QDResult QDRenderEngine::enableMidiMappingsOfControlValue(unsigned short id, bool enabled)
{
    if (!controlManager_->isValidControlValueId(id))
        return QD_UNKNOWN_ID;
    midiManager_->enableMappedControlValueId(id, enabled);
    return QD_OK;
}

QDResult QDRenderEngine::findMidiMappingOfControlValue(unsigned short id, int32_t* channel, int32_t* controller)
{
    if (channel == nullptr || controller == nullptr)
        return QD_BAD_ARGUMENT;
    // The first mapping in channel, then controller order.
    return midiManager_->findFirstControlValueMapping(id, channel, controller) ? QD_OK : QD_UNKNOWN_ID;
}

QDResult QDRenderEngine::mapMidiKeyRange(int32_t channel, int32_t lowKey, int32_t highKey, int64_t id)
{
    QDResult result = QD_OK;
    // Keys 60 to 72 become a range that starts at 61 with length 72 - 60 = 12. The length is the
    // distance from first to last key, so a single key has length 0, and a high key below the low
    // one is treated as length 0 as well.
    if (!isMidiChannel(channel) || lowKey < 0 || highKey > 127)
        result = QD_OUT_OF_RANGE;
    else if (!rendererManager_->hasRenderer(id))
        result = QD_UNKNOWN_ID;
    else
        midiManager_->addKeyRangeToRenderer(channel, QDIRange(lowKey + 1, std::max(highKey - lowKey, 0)), id);
    midiManager_->reset();
    return result;
}

QDResult QDRenderEngine::mapAllMidiKeys(int32_t channel, int64_t id)
{
    // The range of start 1 and length 127 covers key indices 1 to 128, which are the MIDI notes 0
    // to 127.
    QDResult result = QD_OK;
    if (!isMidiChannel(channel))
        result = QD_OUT_OF_RANGE;
    else if (!rendererManager_->hasRenderer(id))
        result = QD_UNKNOWN_ID;
    else
        result = midiManager_->addKeyRangeToRenderer(channel, QDIRange(1, 127), id) ? QD_OK : QD_FAILED;
    midiManager_->reset();
    return result;
}

QDResult QDRenderEngine::clearMidiKeyMapping(int64_t id)
{
    if (!rendererManager_->hasRenderer(id))
        return QD_UNKNOWN_ID;
    midiManager_->unmapRenderer(id);
    return QD_OK;
}

// A key outside 0 to 127 is reported as not mapped, with QD_OK, and is not looked up in the key
// tables.
QDResult QDRenderEngine::isMidiKeyMapped(int64_t id, int32_t channel, int32_t key, bool* mapped)
{
    if (mapped == nullptr)
        return QD_BAD_ARGUMENT;
    if (!rendererManager_->hasRenderer(id))
        return QD_UNKNOWN_ID;
    *mapped = key >= 0 && key <= 127 && midiManager_->hasKeyMapping(id, channel, key + 1);
    return QD_OK;
}

QDResult QDRenderEngine::autoMapMidiControllers(int32_t channel, int64_t id)
{
    if (!isMidiChannel(channel)) {
        midiManager_->reset();
        return QD_OUT_OF_RANGE;
    }
    if (!rendererManager_->hasRenderer(id)) {
        midiManager_->reset();
        return QD_UNKNOWN_ID;
    }
    // Controller 7 is channel volume in MIDI. Patch parameters follow from controller 10 upwards,
    // so parameter 0 goes to 10 and parameter 3 to 13. If the volume mapping fails, the parameters
    // are not tried.
    bool all = midiManager_->addMidiControlToValueId(channel, 7, rendererManager_->getVolumeControlId(id));
    if (all) {
        const int32_t count = rendererManager_->getPatchParameterCount(id);
        for (int32_t i = 0; i < count; ++i) {
            const unsigned short parameter = rendererManager_->getPatchParameterControlId(id, i);
            // The call stands before all in the condition so that it is made even after an earlier
            // mapping failed. One failure makes the final answer QD_FAILED but does not keep the
            // remaining parameters from being mapped.
            if (parameter != 0)
                all = midiManager_->addMidiControlToValueId(channel, 10 + i, parameter) && all;
        }
    }
    midiManager_->reset();
    return all ? QD_OK : QD_FAILED;
}

QDResult QDRenderEngine::applyDefaultRendererMapping(int64_t id)
{
    if (!rendererManager_->hasRenderer(id))
        return QD_UNKNOWN_ID;
    const int32_t count = rendererManager_->getPatchParameterCount(id);
    // On each MIDI channel parameter j is mapped to controller j, counting from 0, whereas
    // autoMapMidiControllers starts at 10 on a single channel. Every channel also gets the full
    // key range. The answers of the mapping calls are not collected.
    for (int32_t channel = 0; channel < QDMidiManager::kChannelCount; ++channel) {
        for (int32_t j = 0; j < count; ++j)
            midiManager_->addMidiControlToValueId(channel, j, rendererManager_->getPatchParameterControlId(id, j));
        midiManager_->addKeyRangeToRenderer(channel, QDIRange(1, 127), id);
    }
    // There may be more patch parameters than host parameters; those beyond kHostParameterCount
    // get MIDI controllers only.
    for (int32_t j = 0; j < count && j < kHostParameterCount; ++j)
        parameterManager_->addParameterMapping(j, rendererManager_->getPatchParameterControlId(id, j));
    return QD_OK;
}

QDResult QDRenderEngine::mapMidiKeysFromData(int64_t id, const uint8_t* bytes, int32_t length)
{
    // Throughout this method 2 is the answer when nothing was learned. Otherwise the answer is
    // that of mapMidiKeyRange.
    if (bytes == nullptr || length < 1)
        return 2;
    // Private list: learning never shares state with another caller.
    QDList<QDMidiEvent> events;
    midiManager_->tokenizeMidiData(bytes, length, events);
    QDMidiEvent event;
    while (events.takeFirst(event)) {
        if (event.type == QDMidiEvent::kNoteOff)
            return 2; // a released key teaches no range
        if (event.type != QDMidiEvent::kNoteOn)
            continue;
        // The note-on only supplies the channel. The range comes from the keys that the MIDI
        // manager holds as pressed there, and its length has to be above 1 to be learned.
        const QDIRange held = midiManager_->getHeldKeyRange(event.channel);
        if (held.getStart() < 1 || held.getLength() <= 1)
            return 2;
        // Goes from key indices back to note numbers: a start of 61 and a length of 12 give 60 and
        // 72. mapMidiKeyRange turns those into the same start and length again.
        const auto low = static_cast<int32_t>(held.getStart() - 1);
        const auto high = static_cast<int32_t>(held.getStart() + held.getLength() - 1);
        return mapMidiKeyRange(event.channel, low, high, id);
    }
    return 2;
}

QDResult QDRenderEngine::mapMidiContinousControllerFromData(unsigned short id, const uint8_t* bytes, int32_t length,
                                                            int32_t* value, int32_t* channel, int32_t* controller,
                                                            int32_t* bytesUsed)
{
    // The answer stays 6 until a controller event has been tried. The first usable one is mapped
    // and its channel, controller and value are remembered; identical events right behind it are
    // only counted into used.
    QDResult result = 6;
    int32_t learnedValue = -1;
    int32_t learnedChannel = -1;
    int32_t learnedController = -1;
    int32_t used = 0;
    QDList<QDMidiEvent> events;
    if (bytes != nullptr && length > 0)
        midiManager_->tokenizeMidiData(bytes, length, events);
    // With no events at all the call ends here and the output arguments are left unwritten. From
    // this point on they are written even if nothing was learned, as -1 with 0 bytes used.
    if (events.count() == 0) {
        midiManager_->reset();
        return result;
    }
    QDLogger::log("RNDR_API", "mapMidiContinousControllerFromData", "%d midi events found for CC mapping",
                  static_cast<int32_t>(events.count()));
    // Checked once before the loop. With an invalid id the controller events are passed over one
    // by one, so nothing is mapped and the answer remains 6.
    const bool valid = controlManager_->isValidControlValueId(id);
    QDMidiEvent event;
    while (events.takeFirst(event)) {
        if (event.type != QDMidiEvent::kController || event.data1 == QDMidiManager::kAllNotesOffController)
            continue;
        if (result != QD_OK) {
            if (!valid)
                continue;
            QDLogger::log("RNDR_API", "mapMidiContinousControllerFromData",
                          "from midi data stream, mapping chan %d cc %d to var id %d", event.channel, event.data1,
                          static_cast<int32_t>(id));
            result = midiMapAddCCToControlValue(id, event.channel, event.data1);
            learnedValue = event.data2;
            learnedChannel = event.channel;
            learnedController = event.data1;
            if (result != QD_OK)
                break;
        } else if (event.data2 != learnedValue || event.channel != learnedChannel || event.data1 != learnedController) {
            // The first controller event that differs ends the run. If controller 74 arrives twice
            // with value 100 and then with 101, the two equal events are counted and the third is
            // not.
            break;
        }
        // Only the mapped event and its exact repeats add to the count. Events skipped above and a
        // controller whose mapping failed do not. Two counted events of 3 bytes each give 6.
        used += event.byteLength;
    }
    if (bytesUsed != nullptr)
        *bytesUsed = used;
    if (value != nullptr)
        *value = learnedValue;
    if (channel != nullptr)
        *channel = learnedChannel;
    if (controller != nullptr)
        *controller = learnedController;
    midiManager_->reset();
    return result;
}

// Host parameters.

QDResult QDRenderEngine::getHostParameterCount(int32_t* count)
{
    if (count == nullptr)
        return QD_BAD_ARGUMENT;
    *count = kHostParameterCount;
    return QD_OK;
}

QDResult QDRenderEngine::setHostParameter(int32_t index, double value)
{
    if (index < 0 || index >= kHostParameterCount)
        return QD_OUT_OF_RANGE;
    return parameterManager_->setParameter(index, value);
}

QDResult QDRenderEngine::getHostParameter(int32_t index, double* value)
{
    if (value == nullptr)
        return QD_BAD_ARGUMENT;
    if (index < 0 || index >= kHostParameterCount)
        return QD_OUT_OF_RANGE;
    return parameterManager_->getParameter(index, *value);
}

QDResult QDRenderEngine::mapHostParameter(int32_t index, unsigned short id)
{
    if (index < 0 || index >= kHostParameterCount)
        return QD_OUT_OF_RANGE;
    // Control value ids start above 0, which stands for none, so an id of 0 is refused here before
    // the mapping for this index is touched.
    if (id == 0)
        return QD_UNKNOWN_ID;
    parameterManager_->setParameterMapping(index, id);
    return QD_OK;
}

QDResult QDRenderEngine::addHostParameterMapping(int32_t index, unsigned short id)
{
    if (index < 0 || index >= kHostParameterCount)
        return QD_OUT_OF_RANGE;
    parameterManager_->addParameterMapping(index, id);
    return QD_OK;
}

QDResult QDRenderEngine::unmapHostParameterControlValue(unsigned short id)
{
    if (!controlManager_->isValidControlValueId(id))
        return QD_UNKNOWN_ID;
    parameterManager_->removeControlValueId(id);
    return QD_OK;
}

QDResult QDRenderEngine::findHostParameterOfControlValue(unsigned short id, int32_t* index)
{
    if (index == nullptr)
        return QD_BAD_ARGUMENT;
    if (!controlManager_->isValidControlValueId(id))
        return QD_UNKNOWN_ID;
    // Having no host parameter is not an error: the answer is QD_OK with index set to -1. The
    // value is set again after a failed search, so whatever the search left in found does not
    // reach the caller.
    int32_t found = -1;
    if (!parameterManager_->findParameterOf(id, found))
        found = -1;
    *index = found;
    return QD_OK;
}

} // namespace quendra
