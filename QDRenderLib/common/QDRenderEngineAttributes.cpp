/*
 * Keeps the operator registry of the render engine and builds operators from stored chunks through
 * it. Registration puts a factory under its class id and at once makes a prototype from it;
 * createOperator later reads a class id out of a chunk and passes the chunk on to the matching
 * factory. Factories and prototypes stay with the registry until its destructor deletes them.
 */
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
    for (int32_t i = 0; i < factoryById_.size(); ++i) {
        uint32_t key = 0;
        QDVirtualOperatorFactory* factory = nullptr;
        factoryById_.getItemAt(i, key, factory);
        delete factory;
    }
    for (int32_t i = 0; i < prototypeById_.size(); ++i) {
        uint32_t key = 0;
        QDOperator* prototype = nullptr;
        prototypeById_.getItemAt(i, key, prototype);
        delete prototype;
    }
}

const char* QDRenderEngineAttributes::getClassName() const { return "QDRenderEngineAttributes"; }

void QDRenderEngineAttributes::registerOperatorFactory(uint32_t classId, QDVirtualOperatorFactory* factory)
{
    if (factory == nullptr)
        return;
    QDVirtualOperatorFactory* present = nullptr;
    // The caller gives up its pointer in this case too, so it must not touch the factory after the
    // call.
    if (factoryById_.lookup(classId, present)) {
        delete factory; // the first registration stays
        return;
    }
    factoryById_.insert(classId, factory);
    // The empty chunk pointer means the prototype is built without any stored patch data.
    QDOperator* prototype = factory->createOperator(this, QDSmartPtr<QDRiffPacker>());
    QDOperator* presentPrototype = nullptr;
    if (prototypeById_.lookup(classId, presentPrototype))
        delete prototype;
    else
        prototypeById_.insert(classId, prototype);
}

QDOperator* QDRenderEngineAttributes::createOperator(const QDSmartPtr<QDRiffPacker>& chunk)
{
    if (chunk.isEmpty())
        return nullptr;
    const QDSmartPtr<QDRiffPacker> clas = chunk->findChild(QDOperatorChunkIds::kClass, 0);
    // With fewer than 4 bytes the copy below would read past the payload. Extra bytes are ignored,
    // so an 8 byte child supplies just its first integer.
    if (clas.isEmpty() || clas->getDataLength() < 4)
        return nullptr;
    int32_t stored = 0;
    // Copying the bytes avoids reading an int32_t through a pointer that may not be aligned for
    // one.
    std::memcpy(&stored, clas->getConstData(), sizeof stored);
    QDVirtualOperatorFactory* factory = nullptr;
    if (factoryById_.size() == 0 || !factoryById_.lookup(QDOperatorClassIds::fromStored(stored), factory)
        || factory == nullptr)
        return nullptr;
    return factory->createOperator(this, chunk);
}

QDOperator* QDRenderEngineAttributes::getOperatorPrototype(uint32_t classId) const
{
    QDOperator* prototype = nullptr;
    if (!prototypeById_.lookup(classId, prototype))
        return nullptr;
    return prototype;
}

void QDRenderEngineAttributes::clearSharedBuffers()
{
    if (std::any_of(std::begin(silenceBuffer_), std::end(silenceBuffer_), [](double sample) { return sample != 0.0; }))
        std::fill(std::begin(silenceBuffer_), std::end(silenceBuffer_), 0.0);
    std::fill(std::begin(discardBuffer_), std::end(discardBuffer_), 0.0);
}

} // namespace quendra
