#include "QDControlManager.h"

#include "QDEngineChunks.h"

#include <algorithm>
#include <mutex>

namespace quendra {

using namespace QDEngineChunks;

namespace {

constexpr uint32_t kManagerId = QDRiffPacker::fourCC("cmgr");
constexpr uint32_t kValueId = QDRiffPacker::fourCC("cval");
constexpr uint32_t kIndexId = QDRiffPacker::fourCC("cvid");
constexpr uint32_t kDoubleId = QDRiffPacker::fourCC("valu");
constexpr int32_t kMaxTableSize = 65535; // ids are 16-bit

} // namespace

int32_t QDControlManager::getTableSizeFor(const QDRenderEngineAttributes& attributes)
{
    return (attributes.getPatchParameterCount() + attributes.getLayerCount() + 3) * kMaxRenderers + 1;
}

QDControlManager::QDControlManager(QDEventHandler* parent, QDRenderEngineAttributes* attributes)
    : QDEventHandler(parent), attributes_(attributes)
{
    values_.setDefaultItem(QDControlValue());
}

QDControlManager::~QDControlManager()
{
    detachFromParent(); // no walk of the hub may reach this handler while its table goes
    setSize(0);
}

QDObject* QDControlManager::clone() const { return nullptr; }

const char* QDControlManager::getClassName() const { return "QDControlManager"; }

void QDControlManager::setSize(int32_t n)
{
    if (n < 0)
        n = 0;
    if (n > kMaxTableSize)
        n = kMaxTableSize;
    values_.clear();
    values_.setSize(n);
    for (int32_t i = 0; i < n; ++i)
        values_.itemPtrAt(i)->setId(static_cast<unsigned short>(i + 1));
    referenceCounts_.reset(n > 0 ? new std::atomic<int32_t>[n] : nullptr);
    for (int32_t i = 0; i < n; ++i)
        referenceCounts_[i].store(0, std::memory_order_relaxed);
    loaded_.assign(static_cast<size_t>(n), 0);
    pendingCount_.store(0, std::memory_order_release);
}

int32_t QDControlManager::countAt(int32_t index) const
{
    return referenceCounts_[index].load(std::memory_order_acquire);
}

unsigned short QDControlManager::findFreeControlValueId() const
{
    const int32_t n = values_.size();
    for (int32_t i = 0; i < n; ++i) {
        if (countAt(i) <= 0)
            return static_cast<unsigned short>(i + 1);
    }
    return 0;
}

QDControlValue* QDControlManager::acquireControlValue(unsigned short id)
{
    if (id == 0 || id > values_.size())
        return nullptr;
    referenceCounts_[id - 1].fetch_add(1, std::memory_order_acq_rel);
    return values_.itemPtrAt(id - 1);
}

void QDControlManager::releaseControlValue(unsigned short id)
{
    if (id == 0 || id > values_.size())
        return;
    // Two holders releasing at once must not take the count below 0: decrement only a held id.
    std::atomic<int32_t>& count = referenceCounts_[id - 1];
    int32_t held = count.load(std::memory_order_acquire);
    do {
        if (held <= 0)
            return;
    } while (!count.compare_exchange_weak(held, held - 1, std::memory_order_acq_rel));
    if (held != 1)
        return;
    QDControlValue* value = values_.itemPtrAt(id - 1);
    value->clearListeners();
    value->setName(QDString());
    // Counted as pending like a write, so that the poll that converts it leaves the count balanced.
    value->storeRaw(kReleasedRawValue);
    pendingCount_.fetch_add(1, std::memory_order_acq_rel);
}

bool QDControlManager::isValidControlValueId(unsigned short id) const
{
    return id != 0 && id <= values_.size() && countAt(id - 1) > 0;
}

int32_t QDControlManager::getReferenceCount(unsigned short id) const
{
    return (id != 0 && id <= values_.size()) ? countAt(id - 1) : 0;
}

void QDControlManager::postPollOnce()
{
    if (pollPosted_.exchange(true, std::memory_order_acq_rel))
        return; // the queued message serves this write too
    postThreadMessage(kPollMessage, kPollCategory, kPollPriority);
}

void QDControlManager::storeAt(int32_t index, double value)
{
    values_.itemPtrAt(index)->storeValue(value);
    pendingCount_.fetch_add(1, std::memory_order_acq_rel);
}

QDResult QDControlManager::setControlValue(unsigned short id, double value)
{
    if (!isValidControlValueId(id))
        return QD_UNKNOWN_ID;
    // No log line here: the MIDI manager and the host-parameter manager write from the audio thread.
    storeAt(id - 1, value);
    postPollOnce();
    return QD_OK;
}

double QDControlManager::getControlValue(unsigned short id) const
{
    if (!isValidControlValueId(id))
        return 0.0;
    return values_.itemPtrAt(id - 1)->getCurrentValue();
}

QDResult QDControlManager::addControlValueListener(unsigned short id, Callback callback, void* user)
{
    std::lock_guard<QDLocker> engineLock(attributes_->getLock());
    if (!isValidControlValueId(id))
        return QD_UNKNOWN_ID;
    values_.itemPtrAt(id - 1)->addListener(callback, user);
    return QD_OK;
}

QDResult QDControlManager::removeControlValueListener(unsigned short id, Callback callback, void* user)
{
    std::lock_guard<QDLocker> engineLock(attributes_->getLock());
    if (!isValidControlValueId(id))
        return QD_UNKNOWN_ID;
    return values_.itemPtrAt(id - 1)->removeListener(callback, user) ? QD_OK : QD_NOT_FOUND;
}

void QDControlManager::setNotificationsEnabled(bool on)
{
    const int32_t n = values_.size();
    for (int32_t i = 0; i < n; ++i)
        values_.itemPtrAt(i)->setNotificationsEnabled(on);
}

bool QDControlManager::pollValues()
{
    pollPosted_.store(false, std::memory_order_release);
    const int32_t n = values_.size();
    for (int32_t i = 0; i < n; ++i) {
        const int32_t taken = values_.itemPtrAt(i)->pollChange();
        if (taken != 0)
            pendingCount_.fetch_sub(taken, std::memory_order_acq_rel);
    }
    return pendingCount_.load(std::memory_order_acquire) == 0;
}

int32_t QDControlManager::handleEvent(QDEvent* event)
{
    if (event == nullptr)
        return QD_OK;
    if (event->getType() == kPollMessage)
        return pollValues() ? QD_OK : 3;
    if (event->getType() == kLoadEvent) {
        const QDSmartPtr<QDObject> payload = event->getData();
        if (payload.isEmpty())
            return QD_OK;
        const QDSmartPtr<QDRiffPacker> chunk = dynamicCast<QDRiffPacker>(payload);
        if (chunk.isEmpty())
            return QD_MALFORMED;
        readRiff(chunk);
    }
    return QD_OK;
}

void QDControlManager::handleThreadMessage(int32_t value)
{
    if (value == kPollMessage)
        pollValues();
}

QDSmartPtr<QDRiffPacker> QDControlManager::writeRiff()
{
    std::lock_guard<QDLocker> engineLock(attributes_->getLock());
    QDSmartPtr<QDRiffPacker> tree = makeChunk(kManagerId);
    tree->addChild(makeVersionChunk());
    const int32_t n = values_.size();
    for (int32_t i = 0; i < n; ++i) {
        if (countAt(i) <= 0)
            continue;
        QDSmartPtr<QDRiffPacker> entry = makeChunk(kValueId);
        uint8_t indexBytes[4];
        writeInt32(indexBytes, i);
        entry->addChild(makeChunk(kIndexId, indexBytes, 4));
        uint8_t valueBytes[8];
        // The value as last stored, which the next poll makes current: an engine that has not rendered
        // since a value was set (or a preset loaded) still saves that value, not the one before it.
        writeDouble(valueBytes, QDControlValue::decode(values_.itemPtrAt(i)->getRawValue()));
        entry->addChild(makeChunk(kDoubleId, valueBytes, 8));
        tree->addChild(entry);
    }
    return tree;
}

bool QDControlManager::wasLoaded(unsigned short id) const
{
    return id != 0 && id <= loaded_.size() && loaded_[id - 1u] != 0;
}

QDResult QDControlManager::readRiff(const QDSmartPtr<QDRiffPacker>& chunk)
{
    if (chunk.isEmpty())
        return QD_BAD_ARGUMENT;
    if (!chunk->isValid())
        return QD_MALFORMED;
    std::lock_guard<QDLocker> engineLock(attributes_->getLock());

    const QDSmartPtr<QDRiffPacker> version = chunk->findChild(kVersion);
    if (version.isEmpty())
        return QD_BAD_VERSION;
    if (version->getDataLength() < kVersionBytesRead)
        return QD_MALFORMED;
    if (versionNumber(*version) > kNewestVersion)
        return QD_BAD_VERSION;
    if (chunk->getChunkId() != kManagerId)
        return 16;

    // Every entry that reads is stored; one without a readable "valu" is skipped alone, so its value
    // is not taken from a damaged record (its holder keeps its default, see `wasLoaded`). An entry
    // whose "cvid" cannot be read stands at its position, like one whose index lies outside the table.
    const int32_t tableSize = values_.size();
    const int32_t stored = chunk->countChildren(kValueId);
    const int32_t n = stored < tableSize ? stored : tableSize;
    for (int32_t i = 0; i < tableSize; ++i)
        referenceCounts_[i].store(0, std::memory_order_release);
    std::fill(loaded_.begin(), loaded_.end(), 0);
    for (int32_t i = 0; i < n; ++i) {
        const QDSmartPtr<QDRiffPacker> entry = chunk->findChild(kValueId, i);
        const QDSmartPtr<QDRiffPacker> index = entry->findChild(kIndexId);
        const QDSmartPtr<QDRiffPacker> value = entry->findChild(kDoubleId);
        if (value.isEmpty() || value->getDataLength() < 8)
            continue;
        int32_t d = index.isEmpty() || index->getDataLength() < 4 ? i : readInt32(index->getConstData());
        if (d < 0 || d >= tableSize)
            d = i; // an index outside the table stands for the entry's position
        storeAt(d, readDouble(value->getConstData()));
        loaded_[static_cast<size_t>(d)] = 1;
    }
    // Every id is free now, so the stored values go straight into the entries; the renderers take
    // their ids back afterwards.
    pollPosted_.store(true, std::memory_order_release);
    postThreadMessage(kPollMessage, kPollCategory, kPollPriority);
    return QD_OK;
}

} // namespace quendra
