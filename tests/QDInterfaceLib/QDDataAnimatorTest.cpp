// The data animator's hand-over from writeData to pushData on its timer, and the three views drawn
// from the samples themselves: waveform envelope, zero-crossing-locked trace and strange attractor.
// Each view is fed a test signal and its picture measured; screenshots go to build/<dir>/screenshots.
#include "QDDataAnimator.h"
#include "QDInterfaceTest.h"
#include "QDLookAndFeel.h"
#include "QDPLLWaveformDisplay.h"
#include "QDStrangeAttractor.h"
#include "QDWaveformDisplay.h"

#include <cmath>
#include <limits>

namespace quendra::test {

namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<double> sine(int count, double periodSamples, double amplitude, double phase = 0.0)
{
    std::vector<double> x(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        x[static_cast<size_t>(i)] = amplitude * std::sin(2.0 * kPi * i / periodSamples + phase);
    return x;
}

void push(QDDataAnimator& view, const std::vector<double>& x)
{
    view.pushData(x.data(), static_cast<uint32_t>(x.size() * sizeof(double)));
}

// Records the pieces its timer hands over.
class RecordingAnimator : public QDDataAnimator {
public:
    RecordingAnimator() : QDDataAnimator(20) {}
    void pushData(const double* samples, uint32_t byteCount) override
    {
        ++ticks;
        received.insert(received.end(), samples, samples + byteCount / 8);
    }
    int ticks = 0;
    std::vector<double> received;
};

// Lowest and highest row in the column whose pixel is not transparent; -1 when none.
std::pair<int, int> paintedRows(const juce::Image& image, int x)
{
    int top = -1, bottom = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        if (image.getPixelAt(x, y).getAlpha() > 0) {
            if (top < 0)
                top = y;
            bottom = y;
        }
    return {top, bottom};
}

int paintedPixels(const juce::Image& image)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            count += image.getPixelAt(x, y).getAlpha() > 0 ? 1 : 0;
    return count;
}

} // namespace

class QDDataAnimatorTest : public QDInterfaceTest {
protected:
    void SetUp() override
    {
        QDInterfaceTest::SetUp();
        juce::LookAndFeel::setDefaultLookAndFeel(&laf);
    }
    void TearDown() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
        QDInterfaceTest::TearDown();
    }
    QDLookAndFeel laf;
};

TEST_F(QDDataAnimatorTest, TimerHandsWhatArrivedToTheViewAndClicksPassThrough)
{
    RecordingAnimator view;
    EXPECT_EQ(view.getFeed().getCapacity(), 20 * 705600 / 1000);
    bool selfClicks = true, childClicks = false;
    view.getInterceptsMouseClicks(selfClicks, childClicks);
    EXPECT_FALSE(selfClicks);
    EXPECT_TRUE(childClicks);

    view.setBufferSize(true);
    view.setRunning(true);
    const auto block = sine(256, 32.0, 0.5);
    view.writeData(block.data(), 2048);
    view.writeData(block.data(), 2048);
    ASSERT_TRUE(pumpUntil([&] { return view.received.size() >= 512; }));
    EXPECT_TRUE(std::equal(block.begin(), block.end(), view.received.begin()));
    const int ticks = view.ticks;
    ASSERT_TRUE(pumpUntil([&] { return view.ticks > ticks + 1; })); // empty ticks still arrive
    EXPECT_EQ(view.received.size(), 512u);

    view.setRunning(false);
    view.writeData(block.data(), 2048);
    EXPECT_EQ(view.getFeed().getReadableBytes(), 0);
    view.setBufferSize(false);
}

TEST_F(QDDataAnimatorTest, WaveformColumnsSpanEachTicksExtremesNewestAtTheRight)
{
    QDWaveformDisplay view;
    view.setBufferSize(true);
    view.setSize(256, 100); // centre 50, four pixels per column
    const double gain = static_cast<double>(0.6f) * 50.0;
    for (int tick = 0; tick < 70; ++tick)
        push(view, sine(441, 441.0 / (1 + tick % 5), 0.25 + 0.01 * tick));
    push(view, {}); // empty ticks give flat columns
    push(view, {});
    const juce::Image shot = snapshot(view);
    writeScreenshot(shot, "QDWaveformDisplay");

    // The two newest columns (x = 248 and 252) are flat at the centre; the two before them span the
    // last sines.
    const auto [flatTop, flatBottom] = paintedRows(shot, 250);
    EXPECT_NEAR(flatTop, 50, 1);
    EXPECT_NEAR(flatBottom, 50, 1);
    const double amplitude = 0.25 + 0.01 * 69;
    const auto [top, bottom] = paintedRows(shot, 243);
    EXPECT_NEAR(top, 50 - gain * amplitude, 1.5);
    EXPECT_NEAR(bottom, 50 + gain * amplitude, 1.5);
    EXPECT_EQ(pixel(shot, 243, 50), laf.findColour(QDLookAndFeel::userSelectionColorId));
    EXPECT_EQ(pixel(shot, 243, 2).getAlpha(), 0);
    // Older columns had smaller amplitudes: the band narrows towards the left.
    EXPECT_GT(paintedRows(shot, 8).first, top + 5);
}

