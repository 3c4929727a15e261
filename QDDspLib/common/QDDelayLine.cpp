/*
 * Delays a signal through a ring buffer and fades between two read positions when the delay
 * changes. A line gives silence until setMaxLength sets the ring length; setDelay then places the
 * read position behind the write position and starts a fade. While fading, process mixes both read
 * positions sample by sample; otherwise it picks a block copy or a per-sample loop. These paths
 * share the positions, and writtenLength_ marks how much storage may be non-zero, so clearing and
 * copying can stop there.
 */
#include "QDDelayLine.h"

#include <algorithm>
#include <cstring>

#include "QDMath.h"

namespace quendra {

namespace {

// One step per fade sample: the gain runs from 0 to 255/256 over the 256 samples, and the step is
// exact in binary, so no rounding error builds up.
constexpr double kCrossFadeStep = 0.00390625; // 1 / 256

// Wraps on equality alone, so a position must already lie inside the ring; one past the end would
// keep growing and leave the storage.
inline int32_t advance(int32_t position, int32_t length) { return (++position == length) ? 0 : position; }

} // namespace

QDDelayLine::QDDelayLine(int32_t capacity)
    : capacity_(std::max(capacity, kMinimumLength)), storage_(static_cast<size_t>(capacity_))
{}

QDDelayLine::QDDelayLine(const QDDelayLine& other)
    : QDDspBase(other),
      capacity_(other.capacity_),
      ringLength_(other.ringLength_),
      delay_(other.delay_),
      previousReadPosition_(other.previousReadPosition_),
      readPosition_(other.readPosition_),
      crossFadeSamplesLeft_(other.crossFadeSamplesLeft_),
      crossFadeGain_(other.crossFadeGain_),
      storage_(static_cast<size_t>(other.capacity_)),
      writtenLength_(other.writtenLength_),
      writePosition_(other.writePosition_),
      crossFading_(other.crossFading_),
      pendingDelay_(other.pendingDelay_)
{
    // The samples past writtenLength_ need no copy because the new storage already reads zero
    // there.
    std::memcpy(storage_.get(), other.storage_.get(), sizeof(double) * static_cast<size_t>(writtenLength_));
}

// Storage given back keeps its zeroed remainder for the next line of the same capacity.
QDDelayLine::~QDDelayLine() { storage_.recycle(static_cast<size_t>(writtenLength_)); }

void QDDelayLine::clearStorage(int32_t length)
{
    // Only processing writes the storage, and only inside the ring: past writtenLength_ it reads zero.
    const int32_t cleared = std::min(length, writtenLength_);
    std::memset(storage_.get(), 0, sizeof(double) * static_cast<size_t>(cleared));
    // The mark drops to 0 once all written samples are cleared. After a ring shrinks from 1000 to
    // 100, a reset clears 100 samples and the mark must stay, since 100 to 999 may still hold old
    // audio.
    if (cleared == writtenLength_)
        writtenLength_ = 0;
}

void QDDelayLine::restartPositions()
{
    writePosition_ = 0;
    readPosition_ = 1;
    previousReadPosition_ = 1;
    delay_ = ringLength_;
    crossFading_ = false;
    crossFadeSamplesLeft_ = 0;
}

void QDDelayLine::reset()
{
    clearStorage(ringLength_);
    restartPositions();
}

void QDDelayLine::setMaxLength(bool clear, int32_t length)
{
    pendingDelay_ = -1.0;
    ringLength_ = std::min(std::max(length, kMinimumLength), capacity_);
    if (clear)
        clearStorage(capacity_);
    const int32_t ring = ringLength_;
    // The previous read position counts only during a fade, as it is not read otherwise. Positions
    // that still fit are kept, so changing the length without clearing continues from the stored
    // audio.
    if (writePosition_ >= ring || readPosition_ >= ring || (crossFading_ && previousReadPosition_ >= ring)) {
        restartPositions();
    } else {
        // Keep the delay in step with the positions, which decide what the output really is.
        delay_ = writePosition_ - readPosition_;
        if (delay_ < 0)
            delay_ += ring;
    }
}

void QDDelayLine::setDelay(double fraction)
{
    const int32_t ring = ringLength_;
    if (ring < kMinimumLength)
        return; // no ring yet
    fraction = clampToRange(fraction, 0.0, 1.0);
    // The running fade is not restarted, which would make the output jump. A later request
    // overwrites a waiting one, so the last wins.
    if (crossFading_) {
        pendingDelay_ = fraction;
        return;
    }
    previousReadPosition_ = readPosition_;
    crossFading_ = true;
    // Rounds up to whole samples: a ring of 1000 and a fraction of 0.2505 give 250.5, which
    // becomes 251.
    const double samples = ring * fraction;
    int32_t d = static_cast<int32_t>(samples);
    if (static_cast<double>(d) != samples)
        ++d;
    // A whole ring behind the write position is the write position itself: at most L - 1.
    d = std::min(std::max(d, 1), ring - 1);
    delay_ = d;
    readPosition_ = writePosition_ - d;
    if (readPosition_ < 0)
        readPosition_ += ring;
    crossFadeSamplesLeft_ = kCrossFadeSamples;
    crossFadeGain_ = 0.0;
}

void QDDelayLine::process(int32_t count, const double* source, double* destination)
{
    if (count <= 0)
        return;
    if (ringLength_ < kMinimumLength) {
        std::memset(destination, 0, sizeof(double) * static_cast<size_t>(count));
        return;
    }
    // The block is written from the write position on, wrapping at the ring's end.
    writtenLength_ = std::max(writtenLength_, std::min(ringLength_, writePosition_ + count));

    // Each input sample is stored before its output is written, so this loop also works in place.
    // It stops at the end of the block or of the fade, whichever comes first, and the saved gain
    // and count let a fade span several calls.
    if (crossFading_) {
        const int32_t ring = ringLength_;
        double* storage = storage_.get();
        int32_t write = writePosition_;
        int32_t read = readPosition_;
        int32_t previousRead = previousReadPosition_;
        double gain = crossFadeGain_;
        int32_t left = crossFadeSamplesLeft_;
        int32_t i = 0;
        while (i < count) {
            storage[write] = source[i];
            write = advance(write, ring);
            destination[i] = storage[read] * gain + (1.0 - gain) * storage[previousRead];
            read = advance(read, ring);
            previousRead = advance(previousRead, ring);
            gain += kCrossFadeStep;
            ++i;
            if (--left <= 0)
                break;
        }
        writePosition_ = write;
        readPosition_ = read;
        previousReadPosition_ = previousRead;
        crossFadeGain_ = gain;
        crossFadeSamplesLeft_ = left;
        if (left <= 0) {
            crossFading_ = false;
            // The rest of the block needs just the new read position, which now carries the full
            // gain.
            processPerSample(count - i, source + i, destination + i);
            // Applied after the remaining samples, so the next fade starts with the next call.
            // Clearing the request first keeps it from being applied again when that fade ends.
            if (pendingDelay_ >= 0.0) {
                const double pending = pendingDelay_;
                pendingDelay_ = -1.0;
                setDelay(pending);
            }
        }
        return;
    }

    // A delay of 400 with 128 samples takes the block path (256 fits), a delay of 200 does not.
    // In-place calls are excluded because the block path fills the destination before it stores
    // the source. The 64-bit product cannot overflow.
    if (delay_ >= 2 * static_cast<int64_t>(count) && source != destination)
        processBlock(count, source, destination);
    else
        processPerSample(count, source, destination);
}

void QDDelayLine::processPerSample(int32_t count, const double* source, double* destination)
{
    const int32_t ring = ringLength_;
    double* storage = storage_.get();
    int32_t write = writePosition_;
    int32_t read = readPosition_;
    for (int32_t i = 0; i < count; ++i) {
        storage[write] = source[i];
        write = advance(write, ring);
        destination[i] = storage[read];
        read = advance(read, ring);
    }
    writePosition_ = write;
    readPosition_ = read;
}

// Reading must come first: with a ring of 10, a delay of 8 and 4 samples, writing at 0 to 3 would
// overwrite slots 2 and 3 before they are read from 2 to 5.
void QDDelayLine::processBlock(int32_t count, const double* source, double* destination)
{
    // Only reached with count <= delay / 2 < ring length, so each side wraps at most once.
    const int32_t ring = ringLength_;
    const int32_t read = readPosition_;
    const int32_t readFirst = std::min(count, ring - read);
    std::memcpy(destination, storage_.get() + read, sizeof(double) * static_cast<size_t>(readFirst));
    std::memcpy(destination + readFirst, storage_.get(), sizeof(double) * static_cast<size_t>(count - readFirst));
    readPosition_ = (read + count) % ring;

    const int32_t write = writePosition_;
    const int32_t writeFirst = std::min(count, ring - write);
    std::memcpy(storage_.get() + write, source, sizeof(double) * static_cast<size_t>(writeFirst));
    std::memcpy(storage_.get(), source + writeFirst, sizeof(double) * static_cast<size_t>(count - writeFirst));
    writePosition_ = (write + count) % ring;
}

} // namespace quendra
