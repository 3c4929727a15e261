// The 48-bit random source, checked against the C library's jrand48 as an exact oracle.
#include "QDFRange.h"
#include "QDIRange.h"
#include "QDRandom.h"
#include "QDVector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <thread>
#include <vector>

using namespace quendra;

namespace {

// The reference generator: the same 48-bit state, stepped by the C library.
class Oracle {
public:
    // Splits the seed into 16-bit words, lowest first, as jrand48 expects. For example
    // 0x1234ABCD5678 becomes 0x5678, 0xABCD, 0x1234, and bits 48 and up are dropped.
    explicit Oracle(uint64_t seed)
    {
        state_[0] = static_cast<unsigned short>(seed & 0xFFFF);
        state_[1] = static_cast<unsigned short>((seed >> 16) & 0xFFFF);
        state_[2] = static_cast<unsigned short>((seed >> 32) & 0xFFFF);
    }
    // jrand48 advances the array in place and returns the top 32 bits of the new 48-bit state as a
    // signed number, so each call is one step.
    int32_t next() { return static_cast<int32_t>(jrand48(state_.data())); }

private:
    std::array<unsigned short, 3> state_{};
};

// Answers a fixed step, to reach the exact ends of the derived draws.
class FixedRandom : public QDRandom {
public:
    explicit FixedRandom(int32_t bits) : bits_(bits) {}
    // Derived draws such as chance and nextDouble get their bits through this virtual call, so one
    // constant fixes their result.
    int32_t nextBits() override { return bits_; }

private:
    int32_t bits_;
};

// The state whose next step is the given one: the generator run backwards.
int64_t stateBefore(uint64_t next)
{
    // A forward step is next = state * multiplier + 11 modulo 2^48. Going back therefore subtracts
    // 11 and multiplies by the multiplier's inverse.
    constexpr uint64_t kMultiplier = 0x5DEECE66DULL;
    // An odd number is its own inverse modulo 8, so the start value is right in 3 bits. Each round
    // doubles that: 6, 12, 24, 48, 96, which covers 64 bits within the six rounds.
    uint64_t inverse = kMultiplier; // Newton's iteration for the inverse modulo 2^64 (the multiplier is odd)
    for (int i = 0; i < 6; ++i)
        inverse *= 2 - kMultiplier * inverse;
    // The subtraction may wrap for next below 11. That is harmless, because 2^48 divides 2^64 and
    // the mask keeps the right remainder. As a check, next = 11 gives state 0.
    return static_cast<int64_t>(((next - 11) * inverse) & ((uint64_t{1} << 48) - 1));
}

// Returns the weights by value. rouletteIndex takes a pointer, so callers keep the result in a
// local variable for as long as they draw from it.
QDVector<double> weightsOf(std::initializer_list<double> weights)
{
    QDVector<double> vector;
    for (double w : weights)
        vector.append(w);
    return vector;
}

} // namespace

TEST(QDRandom, FirstStepFromSeedZero)
{
    QDRandom random;
    EXPECT_STREQ(random.getClassName(), "QDRandom");
    random.setSeed(0);
    // From state 0 the step gives 0 * multiplier + 11 = 11, and the draw is 11 >> 16 = 0. The
    // state has moved although the answer is zero.
    EXPECT_EQ(random.nextBits(), 0);
    EXPECT_EQ(random.getSeed(), 11);
    // The second step worked out by hand: 11 * 25214903917 + 11 = 277363943098, whose bits from 16
    // upwards are 4232237.
    const uint64_t state = (11ULL * 0x5DEECE66DULL + 11ULL) & ((1ULL << 48) - 1);
    EXPECT_EQ(random.nextBits(), static_cast<int32_t>(static_cast<uint32_t>(state >> 16)));
    EXPECT_EQ(random.getSeed(), static_cast<int64_t>(state));
}

