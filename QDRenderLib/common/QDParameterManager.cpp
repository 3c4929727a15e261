/*
 * Keeps the last value of each host parameter and forwards a changed one to the control value ids
 * in that parameter's list. Mapping calls, prune events and chunk loading edit the same lists, so
 * each of them holds mappingsLock_ while it does. Reset and loading only store values; they write
 * no control value. Saving and loading rely on position: a parameter's place in the "cmap" chunk
 * is its index.
 */
#include "QDParameterManager.h"

#include "QDEngineChunks.h"

#include <cstdio>

#include <mutex>

namespace quendra {

using namespace QDEngineChunks;

namespace {

constexpr uint32_t kManagerId = QDRiffPacker::fourCC("pmgr");
constexpr uint32_t kMapId = QDRiffPacker::fourCC("cmap");
constexpr uint32_t kParameterId = QDRiffPacker::fourCC("parm");
constexpr uint32_t kValueId = QDRiffPacker::fourCC("pval");
constexpr uint32_t kMappingId = QDRiffPacker::fourCC("pmap");
// The writer emits the full 8 bytes while the reader asks for only the first 2, so a longer or
// shorter reserved part still loads.
constexpr int32_t kMappingBytes = 8;     // id in bytes 0 and 1, the rest reserved (zero)
constexpr int32_t kMappingBytesRead = 2; // what a reader needs of it

} // namespace

QDString QDParameterManager::getParameterName(int32_t index)
{
    // The longest result, for the lowest int32_t, is 20 characters and a terminator, so 32 bytes
    // hold any index. The index is not range checked.
    char text[32];
    std::snprintf(text, sizeof text, "VM_PARAM %d", index);
    return QDString(text);
}

QDParameterManager::QDParameterManager(QDEventHandler* parent, QDControlManager* controlManager)
    : QDEventHandler(parent), controlManager_(controlManager)
{
    // Before C++20 a default-constructed atomic holds no defined value, so each one is stored
    // explicitly before anything can load it.
    for (std::atomic<double>& value : values_)
        value.store(0.0, std::memory_order_relaxed);
}

// Detaches in the body, while the lists and the lock still exist; members are destroyed only after
// it.
QDParameterManager::~QDParameterManager() { detachFromParent(); }

QDObject* QDParameterManager::clone() const { return nullptr; }

const char* QDParameterManager::getClassName() const { return "QDParameterManager"; }

void QDParameterManager::reset()
{
    for (std::atomic<double>& value : values_)
        value.store(0.0, std::memory_order_relaxed);
}

void QDParameterManager::setActive(bool) { reset(); }

QDResult QDParameterManager::setParameter(int32_t index, double value)
{
    if (!isIndex(index))
        return QD_OUT_OF_RANGE;
    // Compared before the lock is taken, which keeps the unchanged case free of locking.
    if (values_[index].load(std::memory_order_relaxed) == value)
        return QD_OK; // a host resending the same value costs nothing more (a NaN never compares equal)
    // Held over the whole walk, so no mapping can be added, removed or pruned between two writes.
    // An id listed twice is written twice.
    std::lock_guard<QDLocker> guard(mappingsLock_);
    for (unsigned short id : mappings_[index])
        controlManager_->setControlValue(id, value);
    // Stored after the control values are written and still under the lock, so writeRiff, which
    // takes the same lock, cannot save a new value halfway through this walk.
    values_[index].store(value, std::memory_order_relaxed);
    return QD_OK;
}

QDResult QDParameterManager::getParameter(int32_t index, double& value)
{
    if (!isIndex(index))
        return QD_OUT_OF_RANGE;
    value = values_[index].load(std::memory_order_relaxed);
    return QD_OK;
}

bool QDParameterManager::setParameterMapping(int32_t index, unsigned short id)
{
    if (!isIndex(index))
        return false;
    // Clearing and appending share one lock, so a running setParameter sees either the old list or
    // the new one.
    std::lock_guard<QDLocker> guard(mappingsLock_);
    mappings_[index].clear();
    return mappings_[index].append(id);
}

bool QDParameterManager::addParameterMapping(int32_t index, unsigned short id)
{
    if (!isIndex(index))
        return false;
    std::lock_guard<QDLocker> guard(mappingsLock_);
    return mappings_[index].append(id);
}

void QDParameterManager::removeWhere(QDList<unsigned short>& list, unsigned short id)
{
    // Searches again after each removal because the later entries move down: removing 4 from 4, 7,
    // 4 takes index 0, then index 1, and leaves 7.
    for (int32_t at = list.indexOf(id); at >= 0; at = list.indexOf(id))
        list.removeAt(at);
}

void QDParameterManager::removeControlValueId(unsigned short id)
{
    std::lock_guard<QDLocker> guard(mappingsLock_);
    for (QDList<unsigned short>& list : mappings_)
        removeWhere(list, id);
}

bool QDParameterManager::isMappedTo(unsigned short id, int32_t index)
{
    if (!isIndex(index))
        return false;
    std::lock_guard<QDLocker> guard(mappingsLock_);
    return mappings_[index].contains(id);
}

bool QDParameterManager::findParameterOf(unsigned short id, int32_t& index)
{
    std::lock_guard<QDLocker> guard(mappingsLock_);
    for (int32_t i = 0; i < kParameterCount; ++i) {
        if (mappings_[i].contains(id)) {
            index = i;
            return true;
        }
    }
    index = -1;
    return false;
}

int32_t QDParameterManager::getMappingCount(int32_t index)
{
    if (!isIndex(index))
        return 0;
    std::lock_guard<QDLocker> guard(mappingsLock_);
    return mappings_[index].count();
}

void QDParameterManager::clearMappings()
{
    std::lock_guard<QDLocker> guard(mappingsLock_);
    for (QDList<unsigned short>& list : mappings_)
        list.clear();
}

int32_t QDParameterManager::handleEvent(QDEvent* event)
{
    if (event == nullptr)
        return QD_OK;
    if (event->getType() == kPruneEvent) {
        std::lock_guard<QDLocker> guard(mappingsLock_);
        for (QDList<unsigned short>& list : mappings_) {
            // Walks from the back so that a removal shifts only entries already checked. With 5,
            // 9, 7 and 9 no longer valid, 7 is checked first, then 9 goes, then 5 is checked.
            for (int32_t at = list.count() - 1; at >= 0; --at) {
                if (!controlManager_->isValidControlValueId(list.getAt(at)))
                    list.removeAt(at);
            }
        }
        return QD_OK;
    }
    if (event->getType() == kLoadEvent) {
        const QDSmartPtr<QDObject> payload = event->getData();
        // A load without a payload counts as nothing to do and leaves values and mappings alone,
        // unlike a payload of the wrong class.
        if (payload.isEmpty())
            return QD_OK;
        const QDSmartPtr<QDRiffPacker> chunk = dynamicCast<QDRiffPacker>(payload);
        if (chunk.isEmpty())
            return QD_FAILED;
        return readRiff(chunk) == 3 ? 3 : QD_OK;
    }
    return QD_OK;
}

QDSmartPtr<QDRiffPacker> QDParameterManager::writeRiff()
{
    QDSmartPtr<QDRiffPacker> tree = makeChunk(kManagerId);
    tree->addChild(makeVersionChunk());
    QDSmartPtr<QDRiffPacker> map = makeChunk(kMapId);
    std::lock_guard<QDLocker> guard(mappingsLock_);
    // All 32 parameters are written, mapped or not, because no index is stored in the chunk;
    // leaving one out would shift every later parameter on load.
    for (int32_t i = 0; i < kParameterCount; ++i) {
        QDSmartPtr<QDRiffPacker> parameter = makeChunk(kParameterId);
        uint8_t valueBytes[8];
        writeDouble(valueBytes, values_[i].load(std::memory_order_relaxed));
        parameter->addChild(makeChunk(kValueId, valueBytes, 8));
        for (unsigned short id : mappings_[i]) {
            // The low byte goes first: id 300 (0x012c) is stored as 0x2c, 0x01. The initializer
            // sets the remaining 6 bytes to zero.
            uint8_t idBytes[kMappingBytes] = {static_cast<uint8_t>(id & 0xff), static_cast<uint8_t>(id >> 8)};
            parameter->addChild(makeChunk(kMappingId, idBytes, kMappingBytes));
        }
        map->addChild(parameter);
    }
    tree->addChild(map);
    return tree;
}

QDResult QDParameterManager::readRiff(const QDSmartPtr<QDRiffPacker>& chunk)
{
    if (chunk.isEmpty())
        return QD_BAD_ARGUMENT;
    if (!chunk->isValid())
        return QD_MALFORMED;
    if (chunk->getChunkId() != kManagerId)
        return 16;

    // The old mappings go; every value and mapping that reads is kept, a damaged one (a value under
    // 8 bytes, a mapping under 2) is skipped alone. Without a readable version nothing is read.
    const QDSmartPtr<QDRiffPacker> version = chunk->findChild(kVersion);
    const bool versionOk = !version.isEmpty() && version->getDataLength() >= kVersionBytesRead
        && versionNumber(*version) <= kNewestVersion;
    // An unreadable or too new version yields an empty map, hence a count of 0: the lists are
    // still cleared below but the loop does not run.
    const QDSmartPtr<QDRiffPacker> map = versionOk ? chunk->findChild(kMapId) : QDSmartPtr<QDRiffPacker>();
    const int32_t stored = map.isEmpty() ? 0 : map->countChildren(kParameterId);
    // Extra entries are ignored and missing ones leave their parameters alone. With 5 stored,
    // parameters 5 to 31 keep their values but end up without mappings.
    const int32_t n = stored < kParameterCount ? stored : kParameterCount;

    // Taken only after the checks on the chunk, so a rejected tree returns without touching the
    // lists.
    std::lock_guard<QDLocker> guard(mappingsLock_);
    for (QDList<unsigned short>& list : mappings_)
        list.clear();
    for (int32_t c = 0; c < n; ++c) {
        const QDSmartPtr<QDRiffPacker> parameter = map->findChild(kParameterId, c);
        const QDSmartPtr<QDRiffPacker> value = parameter->findChild(kValueId);
        if (!value.isEmpty() && value->getDataLength() >= 8)
            values_[c].store(readDouble(value->getConstData()), std::memory_order_relaxed);
        // One walk over the children keeps a long list linear.
        for (int32_t k = 0; k < parameter->getChildCount(); ++k) {
            const QDSmartPtr<QDRiffPacker> child = parameter->childAt(k);
            if (child->getChunkId() == kMappingId && child->getDataLength() >= kMappingBytesRead)
                mappings_[c].append(readUInt16(child->getConstData()));
        }
    }
    return QD_OK;
}

} // namespace quendra
