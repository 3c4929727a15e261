#include "QDFFT.h"

#include <cmath>
#include <utility>

#include "QDWaveforms.h"

namespace quendra {

void QDFFT::forward(double* data, int32_t n) { transform(data, n, -1); }

void QDFFT::inverse(double* data, int32_t n) { transform(data, n, 1); }

void QDFFT::transform(double* data, int32_t n, int sign)
{
    // n must be a power of two; anything else leaves the data unchanged.
    if (data == nullptr || n < 2 || (n & (n - 1)) != 0)
        return;
    // The classic in-place radix-2 formulation, written with 1-based indices over the 2n doubles:
    // d(k) is data[k - 1].
    const int64_t total = 2 * static_cast<int64_t>(n);

    // Bit-reversal reordering of the complex points.
    int64_t j = 1;
    for (int64_t i = 1; i < total; i += 2) {
        if (j > i) {
            std::swap(data[j - 1], data[i - 1]);
            std::swap(data[j], data[i]);
        }
        int64_t m = n;
        while (m >= 2 && j > m) {
            j -= m;
            m >>= 1;
        }
        j += m;
    }

    // Butterflies, with the twiddle factor advanced by the trigonometric recurrence.
    int64_t mmax = 2;
    while (total > mmax) {
        const int64_t istep = 2 * mmax;
        const float angle = 6.2831855f / static_cast<float>(mmax);
        const double theta = sign * static_cast<double>(angle);
        const double wtemp = std::sin(0.5 * theta);
        const double wpr = -2.0 * wtemp * wtemp;
        const double wpi = std::sin(theta);
        double wr = 1.0;
        double wi = 0.0;
        for (int64_t m = 1; m < mmax; m += 2) {
            for (int64_t i = m; i <= total; i += istep) {
                const int64_t k = i + mmax;
                double* a = data + (i - 1);
                double* b = data + (k - 1);
                const double tempr = wr * b[0] - wi * b[1];
                const double tempi = wr * b[1] + wi * b[0];
                b[0] = a[0] - tempr;
                b[1] = a[1] - tempi;
                a[0] += tempr;
                a[1] += tempi;
            }
            const double oldWr = wr;
            wr = wr + (wr * wpr - wi * wpi);
            wi = wi + (wi * wpr + oldWr * wpi);
        }
        mmax = istep;
    }
}

void QDFFT::applyHannWindow(double* data, int32_t count)
{
    if (data == nullptr || count <= 0)
        return;
    const double* window = QDWaveforms::getInstance()->getTable(QDWaveforms::kHann, nullptr);
    const double step = static_cast<double>(QDWaveforms::kTableLength) / count;
    double position = 0.0;
    for (int32_t i = 0; i < count; ++i) {
        int32_t index = static_cast<int32_t>(position);
        // Rounding in the running sum can never step past the table's last entry.
        if (index > QDWaveforms::kTableLength - 1)
            index = QDWaveforms::kTableLength - 1;
        data[i] *= window[index];
        position += step;
    }
}

} // namespace quendra
