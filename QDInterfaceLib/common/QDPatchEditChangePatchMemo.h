// Undo memo of a whole-patch change in the patch editor: the packed patch snapshots from before and
// after the change. Toggling loads the other snapshot into the editor, which reloads the patch in the
// engine with its layout and metadata.
#pragma once

#include "QDTransactionMemo.h"

#include <juce_core/juce_core.h>

namespace quendra {

class QDPatchEditorComponent;

class QDPatchEditChangePatchMemo : public QDTransactionMemo {
public:
    QDPatchEditChangePatchMemo(QDPatchEditorComponent* editor, const juce::MemoryBlock& after,
                               const juce::MemoryBlock& before, bool state);
    ~QDPatchEditChangePatchMemo() override;

    void setAfterPatch(const juce::MemoryBlock& after) { after_ = after; }
    const juce::MemoryBlock& getAfterPatch() const { return after_; }
    const juce::MemoryBlock& getBeforePatch() const { return before_; }
    bool toggle() override;

private:
    QDPatchEditorComponent* editor_; // owns the undo history, so it outlives the memo
    juce::MemoryBlock after_;
    juce::MemoryBlock before_;
};

} // namespace quendra
