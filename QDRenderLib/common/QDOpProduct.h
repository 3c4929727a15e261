// QDOpProduct: multiplies its routed inputs sample by sample, each scaled by its scale factor and by
// the control value mapped onto it (ramped across the block). An input without a route (other than
// input 0) is left out of the product instead of silencing it.
#pragma once

#include "QDOperator.h"
#include "QDRampedInputs.h"

#include <cstdint>

namespace quendra {

class QDOpProduct : public QDOperator {
public:
    static constexpr int32_t kMaxInputs = QDRampedInputs::kMaxInputs;

    explicit QDOpProduct(QDRenderEngineAttributes* owner);
    QDOpProduct(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk);
    QDOpProduct(const QDOpProduct& other) = default; // the copy owns its own tracks
    ~QDOpProduct() override = default;

    QDOpProduct* clone() const override;
    const char* getClassName() const override;
    void reset() override; // track values to 0
    uint32_t getClassId() const override;
    // Activation binds track i to input i's control value; deactivation unbinds every track.
    void setActive(bool active) override;
    void* getAttributeBlock() override;
    int32_t getAttributeBlockSize() const override;
    QDSmartPtr<QDString> getPortName(int32_t kind, int32_t index) const override;
    // Inputs only, 1 to 16.
    bool setPortCount(int32_t kind, int32_t count) override;
    const char* getDisplayName() const override;
    const char* getDescription() const override;
    // Block: one little-endian int32, the input count, wrapped into 1..16.
    void setAttributes(const void* block) override;
    // Input i > 0 takes part only when the execution record gives it a buffer (a route); without a
    // record every input takes part.
    void render(int32_t inputCount, const double* const* inputs, int32_t outputCount, double* const* outputs,
                int32_t sampleCount, const QDNodeExecDesc* execDesc) override;

    bool canAddPort(int32_t kind) const override;
    QDIRange getIntegerParameterRange(int32_t index) const override;
    int32_t getEnumerationOptionCount(int32_t index) const override;
    QDResult setIntegerParameter(int32_t index, int32_t value) override; // the range is empty: always 17
    bool isInputMappable(int32_t input) const override;

    const QDControlValueTrack& getInputTrack(int32_t input) const { return rampedInputs_.getTrack(input); }

private:
    QDRampedInputs rampedInputs_; // the input count (the attribute block) and the tracks
};

} // namespace quendra
