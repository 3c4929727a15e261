// A program that records a steady tone into a WAV capture until it is killed, so that tests can kill
// a capture at any moment as a crash would.
//
//   QDWavCaptureRecorder FILE RATE CHANNELS
//
// It hands blocks of 256 frames to the capture at the pace of real time, as an output device would,
// and after every block prints the frames handed over so far, so the test knows how much audio the
// capture had been given when it was killed.
#include "QDWavCapture.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace quendra;

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s FILE RATE CHANNELS\n", argv[0]);
        return 2;
    }
    const juce::File file(juce::String::fromUTF8(argv[1]));
    const double rate = std::atof(argv[2]);
    const int channels = std::atoi(argv[3]);
    QDWavCapture capture;
    if (!capture.start(file, rate, channels))
        return 1;
    constexpr int kBlockFrames = 256;
    std::vector<float> block(static_cast<size_t>(kBlockFrames * channels));
    int64_t frames = 0;
    const auto begin = std::chrono::steady_clock::now();
    for (;;) {
        for (int i = 0; i < kBlockFrames; ++i)
            for (int c = 0; c < channels; ++c)
                block[static_cast<size_t>(i * channels + c)] =
                    0.5f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * static_cast<double>(frames + i) / rate));
        capture.writeBlock(block.data(), channels, kBlockFrames);
        frames += kBlockFrames;
        std::printf("%lld\n", static_cast<long long>(frames));
        std::fflush(stdout);
        std::this_thread::sleep_until(begin + std::chrono::duration<double>(static_cast<double>(frames) / rate));
    }
}
