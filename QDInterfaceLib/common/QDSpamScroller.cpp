/*
 * Plays a list of linked pictures and lets the user edit that list in place. While playing, each
 * timer tick runs advanceSlide, which cross-fades two stacked image components and restarts the
 * timer with the new slide's time; a click opens the slide's link. A typed word switches to
 * editing, where the timer stops, paint draws the current slide itself, and a right-click menu
 * changes, loads or saves the slides. slides_ and current_ are shared by both modes.
 */
#include "QDSpamScroller.h"

#include "QDCommandKeys.h"
#include "QDLogger.h"
#include "QDPictureCheck.h"
#include "QDPlatformServices.h"
#include "QDSlideshowFile.h"

#include <algorithm>

namespace quendra {

namespace {

const char* const kEditingWord = "pravelunix";
const char* const kLoggingWord = "tesbak";
const char* const kSlideshowPattern = "*.qd_slides";

juce::File workingFolder() { return juce::File::getCurrentWorkingDirectory(); }

} // namespace

QDSpamScroller::QDSpamScroller() : timer_(std::make_unique<QDTimer>())
{
    // The callback receives this object as its user pointer, so the timer must be stopped before
    // the object goes away; the destructor does that first.
    timer_->setCallback(&QDSpamScroller::advanceSlideCallback, this);
    timer_->startTimer(kFirstIntervalMs);
    for (juce::Label* label : {&linkLabel_, &timeLabel_}) {
        label->setColour(juce::Label::backgroundColourId, juce::Colours::white);
        label->setColour(juce::Label::textColourId, juce::Colours::black);
        label->setEditable(true, false, false);
        label->addListener(this);
        // Added without being shown: the labels appear only when a menu item asks for the link or
        // the time.
        addChildComponent(*label);
    }
    for (juce::ImageComponent& component : imageComponents_) {
        component.setImagePlacement(juce::RectanglePlacement::centred);
        // The pictures cover the whole component; letting clicks through is what brings them to
        // mouseDown here.
        component.setInterceptsMouseClicks(false, false);
        addAndMakeVisible(component);
    }
}

QDSpamScroller::~QDSpamScroller()
{
    timer_->stopTimer();
    timer_.reset();
    // The animator belongs to the desktop and outlives this object, so a running fade is cancelled
    // before its component is destroyed.
    for (juce::ImageComponent& component : imageComponents_)
        juce::Desktop::getInstance().getAnimator().cancelAnimation(&component, false);
}

int QDSpamScroller::advanceSlideCallback(void* user)
{
    static_cast<QDSpamScroller*>(user)->advanceSlide();
    return 0;
}

void QDSpamScroller::setDefaultImage(const juce::Image& image)
{
    // JUCE compares images by their shared pixel data, not by content, so an equal-looking copy
    // still counts as new.
    if (image == defaultImage_)
        return;
    defaultImage_ = image;
    repaint();
}

bool QDSpamScroller::loadSlideshowFile(const juce::File& path)
{
    // Checked before loading, so an oversized file is never read into memory; a missing file has
    // size 0 and stops here too.
    const juce::int64 size = path.getSize();
    if (size <= 0 || size > kMaximumFileBytes)
        return false;
    juce::MemoryBlock bytes;
    if (!path.loadFileAsData(bytes) || bytes.getSize() == 0)
        return false;
    QDSmartPtr<QDRiffPacker> tree(new QDRiffPacker(bytes.getData(), static_cast<int64_t>(bytes.getSize()), true));
    // A file that does not parse is turned away before readSlideshow, so the running show and its
    // timer are not disturbed.
    if (!tree->isValid())
        return false;
    return readSlideshow(tree);
}

bool QDSpamScroller::readSlideshow(const QDSmartPtr<QDRiffPacker>& tree)
{
    timer_->stopTimer();
    std::vector<QDSlideshowFile::Slide> stored;
    const bool valid = !tree.isEmpty() && QDSlideshowFile::readTree(*tree, stored);
    if (valid) {
        // The old slides go only after the whole tree has been read. current_ is not reset: if it
        // was 7 and the new show has 3 slides, the next advanceSlide finds 8 out of range and goes
        // to 0.
        slides_.clear();
        for (const QDSlideshowFile::Slide& slide : stored) {
            _slide_item item;
            if (!slide.pngBytes.empty())
                item.image = QDPictureCheck::decode(slide.pngBytes.data(), slide.pngBytes.size(),
                                                    QDPictureCheck::kSlideLimits, "QDSpamScroller");
            item.time = slide.timeMs;
            item.link = juce::URL(juce::String::fromUTF8(slide.link.data(), static_cast<int>(slide.link.size())));
            slides_.append(item);
        }
    }
    // Restarted after success and failure alike, so a rejected tree lets the old show go on. While
    // editing, the timer stays off.
    if (!editing_)
        timer_->startTimer(kFadeMs);
    repaint();
    return valid;
}

bool QDSpamScroller::chooseAndLoadSlideshow()
{
    const juce::File chosen = QDPlatformServices::get().chooseFileToOpen("Choose a slideshow file to load",
                                                                         workingFolder(), kSlideshowPattern);
    // A default-constructed File means that nothing was chosen.
    if (chosen == juce::File())
        return false;
    return loadSlideshowFile(chosen);
}

void QDSpamScroller::saveSlideshow()
{
    const juce::File chosen = QDPlatformServices::get().chooseFileToSave("Choose destination slidshow file",
                                                                         workingFolder(), kSlideshowPattern);
    if (chosen != juce::File())
        writeSlideshowFile(chosen);
}

bool QDSpamScroller::writeSlideshowFile(const juce::File& path) const
{
    std::vector<QDSlideshowFile::Slide> stored;
    for (int32_t i = 0; i < slides_.size(); ++i) {
        const _slide_item* item = slides_.itemPtrAt(i);
        QDSlideshowFile::Slide slide;
        if (item->image.isValid()) {
            juce::MemoryOutputStream png;
            juce::PNGImageFormat().writeImageToStream(item->image, png);
            const auto* data = static_cast<const uint8_t*>(png.getData());
            slide.pngBytes.assign(data, data + png.getDataSize());
        }
        slide.link = item->link.toString(true).toStdString();
        slide.timeMs = item->time;
        stored.push_back(std::move(slide));
    }
    const std::vector<uint8_t> bytes = QDSlideshowFile::write(stored);
    if (bytes.empty())
        return false;
    // The bytes go to a temporary file that replaces the target only once complete, so a failed
    // write leaves an earlier slideshow intact. Early returns drop the temporary file through its
    // destructor.
    juce::TemporaryFile temporary(path, juce::TemporaryFile::useHiddenFile);
    {
        // The inner block closes the stream before the replacement below; Windows can refuse to
        // move a file that is still open.
        juce::FileOutputStream out(temporary.getFile());
        if (!out.openedOk() || !out.write(bytes.data(), bytes.size()))
            return false;
        // Buffered bytes may fail only when they reach the disk, so the status is read after the
        // flush.
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}

void QDSpamScroller::startSlideTimer(int32_t milliseconds)
{
    // Times come unchecked from a file or from the time label, so 0 or a negative number is raised
    // to the shortest slide time here.
    timer_->startTimer(std::max(milliseconds, kShortestSlideTimeMs));
}

void QDSpamScroller::advanceSlide()
{
    // With 3 slides, index 2 wraps to 0. An empty list also gives 0, and the null test below then
    // ends the step without a fade.
    current_ = current_ + 1 < slides_.size() ? current_ + 1 : 0;
    const _slide_item* slide = slides_.itemPtrAt(current_);
    if (slide == nullptr) {
        repaint();
        return;
    }
    auto& animator = juce::Desktop::getInstance().getAnimator();
    juce::ImageComponent& leaving = imageComponents_[front_];
    if (leaving.isVisible())
        animator.fadeOut(&leaving, kFadeMs);
    // front_ is 0 or 1 and flips on each step, so the arriving picture goes into the component
    // that is not fading out.
    front_ = 1 - front_;
    juce::ImageComponent& arriving = imageComponents_[front_];
    arriving.setImage(slide->image);
    // fadeIn makes its component visible, which would cover the picture that paint draws while
    // editing.
    if (!editing_)
        animator.fadeIn(&arriving, kFadeMs);
    startSlideTimer(slide->time);
    repaint();
}

void QDSpamScroller::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::black);
    if (editing_) {
        // The image components are hidden while editing, so the slide is drawn here; in play they
        // draw the slides and only the default image is left to paint.
        if (const _slide_item* slide = slides_.itemPtrAt(current_); slide != nullptr && slide->image.isValid())
            g.drawImageAt(slide->image, 0, 0);
        return;
    }
    if (slides_.size() == 0 && defaultImage_.isValid())
        g.drawImageAt(defaultImage_, 0, 0);
}

