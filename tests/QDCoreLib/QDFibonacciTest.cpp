// Fibonacci terms modulo a number.
#include "QDFibonacci.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace quendra;

namespace {

std::vector<int32_t> firstTerms(int32_t modulus, int count)
{
    QDFibonacci sequence(modulus);
    std::vector<int32_t> terms;
    for (int i = 0; i < count; ++i)
        terms.push_back(sequence.next());
    return terms;
}

} // namespace

TEST(QDFibonacci, TermsModuloTheModulus)
{
    EXPECT_EQ(firstTerms(4, 9), (std::vector<int32_t>{0, 1, 1, 2, 3, 1, 0, 1, 1}));
    EXPECT_EQ(firstTerms(1000, 8), (std::vector<int32_t>{0, 1, 1, 2, 3, 5, 8, 13}));
    QDFibonacci sequence(7);
    EXPECT_STREQ(sequence.getClassName(), "QDFibonacci");
    sequence.next();
    sequence.next();
    EXPECT_EQ(sequence.getCount(), 2);
}

TEST(QDFibonacci, LargeModulusAndZeroModulusAreDefined)
{
    // Near the 32-bit limit the sum of two terms does not overflow.
    const int32_t modulus = 2147483647;
    const std::vector<int32_t> terms = firstTerms(modulus, 200);
    int64_t previous = 0;
    int64_t current = 1;
    for (size_t i = 2; i < terms.size(); ++i) {
        const int64_t next = (previous + current) % modulus;
        ASSERT_EQ(terms[i], next) << i;
        previous = current;
        current = next;
    }
    // A modulus of 0 reduces nothing: the plain sequence while it fits.
    const std::vector<int32_t> plain = firstTerms(0, 47);
    EXPECT_EQ(plain[46], 1836311903);
    EXPECT_EQ(plain[10], 55);
    firstTerms(0, 500); // wraps around without failing
}
