/*
 * Holds the descriptive record of an item (texts, tags, an image, an id and a lock) and converts
 * it to a tree of tagged chunks and back. The writing and reading sides meet in the chunk ids
 * declared below, and a text chunk absent on reading leaves its field as it was. The lock is a
 * flag plus a 64-bit value: 0 for no password, a marker for a lock without password, otherwise a
 * password digest. A marker lock and a password lock are each lifted by their own setter, not by
 * the other one.
 */
#include "QDMetaData.h"

#include "QDTime.h"

#include <openssl/evp.h>

#include <cstring>

namespace quendra {

namespace {

// These ids are the stored format: data written under an id is found again only while that id
// stays the same. Each has four characters, so the shorter geo carries a trailing space.
constexpr uint32_t kMetaId = QDRiffPacker::fourCC("meta");
constexpr uint32_t kImageId = QDRiffPacker::fourCC("ilog");
constexpr uint32_t kNameId = QDRiffPacker::fourCC("name");
constexpr uint32_t kAuthorId = QDRiffPacker::fourCC("auth");
constexpr uint32_t kTimeId = QDRiffPacker::fourCC("time");
constexpr uint32_t kLockId = QDRiffPacker::fourCC("lock");
constexpr uint32_t kPasswordId = QDRiffPacker::fourCC("pswd");
constexpr uint32_t kDescriptionId = QDRiffPacker::fourCC("desc");
constexpr uint32_t kGeoId = QDRiffPacker::fourCC("geo ");
constexpr uint32_t kGenreId = QDRiffPacker::fourCC("gnre");
constexpr uint32_t kTagId = QDRiffPacker::fourCC("stag");

void readTextChild(const QDSmartPtr<QDRiffPacker>& chunk, uint32_t id, QDString& text)
{
    const QDSmartPtr<QDRiffPacker> child = chunk->findChild(id, 0);
    if (child)
        text.readRiff(child);
}

// Builds the value from the last byte down, so byte 0 ends up lowest: bytes 2, 1 and six zeros
// give 258. The result does not depend on the byte order of the machine.
uint64_t readLittleEndian64(const uint8_t* bytes)
{
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

int32_t readLittleEndian32(const uint8_t* bytes)
{
    const uint32_t value = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8)
        | (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
    return static_cast<int32_t>(value);
}

char lowerLetter(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// True when the pattern occurs in the text with the letters A to Z compared without regard to case and
// every other byte exactly; an empty pattern occurs in every text.
bool containsIgnoringLetterCase(const QDString& text, const char* pattern)
{
    const int32_t patternLength = pattern != nullptr ? static_cast<int32_t>(std::strlen(pattern)) : 0;
    if (patternLength == 0)
        return true;
    const int32_t textLength = text.length();
    const char* chars = text.getText();
    // The bound keeps start + i inside the text and skips the loop when the pattern is longer.
    // Searching Bluebird (8) for BIRD (4) allows starts 0 to 4 and matches at 4.
    for (int32_t start = 0; start + patternLength <= textLength; ++start) {
        int32_t i = 0;
        while (i < patternLength && lowerLetter(chars[start + i]) == lowerLetter(pattern[i]))
            ++i;
        if (i == patternLength)
            return true;
    }
    return false;
}

} // namespace

QDMetaData::QDMetaData() = default;

QDMetaData::QDMetaData(const QDMetaData& other)
    : QDObject(other),
      name_(other.name_),
      author_(other.author_),
      locked_(other.locked_),
      passwordHash_(other.passwordHash_),
      time_(other.time_),
      itemId_(other.itemId_),
      description_(other.description_),
      tags_(other.tags_),
      geo_(other.geo_),
      genre_(other.genre_)
{
    // The copy gets a packer object of its own; writeRiff changes the chunk id of the held image,
    // which would otherwise show in both records.
    if (other.image_)
        image_.reset(new QDRiffPacker(*other.image_));
}

QDMetaData::~QDMetaData() { image_.release(); }

QDObject* QDMetaData::clone() const { return new QDMetaData(*this); }

const char* QDMetaData::getClassName() const { return "QDMetaData"; }

QDString QDMetaData::getName() const { return name_; }

void QDMetaData::setName(const char* text) { name_.assignText(text); }

QDString QDMetaData::getAuthor() const { return author_; }

void QDMetaData::setAuthor(const char* text) { author_.assignText(text); }

bool QDMetaData::isLocked() const { return locked_; }

uint64_t QDMetaData::digestPassword(const char* password)
{
    if (password == nullptr || password[0] == 0)
        return 0;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_Digest(password, std::strlen(password), digest, &digestLength, EVP_sha256(), nullptr) != 1
        || digestLength < 8) {
        // Without a digest the password cannot be told apart; a lock then behaves as one without password.
        return 0;
    }
    // Keeps the first 8 of the 32 SHA-256 bytes, which is the size that the password chunk stores.
    uint64_t value = readLittleEndian64(digest);
    // 0 means "no password" and the marker means "locked without password": no password may map to them.
    if (value == 0)
        value = 1;
    if (value == kNoPasswordLock)
        value ^= 1;
    return value;
}

void QDMetaData::setLock(bool lock, const char* password)
{
    if (lock) {
        // A second lock call keeps the first password: the record must be unlocked before another
        // one can be set.
        if (locked_)
            return;
        passwordHash_ = digestPassword(password);
        locked_ = true;
        return;
    }
    // A lock made with a null or empty password has the value 0 and opens with any argument. A
    // marker lock does not open here, since digestPassword steps off the marker;
    // setLockedWithoutPassword(false) lifts it.
    if (passwordHash_ == 0 || digestPassword(password) == passwordHash_) {
        passwordHash_ = 0;
        locked_ = false;
    }
}

void QDMetaData::setLockedWithoutPassword(bool flag)
{
    if (flag) {
        // Only a value of 0 is replaced: a plain lock without password turns into a marker lock,
        // while a password digest survives.
        if (passwordHash_ == 0) {
            locked_ = true;
            passwordHash_ = kNoPasswordLock;
        }
        return;
    }
    if (passwordHash_ == kNoPasswordLock) {
        passwordHash_ = 0;
        locked_ = false;
    }
}

QDString QDMetaData::getDescription() const { return description_; }

void QDMetaData::setDescription(const char* text) { description_.assignText(text); }

int32_t QDMetaData::getTagCount() const { return tags_.size(); }

int32_t QDMetaData::getTag(int32_t index) const
{
    const int32_t* tag = tags_.itemPtrAt(index);
    return tag != nullptr ? *tag : -1;
}

void QDMetaData::setTag(int32_t index, int32_t value) { tags_.setItem(index, value); }

void QDMetaData::addTag(int32_t value) { tags_.append(value); }

void QDMetaData::clearTags() { tags_.clear(); }

QDString QDMetaData::getGeo() const { return geo_; }

void QDMetaData::setGeo(const char* text) { geo_.assignText(text); }

QDString QDMetaData::getGenre() const { return genre_; }

void QDMetaData::setGenre(const char* text) { genre_.assignText(text); }

QDString QDMetaData::getTime() const { return time_; }

void QDMetaData::setTimeNow() { time_ = QDTime::getDateString(); }

bool QDMetaData::matches(const char* pattern) const
{
    // A null or empty pattern matches at once through the name, so it selects every record. Geo,
    // genre and tags are not searched.
    return containsIgnoringLetterCase(name_, pattern) || containsIgnoringLetterCase(author_, pattern)
        || containsIgnoringLetterCase(description_, pattern);
}

void QDMetaData::clear()
{
    name_.assignText(nullptr);
    author_.assignText(nullptr);
    time_.assignText(nullptr);
    description_.assignText(nullptr);
    geo_.assignText(nullptr);
    genre_.assignText(nullptr);
    tags_.clear();
    itemId_.clear();
    locked_ = false;
    image_.release();
}

void QDMetaData::setImageRiff(const QDSmartPtr<QDRiffPacker>& image) { image_ = image; }

QDSmartPtr<QDRiffPacker> QDMetaData::getImageRiff() const { return image_; }

QDSmartPtr<QDRiffPacker> QDMetaData::writeRiff() const
{
    QDSmartPtr<QDRiffPacker> meta(new QDRiffPacker(kMetaId));
    if (image_) {
        // The held image itself gets the new id, even though this method is const, because
        // readRiff looks for it under this id whatever id it arrived with.
        image_->setChunkId(kImageId);
        meta->addChild(image_);
    }
    meta->addChild(name_.writeRiff(kNameId));
    meta->addChild(author_.writeRiff(kAuthorId));
    meta->addChild(time_.writeRiff(kTimeId));
    const uint8_t lockByte = locked_ ? 1 : 0;
    meta->addChild(QDSmartPtr<QDRiffPacker>(new QDRiffPacker(kLockId, &lockByte, 1)));
    // The value is written for marker locks too, so they come back as marker locks. An unlocked
    // record carries no password chunk.
    if (locked_) {
        uint8_t hashBytes[8];
        for (int i = 0; i < 8; ++i)
            hashBytes[i] = static_cast<uint8_t>(passwordHash_ >> (8 * i));
        meta->addChild(QDSmartPtr<QDRiffPacker>(new QDRiffPacker(kPasswordId, hashBytes, 8)));
    }
    meta->addChild(itemId_.writeRiff());
    meta->addChild(description_.writeRiff(kDescriptionId));
    meta->addChild(geo_.writeRiff(kGeoId));
    meta->addChild(genre_.writeRiff(kGenreId));
    // Every tag becomes its own chunk under the same id, so child order alone preserves the tag
    // positions.
    for (int32_t i = 0; i < tags_.size(); ++i) {
        // Unsigned shifts keep the bit pattern of a negative tag: -2 is stored as 254, 255, 255,
        // 255 and read back as -2.
        const uint32_t tag = static_cast<uint32_t>(*tags_.itemPtrAt(i));
        const uint8_t tagBytes[4] = {static_cast<uint8_t>(tag), static_cast<uint8_t>(tag >> 8),
                                     static_cast<uint8_t>(tag >> 16), static_cast<uint8_t>(tag >> 24)};
        meta->addChild(QDSmartPtr<QDRiffPacker>(new QDRiffPacker(kTagId, tagBytes, 4)));
    }
    return meta;
}

void QDMetaData::readRiff(const QDSmartPtr<QDRiffPacker>& chunk)
{
    if (!chunk)
        return;

    const QDSmartPtr<QDRiffPacker> image = chunk->findChild(kImageId, 0);
    if (image)
        image_ = image;

    readTextChild(chunk, kNameId, name_);
    readTextChild(chunk, kAuthorId, author_);
    const QDSmartPtr<QDRiffPacker> timeChild = chunk->findChild(kTimeId, 0);
    // A time chunk with empty text is filled with the current time, while a tree without a time
    // chunk leaves the present time alone.
    if (timeChild) {
        time_.readRiff(timeChild);
        if (time_.length() == 0)
            setTimeNow();
    }

    const QDSmartPtr<QDRiffPacker> lockChild = chunk->findChild(kLockId, 0);
    // Without a usable lock chunk both the flag and the value stay as they were.
    if (lockChild && lockChild->getDataLength() >= 1) {
        locked_ = lockChild->getConstData()[0] != 0;
        if (locked_) {
            // A lock whose digest is missing or cut short stays in place as a lock without a check: any
            // password removes it, so damaged data never locks the user out of the record.
            const QDSmartPtr<QDRiffPacker> hashChild = chunk->findChild(kPasswordId, 0);
            passwordHash_ =
                (hashChild && hashChild->getDataLength() >= 8) ? readLittleEndian64(hashChild->getConstData()) : 0;
        } else {
            passwordHash_ = 0;
        }
    }

    const QDSmartPtr<QDRiffPacker> idChild = chunk->findChild(QDUniqueId::kChunkId, 0);
    if (idChild)
        itemId_ = QDUniqueId(idChild);

    readTextChild(chunk, kDescriptionId, description_);
    readTextChild(chunk, kGeoId, geo_);
    readTextChild(chunk, kGenreId, genre_);

    // Tags are replaced, not merged: the old ones go even if no tag child follows. The walk over
    // the children collects the repeated tag chunks in stored order.
    tags_.clear();
    const int32_t childCount = chunk->getChildCount();
    for (int32_t i = 0; i < childCount; ++i) {
        const QDSmartPtr<QDRiffPacker> tagChild = chunk->childAt(i);
        // A tag child shorter than 4 bytes holds no tag and is skipped.
        if (tagChild && tagChild->getChunkId() == kTagId && tagChild->getDataLength() >= 4)
            tags_.append(readLittleEndian32(tagChild->getConstData()));
    }
}

} // namespace quendra