void QDSpamScroller::resized()
{
    linkLabel_.setBounds(20, 20, 450, 25);
    timeLabel_.setBounds(20, 55, 150, 25);
    // Both components take the same full area, so one picture fades out exactly where the other
    // fades in.
    for (juce::ImageComponent& component : imageComponents_)
        component.setBounds(getLocalBounds());
}

void QDSpamScroller::openLink(const juce::String& address)
{
    // Only web pages: no local files, no other schemes.
    const bool web = address.startsWithIgnoreCase("http://") || address.startsWithIgnoreCase("https://");
    // Both tests must pass: the scheme prefix, in any letter case, and the platform's own address
    // check. An empty address fails the first, so nothing opens.
    if (web && QDPlatformServices::isOpenableAddress(address))
        QDPlatformServices::get().openInBrowser(address);
}

void QDSpamScroller::mouseDown(const juce::MouseEvent& event)
{
    // Lets this component take the keyboard focus, which keyPressed needs to collect typed
    // characters.
    setWantsKeyboardFocus(true);
    const juce::ModifierKeys& mods = event.mods;
    if (!editing_) {
        // In play, a press with Shift or another button does nothing beyond the focus request
        // above.
        if (!mods.isLeftButtonDown() || mods.isShiftDown())
            return;
        const _slide_item* slide = slides_.itemPtrAt(current_);
        const juce::String link = slide != nullptr ? slide->link.toString(true) : juce::String();
        // A slide without a link, or an empty show, falls back to makerWebSite_.
        openLink(link.isNotEmpty() ? link : makerWebSite_);
        return;
    }
    if (!mods.isRightButtonDown())
        return;
    const bool haveSlides = slides_.size() > 0;
    juce::PopupMenu menu;
    menu.addItem(removeSlideItem, "remove slide", haveSlides);
    menu.addItem(addSlideItem, "add slide");
    menu.addItem(setLinkItem, "set URL link", haveSlides);
    menu.addItem(setTimeItem, "set exposure time", haveSlides);
    menu.addItem(loadItem, "load slideshow");
    menu.addItem(saveItem, "save slideshow");
    // The menu answers later, when this component may already be gone; the safe pointer then reads
    // null. A result of 0 means the menu was dismissed.
    juce::Component::SafePointer<QDSpamScroller> self(this);
    menu.showMenuAsync(juce::PopupMenu::Options(), [self](int result) {
        if (self != nullptr && result != 0)
            self->performMenuItem(result);
    });
}

