/*
 * Answers the stored flag without flipping it; derived memos do the real work.
 */
#include "QDTransactionMemo.h"

namespace quendra {

QDTransactionMemo::~QDTransactionMemo() = default;

bool QDTransactionMemo::toggle() { return state_; }

} // namespace quendra
