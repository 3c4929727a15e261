// QDOpAdsrEnvelope: an attack-decay-sustain-release envelope that a trigger signal starts and stops.
// Output 1 is the envelope, output 0 the input signal multiplied by it, so the operator serves both
// as an envelope generator and as a gate-like amplitude filter.
//
// Triggering is decided once per block from the first sample of input 1 (its magnitude times the
// control value mapped onto it): idle or releasing, a value above the threshold starts an attack from
// the current level; attacking, decaying or sustaining, a value below 0.01 starts a release from the
// current level. The stages are linear: the attack adds 1 / attackSamples per sample, the decay
// falls by (1 - sustain) / decaySamples, the release falls to 0 over releaseSamples. Attack and decay
// hand over to the next stage inside a block; a new length set during a stage applies from the next
// block, and a stage whose new length is already used up ends there without producing a sample.
// The release never takes the level below 0 (a release step recomputed by a parameter change during
// the release could otherwise overshoot).
#pragma once

#include "QDHeldBlocks.h"
#include "QDOperator.h"
#include "QDMath.h"

namespace quendra {

class QDOpAdsrEnvelope : public QDOperator {
public:
    enum Stage : int32_t { kIdle = 0, kAttack = 1, kDecay = 2, kSustain = 3, kRelease = 4 };

    // The attribute block as stored: five little-endian doubles.
    struct Attributes {
        double attackSeconds;
        double decaySeconds;
        double releaseSeconds;
        double sustainRatio;     // level held after the decay, as a ratio of the attack's rise
        double triggerThreshold; // the trigger must be strictly above it to start an attack
    };
    static_assert(sizeof(Attributes) == 40);

    // The block the default constructor applies (single-precision 0.02, 0.1 and 0.6).
    static constexpr Attributes kDefaults = {qdSingle(0.02f), qdSingle(0.1f), 0.5, 0.5, qdSingle(0.6f)};
    // A trigger below this level releases the envelope.
    static constexpr double kReleaseLevel = qdSingle(0.01f);

    explicit QDOpAdsrEnvelope(QDRenderEngineAttributes* owner);
    QDOpAdsrEnvelope(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk);
    QDOpAdsrEnvelope(const QDOpAdsrEnvelope& other) = default;
    ~QDOpAdsrEnvelope() override = default;

    QDOpAdsrEnvelope* clone() const override;
    const char* getClassName() const override;
    void reset() override; // idle, level 0
    uint32_t getClassId() const override;
    void setActive(bool active) override; // idle, level 0
    void* getAttributeBlock() override;
    int32_t getAttributeBlockSize() const override;
    QDSmartPtr<QDString> getPortName(int32_t kind, int32_t index) const override;
    const char* getDisplayName() const override;
    const char* getDescription() const override;
    // Wraps attack, decay, release and sustain into their ranges (the threshold is kept as stored)
    // and recomputes the sample counts and steps; the running stage, level and counter stay.
    void setAttributes(const void* block) override;
    void render(int32_t inputCount, const double* const* inputs, int32_t outputCount, double* const* outputs,
                int32_t sampleCount, const QDNodeExecDesc* execDesc) override;

    int32_t getParameterCount() const override;
    const char* getParameterName(int32_t index) const override;
    const char* getParameterDescription(int32_t index) const override;
    int32_t getParameterType(int32_t index) const override;
    QDIRange getIntegerParameterRange(int32_t index) const override;
    QDFRange getRealParameterRange(int32_t index) const override;
    int32_t getEnumerationOptionCount(int32_t index) const override;
    double getRealParameter(int32_t index) const override;
    QDResult setRealParameter(int32_t index, double value) override;

    int32_t getAttackSamples() const { return attackSamples_; }
    int32_t getDecaySamples() const { return decaySamples_; }
    int32_t getReleaseSamples() const { return releaseSamples_; }
    double getReleaseStep() const { return releaseStep_; }
    double getLevel() const { return level_; }
    int32_t getStage() const { return stage_; }
    int32_t getStageSampleCount() const { return stageSampleCount_; }

private:
    // Answers true, with the value in *held, when the block holds one value throughout (sustaining or
    // idle).
    bool fillEnvelope(double* envelope, int32_t sampleCount, double* held);

    int32_t attackSamples_ = 0;
    int32_t decaySamples_ = 0;
    int32_t releaseSamples_ = 0;
    double attackStep_ = 0.0;  // level added per attack sample
    double decayStep_ = 0.0;   // level removed per decay sample
    double releaseStep_ = 0.0; // level removed per release sample
    double level_ = 0.0;       // the envelope's current value
    Attributes block_ = kDefaults;
    int32_t stage_ = kIdle;
    int32_t stageSampleCount_ = 0; // samples produced in the current stage
    QDHeldBlocks heldEnvelope_;    // envelope blocks that still hold a sustained or idle value
    QDHeldBlocks heldOutput_;      // output blocks that still hold a held value times a constant input
};

} // namespace quendra
