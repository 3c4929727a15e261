/*
 * Draws two centred lines of text in a fixed 120 by 60 bubble that may stand above or below its
 * target.
 */
#include "QDGenotypeInfoBubble.h"

namespace quendra {

QDGenotypeInfoBubble::QDGenotypeInfoBubble()
{
    setAllowedPlacement(juce::BubbleComponent::above | juce::BubbleComponent::below);
}

void QDGenotypeInfoBubble::getContentSize(int& width, int& height)
{
    width = 120;
    height = 60;
}

void QDGenotypeInfoBubble::paintContent(juce::Graphics& g, int, int)
{
    // Both lines are 110 wide from x = 5, which leaves equal margins in the 120 width.
    g.drawText("Fitness: " + juce::String(fitnessTenths_) + "/10", 5, 5, 110, 20, juce::Justification::centred, true);
    g.drawText("Gene Count: " + juce::String(geneCount_), 5, 30, 110, 20, juce::Justification::centred, true);
}

} // namespace quendra
