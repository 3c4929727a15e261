/*
 * Resamples a borrowed buffer by stepping a fractional read position and blending the two samples
 * around it. setBuffer has to come before setLoopRange, since it replaces the loop with the whole
 * buffer. process works on local copies and stores the position once at the end, so successive
 * blocks join up.
 */
#include "QDResampleLooper.h"

#include <algorithm>
#include <cmath>

namespace quendra {

QDResampleLooper::QDResampleLooper() : loopRange_(0, 0, true) {}

QDResampleLooper::QDResampleLooper(const QDResampleLooper& other)
    : QDDspBase(other),
      playPosition_(other.playPosition_),
      buffer_(other.buffer_),
      length_(other.length_),
      loopRange_(other.loopRange_)
{}

void QDResampleLooper::reset() { playPosition_ = 0.0; }

void QDResampleLooper::setBuffer(const double* buffer, int32_t length)
{
    buffer_ = buffer;
    length_ = length;
    loopRange_ = QDIRange(0, std::max(length, 0), true);
}

void QDResampleLooper::setLoopRange(const QDIRange& range) { loopRange_ = range; }

void QDResampleLooper::process(double* output, int32_t count, double speed)
{
    if (count <= 0)
        return;
    if (buffer_ == nullptr || length_ <= 0 || speed == 0.0 || !std::isfinite(speed)) {
        std::fill(output, output + count, 0.0);
        return;
    }
    const double* buffer = buffer_;
    const int32_t length = length_;
    const double lengthD = length;
    const double loopStart = static_cast<double>(loopRange_.getStart());
    const double loopLength = static_cast<double>(loopRange_.getLength());
    const double loopEnd = loopStart + loopLength;
    const bool looping = loopLength > 0.0;
    double position = playPosition_;

    if (speed > 0.0) {
        for (int32_t i = 0; i < count; ++i) {
            // The negated test also catches NaN, so the cast below yields an index inside the
            // buffer.
            if (!(position >= 0.0 && position < lengthD))
                position = 0.0;
            const int32_t index = static_cast<int32_t>(position);
            const double f = position - index;
            const double right = (index + 1 < length) ? buffer[index + 1] : buffer[index];
            output[i] = (1.0 - f) * buffer[index] + f * right;
            position += speed;
            if (looping && position >= loopEnd) {
                // With a loop from 100 to 110 and speed 4, position 108 steps to 112, is 2 past
                // the end and continues at 102. fmod is needed only when the overshoot reaches a
                // whole loop.
                double past = position - loopStart - loopLength;
                if (past >= loopLength)
                    past = std::fmod(past, loopLength);
                position = loopStart + past;
            }
        }
    } else {
        for (int32_t i = 0; i < count; ++i) {
            if (!(position >= 0.0 && position < lengthD))
                position = lengthD - 1.0;
            // Mirrors the forward read by rounding up: position 5.25 gives index 6 and w 0.75, so
            // the output is 0.25 * buffer[6] + 0.75 * buffer[5].
            int32_t index = static_cast<int32_t>(position);
            if (index != position)
                ++index;
            const double w = index - position;
            const double here = (index < length) ? buffer[index] : buffer[length - 1];
            const double left = (index > 0) ? buffer[index - 1] : buffer[0];
            output[i] = (1.0 - w) * here + w * left;
            position += speed;
            if (looping && position < loopStart) {
                double before = loopStart - position;
                if (before > loopLength)
                    before = std::fmod(before, loopLength);
                position = loopEnd - before;
                // before is 0 when the step crossed whole loops exactly, and a tiny one can round
                // away; the loop end is exclusive, so the position goes to the start.
                if (position >= loopEnd)
                    position = loopStart;
            }
        }
    }
    playPosition_ = position;
}

} // namespace quendra
