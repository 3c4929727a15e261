/*
 * Pins down how the string class behaves at its edges, mostly through tables of input and expected
 * result. A string without a buffer differs from an empty text that has one, and many checks turn
 * on that difference. Number parsing, searching, editing and aliasing are covered first. The last
 * tests write strings into chunks, read them back and compare the text and the stored bytes.
 */
#include "QDRiffPacker.h"
#include "QDString.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace quendra {
namespace {

// Shows a missing buffer as "<null>", so it cannot pass for an empty text. Building the result
// from length() rather than up to the terminator makes a wrong length visible too.
std::string textOf(const QDString& s)
{
    return s.getText() != nullptr ? std::string(s.getText(), static_cast<std::size_t>(s.length())) : "<null>";
}

TEST(QDString, DefaultStringIsEmptyWithoutBuffer)
{
    const QDString empty;
    EXPECT_EQ(empty.length(), 0);
    EXPECT_EQ(empty.getText(), nullptr);
    EXPECT_EQ(empty.toInt(), 0);
    EXPECT_EQ(empty.toInt64(), 0);
    EXPECT_EQ(empty.toDouble(), 0.0);
    // Without a buffer a string equals nothing, not even another one like it.
    EXPECT_FALSE(empty.equals(QDString()));
    EXPECT_FALSE(empty.equals(QDString("")));
    EXPECT_FALSE(empty.equalsText(""));
    EXPECT_FALSE(empty.matchesAt("", 0));
    EXPECT_EQ(empty.findChar('a', 0), -1);
    EXPECT_EQ(empty.charAt(0), '\0');
    EXPECT_STREQ(empty.getClassName(), "QDString");

    // An assigned empty text has a buffer and equals another one.
    EXPECT_TRUE(QDString("").equals(QDString("")));
    EXPECT_TRUE(QDString("").equalsText(""));
    EXPECT_FALSE(QDString("").equalsText(nullptr));
}

TEST(QDString, ConstructionFromBytesCapacityAndChunk)
{
    EXPECT_EQ(textOf(QDString("hello", 3)), "hel");
    EXPECT_EQ(QDString(nullptr, 3).getText(), nullptr);
    EXPECT_EQ(QDString("abc", 0).getText(), nullptr);
    EXPECT_EQ(QDString("abc", -4).getText(), nullptr);

    // A single integer is a capacity, not a length or a number to print: the buffer exists but the
    // text is empty. Zero or less gives no buffer.
    QDString withRoom(40);
    ASSERT_NE(withRoom.getText(), nullptr);
    EXPECT_EQ(withRoom.length(), 0);
    EXPECT_STREQ(withRoom.getText(), "");
    EXPECT_EQ(QDString(0).getText(), nullptr);
    EXPECT_EQ(QDString(-5).getText(), nullptr);

    const QDString copy(QDString("copied"));
    EXPECT_EQ(textOf(copy), "copied");
}

// Leading blanks and one minus sign are accepted, and any other stray character turns the whole
// result into 0, so 0 does not tell a failure from a real zero. Overflow wraps modulo 2^64:
// 18446744073709551617 is 2^64 + 1 and gives 1.
TEST(QDString, ParseIntegerTable)
{
    struct Case {
        const char* text;
        int64_t expected;
    };
    const Case cases[] = {
        {"42", 42},
        {" -7", -7},
        {"\t\t 0012", 12},
        {"12abc", 0},
        {"12 ", 0},
        {"+5", 0},
        {"-", 0},
        {"", 0},
        {"   ", 0},
        {"--3", 0},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"18446744073709551617", 1}, // wraps
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QDString::parseInteger(c.text), c.expected) << '"' << c.text << '"';
        EXPECT_EQ(QDString(c.text).toInt64(), c.expected) << '"' << c.text << '"';
    }
    EXPECT_EQ(QDString::parseInteger(nullptr), 0);
    // toInt keeps the low 32 bits.
    EXPECT_EQ(QDString("4294967297").toInt(), 1);
    // The lowest 32-bit value passes through unchanged, while 4294967297 above is 2^32 + 1 and
    // keeps only the 1.
    EXPECT_EQ(QDString("-2147483648").toInt(), INT32_MIN);
}

