/*
 * Loads one of two stored patch snapshots into the editor, undoing or redoing a change as a whole.
 */
#include "QDPatchEditChangePatchMemo.h"

#include "QDPatchEditorComponent.h"

namespace quendra {

QDPatchEditChangePatchMemo::QDPatchEditChangePatchMemo(QDPatchEditorComponent* editor, const juce::MemoryBlock& after,
                                                       const juce::MemoryBlock& before, bool state)
    : QDTransactionMemo(state), editor_(editor), after_(after), before_(before)
{}

QDPatchEditChangePatchMemo::~QDPatchEditChangePatchMemo() = default;

bool QDPatchEditChangePatchMemo::toggle()
{
    // True means the change is in force, so the earlier snapshot is loaded; after the flip, the
    // next call loads the later one.
    const juce::MemoryBlock& block = getState() ? before_ : after_;
    if (editor_ != nullptr)
        editor_->loadPatchSnapshot(block.getData(), static_cast<int64_t>(block.getSize()));
    setState(!getState());
    return getState();
}

} // namespace quendra
