#include "QDOpOutput.h"

#include "QDControlCode.h"

#include "QDFastPaths.h"
#include "QDMath.h"
#include "QDOperatorChunkIds.h"
#include "QDOperatorClassFactory.h"
#include "QDOperatorClassIds.h"
#include "QDRenderEngineAttributes.h"
#include "QDSurroundMixer.h"
#include "QDVectorizedFuncs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace quendra {

namespace {

constexpr int32_t kBlockLength = QDRenderEngineAttributes::kBlockLength;
// Gains below this keep every sample of a gain ramp finite (0 x gain is then a zero).
constexpr double kFiniteGain = 1.0e300;

constexpr int32_t kRiseParameter = 0;
constexpr int32_t kReleaseParameter = 1;
constexpr int32_t kVolumeParameter = 2;
constexpr int32_t kRollOffParameter = 3;
constexpr int32_t kThresholdParameter = 4;
constexpr int32_t kParameterCount = 5;

// The real setter's answer for a value it refuses.
constexpr QDResult kValueRefused = 24;

// The minima are the single-precision values of 0.05 and 0.001; the maxima are 10, 1, 4 and the
// single-precision value of 0.99.
const QDFRange kTimeRange(qdSingle(0.05f), 9.949999999254942);
const QDFRange kVolumeRange(qdSingle(0.001f), 0.9989999999525025);
const QDFRange kRollOffRange(0.0, 4.0);
const QDFRange kThresholdRange(0.1, 0.8900000095367432);

constexpr double kDefaultTime = qdSingle(0.05f);
constexpr uint32_t kDefaultRollOffCode = 0x79999980;   // 3.8 s, as converted older blocks hold
constexpr uint32_t kDefaultThresholdCode = 0xB3333300; // wraps to a threshold near 0.456
constexpr uint32_t kLegacyThresholdCode = 0x59999980;  // 0.723
constexpr int32_t kFullCode = 0x7FFFFFFF;

// Blocks stored before the first version hold nothing usable; up to the second they use the
// older 24-byte layout.
constexpr uint32_t kFirstAttributeVersion = 9300;
constexpr uint32_t kCurrentLayoutVersion = 100100;
constexpr int32_t kCurrentVersion = 104000; // 1.4.0.1, assumed without a "ver " child
constexpr int32_t kLegacyBlockSize = 24;

double decodeCode(double code, const QDFRange& range) { return qdDecodeControlCode(code) * range.span + range.minimum; }

int32_t encodeCode(double value, const QDFRange& range)
{
    return qdEncodeControlCode((value - range.minimum) / range.span);
}

// The value a stored code stands for, brought into its range. A code that already stands for a value
// inside the range is kept as it is: re-encoding it by truncation could lower it by one step on every
// load, so a patch would change each time it is saved again. Any other code is replaced by the code
// of the wrapped value.
template <typename Code>
double settleCode(Code& code, const QDFRange& range)
{
    const double decoded = decodeCode(static_cast<double>(code), range);
    if (range.contains(decoded))
        return decoded;
    const double wrapped = range.wrap(decoded);
    code = static_cast<Code>(encodeCode(wrapped, range));
    return wrapped;
}

QDOpOutput::AttributeBlock defaultBlock()
{
    QDOpOutput::AttributeBlock block;
    block.riseTime = kDefaultTime;
    block.releaseTime = kDefaultTime;
    block.panGroupCount = 1;
    block.volumeCode = -1; // 0xFFFFFFFF: wraps to a volume just below 1
    block.spareCode = -1;
    block.rollOffCode = kDefaultRollOffCode;
    block.thresholdCode = kDefaultThresholdCode;
    block.evolByte = 1;
    return block;
}

// The older layout's defaults: one group, times of 0.05 s, group count at byte 0, time at byte 16.
void defaultLegacyBlock(unsigned char* bytes, int32_t groupsAt, int32_t timeAt)
{
    std::memset(bytes, 0, kLegacyBlockSize);
    const int32_t groups = 1;
    const double time = kDefaultTime;
    std::memcpy(bytes + groupsAt, &groups, sizeof groups);
    std::memcpy(bytes + timeAt, &time, sizeof time);
}

} // namespace

