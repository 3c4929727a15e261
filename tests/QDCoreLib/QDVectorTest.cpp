/*
 * Checks QDVector through edits whose resulting items are compared with tables, and through the
 * text it logs. A read outside the vector answers the default item if one is set; otherwise it
 * answers a zero value and logs an error line that spells the element type. Tests that look at the
 * log open the capture and read away older lines first, so the next read holds only their own.
 * Strings, shared pointers, nested vectors and bools then show what growth, reference counts,
 * copies and packing require of the same operations.
 */
#include "QDLogCapture.h"
#include "QDRiffPacker.h"
#include "QDSmartPtr.h"
#include "QDString.h"
#include "QDVector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace juce {
template <class T>
class Rectangle {
public:
    T x{};
};
} // namespace juce

namespace quendra {

// Declarations are enough, as only pointers to these classes are stored or named.
class QDNetNode;
class QDNetRoute;

struct QDTestRecord {
    int32_t a;
    double b;
};
// The string is used as it stands in the log context, so it includes the word struct.
QD_DECLARE_TYPE_NAME(QDTestRecord, "struct quendra::QDTestRecord");

enum QDTestKind { kTestKindA, kTestKindB };

namespace {

using TapCallback = void (*)(void*, int64_t, uint64_t, uint64_t);

template <class T>
std::string contextOf()
{
    // closeTemplate adds the closing bracket, with a blank before it if the argument itself ends
    // in one: QDVector<int> has no blank, QDVector<class juce::Rectangle<int> > has one.
    return qd_type_name_detail::closeTemplate("quendra::QDVector<", QDTypeName<T>::get()) + "::itemAt";
}

std::vector<int> itemsOf(const QDVector<int>& v)
{
    std::vector<int> result;
    // Stays within the size, so collecting the items logs nothing.
    for (int32_t i = 0; i < v.size(); ++i)
        result.push_back(v.itemAt(i));
    return result;
}

QDVector<int> vectorOf(std::initializer_list<int> values)
{
    QDVector<int> v;
    for (int x : values)
        v.append(x);
    return v;
}

TEST(QDVector, LogContextSpellsTheElementType)
{
    struct Case {
        std::string actual;
        const char* expected;
    };
    // The expected names are the same whatever compiler builds the test: const follows the type it
    // qualifies and 64-bit integers are spelled __int64.
    const Case cases[] = {
        {contextOf<int>(), "quendra::QDVector<int>::itemAt"},
        {contextOf<double>(), "quendra::QDVector<double>::itemAt"},
        {contextOf<unsigned char>(), "quendra::QDVector<unsigned char>::itemAt"},
        {contextOf<unsigned short>(), "quendra::QDVector<unsigned short>::itemAt"},
        {contextOf<unsigned int>(), "quendra::QDVector<unsigned int>::itemAt"},
        {contextOf<int64_t>(), "quendra::QDVector<__int64>::itemAt"},
        {contextOf<bool>(), "quendra::QDVector<bool>::itemAt"},
        {contextOf<void*>(), "quendra::QDVector<void *>::itemAt"},
        {contextOf<double*>(), "quendra::QDVector<double *>::itemAt"},
        {contextOf<const double*>(), "quendra::QDVector<double const *>::itemAt"},
        {contextOf<QDNetNode*>(), "quendra::QDVector<class quendra::QDNetNode *>::itemAt"},
        {contextOf<const QDNetRoute*>(), "quendra::QDVector<class quendra::QDNetRoute const *>::itemAt"},
        {contextOf<QDTestKind>(), "quendra::QDVector<enum quendra::QDTestKind>::itemAt"},
        {contextOf<QDTestRecord>(), "quendra::QDVector<struct quendra::QDTestRecord>::itemAt"},
        {contextOf<QDString>(), "quendra::QDVector<class quendra::QDString>::itemAt"},
        {contextOf<juce::Rectangle<int>>(), "quendra::QDVector<class juce::Rectangle<int> >::itemAt"},
        {contextOf<QDSmartPtr<QDRiffPacker>>(),
         "quendra::QDVector<class quendra::QDSmartPtr<class quendra::QDRiffPacker> >::itemAt"},
        {contextOf<QDVector<QDNetNode*>*>(),
         "quendra::QDVector<class quendra::QDVector<class quendra::QDNetNode *> *>::itemAt"},
        {contextOf<QDVector<TapCallback>>(),
         "quendra::QDVector<class quendra::QDVector<void (__cdecl *)(void *,__int64,unsigned __int64,unsigned "
         "__int64)> >::itemAt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.expected);
}

TEST(QDVector, MissingReadsLogTheExactLineUnlessADefaultIsSet)
{
    test::QDLogCapture::ensureOpen();
    ASSERT_TRUE(QDLogger::isEnabled());
    test::QDLogCapture::readNew();

    QDVector<int> ints = vectorOf({1, 2, 3, 4, 5});
    EXPECT_EQ(ints.itemAt(5), 0);
    EXPECT_EQ(ints.itemAt(-1), 0);
    // The first number is the index asked for and the second the size, so index 5 of five items is
    // already outside.
    EXPECT_EQ(test::QDLogCapture::readNew(),
              "[ERROR] quendra::QDVector<int>::itemAt Attempting to access item 5 out of range 5\n"
              "[ERROR] quendra::QDVector<int>::itemAt Attempting to access item -1 out of range 5\n");

    QDVector<QDNetNode*> nodes;
    EXPECT_EQ(nodes.itemAt(0), nullptr);
    QDVector<QDString> strings;
    // The zero value of a QDString has a null text, not an empty one.
    EXPECT_EQ(strings.itemAt(3).getText(), nullptr);
    QDVector<bool> flags;
    EXPECT_FALSE(flags.itemAt(7));
    EXPECT_EQ(
        test::QDLogCapture::readNew(),
        "[ERROR] quendra::QDVector<class quendra::QDNetNode *>::itemAt Attempting to access item 0 out of range 0\n"
        "[ERROR] quendra::QDVector<class quendra::QDString>::itemAt Attempting to access item 3 out of range 0\n"
        "[ERROR] quendra::QDVector<bool>::itemAt Attempting to access item 7 out of range 0\n");

    ints.setDefaultItem(7);
    EXPECT_EQ(ints.itemAt(5), 7);
    EXPECT_EQ(ints.itemAt(-1), 7);
    flags.setDefaultItem(true);
    EXPECT_TRUE(flags.itemAt(7));
    // A copy keeps the default item and its flag.
    const QDVector<int> copy(ints);
    EXPECT_EQ(copy.itemAt(100), 7);
    EXPECT_EQ(test::QDLogCapture::readNew(), "");
}

TEST(QDVector, GrowthAndShrinkTable)
{
    struct Case {
        const char* what;
        bool withDefault;
        std::vector<int> initial;
        // Lambdas without captures convert to this pointer, so each row can carry its own edit.
        void (*edit)(QDVector<int>&);
        std::vector<int> expected;
    };
    // An index past the end makes setItem and insertAt grow the vector: setItem(5, 9) on an empty
    // one adds five fillers, 0 or the default 7, and then the 9. A negative index changes nothing,
    // but a negative size empties the vector.
    const Case cases[] = {
        {"setItem past the end fills zeros", false, {}, [](QDVector<int>& v) { v.setItem(5, 9); }, {0, 0, 0, 0, 0, 9}},
        {"setItem past the end fills the default",
         true,
         {},
         [](QDVector<int>& v) { v.setItem(5, 9); },
         {7, 7, 7, 7, 7, 9}},
        {"setItem inside replaces", false, {1, 2, 3}, [](QDVector<int>& v) { v.setItem(1, 9); }, {1, 9, 3}},
        {"setItem at -1 changes nothing", false, {1, 2}, [](QDVector<int>& v) { v.setItem(-1, 9); }, {1, 2}},
        {"setSize shrinks", false, {1, 2, 3, 4, 5}, [](QDVector<int>& v) { v.setSize(2); }, {1, 2}},
        {"setSize grows with zeros", false, {1, 2}, [](QDVector<int>& v) { v.setSize(5); }, {1, 2, 0, 0, 0}},
        {"setSize grows with the default", true, {1, 2}, [](QDVector<int>& v) { v.setSize(5); }, {1, 2, 7, 7, 7}},
        {"setSize negative empties", false, {1, 2}, [](QDVector<int>& v) { v.setSize(-3); }, {}},
        {"insertAt inside", false, {1, 2, 3}, [](QDVector<int>& v) { v.insertAt(1, 9); }, {1, 9, 2, 3}},
        {"insertAt front", false, {1, 2, 3}, [](QDVector<int>& v) { v.insertAt(0, 9); }, {9, 1, 2, 3}},
        {"insertAt past the end stores", false, {1}, [](QDVector<int>& v) { v.insertAt(3, 9); }, {1, 0, 0, 9}},
        {"insertAt negative", false, {1}, [](QDVector<int>& v) { v.insertAt(-1, 9); }, {1}},
        {"removeAt inside", false, {1, 2, 3}, [](QDVector<int>& v) { v.removeAt(0); }, {2, 3}},
        {"removeAt at the size", false, {1, 2, 3}, [](QDVector<int>& v) { v.removeAt(3); }, {1, 2, 3}},
        {"removeAt at -1", false, {1, 2, 3}, [](QDVector<int>& v) { v.removeAt(-1); }, {1, 2, 3}},
        {"swapItems", false, {1, 2, 3}, [](QDVector<int>& v) { v.swapItems(0, 2); }, {3, 2, 1}},
        {"swapItems invalid", false, {1, 2, 3}, [](QDVector<int>& v) { v.swapItems(0, 3); }, {1, 2, 3}},
        {"clear", false, {1, 2, 3}, [](QDVector<int>& v) { v.clear(); }, {}},
        {"copyItems over a longer vector keeps its tail",
         false,
         {1, 2, 3, 4, 5},
         [](QDVector<int>& v) {
             v.copyItems(vectorOf({8, 9}));
         },
         {8, 9, 3, 4, 5}},
        {"copyItems into a shorter vector grows with zeros, not the default",
         true,
         {1},
         [](QDVector<int>& v) {
             v.copyItems(vectorOf({8, 9, 10}));
         },
         {8, 9, 10}},
        {"assignment is copyItems",
         false,
         {1, 2, 3, 4, 5},
         [](QDVector<int>& v) {
             // Assigning a shorter vector does not shorten the target: items 0 and 1 become 8 and
             // 9 and the last three stay. An exact copy of the items needs a clear first.
             v = vectorOf({8, 9});
         },
         {8, 9, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        QDVector<int> v;
        if (c.withDefault)
            v.setDefaultItem(7);
        for (int x : c.initial)
            v.append(x);
        c.edit(v);
        EXPECT_EQ(itemsOf(v), c.expected) << c.what;
    }
}

TEST(QDVector, AssignmentKeepsTheTargetsDefault)
{
    QDVector<int> target;
    target.setDefaultItem(7);
    QDVector<int> source;
    source.setDefaultItem(3);
    source.append(1);
    // Only the items cross over: the target keeps its 7, and plain, which has no default, gets
    // none from a source that has 3.
    target = source;
    EXPECT_EQ(target.itemAt(10), 7);
    QDVector<int> plain;
    plain = source;
    test::QDLogCapture::ensureOpen();
    test::QDLogCapture::readNew();
    EXPECT_EQ(plain.itemAt(10), 0); // no default came with the items
    EXPECT_NE(test::QDLogCapture::readNew(), "");
}

TEST(QDVector, IndexOfAndItemPtrAt)
{
    QDVector<int> v = vectorOf({4, 5, 4});
    EXPECT_EQ(v.indexOf(4), 0);
    EXPECT_EQ(v.indexOf(5), 1);
    EXPECT_EQ(v.indexOf(6), -1);
    EXPECT_EQ(QDVector<int>().indexOf(0), -1);
    ASSERT_NE(v.itemPtrAt(2), nullptr);
    *v.itemPtrAt(2) = 8;
    EXPECT_EQ(v.itemAt(2), 8);
    EXPECT_EQ(v.itemPtrAt(3), nullptr);
    EXPECT_EQ(v.itemPtrAt(-1), nullptr);
}

TEST(QDVector, ManyAppendsKeepOrderAndOwnItemsMayBeAppended)
{
    QDVector<int> v;
    for (int i = 0; i < 10000; ++i)
        v.append(i);
    ASSERT_EQ(v.size(), 10000);
    for (int i = 0; i < 10000; i += 997)
        EXPECT_EQ(v.itemAt(i), i);

    // A value that lives inside the vector stays valid across the growth it causes.
    QDVector<QDString> strings;
    strings.append(QDString("first"));
    // The argument refers to an item of the same vector, whose storage may move as it grows;
    // append must take the value before the old storage goes.
    for (int i = 0; i < 40; ++i)
        strings.append(*strings.itemPtrAt(0));
    // 41 items become 101 by filling 41 to 99 with empty strings; the insert at the front then
    // moves each up by one, so the last filler is at 100 and the item stored at 100 is at 101.
    strings.setItem(100, *strings.itemPtrAt(0));
    strings.insertAt(0, *strings.itemPtrAt(3));
    EXPECT_EQ(strings.size(), 102);
    EXPECT_STREQ(strings.itemAt(0).getText(), "first");
    EXPECT_STREQ(strings.itemAt(41).getText(), "first");
    EXPECT_STREQ(strings.itemAt(101).getText(), "first");
    EXPECT_EQ(strings.itemAt(100).length(), 0); // zero value moved up: empty string
}

TEST(QDVector, SharedPointerItemsCountTheirReferences)
{
    QDSmartPtr<QDString> a(new QDString("a"));
    QDSmartPtr<QDString> b(new QDString("b"));
    {
        QDVector<QDSmartPtr<QDString>> v;
        v.append(a);
        v.append(b);
        v.append(a);
        EXPECT_EQ(a.getRefCount(), 3);
        {
            const QDSmartPtr<QDString> item = v.itemAt(0);
            EXPECT_EQ(a.getRefCount(), 4);
        }
        v.swapItems(0, 1);
        // A swap exchanges owners without a net change: the vector is now b, a, a, hence the index
        // 1 below.
        EXPECT_EQ(a.getRefCount(), 3);
        EXPECT_EQ(b.getRefCount(), 2);
        EXPECT_EQ(v.indexOf(a), 1);
        v.removeAt(1);
        EXPECT_EQ(a.getRefCount(), 2);
        for (int i = 0; i < 100; ++i)
            v.insertAt(0, b);
        // b itself, the item it already had and 100 inserted ones. The copy adds 101 more, and one
        // for a, which with the default item set later makes 4.
        EXPECT_EQ(b.getRefCount(), 102);
        QDVector<QDSmartPtr<QDString>> copy(v);
        EXPECT_EQ(b.getRefCount(), 203);
        copy.copyItems(v); // items already sharing the same object stay as they are
        EXPECT_EQ(b.getRefCount(), 203);
        v.setDefaultItem(a);
        EXPECT_EQ(a.getRefCount(), 4);
        EXPECT_EQ(v.itemAt(-1).get(), a.get());
    }
    EXPECT_EQ(a.getRefCount(), 1);
    EXPECT_EQ(b.getRefCount(), 1);
}

TEST(QDVector, VectorItemsAreAnsweredAsFreshCopiesOfTheirItems)
{
    QDVector<int> inner = vectorOf({1, 2});
    inner.setDefaultItem(5);
    QDVector<QDVector<int>> outer;
    outer.append(inner);
    // append stores the default item along with the items, whereas itemAt answers a vector with
    // the items alone. Use itemPtrAt to change the stored one.
    EXPECT_EQ(outer.itemPtrAt(0)->itemAt(9), 5); // stored copy keeps the default
    QDVector<int> answered = outer.itemAt(0);
    EXPECT_EQ(itemsOf(answered), (std::vector<int>{1, 2}));
    answered.setItem(0, 100);
    EXPECT_EQ(outer.itemPtrAt(0)->itemAt(0), 1); // independent of the stored item
    test::QDLogCapture::ensureOpen();
    test::QDLogCapture::readNew();
    EXPECT_EQ(answered.itemAt(9), 0); // the answer has no default item
    EXPECT_EQ(test::QDLogCapture::readNew(),
              "[ERROR] quendra::QDVector<int>::itemAt Attempting to access item 9 out of range 2\n");
}

TEST(QDVector, BoolItemsPackedAcrossWords)
{
    QDVector<bool> bits;
    // A period of 3 does not line up with word borders, so a bit taken from the wrong word tends
    // to show.
    for (int i = 0; i < 100; ++i)
        bits.append(i % 3 == 0);
    ASSERT_EQ(bits.size(), 100);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(bits.itemAt(i), i % 3 == 0) << i;

    // The insert moves old i to i + 1; removing index 50 takes out old 49, so from 50 on each item
    // is back at its old index.
    bits.insertAt(0, true);
    bits.removeAt(50);
    EXPECT_EQ(bits.size(), 100);
    EXPECT_TRUE(bits.itemAt(0));
    EXPECT_TRUE(bits.itemAt(1));             // old 0
    EXPECT_FALSE(bits.itemAt(2));            // old 1
    EXPECT_EQ(bits.itemAt(51), 51 % 3 == 0); // old 51 moved back into place

    bits.setSize(40);
    bits.setSize(70); // regrown items are false, not the old bits
    for (int i = 40; i < 70; ++i)
        ASSERT_FALSE(bits.itemAt(i)) << i;
    bits.setDefaultItem(true);
    // Growing from 70 to 81 items fills 70 to 79 with the default, which is true.
    bits.setItem(80, false);
    EXPECT_TRUE(bits.itemAt(75));
    EXPECT_FALSE(bits.itemAt(80));
    // Index 0 holds the inserted true and 1 the old 0, so the first false is old 1.
    EXPECT_EQ(bits.indexOf(false), 2);

    QDVector<bool> copy(bits);
    EXPECT_EQ(copy.size(), 81);
    EXPECT_TRUE(copy.itemAt(500));
    // Items 0 and 80 lie in different words, so the swap has to carry each bit across.
    copy.swapItems(0, 80);
    EXPECT_FALSE(copy.itemAt(0));
    EXPECT_TRUE(copy.itemAt(80));
}

} // namespace
} // namespace quendra
