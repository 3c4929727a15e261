/*
 * Copies a genotype's profile at construction and paints it as one stripe per pixel row, coloured
 * by rating and parent flag. The setters store their value and post a repaint command, so a change
 * shows once that message is handled. Mouse events go on to the display, which does the selecting,
 * auditioning and breeding; only the popup menu is built here.
 */
#include "QDGenotypeIconComponent.h"

#include "QDCommandIds.h"
#include "QDPlatformServices.h"
#include "QDPopulationDisplayComponent.h"

#include <algorithm>

namespace quendra {

namespace {

const juce::Colour kUnratedFrame(0xFF0000FFu);
const juce::Colour kParentDisc(0xFF626B00u);

} // namespace

// The profile must hold at least 128 values, which are copied; null leaves all of them zero. The
// display is kept as a plain pointer and the mouse handlers use it unchecked, so it must outlive
// the icon.
QDGenotypeIconComponent::QDGenotypeIconComponent(QDPopulationDisplayComponent* display, const int32_t* profile, int32_t,
                                                 int64_t genotypeId, int32_t geneCount)
    : display_(display), genotypeId_(genotypeId), geneCount_(geneCount)
{
    if (profile != nullptr)
        std::copy(profile, profile + kProfileSize, profile_.begin());
}

QDGenotypeIconComponent::~QDGenotypeIconComponent() = default;

void QDGenotypeIconComponent::setParentFlag(bool flag)
{
    parentFlag_ = flag;
    postCommandMessage(QDCommandIds::repaintView);
}

void QDGenotypeIconComponent::setFitness(double fitness)
{
    fitness_ = fitness;
    postCommandMessage(QDCommandIds::repaintView);
}

void QDGenotypeIconComponent::setSelected(bool selected)
{
    selected_ = selected;
    postCommandMessage(QDCommandIds::repaintView);
}

void QDGenotypeIconComponent::mouseEnter(const juce::MouseEvent& event) { display_->iconEntered(event, this); }

void QDGenotypeIconComponent::mouseExit(const juce::MouseEvent& event)
{
    // Leaving with Ctrl held hands the display a null genotype to audition, but not during
    // breeding. The bubble is hidden either way.
    if (event.mods.isCtrlDown() && !display_->isBreeding())
        display_->auditionGenotype(nullptr);
    display_->hideInfoBubble();
}

void QDGenotypeIconComponent::mouseDown(const juce::MouseEvent& event)
{
    if (!event.mods.isPopupMenu()) {
        display_->iconClicked(this, event);
        return;
    }
    // Read once before the menu opens; cut and delete are greyed out while breeding runs.
    const bool breeding = display_->isBreeding();
    juce::PopupMenu menu;
    menu.addItem(1, "save selection as patches", selected_);
    menu.addItem(2, "cut", selected_ && !breeding);
    menu.addItem(3, "copy", selected_);
    menu.addItem(4, "delete", selected_ && !breeding);
    switch (QDPlatformServices::get().showMenu(menu)) {
    case 1:
        display_->saveSelectionAsPatches();
        break;
    case 2:
        display_->cutSelection();
        break;
    case 3:
        display_->copySelection();
        break;
    case 4:
        // The display receives this icon itself, so nothing after the call may touch a member.
        display_->deleteIconGenotype(this);
        break;
    default:
        break;
    }
}

void QDGenotypeIconComponent::mouseDrag(const juce::MouseEvent& event)
{
    display_->mouseDrag(event.getEventRelativeTo(display_));
}

void QDGenotypeIconComponent::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const bool rated = fitness_ > kRatedThreshold;
    float level = 0.25f;
    int redWeight = 1;
    int blueWeight = 1;
    if (rated) {
        // A rating above 1 is clamped, as a level over 1 would give the profile a negative weight
        // below.
        level = std::clamp(static_cast<float>(fitness_), 0.0f, 1.0f);
        redWeight = 0;
        blueWeight = 0;
    } else if (parentFlag_) {
        g.setColour(kParentDisc);
        g.fillEllipse(0.1f * static_cast<float>(w), 0.5f * static_cast<float>(h) - 0.4f * static_cast<float>(w),
                      0.8f * static_cast<float>(w), 0.8f * static_cast<float>(w));
        blueWeight = 0;
    }
    const auto base = static_cast<unsigned>(level * 255.0f);
    // Spreads the 128 values over the height: at 64 pixels every second value is drawn, at 256
    // each value fills two rows.
    const double indexStep = h > 0 ? static_cast<double>(kProfileSize) / h : 0.0;
    double index = 0.0;
    for (int y = 0; y < h; ++y, index += indexStep) {
        const int value = profile_[static_cast<size_t>(std::clamp(static_cast<int>(index), 0, kProfileSize - 1))];
        // The level lifts the stripe and shrinks the profile's share: value 200 at rating 0.5
        // gives 100 + 127 = 227, while rating 1 gives 255 in every row.
        const auto c =
            static_cast<unsigned>(static_cast<float>(value % 255) * (1.0f - level) + static_cast<float>(base));
        g.setColour(juce::Colour(static_cast<juce::uint8>(c * static_cast<unsigned>(redWeight)),
                                 static_cast<juce::uint8>(c),
                                 static_cast<juce::uint8>(c * static_cast<unsigned>(blueWeight))));
        g.drawLine(0.0f, static_cast<float>(y) + 0.5f, static_cast<float>(w), static_cast<float>(y) + 0.5f);
    }
    // The frame's green is 192 at rating 0.5; rating 1 would reach 256 and is held at 255.
    if (rated)
        g.setColour(juce::Colour(static_cast<juce::uint8>(0),
                                 static_cast<juce::uint8>(std::min(255, 128 + static_cast<int>(fitness_ * 128.0))),
                                 static_cast<juce::uint8>(0)));
    else
        g.setColour(kUnratedFrame);
    g.drawRect(0, 0, w, h, 2);
}

} // namespace quendra
