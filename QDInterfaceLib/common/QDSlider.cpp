/*
 * Shares a slider's mouse events with its parent and draws a text over the slider while it is
 * hovered.
 */
#include "QDSlider.h"

#include "QDLookAndFeel.h"

namespace quendra {

QDSlider::QDSlider(const juce::String& name) : juce::Slider(name) {}

QDSlider::~QDSlider() = default;

void QDSlider::mouseMove(const juce::MouseEvent& event)
{
    if (juce::Component* parent = getParentComponent())
        parent->mouseMove(event.getEventRelativeTo(parent));
}

void QDSlider::mouseEnter(const juce::MouseEvent& event)
{
    mouseOver_ = true;
    repaint();
    juce::Slider::mouseEnter(event);
}

void QDSlider::mouseExit(const juce::MouseEvent& event)
{
    mouseOver_ = false;
    repaint();
    juce::Slider::mouseExit(event);
}

void QDSlider::mouseDown(const juce::MouseEvent& event)
{
    // The parent goes first, and its handler may delete this slider; the safe pointer then reads
    // null and no member is touched again.
    if (juce::Component* parent = getParentComponent()) {
        juce::Component::SafePointer<QDSlider> self(this);
        parent->mouseDown(event.getEventRelativeTo(parent));
        if (self == nullptr)
            return;
    }
    if (event.mods.isLeftButtonDown())
        juce::Slider::mouseDown(event);
}

void QDSlider::paint(juce::Graphics& g) { juce::Slider::paint(g); }

void QDSlider::paintOverChildren(juce::Graphics& g)
{
    if (!mouseOver_)
        return;
    // This runs after the children are painted, so the text lies above them. At height 100 the
    // band covers rows 75 to 94, leaving 5 free below.
    g.setColour(findColour(QDLookAndFeel::highlightEdgeColorId));
    g.drawText(hoverText_, 0, getHeight() - kHoverTextBottomGap, getWidth(), kHoverTextHeight,
               juce::Justification::centred, false);
}

} // namespace quendra
