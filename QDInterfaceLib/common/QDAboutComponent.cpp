/*
 * Lays out and draws a modal box whose credits are a text editor as tall as its whole text, moved
 * behind a smaller viewport. A timer callback drives that movement through a state and a pixel
 * offset, while mouse and key handlers end the modal loop that show is blocked in. The layout
 * computed on resize is what painting uses, so the box needs a size before its picture is set or
 * it is shown.
 */
#include "QDAboutComponent.h"

#include "QDDrawableRendering.h"
#include "QDInterfaceLibGlobals.h"

namespace quendra {

namespace {

constexpr int kLogoImageIndex = 2;
const juce::Colour kPictureColour(0xffffd200);

} // namespace

QDAboutComponent::QDAboutComponent(const juce::Image& background, const juce::String& credits, double logoProportion)
    : background_(background), logoProportion_(logoProportion)
{
    // Multi-line without word wrap: lines break only where the credits text itself breaks.
    editor_.setMultiLine(true, false);
    editor_.setReadOnly(true);
    editor_.setCaretVisible(false);
    editor_.setScrollbarsShown(false);
    editor_.setColour(juce::TextEditor::textColourId, juce::Colours::white);
    editor_.setColour(juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    editor_.setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    editor_.setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    editor_.setColour(juce::TextEditor::shadowColourId, juce::Colours::transparentBlack);
    editor_.setText(credits, false);
    editor_.addListener(this);
    // The credits move by themselves, and a click anywhere, on the text too, reaches the box and closes
    // it: the viewport shows no scroll bars and takes no clicks.
    viewport_.setScrollBarsShown(false, false);
    viewport_.setInterceptsMouseClicks(false, false);
    addAndMakeVisible(viewport_);
    // The false keeps ownership here: the editor is a member, so the viewport must not delete it.
    viewport_.setViewedComponent(&editor_, false);
    scrollTimer_.setCallback(&QDAboutComponent::scrollStep, this);
}

QDAboutComponent::~QDAboutComponent()
{
    // The timer calls back with a raw pointer to this object, so it has to be silent before any
    // member goes.
    scrollTimer_.stopTimer();
    viewport_.setViewedComponent(nullptr, false);
}

void QDAboutComponent::setImage(const juce::Drawable* drawable)
{
    // The size is taken at the moment of the call: a box of 600 by 400 gives the picture 480 by
    // 132 pixels. A later resize does not render it again.
    picture_ = renderDrawableInColor(drawable, getWidth() - 120, static_cast<int>(getHeight() * 0.33), kPictureColour);
    repaint();
}

void QDAboutComponent::startScrollTimer()
{
    scrollState_ = kScrollWaiting;
    scrollTimer_.startTimer(kWaitMilliseconds);
}

int QDAboutComponent::show()
{
    startScrollTimer();
    return runModalLoop();
}

int QDAboutComponent::scrollStep(void* self)
{
    auto& about = *static_cast<QDAboutComponent*>(self);
    // The first tick only changes the pace; the text starts to move with the ticks after it.
    if (about.scrollState_ == kScrollWaiting) {
        about.scrollState_ = kScrollScrolling;
        about.scrollTimer_.startTimer(kScrollStepMilliseconds);
    } else {
        // The offset is used before it is raised, so the first scrolling tick still shows position
        // 0 and the second moves the text by one pixel.
        about.viewport_.setViewPosition(0, about.scrollOffset_);
        ++about.scrollOffset_;
    }
    return 0;
}

void QDAboutComponent::mouseDown(const juce::MouseEvent&) { exitModalState(1); }

bool QDAboutComponent::keyPressed(const juce::KeyPress& key)
{
    if (!key.isKeyCode(juce::KeyPress::escapeKey))
        return false;
    exitModalState(1);
    return true;
}

void QDAboutComponent::resized()
{
    // A width of 400 and a proportion of 0.5 give a logo 200 wide and 80 high at x = 195, five
    // pixels short of the right edge.
    const int c = static_cast<int>(getWidth() * logoProportion_);
    logoX_ = getWidth() - c - 5;
    logoY_ = 0;
    logoWidth_ = c;
    logoHeight_ = static_cast<int>(c * 0.4);
    viewport_.setBounds(30, static_cast<int>(getHeight() * 0.4), getWidth() - 30, static_cast<int>(getHeight() * 0.56));
    // The text height is asked for only after the editor has its final width, hence two calls: the
    // first sets the width with a dummy height, the second the measured height.
    editor_.setSize(viewport_.getWidth(), 1);
    editor_.setSize(viewport_.getWidth(), editor_.getTextHeight());
}

void QDAboutComponent::paint(juce::Graphics& g)
{
    if (background_.isValid())
        g.drawImageAt(background_, 0, 0);
    const juce::Image logo = QDInterfaceLibGlobals::getInstance()->getImage(kLogoImageIndex);
    if (logo.isValid() && logoWidth_ > 0 && logoHeight_ > 0) {
        const juce::Image scaled = logo.rescaled(logoWidth_, logoHeight_, juce::Graphics::mediumResamplingQuality);
        // The saved state undoes the shifted origin at the end of the block, so the picture's
        // offset below counts from the corner of the box again.
        juce::Graphics::ScopedSaveState state(g);
        g.setOrigin(logoX_, logoY_);
        juce::DropShadow(juce::Colours::black, 10, {}).drawForImage(g, scaled);
        g.drawImage(scaled, 0, 0, logoWidth_, logoHeight_, 0, 0, scaled.getWidth(), scaled.getHeight());
    }
    if (picture_.isValid()) {
        juce::Graphics::ScopedSaveState state(g);
        g.setOrigin(15, 15);
        juce::DropShadow(juce::Colours::black, 20, {}).drawForImage(g, picture_);
        g.drawImageAt(picture_, 0, 0);
    }
}

} // namespace quendra
