// The interface test fixture with a real render engine, for the patch view and patch editor tests:
// renderers, patches built in one committed edit through the engine's own calls, and audio pumped
// block by block into a stereo pair.
#pragma once

#include "QDInterfaceTest.h"
#include "QDLookAndFeel.h"
#include "QDRenderEngine.h"

#include <cstdint>
#include <vector>

namespace quendra::test {

// A route between two operators given by their positions in the build list.
struct Route {
    int from, fromPort, to, toPort;
};

class QDPatchEngineTest : public QDInterfaceTest {
protected:
    void SetUp() override
    {
        QDInterfaceTest::SetUp();
        juce::LookAndFeel::setDefaultLookAndFeel(&laf);
        engine.setActive(true);
    }
    void TearDown() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
        QDInterfaceTest::TearDown();
    }

    void pumpAudio(int blocks = 1)
    {
        float* channels[2] = {left.data(), right.data()};
        int32_t frames = 0;
        for (int i = 0; i < blocks; ++i)
            engine.processAudio(channels, 256, &frames);
    }

    int64_t newRenderer()
    {
        int64_t id = 0;
        EXPECT_EQ(engine.addRenderer(true, &id), QD_OK);
        return id;
    }

    // Builds the operators and routes in one committed edit; answers the operator ids in build order.
    // Operators that take several inputs (sum, product) are given two.
    std::vector<int64_t> build(int64_t renderer, const std::vector<int32_t>& types, const std::vector<Route>& routes)
    {
        constexpr int32_t kProductType = 8, kSumType = 10;
        EXPECT_EQ(engine.beginPatchEdit(renderer), QD_OK);
        std::vector<int64_t> ids;
        for (const int32_t type : types) {
            int64_t id = 0;
            EXPECT_EQ(engine.addOperator(renderer, type, nullptr, 0, &id), QD_OK) << type;
            if (type == kSumType || type == kProductType) {
                EXPECT_EQ(engine.setOperatorInputCount(renderer, id, 2), QD_OK);
            }
            ids.push_back(id);
        }
        for (const Route& r : routes)
            EXPECT_EQ(engine.addRoute(renderer, ids[r.from], r.fromPort, ids[r.to], r.toPort), QD_OK)
                << r.from << " -> " << r.to;
        EXPECT_EQ(engine.commitPatchEdit(renderer, 0.0, true), QD_OK);
        return ids;
    }

    QDLookAndFeel laf;
    QDRenderEngine engine;
    std::vector<float> left = std::vector<float>(256), right = std::vector<float>(256);
};

} // namespace quendra::test
