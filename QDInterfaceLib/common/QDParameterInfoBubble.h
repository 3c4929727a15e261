// The small bubble the patch view owns and the editor fills with a parameter's name (title) and
// description (text); it may sit above or below the thing it points at.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quendra {

class QDParameterInfoBubble : public juce::BubbleComponent {
public:
    static constexpr int kContentWidth = 250;
    static constexpr int kContentHeight = 90;

    QDParameterInfoBubble();
    ~QDParameterInfoBubble() override;

    void setTitle(const juce::String& title) { title_ = title; }
    void setText(const juce::String& text) { text_ = text; }
    const juce::String& getTitle() const { return title_; }
    const juce::String& getText() const { return text_; }

    void getContentSize(int& width, int& height) override;
    void paintContent(juce::Graphics& g, int width, int height) override;

private:
    juce::String title_;
    juce::String text_;
};

} // namespace quendra
