// QDOperatorClassIds: the class ids, class names and display names of the 26 operator classes.
// A class id is 0xA70000 plus the class number; stored "clas" values are matched on their low 16 bits.
// The table is in registration order, which is the order in which the render engine registers the
// operator factories and in which the interface lists the operator types.
#pragma once

#include <cstdint>

namespace quendra {

namespace QDOperatorClassIds {

inline constexpr uint32_t kBase = 0xA70000;    // class id = kBase + class number
inline constexpr uint32_t kUnknown = 0xA7001D; // a type the registry does not know

inline constexpr uint32_t kAdsrEnvelope = 0xA70001;
inline constexpr uint32_t kConstantPcm = 0xA70002;
inline constexpr uint32_t kDelay = 0xA70003;
inline constexpr uint32_t kMidiKeyIn = 0xA70004;
inline constexpr uint32_t kOscillator = 0xA70005;
inline constexpr uint32_t kOutput = 0xA70006;
inline constexpr uint32_t kProduct = 0xA70007;
inline constexpr uint32_t kSignalShaper = 0xA70008;
inline constexpr uint32_t kSum = 0xA70009;
// 0xA7000A belongs to no class.
inline constexpr uint32_t kPassThrough = 0xA7000B;
inline constexpr uint32_t kInput = 0xA7000C;
inline constexpr uint32_t kEnvFollower = 0xA7000D;
inline constexpr uint32_t kPitchTracker = 0xA7000E;
inline constexpr uint32_t kBiquad = 0xA7000F;
inline constexpr uint32_t kExponential = 0xA70010;
inline constexpr uint32_t kSampler = 0xA70011;
inline constexpr uint32_t kNoise = 0xA70012;
inline constexpr uint32_t kFreqTweaker = 0xA70013;
inline constexpr uint32_t kValueSequencer = 0xA70014;
inline constexpr uint32_t kTimeSequencer = 0xA70015;
inline constexpr uint32_t kSampleHold = 0xA70016;
inline constexpr uint32_t kPulseWidthModulator = 0xA70017;
inline constexpr uint32_t kRouter = 0xA70018;
inline constexpr uint32_t kFormavox = 0xA70019;
inline constexpr uint32_t kGate = 0xA7001A;
inline constexpr uint32_t kSmoother = 0xA7001B;

// The class id that a stored "clas" integer selects: only its low 16 bits count.
constexpr uint32_t fromStored(int32_t stored) { return kBase + (static_cast<uint32_t>(stored) & 0xFFFFu); }

} // namespace QDOperatorClassIds

// One row of the class table: what getClassId, getClassName and getDisplayName answer.
struct QDOperatorClassInfo {
    uint32_t classId;
    const char* className;
    const char* displayName;
};

inline constexpr int32_t kQDOperatorClassCount = 26;

// The 26 operator classes in registration order. Note the pass-through: its class is
// QDOpPassThrough but its class name is "QDOpWire".
inline constexpr QDOperatorClassInfo kQDOperatorClassTable[kQDOperatorClassCount] = {
    {QDOperatorClassIds::kOutput, "QDOpOutput", "Output"},
    {QDOperatorClassIds::kOscillator, "QDOpOscillator", "Oscillator"},
    {QDOperatorClassIds::kConstantPcm, "QDOpConstantPcm", "Constant"},
    {QDOperatorClassIds::kSum, "QDOpSum", "Sum"},
    {QDOperatorClassIds::kProduct, "QDOpProduct", "Product"},
    {QDOperatorClassIds::kDelay, "QDOpDelay", "Delay"},
    {QDOperatorClassIds::kMidiKeyIn, "QDOpMidiKeyIn", "Midi Key In"},
    {QDOperatorClassIds::kSignalShaper, "QDOpSignalShaper", "Signal Shaper"},
    {QDOperatorClassIds::kAdsrEnvelope, "QDOpAdsrEnvelope", "ADSR-Env"},
    {QDOperatorClassIds::kPassThrough, "QDOpWire", "Thru"},
    {QDOperatorClassIds::kInput, "QDOpInput", "Input"},
    {QDOperatorClassIds::kEnvFollower, "QDOpEnvFollower", "Env Follower"},
    {QDOperatorClassIds::kPitchTracker, "QDOpPitchTracker", "Pitch Tracker"},
    {QDOperatorClassIds::kBiquad, "QDOpBiquad", "Biquad"},
    {QDOperatorClassIds::kExponential, "QDOpExponential", "Exp-Env"},
    {QDOperatorClassIds::kSampler, "QDOpSampler", "Sampler"},
    {QDOperatorClassIds::kNoise, "QDOpNoise", "Noise"},
    {QDOperatorClassIds::kFreqTweaker, "QDOpFreqTweaker", "Tweaker"},
    {QDOperatorClassIds::kValueSequencer, "QDOpValueSequencer", "Value Sequence"},
    {QDOperatorClassIds::kTimeSequencer, "QDOpTimeSequencer", "Time Sequence"},
    {QDOperatorClassIds::kSampleHold, "QDOpSampleHold", "Sample Hold"},
    {QDOperatorClassIds::kPulseWidthModulator, "QDOpPulseWidthModulator", "PWM"},
    {QDOperatorClassIds::kRouter, "QDOpRouter", "Router"},
    {QDOperatorClassIds::kFormavox, "QDOpFormavox", "Sound Color"},
    {QDOperatorClassIds::kGate, "QDOpGate", "Gate"},
    {QDOperatorClassIds::kSmoother, "QDOpSmoother", "Smoother"},
};

// The table row of a class id, or null for an id that names no class.
constexpr const QDOperatorClassInfo* qdFindOperatorClassInfo(uint32_t classId)
{
    for (const QDOperatorClassInfo& info : kQDOperatorClassTable)
        if (info.classId == classId)
            return &info;
    return nullptr;
}

} // namespace quendra
