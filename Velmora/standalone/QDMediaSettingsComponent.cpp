/*
 * Builds six labelled combo boxes from one table and passes both refills and user changes to the
 * device manager, which works on the choice copied at construction.
 */
#include "QDMediaSettingsComponent.h"

namespace quendra {

namespace {

struct Row {
    const char* labelText;
    const char* boxName;
    juce::Rectangle<int> labelBounds;
    juce::Rectangle<int> boxBounds;
};

// The order must match the Box enum, because one index picks the row, the label and the box. The
// lowest row ends at 130 + 20 = 150 and the boxes at 155 + 250 = 405, so a panel smaller than 405
// by 150 cuts them off.
const Row kRows[QDMediaSettingsComponent::kBoxCount] = {
    {"Audio Input Device", "Audio Input Device", {5, 5, 135, 20}, {155, 5, 250, 20}},
    {"Channel Count", "Channel Count", {20, 30, 120, 20}, {155, 30, 250, 20}},
    {"Input Audio Frame Rate", "Frame Rates", {5, 55, 135, 20}, {155, 55, 250, 20}},
    {"Audio Output Device", "Audio Output Device", {5, 80, 135, 20}, {155, 80, 250, 20}},
    {"Channel Count", "Channel Count", {20, 105, 120, 20}, {155, 105, 250, 20}},
    {"Output Audio Frame Rate", "Output Audio Frame Rate", {5, 130, 135, 20}, {155, 130, 250, 20}},
};

} // namespace

// The boxes are created empty here; refresh() has to run before they show the choice.
QDMediaSettingsComponent::QDMediaSettingsComponent(QDAppMediaDeviceManager& manager)
    : manager_(manager), choice_(manager.getDeviceChoice())
{
    // Input labels, input boxes, output labels, output boxes.
    for (const int side : {0, 3}) {
        // Side 0 covers rows 0 to 2 and side 3 covers rows 3 to 5.
        for (int i = side; i < side + 3; ++i) {
            labels_[i] = std::make_unique<juce::Label>(kRows[i].labelText, kRows[i].labelText);
            addAndMakeVisible(*labels_[i]);
            labels_[i]->addListener(this);
        }
        for (int i = side; i < side + 3; ++i) {
            boxes_[i] = std::make_unique<juce::ComboBox>(kRows[i].boxName);
            addAndMakeVisible(*boxes_[i]);
            boxes_[i]->addListener(this);
        }
    }
}

QDMediaSettingsComponent::~QDMediaSettingsComponent() = default;

void QDMediaSettingsComponent::resized()
{
    for (int i = 0; i < kBoxCount; ++i) {
        labels_[i]->setBounds(kRows[i].labelBounds);
        boxes_[i]->setBounds(kRows[i].boxBounds);
    }
}

void QDMediaSettingsComponent::comboBoxChanged(juce::ComboBox* box) { manager_.updateSettingsControls(*this, box); }

void QDMediaSettingsComponent::refresh() { manager_.updateSettingsControls(*this, nullptr); }

} // namespace quendra
