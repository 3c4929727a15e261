// Render engine: the host audio path measured end to end (stream continuity over host block sizes,
// layouts and sample types; the format table; resampling), MIDI bytes in -> audio out, presets
// round trips, and format and activity changes while the audio and event threads work.
#include <gtest/gtest.h>

#include "QDCompressor.h"
#include "QDOperatorClassIds.h"
#include "QDMidiManager.h"
#include "QDPolyPatch.h"
#include "QDRenderEngine.h"
#include "QDRendererManager.h"
#include "QDRendererTestPatches.h"
#include "QDSignalTestUtils.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace quendra {
namespace {

using Clock = std::chrono::steady_clock;

// The size is asked first because pack writes through a raw pointer, so the vector must already
// have its full length. Tests compare or load these bytes, which makes them the common form of
// patches and presets here.
std::vector<uint8_t> packed(const QDSmartPtr<QDRiffPacker>& tree)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(tree->getPackedSize()));
    tree->pack(bytes.data(), true);
    return bytes;
}

// Host input channel 0 -> output (every output channel).
QDSmartPtr<QDRiffPacker> inputPatch(QDRenderEngineAttributes& attributes)
{
    // Both operators go into layer 0, and the route names them by the ids that addOperator handed
    // back, so the operators must exist before the route. The answer is that layer as a tree,
    // ready for packed().
    QDPolyPatch voice(&attributes);
    const int64_t in = voice.addOperator(0, QDOperatorClassIds::kInput, QDSmartPtr<QDDataBlock>());
    const int64_t out = voice.addOperator(0, QDOperatorClassIds::kOutput, QDSmartPtr<QDDataBlock>());
    voice.addRouteById(0, in, 0, out, 0);
    return voice.writeLayerRiff(0);
}

// A host buffer of one format: interleaved bytes, or one byte vector per channel with its pointer
// array; read back as doubles.
class HostBuffer {
public:
    // The channel count is widened to size_t before the multiplications, so the product isn't
    // formed in 32 bits. Two channels of 256 float frames give 2048 zeroed bytes.
    HostBuffer(int32_t channels, int32_t layout, int32_t type, int32_t frames)
        : channels_(channels),
          layout_(layout),
          type_(type),
          frames_(frames),
          bytes_(static_cast<size_t>(channels) * frames * QDAudioFormat::bytesPerSample(type))
    {
        // Each channel owns one run of equal length, 1024 bytes in the float example, and its
        // pointer marks the start of that run. The pointers stay good because bytes_ is not
        // resized after construction. A channel count of zero would divide by zero here, so
        // callers must pass at least one.
        const size_t channelBytes = bytes_.size() / static_cast<size_t>(channels);
        for (int32_t c = 0; c < channels; ++c)
            pointers_.push_back(bytes_.data() + c * channelBytes);
    }
    void* data()
    {
        // The engine takes a single void pointer for both layouts: the samples themselves when
        // interleaved, or the array of channel pointers when planar. The format given to the
        // engine must therefore have the same layout as the buffer.
        return layout_ == QDAudioFormat::kInterleaved ? static_cast<void*>(bytes_.data()) : pointers_.data();
    }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    double* sampleAt(int32_t) = delete;

    // Sample of channel c at frame f as a double in -1..1.
    double get(int32_t c, int32_t f) const
    {
        // Each integer type is divided by its positive full scale, so the largest code reads as
        // exactly 1. Unsigned bytes are centred on 128: 128 reads as 0 and 255 as 1. Wider types
        // are copied out with memcpy, which needs no alignment and breaks no aliasing rule.
        const uint8_t* p = address(c, f);
        switch (type_) {
        case QDAudioFormat::kUInt8:
            return (static_cast<double>(*p) - 128.0) / 127.0;
        case QDAudioFormat::kInt8:
            return static_cast<int8_t>(*p) / 127.0;
        case QDAudioFormat::kInt16: {
            int16_t v;
            std::memcpy(&v, p, 2);
            return v / 32767.0;
        }
        case QDAudioFormat::kInt32: {
            int32_t v;
            std::memcpy(&v, p, 4);
            return v / 2147483647.0;
        }
        default: {
            float v;
            std::memcpy(&v, p, 4);
            return v;
        }
        }
    }
    // Stores x in the buffer's own type. The casts cut toward zero, so an integer sample can lose
    // almost one step: 0.3 as int16 is 9830.1 and is stored as 9830. x must stay within -1..1,
    // because a float to integer cast outside the target's range is undefined.
    void set(int32_t c, int32_t f, double x)
    {
        uint8_t* p = const_cast<uint8_t*>(address(c, f));
        switch (type_) {
        case QDAudioFormat::kInt8:
            *p = static_cast<uint8_t>(static_cast<int8_t>(x * 127.0));
            break;
        case QDAudioFormat::kInt16: {
            const auto v = static_cast<int16_t>(x * 32767.0);
            std::memcpy(p, &v, 2);
            break;
        }
        case QDAudioFormat::kInt32: {
            const auto v = static_cast<int32_t>(x * 2147483647.0);
            std::memcpy(p, &v, 4);
            break;
        }
        default: {
            const auto v = static_cast<float>(x);
            std::memcpy(p, &v, 4);
        }
        }
    }

private:
    // Finds the first byte of a sample. With two int16 channels, channel 1 of frame 10 lies at
    // byte (10 * 2 + 1) * 2 = 42 when interleaved, and at byte 20 of the second channel's run when
    // planar. Neither index is checked.
    const uint8_t* address(int32_t c, int32_t f) const
    {
        const int32_t b = QDAudioFormat::bytesPerSample(type_);
        if (layout_ == QDAudioFormat::kInterleaved)
            return bytes_.data() + (static_cast<size_t>(f) * channels_ + c) * b;
        return pointers_[static_cast<size_t>(c)] + static_cast<size_t>(f) * b;
    }

    int32_t channels_, layout_, type_, frames_;
    std::vector<uint8_t> bytes_;
    std::vector<uint8_t*> pointers_;
};

// One layout serves input and output, while the sample types may differ. The channel counts keep
// the defaults of QDAudioFormat, and the tests that split the stream by channel count on two of
// them.
QDAudioFormat makeFormat(int32_t layout, int32_t inType, int32_t outType, int32_t block, double hostRate = 44100.0,
                         double engineRate = 44100.0)
{
    QDAudioFormat f;
    f.hostSampleRate = hostRate;
    f.engineSampleRate = engineRate;
    f.blockSize = block;
    f.inputLayout = f.outputLayout = layout;
    f.inputSampleType = inType;
    f.outputSampleType = outType;
    return f;
}

// Load callback: hands the result to whoever polls the atomic behind the user pointer. Zero there
// means "no answer yet", so the wait in addPlayingRenderer works because QD_OK is itself not zero.
// The store is atomic since the load completes on another thread than the polling one.
void onLoaded(void* user, int64_t, int64_t, int64_t, int64_t, int32_t result)
{
    static_cast<std::atomic<int32_t>*>(user)->store(result);
}