QDOpOutput::QDOpOutput(QDRenderEngineAttributes* owner) : QDOperator(owner)
{
    const AttributeBlock defaults = defaultBlock();
    setAttributes(&defaults);
    setOperatorPortCounts(0, 4 * attributes_.panGroupCount + 1);
}

QDOpOutput::QDOpOutput(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk)
    : QDOperator(owner, chunk)
{
    const uint32_t version = static_cast<uint32_t>(readStoredVersion(chunk, kCurrentVersion));
    if (version >= kCurrentLayoutVersion) {
        AttributeBlock defaults = defaultBlock();
        applyAttributeChunk(chunk, &defaults, sizeof defaults);
    } else if (version >= kFirstAttributeVersion) {
        QDSmartPtr<QDRiffPacker> attr;
        if (!chunk.isEmpty())
            attr = chunk->findChild(QDOperatorChunkIds::kAttributes, 0);
        const int32_t length = attr.isEmpty() ? 0 : attr->getDataLength();
        if (length > 0) {
            // Missing bytes of a short payload come from the older layout's defaults.
            unsigned char old[kLegacyBlockSize];
            defaultLegacyBlock(old, 0, 16);
            std::memcpy(old, attr->getConstData(), static_cast<size_t>(std::min(length, kLegacyBlockSize)));
            setLegacyAttributes(old);
        } else {
            setLegacyAttributes(nullptr);
        }
    } else {
        const AttributeBlock defaults = defaultBlock(); // too old to read
        setAttributes(&defaults);
    }
    setOperatorPortCounts(0, 4 * attributes_.panGroupCount + 1);
}

QDOpOutput::QDOpOutput(const QDOpOutput& other)
    : QDOperator(other),
      attributes_(other.attributes_),
      levelRiseStep_(other.levelRiseStep_),
      levelFallStep_(other.levelFallStep_),
      outputLevel_(other.outputLevel_),
      releaseCount_(other.releaseCount_),
      rollOffSeconds_(other.rollOffSeconds_),
      thresholdFactor_(other.thresholdFactor_),
      volumeFactor_(other.volumeFactor_),
      panScaleTracks_(other.panScaleTracks_),
      gainTracks_(other.gainTracks_)
{
    for (size_t c = 0; c < other.compressors_.size(); ++c) {
        compressors_.push_back(std::make_unique<QDCompressor>(*other.compressors_[c]));
        channelBuffers_[c] = std::make_unique<double[]>(kBlockLength);
    }
    sharedChannels_ = other.sharedChannels_;
    takeSharedCompressorState();
}

QDOpOutput::~QDOpOutput() = default;

QDOpOutput* QDOpOutput::clone() const { return new QDOpOutput(*this); }

const char* QDOpOutput::getClassName() const { return "QDOpOutput"; }

void QDOpOutput::reset()
{
    for (int32_t k = 0; k < 16; ++k) {
        panScaleTracks_[k].clearValues();
        gainTracks_[k].clearValues();
    }
    releaseCount_ = 0;
}

uint32_t QDOpOutput::getClassId() const { return QDOperatorClassIds::kOutput; }

void QDOpOutput::prepareCompressor(QDCompressor& compressor) const
{
    compressor.prepare(true, getOwner()->getEngineSampleRate());
    compressor.setLevel(1.0);
    compressor.setRollOffTime(rollOffSeconds_);
    compressor.setThreshold(thresholdFactor_);
}

void QDOpOutput::takeSharedCompressorState()
{
    for (int32_t c = 1; c < sharedChannels_; ++c)
        compressors_[static_cast<size_t>(c)]->copyStateFrom(*compressors_[0]);
    sharedChannels_ = 0;
}

