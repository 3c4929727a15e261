/*
 * Applies a selectable frame-based alteration to a signal, with the help of a second signal and a
 * control value. Each block is queued in two input rings, a frame is taken from both when one is
 * complete, and the processed frame goes to an output ring from which the block is played. The
 * algorithm code, counted from one, picks the tweaker's mode, the input port names and the stored
 * attribute. Activation builds the tweaker and rings and arms the operator last; render works only
 * with those objects present, and the gain it reaches carries over to the next block.
 */
#include "QDOpFreqTweaker.h"

#include "QDOperatorRenderStep.h"
#include "QDCircularBuffer.h"
#include "QDFreqTweaker.h"
#include "QDMath.h"
#include "QDOperatorClassFactory.h"
#include "QDOperatorClassIds.h"
#include "QDPcmAnalyzer.h"
#include "QDVectorizedFuncs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quendra {

namespace {

constexpr int32_t kAlgorithmParameter = 0;
constexpr int32_t kControlInput = 2;
constexpr int32_t kOldestAppliedVersion = 100000; // records older than 1.0.0 keep no algorithm
constexpr int32_t kCurrentVersion = 104000;       // 1.4.0.1, what a chunk without "ver " counts as
constexpr double kLoudestInputRms = 4.0;

struct AlgorithmInfo {
    const char* optionName;
    const char* inputNames[3];
};

// Row order is part of the stored format: row i belongs to code i + 1, so "Morph" in row 10 is
// saved as 11. Reordering rows would change what saved settings mean.
const AlgorithmInfo kAlgorithms[QDOpFreqTweaker::kAlgorithmCount] = {
    {"Stretched", {"Input Signal", "(Not Used)", "Stretch Factor"}},
    {"Shifted", {"Input Signal", "(Not Used)", "Shift Ratio"}},
    {"Convolved", {"First Convolved Signal", "Second Convolved Signal", "(Not Used)"}},
    {"Self-convolved", {"Self-convolved Signal", "Second Pre-Convolution Signal", "(Not Used)"}},
    {"Phase-swapped", {"Phase Component Signal", "Magnitude Component Signal", "(Not Used)"}},
    {"Mag-swapped", {"Magnitude Component Signal", "Phase Component Signal", "(Not Used)"}},
    {"Reversed", {"Input Signal", "(Not Used)", "(Not Used)"}},
    {"Wrapped", {"Input Signal", "(Not Used)", "Wrap Frequency Ratio"}},
    {"Twisted", {"Input Signal", "Twist Center Frequency", "Twist Frequency Spread"}},
    {"Attractor", {"Input Signal", "Attraction Magnitude", "Center Attraction Position"}},
    {"Morph", {"First Extreme Morphed Signal", "Second Extreme Morphed Signal", "Morph Balance"}},
    {"Blur", {"Input Signal", "Blurring Direction", "Persistence Factor"}},
};

// Appends up to n samples to a ring; samples beyond its free space are dropped.
void appendToRing(QDCircularBuffer& ring, const double* samples, int32_t n)
{
    int32_t bytes = n * static_cast<int32_t>(sizeof(double));
    // The call can lower bytes to the space it grants, so the copy and the commit must both use
    // the value it leaves. With 256 samples (2048 bytes) and 1024 bytes granted, only the first
    // 128 samples go in.
    void* region = ring.getWritePointer(bytes);
    if (region == nullptr || bytes <= 0)
        return;
    std::memcpy(region, samples, static_cast<size_t>(bytes));
    ring.commitWrite(bytes);
}

} // namespace

QDOpFreqTweaker::QDOpFreqTweaker(QDRenderEngineAttributes* owner) : QDOperator(owner)
{
    algorithmCode_ = wrapIntToRange(1, 1, kAlgorithmCount);
    setOperatorPortCounts(1, 3);
}

