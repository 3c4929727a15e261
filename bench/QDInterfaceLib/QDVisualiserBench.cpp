// The audio thread's cost of feeding a visualiser: one 256-sample block of 64-bit reals pushed into
// each view's ring (the time column reads ns per block; items are samples, so items/s gives the rate
// per sample), and the same push through the link the audio side holds. The ring is emptied as the
// view's timer would, without a copy, whenever the next block would not fit, so every push copies
// the whole block; that cheap drain is included.
#include "QDDataAnimatorLink.h"
#include "QDPLLWaveformDisplay.h"
#include "QDSpectrogram3d.h"
#include "QDSpectrogramDisplay.h"
#include "QDSpectrumDisplay.h"
#include "QDStrangeAttractor.h"
#include "QDWaveformDisplay.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace quendra;

namespace {

constexpr int kBlock = 256;
constexpr int32_t kBlockBytes = kBlock * static_cast<int32_t>(sizeof(double));

std::vector<double> testBlock()
{
    std::vector<double> block(kBlock);
    for (int i = 0; i < kBlock; ++i)
        block[static_cast<size_t>(i)] = 0.5 * std::sin(0.1 * i);
    return block;
}

void drainWhenFull(QDDataAnimatorFeed& feed)
{
    if (feed.getCapacity() - feed.getReadableBytes() >= kBlockBytes)
        return;
    int32_t bytes = 0;
    do {
        feed.beginRead(bytes);
        feed.finishRead(bytes);
    } while (bytes > 0);
}

template <typename View>
std::unique_ptr<QDDataAnimator> makeView()
{
    if constexpr (std::is_same_v<View, QDSpectrogramDisplay>)
        return std::make_unique<View>(2, juce::Rectangle<int>(0, 0, 140, 65));
    else
        return std::make_unique<View>();
}

template <typename View>
void BM_PushBlockIntoView(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    auto view = makeView<View>();
    view->setBufferSize(true);
    view->getFeed().setRunning(true); // the timer stays off: the benchmark drains the ring itself
    const auto block = testBlock();
    for (auto _ : state) {
        drainWhenFull(view->getFeed());
        view->writeData(block.data(), kBlockBytes);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    view->setBufferSize(false);
}

void BM_PushBlockThroughLink(benchmark::State& state)
{
    QDDataAnimatorFeed feed(QDDataAnimatorFeed::capacityForInterval(100));
    feed.setBufferSize(true);
    feed.setRunning(true);
    QDDataAnimatorLink link;
    link.attach(&feed);
    const auto block = testBlock();
    for (auto _ : state) {
        drainWhenFull(feed);
        link.writeData(block.data(), kBlockBytes);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

} // namespace

BENCHMARK_TEMPLATE(BM_PushBlockIntoView, QDWaveformDisplay);
BENCHMARK_TEMPLATE(BM_PushBlockIntoView, QDPLLWaveformDisplay);
BENCHMARK_TEMPLATE(BM_PushBlockIntoView, QDStrangeAttractor);
BENCHMARK_TEMPLATE(BM_PushBlockIntoView, QDSpectrumDisplay);
BENCHMARK_TEMPLATE(BM_PushBlockIntoView, QDSpectrogramDisplay);
BENCHMARK_TEMPLATE(BM_PushBlockIntoView, QDSpectrogram3d);
BENCHMARK(BM_PushBlockThroughLink);
