#include "QDStrangeAttractor.h"

#include "QDMath.h"
#include "QDPcmAnalyzer.h"

#include <algorithm>
#include <cmath>

namespace quendra {

namespace {

// The low 8 bits of a value truncated to a 32-bit integer (bad values give 0).
juce::uint8 lowByte(double value) { return static_cast<juce::uint8>(qdTruncToInt32(value) & 0xff); }

} // namespace

QDStrangeAttractor::QDStrangeAttractor() : QDDataAnimator(kIntervalMs) {}

void QDStrangeAttractor::resized()
{
    if (trace_.isNull()) {
        if (getWidth() > 0 && getHeight() > 0)
            trace_ = juce::Image(juce::Image::ARGB, getWidth(), getHeight(), true);
        return;
    }
    // The image keeps its first size; all of it is cleared, also where the new size does not reach.
    trace_.clear(trace_.getBounds());
}

void QDStrangeAttractor::pushData(const double* samples, uint32_t byteCount)
{
    if (trace_.isNull()) {
        repaint();
        return;
    }
    trace_.multiplyAllAlphas(0.999f);
    const auto count = static_cast<int32_t>(byteCount / 8);
    if (count > 0) {
        const double f = QDPcmAnalyzer::countZeroCrossings(samples, count) / static_cast<double>(count) * 5.0;
        const int32_t halfWidth = trace_.getWidth() / 2;
        const int32_t halfHeight = trace_.getHeight() / 2;
        // Points far outside the image are pulled in to a margin, so lines towards them keep their
        // place on the image without huge coordinates.
        const auto limit = [](int32_t v, int32_t size) { return std::clamp(v, -2 * size, 3 * size); };
        juce::Graphics g(trace_);
        bool havePrevious = false;
        int32_t previousX = 0;
        int32_t previousY = 0;
        for (int32_t i = 0; i < count; ++i) {
            const double x = samples[i];
            const double y = samples[count - 1 - i];
            if (std::isnan(x) || std::isnan(y))
                continue;
            const int32_t X = qdTruncToInt32((x + 1.0) * halfWidth);
            const int32_t Y = qdTruncToInt32((y + 1.0) * halfHeight);
            const juce::Colour colour(lowByte(phases_[0] * f), lowByte(phases_[1] * f), lowByte(phases_[2]));
            phases_[0] += X * qdSingle(0.00001f) + f * 0.0001;
            phases_[1] += Y * qdSingle(0.00001f) - f * 0.0001 + x * 0.01;
            phases_[2] += f * 0.001;
            for (double& phase : phases_)
                if (!std::isfinite(phase))
                    phase = 0.5;
            if (havePrevious && previousX >= 0) {
                g.setColour(colour);
                g.drawLine(static_cast<float>(limit(previousX, trace_.getWidth())),
                           static_cast<float>(limit(previousY, trace_.getHeight())),
                           static_cast<float>(limit(X, trace_.getWidth())),
                           static_cast<float>(limit(Y, trace_.getHeight())), 0.25f);
            }
            havePrevious = true;
            previousX = X;
            previousY = Y;
        }
    }
    repaint();
}

void QDStrangeAttractor::paint(juce::Graphics& g)
{
    if (trace_.isValid())
        g.drawImageAt(trace_, 0, 0);
}

} // namespace quendra
