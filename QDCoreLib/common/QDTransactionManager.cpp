/*
 * Moves transactions between two newest-first stacks. `beginTransaction` puts one on the undo
 * stack at once, `addMemo` fills it through the shared `current_`, and the outermost
 * `endTransaction` drops it if empty and trims the stack. `undo` and `redo` carry the front entry
 * across and record the direction for `toggle`. Cleanness is not stored but found by comparing the
 * undo depth with `cleanDepth_`, so trimming, clearing and discarding must adjust that value too.
 */
#include "QDTransactionManager.h"

namespace quendra {

QDTransactionManager::QDTransactionManager() = default;

QDTransactionManager::QDTransactionManager(const QDTransactionManager& other)
    : QDObject(other),
      undoStack_(other.undoStack_),
      redoStack_(other.redoStack_),
      nesting_(other.nesting_),
      maxDepth_(other.maxDepth_),
      current_(other.current_),
      lastForward_(other.lastForward_),
      cleanDepth_(other.cleanDepth_)
{}

QDTransactionManager::~QDTransactionManager()
{
    clearHistory();
    current_.release();
}

QDObject* QDTransactionManager::clone() const { return new QDTransactionManager(*this); }

const char* QDTransactionManager::getClassName() const { return "QDTransactionManager"; }

void QDTransactionManager::beginTransaction(const QDSmartPtr<QDString>& name)
{
    if (nesting_ == 0) {
        // A new action after an undo discards the whole history, the undo stack as well as the redo stack.
        if (redoStack_.size() > 0)
            clearHistory();
        QDSmartPtr<QDTransaction> transaction(new QDTransaction());
        transaction->setName(name);
        current_ = transaction;
        undoStack_.insertAt(0, transaction);
    }
    ++nesting_;
}

void QDTransactionManager::addMemo(const QDSmartPtr<QDTransactionMemo>& memo)
{
    if (current_)
        current_->addMemo(memo);
}

bool QDTransactionManager::removeNewestUndoEntryIf(const QDSmartPtr<QDTransaction>& transaction)
{
    const QDSmartPtr<QDTransaction>* newest = undoStack_.itemPtrAt(0);
    if (newest == nullptr || !transaction || newest->get() != transaction.get())
        return false;
    undoStack_.removeAt(0);
    return true;
}

void QDTransactionManager::endTransaction()
{
    // From nesting 2, the first end only lowers the count to 1 and returns; the second reaches 0
    // and closes. A call at 0 skips the countdown, so the count never goes negative, but still
    // runs the steps below.
    if (nesting_ > 0) {
        --nesting_;
        if (nesting_ > 0)
            return;
    }
    if (current_ && current_->getMemoCount() == 0) {
        // Only the empty transaction itself leaves the stack: after a cancel, or an unmatched end, the
        // newest entry may be another transaction that must stay undoable.
        removeNewestUndoEntryIf(current_);
        current_.release();
    }
    lastForward_ = true;
    // The stack grew in `beginTransaction`, so the unchanged limit is applied again here.
    setMaxDepth(maxDepth_);
}

void QDTransactionManager::cancelTransaction()
{
    if (nesting_ <= 0)
        return;
    // One cancel ends all nested levels, however deep.
    nesting_ = 0;
    removeNewestUndoEntryIf(current_);
    lastForward_ = true;
}

bool QDTransactionManager::canUndo() const { return undoStack_.size() > 0; }

bool QDTransactionManager::canRedo() const { return redoStack_.size() > 0; }

bool QDTransactionManager::canToggle() const { return lastForward_ ? canUndo() : canRedo(); }

QDSmartPtr<QDString> QDTransactionManager::menuText(const char* verb, const QDVector<QDSmartPtr<QDTransaction>>& stack)
{
    QDSmartPtr<QDString> text(new QDString(verb));
    const QDSmartPtr<QDTransaction>* newest = stack.itemPtrAt(0);
    // An empty stack or an unnamed transaction leaves just the verb with its trailing blank.
    if (newest != nullptr && *newest) {
        const QDSmartPtr<QDString> name = (*newest)->getName();
        if (name)
            text->appendText(name->getText());
    }
    return text;
}

QDSmartPtr<QDString> QDTransactionManager::getUndoText() const { return menuText("Undo ", undoStack_); }

QDSmartPtr<QDString> QDTransactionManager::getRedoText() const { return menuText("Redo ", redoStack_); }

void QDTransactionManager::undo()
{
    if (undoStack_.size() == 0)
        return;
    // This pointer keeps the transaction alive between leaving one stack and entering the other.
    const QDSmartPtr<QDTransaction> transaction = undoStack_.itemAt(0);
    undoStack_.removeAt(0);
    if (transaction)
        transaction->undo();
    redoStack_.insertAt(0, transaction);
    lastForward_ = false;
}

void QDTransactionManager::redo()
{
    if (redoStack_.size() == 0)
        return;
    const QDSmartPtr<QDTransaction> transaction = redoStack_.itemAt(0);
    redoStack_.removeAt(0);
    if (transaction)
        transaction->redo();
    undoStack_.insertAt(0, transaction);
    lastForward_ = true;
}

void QDTransactionManager::toggle()
{
    if (lastForward_)
        undo();
    else
        redo();
}

bool QDTransactionManager::lastForward() const { return lastForward_; }

void QDTransactionManager::discardLastTransaction()
{
    // Taken before the removal changes the depth. The discarded change stays in the document, so a
    // clean state at depth 3 becomes a clean state at depth 2.
    const bool wasClean = isClean();
    // Read through the vector's item access, which logs the out-of-range read of an empty stack.
    const QDSmartPtr<QDTransaction> newest = undoStack_.itemAt(0);
    if (!newest)
        return;
    undoStack_.removeAt(0);
    cleanDepth_ = wasClean ? undoStack_.size() : -1;
}

void QDTransactionManager::revertLastTransaction()
{
    const QDSmartPtr<QDTransaction> newest = undoStack_.itemAt(0);
    if (!newest)
        return;
    undoStack_.removeAt(0);
    newest->undo();
    // No depth equals -1, so the document counts as changed until `setCleanState` is called.
    cleanDepth_ = -1;
}

int32_t QDTransactionManager::maxDepth() const { return maxDepth_; }

void QDTransactionManager::setMaxDepth(int32_t limit)
{
    maxDepth_ = limit;
    if (limit < 0)
        return;
    while (undoStack_.size() > limit) {
        undoStack_.removeAt(undoStack_.size() - 1);
        // Depths count from the oldest entry, so losing it shifts their meaning: with limit 2 and
        // clean depth 2, a third entry is trimmed back to depth 2, which would otherwise look
        // clean although the document has changed.
        cleanDepth_ = -1;
    }
}

void QDTransactionManager::clearHistory()
{
    // Must come before the cancel, which can remove an entry: with clean depth 2 and an open third
    // transaction, a later reading would find depth 2 and report clean while the cancelled changes
    // remain.
    const bool wasClean = isClean();
    cancelTransaction();
    redoStack_.clear();
    undoStack_.clear();
    cleanDepth_ = wasClean ? 0 : -1;
}

const QDSmartPtr<QDTransaction>& QDTransactionManager::current() const { return current_; }

void QDTransactionManager::setCleanState() { cleanDepth_ = undoStack_.size(); }

bool QDTransactionManager::isClean() const { return undoStack_.size() == cleanDepth_; }

} // namespace quendra