TEST_F(QDDataAnimatorTest, TraceStartsAtTheFirstRisingZeroCrossing)
{
    QDPLLWaveformDisplay view;
    view.setBufferSize(true);
    view.setSize(146, 80); // centre 40, one pixel per point
    const double gain = static_cast<double>(0.6f) * 40.0;
    // Sample 7 is the first above 0 after one at or below it.
    const double phase = 0.01 - 2.0 * kPi * 7.0 / 40.0;
    const auto traced = [&](int i) { return 40.0 - gain * 0.8 * std::sin(0.01 + 2.0 * kPi * i / 40.0); };
    struct Case {
        const char* name;
        std::vector<double> samples;
        double expectedQuarter; // y of point 10 (a quarter period in)
        double expectedLast;    // y of point 145
    };
    const Case cases[] = {
        {"sine", sine(400, 40.0, 0.8, phase), traced(10), traced(145)},
        {"silence", std::vector<double>(400, 0.0), 40.0, 40.0},
        {"too few after the crossing", sine(60, 40.0, 0.8, phase), traced(10), 40.0},
        {"no samples", {}, 40.0, 40.0},
    };
    for (const auto& c : cases) {
        push(view, c.samples);
        EXPECT_NEAR(view.getPoints()[10], c.expectedQuarter, 1e-6) << c.name;
        EXPECT_NEAR(view.getPoints()[145], c.expectedLast, 1e-6) << c.name;
        const auto before = view.getPoints()[10];
        push(view, sine(400, 20.0, 0.3)); // not ready until painted: ignored
        EXPECT_EQ(view.getPoints()[10], before) << c.name;
        snapshot(view);
    }
    push(view, sine(400, 40.0, 0.8, phase));
    const juce::Image shot = snapshot(view);
    writeScreenshot(shot, "QDPLLWaveformDisplay");
    EXPECT_GT(pixel(shot, 10, 20).getAlpha(), 100); // the band lies from 19.8 to 20.8
    EXPECT_EQ(pixel(shot, 10, 40).getAlpha(), 0);
}

TEST_F(QDDataAnimatorTest, AttractorDrawsOnlyOnceSizedAndKeepsItsFirstSize)
{
    QDStrangeAttractor view;
    EXPECT_EQ(view.getFeed().getCapacity(), 8467);
    view.setBufferSize(true);
    push(view, sine(256, 50.0, 0.9)); // no size yet: nothing to draw into
    EXPECT_TRUE(view.getTraceImage().isNull());
    view.setSize(140, 145);
    for (int tick = 0; tick < 40; ++tick) {
        auto x = sine(256, 37.0, 0.9, tick * 0.3);
        const auto y = sine(256, 23.0, 0.3, tick * 0.1);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] += y[i];
        push(view, x);
    }
    const juce::Image shot = snapshot(view);
    writeScreenshot(shot, "QDStrangeAttractor");
    EXPECT_GT(paintedPixels(shot), 500);
    EXPECT_EQ(paintedPixels(shot), paintedPixels(view.getTraceImage()));

    view.setSize(300, 50);
    EXPECT_EQ(view.getTraceImage().getBounds(), juce::Rectangle<int>(0, 0, 140, 145));
    EXPECT_EQ(paintedPixels(view.getTraceImage()), 0);
}

// Samples no signal should carry: every view skips NaN and draws huge or infinite values without
// undefined conversions (the sanitizer build checks) and without losing its later pictures.
TEST_F(QDDataAnimatorTest, BadSamplesAreSkippedOrDrawnOffTheEdge)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::vector<double>> pieces = {
        std::vector<double>(300, nan),
        std::vector<double>(300, inf),
        std::vector<double>(300, -inf),
        std::vector<double>(300, 1e300),
        {0.0, nan, 0.5, -inf, 1e300, -0.5, nan, 0.2},
    };
    QDWaveformDisplay waveform;
    QDPLLWaveformDisplay trace;
    QDStrangeAttractor attractor;
    for (QDDataAnimator* view : std::initializer_list<QDDataAnimator*>{&waveform, &trace, &attractor}) {
        view->setBufferSize(true);
        view->setSize(256, 100);
        for (const auto& piece : pieces) {
            push(*view, piece);
            snapshot(*view);
        }
        push(*view, sine(400, 40.0, 0.5));
        EXPECT_GT(paintedPixels(snapshot(*view)), 50);
    }
    // NaN samples take no part in the envelope.
    for (int tick = 0; tick < 2; ++tick)
        push(waveform, {nan, 0.5, nan, -0.25, nan});
    push(waveform, {});
    push(waveform, {});
    const auto [top, bottom] = paintedRows(snapshot(waveform), 243);
    EXPECT_NEAR(top, 50 - 30 * 0.25, 1.5);
    EXPECT_NEAR(bottom, 50 + 30 * 0.5, 1.5);
}

} // namespace quendra::test
