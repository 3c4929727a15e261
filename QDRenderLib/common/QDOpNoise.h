// QDOpNoise: the patch's random source. With a route into "Change Interval" it produces random values
// at a rate (a new one every interval milliseconds, held or interpolated, white or brown); without one
// it produces plain white noise or a per-sample random walk whose step size follows "Brownian
// Deviation". The generator exists only while the operator is active; an inactive one renders silence.
#pragma once

#include "QDControlValueTrack.h"
#include "QDNoiseGenerator.h"
#include "QDOperator.h"

#include <cstdint>
#include <optional>

namespace quendra {

class QDOpNoise : public QDOperator {
public:
    static constexpr int32_t kWhite = 1;
    static constexpr int32_t kBrown = 2;

    // The attribute block as stored (8 bytes, little-endian).
    struct AttributeBlock {
        int32_t noiseTypeCode = kWhite; // 1 white, 2 brown
        uint8_t interpolate = 0;        // non-zero: on
        uint8_t padding[3] = {0, 0, 0};
    };
    static_assert(sizeof(AttributeBlock) == 8, "stored layout");

    explicit QDOpNoise(QDRenderEngineAttributes* owner);
    QDOpNoise(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk);
    QDOpNoise(const QDOpNoise& other) = default; // the copy owns its generator (if any) and track
    ~QDOpNoise() override;

    QDOpNoise* clone() const override;
    const char* getClassName() const override;
    void reset() override; // generator values and track values back to 0
    uint32_t getClassId() const override;
    // Activation builds a fresh generator at the owner's sample rate and binds the interval track to
    // input 1's control value; deactivation removes the generator.
    void setActive(bool active) override;
    void* getAttributeBlock() override;
    int32_t getAttributeBlockSize() const override;
    QDSmartPtr<QDString> getPortName(int32_t kind, int32_t index) const override;
    const char* getDisplayName() const override;
    const char* getDescription() const override;
    // Copies a whole block when given one, wraps the code into 1..2 and passes both settings to an
    // active generator (in place, no allocation).
    void setAttributes(const void* block) override;
    void render(int32_t inputCount, const double* const* inputs, int32_t outputCount, double* const* outputs,
                int32_t sampleCount, const QDNodeExecDesc* execDesc) override;
    bool drawsOnSharedState() const override { return true; } // the process-wide random generator

    int32_t getParameterCount() const override;
    const char* getParameterName(int32_t index) const override;
    const char* getParameterDescription(int32_t index) const override;
    int32_t getParameterType(int32_t index) const override;
    int32_t getEnumerationOptionCount(int32_t index) const override;
    int64_t getEnumerationOptionCode(int32_t index, int32_t option) const override;
    const char* getEnumerationOptionName(int32_t index, int32_t option) const override;
    int32_t getEnumerationParameter(int32_t index) const override;
    bool getBooleanParameter(int32_t index) const override;
    QDResult setRealParameter(int32_t index, double value) override;
    QDResult setEnumerationParameter(int32_t index, int32_t option) override;
    QDResult setBooleanParameter(int32_t index, bool value) override;

    bool hasGenerator() const { return noiseGenerator_.has_value(); }

private:
    AttributeBlock attributes_;
    std::optional<QDNoiseGenerator> noiseGenerator_; // present only while active
    QDControlValueTrack intervalTrack_;              // follows the control value mapped onto input 1
};

} // namespace quendra