TEST(QDRandom, NextBitsEqualsJrand48)
{
    // The last two seeds are wider than 48 bits. They reduce to 0xFFFF and to 0xFFFFFFFFFFFF, so
    // they check the masking in setSeed.
    const uint64_t seeds[] = {
        0, 1, 0x1234ABCD5678ULL, 0xFFFFFFFFFFFFULL, 0x7FFF00000000FFFFULL, static_cast<uint64_t>(-1)};
    for (uint64_t seed : seeds) {
        QDRandom random;
        random.setSeed(static_cast<int64_t>(seed));
        Oracle oracle(seed); // only the low 48 bits of a wider seed count
        for (int i = 0; i < 2000; ++i) {
            const int32_t expected = oracle.next();
            ASSERT_EQ(random.nextBits(), expected) << "seed " << seed << " step " << i;
        }
        // nextInt must take a single step and return it whole, continuing the same sequence.
        EXPECT_EQ(random.nextInt(), oracle.next());
    }
}

TEST(QDRandom, DerivedDrawsFollowTheSteps)
{
    QDRandom random;
    random.setSeed(0xC0FFEE);
    Oracle oracle(0xC0FFEE);
    for (int i = 0; i < 500; ++i) {
        // Each derived draw is matched with one oracle step. A draw that took more or fewer steps
        // would put all later comparisons out of line.
        int32_t bits = oracle.next();
        ASSERT_EQ(random.nextBit(), (bits & 1) != 0);
        bits = oracle.next();
        // An odd step means -1 and an even one means 1.
        ASSERT_EQ(random.nextSign(), (bits & 1) != 0 ? -1 : 1);
        bits = oracle.next();
        ASSERT_EQ(random.nextByte(), bits & 0x7F);
        bits = oracle.next();
        // The sign bit is cleared, which gives 0 to 2147483647, then scaled to the length 3.5 and
        // moved by the start -1.25. The comparison is exact, so the order of the multiplications
        // matters: another order could round differently.
        const double expected = static_cast<double>(bits & 0x7FFFFFFF) * 3.5 * (1.0 / 2147483647.0) + -1.25;
        ASSERT_EQ(random.nextDouble(QDFRange(-1.25, 3.5)), expected);
    }
}

TEST(QDRandom, NextInRangeCoversStartToStartPlusLength)
{
    QDRandom random;
    random.setSeed(42);
    // A zero or negative length leaves just the start value, so the answer is known without a
    // step.
    EXPECT_EQ(random.nextInRange(QDIRange(10, 0, true)), 10);
    EXPECT_EQ(random.nextInRange(QDIRange(10, -5, true)), 10);
    EXPECT_EQ(random.getSeed(), 42); // no draw

    // Length 2 means the three values 10, 11 and 12, since the end counts as part of the range.
    // The array records that each one turns up.
    bool seen[3] = {false, false, false};
    for (int i = 0; i < 300; ++i) {
        const int32_t v = random.nextInRange(QDIRange(10, 2, true));
        ASSERT_GE(v, 10);
        ASSERT_LE(v, 12);
        seen[v - 10] = true;
    }
    EXPECT_TRUE(seen[0] && seen[1] && seen[2]);

    // A full 32-bit length is defined: the whole step is the offset.
    random.setSeed(7);
    Oracle oracle(7);
    // This length spans 2^32 values, a count that does not fit in 32 bits, so it needs handling
    // apart from the ordinary reduction of a step to the range.
    EXPECT_EQ(random.nextInRange(QDIRange(0, 0xFFFFFFFFLL, true)), oracle.next());
    const uint32_t bits = static_cast<uint32_t>(oracle.next());
    // The sum wraps in unsigned arithmetic: with start 5, a step of 0xFFFFFFFF would give 4.
    EXPECT_EQ(random.nextInRange(QDIRange(5, 0xFFFFFFFFLL, true)), static_cast<int32_t>(5u + bits));
}

TEST(QDRandom, BytesStayBelow128)
{
    QDRandom random;
    random.setSeed(99);
    // Prefilled with 0xFF so that a byte left unwritten would break the upper limit of 127 below.
    std::vector<uint8_t> bytes(4096, 0xFF);
    random.fillBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
    EXPECT_LE(*std::max_element(bytes.begin(), bytes.end()), 127);
    // Together with the check above this shows that the top value 127 is really reached, not just
    // respected.
    EXPECT_EQ(*std::max_element(bytes.begin(), bytes.end()), 127);

    const int64_t before = random.getSeed();
    uint8_t untouched = 0xFF;
    // A zero count and a null pointer both return before any step is taken, so the state stays as
    // it was.
    random.fillBytes(&untouched, 0);
    random.fillBytes(nullptr, 10);
    EXPECT_EQ(untouched, 0xFF);
    EXPECT_EQ(random.getSeed(), before);
}