void QDOpOutput::setActive(bool active)
{
    QDOperator::setActive(active);
    outputLevel_ = 0.0;
    releaseCount_ = 0;
    for (int32_t k = 0; k < 16; ++k) {
        panScaleTracks_[k].source = nullptr;
        gainTracks_[k].source = nullptr;
    }
    const double rate = getOwner()->getEngineSampleRate();
    levelRiseStep_ = kBlockLength / (attributes_.riseTime * rate);
    levelFallStep_ = kBlockLength / (attributes_.releaseTime * rate);

    for (std::unique_ptr<double[]>& buffer : channelBuffers_)
        buffer.reset();
    compressors_.clear();
    sharedChannels_ = 0;
    if (!active)
        return;

    // Never more channels than there are buffers.
    const int32_t channels = std::clamp(getOwner()->getOutputChannelCount(), 0, kMaxChannels);
    for (int32_t c = 0; c < channels; ++c) {
        channelBuffers_[static_cast<size_t>(c)] = std::make_unique<double[]>(kBlockLength);
        compressors_.push_back(std::make_unique<QDCompressor>());
        prepareCompressor(*compressors_.back());
    }
    QDSurroundMixer::getInstance(); // created here so that the audio thread never creates it
    for (int32_t k = 0; k < kMaxPanGroups; ++k) {
        bindControlTrack(panScaleTracks_[k], 4 * k + 2);
        bindControlTrack(gainTracks_[k], 4 * k + 1);
    }
}

void* QDOpOutput::getAttributeBlock() { return &attributes_; }

int32_t QDOpOutput::getAttributeBlockSize() const { return sizeof attributes_; }

QDSmartPtr<QDString> QDOpOutput::getPortName(int32_t kind, int32_t index) const
{
    if (kind != QD_PORT_INPUT || index < 0 || index >= getPortCount(QD_PORT_INPUT))
        return QDSmartPtr<QDString>();
    if (index == 0)
        return QDSmartPtr<QDString>(new QDString("Mono Mix Input"));
    static const char* const kGroupTexts[4] = {"Panned Mix Input", "Left-Right Pan Pos", "Unused", "Unused"};
    const int32_t group = (index - 1) / 4;
    char name[64];
    std::snprintf(name, sizeof name, "CH %d %s", group, kGroupTexts[(index - 1) % 4]);
    return QDSmartPtr<QDString>(new QDString(name));
}

bool QDOpOutput::setPortCount(int32_t kind, int32_t count)
{
    if (kind != QD_PORT_INPUT || count < 0 || count == getPortCount(QD_PORT_INPUT) || count >= 16)
        return false;
    const int32_t groups = count <= 1 ? 0 : (count - 1 + 3) / 4; // raised to the next 4k + 1
    if (4 * groups + 1 >= 16)
        return false;
    attributes_.panGroupCount = groups;
    setInputCountForGroups();
    return true;
}

void QDOpOutput::setInputCountForGroups() { QDNetNode::setPortCount(QD_PORT_INPUT, 4 * attributes_.panGroupCount + 1); }

const char* QDOpOutput::getDisplayName() const { return "Output"; }

const char* QDOpOutput::getDescription() const
{
    return "A signal output for a patch.  Signal directed to this operator is what will be mixed and heard/seen.";
}

void QDOpOutput::setAttributes(const void* block)
{
    const int32_t previousGroups = attributes_.panGroupCount;
    if (block != nullptr)
        std::memmove(&attributes_, block, sizeof attributes_); // block may be our own
    else
        attributes_ = AttributeBlock();

    attributes_.panGroupCount = wrapIntToRange(attributes_.panGroupCount, 0, kMaxPanGroups);
    attributes_.riseTime = kTimeRange.wrap(attributes_.riseTime);
    attributes_.releaseTime = kTimeRange.wrap(attributes_.releaseTime);
    if (attributes_.panGroupCount != previousGroups)
        setInputCountForGroups();

    volumeFactor_ = settleCode(attributes_.volumeCode, kVolumeRange);
    if (getEvolutionFlag() != 0)
        attributes_.evolByte = 1;
    rollOffSeconds_ = settleCode(attributes_.rollOffCode, kRollOffRange);
    thresholdFactor_ = settleCode(attributes_.thresholdCode, kThresholdRange);

    takeSharedCompressorState();
    if (isActive())
        for (const std::unique_ptr<QDCompressor>& compressor : compressors_)
            prepareCompressor(*compressor); // in place: nothing is allocated
}

