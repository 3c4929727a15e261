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
QDSmartPtr<QDRiffPacker> qdKeyOscillatorPatch(QDRenderEngineAttributes& attributes);
// MIDI key input -> saw oscillator -> biquad low-pass (cutoff 2 kHz, Q 0.7) -> ADSR (triggered by
// the key velocity) -> output.
QDSmartPtr<QDRiffPacker> qdReferenceSynthPatch(QDRenderEngineAttributes& attributes);

} // namespace quendra
