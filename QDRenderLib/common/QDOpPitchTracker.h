// QDOpPitchTracker: turns an audio signal into a control signal holding its dominant frequency in Hz.
// It gathers 256 input samples, windows them and transforms them as 128 complex points, and outputs
// the frequency of the strongest point, gliding linearly across one block from the previous
// estimate. A block that does not complete an analysis leaves the output unwritten.
#pragma once

#include "QDOperator.h"

#include <vector>

namespace quendra {

class QDOpPitchTracker : public QDOperator {
public:
    static constexpr int32_t kAnalysisLength = 256;

    explicit QDOpPitchTracker(QDRenderEngineAttributes* owner);
    QDOpPitchTracker(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk);
    QDOpPitchTracker(const QDOpPitchTracker& other) = default; // the copy owns its own buffer
    ~QDOpPitchTracker() override = default;

    QDOpPitchTracker* clone() const override;
    const char* getClassName() const override;
    void reset() override;
    uint32_t getClassId() const override;
    void setActive(bool active) override;
    void* getAttributeBlock() override;
    int32_t getAttributeBlockSize() const override;
    QDSmartPtr<QDString> getPortName(int32_t kind, int32_t index) const override;
    const char* getDisplayName() const override;
    const char* getDescription() const override;
    void render(int32_t inputCount, const double* const* inputs, int32_t outputCount, double* const* outputs,
                int32_t sampleCount, const QDNodeExecDesc* execDesc) override;

    int32_t getEnumerationOptionCount(int32_t index) const override;

    double getLastFrequency() const { return lastFrequency_; }
    int32_t getFillIndex() const { return fillIndex_; }

private:
    double analyse(); // the dominant frequency (Hz) of the gathered samples

    std::vector<double> analysisBuffer_; // samples gathered for the next analysis; transformed in place
    double lastFrequency_ = 0.0;         // Hz, found by the previous analysis
    int32_t fillIndex_ = 0;              // samples gathered so far
    int32_t analysisLength_ = kAnalysisLength;
    double trackerSampleRate_ = 44100.0; // Hz, the owner's rate
};

} // namespace quendra
