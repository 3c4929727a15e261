// The 120-pixel strip at the bottom of the main component: a slideshow of product announcements or an
// on-screen MIDI keyboard on the main component's keyboard state, switched by the menu of a small
// "Mode" button (every new footer starts with the slideshow).
//
// The slideshow is stored as "footershow.qd_slides" in the settings folder, its version under
// "qd_spam_version". `updateSlideshow` shows the stored one at once and starts a job that asks the
// maker's server (whose address is the setting "qd_spam_server_address") for a newer one; a newer one
// replaces the stored file and version only after it arrived complete and loaded as a slideshow, so a
// failed download leaves both as they were. The destructor cancels and joins the job.
#pragma once

#include "QDAppPersistentProps.h"
#include "QDImageButton.h"
#include "QDMidiKeyboard.h"
#include "QDSpamScroller.h"
#include "VelmoraSlideshowDownload.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace quendra {

class VelmoraFooter : public juce::Component, public juce::Button::Listener {
public:
    static constexpr int kHeight = 120;
    static constexpr float kCornerSize = 10.0f;
    static constexpr float kOutlineThickness = 2.0f;
    // Index of the mode button's icon among the shared interface images.
    static constexpr int kModeIcon = 12;
    enum ModeMenuItem { showKeyboardItem = 1, showProductLinksItem = 2 };

    static constexpr const char* kVersionKey = "qd_spam_version";
    static constexpr const char* kServerAddressKey = "qd_spam_server_address";
    static constexpr const char* kDefaultServerAddress = "https://www.velmora.org/footershow/";
    // The two resources under the server's address.
    static constexpr const char* kVersionResource = "footershow_version.txt";
    static constexpr const char* kSlideshowFileName = "footershow.qd_slides";
    // The download's temporary file beside the stored slideshow is named ".footershow.<random>.download",
    // so that footers of several instances never write into one file.
    static constexpr const char* kDownloadFilePattern = ".footershow.*.download";
    // A download's temporary file not written to for this long was left by a program that was killed
    // (a running download writes at least every few seconds, or ends); `updateSlideshow` deletes it.
    static constexpr int kLeftoverDownloadMinutes = 10;

    // The settings store is not owned and must outlive the footer; so must the keyboard state.
    VelmoraFooter(QDAppPersistentProps& settings, juce::MidiKeyboardState& keyboardState);
    ~VelmoraFooter() override;

    // Shows the stored slideshow (a stored file that does not load is deleted and its version reset,
    // so that the next check downloads it again) and starts the check for a newer one.
    void updateSlideshow();
    // True while the check or download runs and its result has not been applied.
    bool isDownloading() const { return download_.isRunning(); }
    // Why the last check stored nothing new (empty when it stored a new slideshow or found none newer).
    const juce::String& getLastDownloadFailure() const { return lastDownloadFailure_; }

    QDSpamScroller& getSlideshow() { return slideshow_; }
    QDImageButton& getModeButton() { return modeButton_; }
    QDMidiKeyboard& getKeyboard() { return keyboard_; }
    // The picture the slideshow shows while it has no slides.
    static juce::Image createBuiltInSlide();

    void lookAndFeelChanged() override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void handleCommandMessage(int commandId) override;
    void buttonClicked(juce::Button* button) override;

private:
    // The settings folder, or the null file when there is none.
    juce::File settingsFolder();
    void removeLeftoverDownloads(const juce::File& folder);
    void loadStoredSlideshow(const juce::File& folder);
    void applyDownload(const VelmoraSlideshowDownload::Result& result);

    QDAppPersistentProps& settings_;
    QDSpamScroller slideshow_;
    QDImageButton modeButton_;
    QDMidiKeyboard keyboard_;
    VelmoraSlideshowDownload download_;
    juce::String lastDownloadFailure_;
};

} // namespace quendra
