/*
 * Draws a signal level and refreshes it from a timer. Pushed or polled levels collect in levels_;
 * the timer turns a change into a posted command, the command becomes a repaint, and paint clears
 * the dirty flag. While that flag is set, the timer neither polls nor decays the peak.
 */
#include "QDSignalMeterComponent.h"

#include "QDCommandIds.h"
#include "QDInterfaceLibGlobals.h"
#include "QDMath.h"

#include <algorithm>
#include <cmath>

namespace quendra {

namespace {

// Limiting comes before the narrowing, since 256 cast to eight bits would wrap to 0.
juce::uint8 component(double value) { return static_cast<juce::uint8>(std::clamp(qdTruncToInt32(value), 0, 255)); }

} // namespace

QDSignalMeterComponent::QDSignalMeterComponent(int32_t intervalMs, int32_t style, double highThreshold,
                                               double peakDecay, const QDFRange& valueRange, double midThreshold)
    : style_(style),
      interval_(intervalMs),
      midThreshold_(midThreshold),
      highThreshold_(highThreshold),
      peakDecay_(peakDecay),
      valueRange_(valueRange),
      picture_(QDInterfaceLibGlobals::getInstance()->getImage(kPictureImageIndex))
{
    startTimer(interval_);
}

QDSignalMeterComponent::~QDSignalMeterComponent()
{
    // Stopped first, so no tick can poll the callback while the members go away.
    stopTimer();
    picture_ = juce::Image();
}

void QDSignalMeterComponent::setLevelCallback(LevelCallback callback, void* user, int32_t a, int32_t b, int32_t c)
{
    callback_ = callback;
    user_ = user;
    arguments_[0] = a;
    arguments_[1] = b;
    arguments_[2] = c;
    arguments_[3] = 0;
}

void QDSignalMeterComponent::setTimerState(uint8_t code)
{
    if (code == 0)
        startTimer(interval_);
    else if (code == 1)
        stopTimer();
}

void QDSignalMeterComponent::timerCallback()
{
    if (levels_.isDirty()) {
        postCommandMessage(QDCommandIds::repaintView);
        return;
    }
    if (callback_ == nullptr)
        return;
    // Decay comes before the push so that the new level meets the lowered peak: held 1.0 with
    // decay 0.5 falls to 0.5, and a level of 0.75 then becomes the peak.
    const double held = levels_.decayPeakHold(peakDecay_);
    const double level = callback_(user_, arguments_[0], arguments_[1], arguments_[2], arguments_[3]);
    if (levels_.push(level))
        postCommandMessage(QDCommandIds::repaintView);
    // Catches a peak that only decayed, which push does not report; a peak resting at 0 stays
    // equal and posts nothing.
    if (levels_.getPeakHoldLevel() != held)
        postCommandMessage(QDCommandIds::repaintView);
}

void QDSignalMeterComponent::handleCommandMessage(int commandId)
{
    if (commandId == QDCommandIds::repaintView)
        repaint();
}

juce::Colour QDSignalMeterComponent::lampColour(double c) const
{
    const double m = midThreshold_;
    const double h = highThreshold_;
    const double e = valueRange_.minimum + valueRange_.span;
    if (c > h)
        return juce::Colour(component(128.0 + 128.0 * (c - h) / (e - h)), 0, 0);
    if (c > m) {
        const juce::uint8 value = component(128.0 + 128.0 * (c - m) / (h - m));
        return juce::Colour(value, value, 0);
    }
    return juce::Colour(0, component(255.0 * c / m), 0);
}

void QDSignalMeterComponent::paint(juce::Graphics& g)
{
    const int width = getWidth();
    const int height = getHeight();
    if (style_ == colourLamp) {
        g.setColour(lampColour(levels_.getCurrentLevel()));
        g.fillRect(0, 0, width, height);
    } else {
        g.fillAll(juce::Colours::black);
        const double peak = levels_.getPeakHoldLevel();
        const double shown = std::min(peak, 1.0);
        const double hidden = std::max(1.0 - peak, 0.0);
        if (picture_.isValid()) {
            const int pictureHeight = picture_.getHeight();
            // The picture is uncovered from its bottom edge: with peak 0.25, a picture 40 high and
            // a meter 100 high, source rows 30 to 39 fill meter rows 75 to 99.
            const int sourceHeight = qdTruncToInt32(pictureHeight * shown);
            const int destinationHeight = qdTruncToInt32(height * shown);
            if (sourceHeight > 0 && destinationHeight > 0)
                g.drawImage(picture_, 0, qdTruncToInt32(height * hidden), width, destinationHeight, 0,
                            qdTruncToInt32(pictureHeight * hidden), picture_.getWidth(), sourceHeight);
        }
    }
    levels_.markPainted();
}

} // namespace quendra
