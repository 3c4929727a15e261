// The about box of the main component: the about picture with the logo, the product's title and
// version above the credits, shown modally in the middle of the main component until a click.
#pragma once

#include "QDAboutComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace quendra {

class VelmoraAboutBox {
public:
    static constexpr const char* kTitle = "Velmora";
    static constexpr int kVersionMajor = 1;
    static constexpr int kVersionMinor = 4;
    static constexpr int kVersionBuild = 0;
    static constexpr int kWidth = 700;
    static constexpr int kHeight = 300;
    // The share of the box's width that the logo takes.
    static constexpr double kLogoProportion = 0.5;

    // "Version 1.4.00".
    static juce::String createVersionText();
    // The title, the version and the credits, as the box scrolls them.
    static juce::String createCreditsText();
    // The box as a visible child of the main component, centred in it, with the logo as its picture.
    static std::unique_ptr<QDAboutComponent> create(juce::Component& mainComponent);
    // Makes the box, runs it modally until it is dismissed, then removes and deletes it.
    static void showAbout(juce::Component& mainComponent);
};

} // namespace quendra
