// The command-line option parser that nothing fills, and the Huffman coder's record order.
#include "QDCommandLineParser.h"
#include "QDHuffmanCompare.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

using namespace quendra;

namespace {

TEST(QDCommandLineParser, AnEmptyParserAnswersNoOptionAndAClearFlag)
{
    const QDCommandLineParser parser;
    EXPECT_FALSE(parser.getFlag());
    QDString value("untouched");
    // The name is looked up and `value` is the output, which a failed lookup must leave alone, for
    // an empty name too.
    EXPECT_FALSE(parser.getOption(QDString("verbose"), value));
    EXPECT_FALSE(parser.getOption(QDString(), value));
    EXPECT_STREQ(value.getText(), "untouched");
}

struct Record {
    uint32_t words[3];
    uint32_t count;
};

TEST(QDHuffmanCompare, OrdersRecordsByDescendingUnsignedCount)
{
    // The words run against the counts on purpose: ordering by them would put `small` first. Read
    // as signed, 0x80000000 would be negative and sort after 1.
    const Record small{{9, 9, 9}, 1};
    const Record large{{0, 0, 0}, 0x80000000u}; // above INT32_MAX: compared as unsigned
    EXPECT_EQ(qdHuffmanCompareCounts(&small, &small), 0);
    EXPECT_EQ(qdHuffmanCompareCounts(&small, &large), 1);
    EXPECT_EQ(qdHuffmanCompareCounts(&large, &small), -1);

    // The two equal counts of 3 cover a tie; qsort promises no order between them, so only the
    // counts are compared.
    Record records[] = {{{}, 3}, {{}, 0xFFFFFFFFu}, {{}, 0}, {{}, 7}, {{}, 3}};
    std::qsort(records, 5, sizeof(Record), qdHuffmanCompareCounts);
    const uint32_t expected[] = {0xFFFFFFFFu, 7, 3, 3, 0};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(records[i].count, expected[i]) << i;
}

} // namespace