void QDOpOutput::applyLegacyBlock(double seconds, int32_t groups)
{
    AttributeBlock converted;
    converted.riseTime = seconds;
    converted.releaseTime = seconds;
    converted.panGroupCount = groups;
    converted.volumeCode = kFullCode;
    converted.spareCode = kFullCode;
    converted.rollOffCode = kDefaultRollOffCode;
    converted.thresholdCode = kLegacyThresholdCode;
    converted.evolByte = 1;
    setAttributes(&converted);
}

void QDOpOutput::setLegacyAttributes(const void* oldBlock)
{
    unsigned char bytes[kLegacyBlockSize];
    if (oldBlock != nullptr)
        std::memcpy(bytes, oldBlock, sizeof bytes);
    else
        defaultLegacyBlock(bytes, 0, 16);
    int32_t groups = 0;
    double seconds = 0.0;
    std::memcpy(&groups, bytes, sizeof groups);
    std::memcpy(&seconds, bytes + 16, sizeof seconds);
    applyLegacyBlock(seconds, groups);
}

void QDOpOutput::setLegacyAttributesSwapped(const void* oldBlock)
{
    unsigned char bytes[kLegacyBlockSize];
    if (oldBlock != nullptr)
        std::memcpy(bytes, oldBlock, sizeof bytes);
    else
        defaultLegacyBlock(bytes, 16, 8);
    int32_t groups = 0;
    double seconds = 0.0;
    std::memcpy(&groups, bytes + 16, sizeof groups);
    std::memcpy(&seconds, bytes + 8, sizeof seconds);
    applyLegacyBlock(seconds, groups);
}