TEST(QDRandom, ChanceAtTheEndsDrawsNothing)
{
    QDRandom random;
    random.setSeed(5);
    EXPECT_TRUE(random.chance(1.0));
    EXPECT_TRUE(random.chance(2.0));
    EXPECT_FALSE(random.chance(0.0));
    EXPECT_FALSE(random.chance(-1.0));
    // NaN must count as no chance, and like the other end cases it must leave the state alone.
    EXPECT_FALSE(random.chance(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ(random.getSeed(), 5);

    int hits = 0;
    for (int i = 0; i < 20000; ++i)
        hits += random.chance(0.25) ? 1 : 0;
    // The standard deviation of the hit rate is sqrt(0.25 * 0.75 / 20000), about 0.003, so the
    // tolerance is more than six deviations wide.
    EXPECT_NEAR(hits / 20000.0, 0.25, 0.02);

    FixedRandom top(0x7FFFFFFF); // u = 1: chance(p) holds for any p > 0
    EXPECT_TRUE(top.chance(1e-9));
    FixedRandom bottom(0); // u = 0: only p >= 1 holds
    EXPECT_FALSE(bottom.chance(0.999));
    // With u = 1 the draw is 2 + 3 * 1 = 5, and with u = 0 it is the start, 2.
    EXPECT_EQ(top.nextDouble(QDFRange(2.0, 3.0)), 5.0); // both ends of the range occur
    EXPECT_EQ(bottom.nextDouble(QDFRange(2.0, 3.0)), 2.0);
}

TEST(QDRandom, RouletteEdgeCases)
{
    QDRandom random;
    random.setSeed(3);
    // -1 is the answer when there is nothing to choose from, so callers must check it before using
    // the result as an index.
    EXPECT_EQ(random.rouletteIndex(nullptr), -1);
    QDVector<double> empty;
    EXPECT_EQ(random.rouletteIndex(&empty), -1);

    QDVector<double> single = weightsOf({0.7});
    QDVector<double> lastOnly = weightsOf({0.0, 0.0, 5.0});
    QDVector<double> zeros = weightsOf({0.0, 0.0});
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(random.rouletteIndex(&single), 0);
        ASSERT_EQ(random.rouletteIndex(&lastOnly), 2);
        // With a total of zero no weight can be favoured, and the first index is the fixed answer.
        ASSERT_EQ(random.rouletteIndex(&zeros), 0);
    }
    FixedRandom zero(0); // u exactly 0.0: a leading zero weight is chosen
    EXPECT_EQ(zero.rouletteIndex(&lastOnly), 0);
    FixedRandom top(0x7FFFFFFF); // u equal to the total: the last index
    QDVector<double> three = weightsOf({0.1, 0.2, 0.3});
    // The sum of 0.1, 0.2 and 0.3 is not exact in binary, so a draw at the very end must still
    // give a valid index.
    EXPECT_EQ(top.rouletteIndex(&three), 2);
    QDVector<double> negative = weightsOf({-1.0, -2.0});
    // Negative weights have no meaningful odds. The test asks only for a non-negative index, not
    // for a certain one.
    EXPECT_GE(random.rouletteIndex(&negative), 0);
}

TEST(QDRandom, RouletteChoicePassesChiSquare)
{
    QDRandom random;
    random.setSeed(0x5EED);
    const std::array<double, 5> weights = {1.0, 2.0, 3.0, 4.0, 10.0};
    QDVector<double> vector;
    double total = 0.0;
    for (double w : weights) {
        vector.append(w);
        total += w;
    }
    constexpr int kDraws = 200000;
    std::array<int, 5> counts{};
    for (int i = 0; i < kDraws; ++i) {
        const int32_t index = random.rouletteIndex(&vector);
        // The bounds are asserted, not just expected, because the index is used on the counts
        // array right after.
        ASSERT_GE(index, 0);
        ASSERT_LT(index, 5);
        ++counts[index];
    }
    double chiSquare = 0.0;
    for (size_t i = 0; i < weights.size(); ++i) {
        // The weights add up to 20, so weight 1 expects 10000 of the 200000 draws and weight 10
        // expects 100000.
        const double expected = kDraws * weights[i] / total;
        chiSquare += (counts[i] - expected) * (counts[i] - expected) / expected;
    }
    EXPECT_LT(chiSquare, 18.47); // 4 degrees of freedom, p = 0.001
}

TEST(QDRandom, FlipRandomBitInvertsExactlyOneBit)
{
    QDRandom random;
    random.setSeed(11);
    std::array<uint8_t, 4> bytes{};
    std::array<int, 32> hits{};
    for (int i = 0; i < 4000; ++i) {
        // A copy from before the flip is compared by XOR, which leaves a 1 exactly where a bit
        // changed. The array itself carries on from round to round.
        std::array<uint8_t, 4> before = bytes;
        random.flipRandomBit(bytes.data(), 4);
        int changedBits = 0;
        for (int b = 0; b < 4; ++b) {
            const uint8_t diff = static_cast<uint8_t>(before[b] ^ bytes[b]);
            changedBits += __builtin_popcount(diff);
            for (int bit = 0; bit < 8; ++bit)
                hits[b * 8 + bit] += (diff >> bit) & 1;
        }
        ASSERT_EQ(changedBits, 1);
    }
    // 4000 flips over 32 positions average 125 each, so an empty slot would point to a position
    // that is out of reach.
    EXPECT_GT(*std::min_element(hits.begin(), hits.end()), 0); // every byte and bit can be chosen

    uint8_t one = 0;
    random.flipRandomBit(&one, 1);
    EXPECT_EQ(__builtin_popcount(one), 1);
    const int64_t before = random.getSeed();
    // A null array or a size of zero has no bit to flip, and no step may be spent on it.
    random.flipRandomBit(nullptr, 4);
    random.flipRandomBit(&one, 0);
    EXPECT_EQ(random.getSeed(), before);
}

TEST(QDRandom, OneProcessWideInstance)
{
    QDRandom* first = QDRandom::getInstance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(QDRandom::getInstance(), first);
}

// Four threads draw from the process-wide instance at once: every step is taken exactly once, so the
// draws together are exactly the first steps of the single-threaded sequence.
TEST(QDRandomThreaded, ConcurrentDrawsTakeDistinctSteps)
{
    constexpr int kThreads = 4;
    constexpr int kDrawsEach = 20000;
    QDRandom* random = QDRandom::getInstance();
    // The instance is shared by the whole process, so its state depends on earlier use. Seeding it
    // before the threads start gives the oracle a known starting point.
    random->setSeed(0xABCDEF);

    std::vector<std::vector<int32_t>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread fills only its own list, so the lists need no lock. They are read after
            // the joins.
            drawn[t].reserve(kDrawsEach);
            for (int i = 0; i < kDrawsEach; ++i)
                drawn[t].push_back(random->nextBits());
        });
    }
    for (auto& thread : threads)
        thread.join();

    std::vector<int32_t> all;
    for (const auto& part : drawn)
        all.insert(all.end(), part.begin(), part.end());
    Oracle oracle(0xABCDEF);
    std::vector<int32_t> expected;
    for (int i = 0; i < kThreads * kDrawsEach; ++i)
        expected.push_back(oracle.next());
    // Which thread gets which step varies from run to run, so both sides are sorted before
    // comparing. A step taken twice or lost would still show up as a difference.
    std::sort(all.begin(), all.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(all, expected);
}

