#include "QDObject.h"

#include "QDTime.h"

#include <atomic>
#include <cstring>

namespace quendra {

namespace {

// Process-wide object counter; the first object made uses 2. Wraps like a signed
// 32-bit value.
std::atomic<int32_t> gObjectCounter{1};

} // namespace

int64_t QDObject::newUniqueId()
{
    const int32_t counter = gObjectCounter.fetch_add(1, std::memory_order_relaxed) + 1;
    // The clock object is made by the first id; later ids find it made without touching its count.
    static const bool clockMade = !QDTime::getInstance().isEmpty();
    (void)clockMade;
    const int64_t nanoseconds = QDTime::getNanoseconds();
    // With present-day dates the product leaves the 64-bit range: wrap it modulo 2^64.
    const uint64_t id =
        static_cast<uint64_t>(nanoseconds) * 1000u + static_cast<uint64_t>(static_cast<int64_t>(counter));
    return static_cast<int64_t>(id);
}

QDObject::QDObject() : uniqueId_(newUniqueId()) {}

QDObject::QDObject(const QDObject& other) : uniqueId_(newUniqueId()), activeFlag_(other.isActive()) {}

QDObject::~QDObject() = default;

QDObject* QDObject::clone() const { return nullptr; }

const char* QDObject::getClassName() const { return nullptr; }

bool QDObject::isA(const char* name) const
{
    const char* className = getClassName();
    if (className == nullptr || name == nullptr)
        return false;
    return std::strcmp(className, name) == 0;
}

void QDObject::reset() {}

uint32_t QDObject::getClassId() const { return 0; }

int64_t QDObject::getUniqueId() const { return uniqueId_; }

void QDObject::setUniqueId(int64_t id) { uniqueId_ = id; }

void QDObject::copyFrom(const QDObject& other)
{
    uniqueId_ = other.uniqueId_;
    activeFlag_ = other.activeFlag_;
}

void QDObject::setActive(bool active) { activeFlag_ = active; }

bool QDObject::isActive() const { return activeFlag_; }

void* QDObject::getAttributeBlock() { return nullptr; }

int32_t QDObject::getAttributeBlockSize() const { return 0; }

} // namespace quendra
