// QDTestVoice: a minimal voice for operator tests, rendering one layer of operators from its execution
// plan the way the render engine's voice does.
//
// The plan (built from a root slot) lists the operators in execution order, each with the buffer
// numbers of its outputs and, per input, the buffer it reads and a feedback flag. The voice keeps two
// banks of block buffers and alternates them every block: an operator writes its outputs into the
// current bank; an input with feedback flag 0 reads its source's block of the current bank (the
// source was rendered earlier in this block), one with flag 1 reads the previous bank (the source's
// output of the block before). An unrouted input reads the owner's shared zero block.
//
// Two classes are special: the output operator renders with the renderer's channel count and the
// renderer's channel buffers in place of its outputs (it adds into them), and the input operator
// with the host input channel count and host input blocks in place of its inputs. The renderer's
// channel buffers are cleared before each block unless the caller asks otherwise.
//
// Typical use:
//     QDTestVoice voice(attributes);
//     const int32_t osc = voice.add(new QDOpOscillator(&attributes));
//     const int32_t out = voice.add(new QDOpOutput(&attributes));
//     voice.connect(osc, 0, out, 0);
//     voice.setRoot(out);
//     ASSERT_TRUE(voice.prepare());            // plan, buffers, control table, setActive(true)
//     voice.noteEvent(69, 1.0);
//     std::vector<double> left = voice.render(44100);   // whole blocks, channel 0
//     voice.noteEvent(69, 0.0); voice.release();         // note-off, then release every operator
//     while (!voice.isFinished()) { voice.renderBlock(); voice.release(); }
#pragma once

#include "QDNetwork.h"
#include "QDNetworkInfo.h"
#include "QDOperator.h"
#include "QDRenderEngineAttributes.h"
#include "QDSmartPtr.h"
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

    // Adds an operator (ownership passes to the voice's network); answers its slot.
    int32_t add(QDOperator* op);
    // A route from an output port to an input port; false when the network refuses it.
    bool connect(int32_t sourceSlot, int32_t sourcePort, int32_t destinationSlot, int32_t destinationPort);
    void setRoot(int32_t slot) { rootSlot_ = slot; }

    // Handed to every operator by prepare (before activation).
    void setControlValueTable(QDVector<QDControlValue*>* table) { controlTable_ = table; }
    void setPitchControl(QDControlValue* pitch) { pitchControl_ = pitch; }
    // Host input blocks given to the input operator in place of its inputs (not owned).
    void setHostInput(int32_t channels, const double* const* blocks);

    // Builds the plan from the root, makes the buffer banks, hands every operator the control table
    // and the pitch control and activates them. False when the plan is empty.
    bool prepare();

    // To every operator of the layer, in slot order.
    void noteEvent(int32_t key, double velocity);
    void release();
    bool isFinished();

    // Renders one block (at most 256 samples) into the renderer's channel buffers.
    void renderBlock(int32_t sampleCount = kBlockLength, bool clearChannels = true);
    // Renders whole blocks until `sampleCount` samples of one channel are collected.
    std::vector<double> render(int32_t sampleCount, int32_t channel = 0);

    int32_t getChannelCount() const { return static_cast<int32_t>(channels_.size()); }
    double* channel(int32_t index) { return channels_[static_cast<size_t>(index)].data(); }
    void fillChannels(double value);

    QDNetwork& getNetwork() { return network_; }
    const QDNetworkInfo* getPlan() const { return plan_.get(); }
    QDOperator* getOperator(int32_t slot) const;
    // The block that output `port` of the operator in `slot` wrote in the latest block.
    const double* getOutputBlock(int32_t slot, int32_t port) const;

private:
    double* bankBuffer(int32_t bank, int32_t buffer);

    QDRenderEngineAttributes& attributes_;
    QDNetwork network_;
    int32_t rootSlot_ = 0;
    QDSmartPtr<QDNetworkInfo> plan_;
    QDVector<QDControlValue*>* controlTable_ = nullptr;
    QDControlValue* pitchControl_ = nullptr;
    int32_t hostChannels_ = 0;
    const double* const* hostBlocks_ = nullptr;
    std::vector<double> banks_; // 2 banks x buffer count x 256 samples
    int32_t bufferCount_ = 0;
    int32_t currentBank_ = 0;
    std::vector<std::vector<double>> channels_;
    std::vector<double*> channelPointers_;
};

} // namespace quendra