// A run makes the very draws the object makes one by one from the same state, and leaves the state where
// they would; a subclass's run passes its draws to the subclass.
TEST(QDRandom, RunDrawsEqualTheObjectsOwnDraws)
{
    for (const int64_t seed : {int64_t{0}, int64_t{12345}, int64_t{0x123456789ABC}}) {
        QDRandom one;
        QDRandom other;
        one.setSeed(seed);
        other.setSeed(seed);
        std::vector<double> expected;
        std::vector<double> got;
        uint8_t bytesOne[40] = {};
        uint8_t bytesOther[40] = {};
        // The same draws from the object itself and from a run of it.
        const auto drawRounds = [](auto& source, std::vector<double>& out, uint8_t* bytes) {
            // The source parameter is generic, so the same body runs on the object and on a run.
            // Both sides then make the same calls in the same order.
            for (int32_t round = 0; round < 50; ++round) {
                out.push_back(source.nextBits());
                out.push_back(source.nextByte());
                out.push_back(source.nextDouble(QDFRange(-2.0, 5.0)));
                // Probabilities 0.0 and 1.0 take no step while the two between take one each, so a
                // run that drew at the ends would fall out of line.
                for (double p : {0.0, 0.3, 0.999, 1.0})
                    out.push_back(source.chance(p) ? 1.0 : 0.0);
                out.push_back(source.nextInRange(QDIRange(7, 100)));
                // A length of zero answers -3 without a step, which the run has to copy too.
                out.push_back(source.nextInRange(QDIRange(-3, 0)));
                source.fillBytes(bytes, 17);
                source.flipRandomBit(bytes, 40);
            }
        };
        drawRounds(one, expected, bytesOne);
        other.drawInOneStep([&](QDRandom::Run& run) {
            // The callback may be repeated, so results from an earlier pass must be thrown away
            // first.
            got.clear();
            drawRounds(run, got, bytesOther);
        });
        EXPECT_EQ(got, expected) << seed;
        EXPECT_TRUE(std::equal(std::begin(bytesOne), std::end(bytesOne), std::begin(bytesOther))) << seed;
        EXPECT_EQ(other.getSeed(), one.getSeed()) << seed;
        // One further draw from each object shows that the run handed its final state back and
        // that both sequences continue alike.
        EXPECT_EQ(other.nextBits(), one.nextBits()) << seed;
    }

    FixedRandom fixed(0x7FFFFFFF);
    int32_t calls = 0;
    fixed.drawInOneStep([&](QDRandom::Run& run) {
        ++calls;
        EXPECT_EQ(run.nextBits(), 0x7FFFFFFF);
        // The fixed source gives the same bits at each call, so the run and the object can be
        // compared directly. Both give 1 + 2 * 1 = 3.
        EXPECT_EQ(run.nextDouble(QDFRange(1.0, 2.0)), fixed.nextDouble(QDFRange(1.0, 2.0)));
        EXPECT_EQ(run.nextByte(), 0x7F);
    });
    // With this subclass the callback must run exactly once.
    EXPECT_EQ(calls, 1);
}