QDOpFreqTweaker::QDOpFreqTweaker(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk)
    : QDOperator(owner, chunk)
{
    const int32_t version = readStoredVersion(chunk, kCurrentVersion);
    // The comparison is unsigned, so a negative version counts as very new and its attributes are
    // applied. Below the limit the code keeps its initial value.
    if (static_cast<uint32_t>(version) >= static_cast<uint32_t>(kOldestAppliedVersion)) {
        int32_t defaults = algorithmCode_;
        applyAttributeChunk(chunk, &defaults, sizeof defaults);
    }
    setOperatorPortCounts(1, 3);
}

// Only the settings and the last gain are copied. The clone shares no ring or tweaker with its
// source and gets its own in setActive.
QDOpFreqTweaker::QDOpFreqTweaker(const QDOpFreqTweaker& other)
    : QDOperator(other), algorithmCode_(other.algorithmCode_), outputGain_(other.outputGain_)
{}

QDOpFreqTweaker::~QDOpFreqTweaker()
{
    waitAndDisarm();
    // Inside a destructor the virtual call resolves to this class, so the tweaker and rings are
    // released here, after disarming.
    setActive(false);
}

QDOpFreqTweaker* QDOpFreqTweaker::clone() const { return new QDOpFreqTweaker(*this); }

const char* QDOpFreqTweaker::getClassName() const { return "QDOpFreqTweaker"; }

void QDOpFreqTweaker::releasePrimitives()
{
    // This is the smart pointer's own reset, which frees the object, whereas reset() below calls
    // through the arrow and keeps the objects.
    tweaker_.reset();
    inputRing_.reset();
    outputRing_.reset();
    secondInputRing_.reset();
}

void QDOpFreqTweaker::reset()
{
    outputGain_ = 1.0;
    if (!tweaker_ || !inputRing_ || !secondInputRing_ || !outputRing_)
        return;
    tweaker_->reset();
    inputRing_->clear();
    outputRing_->clear();
    secondInputRing_->clear();
    if (isActive()) {
        // Both input rings have the same size and were just cleared, so they are filled ahead
        // equally and their frames stay aligned. The output ring starts empty.
        inputRing_->prefill(inputRing_->getWritableBytes() / 2);
        secondInputRing_->prefill(secondInputRing_->getWritableBytes() / 2);
    }
}

uint32_t QDOpFreqTweaker::getClassId() const { return QDOperatorClassIds::kFreqTweaker; }

void QDOpFreqTweaker::setActive(bool active)
{
    waitAndDisarm();
    QDOperator::setActive(active);
    // The old objects go first on either path, so activating twice rebuilds everything from
    // scratch.
    releasePrimitives();
    if (!active)
        return;
    tweaker_ = std::make_unique<QDFreqTweaker>();
    // The code may have changed while inactive, when setAttributes does not forward it, so it is
    // handed over here.
    tweaker_->setTweakType(algorithmCode_);
    inputRing_ = std::make_unique<QDCircularBuffer>(kRingBytes, true);
    outputRing_ = std::make_unique<QDCircularBuffer>(kRingBytes, true);
    secondInputRing_ = std::make_unique<QDCircularBuffer>(kRingBytes, true);
    tweaker_->setActive(true);
    inputRing_->allocate(true);
    secondInputRing_->allocate(true);
    outputRing_->allocate(true);
    arm();
}

void* QDOpFreqTweaker::getAttributeBlock() { return &algorithmCode_; }

int32_t QDOpFreqTweaker::getAttributeBlockSize() const { return sizeof algorithmCode_; }

QDSmartPtr<QDString> QDOpFreqTweaker::getPortName(int32_t kind, int32_t index) const
{
    if (kind == QD_PORT_OUTPUT && index == 0)
        return QDSmartPtr<QDString>(new QDString("Tweaked Signal"));
    // The code is checked as well as the index because getAttributeBlock hands out a writable
    // pointer, through which it can change without being wrapped.
    if (kind == QD_PORT_INPUT && index >= 0 && index < 3 && algorithmCode_ >= 1 && algorithmCode_ <= kAlgorithmCount)
        return QDSmartPtr<QDString>(new QDString(kAlgorithms[algorithmCode_ - 1].inputNames[index]));
    return QDSmartPtr<QDString>();
}

