#include "QDPatchVerdict.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace quendra;

namespace {

// Feeds blocks made by `sample` (of the running sample index) on two channels until the verdict
// fails or 87 blocks (half a second at 44100 Hz) pass; answers the failing block (1-based) or 0.
int32_t failingBlock(const std::function<double(int64_t)>& sample)
{
    QDPatchVerdict verdict(2);
    std::vector<double> block(QDPatchVerdict::kBlockLength);
    int64_t n = 0;
    for (int32_t b = 1; b <= 87; ++b) {
        for (double& s : block)
            s = sample(n++);
        verdict.addBlock(0, block.data());
        verdict.addBlock(1, block.data());
        if (verdict.failed())
            return b;
    }
    return 0;
}

TEST(QDPatchVerdictTest, VerdictTable)
{
    const double pi = std::acos(-1.0);
    const struct {
        const char* name;
        std::function<double(int64_t)> sample;
        int32_t expectedBlock;
    } cases[] = {
        {"silent", [](int64_t) { return 0.0; }, 10},
        {"below the silence peak", [=](int64_t n) { return 0.04 * std::sin(2.0 * pi * 440.0 * n / 44100.0); }, 10},
        {"DC offset 0.25", [](int64_t) { return 0.25; }, 69},
        {"one step of 0.1", [](int64_t n) { return n < 3000 ? 0.3 : 0.4; }, 12},
        {"good 440 Hz sine", [=](int64_t n) { return 0.5 * std::sin(2.0 * pi * 440.0 * n / 44100.0); }, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failingBlock(c.sample), c.expectedBlock) << c.name;
}

TEST(QDPatchVerdictTest, YieldIntervalFromThrottle)
{
    const int32_t expected[] = {256, 128, 64, 32, 16, 8, 4, 3, 2, 1, 0};
    for (int32_t t = 0; t <= 10; ++t)
        EXPECT_EQ(QDPatchVerdict::yieldInterval(t), expected[t]) << t;
}

} // namespace
