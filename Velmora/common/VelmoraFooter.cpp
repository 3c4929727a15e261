/*
 * Runs the bottom strip, in which the slideshow and the keyboard share one area and the menu shows
 * one of them at a time. updateSlideshow first shows what is stored, then hands the download job
 * the stored version and a temporary file name. The job's result comes back to applyDownload,
 * which moves the file into place, records its version and loads it. Along these paths the stored
 * version falls back to -1 whenever the slideshow file fails to load, so the version setting does
 * not outlive its file.
 */
#include "VelmoraFooter.h"

#include "QDCommandIds.h"
#include "QDInterfaceLibGlobals.h"
#include "QDLogger.h"
#include "QDLookAndFeel.h"
#include "QDPlatformServices.h"
#include "VelmoraSlideshowVersion.h"

namespace quendra {

VelmoraFooter::VelmoraFooter(QDAppPersistentProps& settings, juce::MidiKeyboardState& keyboardState)
    : settings_(settings), modeButton_("Mode"), keyboard_(keyboardState)
{
    addAndMakeVisible(slideshow_);
    addAndMakeVisible(modeButton_);
    modeButton_.addListener(this);
    addChildComponent(keyboard_);
    // Posted, so the icon is tinted from the message loop after the constructor has returned,
    // rather than while the footer is still being built.
    postCommandMessage(QDCommandIds::colorsChanged);
}

VelmoraFooter::~VelmoraFooter()
{
    // The job's callback captures this footer, so the job is ended before the listener, the
    // children and the members go.
    download_.cancel();
    modeButton_.removeListener(this);
    removeAllChildren();
}

juce::Image VelmoraFooter::createBuiltInSlide()
{
    constexpr int width = 1200;
    // 110 pixels, the height the slideshow gets in resized() when the footer is 120 high.
    constexpr int height = kHeight - 10;
    juce::Image image(juce::Image::ARGB, width, height, true);
    juce::Graphics g(image);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff14203a), 0.0f, 0.0f, juce::Colour(0xff000000),
                                           static_cast<float>(width), static_cast<float>(height), false));
    g.fillAll();
    g.setColour(juce::Colour(0xffe8eef8));
    g.setFont(juce::Font(44.0f, juce::Font::bold));
    g.drawText("Velmora", 24, 12, 600, 52, juce::Justification::centredLeft);
    g.setColour(juce::Colour(0xff9fb4d8));
    g.setFont(juce::Font(20.0f));
    g.drawText("evolutionary sound design", 26, 64, 600, 30, juce::Justification::centredLeft);
    return image;
}

juce::File VelmoraFooter::settingsFolder()
{
    const juce::String path = settings_.getSettingsDirectory();
    // A relative path is refused, since juce::File needs an absolute one; callers get the null
    // file and leave storage alone.
    if (path.isEmpty() || !juce::File::isAbsolutePath(path))
        return {};
    const juce::File folder(path);
    return folder.isDirectory() ? folder : juce::File();
}

void VelmoraFooter::updateSlideshow()
{
    const juce::Image builtIn = createBuiltInSlide();
    if (builtIn.isValid())
        slideshow_.setDefaultImage(builtIn);
    const juce::File folder = settingsFolder();
    if (folder == juce::File())
        return;
    removeLeftoverDownloads(folder);
    loadStoredSlideshow(folder);
    // Read after loadStoredSlideshow, which may just have set the version to -1; an earlier read
    // would let the job compare against a version whose file is gone.
    const int stored = VelmoraSlideshowVersion::cap(settings_.getInt(kVersionKey));
    juce::String server = settings_.getString(kServerAddressKey);
    if (server.isEmpty())
        server = kDefaultServerAddress;
    // The resource names are appended directly, so "host/slides" needs its slash to give
    // "host/slides/" and not a run-together name.
    if (!server.endsWithChar('/'))
        server << "/";
    lastDownloadFailure_.clear();
    download_.start(server + kVersionResource, server + kSlideshowFileName, stored,
                    folder.getChildFile(".footershow."
                                        + juce::String::toHexString(juce::Random::getSystemRandom().nextInt64())
                                        + ".download"),
                    [this](const VelmoraSlideshowDownload::Result& result) { applyDownload(result); });
}

