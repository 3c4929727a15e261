// Stored patches ("ptch" chunk trees) for renderer tests and benchmarks, built on a scratch voice
// through the voice's own editing calls and written out the way a renderer stores a layer. The
// attributes need the operator registry (QDOperatorRegistry::registerAll).
//
//     QDSmartPtr<QDRiffPacker> a = qdConstantPatch(attributes, 0.5);   // constant 0.5 -> output
//     renderer.loadPatchData(0, QDSmartPtr<QDObject>(a));
#pragma once

#include "QDRenderEngineAttributes.h"
#include "QDRiffPacker.h"
#include "QDSmartPtr.h"

namespace quendra {

// Constant -> output input 0 (channel 0).
QDSmartPtr<QDRiffPacker> qdConstantPatch(QDRenderEngineAttributes& attributes, double value);
// MIDI key input (frequency) -> sine oscillator -> output.
// A sine of a fixed frequency: constant -> oscillator -> output.
QDSmartPtr<QDRiffPacker> qdTonePatch(QDRenderEngineAttributes& attributes, double frequencyHz);
QDSmartPtr<QDRiffPacker> qdKeyOscillatorPatch(QDRenderEngineAttributes& attributes);
// MIDI key input -> saw oscillator -> biquad low-pass (cutoff 2 kHz, Q 0.7) -> ADSR (triggered by
// the key velocity) -> output.
QDSmartPtr<QDRiffPacker> qdReferenceSynthPatch(QDRenderEngineAttributes& attributes);

// How the reference patch drives its low-pass cutoff.
enum class QDReferenceCutoff {
    kConstant, // a constant of 2 kHz
    kEnvelope, // a sum of a constant 500 Hz and a second ADSR (same trigger) scaling a constant 3 kHz
};
inline constexpr double kQDReferenceCutoffHz = 2000.0;
inline constexpr double kQDReferenceCutoffBaseHz = 500.0;
inline constexpr double kQDReferenceCutoffDepthHz = 3000.0;
inline constexpr double kQDReferenceQ = 0.7;

// The reference patch with the cutoff driven as asked (kConstant gives qdReferenceSynthPatch).
QDSmartPtr<QDRiffPacker> qdReferenceVoicePatch(QDRenderEngineAttributes& attributes, QDReferenceCutoff cutoff);

} // namespace quendra
