// Checking a fast path against the general path: render the same blocks twice from fresh objects,
// once with the fast paths (QDFastPaths) and once without, and compare sample by sample.
//
//     const auto [fast, general] = qdRenderBothPaths([] { ...build, render blocks, answer samples... });
//     EXPECT_TRUE(qdSameSamples(fast, general));
#pragma once

#include "QDFastPaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace quendra {

// Runs `render` (which answers a vector of samples) with the fast paths on, then off; the switch is
// on again afterwards.
template <typename Render>
std::pair<std::vector<double>, std::vector<double>> qdRenderBothPaths(Render&& render)
{
    QDFastPaths::setEnabled(true);
    std::vector<double> fast = render();
    QDFastPaths::setEnabled(false);
    std::vector<double> general = render();
    QDFastPaths::setEnabled(true);
    return {std::move(fast), std::move(general)};
}

// Equal values sample by sample (+0 equals -0, NaN equals NaN), within `tolerance` when given.
inline ::testing::AssertionResult qdSameSamples(const std::vector<double>& a, const std::vector<double>& b,
                                                double tolerance = 0.0)
{
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << "lengths " << a.size() << " and " << b.size();
    for (size_t i = 0; i < a.size(); ++i) {
        const bool same = a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i]))
            || (tolerance > 0.0 && std::fabs(a[i] - b[i]) <= tolerance);
        if (!same)
            return ::testing::AssertionFailure() << "sample " << i << ": " << a[i] << " and " << b[i];
    }
    return ::testing::AssertionSuccess();
}

} // namespace quendra