const char* QDOpFreqTweaker::getDisplayName() const { return "Tweaker"; }

const char* QDOpFreqTweaker::getDescription() const { return "A signal tweak operator."; }

void QDOpFreqTweaker::setAttributes(const void* block)
{
    // The source may be algorithmCode_ itself, as when setEnumerationParameter calls this; memmove
    // allows that overlap. A null block keeps the code, which is still wrapped and forwarded.
    if (block != nullptr)
        std::memmove(&algorithmCode_, block, sizeof algorithmCode_);
    algorithmCode_ = wrapIntToRange(algorithmCode_, 1, kAlgorithmCount);
    if (isActive() && tweaker_)
        tweaker_->setTweakType(algorithmCode_);
}

void QDOpFreqTweaker::render(int32_t inputCount, const double* const* inputs, int32_t outputCount,
                             double* const* outputs, int32_t sampleCount, const QDNodeExecDesc* execDesc)
{
    const QDOperatorRenderStep step(*this);
    if (!step.isEntered())
        return;
    if (outputCount < 1 || sampleCount <= 0) {
        QDOperator::render(inputCount, inputs, outputCount, outputs, sampleCount, execDesc);
        return;
    }
    double* out = outputs[0];
    // All three inputs are read below, so fewer than three give silence, as does an operator
    // without its working objects.
    if (!tweaker_ || !inputRing_ || !secondInputRing_ || !outputRing_ || inputCount < 3) {
        std::fill(out, out + sampleCount, 0.0);
        QDOperator::render(inputCount, inputs, outputCount, outputs, sampleCount, execDesc);
        return;
    }
    const double* input = inputs[0];
    const double* secondInput = inputs[1];
    // One value serves the whole block, and it is passed on even for algorithms that label this
    // input "(Not Used)".
    const double control = controlledFirstSample(kControlInput, inputs[kControlInput]) * getInputScale(kControlInput);

    // Measured before out is written, so the level is right even if both share memory.
    const double inRms = QDPcmAnalyzer::rms(input, sampleCount);

    appendToRing(*inputRing_, input, sampleCount);
    appendToRing(*secondInputRing_, secondInput, sampleCount);

    // One frame at most, and only when the output ring can take all of it.
    int32_t readBytes = kFrameBytes;
    const void* frame = inputRing_->getReadPointer(readBytes);
    // Starts from the count the first ring granted, so readBytes equals a whole frame only if both
    // rings hold one.
    const void* secondFrame = secondInputRing_->getReadPointer(readBytes);
    int32_t writeBytes = kFrameBytes;
    void* processed = outputRing_->getWritePointer(writeBytes);
    if (readBytes == kFrameBytes && writeBytes == kFrameBytes && frame != nullptr && secondFrame != nullptr
        && processed != nullptr) {
        tweaker_->process(static_cast<double*>(processed), static_cast<const double*>(frame),
                          static_cast<const double*>(secondFrame), control);
        outputRing_->commitWrite(writeBytes);
    } else {
        // Consuming zero bytes leaves a partial frame queued for a later block. Both rings always
        // advance by the same amount, which keeps the two signals in step.
        readBytes = 0;
    }
    inputRing_->consume(readBytes);
    secondInputRing_->consume(readBytes);

    const int32_t blockBytes = sampleCount * static_cast<int32_t>(sizeof(double));
    int32_t available = blockBytes;
    const void* ready = outputRing_->getReadPointer(available);
    if (ready != nullptr && available == blockBytes) {
        std::memcpy(out, ready, static_cast<size_t>(blockBytes));
        outputRing_->consume(blockBytes);
    } else {
        // Until a whole block is ready, the unprocessed input is heard and the output ring keeps
        // what it has.
        QDVectorizedFuncs::copy(out, input, sampleCount);
    }

    // Level match: never louder than the input (counted as at most 4.0 RMS), ramped from the
    // previous block's gain.
    const double outRms = QDPcmAnalyzer::rms(out, sampleCount);
    // A silent or NaN output level skips the match and keeps the previous gain for the next block.
    if (outRms > 0.0) {
        const double limitedIn = std::isnan(inRms) ? kLoudestInputRms : std::min(inRms, kLoudestInputRms);
        // With input 6.0 and output 8.0 RMS, the input counts as 4.0 and the gain is 0.5. With
        // input 2.0 and output 1.0, the ratio 2.0 is cut to 1.0.
        double gain = limitedIn / outRms;
        gain = std::isnan(gain) ? 1.0 : std::min(gain, 1.0);
        if (gain != 1.0 || outputGain_ != 1.0)
            QDVectorizedFuncs::multiplyRamp(out, out, sampleCount, outputGain_, gain);
        outputGain_ = gain;
    }

    // Comes last, once out holds its final samples.
    QDOperator::render(inputCount, inputs, outputCount, outputs, sampleCount, execDesc);
}

