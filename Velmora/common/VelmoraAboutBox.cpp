/*
 * Builds the about box from the artwork and a generated credits text, and shows it centred over
 * the main component. The box is already a child of that component when create returns, while the
 * caller owns it; showAbout detaches it once show returns.
 */
#include "VelmoraAboutBox.h"

#include "VelmoraArtwork.h"

namespace quendra {

juce::String VelmoraAboutBox::createVersionText()
{
    // The 0 stands directly before the build number, so build 7 ends the text in ".07".
    return juce::String("Version ") + juce::String(kVersionMajor) + "." + juce::String(kVersionMinor) + ".0"
        + juce::String(kVersionBuild);
}

juce::String VelmoraAboutBox::createCreditsText()
{
    return juce::String(kTitle) + "\n" + createVersionText()
        + "\n\nAn evolutionary synthesizer: patches are networks of signal operators, bred from the "
          "ratings you give them.\n\n"
          "Built with JUCE, Boost and PortAudio.\n\n"
          "Thanks to everyone who rated, bred and shared sounds.\n";
}

std::unique_ptr<QDAboutComponent> VelmoraAboutBox::create(juce::Component& mainComponent)
{
    auto about =
        std::make_unique<QDAboutComponent>(VelmoraArtwork::createAboutPicture(), createCreditsText(), kLogoProportion);
    mainComponent.addAndMakeVisible(*about);
    // Half the leftover space goes on each side: a parent 300 wider than kWidth gives x = 150, a
    // narrower one a negative x.
    about->setBounds((mainComponent.getWidth() - kWidth) / 2, (mainComponent.getHeight() - kHeight) / 2, kWidth,
                     kHeight);
    const std::unique_ptr<juce::Drawable> logo = VelmoraArtwork::createLogoDrawable();
    about->setImage(logo.get());
    return about;
}

void VelmoraAboutBox::showAbout(juce::Component& mainComponent)
{
    const std::unique_ptr<QDAboutComponent> about = create(mainComponent);
    about->show();
    mainComponent.removeChildComponent(about.get());
}

} // namespace quendra
