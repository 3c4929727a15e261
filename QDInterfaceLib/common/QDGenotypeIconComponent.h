// QDGenotypeIconComponent: one genotype in the grid of a population display, a narrow tile whose
// horizontal stripes draw the genotype's 128-value profile. Rated genotypes are green and grow brighter
// and flatter with their rating; unrated ones are grey, unrated former parents yellow. It glides between
// grid positions, passes the mouse to its display and offers the selection's popup menu.
#pragma once

#include "QDSelfMovingComponent.h"

#include <array>
#include <cstdint>

namespace quendra {

class QDPopulationDisplayComponent;

class QDGenotypeIconComponent : public QDSelfMovingComponent {
public:
    static constexpr int kProfileSize = 128;
    // Ratings at or below this (the single-precision 0.001) count as unrated.
    static constexpr double kRatedThreshold = static_cast<double>(0.001f);

    QDGenotypeIconComponent(QDPopulationDisplayComponent* display, const int32_t* profile, int32_t unused,
                            int64_t genotypeId, int32_t geneCount);
    ~QDGenotypeIconComponent() override;

    int64_t getGenotypeId() const { return genotypeId_; }
    bool getParentFlag() const { return parentFlag_; }
    double getFitness() const { return fitness_; }
    int32_t getGeneCount() const { return geneCount_; }
    bool isSelected() const { return selected_; }
    void setParentFlag(bool flag);
    void setFitness(double fitness);
    void setSelected(bool selected);

    void mouseEnter(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    void resized() override {}

private:
    QDPopulationDisplayComponent* display_;
    int64_t genotypeId_;
    bool selected_ = false;
    double fitness_ = 0.0;
    int32_t geneCount_;
    std::array<int32_t, kProfileSize> profile_{};
    bool parentFlag_ = false;
};

} // namespace quendra
