// Building an execution plan, and handing a copy of it to another voice, for a layer of 64
// nodes and 150 routes (every node feeds the root; the extra routes make fan-outs and
// feedback cycles). Items are nodes planned, so the figures read as ns per node.
#include "QDNetwork.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

using namespace quendra;

namespace {

constexpr int32_t kNodes = 64;
constexpr int32_t kRoutes = 150;

std::unique_ptr<QDNetwork> makeLayer()
{
    auto network = std::make_unique<QDNetwork>(1);
    for (int32_t slot = 0; slot < kNodes; ++slot) {
        auto* node = new QDNetNode();
        node->setPortCount(QD_PORT_INPUT, 3);
        node->setPortCount(QD_PORT_OUTPUT, 2);
        network->addNode(0, node);
    }
    std::mt19937 random(64150);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    // A spanning tree towards the root in slot 0, then extra routes anywhere.
    for (int32_t slot = 1; slot < kNodes; ++slot) {
        int32_t destination = 0;
        int32_t port = 0;
        do {
            destination = uniform(0, slot - 1);
            port = uniform(0, 2);
        } while (network->findRouteToInput(0, destination, port) != nullptr);
        network->addRoute(0, slot, uniform(0, 1), destination, port, false);
    }
    while (network->getRouteCount(0) < kRoutes) {
        const int32_t destination = uniform(0, kNodes - 1);
        const int32_t port = uniform(0, 2);
        if (network->findRouteToInput(0, destination, port) == nullptr)
            network->addRoute(0, uniform(0, kNodes - 1), uniform(0, 1), destination, port, false);
    }
    return network;
}

void BM_BuildNetworkInfo(benchmark::State& state)
{
    auto network = makeLayer();
    for (auto _ : state) {
        QDSmartPtr<QDNetworkInfo> plan = network->buildNetworkInfo(0, 0);
        benchmark::DoNotOptimize(plan.get());
    }
    state.SetItemsProcessed(state.iterations() * kNodes);
    state.counters["planned"] = network->getNetworkInfo(0)->getNodeCount();
}
BENCHMARK(BM_BuildNetworkInfo);

void BM_SetNetworkInfo(benchmark::State& state)
{
    auto network = makeLayer();
    const QDSmartPtr<QDNetworkInfo> plan = network->buildNetworkInfo(0, 0);
    auto voice = makeLayer();
    for (auto _ : state) {
        voice->setNetworkInfo(0, plan);
        benchmark::DoNotOptimize(voice->getNetworkInfo(0).get());
    }
    state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_SetNetworkInfo);

} // namespace
