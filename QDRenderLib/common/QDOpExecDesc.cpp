/*
 * Creates, copies and unbinds an operator's execution record. Copying hands just the base part on,
 * so the binding members of a copy start from their declared defaults, the same state unbind
 * restores.
 */
#include "QDOpExecDesc.h"

namespace quendra {

QDOpExecDesc::QDOpExecDesc() = default;

QDOpExecDesc::QDOpExecDesc(const QDOpExecDesc& other) : QDNodeExecDesc(other) {}

QDOpExecDesc::~QDOpExecDesc() = default;

QDObject* QDOpExecDesc::clone() const { return new QDOpExecDesc(*this); }

void QDOpExecDesc::unbind()
{
    op = nullptr;
    inputCount = 0;
    outputCount = 0;
    classId = 0;
    renderKind = RENDER_PLAIN;
    for (int32_t bank = 0; bank < kBankCount; ++bank) {
        for (int32_t port = 0; port < kMaxPorts; ++port) {
            inputs[bank][port] = nullptr;
            outputs[bank][port] = nullptr;
        }
    }
}

} // namespace quendra
