#include "QDRenderEngineAttributes.h"

#include "QDOperator.h"
#include "QDOperatorChunkIds.h"
#include "QDOperatorClassIds.h"
#include "QDVirtualOperatorFactory.h"

#include <algorithm>
#include <cstring>

namespace quendra {

QDRenderEngineAttributes::QDRenderEngineAttributes() = default;

QDRenderEngineAttributes::~QDRenderEngineAttributes()
{
    for (int32_t i = 0; i < factoryById.size(); ++i) {
        uint32_t key = 0;
        QDVirtualOperatorFactory* factory = nullptr;
        factoryById.getItemAt(i, key, factory);
        delete factory;
    }
    for (int32_t i = 0; i < prototypeById.size(); ++i) {
        uint32_t key = 0;
        QDOperator* prototype = nullptr;
        prototypeById.getItemAt(i, key, prototype);
        delete prototype;
    }
}

const char* QDRenderEngineAttributes::getClassName() const { return "QDRenderEngineAttributes"; }

void QDRenderEngineAttributes::registerOperatorFactory(uint32_t classId, QDVirtualOperatorFactory* factory)
{
    if (factory == nullptr)
        return;
    QDVirtualOperatorFactory* present = nullptr;
    if (factoryById.lookup(classId, present)) {
        delete factory; // the first registration stays
        return;
    }
    factoryById.insert(classId, factory);
    QDOperator* prototype = factory->createOperator(this, QDSmartPtr<QDRiffPacker>());
    QDOperator* presentPrototype = nullptr;
    if (prototypeById.lookup(classId, presentPrototype))
        delete prototype;
    else
        prototypeById.insert(classId, prototype);
}

QDOperator* QDRenderEngineAttributes::createOperator(const QDSmartPtr<QDRiffPacker>& chunk)
{
    if (chunk.isEmpty())
        return nullptr;
    const QDSmartPtr<QDRiffPacker> clas = chunk->findChild(QDOperatorChunkIds::kClass, 0);
    if (clas.isEmpty() || clas->getDataLength() < 4)
        return nullptr;
    int32_t stored = 0;
    std::memcpy(&stored, clas->getConstData(), sizeof stored);
    QDVirtualOperatorFactory* factory = nullptr;
    if (factoryById.size() == 0 || !factoryById.lookup(QDOperatorClassIds::fromStored(stored), factory)
        || factory == nullptr)
        return nullptr;
    return factory->createOperator(this, chunk);
}

QDOperator* QDRenderEngineAttributes::getOperatorPrototype(uint32_t classId) const
{
    QDOperator* prototype = nullptr;
    if (!prototypeById.lookup(classId, prototype))
        return nullptr;
    return prototype;
}

void QDRenderEngineAttributes::clearSharedBuffers()
{
    std::fill(std::begin(silenceBuffer), std::end(silenceBuffer), 0.0);
    std::fill(std::begin(discardBuffer), std::end(discardBuffer), 0.0);
}

} // namespace quendra
