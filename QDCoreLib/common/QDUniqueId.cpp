#include "QDUniqueId.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>

#include <cstring>

namespace quendra {

QDUniqueId::QDUniqueId()
{
    // A generator per id: it draws from the operating system's entropy source, so ids made on several
    // threads at once share no state.
    boost::uuids::random_generator generator;
    const boost::uuids::uuid id = generator();
    static_assert(sizeof(id.data) == kSize);
    std::memcpy(bytes_, id.data, kSize);
}

QDUniqueId::QDUniqueId(const QDSmartPtr<QDRiffPacker>& chunk)
{
    clear();
    if (!chunk)
        return;
    const QDSmartPtr<QDRiffPacker> inner = chunk->findChild(kChunkId, 0);
    if (inner && inner->getDataLength() >= kSize)
        std::memcpy(bytes_, inner->getConstData(), kSize);
}

void QDUniqueId::clear() { std::memset(bytes_, 0, kSize); }

bool QDUniqueId::isEmpty() const
{
    for (const uint8_t b : bytes_)
        if (b != 0)
            return false;
    return true;
}

QDSmartPtr<QDRiffPacker> QDUniqueId::writeRiff() const
{
    QDSmartPtr<QDRiffPacker> chunk(new QDRiffPacker(kChunkId));
    chunk->addChild(QDSmartPtr<QDRiffPacker>(new QDRiffPacker(kChunkId, bytes_, kSize)));
    return chunk;
}

bool QDUniqueId::operator==(const QDUniqueId& other) const { return std::memcmp(bytes_, other.bytes_, kSize) == 0; }

} // namespace quendra