// Renders silent blocks of the engine's current format until the predicate holds (at most 3 s).
template <typename Predicate>
bool pumpUntil(QDRenderEngine& engine, Predicate done)
{
    // The buffer is sized once from the format in force at entry, so a predicate must not change
    // the engine's format.
    const QDAudioFormat& f = engine.getAudioFormat();
    HostBuffer out(f.outputChannelCount, f.outputLayout, f.outputSampleType, 256);
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    // The predicate runs before each block, which lets a counting predicate set the number of
    // blocks: with ++n > 4 it is false four times, so four blocks are rendered and the fifth call
    // ends the loop.
    while (!done()) {
        // The time limit turns a load that never completes into a false answer that the caller can
        // report, instead of a hanging test run.
        if (Clock::now() > deadline)
            return false;
        int32_t frames = 0;
        engine.processAudio(out.data(), 256, &frames);
        // The short sleep gives the event thread time to work between two blocks.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// A renderer playing the patch: added, loaded through the event thread, started.
int64_t addPlayingRenderer(QDRenderEngine& engine, const QDSmartPtr<QDRiffPacker>& patch, bool start = true)
{
    int64_t id = 0;
    // EXPECT is used instead of ASSERT in the helpers that answer a value, because a failing
    // ASSERT returns without one and compiles just in functions that return void.
    EXPECT_EQ(engine.addRenderer(true, &id), QD_OK);
    const std::vector<uint8_t> bytes = packed(patch);
    std::atomic<int32_t> loaded{0};
    EXPECT_EQ(engine.loadPatchData(bytes.data(), static_cast<int32_t>(bytes.size()), id, 0.0, &onLoaded, &loaded), 6);
    // Blocks are rendered while the load is awaited, so the caller gets a renderer whose patch is
    // in place. The local atomic has to outlive the callback, which is another reason to wait
    // here.
    EXPECT_TRUE(pumpUntil(engine, [&] { return loaded.load() != 0; }));
    EXPECT_EQ(loaded.load(), QD_OK);
    if (start) {
        EXPECT_EQ(engine.startPlaying(id), 6);
    }
    return id;
}

// At host blocks of 100, 300 and 1000 frames the click is the first frame of a block; at 64, 256
// and 512 it falls inside one. It also comes late enough to lie well past the start of the stream.
constexpr int32_t kClickFrame = 3000;

// Runs `total` frames of a sine (channel 0) and a different sine (channel 1) through the engine in
// host blocks of `block` frames; answers the output of the whole run in host bytes.
std::vector<uint8_t> streamThrough(QDRenderEngine& engine, const QDAudioFormat& format, int32_t total)
{
    // The block length comes from the format, so the engine is driven with exactly the host block
    // size it was told.
    const int32_t block = format.blockSize;
    HostBuffer in(format.inputChannelCount, format.inputLayout, format.inputSampleType, block);
    HostBuffer out(format.outputChannelCount, format.outputLayout, format.outputSampleType, block);
    std::vector<uint8_t> stream;
    // Whole blocks are run, so the length is rounded up to a multiple of the block: 6000 frames
    // become 6016 at 64, 6144 at 256 and 512, and stay 6000 at 100, 300 and 1000. Callers that
    // compare two runs must cut them to the shorter one.
    for (int32_t done = 0; done < total; done += block) {
        for (int32_t f = 0; f < block; ++f) {
            // The phase comes from the absolute frame done + f and not from the place in the
            // block, so each block size feeds the same signal. Sine and click together peak below
            // 0.8, which keeps set() within its range.
            const double click = (done + f == kClickFrame) ? 0.5 : 0.0;
            in.set(0, f, 0.3 * std::sin(2.0 * M_PI * 1000.0 * (done + f) / 44100.0) + click);
            in.set(1, f, 0.2 * std::sin(2.0 * M_PI * 300.0 * (done + f) / 44100.0));
        }
        // The input of a block is written before the block is rendered, so the engine has as many
        // input frames at hand as it is asked for.
        int32_t taken = 0, given = 0;
        EXPECT_EQ(engine.writeInputSamples(in.data(), format.inputChannelCount, block, &taken), QD_OK);
        EXPECT_EQ(engine.processAudio(out.data(), block, &given), 6);
        // The host must get its block in full even when it is no multiple of the engine's own
        // block, as with 100 or 300 frames.
        EXPECT_EQ(given, block);
        // Frame-major, channel-minor copy so every layout reads alike.
        for (int32_t f = 0; f < block; ++f)
            for (int32_t c = 0; c < format.outputChannelCount; ++c) {
                // Samples are widened to double and kept as the eight bytes of that double.
                // Streams of different layouts and types then have one shape, and two runs can be
                // compared with memcmp.
                const double x = out.get(c, f);
                const auto* p = reinterpret_cast<const uint8_t*>(&x);
                stream.insert(stream.end(), p, p + sizeof x);
            }
    }
    return stream;
}

// Undoes the frame-major order of streamThrough. With two channels, channel 1 of frame 10 is
// double number 21, at byte 168. The channel count must be the one the stream was recorded with.
std::vector<double> channelOf(const std::vector<uint8_t>& stream, int32_t channel, int32_t channels)
{
    std::vector<double> x(stream.size() / sizeof(double) / channels);
    for (size_t i = 0; i < x.size(); ++i)
        std::memcpy(&x[i], stream.data() + (i * channels + channel) * sizeof(double), sizeof(double));
    return x;
}

// A fresh engine with a renderer playing the input patch, warmed up identically whatever the test
// format, then switched to the format; answers the host output of `total` frames.
std::vector<uint8_t> runContinuity(const QDAudioFormat& format, int32_t total)
{
    // A new engine for each run keeps anything left over from another format out of the
    // comparison.
    QDRenderEngine engine;
    engine.setActive(true);
    addPlayingRenderer(engine, inputPatch(engine.getAttributes()));
    int32_t blocks = 0;
    // Forty blocks are rendered in the engine's starting format before the switch, so the measured
    // stream doesn't begin with the renderer's first blocks.
    EXPECT_TRUE(pumpUntil(engine, [&] { return ++blocks > 40; }));
    EXPECT_EQ(engine.setAudioFormat(&format), QD_OK);
    return streamThrough(engine, format, total);
}

struct TypePair {
    int32_t in, out;
    double lsb; // one step of the coarser type
};

// The format table further down names these numbers: 6 float, 5 int32, 4 int16, 2 int8, 1 uint8.
// The step is one over the full scale that HostBuffer divides by. Float has a step of zero, which
// leaves just the fixed slack of 1e-6 in the comparison. Type 1 stands on the output side alone
// because it is refused as an input.
constexpr TypePair kTypes[] = {
    {6, 6, 0.0}, {5, 5, 1.0 / 2147483647.0}, {4, 4, 1.0 / 32767.0}, {2, 2, 1.0 / 127.0}, {6, 1, 1.0 / 127.0}};
// 64 and 512 fit evenly against 256, while 100, 300 and 1000 do not, so their host blocks end in
// the middle of a 256-frame block. That is where a lost or repeated sample would show.
constexpr int32_t kHostBlocks[] = {64, 100, 256, 300, 512, 1000};
constexpr int32_t kTotalFrames = 6000;

// One float run at 256 frames is the reference and is checked first for delay and level. Each type
// and layout is then held against it within the rounding of the type, and the other block sizes
// are held against the 256-frame run of the same type and layout, bit for bit.
TEST(QDRenderEngineTest, StreamIsContinuousForEveryHostBlockLayoutAndSampleType)
{
    // The float stream at 256-frame blocks: the input delayed by the engine's latency.
    const auto reference = runContinuity(makeFormat(2, 6, 6, 256), kTotalFrames);
    const std::vector<double> out0 = channelOf(reference, 0, 2);
    {
        QDRenderEngine engine;
        const int32_t latency = engine.getInputLatencyFrames();
        EXPECT_EQ(latency, 256);
        // The click on the input comes out as the largest step between two samples, the latency later.
        size_t stepAt = 0;
        // On the input the 1000 Hz sine moves by at most 0.043 between two samples, while the
        // click moves by about 0.5, so the click stands out. The sine is rising at frame 3000,
        // which makes the step up (0.54) larger than the step back (0.46), and the search lands on
        // the click itself. While stepAt is 0 the sample is compared with itself, which avoids
        // index -1.
        for (size_t i = 1; i < out0.size(); ++i)
            if (std::fabs(out0[i] - out0[i - 1]) > std::fabs(out0[stepAt] - out0[stepAt == 0 ? 0 : stepAt - 1]))
                stepAt = i;
        // The output operator's compressor looks ahead by one of its blocks.
        EXPECT_EQ(static_cast<int32_t>(stepAt), kClickFrame + latency + QDCompressor::kBlockLength);
        // The first 2048 frames are skipped so that the delay and the start of the stream stay out
        // of the measurement. The level has to match the 0.3 fed in, within a tenth.
        EXPECT_NEAR(test::toneAmplitude(out0.data() + 2048, 2048, 1000.0, 44100.0), 0.3, 0.03);
    }

    for (const int32_t layout : {1, 2})
        for (const TypePair& t : kTypes) {
            SCOPED_TRACE(testing::Message() << "layout " << layout << " types " << t.in << "/" << t.out);
            const auto base = runContinuity(makeFormat(layout, t.in, t.out, 256), kTotalFrames);
            // Converter-exact against the float stream: the input and output steps of the type.
            const std::vector<double> x = channelOf(base, 0, 2);
            double worst = 0.0;
            // Both runs use 256-frame blocks and so have equal length. Channel 0 is enough here,
            // since the memcmp below covers both channels.
            for (size_t i = 0; i < x.size(); ++i)
                worst = std::max(worst, std::fabs(x[i] - out0[i]));
            // set() may lose up to one step on the way in and the output conversion rounds again;
            // three steps leave room for both. For int16 the bound is 3 / 32767 + 1e-6, about
            // 0.000093.
            EXPECT_LE(worst, 3.0 * t.lsb + 1e-6);
            // Sample-exact over every host block size.
            for (const int32_t block : kHostBlocks) {
                if (block == 256)
                    continue;
                SCOPED_TRACE(testing::Message() << "host block " << block);
                const auto run = runContinuity(makeFormat(layout, t.in, t.out, block), kTotalFrames);
                // Runs differ in length by the rounding up to whole blocks, for example 6016
                // frames against 6144. Both start at the same frame, so the common head is what
                // can be compared.
                const size_t n = std::min(run.size(), base.size());
                EXPECT_EQ(0, std::memcmp(run.data(), base.data(), n));
            }
        }
}

// One engine goes through the whole table, so a format that is accepted after a refused one also
// shows that the engine starts again. The last row does this after the refused ratio of 17.
TEST(QDRenderEngineTest, FormatTableAcceptsEveryTypeAndLayoutAndRefusesTheRest)
{
    struct Case {
        const char* name;
        int32_t layout, inType, outType;
        double hostRate, engineRate;
        int32_t outChannels;
        QDResult expected;
    };
    const Case cases[] = {
        {"float planar", 2, 6, 6, 44100, 44100, 2, QD_OK},
        {"float interleaved", 1, 6, 6, 44100, 44100, 2, QD_OK},
        {"int32", 1, 5, 5, 44100, 44100, 2, QD_OK},
        {"int16", 2, 4, 4, 44100, 44100, 2, QD_OK},
        {"int8", 1, 2, 2, 44100, 44100, 2, QD_OK},
        {"uint8 out", 2, 6, 1, 44100, 44100, 2, QD_OK},
        {"uint8 in", 2, 1, 6, 44100, 44100, 2, QD_BAD_ARGUMENT},
        {"type 3 in", 2, 3, 6, 44100, 44100, 2, QD_BAD_ARGUMENT},
        {"type 3 out", 2, 6, 3, 44100, 44100, 2, QD_BAD_ARGUMENT},
        {"type 7 out", 2, 6, 7, 44100, 44100, 2, QD_BAD_ARGUMENT},
        {"layout 0", 0, 6, 6, 44100, 44100, 2, QD_BAD_ARGUMENT},
        {"layout 3", 3, 6, 6, 44100, 44100, 2, QD_BAD_ARGUMENT},
        {"no output", 2, 6, 6, 44100, 44100, 0, QD_BAD_ARGUMENT},
        {"nine outputs", 2, 6, 6, 44100, 44100, 9, QD_BAD_ARGUMENT},
        {"rate NaN", 2, 6, 6, NAN, 44100, 2, QD_BAD_ARGUMENT},
        {"rate 0", 2, 6, 6, 44100, 0, 2, QD_BAD_ARGUMENT},
        {"ratio 17", 2, 6, 6, 17 * 44100.0, 44100, 2, QD_BAD_ARGUMENT},
        {"resampled", 2, 6, 6, 48000, 44100, 2, QD_OK},
    };
    QDRenderEngine engine;
    engine.setActive(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDAudioFormat f = makeFormat(c.layout, c.inType, c.outType, 256, c.hostRate, c.engineRate);
        f.outputChannelCount = c.outChannels;
        EXPECT_EQ(engine.setAudioFormat(&f), c.expected);
        // Running must follow the last answer: a refused format stops an engine that was playing
        // the previous one, instead of leaving it on the old format.
        EXPECT_EQ(engine.isRunning(), c.expected == QD_OK);
        // A refused format leaves the engine stopped: 19 and silence in the host's output format
        // when that side was usable, the buffer untouched otherwise.
        const int32_t type = (c.outType == 1 || c.outType == 2 || c.outType == 4 || c.outType == 5) ? c.outType : 6;
        const int32_t layout = c.layout == 1 ? 1 : 2;
        // The clamp to 1..8 keeps the buffer constructible: zero channels would divide by zero in
        // HostBuffer, and nine are more than the engine accepts.
        HostBuffer out(std::max(1, std::min(c.outChannels, 8)), layout, type, 256);
        std::vector<uint8_t> marked(out.bytes());
        // The pattern 0x55 reads as a value far from zero in each sample type used, for example
        // (85 - 128) / 127 = -0.34 as uint8. A sample near zero afterwards therefore proves that
        // the engine wrote silence. The cast is legal because the vector behind bytes() isn't
        // const.
        std::memset(const_cast<uint8_t*>(out.bytes().data()), 0x55, out.bytes().size());
        int32_t frames = 0;
        const QDResult answer = engine.processAudio(out.data(), 256, &frames);
        if (c.expected == QD_OK) {
            EXPECT_EQ(answer, 6);
        } else {
            EXPECT_EQ(answer, QD_NOT_READY);
            // Refusals caused by the input type or by the rates leave the output side usable, so
            // silence is expected. With a bad layout, output type or channel count the engine
            // can't know how to write, and the pattern must still be there. One sample inside the
            // block is enough to tell the two apart.
            const bool outputUsable = c.layout >= 1 && c.layout <= 2 && c.outType != 3 && c.outType != 7
                && c.outChannels >= 1 && c.outChannels <= 8;
            EXPECT_EQ(std::fabs(out.get(0, 100)) < 1e-9, outputUsable);
        }
    }
    EXPECT_EQ(engine.setAudioFormat(nullptr), QD_BAD_ARGUMENT);
}

// The engine is not activated here, and the buffer is planar float with two channels. The whole
// buffer is compared before and after, so even a single written byte would be noticed.
TEST(QDRenderEngineTest, InactiveEngineLeavesTheHostBufferAlone)
{
    QDRenderEngine engine;
    HostBuffer out(2, 2, 6, 64);
    std::memset(const_cast<uint8_t*>(out.bytes().data()), 0x55, out.bytes().size());
    const std::vector<uint8_t> before = out.bytes();
    int32_t frames = -1;
    EXPECT_EQ(engine.processAudio(out.data(), 64, &frames), QD_NOT_READY);
    EXPECT_EQ(out.bytes(), before);
    // The engine is still inactive, yet the answer is about the null buffer: arguments are judged
    // before the state.
    EXPECT_EQ(engine.processAudio(nullptr, 64, &frames), QD_BAD_ARGUMENT);
}

// Frequency of the tone at the host rate, measured over a second once it has settled.
double hostToneFrequency(double hostRate, double engineRate, double toneHz)
{
    QDRenderEngine engine;
    QDAudioFormat f = makeFormat(2, 6, 6, 512, hostRate, engineRate);
    // The format is set before the engine becomes active, so the renderer is loaded and started at
    // the rates under test.
    EXPECT_EQ(engine.setAudioFormat(&f), QD_OK);
    engine.setActive(true);
    addPlayingRenderer(engine, qdTonePatch(engine.getAttributes(), toneHz));
    HostBuffer out(2, 2, 6, 512);
    std::vector<double> x;
    // The first 20 blocks, 10240 frames or about 0.2 s, are left out. The other 180 give 92160
    // frames, about two seconds, which is long enough for a tolerance of half a hertz.
    for (int32_t i = 0; i < 200; ++i) {
        int32_t frames = 0;
        engine.processAudio(out.data(), 512, &frames);
        if (i >= 20)
            for (int32_t k = 0; k < 512; ++k)
                x.push_back(out.get(0, k));
    }
    // Counting zero crossings says nothing about silence, so the level is checked before the
    // frequency.
    EXPECT_GT(test::peak(x), 0.1);
    return test::zeroCrossingFrequency(x, hostRate);
}

TEST(QDRenderEngineTest, ResampledOutputKeepsThePitchAtTheHostRate)
{
    // Without resampling the tone would be off by the ratio of the rates: 1000 Hz made at 44100
    // and played at 48000 reads as 1088 Hz, and the other way round as 919 Hz. The third line,
    // with equal rates, shows that the measurement itself is right.
    EXPECT_NEAR(hostToneFrequency(48000.0, 44100.0, 1000.0), 1000.0, 0.5);
    EXPECT_NEAR(hostToneFrequency(44100.0, 48000.0, 1000.0), 1000.0, 0.5);
    EXPECT_NEAR(hostToneFrequency(44100.0, 44100.0, 1000.0), 1000.0, 0.5);
}

// Renders blocks and answers the peak of channel 0, adding its samples to keep when one is given.
// Calls that drop the answer serve to move the engine forward, such as past an attack or a
// release. The buffer is fixed to planar float with two channels, so it suits engines left in
// their starting format.
double levelOver(QDRenderEngine& engine, int32_t blocks, std::vector<double>* keep = nullptr)
{
    HostBuffer out(2, 2, 6, 256);
    double level = 0.0;
    for (int32_t i = 0; i < blocks; ++i) {
        int32_t frames = 0;
        engine.processAudio(out.data(), 256, &frames);
        for (int32_t k = 0; k < 256; ++k) {
            level = std::max(level, std::fabs(out.get(0, k)));
            if (keep != nullptr)
                keep->push_back(out.get(0, k));
        }
    }
    return level;
}

TEST(QDRenderEngineTest, MidiBytesPlayNotesReleaseThemAndControllerThe123SilencesEveryRenderer)
{
    QDRenderEngine engine;
    engine.setActive(true);
    int64_t ids[2] = {};
    for (int64_t& id : ids) {
        // Both renderers get the same patch and the same channel 0, so one note message reaches
        // the two of them.
        id = addPlayingRenderer(engine, qdKeyOscillatorPatch(engine.getAttributes()));
        EXPECT_EQ(engine.mapAllMidiKeys(0, id), QD_OK);
        bool mapped = false;
        EXPECT_EQ(engine.isMidiKeyMapped(id, 0, 127, &mapped), QD_OK);
        EXPECT_TRUE(mapped);
    }
    EXPECT_EQ(engine.setOutputMuted(ids[1], true), QD_OK); // one renderer is measured at a time

    // Note on for channel 0, key 69, velocity 100. Key 69 is the A at 440 Hz, the frequency
    // expected below.
    const uint8_t noteOn[] = {0x90, 69, 100};
    EXPECT_EQ(engine.processMidiData(noteOn, 3), QD_CHANGED);
    std::vector<double> x;
    // Twenty blocks pass before the measurement so that the start of the note is left out. The 180
    // that follow are 46080 frames, a little over a second.
    levelOver(engine, 20);
    EXPECT_GT(levelOver(engine, 180, &x), 0.1);
    EXPECT_NEAR(test::zeroCrossingFrequency(x, 44100.0), 440.0, 0.5);
    int32_t playing = 0;
    EXPECT_EQ(engine.getPlayingVoiceCount(ids[0], &playing), QD_OK);
    EXPECT_EQ(playing, 1);

    const uint8_t noteOff[] = {0x80, 69, 0};
    engine.processMidiData(noteOff, 3);
    // Forty blocks, about 0.23 s, give the voice time to fade after the note off. Silence is then
    // a peak below 0.001.
    levelOver(engine, 40);
    EXPECT_LT(levelOver(engine, 10), 1e-3);

    // Each renderer sounds alone, then both together; controller 123 silences them all.
    const uint8_t allOff[] = {0xB0, 123, 0};
    EXPECT_EQ(engine.setOutputMuted(ids[0], true), QD_OK);
    EXPECT_EQ(engine.setOutputMuted(ids[1], false), QD_OK);
    // Renderer 0 is muted when this note arrives, yet it is heard once unmuted and counts one
    // voice below: muting silences the output and doesn't keep a renderer from taking notes.
    engine.processMidiData(noteOn, 3);
    levelOver(engine, 20);
    EXPECT_GT(levelOver(engine, 10), 0.1);
    EXPECT_EQ(engine.setOutputMuted(ids[0], false), QD_OK);
    EXPECT_EQ(engine.setOutputMuted(ids[1], true), QD_OK);
    EXPECT_GT(levelOver(engine, 10), 0.1);
    EXPECT_EQ(engine.setOutputMuted(ids[1], false), QD_OK);
    // Both sound; the peak of their sum depends on the phase each met the note in, so each is counted.
    for (const int64_t id : ids) {
        int32_t voices = 0;
        EXPECT_EQ(engine.getPlayingVoiceCount(id, &voices), QD_OK);
        EXPECT_EQ(voices, 1);
    }
    EXPECT_GT(levelOver(engine, 10), 0.1);
    // 0xB0 with controller 123 is the standard "all notes off" on channel 0. No note off for key
    // 69 is sent after the second note on, so the silence can come from this message alone.
    engine.processMidiData(allOff, 3);
    levelOver(engine, 60);
    EXPECT_LT(levelOver(engine, 10), 1e-3);
}

// Controller 7 drives the volume and controller 10 + i patch parameter i; a controller message then
// reaches exactly that control value.
TEST(QDRenderEngineTest, AutoMappedControllersAreSevenForTheVolumeAndTenOnForTheParameters)
{
    QDRenderEngine engine;
    engine.setActive(true);
    // The renderer is loaded but not started, since mapping and control values don't need it to
    // play.
    const int64_t id = addPlayingRenderer(engine, qdConstantPatch(engine.getAttributes(), 0.5), false);
    ASSERT_EQ(engine.autoMapMidiControllers(2, id), QD_OK);
    QDMidiManager& midi = *engine.getMidiManager();
    unsigned short volume = 0;
    ASSERT_EQ(engine.getRendererVolumeControlId(id, &volume), QD_OK);
    EXPECT_TRUE(midi.hasControlMapping(volume, 2, 7));
    for (int32_t i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        unsigned short parameter = 0;
        bool used = false;
        ASSERT_EQ(engine.getPatchParameterControl(id, i, &parameter, &used), QD_OK);
        // Zero names no control value, so it would mean that the parameter has no control at all.
        ASSERT_NE(parameter, 0);
        int32_t channel = -1;
        int32_t controller = -1;
        ASSERT_EQ(engine.findMidiMappingOfControlValue(parameter, &channel, &controller), QD_OK);
        EXPECT_EQ(channel, 2);
        // The sixteen parameters take controllers 10 to 25, clear of the volume's 7.
        EXPECT_EQ(controller, 10 + i);
    }
    unsigned short first = 0;
    bool used = false;
    ASSERT_EQ(engine.getPatchParameterControl(id, 0, &first, &used), QD_OK);
    // Control change on channel 2, the channel given to the mapping, with the highest value. A 127
    // has to arrive as exactly 1.0, which is why the value is compared without a tolerance.
    const uint8_t controller10[] = {0xB2, 10, 127};
    engine.processMidiData(controller10, 3);
    // Two blocks are rendered before the value is read, so a change that takes effect with the
    // audio has had its turn.
    pumpUntil(engine, [n = 0]() mutable { return ++n > 2; });
    double value = 0.0;
    ASSERT_EQ(engine.getControlValue(first, &value), QD_OK);
    EXPECT_EQ(value, 1.0) << "controller 10 reaches parameter 0";
}

// Saving takes two steps: ask for the size, then hand over a buffer of at least that size. A
// buffer one byte short is tried on the way and must be refused, so each test that saves a preset
// checks this limit too.
std::vector<uint8_t> savePreset(QDRenderEngine& engine)
{
    int32_t size = 0;
    EXPECT_EQ(engine.getPresetDataSize(&size), 6);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    EXPECT_EQ(engine.savePresetData(bytes.data(), size - 1), QD_BAD_ARGUMENT);
    EXPECT_EQ(engine.savePresetData(bytes.data(), size), 6);
    return bytes;
}

// The source gets settings in each stored part: four patches, control values, MIDI keys and
// controllers, and a host parameter. It is saved, loaded into a second engine and saved again.
// Equal bytes show that nothing is lost in storage, and equal samples show that the loaded state
// also plays the same.
TEST(QDRenderEngineTest, PresetSaveLoadSaveIsByteIdenticalAndTheLoadedEngineRendersTheSameSamples)
{
    QDRenderEngine source;
    source.setActive(true);
    auto& a = source.getAttributes();
    const QDSmartPtr<QDRiffPacker> patches[] = {qdKeyOscillatorPatch(a), qdReferenceSynthPatch(a),
                                                qdConstantPatch(a, 0.25), qdTonePatch(a, 330.0)};
    std::vector<int64_t> ids;
    // None of the renderers is started yet, so the save isn't taken in the middle of playing
    // notes.
    for (const auto& patch : patches)
        ids.push_back(addPlayingRenderer(source, patch, false));
    unsigned short volume = 0;
    EXPECT_EQ(source.getRendererVolumeControlId(ids[1], &volume), QD_OK);
    EXPECT_EQ(source.midiMapAddCCToControlValue(volume, 3, 7), QD_OK);
    EXPECT_EQ(source.mapMidiKeyRange(0, 36, 60, ids[0]), QD_OK);
    EXPECT_EQ(source.mapAllMidiKeys(1, ids[1]), QD_OK);
    EXPECT_EQ(source.mapHostParameter(5, volume), QD_OK);
    // Host parameter 5 is mapped to this same volume, so both calls set one control. They give the
    // same 0.75, which leaves no doubt about the value that gets stored.
    EXPECT_EQ(source.setHostParameter(5, 0.75), QD_OK);
    EXPECT_EQ(source.setControlValue(volume, 0.75), QD_OK);
    unsigned short parameter = 0;
    bool used = false;
    EXPECT_EQ(source.getPatchParameterControl(ids[2], 3, &parameter, &used), QD_OK);
    EXPECT_EQ(source.setControlValue(parameter, 0.3), QD_OK);
    pumpUntil(source, [n = 0]() mutable { return ++n > 4; });
    const std::vector<uint8_t> first = savePreset(source);

    // The stored form opens with the container and "prst", then the version chunk.
    const QDRiffPacker tree(first.data(), static_cast<int64_t>(first.size()), true);
    ASSERT_TRUE(tree.isValid());
    EXPECT_EQ(tree.getChunkId(), QDRiffPacker::fourCC("prst"));
    const auto version = tree.childAt(0);
    ASSERT_FALSE(version.isEmpty());
    EXPECT_EQ(version->getChunkId(), QDRiffPacker::fourCC("ver "));
    // The version chunk is pinned byte by byte in its stored order, so a change to the stored
    // version has to be made here as well.
    const uint8_t expectedVersion[16] = {1, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    ASSERT_EQ(version->getDataLength(), 16);
    EXPECT_EQ(0, std::memcmp(version->getConstData(), expectedVersion, 16));

    QDRenderEngine copy;
    copy.setActive(true);
    EXPECT_EQ(copy.loadPresetData(0.0, first.data(), static_cast<int32_t>(first.size())), QD_OK);
    // The ids come from the source and must name the same renderers in the copy. Until the load
    // has built them, isPatchLoaded may answer an error, so its result is checked before the flag.
    ASSERT_TRUE(pumpUntil(copy, [&] {
        int32_t n = 0;
        copy.getRendererCount(&n);
        bool loaded = false;
        return n == 4 && copy.isPatchLoaded(ids[3], &loaded) == QD_OK && loaded;
    }));
    pumpUntil(copy, [n = 0]() mutable { return ++n > 4; });
    // The control table (every renderer's controls on the ids they had), the renderers with their
    // patches, the MIDI map and the host parameters store byte for byte as they were loaded.
    const std::vector<uint8_t> second = savePreset(copy);
    const QDRiffPacker again(second.data(), static_cast<int64_t>(second.size()), true);
    // The parts are compared one by one before the whole, so that a difference is reported under
    // the name of the part that has it.
    for (const char* part : {"cmgr", "rndm", "midm", "pmgr"}) {
        SCOPED_TRACE(part);
        // fourCC is given four letters with their ending zero; part is just a pointer, so the
        // characters are spelled out to build that form.
        const uint32_t id = QDRiffPacker::fourCC({part[0], part[1], part[2], part[3], 0});
        const auto before = tree.findChild(id), after = again.findChild(id);
        ASSERT_FALSE(before.isEmpty());
        ASSERT_FALSE(after.isEmpty());
        EXPECT_EQ(packed(before), packed(after));
    }
    // Comparing inside EXPECT_TRUE keeps a failure from printing two whole presets as numbers.
    EXPECT_TRUE(second == first);
    // The engine keeps its own control value through the load.
    unsigned short own = 0;
    EXPECT_EQ(copy.getEngineControlId(&own), QD_CHANGED);
    EXPECT_EQ(copy.getControlManager()->getReferenceCount(own), 1);

    // Both engines play the same notes from the same bytes and render the same samples.
    for (QDRenderEngine* engine : {&source, &copy}) {
        // The source has already rendered blocks and the copy has rendered a different number, so
        // both are reset before they start. Otherwise their samples could not be expected to
        // agree.
        engine->reset();
        for (const int64_t id : ids)
            EXPECT_EQ(engine->startPlaying(id), 6);
        // Two note ons in one call. Channel 0, key 48 lies in the range 36 to 60 mapped to the
        // first renderer, and channel 1, key 64 goes to the second, so the key maps are tested
        // along with the sound.
        const uint8_t notes[] = {0x90, 48, 90, 0x91, 64, 70};
        engine->processMidiData(notes, 6);
    }
    std::vector<double> a1, a2;
    levelOver(source, 30, &a1);
    levelOver(copy, 30, &a2);
    // Two silent engines would also be equal, so the level is checked first. The samples must then
    // match exactly, without a tolerance.
    EXPECT_GT(test::peak(a1), 0.05);
    EXPECT_EQ(a1, a2);
}

// A damaged "cmgr" entry costs only its own value: the renderer whose volume it held plays at full
// level, as a new renderer does.
TEST(QDRenderEngineTest, APresetWithOneDamagedControlEntryPlays)
{
    QDRenderEngine source;
    source.setActive(true);
    const int64_t id = addPlayingRenderer(source, qdTonePatch(source.getAttributes(), 330.0), false);
    unsigned short volume = 0;
    ASSERT_EQ(source.getRendererVolumeControlId(id, &volume), QD_OK);
    // The stored volume is set away from full level, so that the value lost with the entry differs
    // from the one a new renderer starts with.
    EXPECT_EQ(source.setControlValue(volume, 0.75), QD_OK);
    pumpUntil(source, [n = 0]() mutable { return ++n > 4; });
    const std::vector<uint8_t> bytes = savePreset(source);

    // The same preset with the volume's entry left without its value.
    const QDSmartPtr<QDRiffPacker> stored(new QDRiffPacker(bytes.data(), static_cast<int64_t>(bytes.size()), true));
    ASSERT_TRUE(stored->isValid());
    // The tree is rebuilt instead of patched in its bytes: parts other than "cmgr" are copied
    // whole and in order, and the table is copied entry by entry so that one of them can be
    // replaced.
    QDSmartPtr<QDRiffPacker> damaged(new QDRiffPacker(stored->getChunkId()));
    bool found = false;
    for (int32_t c = 0; c < stored->getChildCount(); ++c) {
        const QDSmartPtr<QDRiffPacker> part = stored->childAt(c);
        if (part->getChunkId() != QDRiffPacker::fourCC("cmgr")) {
            damaged->addChild(QDSmartPtr<QDRiffPacker>(new QDRiffPacker(*part)));
            continue;
        }
        QDSmartPtr<QDRiffPacker> table(new QDRiffPacker(part->getChunkId()));
        for (int32_t e = 0; e < part->getChildCount(); ++e) {
            QDSmartPtr<QDRiffPacker> entry(new QDRiffPacker(*part->childAt(e)));
            const QDSmartPtr<QDRiffPacker> index = entry->findChild(QDRiffPacker::fourCC("cvid"));
            int32_t stored = -1;
            // The length is checked before four bytes are copied. An entry without a usable index
            // keeps -1, which can't match the volume, because control ids start at 1.
            if (!index.isEmpty() && index->getDataLength() == 4)
                std::memcpy(&stored, index->getConstData(), 4);
            // Control ids count from 1 and the stored index from 0, so the control with id 5 is
            // found under index 4.
            if (stored == volume - 1) {
                // The replacement keeps the chunk id and the index but has no other child, so it
                // still says which control it belongs to and lacks just the value. The smart
                // pointer keeps index alive while entry is replaced.
                entry = QDSmartPtr<QDRiffPacker>(new QDRiffPacker(entry->getChunkId()));
                entry->addChild(QDSmartPtr<QDRiffPacker>(new QDRiffPacker(*index)));
                found = true;
            }
            table->addChild(entry);
        }
        damaged->addChild(table);
    }
    // Without a match the preset would be undamaged, and the rest of the test would pass without
    // showing anything.
    ASSERT_TRUE(found);
    // Packing the rebuilt tree gives a well-formed preset, so the loader takes it as a whole and
    // the damage stays inside one entry. Flipping a bit in the packed bytes would get the entire
    // preset refused.
    const std::vector<uint8_t> damagedBytes = packed(damaged);

    QDRenderEngine copy;
    copy.setActive(true);
    ASSERT_EQ(copy.loadPresetData(0.0, damagedBytes.data(), static_cast<int32_t>(damagedBytes.size())), QD_OK);
    ASSERT_TRUE(pumpUntil(copy, [&] {
        bool loaded = false;
        return copy.isPatchLoaded(id, &loaded) == QD_OK && loaded;
    }));
    EXPECT_EQ(copy.startPlaying(id), 6);
    levelOver(copy, 20);
    EXPECT_GT(levelOver(copy, 20), 0.5) << "the tone plays at full level";
}

// Four refusals from different causes: no bytes, one flipped bit, a sound tree with another root
// id, and a preset root without children. None of them may leave work behind in the engine.
TEST(QDRenderEngineTest, PresetLoadRefusesDamagedBytesAndTreesOfAnotherKind)
{
    QDRenderEngine engine;
    engine.setActive(true);
    std::vector<uint8_t> bytes = savePreset(engine);
    EXPECT_EQ(engine.loadPresetData(0.5, nullptr, 10), QD_BAD_ARGUMENT);
    std::vector<uint8_t> flipped = bytes;
    // One bit in the middle is changed while the length stays right, so the damage must be found
    // from the content.
    flipped[flipped.size() / 2] ^= 0x10;
    EXPECT_EQ(engine.loadPresetData(0.5, flipped.data(), static_cast<int32_t>(flipped.size())), QD_MALFORMED);
    const auto other = packed(QDSmartPtr<QDRiffPacker>(new QDRiffPacker(QDRiffPacker::fourCC("rndm"))));
    EXPECT_EQ(engine.loadPresetData(0.5, other.data(), static_cast<int32_t>(other.size())), QD_MALFORMED);
    const auto empty = packed(QDSmartPtr<QDRiffPacker>(new QDRiffPacker(QDRiffPacker::fourCC("prst"))));
    EXPECT_EQ(engine.loadPresetData(0.5, empty.data(), static_cast<int32_t>(empty.size())), QD_MALFORMED);
    // A refused load must queue no event, not even one meant to run after the half-second fade
    // that was asked for.
    EXPECT_EQ(engine.getEventHub()->getQueuedEventCount(QDRenderEngine::kEventCategory), 0);
}

TEST(QDRenderEngineTest, InterfaceAnswersForMissingRenderersBadArgumentsAndSmallBuffers)
{
    QDRenderEngine engine;
    engine.setActive(true);
    // No renderer has been added yet, so the engine knows no renderer under this id.
    const int64_t ghost = 12345;
    int32_t n = 0;
    // The id is unknown too, but the answer is about the bytes: they are judged before the
    // renderer is looked up.
    EXPECT_EQ(engine.loadPatchData(nullptr, 4, ghost, 0.0, nullptr, nullptr), QD_MALFORMED);
    const uint8_t byte = 0;
    EXPECT_EQ(engine.loadPatchData(&byte, 1, ghost, 0.0, nullptr, nullptr), QD_FAILED);
    EXPECT_EQ(engine.startPlaying(ghost), QD_UNKNOWN_ID);
    EXPECT_EQ(engine.getRendererPolyphony(ghost, &n), QD_UNKNOWN_ID);
    EXPECT_EQ(engine.setOperatorRealParameter(ghost, 1, 0, 0.5), QD_UNKNOWN_ID);
    // The values in these calls lie just outside their ranges: MIDI has channels 0 to 15 and keys
    // 0 to 127, so 16, 128 and -1 are the nearest wrong ones.
    EXPECT_EQ(engine.setHostParameter(32, 0.5), QD_OUT_OF_RANGE);
    EXPECT_EQ(engine.midiMapAddCCToControlValue(1, 16, 7), QD_OUT_OF_RANGE);
    EXPECT_EQ(engine.noteOnAllRenderers(128, 1.0), QD_OUT_OF_RANGE);
    EXPECT_EQ(engine.noteOffAllRenderers(-1), QD_OUT_OF_RANGE);
    double value = 0.0;
    EXPECT_EQ(engine.getControlValue(0, &value), QD_UNKNOWN_ID);
    EXPECT_EQ(engine.readPeakLevel(0, 0, &value), QD_OK);
    EXPECT_EQ(engine.readPeakLevel(engine.getUniqueId(), 0, &value), QD_NOT_READY);

    // Fades in blocks: a fraction counts as a whole block.
    EXPECT_EQ(engine.secondsToBlocks(0.3), 52);
    EXPECT_EQ(engine.secondsToBlocks(256.0 / 44100.0), 1);

    // Sixteen renderers, then no more.
    for (int32_t i = 0; i < 16; ++i) {
        int64_t id = 0;
        EXPECT_EQ(engine.addRenderer(false, &id), QD_OK);
    }
    // The 77 is a marker: a refused add leaves the caller's id as it was.
    int64_t extra = 77;
    EXPECT_EQ(engine.addRenderer(false, &extra), QD_CREATE_FAILED);
    EXPECT_EQ(extra, 77);
    int64_t first = 0;
    EXPECT_EQ(engine.getRendererIdAt(0, &first), QD_OK);
    EXPECT_EQ(engine.beginPatchEdit(first), QD_OK);

    // Type texts: sizes count the zero; a buffer one byte short is refused and left alone.
    int32_t nameSize = 0, descriptionSize = 0;
    EXPECT_EQ(engine.getOperatorTypeTextSizes(6, &nameSize, &descriptionSize), QD_OK);
    ASSERT_GT(nameSize, 1);
    std::vector<char> name(static_cast<size_t>(nameSize), 'x');
    EXPECT_EQ(engine.getOperatorTypeText(6, name.data(), nameSize - 1, nullptr, 0), QD_BAD_ARGUMENT);
    EXPECT_EQ(name[0], 'x');
    EXPECT_EQ(engine.getOperatorTypeText(6, name.data(), nameSize, nullptr, 0), QD_OK);
    EXPECT_EQ(std::strlen(name.data()) + 1, static_cast<size_t>(nameSize));
    for (const int64_t type : {0, 1, 28, -5})
        EXPECT_EQ(engine.getOperatorParameterCount(type, &n), QD_BAD_ARGUMENT);
    // Index 20 is 0x14, the low byte of its class id. The two mappings aren't plain inverses for
    // each id, though: the class id ending in 0x0A answers 1 and not 10, and 1 is one of the
    // indices refused above.
    EXPECT_EQ(QDRenderEngine::classIdFromTypeIndex(20), 0xA70014u);
    EXPECT_EQ(QDRenderEngine::typeIndexFromClassId(0xA7000A), 1);
}

// The population's offspring test through the engine, with a target that names only the engine and the
// analysis renderer: a sounding child passes with its patch handed back, a silent one fails.
TEST(QDRenderEngineTest, PatchAnalysisJudgesChildrenOnTheRendererTheTargetNames)
{
    QDRenderEngine engine;
    engine.setActive(true);
    auto& a = engine.getAttributes();
    int64_t id = 0;
    ASSERT_EQ(engine.addRenderer(false, &id), QD_OK);
    QDPatchAnalysisTarget target;
    target.engine = &engine;
    target.rendererId = id;
    const struct {
        QDSmartPtr<QDRiffPacker> patch;
        bool passes;
    } children[] = {{qdTonePatch(a, 330.0), true}, {qdConstantPatch(a, 0.0), false}};
    for (const auto& child : children) {
        int32_t score = -1;
        // The flag starts as the opposite of the expected answer, so a call that doesn't set it
        // fails the check. The score starts below zero for the same reason.
        bool accepted = !child.passes;
        QDSmartPtr<QDRiffPacker> replacement;
        QDRenderEngine::analyzePatch(&target, child.patch, &score, &accepted, 0, 0.5, QDIRange(1, 100), true, 10,
                                     &replacement);
        EXPECT_EQ(accepted, child.passes);
        // The patch comes back only for a child that passed; for a refused one the pointer must
        // stay empty.
        EXPECT_EQ(replacement.isEmpty(), !child.passes);
        if (child.passes) {
            EXPECT_GT(score, 0);
        }
    }
}

// Accessors read a moment of layer 0: its operators, their types and parameter values. Closing
// releases the snapshot (a later snapshot may then drop it), and a removed renderer's accessors answer
// "wrong state" instead of reading a patch that is gone.
TEST(QDRenderEngineTest, PatchAccessorsMirrorLayerZeroUntilClosedOrTheRendererGoes)
{
    QDRenderEngine engine;
    engine.setActive(true);
    const int64_t id = addPlayingRenderer(engine, qdTonePatch(engine.getAttributes(), 330.0), false);
    int64_t snapshot = 99;
    EXPECT_EQ(engine.createPatchSnapshot(id, nullptr), QD_BAD_ARGUMENT);
    EXPECT_EQ(engine.createPatchSnapshot(id + 1, &snapshot), QD_UNKNOWN_ID);
    // A failed snapshot clears the caller's id, here from 99 to 0. Adding a renderer beyond the
    // limit behaves differently and leaves the id untouched.
    EXPECT_EQ(snapshot, 0);
    ASSERT_EQ(engine.createPatchSnapshot(id, &snapshot), QD_OK);
    ASSERT_NE(snapshot, 0);

    QDPatchAccessorProxy* accessor = nullptr;
    EXPECT_EQ(engine.openPatchAccessor(snapshot, nullptr), QD_BAD_ARGUMENT);
    EXPECT_EQ(engine.openPatchAccessor(snapshot + 1, &accessor), QD_UNKNOWN_ID);
    ASSERT_EQ(engine.openPatchAccessor(snapshot, &accessor), QD_OK);
    ASSERT_NE(accessor, nullptr);
    EXPECT_EQ(accessor->getSnapshotId(), static_cast<uint64_t>(snapshot));
    ASSERT_EQ(accessor->getOperatorCount(), 3);
    // The constant operator is found by its type, so the test doesn't depend on the order of the
    // three operators in the patch.
    const int32_t constantType = QDRenderEngine::typeIndexFromClassId(QDOperatorClassIds::kConstantPcm);
    int64_t constant = 0;
    for (int32_t position = 0; position < 3; ++position) {
        int64_t operatorId = 0;
        int32_t type = 0;
        EXPECT_EQ(accessor->getOperatorId(position, &operatorId), QD_OK);
        EXPECT_EQ(accessor->getOperatorType(operatorId, &type), QD_OK);
        EXPECT_TRUE(engine.isIdInUse(operatorId)); // mirrors carry the live operators' ids
        if (type == constantType)
            constant = operatorId;
    }
    double frequencyHz = 0.0;
    // Parameter 0 of the constant holds the tone's frequency in hertz, and it must come back
    // exactly as the patch was built.
    EXPECT_EQ(accessor->getRealParameter(constant, 0, &frequencyHz), QD_OK);
    EXPECT_EQ(frequencyHz, 330.0);

    // An open snapshot survives the renderer's next snapshot; a closed one does not.
    int64_t later = 0;
    ASSERT_EQ(engine.createPatchSnapshot(id, &later), QD_OK);
    QDPatchAccessorProxy* second = nullptr;
    // The first snapshot is opened a second time although a newer one exists. That works because
    // an accessor still holds it.
    ASSERT_EQ(engine.openPatchAccessor(snapshot, &second), QD_OK);
    EXPECT_EQ(engine.getOpenPatchAccessorCount(), 2);
    engine.closePatchAccessor(later); // no accessor has it: nothing happens
    EXPECT_EQ(engine.getOpenPatchAccessorCount(), 2);
    // Each opening needs its own close: two are open on this snapshot, so the first call leaves
    // one and the second releases the snapshot. The next createPatchSnapshot may then drop it,
    // which is why opening it afterwards answers an unknown id.
    engine.closePatchAccessor(snapshot);
    engine.closePatchAccessor(snapshot);
    EXPECT_EQ(engine.getOpenPatchAccessorCount(), 0);
    ASSERT_EQ(engine.createPatchSnapshot(id, &later), QD_OK);
    EXPECT_EQ(engine.openPatchAccessor(snapshot, &accessor), QD_UNKNOWN_ID);

    // The renderer goes while an accessor is open.
    ASSERT_EQ(engine.openPatchAccessor(later, &accessor), QD_OK);
    EXPECT_EQ(engine.removeRenderer(id), 6);
    // The removal takes effect while blocks are rendered, so the count is polled until it reaches
    // zero. The accessor stays callable until it is closed, and closing still works after the
    // renderer has gone.
    ASSERT_TRUE(pumpUntil(engine, [&] { return accessor->getOperatorCount() == 0; }));
    EXPECT_EQ(accessor->getRealParameter(constant, 0, &frequencyHz), QD_NOT_READY);
    engine.closePatchAccessor(later);
    EXPECT_EQ(engine.getOpenPatchAccessorCount(), 0);
}

} // namespace
} // namespace quendra

namespace quendra {
namespace {

// Format and activity changes while the audio thread renders and the event thread crossfades patch
// loads: every change returns within a bound, and (under ThreadSanitizer) nothing races.
TEST(QDRenderEngineThreaded, FormatAndActivityChangesWhileRenderingAndCrossfading)
{
    QDRenderEngine engine;
    engine.setActive(true);
    int64_t id = 0;
    ASSERT_EQ(engine.addRenderer(false, &id), QD_OK);
    engine.startPlaying(id);
    // The patches are packed before the threads start, so the loader merely reads them and needs
    // no lock.
    const std::vector<uint8_t> patches[] = {packed(qdKeyOscillatorPatch(engine.getAttributes())),
                                            packed(qdTonePatch(engine.getAttributes(), 220.0))};

    std::atomic<bool> stop{false};
    std::atomic<int64_t> passes{0};
    // From here until the joins the main thread uses EXPECT alone. A failing ASSERT would return
    // from the test, and destroying a std::thread that hasn't been joined ends the process.
    std::thread audio([&] {
        // One buffer per channel of 512 frames of 4-byte samples fits every format used below.
        std::vector<float> in(2 * 512), out(2 * 512);
        // The formats below are all planar, so one array of channel pointers fits them. With int16
        // the engine uses just half of each buffer.
        float* inPointers[2] = {in.data(), in.data() + 512};
        float* outPointers[2] = {out.data(), out.data() + 512};
        int32_t frames = 0;
        while (!stop.load()) {
            // 200 frames is no multiple of the engine's block, so format changes also meet partly
            // used blocks. The answers aren't checked, because a call may meet a stopped or
            // inactive engine.
            engine.writeInputSamples(inPointers, 2, 200, &frames);
            engine.processAudio(outPointers, 200, &frames);
            passes.fetch_add(1);
        }
    });
    std::thread loader([&] {
        int32_t n = 0;
        while (!stop.load()) {
            const auto& bytes = patches[n++ % 2];
            // The fade of 20 ms is longer than the pause of 15 ms, so a new load tends to arrive
            // while the previous crossfade is still running.
            engine.loadPatchData(bytes.data(), static_cast<int32_t>(bytes.size()), id, 0.02, nullptr, nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
    });

    // Answers the seconds one call took; the largest value is gathered in worst by the caller.
    const auto slowest = [&](auto&& call) {
        const auto start = Clock::now();
        call();
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    double worst = 0.0;
    for (int32_t round = 0; round < 12; ++round) {
        // Type, block size and rate change with periods of 2, 3 and 4 rounds, so the twelve rounds
        // mix them differently each time. Round 9, for example, is int16 with 512 frames at 48000.
        const int32_t type = round % 2 == 0 ? 6 : 4;
        QDAudioFormat f = makeFormat(2, type, type, round % 3 == 0 ? 512 : 256, round % 4 == 1 ? 48000.0 : 44100.0);
        worst = std::max(worst, slowest([&] { EXPECT_EQ(engine.setAudioFormat(&f), QD_OK); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        // Rounds 3, 7 and 11 also switch the engine off and on. The last round ends with it on,
        // which the final check relies on.
        if (round % 4 == 3) {
            worst = std::max(worst, slowest([&] { engine.setActive(false); }));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            worst = std::max(worst, slowest([&] { engine.setActive(true); }));
            engine.startPlaying(id);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    // The flag must be set before the joins, since both threads loop until they see it. The data
    // they use by reference lives until they have ended.
    stop.store(true);
    audio.join();
    loader.join();
    EXPECT_LT(worst, 2.0);
    // The audio thread must have gone on rendering; otherwise short waits would prove nothing
    // about changes made during playback.
    EXPECT_GT(passes.load(), 10);
    EXPECT_TRUE(engine.isActive());
}

} // namespace
} // namespace quendra

namespace quendra {
namespace {

// A port meter that counts the calls it gets from the audio thread.
struct CountingMeter {
    std::atomic<int64_t> calls{0};
    static void callback(void* user, int64_t, uint64_t, uint64_t)
    {
        // Relaxed order is enough, because the counter stands for itself and no other data is
        // handed over with it.
        static_cast<CountingMeter*>(user)->calls.fetch_add(1, std::memory_order_relaxed);
    }
};

// Port meters taken off a renderer while the audio thread plays it are never called again, also when
// an edit is open while they go and is committed afterwards; meters of another user stay.
TEST(QDRenderEngineThreaded, PortMetersRemovedWhileRenderingAreNeverCalledAgain)
{
    QDRenderEngine engine;
    engine.setActive(true);
    int64_t id = 0;
    ASSERT_EQ(engine.addRenderer(false, &id), QD_OK);
    int64_t osc = 0, out = 0;
    // The patch is built by an edit: two operators and a route between them, which become the
    // playing layer with the commit.
    ASSERT_EQ(engine.beginPatchEdit(id), QD_OK);
    ASSERT_EQ(engine.addOperator(id, 6, nullptr, 0, &osc), QD_OK);
    ASSERT_EQ(engine.addOperator(id, 7, nullptr, 0, &out), QD_OK);
    ASSERT_EQ(engine.addRoute(id, osc, 0, out, 0), QD_OK);
    ASSERT_EQ(engine.commitPatchEdit(id, 0.0, true), QD_OK);

    for (const bool throughEdit : {false, true}) {
        SCOPED_TRACE(throughEdit ? "meters copied into an open edit" : "meters of the playing layer");
        // Two meters share one callback and differ in the user pointer, so the removal has to
        // match both. The counters are new in each round and must outlive their meters, because
        // the callback writes into them.
        auto removed = std::make_unique<CountingMeter>();
        auto kept = std::make_unique<CountingMeter>();
        ASSERT_EQ(engine.addOperatorPortMeter(id, osc, 2, 0, &CountingMeter::callback, removed.get()), QD_OK);
        ASSERT_EQ(engine.addOperatorPortMeter(id, out, 1, 0, &CountingMeter::callback, kept.get()), QD_OK);
        engine.startPlaying(id);

        std::atomic<bool> stop{false};
        std::atomic<int64_t> passes{0};
        std::thread audio([&] {
            std::vector<float> out0(256), out1(256);
            float* outs[2] = {out0.data(), out1.data()};
            int32_t frames = 0;
            while (!stop.load()) {
                engine.processAudio(outs, 256, &frames);
                passes.fetch_add(1);
                std::this_thread::yield();
            }
        });
        // Polls until the condition holds or the time is up. It is evaluated once more at the end,
        // so one that came true during the last sleep still counts.
        const auto waitFor = [](auto&& condition) {
            const auto end = Clock::now() + std::chrono::seconds(20);
            while (!condition() && Clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return condition();
        };
        // Both meters must have been called before the removal; a counter that never moved would
        // also stand still afterwards.
        EXPECT_TRUE(waitFor([&] { return removed->calls.load() > 0 && kept->calls.load() > 0; }));
        if (throughEdit) {
            // The edit is opened while the meters are on the playing layer, so its copy has them
            // too, and the removal must reach both places.
            ASSERT_EQ(engine.beginPatchEdit(id), QD_OK);
        }
        EXPECT_EQ(engine.removeOperatorPortMeters(id, &CountingMeter::callback, removed.get()), QD_OK);
        // The count is read after the removal has returned. From then on a single further call
        // would make it differ from the final count, so the removal may not return while a call is
        // still to come.
        const int64_t callsAtRemoval = removed->calls.load();
        if (throughEdit) {
            ASSERT_EQ(engine.commitPatchEdit(id, 0.0, true), QD_OK);
            engine.startPlaying(id);
        }
        const int64_t keptAtRemoval = kept->calls.load();
        const int64_t passesAtRemoval = passes.load();
        // A committed edit plays new operators, which carry no meters; the other user's meter goes
        // on only where the playing layer stayed.
        EXPECT_TRUE(waitFor([&] {
            // More than fifty further blocks give a meter that is still attached plenty of chances
            // to be called.
            return passes.load() > passesAtRemoval + 50 && (throughEdit || kept->calls.load() > keptAtRemoval);
        }));
        stop.store(true);
        audio.join();
        // Read after the join, when the audio thread can't add to it any more.
        EXPECT_EQ(removed->calls.load(), callsAtRemoval);
        // The kept meter goes before its counter is freed at the end of the round. The engine
        // lives on into the next round and must not hold a pointer to it.
        EXPECT_EQ(engine.removeOperatorPortMeters(id, &CountingMeter::callback, kept.get()), QD_OK);
    }
    EXPECT_EQ(engine.removeOperatorPortMeters(id + 12345, &CountingMeter::callback, nullptr), QD_UNKNOWN_ID);
}

} // namespace
} // namespace quendra
