// Undo memo of a change of box positions only (a drag of nodes, an automatic arrangement): the
// layout trees "pcom" from before and after. Toggling rebuilds the editor's items from the other
// tree at once; the patch in the engine is not touched.
#pragma once

#include "QDRiffPacker.h"
#include "QDSmartPtr.h"
#include "QDTransactionMemo.h"

namespace quendra {

class QDPatchEditorComponent;

class QDPatchEditChangeLayoutMemo : public QDTransactionMemo {
public:
    // Each tree given is copied deeply.
    QDPatchEditChangeLayoutMemo(QDPatchEditorComponent* editor, bool state, const QDSmartPtr<QDRiffPacker>& after,
                                const QDSmartPtr<QDRiffPacker>& before);
    ~QDPatchEditChangeLayoutMemo() override;

    void setAfterLayout(const QDSmartPtr<QDRiffPacker>& after);
    const QDSmartPtr<QDRiffPacker>& getAfterLayout() const { return after_; }
    const QDSmartPtr<QDRiffPacker>& getBeforeLayout() const { return before_; }
    bool toggle() override;

private:
    QDPatchEditorComponent* editor_; // owns the undo history, so it outlives the memo
    QDSmartPtr<QDRiffPacker> after_;
    QDSmartPtr<QDRiffPacker> before_;
};

} // namespace quendra
