/*
 * Holds one curve in three forms: integer codes in the attribute block, breakpoints in the
 * distorter that shapes the samples, and doubles handed to callers. Constructors, copies and
 * parameter edits bring their curve to setAttributes, which rebuilds all three together, so code
 * that writes block_ directly must call it afterwards. Older stored layouts are first turned into
 * codes. Activation prepares the distorter and binds the drive track, and render then passes input
 * 0 through the distorter with a gain ramp taken from that track.
 */
#include "QDOpSignalShaper.h"

#include "QDOperatorRenderStep.h"
#include "QDMath.h"
#include "QDOperatorChunkIds.h"
#include "QDOperatorClassFactory.h"
#include "QDOperatorClassIds.h"

#include <algorithm>
#include <cstring>

namespace quendra {

namespace {

constexpr int32_t kBreakpointsParameter = 0;
constexpr double kCodeToUnit = 3.051850947599719e-05; // 1 / 32767
constexpr int32_t kCodeMask = 0x7fff;

// The straight line from (0, 0) to (1, 1).
constexpr QDOpSignalShaper::Attributes kDefaultCurve = {{0, 0, 32767, 32767}, 2};

// Versions of the stored layouts: before 0.9.3 the curve was whole doubles in the operator chunk's
// own payload (count first); up to 1.2.x whole doubles in "attr" (count after them).
constexpr uint32_t kFirstDoublesInAttrVersion = 9300;
constexpr uint32_t kFirstCodesVersion = 103000;

// Both older layouts: 32 doubles and a count, 264 bytes.
struct StoredDoubles {
    double coordinates[2 * QDOpSignalShaper::kMaxPoints];
    int32_t count;
};

// The default curve in the older layouts, for the parts of a payload that are missing.
StoredDoubles defaultDoubles()
{
    StoredDoubles doubles{};
    doubles.coordinates[2] = 1.0;
    doubles.coordinates[3] = 1.0;
    doubles.count = 2;
    return doubles;
}

// A coordinate as a code: trunc(value x 32767), its low 32 bits (NaN and huge values give 0).
int32_t toCode(double value)
{
    // For example, 0.5 gives 16383.5 and so code 16383. Values outside 0..1 are not limited here:
    // 1.5 gives 49150, which setAttributes later cuts to 15 bits.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(qdTruncToInt64(value * 32767.0))));
}

// An older layout from a chunk's payload (264 bytes: the count and 4 unused bytes before the doubles
// when `countFirst`, after them otherwise). Missing bytes keep the default curve's.
StoredDoubles readStoredDoubles(const QDSmartPtr<QDRiffPacker>& source, bool countFirst)
{
    constexpr size_t kDoublesBytes = sizeof(StoredDoubles::coordinates);
    constexpr size_t kPayloadBytes = kDoublesBytes + 8;
    // The coordinates take 2 x 16 x 8 = 256 bytes. With the count first they start at byte 8;
    // otherwise they start at byte 0 and the count sits at byte 256.
    const size_t doublesAt = countFirst ? 8 : 0;
    const size_t countAt = countFirst ? 0 : kDoublesBytes;

    StoredDoubles doubles = defaultDoubles();
    // The buffer is filled with the default curve before the stored bytes are laid over it, so a
    // payload cut off anywhere still yields a full set. With exactly 256 bytes in the later
    // layout, for instance, the coordinates come from the file and the count stays 2.
    uint8_t payload[kPayloadBytes] = {};
    std::memcpy(payload + doublesAt, doubles.coordinates, kDoublesBytes);
    std::memcpy(payload + countAt, &doubles.count, sizeof doubles.count);
    const int32_t length = source.isEmpty() ? 0 : source->getDataLength();
    if (length > 0)
        std::memcpy(payload, source->getConstData(), std::min(static_cast<size_t>(length), kPayloadBytes));
    std::memcpy(doubles.coordinates, payload + doublesAt, kDoublesBytes);
    std::memcpy(&doubles.count, payload + countAt, sizeof doubles.count);
    return doubles;
}

QDOpSignalShaper::Attributes fromDoubles(const StoredDoubles& doubles)
{
    // All 32 coordinates are converted whatever the count says, because the count is still
    // unchecked here. setAttributes brings both into range.
    QDOpSignalShaper::Attributes converted{};
    for (int32_t k = 0; k < 2 * QDOpSignalShaper::kMaxPoints; ++k)
        converted.codes[k] = toCode(doubles.coordinates[k]);
    converted.count = doubles.count;
    return converted;
}

} // namespace

QDOpSignalShaper::QDOpSignalShaper(QDRenderEngineAttributes* owner)
    : QDOperator(owner),
      block_(kDefaultCurve),
      distorter_(new QDSignalDistorter(1.0, QDSignalDistorter::kBreakpointCurve))
{
    // block_ already holds the default curve, but the distorter and breakpoints_ receive it only
    // through this call. Arming waits until curve and ports are in place.
    setAttributes(&kDefaultCurve);
    setOperatorPortCounts(1, 1);
    arm();
}

QDOpSignalShaper::QDOpSignalShaper(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk)
    : QDOperator(owner, chunk),
      block_(kDefaultCurve),
      distorter_(new QDSignalDistorter(1.0, QDSignalDistorter::kBreakpointCurve))
{
    // The comparison is unsigned, so a negative version would count as a very high one and take
    // the branch for the current layout.
    const uint32_t version = static_cast<uint32_t>(readStoredVersion(chunk, 104000));
    if (version < kFirstDoublesInAttrVersion) {
        const Attributes converted = fromDoubles(readStoredDoubles(chunk, true));
        setAttributes(&converted);
    } else if (version < kFirstCodesVersion) {
        // The chunk read here is the attribute child, not the operator chunk itself, and its
        // doubles come before the count.
        const Attributes converted =
            fromDoubles(readStoredDoubles(chunk->findChild(QDOperatorChunkIds::kAttributes, 0), false));
        setAttributes(&converted);
    } else {
        Attributes defaults = kDefaultCurve;
        applyAttributeChunk(chunk, &defaults, sizeof defaults);
    }
    setOperatorPortCounts(1, 1);
    arm();
}

// Written by hand because the distorter is held by a unique_ptr and cannot be copied. breakpoints_
// is not copied either; the call below derives it again from the codes.
QDOpSignalShaper::QDOpSignalShaper(const QDOpSignalShaper& other)
    : QDOperator(other),
      block_(other.block_),
      distorter_(new QDSignalDistorter(1.0, QDSignalDistorter::kBreakpointCurve)),
      driveControlLink_(other.driveControlLink_)
{
    setAttributes(&block_); // the new distorter learns the curve (and builds its table when active)
}

// Must happen in this destructor: by the time the base destructor runs, the distorter that a
// render step uses is already destroyed.
QDOpSignalShaper::~QDOpSignalShaper() { waitAndDisarm(); }

QDOpSignalShaper* QDOpSignalShaper::clone() const { return new QDOpSignalShaper(*this); }

const char* QDOpSignalShaper::getClassName() const { return "QDOpSignalShaper"; }

void QDOpSignalShaper::reset()
{
    driveControlLink_.clearValues();
    distorter_->reset();
}

uint32_t QDOpSignalShaper::getClassId() const { return QDOperatorClassIds::kSignalShaper; }

void QDOpSignalShaper::setActive(bool active)
{
    QDOperator::setActive(active);
    distorter_->setActive(active);
    if (active)
        bindControlTrack(driveControlLink_, 0);
}

void* QDOpSignalShaper::getAttributeBlock() { return &block_; }

int32_t QDOpSignalShaper::getAttributeBlockSize() const { return sizeof block_; }

QDSmartPtr<QDString> QDOpSignalShaper::getPortName(int32_t kind, int32_t index) const
{
    if (index == 0 && kind == QD_PORT_INPUT)
        return QDSmartPtr<QDString>(new QDString("Input (index) Signal"));
    if (index == 0 && kind == QD_PORT_OUTPUT)
        return QDSmartPtr<QDString>(new QDString("Distorted Output Signal"));
    return QDSmartPtr<QDString>();
}

const char* QDOpSignalShaper::getDisplayName() const { return "Signal Shaper"; }

const char* QDOpSignalShaper::getDescription() const { return "A signal distortortion curve mapper."; }

// Makes the block, the distorter and breakpoints_ agree. A null block keeps the current codes and
// only derives everything again.
void QDOpSignalShaper::setAttributes(const void* newBlock)
{
    if (newBlock != nullptr)
        std::memmove(&block_, newBlock, sizeof block_); // the block may be our own
    int32_t count = wrapIntToRange(block_.count, 2, kMaxPoints);
    distorter_->resetShape();
    // Pinning the end points comes before the points are handed over, so the curve spans the whole
    // input axis. A middle point at x 0 comes later than the first and replaces it: (0, 0), (0,
    // 100), (32767, 32767) ends as two points, (0, 100) and (32767, 32767).
    block_.codes[0] = 0;
    block_.codes[2 * (count - 1)] = 32767;
    for (int32_t i = 0; i < count; ++i) {
        int32_t& x = block_.codes[2 * i];
        int32_t& y = block_.codes[2 * i + 1];
        // Masking wraps and does not clamp: 32768 becomes 0, -1 becomes 32767 and 49150 becomes
        // 16382.
        x &= kCodeMask;
        y &= kCodeMask;
        distorter_->setBreakpoint(x * kCodeToUnit, y * kCodeToUnit);
    }
    // The distorter's envelope holds the points sorted by x, a repeated x replaced by the later point.
    count = std::min(distorter_->getBreakpointCount(), kMaxPoints);
    for (int32_t i = 0; i < count; ++i) {
        double x = 0.0;
        double y = 0.0;
        distorter_->getBreakpoint(i, &x, &y);
        breakpoints_[2 * i] = x;
        breakpoints_[2 * i + 1] = y;
        block_.codes[2 * i] = static_cast<int32_t>(x * 32767.0);
        block_.codes[2 * i + 1] = static_cast<int32_t>(y * 32767.0);
    }
    // May be lower than the count passed in, since repeated x values have merged. Codes beyond it
    // keep their old contents and are not part of the curve.
    block_.count = count;
    // Repeats the activation state after the shape has changed, so an active operator gets a table
    // for the new curve.
    distorter_->setActive(isActive());
}

void QDOpSignalShaper::render(int32_t inputCount, const double* const* inputs, int32_t outputCount,
                              double* const* outputs, int32_t sampleCount, const QDNodeExecDesc* execDesc)
{
    const QDOperatorRenderStep step(*this);
    if (!step.isEntered())
        return;
    if (outputCount >= 1 && sampleCount > 0) {
        double startGain = 1.0;
        double endGain = 1.0;
        // Without a bound control value the gain is 1 for the whole block. Otherwise the ramp runs
        // from the previous control value to the current one, and the track moves on even when no
        // input is connected, but not for a block without samples.
        if (driveControlLink_.source != nullptr) {
            driveControlLink_.advance();
            startGain = driveControlLink_.previous;
            endGain = driveControlLink_.current;
        }
        if (inputCount >= 1)
            distorter_->process(outputs[0], inputs[0], sampleCount, startGain, endGain);
        else
            std::fill(outputs[0], outputs[0] + sampleCount, 0.0);
    }
    QDOperator::render(inputCount, inputs, outputCount, outputs, sampleCount, execDesc);
}

int32_t QDOpSignalShaper::getParameterCount() const { return 1; }

const char* QDOpSignalShaper::getParameterName(int32_t index) const
{
    return index == kBreakpointsParameter ? "Breakpoints" : nullptr;
}

const char* QDOpSignalShaper::getParameterDescription(int32_t index) const
{
    return index == kBreakpointsParameter ? "Segment Breakpoint Editor" : nullptr;
}

int32_t QDOpSignalShaper::getParameterType(int32_t index) const
{
    return index == kBreakpointsParameter ? QD_PARAMETER_BREAKPOINTS : QD_PARAMETER_NONE;
}

int32_t QDOpSignalShaper::getEnumerationOptionCount(int32_t) const { return 0; }

// Hands out a pointer to the member array, not a copy. Passing null for points asks for the count
// alone; a wrong index gives 0 and leaves the pointer untouched.
int32_t QDOpSignalShaper::getBreakpointParameter(int32_t index, const double** points) const
{
    if (getParameterType(index) != QD_PARAMETER_BREAKPOINTS || block_.count < 0)
        return 0;
    if (points != nullptr)
        *points = breakpoints_;
    return block_.count;
}

QDResult QDOpSignalShaper::setBreakpointParameter(int32_t index, int32_t count, const double* points)
{
    if (index != kBreakpointsParameter || (count > 0 && points == nullptr))
        return QD_REJECTED;
    // Extra points are dropped before anything is written, as the block has room for 16 pairs. A
    // caller should read the curve back, because sorting and merging can change both order and
    // count.
    const int32_t n = std::min(count, kMaxPoints);
    for (int32_t k = 0; k < 2 * n; ++k)
        block_.codes[k] = toCode(points[k]);
    block_.count = n;
    setAttributes(&block_);
    return QD_OK;
}

QD_DEFINE_OPERATOR_FACTORY(QDOpSignalShaper)

} // namespace quendra
