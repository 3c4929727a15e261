// A JUCE timer that calls a plain function with a user pointer on each tick, so an owner can time a
// step without deriving a timer class of its own. Without a callback it ticks silently. The owner starts
// and stops it with JUCE's Timer calls; ticks arrive on the message thread.
#pragma once

#include <juce_events/juce_events.h>

namespace quendra {

class QDTimer : public juce::Timer {
public:
    using Callback = int (*)(void* user);

    QDTimer() = default;
    ~QDTimer() override;

    void setCallback(Callback callback, void* user);
    void timerCallback() override;

private:
    Callback callback_ = nullptr;
    void* user_ = nullptr;
};

} // namespace quendra
