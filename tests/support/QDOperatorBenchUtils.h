// What the operator benchmarks share: the loop that renders one block per iteration and counts its
// samples (so figures read as ns per sample), and a mapped control value that moves every block.
#pragma once

#include "QDControlValue.h"
#include "QDOperator.h"
#include "QDVector.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <span>

namespace quendra::bench {

// The engine's block length: every operator benchmark renders blocks of this many samples.
inline constexpr int32_t kBlockSamples = 256;

// Calls `renderBlock` once per iteration; it renders one block and answers the block it wrote, which
// is kept from being optimised away. Items processed: kBlockSamples samples per iteration.
template <typename RenderBlock>
void runBlocks(benchmark::State& state, RenderBlock&& renderBlock)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(renderBlock());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlockSamples);
}

// Renders `op` one block per iteration without an execution record (every input takes part), after
// `beforeBlock`, which may move an input or a control value between blocks.
template <typename BeforeBlock>
void renderOperatorBlocks(benchmark::State& state, QDOperator& op, std::span<const double* const> inputs,
                          std::span<double* const> outputs, BeforeBlock&& beforeBlock)
{
    runBlocks(state, [&] {
        beforeBlock();
        op.render(static_cast<int32_t>(inputs.size()), inputs.data(), static_cast<int32_t>(outputs.size()),
                  outputs.data(), kBlockSamples, nullptr);
        return outputs[0];
    });
}

inline void renderOperatorBlocks(benchmark::State& state, QDOperator& op, std::span<const double* const> inputs,
                                 std::span<double* const> outputs)
{
    renderOperatorBlocks(state, op, inputs, outputs, [] {});
}

// A control-value table of one entry, as a voice hands it to its operators, whose value climbs by 0.1
// per block from `low` to 1 and starts again, so that a mapped input's gain ramp changes every block.
class QDMovingControl {
public:
    explicit QDMovingControl(double low) : low_(low), value_(low) { table_.append(&control_); }
    QDMovingControl(const QDMovingControl&) = delete;
    QDMovingControl& operator=(const QDMovingControl&) = delete;

    QDVector<QDControlValue*>* getTable() { return &table_; }

    // Takes the next block's value and publishes it, as the engine's control manager does.
    void step()
    {
        value_ = value_ > 0.9 ? low_ : value_ + 0.1;
        control_.storeValue(value_);
        control_.pollChange();
    }

private:
    QDControlValue control_;
    QDVector<QDControlValue*> table_;
    double low_;
    double value_;
};

} // namespace quendra::bench