// A chance prepared once answers exactly as `chance` with its probability, step by step, also at the ends
// of the range where nothing is drawn; the steps just around its threshold are checked as well.
TEST(QDRandom, PreparedChanceAnswersAsChance)
{
    const double kProbabilities[] = {
        -1.0, 0.0, 1e-12, 0.00005, 0.02, 0.05, 0.5, 0.999999, 1.0, 2.0, std::numeric_limits<double>::quiet_NaN()};
    for (const double p : kProbabilities) {
        // Prepared before any generator exists and used for all 20000 draws, so it depends on the
        // probability alone.
        const QDRandom::Chance prepared(p);
        QDRandom one;
        QDRandom other;
        one.setSeed(99);
        other.setSeed(99);
        std::vector<bool> expected;
        std::vector<bool> got;
        for (int32_t i = 0; i < 20000; ++i)
            expected.push_back(one.chance(p));
        other.drawInOneStep([&](QDRandom::Run& run) {
            got.clear();
            for (int32_t i = 0; i < 20000; ++i)
                got.push_back(run.chance(prepared));
        });
        EXPECT_EQ(got, expected) << p;
        EXPECT_EQ(other.nextBits(), one.nextBits()) << p;
        // Written as a negation so that NaN, which fails both comparisons, is skipped along with
        // the ends. None of these has a turning point to look for.
        if (!(p > 0.0 && p < 1.0))
            continue;
        // The steps just around where the answer turns: a state is chosen whose next step has those bits.
        const double scale = 1.0 / 2147483647.0;
        // Binary search for the smallest step value that makes the chance hold. The upper bound is
        // one past the largest 31-bit value. For p = 0.5 it ends at 1073741824.
        int64_t low = 0;
        int64_t high = int64_t{1} << 31;
        while (low < high) {
            const int64_t middle = (low + high) / 2;
            // Repeats the comparison in floating point instead of solving for the threshold, so
            // that rounding falls the same way near the turning point.
            if (p >= 1.0 - static_cast<double>(middle) * scale)
                high = middle;
            else
                low = middle + 1;
        }
        for (int64_t bits = low - 2; bits <= low + 2; ++bits) {
            // For very small or large p the five candidates can reach past the 31-bit range, and
            // those are left out.
            if (bits < 0 || bits > 0x7FFFFFFF)
                continue;
            // A draw is the state shifted right by 16, so the wanted bits go 16 places up and the
            // low bits stay zero. Stepping back once gives the seed to set.
            const int64_t state = stateBefore(static_cast<uint64_t>(bits) << 16);
            QDRandom plain;
            plain.setSeed(state);
            const bool expectedAnswer = plain.chance(p);
            EXPECT_EQ(expectedAnswer, bits >= low) << p << " at " << bits;
            QDRandom local;
            local.setSeed(state);
            // Starts as the wrong answer, so the check below also fails if the callback is not run
            // at all.
            bool answer = !expectedAnswer;
            local.drawInOneStep([&](QDRandom::Run& run) { answer = run.chance(prepared); });
            EXPECT_EQ(answer, expectedAnswer) << p << " at " << bits;
        }
    }
}

