// Packing and parsing a chunk tree of about 1 MB, with leaves of the given data size (bytes per
// second counts the packed form).
#include "QDRiffPacker.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace quendra;

namespace {

constexpr int64_t kTreeBytes = 1 << 20;

// A root with groups of 16 leaves each, the leaves holding leafBytes data bytes, about 1 MB of data.
QDSmartPtr<QDRiffPacker> makeTree(int32_t leafBytes)
{
    QDSmartPtr<QDRiffPacker> root(new QDRiffPacker(QDRiffPacker::fourCC("root")));
    std::vector<uint8_t> payload(static_cast<size_t>(leafBytes));
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<uint8_t>(i * 31 + 7);
    const int64_t leaves = kTreeBytes / leafBytes;
    for (int64_t made = 0; made < leaves;) {
        QDSmartPtr<QDRiffPacker> group(new QDRiffPacker(QDRiffPacker::fourCC("grup")));
        for (int i = 0; i < 16 && made < leaves; ++i, ++made)
            group->addChild(
                QDSmartPtr<QDRiffPacker>(new QDRiffPacker(QDRiffPacker::fourCC("leaf"), payload.data(), leafBytes)));
        root->addChild(group);
    }
    return root;
}

void BM_RiffPack(benchmark::State& state)
{
    const auto tree = makeTree(static_cast<int32_t>(state.range(0)));
    const bool withChecksum = state.range(1) != 0;
    std::vector<uint8_t> buffer(tree->getPackedSize());
    for (auto _ : state) {
        buffer.resize(tree->getPackedSize());
        tree->pack(buffer.data(), withChecksum);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(buffer.size()));
}

void BM_RiffParse(benchmark::State& state)
{
    const auto tree = makeTree(static_cast<int32_t>(state.range(0)));
    const bool verify = state.range(1) != 0;
    std::vector<uint8_t> buffer(tree->getPackedSize());
    tree->pack(buffer.data(), true);
    for (auto _ : state) {
        QDRiffPacker parsed(buffer.data(), static_cast<int64_t>(buffer.size()), verify);
        if (!parsed.isValid())
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(parsed.getChildCount());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(buffer.size()));
}

} // namespace

// Arguments: leaf data bytes, checksum (pack) or verification (parse) on.
BENCHMARK(BM_RiffPack)
    ->ArgNames({"leafBytes", "checksum"})
    ->ArgsProduct({{16, 1024}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RiffParse)
    ->ArgNames({"leafBytes", "verify"})
    ->ArgsProduct({{16, 1024}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);
