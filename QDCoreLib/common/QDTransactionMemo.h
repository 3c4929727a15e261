// One reversible change recorded for undo: the memo knows the model's state before and after the change
// and swaps between them. The owners of an undo history (the patch editor, the population views) derive
// their memo classes from it.
#pragma once

namespace quendra {

class QDTransactionMemo {
public:
    // The state flag tells the memo which of its two states `toggle` applies next.
    explicit QDTransactionMemo(bool state) : state_(state) {}
    virtual ~QDTransactionMemo();

    // Applies the other state to the model, flips the flag and answers the new flag; the same call undoes
    // and redoes. The base has no model and changes nothing.
    virtual bool toggle();

    bool getState() const { return state_; }
    void setState(bool state) { state_ = state; }

private:
    bool state_;
};

} // namespace quendra
