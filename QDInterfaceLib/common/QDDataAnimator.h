// A small view of a live audio signal. The audio thread hands blocks of 64-bit reals to `writeData`,
// which parks them in the feed's byte ring (QDDataAnimatorFeed explains the hand-over and why freeing
// is safe); every interval the timer passes what has arrived to the concrete view's `pushData` on the
// message thread, which turns it into a picture. A view never takes mouse clicks and is not opaque,
// so the strip beneath it shows through and gets the clicks.
//
// Installing a view: construct; setBufferSize (true); show and add it; setRunning (true); attach its
// feed to the audio side's QDDataAnimatorLink; lay it out. Removing it: detach (or just delete it: the
// feed detaches itself), setBufferSize (false), remove and delete.
#pragma once

#include "QDDataAnimatorFeed.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace quendra {

class QDDataAnimator : public juce::Component, public juce::Timer {
public:
    // A view ticking every intervalMs, its ring sized for that interval, without storage.
    explicit QDDataAnimator(int32_t intervalMs);
    ~QDDataAnimator() override;

    // Stops the view, waits for writers and frees the ring; with the flag allocates it again.
    // Views that keep a picture reset it too.
    virtual void setBufferSize(bool allocate);
    // Message thread: the bytes that arrived since the last tick (possibly none) as 64-bit reals;
    // views use the whole samples, byteCount / 8.
    virtual void pushData(const double* samples, uint32_t byteCount) = 0;
    // Starts or stops the timer; stopping also stops the feed and waits for writers.
    virtual void setRunning(bool run);

    // Audio thread: copies what fits of the block into the ring.
    void writeData(const void* data, int32_t byteCount) { feed_.writeData(data, byteCount); }

    QDDataAnimatorFeed& getFeed() { return feed_; }
    int32_t getInterval() const { return interval_; }

    void mouseDown(const juce::MouseEvent&) override {}
    void paint(juce::Graphics&) override {}
    void resized() override {}
    void timerCallback() override;

    // The first rising zero crossing: the smallest k from 1 on with x[k-1] <= 0 and x[k] > 0, or n
    // when there is none (so n - k samples are available from it).
    static int32_t findRisingZeroCrossing(const double* x, int32_t n);

protected:
    // A coordinate for a path or a line: NaN stays NaN (callers leave such points out), anything
    // else is kept within a range graphics can draw, so huge samples draw off the edge.
    static float toCoordinate(double value);

private:
    const int32_t interval_;
    QDDataAnimatorFeed feed_;
};

} // namespace quendra
