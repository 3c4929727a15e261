// The three spectrum views fed with sines: where the peak lands on each frequency axis, the
// spectrogram's palette (interface image 1) and scrolling, the waterfall's image handling, and bad
// samples. Screenshots go to build/<dir>/screenshots.
#include "QDInterfaceLibGlobals.h"
#include "QDInterfaceTest.h"
#include "QDLookAndFeel.h"
#include "QDSpectrogram3d.h"
#include "QDSpectrogramDisplay.h"
#include "QDSpectrumDisplay.h"

#include <cmath>
#include <limits>

namespace quendra::test {

namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<double> sine(int count, double frequencyHz, double sampleRateHz, double amplitude = 0.5)
{
    std::vector<double> x(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        x[static_cast<size_t>(i)] = amplitude * std::sin(2.0 * kPi * frequencyHz * i / sampleRateHz + 0.3);
    return x;
}

void push(QDDataAnimator& view, const std::vector<double>& x)
{
    view.pushData(x.data(), static_cast<uint32_t>(x.size() * sizeof(double)));
}

int topPaintedRow(const juce::Image& image, int x)
{
    for (int y = 0; y < image.getHeight(); ++y)
        if (image.getPixelAt(x, y).getAlpha() > 0)
            return y;
    return image.getHeight();
}

int paintedPixels(const juce::Image& image, juce::Rectangle<int> area)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += image.getPixelAt(x, y).getAlpha() > 0 ? 1 : 0;
    return count;
}

} // namespace

