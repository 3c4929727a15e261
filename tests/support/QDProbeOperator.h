// QDProbeOperator: a small operator for tests of the operator base, the registry and voices. It
// records what was called (activation, notes, releases, renders), copies input i to output i (or
// fills an output with its attribute level when it has no such input), and opens setPortCount so
// tests can shrink and grow its ports. Its 16-byte attribute block lets tests see how stored
// payloads of other sizes are applied.
#pragma once

#include "QDOperator.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace quendra {

class QDProbeOperator : public QDOperator {
public:
    // Not a class of the system's table; tests register the probe under it.
    static constexpr uint32_t kProbeClassId = 0xA7000A;

    struct Block {
        int32_t mode = 7;    // stored as is
        int32_t spare = -3;  // stored as is
        double level = 0.25; // written to outputs that have no matching input
    };

    QDProbeOperator(QDRenderEngineAttributes* owner, int32_t inputs = 2, int32_t outputs = 3) : QDOperator(owner)
    {
        setOperatorPortCounts(outputs, inputs);
    }

    QDProbeOperator(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk) : QDOperator(owner, chunk)
    {
        Block defaults;
        applyAttributeChunk(chunk, &defaults, sizeof defaults);
        setOperatorPortCounts(3, 2);
    }

    QDProbeOperator(const QDProbeOperator&) = default;

    QDProbeOperator* clone() const override { return new QDProbeOperator(*this); }
    const char* getClassName() const override { return "QDProbeOperator"; }
    uint32_t getClassId() const override { return classId; }
    void* getAttributeBlock() override { return &block; }
    int32_t getAttributeBlockSize() const override { return sizeof block; }
    void setAttributes(const void* data) override
    {
        ++setAttributesCalls;
        lastSetAttributesWasNull = data == nullptr;
        if (data != nullptr)
            std::memmove(&block, data, sizeof block);
    }
    bool setPortCount(int32_t kind, int32_t count) override { return QDNetNode::setPortCount(kind, count); }

    void setActive(bool active) override
    {
        activeCalls.push_back(active);
        QDOperator::setActive(active);
    }
    void noteEvent(int32_t key, double velocity) override { notes.push_back({key, velocity}); }
    void releaseVoice() override
    {
        ++releaseCalls;
        QDOperator::releaseVoice();
    }
    bool isVoiceFinished() override { return finished; }

    void render(int32_t inputCount, const double* const* inputs, int32_t outputCount, double* const* outputs,
                int32_t sampleCount, const QDNodeExecDesc* execDesc) override
    {
        ++renderCount;
        lastInputCount = inputCount;
        lastOutputCount = outputCount;
        firstInputSamples.clear();
        inputBlocks.clear();
        for (int32_t i = 0; i < inputCount; ++i) {
            firstInputSamples.push_back(sampleCount > 0 ? inputs[i][0] : 0.0);
            inputBlocks.push_back(inputs[i]);
        }
        for (int32_t j = 0; j < outputCount; ++j) {
            if (j < inputCount)
                std::copy(inputs[j], inputs[j] + sampleCount, outputs[j]);
            else
                std::fill(outputs[j], outputs[j] + sampleCount, block.level);
        }
        QDOperator::render(inputCount, inputs, outputCount, outputs, sampleCount, execDesc);
    }

    // Exposes the base's helpers to tests.
    double firstSampleWithControl(int32_t input, const double* data) const
    {
        return controlledFirstSample(input, data);
    }
    QDControlValue* controlAt(int32_t controlIndex) const { return controlValueAt(controlIndex); }

    Block block;
    uint32_t classId = kProbeClassId; // tests may let the probe pose as another class
    bool finished = true;
    int32_t setAttributesCalls = 0;
    bool lastSetAttributesWasNull = false;
    int32_t renderCount = 0;
    int32_t releaseCalls = 0;
    int32_t lastInputCount = -1;
    int32_t lastOutputCount = -1;
    std::vector<double> firstInputSamples;  // first sample of each input block of the latest render
    std::vector<const double*> inputBlocks; // the input block pointers of the latest render
    std::vector<bool> activeCalls;
    struct Note {
        int32_t key;
        double velocity;
    };
    std::vector<Note> notes;
};

} // namespace quendra
