#include "QDDragDropContainerComponent.h"

namespace quendra {

QDDragDropContainerComponent::QDDragDropContainerComponent() = default;

QDDragDropContainerComponent::~QDDragDropContainerComponent() = default;

void QDDragDropContainerComponent::userTriedToCloseWindow()
{
    // A child may remove children while it is told: walk a copy of the list, skipping the gone.
    juce::Array<juce::Component::SafePointer<juce::Component>> children;
    for (juce::Component* child : getChildren())
        children.add(child);
    for (auto& child : children)
        if (child != nullptr)
            child->userTriedToCloseWindow();
}

} // namespace quendra
