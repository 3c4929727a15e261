// QDTestVoice: a thin helper over the render engine's voice (QDPolyPatch) for operator tests. It
// keeps one layer (layer 0) of a voice, builds its plan from a chosen root, activates and switches
// it on, and renders it block by block into channel buffers of its own, so operator tests play
// through exactly the code that renders patches.
//
// The voice binds every operator port to a half of its block buffers and alternates the two banks
// every block: an input fed earlier in the same block reads this block's output, one that closes a
// feedback loop reads its source's previous block, and an unrouted input reads the engine's zero
// block. The output operator renders with the channel buffers in place of its outputs (adding into
// them), the input operator with the host input blocks in place of its inputs. The channel buffers
// are cleared before each block unless the caller asks otherwise.
//
// Typical use:
//     QDTestVoice voice(attributes);
//     const int32_t osc = voice.add(new QDOpOscillator(&attributes));
//     const int32_t out = voice.add(new QDOpOutput(&attributes));
//     voice.connect(osc, 0, out, 0);
//     voice.setRoot(out);
//     ASSERT_TRUE(voice.prepare());            // plan, buffers, control table, activation
//     voice.noteEvent(69, 1.0);
//     std::vector<double> left = voice.render(44100);   // whole blocks, channel 0
//     voice.noteEvent(69, 0.0); voice.release();         // note-off, then release every operator
//     while (!voice.isFinished()) { voice.renderBlock(); voice.release(); }
#pragma once

#include "QDNetworkInfo.h"
#include "QDOperator.h"
#include "QDPolyPatch.h"
#include "QDRenderEngineAttributes.h"
#include "QDVector.h"

#include <cstdint>
#include <vector>

namespace quendra {

class QDTestVoice {
public:
    static constexpr int32_t kBlockLength = QDRenderEngineAttributes::kBlockLength;

    explicit QDTestVoice(QDRenderEngineAttributes& attributes, int32_t outputChannels = 2);
    QDTestVoice(const QDTestVoice&) = delete;
    QDTestVoice& operator=(const QDTestVoice&) = delete;
    ~QDTestVoice();

    // Adds an operator (ownership passes to the voice); answers its slot.
    int32_t add(QDOperator* op);
    // A route from an output port to an input port; false when the network refuses it.
    bool connect(int32_t sourceSlot, int32_t sourcePort, int32_t destinationSlot, int32_t destinationPort);
    void setRoot(int32_t slot) { rootSlot_ = slot; }

    // Handed to every operator by prepare (before activation).
    void setControlValueTable(QDVector<QDControlValue*>* table) { voice_.setPatchParameterControls(table); }
    void setPitchControl(QDControlValue* pitch) { voice_.setPitchControl(pitch); }
    // Host input blocks given to the input operator in place of its inputs (not owned).
    void setHostInput(int32_t channels, const double* const* blocks);

    // Builds the plan from the root, hands every operator the control table and the pitch control,
    // activates the voice and the layer and switches the layer on. False when the plan is empty.
    bool prepare();

    // Notes go to every operator of the layer; release is the voice's note-off.
    void noteEvent(int32_t key, double velocity) { voice_.noteOn(key, velocity); }
    void release() { voice_.noteOff(); }
    bool isFinished() const { return voice_.isFinished(); }

    // Renders one block (at most 256 samples) into the channel buffers.
    void renderBlock(int32_t sampleCount = kBlockLength, bool clearChannels = true);
    // Renders whole blocks until `sampleCount` samples of one channel are collected.
    std::vector<double> render(int32_t sampleCount, int32_t channel = 0);

    int32_t getChannelCount() const { return static_cast<int32_t>(channels_.size()); }
    double* channel(int32_t index) { return channels_[static_cast<size_t>(index)].data(); }
    void fillChannels(double value);

    QDPolyPatch& getVoice() { return voice_; }
    QDNetwork& getNetwork() { return voice_; }
    const QDNetworkInfo* getPlan() const;
    QDOperator* getOperator(int32_t slot) const;
    // The block that output `port` of the operator in `slot` wrote in the latest block.
    const double* getOutputBlock(int32_t slot, int32_t port) const;

private:
    QDPolyPatch voice_;
    int32_t rootSlot_ = 0;
    int32_t hostChannels_ = 0;
    const double* const* hostBlocks_ = nullptr;
    std::vector<std::vector<double>> channels_;
    std::vector<double*> channelPointers_;
};

} // namespace quendra
