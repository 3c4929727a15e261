// QDGenotypeInfoBubble: the speech bubble a population display shows over the icon under the mouse,
// with the genotype's rating in tenths and its gene count.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quendra {

class QDGenotypeInfoBubble : public juce::BubbleComponent {
public:
    QDGenotypeInfoBubble();

    void setFitnessTenths(int tenths) { fitnessTenths_ = tenths; }
    void setGeneCount(int count) { geneCount_ = count; }
    int getFitnessTenths() const { return fitnessTenths_; }
    int getGeneCount() const { return geneCount_; }

    void getContentSize(int& width, int& height) override;
    void paintContent(juce::Graphics& g, int width, int height) override;

private:
    int fitnessTenths_ = 0;
    int geneCount_ = 0;
};

} // namespace quendra
