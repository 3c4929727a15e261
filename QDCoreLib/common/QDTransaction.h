// One user action as an undo step: a named list of memos, undone from the last memo to the first and
// redone from the first to the last.
#pragma once

#include "QDSmartPtr.h"
#include "QDString.h"
#include "QDTransactionMemo.h"
#include "QDVector.h"

#include <cstdint>

namespace quendra {

class QDTransaction {
public:
    QDTransaction();
    QDTransaction(const QDTransaction&) = delete;
    QDTransaction& operator=(const QDTransaction&) = delete;
    virtual ~QDTransaction();

    // Toggles every memo from the last to the first.
    virtual void undo();
    // Toggles every memo from the first to the last.
    virtual void redo();
    // The memo at the index; empty when the index is not below the number of memos.
    virtual QDSmartPtr<QDTransactionMemo> getMemo(int32_t index) const;
    virtual void clearMemos();
    virtual void addMemo(const QDSmartPtr<QDTransactionMemo>& memo);
    // Keeps its own copy of the text; an empty pointer leaves the transaction unnamed.
    virtual void setName(const QDSmartPtr<QDString>& name);
    // A new string holding a copy of the name; empty when unnamed.
    virtual QDSmartPtr<QDString> getName() const;

    int32_t getMemoCount() const { return memos_.size(); }

private:
    QDVector<QDSmartPtr<QDTransactionMemo>> memos_;
    QDSmartPtr<QDString> name_;
};

} // namespace quendra
