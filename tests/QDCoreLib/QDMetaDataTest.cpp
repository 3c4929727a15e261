// Metadata records and unique ids: the stored "meta" layout (children in order), round trips through
// packed bytes, the content lock and its digest, damaged chunks, search matching and the date text.
#include "QDMetaData.h"
#include "QDTime.h"
#include "QDUniqueId.h"
#include "QDVersionInfo.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace quendra;

namespace {

// The parameter is an array of five characters, four letters and the terminator, so a literal of
// another length does not compile.
constexpr uint32_t id(const char (&text)[5]) { return QDRiffPacker::fourCC(text); }

// Reverses fourCC for readable failure messages, with the first letter in the top byte: 0x6D657461
// gives "meta".
std::string idText(uint32_t chunkId)
{
    return {static_cast<char>(chunkId >> 24), static_cast<char>(chunkId >> 16), static_cast<char>(chunkId >> 8),
            static_cast<char>(chunkId)};
}

// Building a std::string from a null pointer is undefined, so a string without text is turned into
// an empty one first.
std::string str(const QDString& s) { return s.getText() != nullptr ? s.getText() : ""; }

QDSmartPtr<QDRiffPacker> chunk(uint32_t chunkId) { return QDSmartPtr<QDRiffPacker>(new QDRiffPacker(chunkId)); }

QDSmartPtr<QDRiffPacker> chunk(uint32_t chunkId, const std::vector<uint8_t>& bytes)
{
    return QDSmartPtr<QDRiffPacker>(new QDRiffPacker(chunkId, bytes.data(), static_cast<int32_t>(bytes.size())));
}

// Packs the tree with a checksum and parses it back, as a file round trip does.
QDSmartPtr<QDRiffPacker> throughBytes(const QDSmartPtr<QDRiffPacker>& tree)
{
    // The buffer must have the full packed size before pack writes into it. The true passed to
    // pack and the true passed to the parsing constructor belong together: one writes the
    // checksum, the other expects it. EXPECT is used because the fatal ASSERT forms need a
    // function that returns void.
    std::vector<uint8_t> bytes(tree->getPackedSize());
    EXPECT_TRUE(tree->pack(bytes.data(), true));
    QDSmartPtr<QDRiffPacker> parsed(new QDRiffPacker(bytes.data(), static_cast<int64_t>(bytes.size()), true));
    EXPECT_TRUE(parsed->isValid());
    return parsed;
}

// Walks by index, so the result also shows the order of the tags and any repeated ones.
std::vector<int32_t> tagsOf(const QDMetaData& meta)
{
    std::vector<int32_t> tags;
    for (int32_t i = 0; i < meta.getTagCount(); ++i)
        tags.push_back(meta.getTag(i));
    return tags;
}

TEST(QDMetaData, RoundTripKeepsEveryFieldAndWritesChildrenInOrder)
{
    QDMetaData meta;
    meta.setName("Glass Pad");
    meta.setAuthor("Ann \"Q\" Lee");
    meta.setTimeNow();
    meta.setDescription("bright, slow attack");
    meta.setGeo("Zürich");
    meta.setGenre("ambient");
    // The values cover a negative number, the largest int32_t and zero, and their order must
    // survive.
    for (int32_t tag : {3, -7, 2147483647, 0})
        meta.addTag(tag);
    // The record has to be locked before it is written, since an unlocked one produces no "pswd"
    // child.
    meta.setLock(true, "secret");
    // The image carries both data and a child of its own, so the read-back below can tell whether
    // the whole subtree was kept or just the bytes.
    QDSmartPtr<QDRiffPacker> image = chunk(id("pict"), {1, 2, 3, 4, 5});
    image->addChild(chunk(id("size"), {16, 0, 16, 0}));
    meta.setImageRiff(image);

    const QDSmartPtr<QDRiffPacker> written = meta.writeRiff();
    EXPECT_EQ(written->getChunkId(), id("meta"));
    EXPECT_EQ(image->getChunkId(), id("ilog")) << "writing renames the attached image chunk";

    // The image comes first, "pswd" is present because the record is locked, and each of the four
    // tags has its own "stag" child at the end.
    const std::vector<std::string> expectedOrder = {"ilog", "name", "auth", "time", "lock", "pswd", "uuid",
                                                    "desc", "geo ", "gnre", "stag", "stag", "stag", "stag"};
    std::vector<std::string> order;
    for (int32_t i = 0; i < written->getChildCount(); ++i)
        order.push_back(idText(written->childAt(i)->getChunkId()));
    EXPECT_EQ(order, expectedOrder);

    // Index 1 is the second "stag", which holds the -7. In two's complement that is 0xFFFFFFF9,
    // stored with the low byte F9 first.
    const QDSmartPtr<QDRiffPacker> tagChild = written->findChild(id("stag"), 1);
    ASSERT_EQ(tagChild->getDataLength(), 4);
    EXPECT_EQ(std::vector<uint8_t>(tagChild->getConstData(), tagChild->getConstData() + 4),
              (std::vector<uint8_t>{0xF9, 0xFF, 0xFF, 0xFF}))
        << "-7 as signed 32-bit little-endian";

    QDMetaData back;
    // Reading goes through packed bytes and not the tree in memory, so fields that the byte form
    // cannot carry would show up as differences.
    back.readRiff(throughBytes(written));
    EXPECT_EQ(str(back.getName()), "Glass Pad");
    EXPECT_EQ(str(back.getAuthor()), "Ann \"Q\" Lee");
    EXPECT_EQ(str(back.getTime()), str(meta.getTime()));
    EXPECT_EQ(str(back.getDescription()), "bright, slow attack");
    EXPECT_EQ(str(back.getGeo()), "Zürich");
    EXPECT_EQ(str(back.getGenre()), "ambient");
    EXPECT_EQ(tagsOf(back), (std::vector<int32_t>{3, -7, 2147483647, 0}));
    EXPECT_TRUE(back.isLocked());
    EXPECT_EQ(back.getPasswordHash(), meta.getPasswordHash());
    EXPECT_EQ(back.getItemUniqueId(), meta.getItemUniqueId());
    ASSERT_TRUE(back.getImageRiff());
    EXPECT_EQ(back.getImageRiff()->getDataLength(), 5);
    EXPECT_EQ(back.getImageRiff()->countChildren(id("size")), 1);

    // This record was never given the password. It opens because the digest of "secret" equals the
    // hash that came with the stored chunk.
    back.setLock(false, "secret");
    EXPECT_FALSE(back.isLocked());
}

TEST(QDMetaData, UnlockedAndEmptyRecordsStoreNoPasswordAndNoText)
{
    QDMetaData meta;
    const QDSmartPtr<QDRiffPacker> written = meta.writeRiff();
    EXPECT_EQ(written->countChildren(id("pswd")), 0);
    EXPECT_EQ(written->countChildren(id("ilog")), 0);
    EXPECT_EQ(written->countChildren(id("stag")), 0);
    // The "name" child is written even for an empty name, just without a child inside. That lets a
    // reader tell an empty name from a missing one: the first clears its field, the second leaves
    // it.
    EXPECT_EQ(written->findChild(id("name"))->getChildCount(), 0);
    const QDSmartPtr<QDRiffPacker> lock = written->findChild(id("lock"));
    ASSERT_EQ(lock->getDataLength(), 1);
    // The lock state is one byte, and 0 means unlocked.
    EXPECT_EQ(lock->getConstData()[0], 0);

    QDMetaData back;
    // Gives the reader an old value, so the empty name checked below must come from the stored
    // record and not from a fresh object.
    back.setName("old");
    back.readRiff(throughBytes(written));
    EXPECT_EQ(back.getName().length(), 0);
    EXPECT_FALSE(back.isLocked());
    EXPECT_EQ(back.getItemUniqueId(), meta.getItemUniqueId());
}

TEST(QDMetaData, PasswordDigestIsTruncatedSha256AndNeverStoresThePassword)
{
    // SHA-256("abc") begins ba 78 16 bf 8f 01 cf ea; read little-endian.
    EXPECT_EQ(QDMetaData::digestPassword("abc"), 0xeacf018fbf1678baULL);
    // An empty or null password has the digest 0. A locked record with hash 0 opens with any
    // password, as the table further down shows.
    EXPECT_EQ(QDMetaData::digestPassword(""), 0u);
    EXPECT_EQ(QDMetaData::digestPassword(nullptr), 0u);
    EXPECT_NE(QDMetaData::digestPassword("abd"), QDMetaData::digestPassword("abc"));

    QDMetaData meta;
    meta.setLock(true, "abc");
    const QDSmartPtr<QDRiffPacker> written = meta.writeRiff();
    const QDSmartPtr<QDRiffPacker> pswd = written->findChild(id("pswd"));
    // The 64-bit digest is stored low byte first, which puts the eight bytes in the same order as
    // at the start of the SHA-256 result.
    ASSERT_EQ(pswd->getDataLength(), 8);
    EXPECT_EQ(std::vector<uint8_t>(pswd->getConstData(), pswd->getConstData() + 8),
              (std::vector<uint8_t>{0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea}));

    // Searches the complete packed form, so a password stored in any chunk as plain text would be
    // found, not just one in "pswd".
    std::vector<uint8_t> bytes(written->getPackedSize());
    written->pack(bytes.data(), false);
    const std::string packed(bytes.begin(), bytes.end());
    EXPECT_EQ(packed.find("abc"), std::string::npos) << "the password itself is never stored";
}

// The state a record is put into before the action under test; LockStateTable turns each value
// into the calls that produce it.
enum class Start {
    unlocked,
    passwordLocked, // "pw"
    emptyPasswordLocked,
    lockedWithoutPassword
};

// The kind of hash a row expects. It is kept symbolic so that the table need not call
// digestPassword; the test computes the number.
enum class Expected { zero, digestOfPw, marker };

// One row of the lock table: start in a state, perform one action, then compare the lock flag and
// the hash.
struct LockCase {
    const char* what;
    Start start;
    int action; // 0 setLock(true, text), 1 setLock(false, text), 2 setLockedWithoutPassword(true), 3 (false)
    // Null in the rows with actions 2 and 3, whose calls take no password.
    const char* password;
    bool locked;
    Expected hash;
};

// Three kinds of lock can be told apart by the hash. A digest opens with the matching password, 0
// opens with any password, and the marker opens with none, just through
// setLockedWithoutPassword(false). Locking a password-locked record again changes nothing, so a
// new password needs an unlock first. The exception is hash 0, which the marker may replace.
// Unlocking sets the hash back to 0.
const LockCase kLockCases[] = {
    {"lock with a password", Start::unlocked, 0, "pw", true, Expected::digestOfPw},
    {"lock with an empty password", Start::unlocked, 0, "", true, Expected::zero},
    {"locking a locked record ignores the password", Start::passwordLocked, 0, "other", true, Expected::digestOfPw},
    {"wrong password keeps the lock", Start::passwordLocked, 1, "wrong", true, Expected::digestOfPw},
    {"empty password does not open a password lock", Start::passwordLocked, 1, "", true, Expected::digestOfPw},
    {"right password unlocks", Start::passwordLocked, 1, "pw", false, Expected::zero},
    {"empty-password lock opens with any password", Start::emptyPasswordLocked, 1, "anything", false, Expected::zero},
    {"unlocking an unlocked record", Start::unlocked, 1, "x", false, Expected::zero},
    {"lock without password", Start::unlocked, 2, nullptr, true, Expected::marker},
    {"remove the lock without password", Start::lockedWithoutPassword, 3, nullptr, false, Expected::zero},
    {"no password opens the lock without password", Start::lockedWithoutPassword, 1, "x", true, Expected::marker},
    {"empty password does not open it either", Start::lockedWithoutPassword, 1, "", true, Expected::marker},
    {"no-password lock over a password lock changes nothing", Start::passwordLocked, 2, nullptr, true,
     Expected::digestOfPw},
    {"removing a no-password lock from a password lock changes nothing", Start::passwordLocked, 3, nullptr, true,
     Expected::digestOfPw},
    {"no-password lock over an empty-password lock", Start::emptyPasswordLocked, 2, nullptr, true, Expected::marker},
};

TEST(QDMetaData, LockStateTable)
{
    for (const LockCase& c : kLockCases) {
        // Each row gets a new record, so no lock or hash carries over from the row before.
        QDMetaData meta;
        switch (c.start) {
        case Start::unlocked:
            break;
        case Start::passwordLocked:
            meta.setLock(true, "pw");
            break;
        case Start::emptyPasswordLocked:
            meta.setLock(true, "");
            break;
        case Start::lockedWithoutPassword:
            meta.setLockedWithoutPassword(true);
            break;
        }
        switch (c.action) {
        case 0:
            meta.setLock(true, c.password);
            break;
        case 1:
            meta.setLock(false, c.password);
            break;
        case 2:
            meta.setLockedWithoutPassword(true);
            break;
        default:
            meta.setLockedWithoutPassword(false);
            break;
        }
        // For a "pw" row the digest is computed here; its exact bit pattern is pinned by the "abc"
        // check in the digest test.
        const uint64_t expectedHash = c.hash == Expected::zero ? 0
            : c.hash == Expected::marker                       ? QDMetaData::kNoPasswordLock
                                                               : QDMetaData::digestPassword("pw");
        EXPECT_EQ(meta.isLocked(), c.locked) << c.what;
        EXPECT_EQ(meta.getPasswordHash(), expectedHash) << c.what;

        QDMetaData back;
        back.readRiff(throughBytes(meta.writeRiff()));
        EXPECT_EQ(back.isLocked(), c.locked) << c.what << " (read back)";
        // An unlocked record stores no digest, so there is no stored hash to compare in that case.
        if (c.locked) {
            EXPECT_EQ(back.getPasswordHash(), expectedHash) << c.what << " (read back)";
        }
    }
}

TEST(QDMetaData, DamagedChunksGiveDefinedRecords)
{
    // A lock whose digest is missing or cut short stays locked and opens with any password.
    for (const std::vector<uint8_t>& digest : {std::vector<uint8_t>{}, std::vector<uint8_t>{1, 2, 3}}) {
        QDSmartPtr<QDRiffPacker> meta = chunk(id("meta"));
        meta->addChild(chunk(id("lock"), {1}));
        // The empty vector stands for a missing "pswd" child, and the three bytes for one shorter
        // than the eight a digest takes. Both must end with hash 0 and not with a number built
        // from part of the bytes.
        if (!digest.empty())
            meta->addChild(chunk(id("pswd"), digest));
        QDMetaData record;
        record.readRiff(meta);
        EXPECT_TRUE(record.isLocked());
        EXPECT_EQ(record.getPasswordHash(), 0u);
        record.setLock(false, "whatever");
        EXPECT_FALSE(record.isLocked());
    }

    // A lock child without data, a short tag and unusable ids.
    QDMetaData record;
    // The record starts with a lock, an author and a tag, so the checks after reading show which
    // fields a damaged chunk replaces and which it leaves.
    record.setLock(true, "pw");
    record.setAuthor("kept");
    record.addTag(9);
    QDSmartPtr<QDRiffPacker> meta = chunk(id("meta"));
    // Without its data byte the child says nothing about the lock, so the earlier lock and its
    // digest both stay.
    meta->addChild(chunk(id("lock")));
    meta->addChild(chunk(id("uuid"))); // no inner "uuid" child
    // Two bytes are too few for a 32-bit tag. The reader has to skip this child and still go on to
    // the next, which holds 5.
    meta->addChild(chunk(id("stag"), {1, 0}));
    meta->addChild(chunk(id("stag"), {5, 0, 0, 0}));
    record.readRiff(meta);
    EXPECT_TRUE(record.isLocked());
    EXPECT_EQ(record.getPasswordHash(), QDMetaData::digestPassword("pw"));
    EXPECT_EQ(str(record.getAuthor()), "kept") << "a missing child keeps its field";
    EXPECT_EQ(tagsOf(record), (std::vector<int32_t>{5})) << "tags are replaced; a short tag is skipped";
    // The "uuid" child was present but unusable, and that empties the id, unlike the missing
    // author child, which kept its field.
    EXPECT_TRUE(record.getItemUniqueId().isEmpty());

    // The nesting is right, but the inner chunk has 10 of the 16 bytes. The id becomes empty and
    // is not partly filled.
    QDSmartPtr<QDRiffPacker> shortId = chunk(id("uuid"));
    shortId->addChild(chunk(id("uuid"), std::vector<uint8_t>(10, 0xAB)));
    EXPECT_TRUE(QDUniqueId(shortId).isEmpty());
    EXPECT_TRUE(QDUniqueId(QDSmartPtr<QDRiffPacker>()).isEmpty());

    record.readRiff(QDSmartPtr<QDRiffPacker>()); // nothing to read: nothing changes
    EXPECT_EQ(str(record.getAuthor()), "kept");
}

TEST(QDMetaData, TagsTimeClearAndCopy)
{
    QDMetaData meta;
    // Out-of-range positions answer -1. Negative tags can be stored too, so getTagCount is the way
    // to tell a missing tag from a real -1.
    EXPECT_EQ(meta.getTag(-1), -1);
    EXPECT_EQ(meta.getTag(0), -1);
    // Setting beyond the end grows the list: positions 0 to 2 are filled with 0 and the count
    // becomes 4.
    meta.setTag(3, 7);
    EXPECT_EQ(tagsOf(meta), (std::vector<int32_t>{0, 0, 0, 7}));
    EXPECT_EQ(meta.getTag(meta.getTagCount()), -1);
    meta.setTag(-1, 5);
    EXPECT_EQ(meta.getTagCount(), 4);

    meta.setTimeNow();
    // The date text has 24 characters and a newline at index 24, so whoever shows it on one line
    // has to allow for the line break.
    EXPECT_EQ(meta.getTime().length(), 25);
    EXPECT_EQ(meta.getTime().getText()[24], '\n');

    meta.setName("n");
    meta.setImageRiff(chunk(id("pict"), {1}));
    QDMetaData copy(meta);
    EXPECT_NE(copy.getImageRiff().get(), meta.getImageRiff().get()) << "the image is copied deeply";
    EXPECT_EQ(copy.getImageRiff()->getDataLength(), 1);
    // Two ids are in play. The item id belongs to the content and is copied with it, while
    // getUniqueId identifies the object and differs for each copy.
    EXPECT_EQ(copy.getItemUniqueId(), meta.getItemUniqueId());
    EXPECT_EQ(tagsOf(copy), tagsOf(meta));
    EXPECT_NE(copy.getUniqueId(), meta.getUniqueId());

    meta.setLock(true, "pw");
    const uint64_t hash = meta.getPasswordHash();
    meta.clear();
    EXPECT_EQ(meta.getName().length(), 0);
    EXPECT_EQ(meta.getTime().length(), 0);
    EXPECT_EQ(meta.getTagCount(), 0);
    EXPECT_TRUE(meta.getItemUniqueId().isEmpty());
    EXPECT_FALSE(meta.isLocked());
    EXPECT_FALSE(meta.getImageRiff());
    // The digest outlives clear although the record is now unlocked, so a nonzero hash does not
    // mean that a record is locked; isLocked answers that.
    EXPECT_EQ(meta.getPasswordHash(), hash);

    // A "time" child with empty text read later sets the current time.
    meta.readRiff(meta.writeRiff());
    EXPECT_EQ(meta.getTime().length(), 25);
}

TEST(QDMetaData, MatchesFoldsOnlyLettersAToZ)
{
    QDMetaData meta;
    meta.setName("Hello World");
    meta.setAuthor("Ann");
    // The escapes spell É and é in UTF-8. A hex escape takes in every hex digit that follows, and
    // the letter t after \x89 is not one, so the byte ends where it should.
    meta.setDescription("Bright pad [v2] \xC3\x89t\xC3\xA9");
    // The pattern may occur in the name, author or description. The bracket rows test the limits
    // of case folding: '[' is 0x5B and '{' is 0x7B, the same 0x20 apart as 'A' and 'a', so folding
    // by that bit without a check for letters would wrongly match "{V2}".
    const struct {
        const char* pattern;
        bool matches;
    } cases[] = {
        {"hello", true},
        {"WORLD", true},
        {"ann", true},
        {"PAD", true},
        {"", true},
        {"xyz", false},
        {"[V2]", true},
        {"{V2}", false},
        {"@", false},
        {"\xC3\x89T\xC3\xA9", true},  // the letter T folds, the accented letters stay as they are
        {"\xC3\xA9t\xC3\xA9", false}, // é does not match É
    };
    for (const auto& c : cases)
        EXPECT_EQ(meta.matches(c.pattern), c.matches) << c.pattern;

    // The empty pattern matches even when there is no text to search, so an empty search box lists
    // all records.
    QDMetaData empty;
    EXPECT_TRUE(empty.matches(""));
    EXPECT_FALSE(empty.matches("a"));
}

TEST(QDTime, DateStringHasTheLayoutOfAsctime)
{
    const char* oldTz = std::getenv("TZ");
    // The text is copied before setenv runs, because changing the environment may invalidate the
    // pointer from getenv. Afterwards oldTz is just compared with null, to tell an unset variable
    // from an empty one.
    const std::string savedTz = oldTz != nullptr ? oldTz : "";
    // With the zone set to UTC, local time equals what gmtime_r gives below, so the result does
    // not depend on the machine's zone.
    setenv("TZ", "UTC", 1);
    tzset();

    // The second can change while the string is being made, so the times just before and just
    // after are both accepted.
    const std::time_t before = std::time(nullptr);
    const std::string text = str(QDTime::getDateString());
    const std::time_t after = std::time(nullptr);

    auto asctimeOf = [](std::time_t t) {
        std::tm utc{};
        gmtime_r(&t, &utc);
        char buffer[32];
        // %e pads a one-digit day with a space, as asctime does, which keeps the length at 25 on
        // any day of the month.
        std::strftime(buffer, sizeof(buffer), "%a %b %e %H:%M:%S %Y\n", &utc);
        return std::string(buffer);
    };
    EXPECT_TRUE(text == asctimeOf(before) || text == asctimeOf(after)) << text;
    EXPECT_EQ(text.size(), 25u);

    // The zone belongs to the whole process, so it is put back for the tests that follow, and
    // unset again if it was unset before.
    if (oldTz != nullptr)
        setenv("TZ", savedTz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(QDUniqueId, RandomVersion4IdsWithVariant10)
{
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const QDUniqueId uid;
        const uint8_t* b = uid.getBytes();
        // The version is the upper half of byte 6, so that byte lies between 0x40 and 0x4F. The
        // variant is the top two bits of byte 8, binary 10, giving 0x80 to 0xBF.
        EXPECT_EQ(b[6] >> 4, 4) << "version 4";
        EXPECT_EQ(b[8] >> 6, 2) << "variant 10";
        EXPECT_FALSE(uid.isEmpty());
        // The length is passed explicitly because an id may contain zero bytes, where a C string
        // would end early and make different ids look alike.
        seen.insert(std::string(reinterpret_cast<const char*>(b), QDUniqueId::kSize));
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(QDUniqueId, StoredAsUuidChunkWithOneUuidChild)
{
    const QDUniqueId uid;
    const QDSmartPtr<QDRiffPacker> written = uid.writeRiff();
    // Outer and inner chunk have the same id. The 16 bytes sit in the inner one, so a reader has
    // to descend one level and not take the first "uuid" it meets.
    EXPECT_EQ(written->getChunkId(), id("uuid"));
    ASSERT_EQ(written->getChildCount(), 1);
    EXPECT_EQ(written->childAt(0)->getChunkId(), id("uuid"));
    EXPECT_EQ(written->childAt(0)->getDataLength(), 16);
    EXPECT_EQ(QDUniqueId(throughBytes(written)), uid);

    QDUniqueId copy(uid);
    EXPECT_EQ(copy, uid);
    // Clearing the copy must leave the original alone, which the last comparison confirms.
    copy.clear();
    EXPECT_TRUE(copy.isEmpty());
    EXPECT_NE(copy, uid);
}

TEST(QDVersionInfo, AnswersTheStoredVersionRecord)
{
    // The expected numbers are written out here, so they have to change together with the stored
    // version record.
    EXPECT_EQ(QDVersionInfo::getVersion(), (std::array<int32_t, 4>{1, 4, 0, 1}));
}

} // namespace
