// A text overlay that fades out: showMessage shows the text at full colour and then lowers its alpha
// every 20 ms until the duration has passed, when the alert hides itself. The font height is the
// largest (up to the alert's height) at which the text fits the alert's width on one line. The
// overlay never takes mouse clicks; they reach what lies under it.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quendra {

class QDFadingTextAlert : public juce::Component {
public:
    static constexpr int kFadeStepMs = 20;

    QDFadingTextAlert();
    ~QDFadingTextAlert() override;

    void showMessage(const juce::String& text, juce::Colour colour, int durationMs);
    // Ends the message at once.
    void hideMessage();

    bool hitTest(int x, int y) override;
    void paint(juce::Graphics& g) override;
    void handleCommandMessage(int commandId) override;

    const juce::String& getText() const { return text_; }
    juce::Colour getColour() const { return colour_; }
    const juce::Font& getFont() const { return font_; }
    int getRemainingMs() const { return remaining_; }
    bool isFading() const { return fadeTimer_.isTimerRunning(); }
    // One fade step, as the timer runs it.
    void fadeStep();

    // The fade timer: calls back into its alert.
    class qd_fade_timer : public juce::Timer {
    public:
        explicit qd_fade_timer(QDFadingTextAlert& alert) : alert_(alert) {}
        void timerCallback() override { alert_.fadeStep(); }

    private:
        QDFadingTextAlert& alert_;
    };

private:
    juce::String text_;
    juce::Font font_;
    juce::Colour colour_;
    int duration_ = 0;
    int remaining_ = 0;
    qd_fade_timer fadeTimer_{*this};
};

} // namespace quendra
