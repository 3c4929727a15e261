// QDOpPassThrough: copies its input to its output, scaled by the input's scale factor and by the
// control value mapped onto the input (ramped across the block). A junction in a patch: a point where
// a signal is scaled, modulated by a patch parameter, or split to several destinations.
// Its class name is "QDOpWire". It stores no attribute block.
#pragma once

#include "QDControlValueTrack.h"
#include "QDOperator.h"

namespace quendra {

class QDOpPassThrough : public QDOperator {
public:
    explicit QDOpPassThrough(QDRenderEngineAttributes* owner);
    QDOpPassThrough(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk);
    QDOpPassThrough(const QDOpPassThrough& other) = default; // the copy owns its own track
    ~QDOpPassThrough() override = default;

    QDOpPassThrough* clone() const override;
    const char* getClassName() const override;
    void reset() override; // the track's values back to 0
    uint32_t getClassId() const override;
    void setActive(bool active) override; // activation binds the track to input 0's control value
    void* getAttributeBlock() override;
    int32_t getAttributeBlockSize() const override;
    QDSmartPtr<QDString> getPortName(int32_t kind, int32_t index) const override;
    const char* getDisplayName() const override;
    const char* getDescription() const override;
    void render(int32_t inputCount, const double* const* inputs, int32_t outputCount, double* const* outputs,
                int32_t sampleCount, const QDNodeExecDesc* execDesc) override;

    int32_t getEnumerationOptionCount(int32_t index) const override;
    bool isInputMappable(int32_t input) const override;

    const QDControlValueTrack& getInputTrack() const { return inputTrack_; }

private:
    QDControlValueTrack inputTrack_; // follows the control value mapped onto input 0
};

} // namespace quendra
