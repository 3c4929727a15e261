// QDVirtualOperatorFactory: makes operators of one class, from a stored "op  " chunk or with default
// settings. The render engine's registry keeps one factory per operator class id.
#pragma once

#include "QDRiffPacker.h"
#include "QDSmartPtr.h"

namespace quendra {

class QDOperator;
class QDRenderEngineAttributes;

class QDVirtualOperatorFactory {
public:
    virtual ~QDVirtualOperatorFactory() = default;
    // A new operator owned by the caller; `chunk` may be empty.
    virtual QDOperator* createOperator(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk) = 0;
};

} // namespace quendra
