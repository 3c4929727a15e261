// A component base that is a drag-and-drop container (the bank manager panel and the editor palettes
// build on it). When the shell shuts down it tells the panel, which passes the word to every child.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quendra {

class QDDragDropContainerComponent : public juce::Component, public juce::DragAndDropContainer {
public:
    QDDragDropContainerComponent();
    ~QDDragDropContainerComponent() override;

    void userTriedToCloseWindow() override;
};

} // namespace quendra
