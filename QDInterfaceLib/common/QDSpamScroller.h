// The slideshow in the footer of the main window: announcement slides, each a picture with a web link
// and a time, shown one after the other with a one-second cross-fade; a click on the shown slide opens
// its link. Slideshows are stored in ".qd_slides" files (QDSlideshowFile). Typing a hidden word while
// the scroller has the keyboard focus switches on a slide-editing mode: the timer stops, the current
// slide is painted directly, Left and Right step through the slides and a right click offers a menu
// to add, remove, edit, load and save slides. Message thread only.
#pragma once

#include "QDRiffPacker.h"
#include "QDSmartPtr.h"
#include "QDTimer.h"
#include "QDVector.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>

namespace quendra {

class QDSpamScroller : public juce::Component, public juce::Label::Listener {
public:
    struct _slide_item {
        juce::Image image;
        int32_t time = 5000; // milliseconds the slide stays before the next one fades in
        juce::URL link;
    };

    static constexpr int32_t kFirstIntervalMs = 5000;
    static constexpr int32_t kFadeMs = 1000;
    // Slide times below this (0 and negative ones included) are shown this long, so that a slide is
    // at least faded in and the timer never spins.
    static constexpr int32_t kShortestSlideTimeMs = 1000;
    static constexpr int kMaximumTypedKeys = 10;
    // Files beyond this size are not slideshows; they are refused without being read.
    static constexpr int64_t kMaximumFileBytes = 64 * 1024 * 1024;

    enum MenuItem { removeSlideItem = 1, addSlideItem, setLinkItem, setTimeItem, loadItem, saveItem };

    QDSpamScroller();
    ~QDSpamScroller() override;

    // The picture shown while there are no slides (a shared reference).
    void setDefaultImage(const juce::Image& image);
    // Reads the file and hands its tree to `readSlideshow`; false for an empty, unreadable, oversized
    // or damaged file, which changes nothing.
    bool loadSlideshowFile(const juce::File& path);
    // Replaces the slides by those of a valid tree and, outside editing mode, has the next slide fade
    // in a second later. False, with the slides unchanged, for an invalid or damaged tree.
    bool readSlideshow(const QDSmartPtr<QDRiffPacker>& tree);
    // Asks for a slideshow file and loads it; false when cancelled or not loaded.
    bool chooseAndLoadSlideshow();
    // Asks for a destination and stores the slides there (through a temporary file beside it).
    void saveSlideshow();
    // Stores the slides in a file (through a temporary file beside it); false when it fails.
    bool writeSlideshowFile(const juce::File& path) const;
    // The timer's step: the next slide fades in and stays for its own time.
    void advanceSlide();
    // Acts as the editing menu's item of the id does.
    void performMenuItem(int itemId);

    // The address opened for slides without a link and given to new slides.
    void setMakerWebSite(const juce::String& address) { makerWebSite_ = address; }
    const juce::String& getMakerWebSite() const { return makerWebSite_; }

    int32_t getSlideCount() const { return slides_.size(); }
    const _slide_item* getSlide(int32_t index) const { return slides_.itemPtrAt(index); }
    int32_t getCurrentIndex() const { return current_; }
    bool isEditing() const { return editing_; }
    const juce::String& getTypedKeys() const { return typedKeys_; }
    const juce::Timer& getTimer() const { return *timer_; }
    juce::ImageComponent& getImageComponent(int index) { return imageComponents_[index & 1]; }
    int getFrontIndex() const { return front_; }
    juce::Label& getLinkLabel() { return linkLabel_; }
    juce::Label& getTimeLabel() { return timeLabel_; }

    void mouseDown(const juce::MouseEvent& event) override;
    void visibilityChanged() override {}
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void resized() override;
    void labelTextChanged(juce::Label* label) override;

private:
    static int advanceSlideCallback(void* user);
    void startSlideTimer(int32_t milliseconds);
    void openLink(const juce::String& address);
    void addSlideFromChosenImage();
    void hideLabels();
    _slide_item* currentSlide() { return slides_.itemPtrAt(current_); }

    std::unique_ptr<QDTimer> timer_;
    QDVector<_slide_item> slides_;
    int32_t current_ = 0;
    juce::String typedKeys_;
    bool editing_ = false;
    int32_t front_ = 0;
    juce::ImageComponent imageComponents_[2];
    juce::Label linkLabel_;
    juce::Label timeLabel_;
    juce::Image defaultImage_;
    juce::String makerWebSite_ = "https://www.velmora.org";
};

} // namespace quendra
