/*
 * Draws a rounded panel with two logos that take different routes: a shared bitmap shown by a
 * child component, and an optional vector drawable rasterised into a cached image. Both a new logo
 * and a resize go through renderLogo, so painting only copies the cache. A look-and-feel change
 * recolours that cache in place instead of rendering the drawable again.
 */
#include "QDTitleStripComponent.h"

#include "QDDrawableRendering.h"
#include "QDInterfaceLibGlobals.h"
#include "QDLookAndFeel.h"

namespace quendra {

namespace {

constexpr int kLogoImageIndex = 2;

// The highlight colour moved, as little as needed, away from the panel colour in luminance.
juce::Colour logoColour(const juce::Component& strip, float minLuminosityDiff)
{
    return strip.findColour(QDLookAndFeel::panelBackgroundUpperColorId)
        .contrasting(strip.findColour(QDLookAndFeel::highlightEdgeColorId), minLuminosityDiff);
}

} // namespace

QDTitleStripComponent::QDTitleStripComponent()
{
    // Without a stretch flag the image keeps its proportions, and spare room falls to its left and
    // below it.
    logoImage_.setImagePlacement(juce::RectanglePlacement::xRight | juce::RectanglePlacement::yTop);
    addAndMakeVisible(logoImage_);
    const juce::Image image = QDInterfaceLibGlobals::getInstance()->getImage(kLogoImageIndex);
    logoImage_.setImage(image);
    logoImageWidth_ = image.getWidth();
}

QDTitleStripComponent::~QDTitleStripComponent() = default;

void QDTitleStripComponent::setLogo(const juce::Drawable* drawable)
{
    logo_ = drawable != nullptr ? drawable->createCopy() : nullptr;
    renderLogo();
    repaint();
}

void QDTitleStripComponent::renderLogo()
{
    if (logo_ == nullptr) {
        renderedLogo_ = juce::Image();
        return;
    }
    // The size is truncated to whole pixels: a strip of 101 by 40 gives 66 by 28.
    renderedLogo_ = renderDrawableInColor(logo_.get(), static_cast<int>(0.66 * getWidth()),
                                          getHeight() - 2 * kRenderedLogoOffset, logoColour(*this, 0.7f));
}

void QDTitleStripComponent::resized()
{
    // Right-aligned at the bitmap's own width: a 600 wide strip and a 100 wide image give x = 496.
    logoImage_.setBounds(getWidth() - logoImageWidth_ - kLogoImageInset, kLogoImageInset, logoImageWidth_,
                         getHeight() - 2 * kLogoImageInset);
    renderLogo();
}

void QDTitleStripComponent::lookAndFeelChanged() { recolourKeepingAlpha(renderedLogo_, logoColour(*this, 0.3f)); }

void QDTitleStripComponent::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour(findColour(QDLookAndFeel::panelBackgroundUpperColorId));
    g.fillRoundedRectangle(bounds, kCornerSize);
    g.setColour(findColour(QDLookAndFeel::highlightEdgeColorId));
    g.drawRoundedRectangle(bounds, kCornerSize, kOutlineWidth);
    if (renderedLogo_.isValid())
        g.drawImageAt(renderedLogo_, kRenderedLogoOffset, kRenderedLogoOffset);
}

} // namespace quendra