void VelmoraFooter::removeLeftoverDownloads(const juce::File& folder)
{
    const juce::Time stale =
        juce::Time::getCurrentTime() - juce::RelativeTime::minutes(static_cast<double>(kLeftoverDownloadMinutes));
    for (const juce::File& leftover : folder.findChildFiles(juce::File::findFiles, false, kDownloadFilePattern))
        if (leftover.getLastModificationTime() < stale)
            leftover.deleteFile();
}

void VelmoraFooter::loadStoredSlideshow(const juce::File& folder)
{
    const juce::File stored = folder.getChildFile(kSlideshowFileName);
    if (slideshow_.loadSlideshowFile(stored))
        return;
    stored.deleteFile();
    settings_.setInt(kVersionKey, -1);
}

void VelmoraFooter::applyDownload(const VelmoraSlideshowDownload::Result& result)
{
    lastDownloadFailure_ = result.failure;
    // No file means nothing to store: a failure text tells why, and an empty one means that no
    // newer slideshow was found.
    if (result.downloadedFile == juce::File()) {
        if (result.failure.isNotEmpty())
            QDLogger::log("INFO", "VelmoraFooter", "slideshow not updated: %s", result.failure.toRawUTF8());
        return;
    }
    const juce::File folder = settingsFolder();
    const juce::File target = folder.getChildFile(kSlideshowFileName);
    // The folder is looked up again because it may have vanished while the job ran. On failure the
    // stored version is left as it was and the temporary file is removed.
    if (folder == juce::File() || !result.downloadedFile.replaceFileIn(target)) {
        result.downloadedFile.deleteFile();
        lastDownloadFailure_ = "the stored slideshow cannot be replaced";
        return;
    }
    settings_.setInt(kVersionKey, result.remoteVersion);
    if (!slideshow_.loadSlideshowFile(target)) {
        target.deleteFile();
        settings_.setInt(kVersionKey, -1);
        lastDownloadFailure_ = "the stored slideshow does not load";
    }
}

void VelmoraFooter::lookAndFeelChanged()
{
    const juce::Image icon = QDInterfaceLibGlobals::getInstance()->getImage(kModeIcon);
    const juce::Image tinted = QDLookAndFeel::tintImage(icon, findColour(QDLookAndFeel::buttonColorId),
                                                        findColour(QDLookAndFeel::buttonAccentColorId));
    const juce::Colour none = juce::Colours::transparentBlack;
    modeButton_.setImages(false, true, true, tinted, 1.0f, none, tinted, 1.0f, none, tinted, 1.0f, none);
    repaint();
}

void VelmoraFooter::paint(juce::Graphics& g)
{
    const juce::Rectangle<float> bounds = getLocalBounds().toFloat();
    g.setColour(juce::Colour(0xff000000));
    g.fillRoundedRectangle(bounds, kCornerSize);
    // The outline lies inside the bounds, so that all of its thickness shows.
    g.setColour(findColour(QDLookAndFeel::highlightEdgeColorId));
    g.drawRoundedRectangle(bounds.reduced(kOutlineThickness / 2.0f), kCornerSize, kOutlineThickness);
}

void VelmoraFooter::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    slideshow_.setBounds(5, 5, std::max(w - 10, 0), std::max(h - 10, 0));
    modeButton_.setBounds(2, 2, 10, 10);
    // The button covers 2 to 12 in both directions and the slideshow starts at 5, so the button
    // must lie in front to stay visible and clickable.
    modeButton_.toFront(false);
    keyboard_.setBounds(10, 10, std::max(w - 20, 0), std::max(h - 20, 0));
}

void VelmoraFooter::handleCommandMessage(int commandId)
{
    if (commandId == QDCommandIds::colorsChanged)
        lookAndFeelChanged();
}

void VelmoraFooter::buttonClicked(juce::Button* button)
{
    if (button != &modeButton_)
        return;
    juce::PopupMenu menu;
    menu.addItem(showKeyboardItem, "Show Keyboard");
    menu.addItem(showProductLinksItem, "Show Product Links");
    // A result other than the two items leaves the view as it is.
    const int choice = QDPlatformServices::get().showMenu(menu);
    if (choice == showKeyboardItem) {
        slideshow_.setVisible(false);
        keyboard_.setVisible(true);
    } else if (choice == showProductLinksItem) {
        keyboard_.setVisible(false);
        slideshow_.setVisible(true);
    }
}

} // namespace quendra
