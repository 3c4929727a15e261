// Undo memo of one operator parameter changed in a parameter panel: the value bytes from before and
// after the gesture, laid out by the parameter's kind (1 real: a double; 2 integer and 3 enumeration:
// a 32-bit number; 4 boolean: one byte; 6 value array and 7 breakpoints: a 32-bit count and the
// doubles that follow it). Toggling sends the other value to the running patch as an engine event.
#pragma once

#include "QDTransactionMemo.h"

#include <juce_core/juce_core.h>

#include <cstdint>

namespace quendra {

class QDPatchEditorComponent;

class QDPatchEditChangeNodeParamMemo : public QDTransactionMemo {
public:
    QDPatchEditChangeNodeParamMemo(QDPatchEditorComponent* editor, int64_t operatorId, int32_t index, int32_t kind,
                                   const juce::MemoryBlock& after, const juce::MemoryBlock& before, bool state);
    ~QDPatchEditChangeNodeParamMemo() override;

    void setAfterValue(const juce::MemoryBlock& after) { after_ = after; }
    const juce::MemoryBlock& getAfterValue() const { return after_; }
    const juce::MemoryBlock& getBeforeValue() const { return before_; }
    int64_t getOperatorId() const { return operatorId_; }
    int32_t getParameterIndex() const { return index_; }
    int32_t getKind() const { return kind_; }
    // Kinds 1 to 7 send a value; 0 and 5 send nothing.
    bool toggle() override;

private:
    QDPatchEditorComponent* editor_; // owns the undo history, so it outlives the memo
    int64_t operatorId_;
    int32_t index_;
    int32_t kind_;
    juce::MemoryBlock after_;
    juce::MemoryBlock before_;
};

} // namespace quendra
