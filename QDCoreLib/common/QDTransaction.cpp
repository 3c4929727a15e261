/*
 * Undo and redo make the same call, `toggle`, on the stored memos and differ only in direction.
 * Each memo tracks its own side of the change, so the two must alternate: a second `undo` in a row
 * would toggle the memos again. Names are copied on the way in and out, so callers never share the
 * string held here.
 */
#include "QDTransaction.h"

namespace quendra {

QDTransaction::QDTransaction() = default;

QDTransaction::~QDTransaction()
{
    memos_.clear();
    name_.release();
}

void QDTransaction::undo()
{
    // Runs backwards because a later memo may rest on the state an earlier one left.
    for (int32_t i = memos_.size() - 1; i >= 0; --i) {
        QDSmartPtr<QDTransactionMemo>* memo = memos_.itemPtrAt(i);
        if (memo != nullptr && *memo)
            (*memo)->toggle();
    }
}

void QDTransaction::redo()
{
    for (int32_t i = 0; i < memos_.size(); ++i) {
        QDSmartPtr<QDTransactionMemo>* memo = memos_.itemPtrAt(i);
        if (memo != nullptr && *memo)
            (*memo)->toggle();
    }
}

QDSmartPtr<QDTransactionMemo> QDTransaction::getMemo(int32_t index) const
{
    const QDSmartPtr<QDTransactionMemo>* memo = memos_.itemPtrAt(index);
    return memo != nullptr ? *memo : QDSmartPtr<QDTransactionMemo>();
}

void QDTransaction::clearMemos() { memos_.clear(); }

void QDTransaction::addMemo(const QDSmartPtr<QDTransactionMemo>& memo) { memos_.append(memo); }

void QDTransaction::setName(const QDSmartPtr<QDString>& name)
{
    if (name)
        name_.reset(new QDString(*name));
    else
        name_.release();
}

QDSmartPtr<QDString> QDTransaction::getName() const
{
    if (!name_)
        return {};
    return QDSmartPtr<QDString>(new QDString(*name_));
}

} // namespace quendra
