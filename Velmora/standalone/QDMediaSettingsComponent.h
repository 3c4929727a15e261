// The panel of the device settings dialog: input and output device, channel count and frame rate, each
// a labelled combo box. The boxes edit the panel's own copy of the device manager's choice, which the
// manager takes over only when the dialog's "Apply" or "OK" is pressed; the manager fills the boxes and
// follows their changes (QDAppMediaDeviceManager::updateSettingsControls).
#pragma once

#include "QDAppMediaDeviceManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace quendra {

class QDMediaSettingsComponent : public juce::Component,
                                 public juce::Button::Listener,
                                 public juce::ComboBox::Listener,
                                 public juce::Label::Listener {
public:
    enum Box {
        kInputDeviceBox,
        kInputChannelBox,
        kInputRateBox,
        kOutputDeviceBox,
        kOutputChannelBox,
        kOutputRateBox,
        kBoxCount
    };

    explicit QDMediaSettingsComponent(QDAppMediaDeviceManager& manager);
    ~QDMediaSettingsComponent() override;

    void resized() override;
    void buttonClicked(juce::Button*) override {}
    void comboBoxChanged(juce::ComboBox* box) override;
    void labelTextChanged(juce::Label*) override {}

    // Fills the boxes again from the choice.
    void refresh();

    juce::ComboBox& getBox(int box) { return *boxes_[box]; }
    juce::Label& getLabel(int box) { return *labels_[box]; }
    QDAppMediaDeviceManager::DeviceChoice& getChoice() { return choice_; }

private:
    QDAppMediaDeviceManager& manager_; // not owned
    QDAppMediaDeviceManager::DeviceChoice choice_;
    std::unique_ptr<juce::Label> labels_[kBoxCount];
    std::unique_ptr<juce::ComboBox> boxes_[kBoxCount];
};

} // namespace quendra