// Two threads make runs of draws while two draw one by one: every step is still taken exactly once, and
// each run's draws are consecutive steps of the sequence.
TEST(QDRandomThreaded, RunsAndSingleDrawsTakeDistinctSteps)
{
    constexpr int kThreads = 4;
    constexpr int kRuns = 200;
    constexpr int kRunLength = 100;
    QDRandom* random = QDRandom::getInstance();
    random->setSeed(0x5EED);

    std::vector<std::vector<int32_t>> drawn(kThreads);
    std::vector<std::vector<int32_t>> runs[2];
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Threads 2 and 3 draw singly and leave early. Only threads 0 and 1 go on to use runs,
            // which has just two slots.
            if (t >= 2) {
                for (int i = 0; i < kRuns * kRunLength; ++i)
                    drawn[t].push_back(random->nextBits());
                return;
            }
            for (int r = 0; r < kRuns; ++r) {
                std::vector<int32_t> run;
                random->drawInOneStep([&](QDRandom::Run& draws) {
                    run.clear(); // a repeated run starts afresh
                    for (int i = 0; i < kRunLength; ++i)
                        run.push_back(draws.nextBits());
                });
                // Copied after the call has returned, so only the draws of the final pass are
                // kept. Each thread adds 200 * 100 = 20000 steps.
                drawn[t].insert(drawn[t].end(), run.begin(), run.end());
                runs[t].push_back(run);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();

    Oracle oracle(0x5EED);
    std::vector<int32_t> expected;
    for (int i = 0; i < kThreads * kRuns * kRunLength; ++i)
        expected.push_back(oracle.next());
    std::vector<int32_t> all;
    for (const auto& part : drawn)
        all.insert(all.end(), part.begin(), part.end());
    // A sorted copy is used for the comparison because the search below needs the expected steps
    // in their original order.
    std::vector<int32_t> sortedExpected = expected;
    std::sort(all.begin(), all.end());
    std::sort(sortedExpected.begin(), sortedExpected.end());
    ASSERT_EQ(all, sortedExpected);
    for (const auto& threadRuns : runs)
        for (const auto& run : threadRuns) {
            // Looks for the run as one unbroken stretch of the sequence. A single draw from
            // another thread landing inside the run would leave a gap, and the search would fail.
            const auto at = std::search(expected.begin(), expected.end(), run.begin(), run.end());
            EXPECT_NE(at, expected.end()) << "a run's draws are consecutive steps";
        }
}