void QDSpamScroller::performMenuItem(int itemId)
{
    // Looked up when the choice arrives, not when the menu opened, since the list may have changed
    // in between; null means there is no slide to act on.
    _slide_item* slide = currentSlide();
    switch (itemId) {
    case removeSlideItem:
        if (slide != nullptr) {
            slides_.removeAt(current_);
            // The old index may now lie past the end of the shortened list, so editing goes back
            // to the first slide.
            current_ = 0;
            repaint();
        }
        break;
    case addSlideItem:
        addSlideFromChosenImage();
        break;
    case setLinkItem:
        if (slide != nullptr) {
            // The label is filled without notification, so showing it does not count as an edit;
            // what the user then types arrives in labelTextChanged.
            linkLabel_.setText(slide->link.toString(true), juce::dontSendNotification);
            linkLabel_.setVisible(true);
        }
        break;
    case setTimeItem:
        if (slide != nullptr) {
            timeLabel_.setText(juce::String(slide->time), juce::dontSendNotification);
            timeLabel_.setVisible(true);
        }
        break;
    case loadItem:
        chooseAndLoadSlideshow();
        break;
    case saveItem:
        saveSlideshow();
        break;
    default:
        break;
    }
}

void QDSpamScroller::addSlideFromChosenImage()
{
    const juce::File chosen = QDPlatformServices::get().chooseFileToOpen("Choose slide image to load", workingFolder(),
                                                                         "*.png;*.jpg;*.jpeg;*.gif");
    if (chosen == juce::File())
        return;
    _slide_item item;
    item.image = QDPictureCheck::decodeFile(chosen, QDPictureCheck::kPaneLimits, "QDSpamScroller");
    if (item.image.isValid() && getWidth() > 0 && getHeight() > 0 && item.image.getWidth() != getWidth()
        && item.image.getHeight() != getHeight())
        item.image = item.image.rescaled(getWidth(), getHeight(), juce::Graphics::highResamplingQuality);
    item.time = QDSlideshowFile::kDefaultSlideTimeMs;
    item.link = juce::URL(makerWebSite_);
    // The new slide takes the current index, so it is the one shown next to the editing user; max
    // keeps a negative index out.
    slides_.insertAt(std::max(current_, 0), item);
    repaint();
}

