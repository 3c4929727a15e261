// Event hub throughput: obtain, post and deliver to a registered handler, per event.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "QDEvent.h"
#include "QDEventHandler.h"
#include "QDEventManager.h"

namespace {

class CountingHandler : public quendra::QDEventHandler {
public:
    CountingHandler() : quendra::QDEventHandler(nullptr) {}
    void reset() override {}
    int32_t handleEvent(quendra::QDEvent* event) override
    {
        sum += event->getIntArg(0);
        return 1;
    }
    void handleThreadMessage(int32_t) override {}
    int64_t sum = 0;
};

// range(0): events posted before each processEvents call; range(1): queue mode (3 ordered, 0 coalescing
// with a distinct target per event).
void BM_EventPostToDelivery(benchmark::State& state)
{
    const auto batch = static_cast<int32_t>(state.range(0));
    const auto mode = static_cast<int32_t>(state.range(1));
    quendra::QDEventManager hub;
    hub.addCategory(4);
    CountingHandler handler;
    hub.addHandler(&handler);
    hub.setActive(true);
    for (auto _ : state) {
        for (int32_t i = 0; i < batch; ++i) {
            quendra::QDEvent* event = hub.obtainEvent();
            event->setQueueMode(mode);
            event->setTargetId(mode == 3 ? 0 : 100000 + i);
            event->setType(1);
            event->setIntArg(0, i);
            hub.postEvents(4, 1, &event);
        }
        hub.processEvents(4, false);
    }
    benchmark::DoNotOptimize(handler.sum);
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_EventPostToDelivery)->Args({1, 3})->Args({64, 3})->Args({64, 0});

} // namespace
