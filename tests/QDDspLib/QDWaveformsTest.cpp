// Waveform tables: spot values of all eleven tables, shapes, the build-once guarantee under racing
// threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "QDWaveforms.h"
#include "QDMath.h"

using quendra::qdSingle;
using quendra::QDWaveforms;

namespace {

// Fetches a table from the shared instance and checks its length on the way. A wrong length is
// only recorded as a failure, so the caller still gets the pointer and has to check it for null
// where the type may be unknown.
const double* table(int32_t type)
{
    int32_t length = 0;
    const double* t = QDWaveforms::getInstance()->getTable(type, &length);
    EXPECT_EQ(length, 32768);
    return t;
}

struct SpotValue {
    int32_t type;
    int32_t index;
    double expected;
    double tolerance; // 0: bit exact
};

// Several values can be derived by hand. Sine index 1 is close to 2 * pi / 32768, and index 16384
// is the sine of pi rounded to single precision, hence not zero. The square's edge climbs 100 /
// 32768 per index, so index 326 holds 0.994873046875 before the plateau takes over. The triangle
// stops at 1 - 2 / 16384 and the sawtooth at 1 - 1 / 16384.
const SpotValue kSpotValues[] = {
    // 1 sine
    {1, 0, 0.0, 0},
    {1, 1, 0.00019174760264656626, 1e-18},
    {1, 4096, 0.7071067966408575, 1e-15},
    {1, 8192, 0.999999999999999, 1e-15},
    {1, 16384, -8.742278000372475e-08, 1e-20},
    {1, 24576, -0.9999999999999915, 1e-15},
    {1, 32767, -0.00019157275708977015, 1e-18},
    // 2 square: rising edge, plateau, falling edge, negative plateau, closing edge
    {2, 0, 0.0, 0},
    {2, 326, 0.994873046875, 0},
    {2, 327, qdSingle(0.999f), 0},
    {2, 16055, qdSingle(0.999f), 0},
    {2, 16056, 0.9979248046875, 0},
    {2, 16383, 0.0, 0},
    {2, 16710, -0.9979248046875, 0},
    {2, 16711, -qdSingle(0.999f), 0},
    {2, 32439, -qdSingle(0.999f), 0},
    {2, 32440, -1.0009765625, 0},
    {2, 32767, -0.0030517578125, 0},
    // 3 triangle
    {3, 0, -1.0, 0},
    {3, 8192, 0.0, 0},
    {3, 16383, 0.9998779296875, 0},
    {3, 16384, 0.9998779296875, 0},
    {3, 24575, 0.0, 0},
    {3, 32767, -1.0, 0},
    // 4 sawtooth
    {4, 0, -1.0, 0},
    {4, 16384, 0.0, 0},
    {4, 32767, 0.99993896484375, 0},
    // 5 Hann, angle accumulated
    {5, 0, 0.0, 0},
    {5, 1, 9.191785887985304e-09, 1e-22},
    {5, 8192, 0.500000021855695, 1e-14},
    {5, 16384, 0.9999999999999981, 1e-14},
    {5, 32767, 9.175030402097661e-09, 1e-14},
    // 6 square pulse: edge, plateau, then the closing falling edge and zero rest
    {6, 0, 0.0, 0},
    {6, 326, 0.994873046875, 0},
    {6, 327, qdSingle(0.999f), 0},
    {6, 32111, qdSingle(0.999f), 0},
    {6, 32112, 0.9979248046875, 0},
    {6, 32113, 0.994873046875, 0},
    {6, 32438, 0.0030517578125, 0},
    {6, 32439, 0.0, 0},
    {6, 32440, 0.0, 0},
    {6, 32767, 0.0, 0},
    // 7 parabolic pulse
    {7, 0, 0.0, 0},
    {7, 8192, 0.75, 0},
    {7, 16384, 1.0, 0},
    {7, 32767, 0.00012206658720970154, 1e-17},
    // 8 glottal pulse (single precision)
    {8, 0, 0.0, 0},
    {8, 8192, 0.03806024789810181, 2e-8},
    {8, 16384, 0.5, 0},
    {8, 23170, 1.0, 1e-7},
    {8, 32767, 2.9802322387695312e-08, 2e-8},
    // 9 inverse glottal pulse
    {9, 0, 2.9802322387695312e-08, 2e-8},
    {9, 16383, 0.5, 0},
    {9, 32767, 0.0, 0},
    // 10 sinc over [-20, 20)
    {10, 0, 2.782753437847036e-08, 1e-15},
    {10, 16383, 0.9999975488588977, 1e-15},
    {10, 16384, 1.0, 0},
    {10, 16385, 0.9999975488588977, 1e-15},
    {10, 32767, -6.101090312438075e-05, 1e-15},
    // 11 pulse slope, normalised
    {11, 0, 0.0, 0},
    {11, 16384, 0.5729556386958845, 2e-3},
    {11, 32767, -0.0007126313914127917, 2e-5},
};

TEST(QDWaveforms, SpotValuesOfAllElevenTables)
{
    for (const SpotValue& spot : kSpotValues) {
        const double* t = table(spot.type);
        ASSERT_NE(t, nullptr) << "type " << spot.type;
        // Zero selects exact equality; the other rows allow for small differences in computed
        // values.
        if (spot.tolerance == 0)
            EXPECT_EQ(t[spot.index], spot.expected) << "type " << spot.type << " index " << spot.index;
        else
            EXPECT_NEAR(t[spot.index], spot.expected, spot.tolerance)
                << "type " << spot.type << " index " << spot.index;
    }
}

TEST(QDWaveforms, TypesOutsideTheSetAnswerNullAndStillReportTheLength)
{
    // 0 and 12 lie directly outside the valid types 1 to 11.
    for (int32_t type : {0, 12, -1}) {
        // Starts at an impossible length, so the check below proves that the call wrote it even
        // though it answered null.
        int32_t length = -5;
        EXPECT_EQ(QDWaveforms::getInstance()->getTable(type, &length), nullptr);
        EXPECT_EQ(length, 32768);
    }
    EXPECT_EQ(QDWaveforms::getInstance(), QDWaveforms::getInstance());
}

TEST(QDWaveforms, ShapesHoldOverTheWholeTable)
{
    const double* sine = table(1);
    const double* square = table(2);
    const double* triangle = table(3);
    const double* saw = table(4);
    const double* glottal = table(8);
    const double* inverse = table(9);
    const double* sinc = table(10);
    const double* slope = table(11);
    double slopePeak = 0.0;
    for (int32_t i = 0; i < 32768; ++i) {
        EXPECT_LE(std::fabs(sine[i]), 1.0);
        EXPECT_LT(triangle[i], 1.0); // 1.0 itself is never stored
        if (i > 0) {
            // Exact equality works because the table values are multiples of 1/16384, which a
            // double stores and subtracts without rounding.
            EXPECT_EQ(saw[i] - saw[i - 1], 1.0 / 16384.0);
        }
        EXPECT_EQ(inverse[i], glottal[32767 - i]);
        // Index 0 is left out because its mirror image, 16384 + 16384 = 32768, would lie past the
        // end.
        if (i > 0 && i < 16384) {
            EXPECT_EQ(sinc[16384 - i], sinc[16384 + i]) << i; // symmetric about x = 0
        }
        slopePeak = std::max(slopePeak, std::fabs(slope[i]));
    }
    // Normalising divides by the largest magnitude, so that sample itself becomes exactly 1 or -1.
    EXPECT_EQ(slopePeak, 1.0);
    // The slope is a difference to the next sample; the last index has none and repeats its
    // predecessor.
    EXPECT_EQ(slope[32767], slope[32766]);
    // Square: half a period high, half low, one sign change in each direction.
    int32_t positive = 0;
    for (int32_t i = 0; i < 32768; ++i)
        positive += square[i] > 0.0;
    // Counts the samples above zero: 326 on the rising edge (1 to 326), 15729 on the plateau (327
    // to 16055) and 327 on the falling edge (16056 to 16382). Indices 0 and 16383 hold 0 and do
    // not count.
    EXPECT_EQ(positive, 326 + 15729 + 327);
}

TEST(QDWaveforms, DependentTablesBuildTheirSourceInAFreshSet)
{
    // A separate set has no tables yet, unlike the shared instance, which other tests may have
    // filled. Asking for the slope before the glottal pulse makes the slope's build produce its
    // source by itself.
    QDWaveforms set;
    int32_t length = 0;
    const double* slope = set.getTable(QDWaveforms::kPulseSlope, &length);
    ASSERT_NE(slope, nullptr);
    const double* glottal = set.getTable(QDWaveforms::kGlottalPulse, &length);
    ASSERT_NE(glottal, nullptr);
    EXPECT_EQ(glottal[16384], 0.5);
    EXPECT_DOUBLE_EQ(slope[16384], (glottal[16385] - glottal[16384]) / 0.0001672804355621338)
        << "normalised by the largest step of the glottal table";
    // A table is built once: asking again answers the same storage.
    EXPECT_EQ(set.getTable(QDWaveforms::kPulseSlope, &length), slope);
}

TEST(QDWaveformsThreaded, RacingThreadsGetOneInstance)
{
    constexpr int kThreads = 8;
    std::vector<QDWaveforms*> seen(kThreads);
    std::vector<const double*> sine(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread reports in and spins until all eight have arrived, so that the calls
            // below start as close together as possible.
            ready.fetch_add(1);
            while (ready.load() < kThreads) {
            }
            // Each thread writes only its own slot and the slots are read after the join, so the
            // vectors need no lock.
            seen[t] = QDWaveforms::getInstance();
            // The length pointer is optional; null simply means the caller does not want it.
            sine[t] = seen[t]->getTable(QDWaveforms::kSine, nullptr);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(seen[t], seen[0]);
        EXPECT_EQ(sine[t], sine[0]);
    }
    EXPECT_EQ(sine[0][0], 0.0);
}

TEST(QDWaveformsThreaded, RacingThreadsGetOneCompleteTablePerType)
{
    // A fresh set is needed here, because tables that already exist would leave nothing to race
    // for.
    QDWaveforms set;
    constexpr int kThreads = 8;
    // Twelve slots let the type serve as the index; slot 0 stays null.
    std::vector<std::vector<const double*>> seen(kThreads, std::vector<const double*>(12));
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) {
            }
            // Each thread walks the types in a different order.
            for (int k = 0; k < 11; ++k) {
                // Thread 3, for example, asks for 4 to 11 and then 1 to 3. Different types are
                // thus built at once, including those that depend on another table, while every
                // thread still visits all eleven.
                const int32_t type = 1 + (k + t) % 11;
                int32_t length = 0;
                const double* values = set.getTable(type, &length);
                seen[t][type] = values;
                // Volatile keeps the compiler from dropping the reads, which touch the storage as
                // soon as the pointer is handed out; a stride of 97 samples the whole table
                // cheaply.
                volatile double sum = 0.0;
                for (int32_t i = 0; i < length; i += 97)
                    sum = sum + values[i];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int32_t type = 1; type <= 11; ++type) {
        ASSERT_NE(seen[0][type], nullptr);
        for (int t = 1; t < kThreads; ++t)
            EXPECT_EQ(seen[t][type], seen[0][type]) << "type " << type;
    }
    EXPECT_EQ(seen[0][QDWaveforms::kSquarePulse][32767], 0.0);
}

} // namespace
