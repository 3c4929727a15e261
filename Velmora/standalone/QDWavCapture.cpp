#include "QDWavCapture.h"

#include "QDWavAppendWriter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace quendra {

namespace {
constexpr int kFifoFrames = 1 << 17; // about 3 s at 44.1 kHz before blocks are dropped
}

QDWavCapture::QDWavCapture() { diskThread_.startThread(); }

QDWavCapture::~QDWavCapture()
{
    stop();
    diskThread_.stopThread(4000);
}

float QDWavCapture::toCaptureSample(float sample)
{
    if (std::isnan(sample))
        return 0.0f;
    return std::clamp(sample, -1.0f, 1.0f);
}

int16_t QDWavCapture::toStoredSample(float sample)
{
    // x times 2^31 truncated to 32 bits; the 16-bit file keeps its upper half. Full scale (1.0 and
    // above) stores the largest value.
    const double scaled = std::trunc(static_cast<double>(toCaptureSample(sample)) * 2147483648.0);
    const double word = std::min(scaled, 2147483647.0);
    return static_cast<int16_t>(std::floor(word / 65536.0));
}

float QDWavCapture::carrierOf(int16_t stored)
{
    // The framework turns a float into round(x * (2^31 - 1)) and the 16-bit writer keeps the upper
    // half: the middle of the stored value's range of 65536 words lands on it whatever the rounding
    // of the float (at most 128 words off).
    return static_cast<float>((stored * 65536.0 + 32768.0) / 2147483647.0);
}

bool QDWavCapture::start(const juce::File& chosen, double sampleRateHz, int channelCount)
{
    stop();
    captureFile_ = juce::File();
    // An existing file is replaced under its own name; only a new name without extension gets ".wav".
    juce::File file = chosen;
    if (file.exists()) {
        if (!file.deleteFile())
            return false;
    } else if (file.getFileExtension().isEmpty()) {
        file = file.withFileExtension(".wav");
    }
    if (!file.create())
        return false;
    captureFile_ = file;
    return append(sampleRateHz, channelCount);
}

bool QDWavCapture::append(double sampleRateHz, int channelCount)
{
    stop();
    if (captureFile_ == juce::File() || channelCount < 1 || channelCount > kMaxChannels)
        return false;
    std::unique_ptr<QDWavAppendWriter> writer = QDWavAppendWriter::open(captureFile_, sampleRateHz, channelCount);
    if (writer == nullptr)
        return false;
    writerChannels_.store(channelCount);
    writer_.store(new juce::AudioFormatWriter::ThreadedWriter(writer.release(), diskThread_, kFifoFrames));
    return true;
}

void QDWavCapture::stop()
{
    juce::AudioFormatWriter::ThreadedWriter* retired = writer_.exchange(nullptr);
    if (retired == nullptr)
        return;
    while (busy_.load() != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    delete retired; // writes what the FIFO holds, then the writer patches the file's sizes
}

void QDWavCapture::writeBlock(const float* interleaved, int channelCount, int frameCount)
{
    busy_.fetch_add(1);
    juce::AudioFormatWriter::ThreadedWriter* writer = writer_.load();
    if (writer != nullptr && interleaved != nullptr && channelCount > 0 && frameCount > 0) {
        const int channels = writerChannels_.load();
        const float* rows[kMaxChannels + 1] = {};
        for (int c = 0; c < channels; ++c)
            rows[c] = scratch_[c];
        for (int done = 0; done < frameCount;) {
            const int n = std::min(frameCount - done, kScratchFrames);
            const float* frame = interleaved + static_cast<size_t>(done) * static_cast<size_t>(channelCount);
            for (int c = 0; c < channels; ++c) {
                float* row = scratch_[c];
                if (c < channelCount) {
                    for (int i = 0; i < n; ++i)
                        row[i] =
                            carrierOf(toStoredSample(frame[static_cast<size_t>(i) * static_cast<size_t>(channelCount)
                                                           + static_cast<size_t>(c)]));
                } else {
                    std::fill(row, row + n, 0.0f);
                }
            }
            if (!writer->write(rows, n))
                droppedFrames_.fetch_add(n);
            done += n;
        }
    }
    busy_.fetch_sub(1);
}

} // namespace quendra
