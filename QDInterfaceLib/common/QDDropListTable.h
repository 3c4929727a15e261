// A table that is also a drop target: it hands drags over it to a delegate (the bank manager panel),
// with the position expressed in the parent's coordinates, so that the delegate decides for the whole
// panel. A drag is of interest only while the mouse is over the table; the toolkit asks that question
// without a position, so the mouse's own position decides it.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quendra {

class QDDropListTable : public juce::TableListBox, public juce::DragAndDropTarget {
public:
    explicit QDDropListTable(juce::DragAndDropTarget* delegate);
    ~QDDropListTable() override;

    void resized() override;
    bool isInterestedInDragSource(const SourceDetails& details) override;
    void itemDragEnter(const SourceDetails& details) override { itemDragMove(details); }
    void itemDragMove(const SourceDetails& details) override;
    void itemDropped(const SourceDetails& details) override;

private:
    SourceDetails inParent(const SourceDetails& details) const;

    juce::DragAndDropTarget* delegate_;
    juce::Point<int> position_;
};

} // namespace quendra
