// QDOpInput: brings one channel of the host's audio input into a patch; its output is a copy of the
// selected channel. The voice renders it with the host's input channels in place of input ports.
// A channel that the host does not provide (at or beyond the channel count it renders with) reads
// silence.
#pragma once

#include "QDOperator.h"

namespace quendra {

class QDOpInput : public QDOperator {
public:
    explicit QDOpInput(QDRenderEngineAttributes* owner);
    QDOpInput(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk);
    QDOpInput(const QDOpInput& other) = default;
    ~QDOpInput() override = default;

    QDOpInput* clone() const override;
    const char* getClassName() const override;
    void reset() override;
    uint32_t getClassId() const override;
    void setActive(bool active) override; // nothing to prepare: the flag is not stored
    void* getAttributeBlock() override;
    int32_t getAttributeBlockSize() const override;
    QDSmartPtr<QDString> getPortName(int32_t kind, int32_t index) const override;
    const char* getDisplayName() const override;
    const char* getDescription() const override;
    // Block: one little-endian int32, the channel, wrapped into the owner's host input channels
    // (not capped at 7). Null keeps the channel and wraps it again.
    void setAttributes(const void* block) override;
    // Called with the host input channel count and blocks in place of inputs.
    void render(int32_t inputCount, const double* const* inputs, int32_t outputCount, double* const* outputs,
                int32_t sampleCount, const QDNodeExecDesc* execDesc) override;

    int32_t getParameterCount() const override;
    const char* getParameterName(int32_t index) const override;
    const char* getParameterDescription(int32_t index) const override;
    int32_t getParameterType(int32_t index) const override;
    // Channel range: start 0, length min(host input channels, 7).
    QDIRange getIntegerParameterRange(int32_t index) const override;
    int32_t getEnumerationOptionCount(int32_t index) const override;
    int32_t getIntegerParameter(int32_t index) const override;
    QDResult setIntegerParameter(int32_t index, int32_t value) override;

private:
    // Brings inputChannel into the owner's channels 0..c-1. With no host channels (c <= 0) a
    // non-negative channel is kept (render reads silence for it) and a negative one becomes 0.
    void wrapChannel();

    int32_t inputChannel_ = 0; // the attribute block: host input channel copied, from 0
};

} // namespace quendra
