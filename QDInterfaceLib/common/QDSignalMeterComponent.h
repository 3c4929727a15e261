// A small level meter: a picture bar that rises with a held peak (style 1) or a lamp running from
// green through yellow to red with the loudest level since the last repaint (style 2). Levels are
// pushed from any thread (QDSignalMeterLevels keeps them without locks) or polled by the meter's own
// timer from a level callback; the meter repaints through a command message to itself, so the audio
// side never touches the interface.
#pragma once

#include "QDFRange.h"
#include "QDSignalMeterLevels.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace quendra {

class QDSignalMeterComponent : public juce::Component, public juce::Timer {
public:
    enum Style : int32_t { pictureBar = 1, colourLamp = 2 };
    using LevelCallback = double (*)(void* user, int32_t a, int32_t b, int32_t c, int32_t d);
    static constexpr int32_t kPictureImageIndex = 4;

    // Starts the timer with the interval at once.
    QDSignalMeterComponent(int32_t intervalMs, int32_t style, double highThreshold, double peakDecay,
                           const QDFRange& valueRange, double midThreshold);
    ~QDSignalMeterComponent() override;

    // Any thread: see QDSignalMeterLevels::push.
    bool pushLevel(double level) { return levels_.push(level); }
    // The polled source (null for none) and its first three arguments; the fourth is 0.
    void setLevelCallback(LevelCallback callback, void* user, int32_t a, int32_t b, int32_t c);
    // 0 starts the timer, 1 stops it, anything else does nothing.
    void setTimerState(uint8_t code);

    double getCurrentLevel() const { return levels_.getCurrentLevel(); }
    double getPeakHoldLevel() const { return levels_.getPeakHoldLevel(); }
    bool isDirty() const { return levels_.isDirty(); }
    // The lamp's colour for a level (style 2).
    juce::Colour lampColour(double level) const;

    void paint(juce::Graphics& g) override;
    void resized() override {}
    void handleCommandMessage(int commandId) override;
    void timerCallback() override;

private:
    int32_t style_;
    int32_t interval_;
    QDSignalMeterLevels levels_;
    double midThreshold_;
    double highThreshold_;
    double peakDecay_;
    QDFRange valueRange_;
    LevelCallback callback_ = nullptr;
    void* user_ = nullptr;
    int32_t arguments_[4] = {};
    juce::Image picture_;
};

} // namespace quendra
