// QDOpExecDesc: the execution-plan record of one operator in a voice. Besides the plan's slot,
// sources and buffer numbers it holds what rendering needs without looking anything up: the
// operator, and for each of the voice's two buffer banks the block every input reads and every
// output writes. The voice fills these when it binds a layer's buffers; a copy carries only the
// plan part and is bound again by whichever voice uses it.
#pragma once

#include "QDNodeExecDesc.h"

#include <cstdint>

namespace quendra {

class QDOperator;

class QDOpExecDesc : public QDNodeExecDesc {
public:
    static constexpr int32_t kMaxPorts = 16; // ports beyond this are not bound
    static constexpr int32_t kBankCount = 2;

    // How the voice calls the operator's render.
    enum RenderKind : int32_t {
        RENDER_PLAIN = 0,  // bound inputs and outputs
        RENDER_INPUT = 1,  // the host input channels in place of inputs
        RENDER_OUTPUT = 2, // the renderer's channels in place of outputs
    };

    QDOpExecDesc();
    // Copies the plan part only; the copy starts unbound.
    QDOpExecDesc(const QDOpExecDesc& other);
    QDOpExecDesc& operator=(const QDOpExecDesc&) = delete;
    ~QDOpExecDesc() override;

    QDObject* clone() const override;

    // Back to a fresh record's binding: no operator, counts 0, every pointer null.
    void unbind();

    // The binding, written by the voice while the layer is not rendered and read on the audio thread.
    // What every block reads first lies together, ahead of the port tables.
    QDOperator* op = nullptr;
    RenderKind renderKind = RENDER_PLAIN;
    int32_t inputCount = 0;
    int32_t outputCount = 0;
    uint32_t classId = 0; // the operator's class, for voices comparing their walks
    const double* inputs[kBankCount][kMaxPorts] = {};
    double* outputs[kBankCount][kMaxPorts] = {};
};

} // namespace quendra
