/*
 * Gives a parameter bubble a fixed size and draws its title on one fitted line, with the
 * description wrapped below it from a baseline at y = 30.
 */
#include "QDParameterInfoBubble.h"

namespace quendra {

QDParameterInfoBubble::QDParameterInfoBubble()
{
    setAllowedPlacement(juce::BubbleComponent::above | juce::BubbleComponent::below);
}

QDParameterInfoBubble::~QDParameterInfoBubble() = default;

void QDParameterInfoBubble::getContentSize(int& width, int& height)
{
    width = kContentWidth;
    height = kContentHeight;
}

void QDParameterInfoBubble::paintContent(juce::Graphics& g, int /*width*/, int /*height*/)
{
    g.drawFittedText(title_, 5, 5, 110, 20, juce::Justification::centredLeft, 1);
    g.drawMultiLineText(text_, 8, 30, kContentWidth);
}

} // namespace quendra
