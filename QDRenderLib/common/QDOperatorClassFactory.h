// QDOperatorClassFactory: the one factory template that serves every operator class T. A chunk with
// an "attr" child is read by T's chunk constructor; anything else gives T with default settings (a
// chunk without "attr" is not read at all, so its "guid" and "inpt" are not applied either).
#pragma once

#include "QDOperatorChunkIds.h"
#include "QDVirtualOperatorFactory.h"

namespace quendra {

template <class T>
class QDOperatorClassFactory : public QDVirtualOperatorFactory {
public:
    QDOperator* createOperator(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk) override
    {
        if (!chunk.isEmpty() && chunk->countChildren(QDOperatorChunkIds::kAttributes) > 0)
            return new T(owner, chunk);
        return new T(owner);
    }
};

// Placed once at the end of an operator's .cpp; QDOperatorRegistry.cpp lists the class by name.
#define QD_DEFINE_OPERATOR_FACTORY(T)                                                                                  \
    QDVirtualOperatorFactory* qdNewOperatorFactory_##T() { return new QDOperatorClassFactory<T>(); }

} // namespace quendra