class QDSpectrumDisplayTest : public QDInterfaceTest {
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

// Bins of the 256-point frame are sampleRate / 256 apart and bin j is drawn at x = (j + 1) x step.
TEST_F(QDSpectrumDisplayTest, OneKilohertzPeaksInTheBinOfTheLinearAxis)
{
    struct Case {
        double sampleRateHz;
        int bin; // round(1000 x 256 / rate)
    };
    for (const Case c : {Case{44100.0, 6}, Case{48000.0, 5}, Case{96000.0, 3}}) {
        QDSpectrumDisplay view;
        view.setBufferSize(true);
        view.setSize(256, 100); // baseline 95, loudest at 5, two pixels per bin
        push(view, sine(2000, 1000.0, c.sampleRateHz));
        const double* v = view.getValues();
        EXPECT_EQ(std::min_element(v, v + 128) - v, c.bin) << c.sampleRateHz;
        EXPECT_NEAR(v[c.bin], 95.0 - 90.0, 1e-3);
        const juce::Image shot = snapshot(view);
        if (c.sampleRateHz == 44100.0)
            writeScreenshot(shot, "QDSpectrumDisplay");
        const int peakX = 2 * (c.bin + 1);
        EXPECT_NEAR(topPaintedRow(shot, peakX - 1), 5, 2) << c.sampleRateHz;
        EXPECT_GT(topPaintedRow(shot, peakX + 20), 60) << c.sampleRateHz;
        EXPECT_EQ(pixel(shot, peakX - 1, 90), laf.findColour(QDLookAndFeel::highlightEdgeColorId));
    }
}

TEST_F(QDSpectrumDisplayTest, SilenceAndShortPiecesGiveTheFlatBaseline)
{
    QDSpectrumDisplay view;
    view.setBufferSize(true);
    view.setSize(256, 100);
    const std::vector<std::vector<double>> pieces = {
        std::vector<double>(1000, 0.0), // no rising zero crossing
        sine(255, 1000.0, 44100.0),     // fewer than 256 samples
        {},
    };
    for (const auto& piece : pieces) {
        push(view, piece);
        for (int j = 0; j < 128; ++j)
            ASSERT_EQ(view.getValues()[j], 95.0) << piece.size();
        const juce::Image shot = snapshot(view); // a shape without height: nothing above the baseline
        EXPECT_GE(topPaintedRow(shot, 100), 94) << piece.size();
    }
}

TEST_F(QDSpectrumDisplayTest, SpectrogramColumnsUseThePaletteAndScrollToTheRightEdge)
{
    const juce::Image palette = QDInterfaceLibGlobals::getInstance()->getImage(1);
    ASSERT_EQ(palette.getBounds(), juce::Rectangle<int>(0, 0, 100, 1));
    EXPECT_EQ(palette.getPixelAt(0, 0).getAlpha(), 0);
    for (auto [entry, argb] : {std::pair{13, 0xffbdbdbdu}, std::pair{38, 0xff349400u}, std::pair{60, 0xff69ff46u},
                               std::pair{74, 0xfff5ff00u}, std::pair{90, 0xffff5400u}, std::pair{99, 0xffffe3d5u}})
        EXPECT_EQ(juce::Colour(palette.getPixelAt(entry, 0)), juce::Colour(argb)) << entry;
    QDSpectrogramDisplay view(2, {0, 0, 140, 65});
    EXPECT_EQ(view.getMode(), 2);
    EXPECT_EQ(view.getSpectrogramImage().getBounds(), juce::Rectangle<int>(0, 0, 140, 58));
    view.setBufferSize(true);
    view.setSize(200, 100);
    EXPECT_EQ(view.getSpectrogramImage().getBounds(), juce::Rectangle<int>(0, 0, 140, 58));

    // 128-point frames at 44.1 kHz: 1 kHz lies in bin 3, which rows k = 3 (k x 64 / 58 from 3 to 4)
    // show, so row 58 - 1 - 3 = 54 gets the top of the palette (entry 99, or 98 when the bin's mirror
    // image above half the rate comes out a rounding error louder).
    const auto isTopOfPalette = [&](juce::Colour c) {
        return c == juce::Colour(palette.getPixelAt(99, 0)) || c == juce::Colour(palette.getPixelAt(98, 0));
    };
    push(view, sine(1000, 1000.0, 44100.0));
    const juce::Image& image = view.getSpectrogramImage();
    EXPECT_TRUE(isTopOfPalette(image.getPixelAt(0, 54))) << juce::Colour(image.getPixelAt(0, 54)).toDisplayString(true);
    for (int row : {0, 20, 40, 50, 57})
        EXPECT_FALSE(isTopOfPalette(image.getPixelAt(0, row))) << row;
    EXPECT_EQ(view.getNextColumn(), 1);
    snapshot(view);

    push(view, sine(127, 1000.0, 44100.0)); // too short: no column
    EXPECT_EQ(view.getNextColumn(), 1);
    snapshot(view);
    push(view, std::vector<double>(500, 0.0)); // silence: a transparent column
    EXPECT_EQ(view.getNextColumn(), 2);
    EXPECT_EQ(juce::Colour(image.getPixelAt(1, 54)).getAlpha(), 0);
    for (int frame = 0; frame < 60; ++frame) {
        snapshot(view);
        push(view, sine(1000, 300.0 + 60.0 * frame, 44100.0));
    }
    snapshot(view);
    push(view, sine(1000, 1000.0, 44100.0));
    const juce::Image shot = snapshot(view);
    writeScreenshot(shot, "QDSpectrogramDisplay");
    EXPECT_EQ(view.getNextColumn(), 63);
    EXPECT_TRUE(isTopOfPalette(pixel(shot, 139, 54)));       // newest at the right edge
    EXPECT_EQ(paintedPixels(shot, {0, 0, 140 - 63, 58}), 0); // columns never drawn
    EXPECT_EQ(paintedPixels(shot, {140, 0, 60, 100}) + paintedPixels(shot, {0, 58, 140, 42}), 0);
}

TEST_F(QDSpectrumDisplayTest, WaterfallDrawsOnceSizedOnALogAxisAndKeepsItsFirstSize)
{
    QDSpectrogram3d view;
    view.setBufferSize(true);
    push(view, sine(2000, 1000.0, 44100.0));
    EXPECT_TRUE(view.getWaterfallImage().isNull());
    view.setSize(300, 100);
    const double* x = view.getPositions();
    EXPECT_EQ(x[0], 0.0);
    EXPECT_EQ(x[1], 0.0);
    EXPECT_NEAR(x[511], 300.0 * std::log10(1.0 + 510.0 * 300.0 / 512.0) / std::log10(300.0), 1e-9);
    for (int i = 2; i < 512; ++i)
        ASSERT_GT(x[i], x[i - 1]);

    // 512-point frames at 44.1 kHz: 1 kHz peaks in bin 12 (11.6), at 95 - 30 = 65.
    push(view, sine(2000, 1000.0, 44100.0));
    const juce::Image first = view.getWaterfallImage().createCopy();
    int peakX = 0;
    for (int col = 1; col < 300; ++col)
        if (topPaintedRow(first, col) < topPaintedRow(first, peakX))
            peakX = col;
    EXPECT_NEAR(peakX, x[12], 3.0);
    EXPECT_NEAR(topPaintedRow(first, peakX), 65, 1);

    for (int frame = 0; frame < 40; ++frame) {
        snapshot(view);
        push(view, sine(2000, 200.0 * (1 + frame % 13), 44100.0, 0.2 + 0.02 * frame));
    }
    const juce::Image shot = snapshot(view);
    writeScreenshot(shot, "QDSpectrogram3d");
    EXPECT_GT(paintedPixels(shot, shot.getBounds()), 3000);
    view.setSize(400, 50);
    EXPECT_EQ(view.getWaterfallImage().getBounds(), juce::Rectangle<int>(0, 0, 300, 100));
    EXPECT_EQ(paintedPixels(view.getWaterfallImage(), {0, 0, 300, 100}), 0);
}

// NaN samples are skipped and infinite or huge ones draw without undefined conversions (the
// sanitizer build checks); the next good frame draws as usual.
TEST_F(QDSpectrumDisplayTest, BadSamplesNeverBreakAFrame)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    auto sprinkled = sine(2000, 1000.0, 44100.0);
    for (size_t i = 0; i < sprinkled.size(); i += 7)
        sprinkled[i] = nan;
    auto huge = sine(2000, 1000.0, 44100.0, 1e300);
    auto withInfinity = sine(2000, 1000.0, 44100.0);
    withInfinity[600] = inf;
    const std::vector<std::vector<double>> pieces = {std::vector<double>(2000, nan), sprinkled, huge, withInfinity,
                                                     std::vector<double>(2000, -inf)};
    QDSpectrumDisplay spectrum;
    QDSpectrogramDisplay spectrogram(2, {0, 0, 140, 65});
    QDSpectrogram3d waterfall;
    for (QDDataAnimator* view : std::initializer_list<QDDataAnimator*>{&spectrum, &spectrogram, &waterfall}) {
        view->setBufferSize(true);
        view->setSize(140, 65);
        for (const auto& piece : pieces) {
            push(*view, piece);
            snapshot(*view);
        }
        push(*view, sine(2000, 1000.0, 44100.0));
        EXPECT_GT(paintedPixels(snapshot(*view), {0, 0, 140, 58}), 20);
    }
    // With every 7th sample left out the sine is still a clear peak near 1 kHz.
    push(spectrum, sprinkled);
    const double* v = spectrum.getValues();
    EXPECT_NEAR(static_cast<double>(std::min_element(v, v + 128) - v), 6.0 * 7.0 / 6.0, 1.0);
}

} // namespace quendra::test
