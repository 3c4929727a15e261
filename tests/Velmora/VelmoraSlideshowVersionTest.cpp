/*
 * Checks that parse reads a leading number from an answer given as bytes and a length, and that
 * cap turns anything above 1000000 into 0.
 */
#include "VelmoraSlideshowVersion.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string_view>

namespace quendra::test {

TEST(VelmoraSlideshowVersionTest, AnswerGivesItsLeadingNumberCapped)
{
    using namespace std::string_view_literals;
    // Blanks, then an 8 as the 71st and as the 64th byte.
    char farEight[71];
    // No terminating zero is written, so the length passed with the array is its only end.
    std::memset(farEight, ' ', sizeof(farEight));
    farEight[70] = '8';
    char lastEight[64];
    std::memset(lastEight, ' ', sizeof(lastEight));
    // Index 63 must be read and index 70 must not, so the rows accept a limit of 64 to 70 bytes.
    lastEight[63] = '8';
    struct Row {
        std::string_view answer;
        int version;
    };
    // The sv suffix keeps the 9 behind the zero byte in the view; a plain literal would end at the
    // 4.
    const Row rows[] = {
        {"3", 3},
        {" \t7\r\n", 7},
        {"12 slides", 12},
        {"+5", 5},
        {"-4", -4},
        {"", 0},
        {"garbage", 0},
        {"x3", 0},
        {"-", 0},
        {"1000000", 1000000},
        {"1000001", 0},
        {"2000000", 0},
        {"99999999999999999999999999", 0},
        {"-99999999999999999999999999", INT_MIN},
        {"4\0"
         "9"sv,
         4},
        // Only the first bytes of an answer count.
        {std::string_view(farEight, sizeof(farEight)), 0},
        {std::string_view(lastEight, sizeof(lastEight)), 8},
    };
    for (const Row& row : rows)
        EXPECT_EQ(VelmoraSlideshowVersion::parse(row.answer.data(), row.answer.size()), row.version)
            << '"' << row.answer << '"';
    // The length claims five bytes, yet null must give 0.
    EXPECT_EQ(VelmoraSlideshowVersion::parse(nullptr, 5), 0);
    EXPECT_EQ(VelmoraSlideshowVersion::cap(1000000), 1000000);
    EXPECT_EQ(VelmoraSlideshowVersion::cap(1000001), 0);
    EXPECT_EQ(VelmoraSlideshowVersion::cap(-1), -1);
}

} // namespace quendra::test
