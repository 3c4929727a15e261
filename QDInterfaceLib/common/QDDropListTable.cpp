/*
 * Forwards drag callbacks to a delegate, adding the table's origin within its parent to the
 * positions. A null delegate makes the table refuse drags.
 */
#include "QDDropListTable.h"

namespace quendra {

QDDropListTable::QDDropListTable(juce::DragAndDropTarget* delegate)
    : juce::TableListBox({}, nullptr), delegate_(delegate)
{}

QDDropListTable::~QDDropListTable() = default;

void QDDropListTable::resized()
{
    position_ = getPosition();
    juce::TableListBox::resized();
}

juce::DragAndDropTarget::SourceDetails QDDropListTable::inParent(const SourceDetails& details) const
{
    // With the origin at (20, 100), a drop at (5, 7) in the table reaches the delegate as (25,
    // 107).
    return SourceDetails(details.description, details.sourceComponent.get(), details.localPosition + position_);
}

bool QDDropListTable::isInterestedInDragSource(const SourceDetails& details)
{
    if (delegate_ == nullptr || !getLocalBounds().contains(getMouseXYRelative()))
        return false;
    // The delegate judges the mouse's current position, not the one carried in the details.
    return delegate_->isInterestedInDragSource(
        SourceDetails(details.description, details.sourceComponent.get(), getMouseXYRelative() + position_));
}

void QDDropListTable::itemDragMove(const SourceDetails& details)
{
    if (delegate_ != nullptr)
        delegate_->itemDragMove(inParent(details));
}

void QDDropListTable::itemDropped(const SourceDetails& details)
{
    if (delegate_ != nullptr)
        delegate_->itemDropped(inParent(details));
}

} // namespace quendra
