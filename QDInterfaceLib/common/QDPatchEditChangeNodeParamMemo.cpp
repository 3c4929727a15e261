/*
 * Sends one of two stored parameter values to the editor, picked by the state flag, then flips the
 * flag so that the next call sends the other one.
 */
#include "QDPatchEditChangeNodeParamMemo.h"

#include "QDPatchEditorComponent.h"

namespace quendra {

QDPatchEditChangeNodeParamMemo::QDPatchEditChangeNodeParamMemo(QDPatchEditorComponent* editor, int64_t operatorId,
                                                               int32_t index, int32_t kind,
                                                               const juce::MemoryBlock& after,
                                                               const juce::MemoryBlock& before, bool state)
    : QDTransactionMemo(state),
      editor_(editor),
      operatorId_(operatorId),
      index_(index),
      kind_(kind),
      after_(after),
      before_(before)
{}

QDPatchEditChangeNodeParamMemo::~QDPatchEditChangeNodeParamMemo() = default;

bool QDPatchEditChangeNodeParamMemo::toggle()
{
    const juce::MemoryBlock& value = getState() ? before_ : after_;
    // The kind is passed along because the bytes alone do not tell how they are laid out.
    if (editor_ != nullptr && kind_ >= 1 && kind_ <= 7 && kind_ != 5)
        editor_->setNodeParameter(operatorId_, index_, value.getData(), static_cast<int32_t>(value.getSize()), kind_);
    // The flag flips even for kinds that send nothing, keeping the memo in step with the history.
    setState(!getState());
    return getState();
}

} // namespace quendra
