// Sample-format converters: one channel of a 256-sample block, planar and interleaved (stereo).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "QDSignalTestUtils.h"
#include "QDVectorizedFuncs.h"

namespace {

using quendra::QDVectorizedFuncs;
constexpr int kBlock = 256;

// Times one converter writing samples of type T. The destination travels as void*, so the compiler
// can't check that T and planar match the converter passed in; the macros below keep the three in
// step.
template <typename T>
void runOutput(benchmark::State& state, QDVectorizedFuncs::OutputConverter convert, bool planar)
{
    const std::vector<double> source = quendra::test::makeSine(700.0, 44100.0, kBlock, 0.9);
    // Twice the block length, because the interleaved layout puts both channels in left: 256
    // stereo frames take 512 elements. The planar layout needs only 256 in each vector.
    std::vector<T> left(2 * kBlock), right(2 * kBlock);
    T* buffers[2] = {left.data(), right.data()};
    // A planar converter gets the address of the two-entry pointer table, an interleaved one the
    // address of the samples themselves. With the wrong flag, pointers would be taken for samples
    // or the reverse.
    void* destination = planar ? static_cast<void*>(buffers) : static_cast<void*>(left.data());
    for (auto _ : state) {
        convert(kBlock, 1, 2, destination, source.data());
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    // One channel is converted per call, so a block counts as 256 items in the interleaved layout
    // too, and both layouts compare directly.
    state.SetItemsProcessed(state.iterations() * kBlock);
}

// The reverse direction: source data of type T becomes doubles in out. The same agreement between
// T, planar and the converter is required.
template <typename T>
void runInput(benchmark::State& state, QDVectorizedFuncs::InputConverter convert, bool planar)
{
    // The values 3 and 5 fit every sample type used below, down to int8_t. The interleaved case
    // reads from left alone, so both of its channels hold 3.
    std::vector<T> left(2 * kBlock, static_cast<T>(3)), right(2 * kBlock, static_cast<T>(5));
    const T* buffers[2] = {left.data(), right.data()};
    const void* source = planar ? static_cast<const void*>(buffers) : static_cast<const void*>(left.data());
    std::vector<double> out(kBlock);
    for (auto _ : state) {
        convert(kBlock, 1, 2, out.data(), source);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

// Token pasting builds two registered benchmarks per use: toInt16 gives BM_Convert_toInt16Planar
// and BM_Convert_toInt16Interleaved, calling the converters of the same ending. The type argument
// must be the sample type that the named converter writes.
#define QD_OUTPUT_BENCH(name, type)                                                                                    \
    void BM_Convert_##name##Planar(benchmark::State& s) { runOutput<type>(s, QDVectorizedFuncs::name##Planar, true); } \
    BENCHMARK(BM_Convert_##name##Planar);                                                                              \
    void BM_Convert_##name##Interleaved(benchmark::State& s)                                                           \
    {                                                                                                                  \
        runOutput<type>(s, QDVectorizedFuncs::name##Interleaved, false);                                               \
    }                                                                                                                  \
    BENCHMARK(BM_Convert_##name##Interleaved);

#define QD_INPUT_BENCH(name, type)                                                                                     \
    void BM_Convert_##name##Planar(benchmark::State& s) { runInput<type>(s, QDVectorizedFuncs::name##Planar, true); }  \
    BENCHMARK(BM_Convert_##name##Planar);                                                                              \
    void BM_Convert_##name##Interleaved(benchmark::State& s)                                                           \
    {                                                                                                                  \
        runInput<type>(s, QDVectorizedFuncs::name##Interleaved, false);                                                \
    }                                                                                                                  \
    BENCHMARK(BM_Convert_##name##Interleaved);

// Nine uses make eighteen benchmarks. The last registration in each macro brings its own
// semicolon, so none follows here.
QD_OUTPUT_BENCH(toFloat32, float)
QD_OUTPUT_BENCH(toInt32, int32_t)
QD_OUTPUT_BENCH(toInt16, int16_t)
QD_OUTPUT_BENCH(toInt8, int8_t)
QD_OUTPUT_BENCH(toUInt8, uint8_t)
QD_INPUT_BENCH(fromFloat32, float)
QD_INPUT_BENCH(fromInt32, int32_t)
QD_INPUT_BENCH(fromInt16, int16_t)
QD_INPUT_BENCH(fromInt8, int8_t)

} // namespace
