// The common base of the editors of a flat block of numbers (slider array, breakpoint editor): loaded
// from a block of bytes, edited with the mouse, read back as a block. Edits are announced through
// JUCE's AsyncUpdater, so several edits before the message loop runs give one notification, and the
// editor redraws by posting repaintView to itself. Message thread only.
#pragma once

#include "QDDataEditorListener.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace quendra {

class QDDataEditor : public juce::Component, public juce::AsyncUpdater {
public:
    QDDataEditor() = default;
    ~QDDataEditor() override;

    // Replaces the edited data; listeners are not told. The base does nothing.
    virtual void setData(const void* data, uint32_t byteSize);
    // The edited data as a block, valid until the next call or the editor's end. The base answers null
    // and a size of 0.
    virtual const void* getData(int32_t& byteSize);
    // Redraws the editor (the base repaints the whole component).
    virtual void refreshDisplay();

    // Adds a listener once; it stays registered until removed or until the editor is destroyed.
    void addListener(QDDataEditorListener* listener);
    void removeListener(QDDataEditorListener* listener);
    int getListenerCount() const { return listeners_.size(); }

    void resized() override;
    void handleCommandMessage(int commandId) override;
    void handleAsyncUpdate() override;

protected:
    // Announces an edit: listeners are told later, and the editor redraws.
    void announceEdit();

private:
    juce::SortedSet<QDDataEditorListener*> listeners_;
};

} // namespace quendra
