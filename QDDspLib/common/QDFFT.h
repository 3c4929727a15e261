// QDFFT: in-place radix-2 complex FFT over n points stored as 2n interleaved doubles
// (real, imaginary), n a power of two, and the Hann window used before it. Neither direction
// scales, so forward followed by inverse multiplies every value by n.
#pragma once

#include <cstdint>

namespace quendra {

class QDFFT {
public:
    // Negative exponent. n must be a power of two; any other n (and n < 2) leaves the data
    // unchanged.
    static void forward(double* data, int32_t n);
    // Positive exponent.
    static void inverse(double* data, int32_t n);
    // Multiplies count real samples by the Hann table stretched over the block.
    static void applyHannWindow(double* data, int32_t count);

private:
    static void transform(double* data, int32_t n, int sign);
};

} // namespace quendra