void QDOpOutput::render(int32_t inputCount, const double* const* inputs, int32_t outputCount, double* const* outputs,
                        int32_t sampleCount, const QDNodeExecDesc* execDesc)
{
    // The gate level at the end of this block. It never falls below 0: a negative level would turn
    // the last block of a release upside down.
    double level = outputLevel_;
    if (releaseCount_ > 0) {
        if (outputLevel_ > 0.0)
            level = std::max(outputLevel_ - levelFallStep_, 0.0);
    } else if (outputLevel_ < 1.0) {
        level = std::min(outputLevel_ + levelRiseStep_, 1.0);
    }

    const int32_t n = std::clamp(sampleCount, 0, kBlockLength);
    // Never more channels than compressors and buffers were built for (none while inactive).
    const int32_t channels =
        outputs == nullptr ? 0 : std::clamp(outputCount, 0, static_cast<int32_t>(compressors_.size()));
    const bool fastPaths = QDFastPaths::isEnabled();
    const double* silence = getOwner()->getSilenceBuffer();
    const double startGain = volumeFactor_ * outputLevel_;
    const double endGain = volumeFactor_ * level;
    // The unpanned input written straight into the work buffers: 0 + x is x (signed zeros aside), so
    // the buffers need no clearing first; an unrouted one (the zero block) leaves them cleared.
    const bool writeMono = fastPaths && n > 0 && inputCount > 0 && inputs[0] != silence;

    // The groups' gains and pans for this block (their tracks move on whether they are mixed or not).
    // An unrouted group adds zeros (0 x a finite gain), so it is left out.
    struct Group {
        double panStart, panEnd, gainStart, gainEnd;
        bool mixed;
    };
    Group group[kMaxPanGroups] = {};
    const int32_t groups = channels > 0 && n > 0 && inputCount > 0 ? std::min((inputCount - 1) / 4, kMaxPanGroups) : 0;
    bool groupsMixed = false;
    for (int32_t k = 0; k < groups; ++k) {
        QDControlValueTrack& panTrack = panScaleTracks_[static_cast<size_t>(k)];
        QDControlValueTrack& gainTrack = gainTracks_[static_cast<size_t>(k)];
        Group& g = group[k];
        g = Group{1.0, 1.0, 1.0, 1.0, true};
        if (panTrack.source != nullptr) {
            panTrack.advance();
            g.panStart = panTrack.previous;
            g.panEnd = panTrack.current;
        }
        if (gainTrack.source != nullptr) {
            gainTrack.advance();
            g.gainStart = gainTrack.previous;
            g.gainEnd = gainTrack.current;
        }
        g.gainStart *= startGain;
        g.gainEnd *= endGain;
        g.mixed = !(fastPaths && inputs[4 * k + 1] == silence && std::fabs(g.gainStart) < kFiniteGain
                    && std::fabs(g.gainEnd) < kFiniteGain);
        groupsMixed = groupsMixed || g.mixed;
    }

    // Every channel then carries the mono input alone: when every compressor also holds the state of
    // the first, the first channel's work stands for all of them. Compressors that share it from block
    // to block take the first one's state only when they are used on their own again.
    bool shared = writeMono && !groupsMixed && channels > 1;
    if (!shared || channels != sharedChannels_)
        takeSharedCompressorState();
    for (int32_t c = sharedChannels_ > 0 ? channels : 1; shared && c < channels; ++c)
        shared = compressors_[static_cast<size_t>(c)]->hasSameState(*compressors_[0]);
    if (shared) {
        double* mono = channelBuffers_[0].get();
        QDVectorizedFuncs::multiplyRamp(mono, inputs[0], n, startGain, endGain);
        std::fill(mono + n, mono + kBlockLength, 0.0);
        compressors_[0]->processAndAdd(mono, n, outputs, channels);
        sharedChannels_ = channels;
        outputLevel_ = level;
        QDOperator::render(inputCount, inputs, outputCount, outputs, sampleCount, execDesc);
        return;
    }

    // The unpanned input written straight into the work buffers: 0 + x is x (signed zeros aside), so
    // the buffers need no clearing first; an unrouted one (the zero block) leaves them cleared.
    double* mix[kMaxChannels] = {};
    for (int32_t c = 0; c < channels; ++c) {
        mix[c] = channelBuffers_[static_cast<size_t>(c)].get();
        if (writeMono) {
            QDVectorizedFuncs::multiplyRamp(mix[c], inputs[0], n, startGain, endGain);
            std::fill(mix[c] + n, mix[c] + kBlockLength, 0.0);
        } else {
            std::fill(mix[c], mix[c] + kBlockLength, 0.0);
        }
    }

    if (channels > 0 && n > 0) {
        if (inputCount > 0 && !writeMono && !(fastPaths && inputs[0] == silence))
            for (int32_t c = 0; c < channels; ++c)
                QDVectorizedFuncs::multiplyAddRamp(mix[c], inputs[0], n, startGain, endGain);

        if (groupsMixed) {
            QDSurroundMixer* mixer = QDSurroundMixer::getInstance();
            for (int32_t k = 0; k < groups; ++k) {
                const Group& g = group[k];
                if (g.mixed)
                    mixer->mix(mix, channels, inputs[4 * k + 1], n, inputs[4 * k + 2], g.panStart, g.panEnd,
                               inputs[4 * k + 3], 1.0, 1.0, g.gainStart, g.gainEnd);
            }
        }

        for (int32_t c = 0; c < channels; ++c) {
            compressors_[static_cast<size_t>(c)]->process(mix[c], n);
            QDVectorizedFuncs::add(outputs[c], mix[c], n);
        }
    }
    outputLevel_ = level;
    QDOperator::render(inputCount, inputs, outputCount, outputs, sampleCount, execDesc);
}

void QDOpOutput::noteEvent(int32_t, double velocity) { startVoice(velocity); }

