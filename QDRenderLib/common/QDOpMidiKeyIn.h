// QDOpMidiKeyIn: turns the notes that reach a voice into two control signals, the note's frequency
// in Hz (output 0) and its velocity (output 1), both smoothed by one-pole smoothers.
//
// Outside percussive mode the frequency follows the renderer's pitch control (a control value of 0.5
// leaves it unchanged, 0 and 1 bend it one octave down and up), glides within one block from the
// previous block's value, and a note-off drops frequency and velocity to 0. In percussive mode the
// note-off is ignored, the pitch control is not applied, and the velocity decays once per block from
// velocity + rest level towards the rest level (ramped between blocks).
#pragma once

#include "QDControlValueTrack.h"
#include "QDHeldBlocks.h"
#include "QDOperator.h"
#include "QDSignalSmoother.h"
#include "QDMath.h"

#include <cstdint>

namespace quendra {

class QDOpMidiKeyIn : public QDOperator {
public:
    // The attribute block as stored (24 bytes, little-endian).
    struct AttributeBlock {
        double velocityDecayRate = 0.0; // percussive decay per second, 0..4
        double restVelocityRatio = 0.0; // rest velocity as a ratio of the note's velocity, 0..4
        int32_t keyTransposition = 0;   // in keys, -24..24
        uint8_t percussiveMode = 0;     // non-zero: on
        uint8_t padding[3] = {0, 0, 0};
    };
    static_assert(sizeof(AttributeBlock) == 24, "stored layout");

    // Smoothing coefficients (single-precision 0.3 and 0.4): an operator made with default settings
    // smooths with the first, one read from a stored chunk with the second.
    static constexpr double kDefaultSmoothing = qdSingle(0.3f);
    static constexpr double kStoredSmoothing = qdSingle(0.4f);

    explicit QDOpMidiKeyIn(QDRenderEngineAttributes* owner);
    QDOpMidiKeyIn(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk);
    QDOpMidiKeyIn(const QDOpMidiKeyIn& other) = default; // the copy owns its smoothers and track
    ~QDOpMidiKeyIn() override = default;

    QDOpMidiKeyIn* clone() const override;
    const char* getClassName() const override;
    // Frequencies, velocities (but the note's velocity) and the note time back to 0; the time step
    // follows the owner's sample rate. The smoothers keep their values.
    void reset() override;
    uint32_t getClassId() const override;
    void setActive(bool active) override; // stores the flag, then as reset
    void* getAttributeBlock() override;
    int32_t getAttributeBlockSize() const override;
    QDSmartPtr<QDString> getPortName(int32_t kind, int32_t index) const override;
    const char* getDisplayName() const override;
    const char* getDescription() const override;
    void setAttributes(const void* block) override; // forwards to applyAttributes
    void render(int32_t inputCount, const double* const* inputs, int32_t outputCount, double* const* outputs,
                int32_t sampleCount, const QDNodeExecDesc* execDesc) override;
    void noteEvent(int32_t key, double velocity) override;
    void setPitchControl(QDControlValue* pitch) override;

    int32_t getParameterCount() const override;
    const char* getParameterName(int32_t index) const override;
    const char* getParameterDescription(int32_t index) const override;
    int32_t getParameterType(int32_t index) const override;
    QDIRange getIntegerParameterRange(int32_t index) const override;
    QDFRange getRealParameterRange(int32_t index) const override;
    int32_t getEnumerationOptionCount(int32_t index) const override;
    int32_t getIntegerParameter(int32_t index) const override;
    double getRealParameter(int32_t index) const override;
    bool getBooleanParameter(int32_t index) const override;
    QDResult setIntegerParameter(int32_t index, int32_t value) override;
    QDResult setRealParameter(int32_t index, double value) override;
    QDResult setBooleanParameter(int32_t index, bool value) override;

    // Copies a whole block when given one (null keeps the attributes), wraps every value into its
    // range and derives the rest velocity.
    virtual void applyAttributes(const void* block);

    double getSmoothingCoefficient() const { return pitchSmoother_.getCoefficient(); }

private:
    double targetFrequency_ = 0.0;   // Hz, of the current note
    double previousFrequency_ = 0.0; // targetFrequency at the end of the previous block
    double noteVelocity_ = 0.0;      // velocity of the latest note-on
    double previousVelocity_ = 0.0;  // velocity output at the end of the previous block
    double currentVelocity_ = 0.0;   // velocity output of the current block
    double restVelocity_ = 0.0;      // noteVelocity x restVelocityRatio
    double timeStep_ = 0.0;          // seconds per 256-sample block
    double noteTime_ = 0.0;          // seconds since the latest note-on (percussive mode)
    AttributeBlock attributes_;
    QDSignalSmoother pitchSmoother_;
    QDSignalSmoother velocitySmoother_;
    QDControlValueTrack pitchTrack_; // follows the renderer's pitch control
    QDHeldBlocks heldOutputs_[2];    // output blocks that still hold a settled value
};

} // namespace quendra
