/*
 * Lays out a dialog's content above its buttons and turns a click into the modal result of the
 * window around it. The frame owns the buttons but not the content, and a button's slot in the
 * array is both its label's number and its result.
 */
#include "QDOkCancelComponent.h"

namespace quendra {

QDOkCancelComponent::QDOkCancelComponent(const juce::String& label0, const juce::String& label1,
                                         const juce::String& label2)
    : labels_{label0, label1, label2}
{
    for (int i = 0; i < 3; ++i) {
        // A skipped label leaves a null slot instead of closing the gap, so the later buttons keep
        // their result numbers.
        if (labels_[i].isEmpty())
            continue;
        buttons_[i] = std::make_unique<juce::TextButton>(labels_[i]);
        buttons_[i]->addListener(this);
        addAndMakeVisible(*buttons_[i]);
    }
}

QDOkCancelComponent::~QDOkCancelComponent()
{
    if (content_ != nullptr)
        removeChildComponent(content_);
    for (auto& button : buttons_)
        if (button != nullptr)
            button->removeListener(this);
}

void QDOkCancelComponent::setContentComponent(juce::Component* component)
{
    content_ = component;
    if (content_ != nullptr)
        addAndMakeVisible(content_);
}

juce::TextButton* QDOkCancelComponent::getButton(int index) const
{
    return index >= 0 && index < 3 ? buttons_[index].get() : nullptr;
}

int QDOkCancelComponent::getButtonCount() const
{
    int n = 0;
    for (const auto& button : buttons_)
        n += button != nullptr ? 1 : 0;
    return n;
}

void QDOkCancelComponent::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    if (content_ != nullptr)
        content_->setBounds(0, 0, w, h - kButtonRowHeight);
    const int n = getButtonCount();
    if (n == 0)
        return;
    // There is a gap before, between and after the buttons: a width of 200 with two buttons gives
    // (200 - 4 - 2) / 2 = 97, at x 2 and 101.
    const int buttonWidth = (w - kButtonGap * n - kButtonGap) / n;
    int x = kButtonGap;
    for (const auto& button : buttons_) {
        if (button == nullptr)
            continue;
        button->setBounds(x, h - kButtonRowHeight, buttonWidth, kButtonHeight);
        x += buttonWidth + kButtonGap;
    }
}

void QDOkCancelComponent::buttonClicked(juce::Button* button)
{
    // Outside a DialogWindow a click does nothing.
    auto* window = findParentComponentOfClass<juce::DialogWindow>();
    if (window == nullptr)
        return;
    for (int i = 0; i < 3; ++i)
        if (buttons_[i].get() == button)
            window->exitModalState(i);
}

} // namespace quendra
