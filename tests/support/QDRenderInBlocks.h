// Renders whole signals through an operator in blocks of a chosen length, as the engine's graph
// calls it, so a test states its inputs once and reads whole outputs back.
#pragma once

#include "QDOperator.h"

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <vector>

namespace quendra::test {

// Feeds inputs[i] (each at least `length` samples) to input port i and answers `outputCount` output
// signals of `length` samples. `beforeBlock(at)` runs before each block with the block's first sample
// index (to move a control value or a parameter between blocks). `record` is the execution record
// handed to every render (none: every input takes part); outputs start as `fill`, so a sample the
// operator never writes shows as that value.
template <typename BeforeBlock>
requires std::invocable<BeforeBlock&, size_t> std::vector<std::vector<double>>
renderInBlocks(QDOperator& op, const std::vector<std::vector<double>>& inputs, int32_t outputCount, size_t length,
               int32_t blockLength, BeforeBlock&& beforeBlock, const QDNodeExecDesc* record = nullptr,
               double fill = 0.0)
{
    std::vector<std::vector<double>> outputs(static_cast<size_t>(outputCount), std::vector<double>(length, fill));
    std::vector<const double*> in(inputs.size());
    std::vector<double*> out(outputs.size());
    for (size_t at = 0; at < length; at += static_cast<size_t>(blockLength)) {
        const auto n = static_cast<int32_t>(std::min(static_cast<size_t>(blockLength), length - at));
        for (size_t i = 0; i < inputs.size(); ++i)
            in[i] = inputs[i].data() + at;
        for (size_t i = 0; i < outputs.size(); ++i)
            out[i] = outputs[i].data() + at;
        beforeBlock(at);
        op.render(static_cast<int32_t>(in.size()), in.data(), static_cast<int32_t>(out.size()), out.data(), n, record);
    }
    return outputs;
}

inline std::vector<std::vector<double>> renderInBlocks(QDOperator& op, const std::vector<std::vector<double>>& inputs,
                                                       int32_t outputCount, size_t length, int32_t blockLength,
                                                       const QDNodeExecDesc* record = nullptr, double fill = 0.0)
{
    return renderInBlocks(
        op, inputs, outputCount, length, blockLength, [](size_t) {}, record, fill);
}

// One input signal in, the first output signal back.
inline std::vector<double> renderInBlocks(QDOperator& op, const std::vector<double>& input, int32_t blockLength,
                                          const QDNodeExecDesc* record = nullptr, double fill = 0.0)
{
    return renderInBlocks(op, {input}, 1, input.size(), blockLength, record, fill)[0];
}

} // namespace quendra::test
