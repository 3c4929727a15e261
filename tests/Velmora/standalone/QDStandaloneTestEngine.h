// A render engine with one playing renderer of the reference synth (its one voice holds key 0 until a
// MIDI note retunes it; key 69 plays 440 Hz), in the standalone program's format (interleaved 32-bit float frames), for the device and capture tests; and the callbacks that
// wire it to the device manager the way the standalone main component does.
#pragma once

#include "QDAudioFormat.h"
#include "QDRenderEngine.h"
#include "QDRendererTestPatches.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace quendra::test {

class QDStandaloneTestEngine {
public:
    static constexpr int kMaxRecordedFrames = 1 << 20;

    QDStandaloneTestEngine(double rateHz, int outputChannels) : outputChannels_(outputChannels)
    {
        engine_.setActive(true);
        QDAudioFormat format;
        format.hostSampleRate = rateHz;
        format.engineSampleRate = rateHz;
        format.blockSize = 256;
        format.inputChannelCount = 2;
        format.outputChannelCount = outputChannels;
        format.inputLayout = format.outputLayout = QDAudioFormat::kInterleaved;
        format.inputSampleType = format.outputSampleType = QDAudioFormat::kFloat32;
        EXPECT_EQ(engine_.setAudioFormat(&format), 1);
        renderer_ = playReferenceSynth(engine_, outputChannels);
        recorded_.assign(kMaxRecordedFrames, 0.0);
    }

    // Adds a renderer of the reference synth to an active engine in that format, waits (rendering, as
    // a device would) until its patch is loaded, starts it and maps every MIDI key to it; answers its id.
    static int64_t playReferenceSynth(QDRenderEngine& engine, int outputChannels)
    {
        int64_t renderer = 0;
        EXPECT_EQ(engine.addRenderer(true, &renderer), 1);
        const QDSmartPtr<QDRiffPacker> patch = qdReferenceSynthPatch(engine.getAttributes());
        std::vector<uint8_t> bytes(static_cast<size_t>(patch->getPackedSize()));
        patch->pack(bytes.data(), true);
        std::atomic<int32_t> loaded{0};
        EXPECT_EQ(
            engine.loadPatchData(bytes.data(), static_cast<int32_t>(bytes.size()), renderer, 0.0, &onLoaded, &loaded),
            6);
        std::vector<float> scratch(static_cast<size_t>(256 * outputChannels));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (loaded.load() == 0 && std::chrono::steady_clock::now() < deadline) {
            int32_t frames = 0;
            engine.processAudio(scratch.data(), 256, &frames);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(loaded.load(), 1);
        EXPECT_EQ(engine.startPlaying(renderer), 6);
        EXPECT_EQ(engine.mapAllMidiKeys(0, renderer), 1);
        return renderer;
    }

    QDRenderEngine& engine() { return engine_; }
    int64_t renderer() const { return renderer_; }
    int outputChannels() const { return outputChannels_; }

    // Renders `frames` interleaved frames into `out` as the output thread does.
    void render(float* out, int frames)
    {
        int32_t given = 0;
        engine_.processAudio(out, frames, &given);
    }

    void noteOn(uint8_t key = 69)
    {
        const uint8_t message[] = {0x90, key, 100};
        engine_.processMidiData(message, 3);
    }

    // Device manager callbacks with this rig as user pointer: MIDI to the engine; output rendered (and
    // recorded when asked).
    static void midiCallback(void* user, const unsigned char* bytes, int, int count)
    {
        auto* self = static_cast<QDStandaloneTestEngine*>(user);
        self->midiBytes_.fetch_add(count);
        self->engine_.processMidiData(bytes, count);
    }
    static void outputCallback(void* user, float* out, int channels, int frames)
    {
        auto* self = static_cast<QDStandaloneTestEngine*>(user);
        self->render(out, frames);
        self->blocks_.fetch_add(1);
        if (!self->recording_.load())
            return;
        int64_t at = self->recordedFrames_.load();
        const int64_t wanted = self->wantedFrames_;
        for (int i = 0; i < frames && at < wanted; ++i, ++at)
            self->recorded_[static_cast<size_t>(at)] = out[static_cast<size_t>(i) * static_cast<size_t>(channels)];
        self->recordedFrames_.store(at);
        if (at >= wanted)
            self->recording_.store(false);
    }

    // Records the first channel of the next `count` frames the output callback renders (a device may
    // run much faster than real time, so the test asks for the stretch it measures).
    void recordNext(int64_t count)
    {
        wantedFrames_ = std::min<int64_t>(count, kMaxRecordedFrames);
        recordedFrames_.store(0);
        recording_.store(true);
    }
    bool isRecordingDone() const { return !recording_.load() && recordedFrames_.load() >= wantedFrames_; }
    int64_t outputBlocks() const { return blocks_.load(); }
    int32_t midiBytes() const { return midiBytes_.load(); }
    std::vector<double> recorded() const
    {
        return std::vector<double>(recorded_.begin(), recorded_.begin() + recordedFrames_.load());
    }

private:
    static void onLoaded(void* user, int64_t, int64_t, int64_t, int64_t, int32_t result)
    {
        static_cast<std::atomic<int32_t>*>(user)->store(result);
    }

    QDRenderEngine engine_;
    int64_t renderer_ = 0;
    int outputChannels_;
    std::vector<double> recorded_;
    int64_t wantedFrames_ = 0; // set before recording_ is raised
    std::atomic<bool> recording_{false};
    std::atomic<int64_t> recordedFrames_{0};
    std::atomic<int64_t> blocks_{0};
    std::atomic<int32_t> midiBytes_{0};
};

} // namespace quendra::test
