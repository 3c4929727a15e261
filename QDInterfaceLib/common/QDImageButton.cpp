/*
 * With passing on, a press reaches the parent in the parent's own coordinates before the image
 * button handles it.
 */
#include "QDImageButton.h"

namespace quendra {

QDImageButton::QDImageButton(const juce::String& name) : juce::ImageButton(name) {}

QDImageButton::~QDImageButton() = default;

void QDImageButton::mouseDown(const juce::MouseEvent& event)
{
    if (passMouseDownToParent_) {
        if (juce::Component* parent = getParentComponent()) {
            // The parent's handler may delete this button; the pointer then reads null and no
            // member is touched.
            juce::Component::SafePointer<QDImageButton> self(this);
            parent->mouseDown(event.getEventRelativeTo(parent));
            if (self == nullptr)
                return;
        }
        if (!event.mods.isLeftButtonDown())
            return;
    }
    juce::ImageButton::mouseDown(event);
}

} // namespace quendra
