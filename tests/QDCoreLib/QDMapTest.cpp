// Ordered map walked by key or by position.
#include "QDMap.h"
#include "QDString.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace quendra;

namespace {

// Uses insert, so when a key is listed twice the first value wins.
QDMap<int, double> mapOf(std::initializer_list<std::pair<int, double>> entries)
{
    QDMap<int, double> map;
    for (const auto& [key, value] : entries)
        map.insert(key, value);
    return map;
}

} // namespace

TEST(QDMap, InsertKeepsTheFirstValueAndLookupFindsIt)
{
    QDMap<int, double> map;
    double out = -1.0;
    EXPECT_FALSE(map.lookup(1, out)); // empty map
    map.insert(5, 0.5);
    // The key exists, so 0.5 stays; insertOrAssign below is the call that replaces a value.
    map.insert(5, 9.0);
    map.insert(-3, 0.25);
    EXPECT_EQ(map.size(), 2);
    EXPECT_TRUE(map.lookup(5, out));
    EXPECT_EQ(out, 0.5);
    out = -1.0;
    EXPECT_FALSE(map.lookup(4, out));
    EXPECT_EQ(out, -1.0);

    map.insertOrAssign(5, 9.0);
    ASSERT_NE(map.find(5), nullptr);
    EXPECT_EQ(*map.find(5), 9.0);
    *map.find(5) = 3.0; // read and changed in place
    // The new value shows that find answers a pointer to the stored value and not to a copy.
    EXPECT_TRUE(map.lookup(5, out));
    EXPECT_EQ(out, 3.0);
    EXPECT_EQ(map.find(6), nullptr);

    EXPECT_TRUE(map.remove(5));
    EXPECT_FALSE(map.remove(5));
    EXPECT_EQ(map.size(), 1);
    map.clear();
    EXPECT_EQ(map.size(), 0);
}

TEST(QDMap, PositionsFollowKeyOrder)
{
    QDMap<int, double> map = mapOf({{30, 3.0}, {-10, -1.0}, {20, 2.0}});
    EXPECT_EQ(map.keyAt(0), -10);
    EXPECT_EQ(map.keyAt(1), 20);
    EXPECT_EQ(map.keyAt(2), 30);
    // Zero is also a valid int key, so a caller has to check the position against size() instead
    // of testing the answer.
    EXPECT_EQ(map.keyAt(3), 0); // at the size: the zero key
    EXPECT_EQ(map.keyAt(-1), 0);

    int key = 77;
    double value = 7.7;
    map.getItemAt(1, key, value);
    EXPECT_EQ(key, 20);
    EXPECT_EQ(value, 2.0);
    key = 77;
    value = 7.7;
    // Unlike keyAt, getItemAt answers a bad position by leaving both outputs alone.
    map.getItemAt(3, key, value); // at the size: untouched
    map.getItemAt(-1, key, value);
    EXPECT_EQ(key, 77);
    EXPECT_EQ(value, 7.7);

    map.removeAt(3);
    map.removeAt(-1);
    EXPECT_EQ(map.size(), 3);
    // Removing -10 moves the later entries down one position, so 20 becomes the key at 0.
    map.removeAt(0);
    EXPECT_EQ(map.keyAt(0), 20);
    EXPECT_EQ(map.size(), 2);
}

TEST(QDMap, UnsignedShortKeysAreOrderedUnsigned)
{
    QDMap<unsigned short, int> map;
    // As a signed 16-bit value 0xFFFF would be -1 and sort before 1; unsigned it is 65535 and
    // comes last.
    map.insert(static_cast<unsigned short>(0xFFFF), 1);
    map.insert(static_cast<unsigned short>(1), 2);
    EXPECT_EQ(map.keyAt(0), 1);
    EXPECT_EQ(map.keyAt(1), 0xFFFF);
    // Searches from value to key. The 0 for a missing value looks the same as a stored key 0.
    EXPECT_EQ(map.keyForValue(1), 0xFFFF);
    EXPECT_EQ(map.keyForValue(2), 1);
    EXPECT_EQ(map.keyForValue(3), 0); // no entry holds it
}

TEST(QDMap, StringKeysWalkInByteOrderWithPrefixesFirst)
{
    QDMap<QDString, QDString> map;
    map.insert(QDString("b"), QDString("1"));
    map.insert(QDString("abc"), QDString("2"));
    map.insert(QDString("ab"), QDString("3"));
    std::vector<std::string> keys;
    for (int32_t i = 0; i < map.size(); ++i)
        keys.emplace_back(map.keyAt(i).getText());
    // "ab" ends where "abc" goes on, so it comes first, and both precede "b" because their first
    // byte is smaller.
    EXPECT_EQ(keys, (std::vector<std::string>{"ab", "abc", "b"}));

    QDMap<std::string, double> standard;
    standard.insert("b", 1.0);
    standard.insert("B", 2.0);
    // 'B' is 0x42 and 'b' is 0x62, so upper case sorts ahead.
    EXPECT_EQ(standard.keyAt(0), "B"); // byte-wise
}

TEST(QDMap, AssignmentReplacesEveryEntryAndCopiesAreIndependent)
{
    QDMap<int, double> source = mapOf({{1, 1.0}, {2, 2.0}});
    QDMap<int, double> target = mapOf({{9, 9.0}});
    // The target's old key 9 must vanish; a merge would leave three entries.
    target = source;
    EXPECT_EQ(target.size(), 2);
    EXPECT_EQ(target.keyAt(0), 1);
    target.insert(3, 3.0);
    EXPECT_EQ(source.size(), 2);

    QDMap<int, double>& alias = source;
    // Clearing the target before copying would empty the map here.
    source = alias;
    EXPECT_EQ(source.size(), 2);

    QDMap<int, double> copy(source);
    copy.removeAt(0);
    EXPECT_EQ(source.size(), 2);
    EXPECT_EQ(copy.size(), 1);
}
