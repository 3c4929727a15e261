// Told by a data editor that the user changed its data; the call arrives later on the message thread,
// never from inside the mouse handler that made the edit.
#pragma once

namespace quendra {

class QDDataEditor;

class QDDataEditorListener {
public:
    virtual ~QDDataEditorListener() = default;
    virtual void dataEditorChanged(QDDataEditor* editor) = 0;
};

} // namespace quendra
