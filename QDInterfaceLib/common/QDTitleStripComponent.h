// The strip across the top of the main component: a rounded panel with the product logo image at its top
// right and, when the shell gives one, a vector logo rendered in one colour at its left.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace quendra {

class QDTitleStripComponent : public juce::Component {
public:
    // Gap between the strip's edges and the logo image, and where the rendered logo is drawn.
    static constexpr int kLogoImageInset = 4;
    static constexpr int kRenderedLogoOffset = 6;
    static constexpr float kCornerSize = 10.0f;
    static constexpr float kOutlineWidth = 2.0f;

    QDTitleStripComponent();
    ~QDTitleStripComponent() override;

    // Keeps a copy of the drawable (null removes the logo) and renders it at the strip's size.
    void setLogo(const juce::Drawable* drawable);

    void lookAndFeelChanged() override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    const juce::Image& getRenderedLogo() const { return renderedLogo_; }
    const juce::ImageComponent& getLogoImageComponent() const { return logoImage_; }

private:
    void renderLogo();

    juce::ImageComponent logoImage_;
    int logoImageWidth_ = 0;
    std::unique_ptr<juce::Drawable> logo_;
    juce::Image renderedLogo_;
};

} // namespace quendra
