// A blur that also brightens: a Gaussian kernel of the radius, normalised and then scaled by the
// radius, so the default radius 2 doubles the light and turns the blur into a glow around shapes.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quendra {

class QDBlurEffect : public juce::ImageEffectFilter {
public:
    static constexpr float kDefaultRadius = 2.0f;

    QDBlurEffect();
    ~QDBlurEffect() override;

    void setRadius(float radius) { radius_ = radius; }
    float getRadius() const { return radius_; }
    // The kernel size for a scale: round(radius x scale x 2), at least 1.
    int kernelSize(float scaleFactor) const;

    // Draws the blurred source at the origin at full opacity (the alpha argument is not used).
    void applyEffect(juce::Image& sourceImage, juce::Graphics& destContext, float scaleFactor, float alpha) override;

private:
    float radius_ = kDefaultRadius;
};

} // namespace quendra
