// The descriptive record that travels with a patch, a bank or a population: name, author, creation time,
// description, geographic text, genre, integer tags, the unique id of the described item, an optional
// attached image chunk and a content lock that the user sets with or without a password. Stored as a
// "meta" chunk; `matches` tests it against a search text.
//
// The lock keeps no password: a password lock holds the first 8 bytes of the password's SHA-256 digest,
// a lock without password a fixed marker value, and an unlocked record 0.
#pragma once

#include "QDObject.h"
#include "QDRiffPacker.h"
#include "QDSmartPtr.h"
#include "QDString.h"
#include "QDUniqueId.h"
#include "QDVector.h"

#include <cstdint>

namespace quendra {

class QDMetaData : public QDObject {
public:
    // The hash of a record locked without a password; no password digests to it.
    static constexpr uint64_t kNoPasswordLock = 0x4B434F4C57504F4EULL;

    // Empty texts, no tags, unlocked with hash 0, a new random unique id, no image.
    QDMetaData();
    // Copies texts, lock, hash, unique id and tags; the image is copied deeply.
    QDMetaData(const QDMetaData& other);
    QDMetaData& operator=(const QDMetaData&) = delete;
    ~QDMetaData() override;

    QDObject* clone() const override;
    const char* getClassName() const override;

    virtual QDString getName() const;
    virtual void setName(const char* text);
    virtual QDString getAuthor() const;
    virtual void setAuthor(const char* text);
    virtual bool isLocked() const;
    // Locks an unlocked record (with the password's digest, or hash 0 for an empty password), or unlocks
    // a record whose hash is 0 or equals the password's digest. A wrong password changes nothing.
    virtual void setLock(bool lock, const char* password);
    // Locks a record that has no hash with the no-password marker, or removes such a lock.
    virtual void setLockedWithoutPassword(bool flag);
    virtual QDString getDescription() const;
    virtual void setDescription(const char* text);
    virtual int32_t getTagCount() const;
    // The tag at the index; -1 for an index outside the list.
    virtual int32_t getTag(int32_t index) const;
    // Stores the tag, first growing the list with zero tags up to the index.
    virtual void setTag(int32_t index, int32_t value);
    virtual void addTag(int32_t value);
    void clearTags();
    virtual QDString getGeo() const;
    virtual void setGeo(const char* text);
    virtual QDString getGenre() const;
    virtual void setGenre(const char* text);
    virtual QDString getTime() const;
    // The time text becomes the current local date (`QDTime::getDateString`).
    virtual void setTimeNow();
    // True when the pattern occurs in the name, the author or the description, letters A to Z compared
    // without regard to case and every other byte exactly; an empty pattern matches every record.
    virtual bool matches(const char* pattern) const;

    // Every text empty, no tags, the unique id all zero, unlocked, no image; the hash stays.
    void clear();
    // Attaches or replaces the image chunk, shared with the caller (an empty pointer detaches it).
    void setImageRiff(const QDSmartPtr<QDRiffPacker>& image);
    QDSmartPtr<QDRiffPacker> getImageRiff() const;

    const QDUniqueId& getItemUniqueId() const { return itemId_; }
    void setItemUniqueId(const QDUniqueId& id) { itemId_ = id; }
    // 0 without lock, the password's digest, or kNoPasswordLock.
    uint64_t getPasswordHash() const { return passwordHash_; }

    // A new "meta" chunk. An attached image is written first and its own chunk id becomes "ilog".
    QDSmartPtr<QDRiffPacker> writeRiff() const;
    // Fills the record from a "meta" chunk; fields whose child is missing keep their values.
    void readRiff(const QDSmartPtr<QDRiffPacker>& chunk);

    // The 64-bit lock value of a password: 0 for an empty password, otherwise the first 8 bytes of its
    // SHA-256 digest read little-endian (never 0 and never kNoPasswordLock).
    static uint64_t digestPassword(const char* password);

private:
    QDString name_;
    QDString author_;
    bool locked_ = false;
    uint64_t passwordHash_ = 0;
    QDString time_;
    QDUniqueId itemId_;
    QDString description_;
    QDVector<int32_t> tags_;
    QDString geo_;
    QDString genre_;
    QDSmartPtr<QDRiffPacker> image_;
};

} // namespace quendra
