/*
 * Hides or shows a content component and changes the panel's own height to match. A click runs
 * through buttonClicked() to setFolded(), whose setSize() call makes JUCE call resized() to place
 * the button and the content. The content has to outlive the panel or be replaced through
 * setContentComponent() first, since the destructor still uses the pointer.
 */
#include "QDFoldOpenPanel.h"

namespace quendra {

QDFoldOpenPanel::QDFoldOpenPanel(const juce::String& title)
    : title_(title), foldButton_("fold", 0.25, juce::Colours::black)
{
    foldButton_.addListener(this);
    addAndMakeVisible(foldButton_);
}

QDFoldOpenPanel::~QDFoldOpenPanel()
{
    foldButton_.removeListener(this);
    if (content_ != nullptr)
        removeChildComponent(content_);
}

void QDFoldOpenPanel::setContentComponent(juce::Component* content)
{
    if (content_ != nullptr)
        removeChildComponent(content_);
    content_ = content;
    if (content_ != nullptr) {
        addChildComponent(content_);
        content_->setVisible(!folded_);
    }
    resized();
}

void QDFoldOpenPanel::setFolded(bool folded)
{
    if (folded == folded_)
        return;
    // The height must be read before setSize() shrinks the panel: one 200 pixels high folds to 19
    // and opens to 200 again.
    if (folded)
        openHeight_ = getHeight();
    folded_ = folded;
    if (content_ != nullptr)
        content_->setVisible(!folded_);
    setSize(getWidth(), folded_ ? kTitleRowHeight : std::max(openHeight_, kTitleRowHeight));
}

void QDFoldOpenPanel::paint(juce::Graphics& g)
{
    g.setColour(findColour(juce::Label::textColourId));
    g.drawText(title_, kFoldButtonSize + 6, 0, getWidth() - kFoldButtonSize - 8, kTitleRowHeight,
               juce::Justification::centredLeft, true);
}

void QDFoldOpenPanel::resized()
{
    foldButton_.setBounds(2, 2, kFoldButtonSize, kFoldButtonSize);
    if (content_ != nullptr)
        content_->setBounds(0, kTitleRowHeight, getWidth(), std::max(0, getHeight() - kTitleRowHeight));
}

void QDFoldOpenPanel::buttonClicked(juce::Button* button)
{
    if (button == &foldButton_)
        setFolded(!folded_);
}

} // namespace quendra