void QDSpamScroller::hideLabels()
{
    linkLabel_.setVisible(false);
    timeLabel_.setVisible(false);
}

bool QDSpamScroller::keyPressed(const juce::KeyPress& key)
{
    // Answering false leaves command keys to other handlers; other keys are consumed by the true
    // at the end.
    if (isCommandKey(key))
        return false;
    hideLabels();
    const juce::juce_wchar character = key.getTextCharacter();
    if (character != 0)
        typedKeys_ += juce::String::charToString(character);
    // The buffer is dropped whole rather than shortened. Since the words below must equal all of
    // it, a stray character spoils a match until this limit or a typed '.' empties it.
    if (typedKeys_.length() > kMaximumTypedKeys)
        typedKeys_.clear();
    if (key.getKeyCode() == '.')
        typedKeys_.clear();
    if (typedKeys_ == kEditingWord) {
        editing_ = !editing_;
        // Cleared at once, or the next key without a character, such as an arrow, would match
        // again and switch the mode back.
        typedKeys_.clear();
        if (editing_) {
            timer_->stopTimer();
        } else {
            timer_->startTimer(kFirstIntervalMs);
            hideLabels();
        }
        for (juce::ImageComponent& component : imageComponents_)
            component.setVisible(!editing_);
        repaint();
    }
    if (typedKeys_ == kLoggingWord)
        QDLogger::open();
    if (editing_ && slides_.size() > 0) {
        // The arrows wrap at both ends: with 3 slides, left from 0 goes to 2 and right from 2 goes
        // to 0.
        if (key.isKeyCode(juce::KeyPress::leftKey)) {
            current_ = current_ > 0 ? current_ - 1 : slides_.size() - 1;
            repaint();
        } else if (key.isKeyCode(juce::KeyPress::rightKey)) {
            current_ = current_ + 1 < slides_.size() ? current_ + 1 : 0;
            repaint();
        }
    }
    return true;
}

void QDSpamScroller::labelTextChanged(juce::Label* label)
{
    // The edit goes to the slide that is current when the text is committed, so with no slide it
    // is dropped.
    _slide_item* slide = currentSlide();
    if (slide == nullptr)
        return;
    if (label == &linkLabel_)
        slide->link = juce::URL(linkLabel_.getText());
    else if (label == &timeLabel_)
        slide->time = timeLabel_.getText().getIntValue();
}

} // namespace quendra
