#include "QDDataEditor.h"

#include "QDCommandIds.h"

namespace quendra {

QDDataEditor::~QDDataEditor() { cancelPendingUpdate(); }

void QDDataEditor::setData(const void*, uint32_t) {}

const void* QDDataEditor::getData(int32_t& byteSize)
{
    byteSize = 0;
    return nullptr;
}

void QDDataEditor::refreshDisplay() { repaint(); }

void QDDataEditor::addListener(QDDataEditorListener* listener)
{
    if (listener != nullptr)
        listeners_.add(listener);
}

void QDDataEditor::removeListener(QDDataEditorListener* listener) { listeners_.removeValue(listener); }

void QDDataEditor::resized() { postCommandMessage(QDCommandIds::repaintView); }

void QDDataEditor::handleCommandMessage(int commandId)
{
    if (commandId == QDCommandIds::repaintView)
        refreshDisplay();
}

void QDDataEditor::handleAsyncUpdate()
{
    // From the last listener to the first; the index is limited to the current size before each call,
    // so a listener may remove listeners (itself included) while it is called.
    for (int i = listeners_.size() - 1; i >= 0; --i) {
        i = juce::jmin(i, listeners_.size() - 1);
        if (i < 0)
            break;
        listeners_.getUnchecked(i)->dataEditorChanged(this);
    }
}

void QDDataEditor::announceEdit()
{
    triggerAsyncUpdate();
    postCommandMessage(QDCommandIds::repaintView);
}

} // namespace quendra
