// QDOpFreqTweaker: alters a signal in the frequency domain with one of twelve algorithms of a
// QDFreqTweaker, level-matched so that a tweak never comes out louder than its input.
//
// Blocks of any length are gathered into 512-sample spectral frames through three mirrored rings:
// input 0 and input 1 are appended to the two input rings every block; once 512 samples wait in
// them (and the output ring has room for a frame) one frame is processed into the output ring; a
// block is then taken from the output ring when it holds a whole block, and otherwise input 0 passes
// through unchanged. The operator thus keeps up with blocks of at most 512 samples and delays the
// tweaked signal by whole frames. Input 2 is a control read once per block. The rings and the
// tweaker exist only while the operator is active; an inactive operator (or one given fewer than its
// three inputs) renders silence.
#pragma once

#include "QDOperator.h"

#include <memory>

namespace quendra {

class QDCircularBuffer;
class QDFreqTweaker;

class QDOpFreqTweaker : public QDOperator {
public:
    static constexpr int32_t kAlgorithmCount = 12;
    static constexpr int32_t kRingBytes = 16384;    // 2048 samples per ring
    static constexpr int32_t kFrameBytes = 512 * 8; // one frame of doubles

    explicit QDOpFreqTweaker(QDRenderEngineAttributes* owner);
    QDOpFreqTweaker(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk);
    // The copy is inactive and has no primitives until it is activated.
    QDOpFreqTweaker(const QDOpFreqTweaker& other);
    ~QDOpFreqTweaker() override;

    QDOpFreqTweaker* clone() const override;
    const char* getClassName() const override;
    // Active: clears the tweaker and the rings and prefills each input ring with 1024 zero samples.
    void reset() override;
    uint32_t getClassId() const override;
    // Rebuilds the tweaker and the three rings (true) or deletes them (false).
    void setActive(bool active) override;
    void* getAttributeBlock() override;
    int32_t getAttributeBlockSize() const override;
    QDSmartPtr<QDString> getPortName(int32_t kind, int32_t index) const override;
    const char* getDisplayName() const override;
    const char* getDescription() const override;
    // Block: one little-endian int32, the algorithm code, wrapped into 1..12.
    void setAttributes(const void* block) override;
    void render(int32_t inputCount, const double* const* inputs, int32_t outputCount, double* const* outputs,
                int32_t sampleCount, const QDNodeExecDesc* execDesc) override;

    int32_t getParameterCount() const override;
    const char* getParameterName(int32_t index) const override;
    const char* getParameterDescription(int32_t index) const override;
    int32_t getParameterType(int32_t index) const override;
    int32_t getEnumerationOptionCount(int32_t index) const override;
    int64_t getEnumerationOptionCode(int32_t index, int32_t option) const override;
    const char* getEnumerationOptionName(int32_t index, int32_t option) const override;
    int32_t getIntegerParameter(int32_t index) const override;
    int32_t getEnumerationParameter(int32_t index) const override;
    QDResult setRealParameter(int32_t index, double value) override;
    QDResult setEnumerationParameter(int32_t index, int32_t option) override;
    QDResult setBooleanParameter(int32_t index, bool value) override;
    bool isInputMappable(int32_t input) const override;

    int32_t getAlgorithmCode() const { return algorithmCode_; }
    double getOutputGain() const { return outputGain_; }
    const QDFreqTweaker* getTweaker() const { return tweaker_.get(); }

private:
    void releasePrimitives();

    int32_t algorithmCode_ = 1;                         // the attribute block: algorithm code 1..12
    std::unique_ptr<QDCircularBuffer> inputRing_;       // input 0 waiting for a frame
    std::unique_ptr<QDCircularBuffer> secondInputRing_; // input 1 waiting for a frame
    std::unique_ptr<QDCircularBuffer> outputRing_;      // processed samples waiting to be output
    std::unique_ptr<QDFreqTweaker> tweaker_;
    double outputGain_ = 1.0; // level-match gain reached at the end of the previous block
};

} // namespace quendra