// Unlike parseInteger, a failure here is nullopt and so differs from a stored 0. Blanks are
// accepted only when the flag asks for them, and then on both sides but not between digits. Nine
// digits pass and ten are refused, so a result always fits in 32 bits.
TEST(QDString, ParseExactIntegerTable)
{
    struct Case {
        const char* text;
        bool blanksAround;
        std::optional<int64_t> expected;
    };
    const Case cases[] = {
        {"42", false, 42},
        {"-7", false, -7},
        {"0012", false, 12},
        {"999999999", false, 999999999},
        {"1000000000", false, std::nullopt}, // ten digits
        {" 42", false, std::nullopt},
        {" 42\t", true, 42},
        {"\t-3 ", true, -3},
        {"12abc", true, std::nullopt},
        {"1 2", true, std::nullopt},
        {"+5", false, std::nullopt},
        {"-", false, std::nullopt},
        {"", true, std::nullopt},
        {"  ", true, std::nullopt},
        {"--3", false, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QDString::parseExactInteger(c.text, c.blanksAround), c.expected) << '"' << c.text << '"';
    EXPECT_EQ(QDString::parseExactInteger(nullptr, true), std::nullopt);
}

// Reads the longest leading number and ignores the rest: "-1.5e3xyz" is -1500 and "1,5" stops at
// the comma with 1. Text that does not start with a number gives 0.
TEST(QDString, ToDoubleReadsDecimalTextWhateverTheLocale)
{
    struct Case {
        const char* text;
        double expected;
    };
    const Case cases[] = {
        {"3.25", 3.25}, {"  -1.5e3xyz", -1500.0},
        {"+2.5", 2.5},  {".5", 0.5},
        {"7.", 7.0},    {"1e-2", 0.01},
        {"abc", 0.0},   {"", 0.0},
        {"+-5", 0.0},   {"- 5", 0.0},
        {"1,5", 1.0},   {"1e-400", 0.0},
    };
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // The text is copied because a later setlocale() call may overwrite the string that the
    // earlier one returned.
    const std::string saved = previous != nullptr ? previous : "C";
    // A locale with a decimal comma, when the machine has one, must not change the result.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    for (const Case& c : cases)
        EXPECT_EQ(QDString(c.text).toDouble(), c.expected) << '"' << c.text << '"';
    // Overflow gives infinity with the sign kept, while the too small 1e-400 in the table becomes
    // 0.
    EXPECT_EQ(QDString("1e400").toDouble(), HUGE_VAL);
    EXPECT_EQ(QDString("-1e400").toDouble(), -HUGE_VAL);
    EXPECT_TRUE(std::isinf(QDString("inf").toDouble()));
    // The locale belongs to the whole process, so it is put back for the tests that follow. The
    // checks above are EXPECT, not ASSERT, so a failure still reaches this line.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(QDString, ComparisonAndSearchTable)
{
    EXPECT_TRUE(QDString("ab").isLessThan(QDString("abc")));
    EXPECT_FALSE(QDString("abc").isLessThan(QDString("abc")));
    EXPECT_TRUE(QDString("abc").isNotLessThan(QDString("abc")));
    EXPECT_FALSE(QDString("abc").isLessThan(QDString("ab")));
    // 0xE9 is -23 as a signed char and so sorts before 'a', which is 97. An unsigned comparison
    // would reverse the order.
    EXPECT_TRUE(QDString("\xE9t\xE9").isLessThan(QDString("a"))); // bytes compare signed
    EXPECT_TRUE(QDString().isLessThan(QDString("a")));
    EXPECT_FALSE(QDString().isLessThan(QDString()));

    const QDString hello("hello");
    EXPECT_EQ(hello.findChar('l', 0), 2);
    EXPECT_EQ(hello.findChar('l', 3), 3);
    EXPECT_EQ(hello.findChar('l', 4), -1);
    // A negative start searches from the beginning, whereas matchesAt and charAt refuse a negative
    // position.
    EXPECT_EQ(hello.findChar('h', -3), 0);
    EXPECT_EQ(hello.findNoCase(QDString("LO")), 3);
    EXPECT_EQ(hello.findNoCase(QDString("HeLLo")), 0);
    EXPECT_EQ(hello.findNoCase(QDString("hellos")), -1);
    EXPECT_EQ(hello.findNoCase(QDString("")), 0);
    EXPECT_EQ(hello.findNoCase(QDString()), 0);
    EXPECT_EQ(hello.findNoCase(QDString("x")), -1);
    EXPECT_EQ(QDString("HELLO").findNoCase(QDString("ll")), 2);

    EXPECT_TRUE(hello.matchesAt("llo", 2));
    EXPECT_FALSE(hello.matchesAt("llox", 2));
    EXPECT_FALSE(hello.matchesAt("h", -1));
    EXPECT_FALSE(hello.matchesAt(nullptr, 0));
    // Position 5 is the end of "hello", where an empty text still matches.
    EXPECT_TRUE(hello.matchesAt("", 5));
    EXPECT_EQ(hello.charAt(1), 'e');
    EXPECT_EQ(hello.charAt(5), '\0');
    EXPECT_EQ(hello.charAt(-1), '\0');
}

TEST(QDString, DerivedCopiesTable)
{
    const QDString abcd("abcd");
    EXPECT_EQ(textOf(abcd.substring(1, 3)), "bcd");
    // The range must fit completely: 2 + 3 = 5 exceeds the length 4, and the result is a string
    // without a buffer, not a shortened "cd".
    EXPECT_EQ(abcd.substring(2, 3).getText(), nullptr);
    EXPECT_EQ(abcd.substring(-1, 2).getText(), nullptr);
    EXPECT_EQ(abcd.substring(1, -1).getText(), nullptr);
    EXPECT_EQ(textOf(abcd.substring(0, 4)), "abcd");

    // The newline stays, but the tab, 0x01, 0x7F and both bytes of the UTF-8 character are
    // dropped, so text outside ASCII does not survive this copy.
    EXPECT_EQ(textOf(QDString("a\tb\nc\x01\x7F\xC3\xA9~").printableCopy()), "ab\nc~");
    // The characters @ and [ lie directly beside A to Z, and ` and { directly beside a to z, so a
    // range that is one too wide would change them.
    EXPECT_EQ(textOf(QDString("MiXeD 09 @[`{").toLowerCase()), "mixed 09 @[`{");

    char destination[16];
    // Filling with 'x' means the terminator found after "copy" must have been written by copyTo().
    std::memset(destination, 'x', sizeof destination);
    EXPECT_TRUE(QDString("copy").copyTo(destination));
    EXPECT_STREQ(destination, "copy");
    EXPECT_TRUE(QDString("copy").copyTo(nullptr));
    // A source without a buffer still reports success but writes nothing, so the caller's old text
    // stays in place.
    EXPECT_TRUE(QDString().copyTo(destination));
    EXPECT_STREQ(destination, "copy");

    EXPECT_EQ(QDString::textLength("four"), 4);
    EXPECT_EQ(QDString::textLength(nullptr), -1);
    QDString::copyText(destination, "ok");
    EXPECT_STREQ(destination, "ok");
    QDString::copyText(nullptr, "ok");
    QDString::copyText(destination, nullptr);
    EXPECT_STREQ(destination, "ok");

    const QDSmartPtr<QDString> shared = abcd.cloneShared();
    ASSERT_FALSE(shared.isEmpty());
    EXPECT_EQ(textOf(*shared), "abcd");
    EXPECT_NE(shared->getText(), abcd.getText());
    EXPECT_TRUE(abcd.equals(shared));
    EXPECT_FALSE(abcd.equals(QDSmartPtr<QDString>()));
}

TEST(QDString, EditingTable)
{
    QDString s("abc");
    s.appendText("def");
    EXPECT_EQ(textOf(s), "abcdef");
    s.appendText(nullptr);
    s.appendBytes("xyz", 2);
    EXPECT_EQ(textOf(s), "abcdefxy");
    s.appendBytes(nullptr, 10);
    EXPECT_EQ(textOf(s), "abcdefxy");
    s.appendString(QDSmartPtr<QDString>(new QDString("!")));
    s.appendString(QDSmartPtr<QDString>());
    EXPECT_EQ(textOf(s), "abcdefxy!");
    s.truncate(3);
    EXPECT_EQ(textOf(s), "abc");
    // truncate() only shortens: a length beyond the text, or a negative one, changes nothing.
    s.truncate(10);
    s.truncate(-1);
    EXPECT_EQ(textOf(s), "abc");

    const char* bufferBefore = s.getText();
    s.assignText(nullptr);
    EXPECT_EQ(s.length(), 0);
    EXPECT_EQ(s.getText(), bufferBefore); // emptying keeps the buffer
    EXPECT_STREQ(s.getText(), "");
    s.assignBytes("12345", 4);
    EXPECT_EQ(textOf(s), "1234");
    s.assignBytes("x", 0);
    EXPECT_EQ(s.length(), 0);
    EXPECT_NE(s.getText(), nullptr);

    QDString appended;
    appended.appendText("a");
    EXPECT_EQ(textOf(appended), "a");
    QDString fromBytes;
    fromBytes.appendBytes(nullptr, 5);
    EXPECT_NE(fromBytes.getText(), nullptr); // the growth still happens
    EXPECT_EQ(fromBytes.length(), 0);

    QDString assigned("first");
    assigned = QDString("second, longer text");
    EXPECT_EQ(textOf(assigned), "second, longer text");
    assigned = QDString();
    EXPECT_EQ(assigned.length(), 0);
}

// The source may point into the string's own buffer. assignText(getText() + 2) moves overlapping
// bytes, and appending overwrites the terminator that marks the end of the source. The length
// therefore has to be taken first, and the old buffer must not be freed before it has been copied.
TEST(QDString, SelfAssignmentAndSelfAppendGiveTheRightText)
{
    QDString s("abcdef");
    const QDString& alias = s;
    s = alias;
    EXPECT_EQ(textOf(s), "abcdef");
    s.assignText(s.getText());
    EXPECT_EQ(textOf(s), "abcdef");
    s.assignText(s.getText() + 2);
    EXPECT_EQ(textOf(s), "cdef");
    s.assignBytes(s.getText() + 1, 2);
    EXPECT_EQ(textOf(s), "de");

    // Appending a string to itself, also across a growth step.
    QDString twice("abc");
    twice.appendText(twice.getText());
    EXPECT_EQ(textOf(twice), "abcabc");
    // 300 bytes growing to 600 is meant to need a larger buffer, so the source pointer would
    // dangle if the old one were freed too early.
    QDString big(std::string(300, 'q').c_str());
    big.appendText(big.getText());
    EXPECT_EQ(textOf(big), std::string(600, 'q'));
    QDSmartPtr<QDString> shared(new QDString("xy"));
    shared->appendString(shared);
    EXPECT_EQ(textOf(*shared), "xyxy");
}

TEST(QDString, GrowthKeepsTextAcrossManyAppends)
{
    QDString built;
    std::string expected;
    for (int i = 0; i < 2000; ++i) {
        const char c = static_cast<char>('a' + i % 26);
        built.appendBytes(&c, 1);
        expected += c;
    }
    EXPECT_EQ(textOf(built), expected);
    EXPECT_EQ(built.length(), 2000);

    QDString reserved("keep");
    reserved.reserve(1000);
    EXPECT_EQ(textOf(reserved), "keep");
    QDString unbuffered;
    // Reserving on a string without a buffer also terminates the new one, so getText() can be read
    // straight away.
    unbuffered.reserve(10);
    EXPECT_STREQ(unbuffered.getText(), "");
}

TEST(QDString, ManySmallAppendsMoveTheTextFewTimes)
{
    // 200 000 bytes in 50-byte pieces: a buffer grown by a fixed step would be copied hundreds of times.
    QDString built;
    const std::string piece(50, 'p');
    const char* buffer = nullptr;
    int moves = 0;
    for (int i = 0; i < 4000; ++i) {
        built.appendText(piece.c_str());
        // A changed address counts as a move, the first allocation included since buffer starts as
        // null. Growth that stays at the same address is not counted.
        if (built.getText() != buffer) {
            buffer = built.getText();
            ++moves;
        }
    }
    EXPECT_EQ(built.length(), 200000);
    // Doubling from 50 bytes passes 200000 after 12 steps (50 * 4096 = 204800), so 24 leaves room
    // for a gentler growth factor but not for a fixed step.
    EXPECT_LE(moves, 24);
}

// The caller's id goes on an outer chunk and the text into a "str " child, without its terminator.
// An empty string, with or without a buffer, writes the outer chunk alone.
TEST(QDString, ChunkRoundTrip)
{
    constexpr uint32_t kName = 0x6E616D65; // "name"
    constexpr uint32_t kStr = 0x73747220;  // "str "

    const QDSmartPtr<QDRiffPacker> chunk = QDString("Velvet pad").writeRiff(kName);
    ASSERT_FALSE(chunk.isEmpty());
    EXPECT_EQ(chunk->getChunkId(), kName);
    ASSERT_EQ(chunk->getChildCount(), 1);
    const QDSmartPtr<QDRiffPacker> text = chunk->findChild(kStr, 0);
    ASSERT_FALSE(text.isEmpty());
    ASSERT_EQ(text->getDataLength(), 10); // no terminating zero
    EXPECT_EQ(std::memcmp(text->getConstData(), "Velvet pad", 10), 0);

    // Through the stored bytes and back.
    std::vector<uint8_t> bytes(chunk->getPackedSize());
    ASSERT_TRUE(chunk->pack(bytes.data(), true));
    const QDSmartPtr<QDRiffPacker> parsed(new QDRiffPacker(bytes.data(), static_cast<int64_t>(bytes.size()), true));
    ASSERT_TRUE(parsed->isValid());
    EXPECT_EQ(textOf(QDString(parsed)), "Velvet pad");

    // An empty string writes no child and reads back empty.
    const QDSmartPtr<QDRiffPacker> emptyChunk = QDString("").writeRiff(kName);
    EXPECT_EQ(emptyChunk->getChildCount(), 0);
    QDString readBack("old text");
    readBack.readRiff(emptyChunk);
    EXPECT_EQ(readBack.length(), 0);
    EXPECT_EQ(QDString().writeRiff(kName)->getChildCount(), 0);
    readBack.assignText("old");
    // An empty chunk pointer clears the old text rather than leaving it, just as a chunk without a
    // text child does.
    readBack.readRiff(QDSmartPtr<QDRiffPacker>());
    EXPECT_EQ(readBack.length(), 0);

    // The first "str " child wins; an empty one empties the string.
    QDSmartPtr<QDRiffPacker> two(new QDRiffPacker(kName));
    // A child with another id comes first, so the reader has to search by id and cannot simply
    // take child 0.
    two->addChild(QDSmartPtr<QDRiffPacker>(new QDRiffPacker(0x61626364)));
    two->addChild(QDSmartPtr<QDRiffPacker>(new QDRiffPacker(kStr, "first", 5)));
    two->addChild(QDSmartPtr<QDRiffPacker>(new QDRiffPacker(kStr, "second", 6)));
    EXPECT_EQ(textOf(QDString(two)), "first");
    QDSmartPtr<QDRiffPacker> emptyText(new QDRiffPacker(kName));
    emptyText->addChild(QDSmartPtr<QDRiffPacker>(new QDRiffPacker(kStr)));
    readBack.assignText("old");
    readBack.readRiff(emptyText);
    EXPECT_EQ(readBack.length(), 0);
}

// A stored text with a zero byte inside ends at that zero, so the string read, a copy of it and
// what either writes all hold the same text.
TEST(QDString, StoredZeroByteEndsTheTextForReadCopyAndWrite)
{
    constexpr uint32_t kName = 0x6E616D65; // "name"
    constexpr uint32_t kStr = 0x73747220;  // "str "
    struct Case {
        std::string stored;
        std::string text;
    };
    // The explicit lengths are needed because building a std::string from a plain literal would
    // stop at the embedded zero.
    const Case cases[] = {
        {std::string("ab\0cd", 5), "ab"},
        {std::string("\0xyz", 4), ""},
        {std::string("end\0", 4), "end"},
        {"plain", "plain"},
    };
    for (const Case& c : cases) {
        QDSmartPtr<QDRiffPacker> chunk(new QDRiffPacker(kName));
        chunk->addChild(
            QDSmartPtr<QDRiffPacker>(new QDRiffPacker(kStr, c.stored.data(), static_cast<int32_t>(c.stored.size()))));
        const QDString read(chunk);
        const QDString copy(read);
        // The length must be that of the text up to the zero, not the stored data length: "ab\0cd"
        // has 5 stored bytes and reads as length 2.
        EXPECT_EQ(read.length(), static_cast<int32_t>(c.text.size())) << c.text;
        EXPECT_EQ(copy.length(), read.length()) << c.text;
        // For an empty text only the lengths are compared, as textOf() would show "<null>" if one
        // of the strings had no buffer.
        if (!c.text.empty()) {
            EXPECT_EQ(textOf(read), c.text);
            EXPECT_EQ(textOf(copy), c.text);
        }
        const QDSmartPtr<QDRiffPacker> fromRead = read.writeRiff(kName);
        const QDSmartPtr<QDRiffPacker> fromCopy = copy.writeRiff(kName);
        ASSERT_EQ(fromRead->getPackedSize(), fromCopy->getPackedSize()) << c.text;
        std::vector<uint8_t> a(fromRead->getPackedSize()), b(fromCopy->getPackedSize());
        fromRead->pack(a.data(), false);
        fromCopy->pack(b.data(), false);
        // Had the string kept the stored length 5, it could write bytes that its copy lacks, and
        // the same text would be stored in two ways.
        EXPECT_EQ(a, b) << c.text;
    }
}

} // namespace
} // namespace quendra