int32_t QDOpFreqTweaker::getParameterCount() const { return 1; }

const char* QDOpFreqTweaker::getParameterName(int32_t index) const
{
    return index == kAlgorithmParameter ? "Algorithm" : nullptr;
}

const char* QDOpFreqTweaker::getParameterDescription(int32_t index) const
{
    return index == kAlgorithmParameter ? "Signal alteration algorithm" : nullptr;
}

int32_t QDOpFreqTweaker::getParameterType(int32_t index) const
{
    return index == kAlgorithmParameter ? QD_PARAMETER_ENUMERATION : QD_PARAMETER_NONE;
}

int32_t QDOpFreqTweaker::getEnumerationOptionCount(int32_t) const { return kAlgorithmCount; }

int64_t QDOpFreqTweaker::getEnumerationOptionCode(int32_t index, int32_t option) const
{
    if (index != kAlgorithmParameter || option < 0 || option >= kAlgorithmCount)
        return 0;
    return option + 1;
}

const char* QDOpFreqTweaker::getEnumerationOptionName(int32_t index, int32_t option) const
{
    if (index != kAlgorithmParameter || option < 0 || option >= kAlgorithmCount)
        return nullptr;
    return kAlgorithms[option].optionName;
}

int32_t QDOpFreqTweaker::getIntegerParameter(int32_t) const { return -1; }

int32_t QDOpFreqTweaker::getEnumerationParameter(int32_t index) const
{
    if (getParameterType(index) != QD_PARAMETER_ENUMERATION || index != kAlgorithmParameter)
        return 0;
    // Turns the code back into a zero-based option, so 11 gives 10; an out-of-range code reads as
    // option 0.
    return algorithmCode_ >= 2 && algorithmCode_ <= kAlgorithmCount ? algorithmCode_ - 1 : 0;
}

QDResult QDOpFreqTweaker::setRealParameter(int32_t, double)
{
    return QD_OK; // the operator has no real parameter; the call is accepted and changes nothing
}

QDResult QDOpFreqTweaker::setEnumerationParameter(int32_t index, int32_t option)
{
    if (index != kAlgorithmParameter || option < 0 || option >= kAlgorithmCount)
        return QD_REJECTED;
    algorithmCode_ = option + 1;
    // Going through setAttributes passes the new mode to a running tweaker at once.
    setAttributes(&algorithmCode_);
    return QD_OK;
}

QDResult QDOpFreqTweaker::setBooleanParameter(int32_t, bool)
{
    return QD_OK; // as setRealParameter
}

bool QDOpFreqTweaker::isInputMappable(int32_t input) const { return input == 1 || input == 2; }

QD_DEFINE_OPERATOR_FACTORY(QDOpFreqTweaker)

} // namespace quendra
