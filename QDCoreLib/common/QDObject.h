// Root of the model classes: a 64-bit identifier unique within the process, an active
// flag, a class identity (name and numeric class id), cloning and an optional flat
// attribute block.
#pragma once

#include <cstdint>

namespace quendra {

class QDObject {
public:
    // A new unique id; the active flag is false.
    QDObject();
    // The copy gets a new unique id (never the source's) and the source's active flag.
    QDObject(const QDObject& other);
    // Assignment copies the unique id and the active flag, like `copyFrom`.
    QDObject& operator=(const QDObject& other) = default;

    virtual ~QDObject();

    // A new heap copy of the object; the base answers null.
    virtual QDObject* clone() const;
    // Constant class name; the base answers null.
    virtual const char* getClassName() const;
    // True when the name equals the class name byte for byte; false without a class name.
    virtual bool isA(const char* name) const;
    // Clears the working state; the base does nothing.
    virtual void reset();
    // 0xC000nn for the core classes that have one, 0xA700nn for operators, else 0.
    virtual uint32_t getClassId() const;
    virtual int64_t getUniqueId() const;
    virtual void setUniqueId(int64_t id);
    // Copies the unique id and the active flag of the other object.
    virtual void copyFrom(const QDObject& other);
    virtual void setActive(bool active);
    virtual bool isActive() const;
    // The object's flat attribute (parameter) block and its size in bytes; the base
    // answers null and 0. The block belongs to the object and lives as long as it.
    virtual void* getAttributeBlock();
    virtual int32_t getAttributeBlockSize() const;

    // A fresh unique id made exactly as the constructor makes one: the clock reading in
    // nanoseconds times 1000 plus a process-wide atomic counter, wrapping in 64 bits.
    static int64_t newUniqueId();

private:
    int64_t uniqueId_;
    bool activeFlag_ = false;
};

} // namespace quendra
