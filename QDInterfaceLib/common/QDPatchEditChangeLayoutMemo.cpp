/*
 * Swaps an editor between two stored layouts, with the base class's state flag telling which is in
 * force: true for the one after the change, false for the one before.
 */
#include "QDPatchEditChangeLayoutMemo.h"

#include "QDPatchEditorComponent.h"

namespace quendra {

namespace {

// Copying keeps later edits of the caller's tree out of the memo; a null tree stays null.
QDSmartPtr<QDRiffPacker> deepCopy(const QDSmartPtr<QDRiffPacker>& tree)
{
    return tree ? QDSmartPtr<QDRiffPacker>(new QDRiffPacker(*tree)) : QDSmartPtr<QDRiffPacker>();
}

} // namespace

QDPatchEditChangeLayoutMemo::QDPatchEditChangeLayoutMemo(QDPatchEditorComponent* editor, bool state,
                                                         const QDSmartPtr<QDRiffPacker>& after,
                                                         const QDSmartPtr<QDRiffPacker>& before)
    : QDTransactionMemo(state), editor_(editor), after_(deepCopy(after)), before_(deepCopy(before))
{}

QDPatchEditChangeLayoutMemo::~QDPatchEditChangeLayoutMemo() = default;

void QDPatchEditChangeLayoutMemo::setAfterLayout(const QDSmartPtr<QDRiffPacker>& after) { after_ = deepCopy(after); }

bool QDPatchEditChangeLayoutMemo::toggle()
{
    if (editor_ != nullptr) {
        editor_->setLayoutRiff(false, getState() ? before_ : after_);
        editor_->repaint();
    }
    // Flips even without an editor, so undo and redo keep alternating.
    setState(!getState());
    return getState();
}

} // namespace quendra
