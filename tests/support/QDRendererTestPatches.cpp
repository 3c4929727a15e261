/*
 * Builds small synthesizer patches as stored chunks for tests. Each builder uses a local
 * QDPolyPatch as a workbench: it adds operators to layer 0, sets their parameters, connects them
 * by the ids that add() returned and serialises the layer with writeLayerRiff(). The voice is gone
 * when the builder returns, so callers keep only the chunk and load it into voices of their own.
 */
#include "QDRendererTestPatches.h"

#include "QDDataBlock.h"
#include "QDOperatorClassIds.h"
#include "QDPolyPatch.h"

namespace quendra {

namespace {

int64_t add(QDPolyPatch& voice, uint32_t classId) { return voice.addOperator(0, classId, QDSmartPtr<QDDataBlock>()); }

// The value travels by address next to a kind tag, so the pointed-to type has to match the tag: a
// double here, an int32_t in setOption().
void setReal(QDPolyPatch& voice, int64_t id, int32_t index, double value)
{
    voice.setOperatorParameter(0, id, index, QD_PARAMETER_REAL, &value, QDSmartPtr<QDDataBlock>());
}

void setOption(QDPolyPatch& voice, int64_t id, int32_t index, int32_t option)
{
    voice.setOperatorParameter(0, id, index, QD_PARAMETER_ENUMERATION, &option, QDSmartPtr<QDDataBlock>());
}

} // namespace

QDSmartPtr<QDRiffPacker> qdConstantPatch(QDRenderEngineAttributes& attributes, double value)
{
    QDPolyPatch voice(&attributes);
    const int64_t constant = add(voice, QDOperatorClassIds::kConstantPcm);
    const int64_t out = add(voice, QDOperatorClassIds::kOutput);
    setReal(voice, constant, 0, value);
    // After the layer, the arguments are the source id, its output, the target id and its input.
    voice.addRouteById(0, constant, 0, out, 0);
    return voice.writeLayerRiff(0);
}

// The constant's signal drives input 0 of the oscillator, so a frequencyHz of 440 arrives there as
// a steady 440. No waveform is set, so the oscillator keeps its default.
QDSmartPtr<QDRiffPacker> qdTonePatch(QDRenderEngineAttributes& attributes, double frequencyHz)
{
    QDPolyPatch voice(&attributes);
    const int64_t constant = add(voice, QDOperatorClassIds::kConstantPcm);
    const int64_t osc = add(voice, QDOperatorClassIds::kOscillator);
    const int64_t out = add(voice, QDOperatorClassIds::kOutput);
    setReal(voice, constant, 0, frequencyHz);
    voice.addRouteById(0, constant, 0, osc, 0);
    voice.addRouteById(0, osc, 0, out, 0);
    return voice.writeLayerRiff(0);
}

// Same chain as qdTonePatch(), but output 0 of the key operator takes the constant's place, so the
// pitch follows the note played.
QDSmartPtr<QDRiffPacker> qdKeyOscillatorPatch(QDRenderEngineAttributes& attributes)
{
    QDPolyPatch voice(&attributes);
    const int64_t key = add(voice, QDOperatorClassIds::kMidiKeyIn);
    const int64_t osc = add(voice, QDOperatorClassIds::kOscillator);
    const int64_t out = add(voice, QDOperatorClassIds::kOutput);
    voice.addRouteById(0, key, 0, osc, 0);
    voice.addRouteById(0, osc, 0, out, 0);
    return voice.writeLayerRiff(0);
}

QDSmartPtr<QDRiffPacker> qdReferenceSynthPatch(QDRenderEngineAttributes& attributes)
{
    return qdReferenceVoicePatch(attributes, QDReferenceCutoff::kConstant);
}

QDSmartPtr<QDRiffPacker> qdReferenceVoicePatch(QDRenderEngineAttributes& attributes, QDReferenceCutoff cutoffKind)
{
    QDPolyPatch voice(&attributes);
    const int64_t key = add(voice, QDOperatorClassIds::kMidiKeyIn);
    const int64_t osc = add(voice, QDOperatorClassIds::kOscillator);
    const int64_t cutoff = add(voice, QDOperatorClassIds::kConstantPcm);
    const int64_t q = add(voice, QDOperatorClassIds::kConstantPcm);
    const int64_t filter = add(voice, QDOperatorClassIds::kBiquad);
    const int64_t envelope = add(voice, QDOperatorClassIds::kAdsrEnvelope);
    const int64_t out = add(voice, QDOperatorClassIds::kOutput);
    setOption(voice, osc, 0, 3);    // sawtooth
    setOption(voice, filter, 0, 0); // low-pass
    setReal(voice, q, 0, kQDReferenceQ);
    // The cutoff: the constant itself, or the sum of the constant and the swept envelope.
    int64_t cutoffSource = cutoff;
    // Both kinds end with cutoffSource naming the operator that feeds the filter, so the wiring
    // below is the same for either. In the swept kind, the depth constant passes through its own
    // envelope and is then added to the base cutoff.
    if (cutoffKind == QDReferenceCutoff::kConstant) {
        setReal(voice, cutoff, 0, kQDReferenceCutoffHz);
    } else {
        const int64_t depth = add(voice, QDOperatorClassIds::kConstantPcm);
        const int64_t sweep = add(voice, QDOperatorClassIds::kAdsrEnvelope);
        cutoffSource = add(voice, QDOperatorClassIds::kSum);
        setReal(voice, cutoff, 0, kQDReferenceCutoffBaseHz);
        setReal(voice, depth, 0, kQDReferenceCutoffDepthHz);
        // Set before the routes, so that input 1 is there when the sweep is connected to it.
        voice.setOperatorInputCount(0, cutoffSource, 2);
        voice.addRouteById(0, depth, 0, sweep, 0);
        // Output 1 of the key operator also drives the loudness envelope below, so both envelopes
        // follow the same note.
        voice.addRouteById(0, key, 1, sweep, 1);
        voice.addRouteById(0, cutoff, 0, cutoffSource, 0);
        voice.addRouteById(0, sweep, 0, cutoffSource, 1);
    }
    voice.addRouteById(0, key, 0, osc, 0);
    voice.addRouteById(0, cutoffSource, 0, filter, 0);
    voice.addRouteById(0, q, 0, filter, 1);
    // The audio enters at input 3, while inputs 0 and 1 take cutoff and Q; input 2 is left
    // unconnected.
    voice.addRouteById(0, osc, 0, filter, 3);
    voice.addRouteById(0, filter, 0, envelope, 0);
    voice.addRouteById(0, key, 1, envelope, 1);
    voice.addRouteById(0, envelope, 0, out, 0);
    return voice.writeLayerRiff(0);
}

} // namespace quendra
