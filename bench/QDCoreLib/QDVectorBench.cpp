#include "QDString.h"
#include "QDVector.h"

#include <benchmark/benchmark.h>

namespace {

using quendra::QDString;
using quendra::QDVector;

// Appending to a growing vector: amortised cost per item.
void BM_QDVectorAppendInt(benchmark::State& state)
{
    const int32_t count = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        QDVector<int> v;
        for (int32_t i = 0; i < count; ++i)
            v.append(i);
        benchmark::DoNotOptimize(v.itemPtrAt(0));
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_QDVectorAppendInt)->Arg(256)->Arg(65536);

// Reading items by index, as operators read their tap vectors while rendering.
void BM_QDVectorItemAtPointer(benchmark::State& state)
{
    QDVector<void*> v;
    for (int32_t i = 0; i < 256; ++i)
        v.append(&v);
    for (auto _ : state) {
        for (int32_t i = 0; i < 256; ++i)
            benchmark::DoNotOptimize(v.itemAt(i));
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_QDVectorItemAtPointer);

// Building a text one character at a time (XML writing).
void BM_QDStringAppendChar(benchmark::State& state)
{
    const int32_t count = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        QDString s;
        for (int32_t i = 0; i < count; ++i) {
            const char c = static_cast<char>('a' + (i & 15));
            s.appendBytes(&c, 1);
        }
        benchmark::DoNotOptimize(s.getText());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_QDStringAppendChar)->Arg(4096);

} // namespace