void QDOpOutput::startVoice(double) { outputLevel_ = 1.0; }

void QDOpOutput::releaseVoice()
{
    ++releaseCount_;
    QDOperator::releaseVoice();
}

bool QDOpOutput::isVoiceFinished() { return releaseCount_ > 0 && outputLevel_ <= 0.0; }

int32_t QDOpOutput::getParameterCount() const { return kParameterCount; }

bool QDOpOutput::canAddPort(int32_t kind) const
{
    return kind == QD_PORT_INPUT && attributes_.panGroupCount < kMaxPanGroups;
}

const char* QDOpOutput::getParameterName(int32_t index) const
{
    switch (index) {
    case kRiseParameter:
        return "Rise time in seconds";
    case kReleaseParameter:
        return "Release time in seconds";
    case kVolumeParameter:
        return "Pre-compressed volume";
    case kRollOffParameter:
        return "Compressor Roll-off";
    case kThresholdParameter:
        return "Compressor threshold";
    default:
        return nullptr;
    }
}

const char* QDOpOutput::getParameterDescription(int32_t index) const
{
    switch (index) {
    case kRiseParameter:
        return "The time in seconds for this output to rise to full volume.";
    case kReleaseParameter:
        return "The time in seconds for this output to decay to zero.";
    case kVolumeParameter:
        return "Volume scaling factor before compression and mixdown.";
    case kRollOffParameter:
        return "Length of time for peak ducking to smooth out.";
    case kThresholdParameter:
        return "Threshold at which compression becomes active.";
    default:
        return nullptr;
    }
}

int32_t QDOpOutput::getParameterType(int32_t index) const
{
    return index >= 0 && index < kParameterCount ? QD_PARAMETER_REAL : QD_PARAMETER_NONE;
}

QDIRange QDOpOutput::getIntegerParameterRange(int32_t) const { return QDIRange(-1, 0, true); }

QDFRange QDOpOutput::getRealParameterRange(int32_t index) const
{
    switch (index) {
    case kRiseParameter:
    case kReleaseParameter:
        return kTimeRange;
    case kVolumeParameter:
        return kVolumeRange;
    case kRollOffParameter:
        return kRollOffRange;
    case kThresholdParameter:
        return kThresholdRange;
    default:
        return QDFRange(0.0, 0.0);
    }
}

double QDOpOutput::getRealParameter(int32_t index) const
{
    switch (index) {
    case kRiseParameter:
        return attributes_.riseTime;
    case kReleaseParameter:
        return attributes_.releaseTime;
    case kVolumeParameter:
        return decodeCode(attributes_.volumeCode, kVolumeRange);
    case kRollOffParameter:
        return decodeCode(attributes_.rollOffCode, kRollOffRange);
    case kThresholdParameter:
        return decodeCode(attributes_.thresholdCode, kThresholdRange);
    default:
        return 0.0;
    }
}

QDResult QDOpOutput::setIntegerParameter(int32_t, int32_t) { return QD_OK; }

QDResult QDOpOutput::setRealParameter(int32_t index, double value)
{
    const QDFRange range = getRealParameterRange(index);
    if (!range.contains(value))
        return kValueRefused;
    switch (index) {
    case kRiseParameter:
        attributes_.riseTime = value;
        break;
    case kReleaseParameter:
        attributes_.releaseTime = value;
        break;
    case kVolumeParameter:
        attributes_.volumeCode = encodeCode(value, range);
        break;
    case kRollOffParameter:
        attributes_.rollOffCode = static_cast<uint32_t>(encodeCode(value, range));
        break;
    case kThresholdParameter:
        attributes_.thresholdCode = static_cast<uint32_t>(encodeCode(value, range));
        break;
    default:
        return kValueRefused;
    }
    setAttributes(&attributes_);
    return QD_OK;
}

QDResult QDOpOutput::setBooleanParameter(int32_t, bool) { return QD_OK; }

QD_DEFINE_OPERATOR_FACTORY(QDOpOutput)

} // namespace quendra
