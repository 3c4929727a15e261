// The undo history of one document: an undo and a redo stack of named transactions, nested begin and end
// calls that gather memos into one transaction, a depth limit, the texts of the Undo and Redo menu
// entries, and a clean depth that tells whether the document is as it was last saved.
//
// Clean depth: the undo-stack depth at which the document counts as saved. Only `setCleanState` moves it
// to the current depth; undo and redo move the depth away from it and back; trimming, reverting, and
// clearing or discarding from a state that was not clean make it unreachable (-1). Used by the interface
// thread of its owner only; it has no lock.
#pragma once

#include "QDObject.h"
#include "QDSmartPtr.h"
#include "QDString.h"
#include "QDTransaction.h"
#include "QDTransactionMemo.h"
#include "QDVector.h"

#include <cstdint>

namespace quendra {

class QDTransactionManager : public QDObject {
public:
    static constexpr int32_t kDefaultMaxDepth = 4096;

    QDTransactionManager();
    // Copies every field; both stacks and the current transaction are shared with the source.
    QDTransactionManager(const QDTransactionManager& other);
    QDTransactionManager& operator=(const QDTransactionManager&) = delete;
    ~QDTransactionManager() override;

    QDObject* clone() const override;
    const char* getClassName() const override;

    // At nesting 0 starts a new transaction on top of the undo stack (clearing the whole history first
    // when a redo entry exists); nested calls only count.
    virtual void beginTransaction(const QDSmartPtr<QDString>& name);
    // Adds the memo to the current transaction; dropped when there is none.
    virtual void addMemo(const QDSmartPtr<QDTransactionMemo>& memo);
    // Closes one nesting level; at 0 a transaction without memos is dropped and the history is trimmed.
    virtual void endTransaction();
    // Drops the open transaction without undoing what it changed.
    virtual void cancelTransaction();
    virtual bool canUndo() const;
    virtual bool canRedo() const;
    virtual bool canToggle() const;
    // "Undo " followed by the newest undo entry's name.
    virtual QDSmartPtr<QDString> getUndoText() const;
    // "Redo " followed by the newest redo entry's name.
    virtual QDSmartPtr<QDString> getRedoText() const;
    virtual void undo();
    virtual void redo();
    // Undo when the last action went forward, else redo.
    virtual void toggle();
    virtual bool lastForward() const;
    // Removes the newest undo entry without undoing it.
    virtual void discardLastTransaction();
    // Removes the newest undo entry and undoes it, without keeping it for redo.
    virtual void revertLastTransaction();
    virtual int32_t maxDepth() const;
    // Stores the limit (negative: none) and removes the oldest undo entries beyond it.
    virtual void setMaxDepth(int32_t limit);
    virtual void clearHistory();
    virtual const QDSmartPtr<QDTransaction>& current() const;
    virtual void setCleanState();
    virtual bool isClean() const;

    int32_t getUndoDepth() const { return undoStack_.size(); }
    int32_t getRedoDepth() const { return redoStack_.size(); }
    int32_t getNesting() const { return nesting_; }
    int32_t getCleanDepth() const { return cleanDepth_; }

private:
    // Removes the newest undo entry when it is the given transaction; false otherwise.
    bool removeNewestUndoEntryIf(const QDSmartPtr<QDTransaction>& transaction);
    static QDSmartPtr<QDString> menuText(const char* verb, const QDVector<QDSmartPtr<QDTransaction>>& stack);

    // Newest first: index 0 is the next to undo.
    QDVector<QDSmartPtr<QDTransaction>> undoStack_;
    // Newest first: index 0 is the next to redo.
    QDVector<QDSmartPtr<QDTransaction>> redoStack_;
    int32_t nesting_ = 0;
    int32_t maxDepth_ = kDefaultMaxDepth;
    QDSmartPtr<QDTransaction> current_;
    bool lastForward_ = false;
    int32_t cleanDepth_ = 0;
};

} // namespace quendra
