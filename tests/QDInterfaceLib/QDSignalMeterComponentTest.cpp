// The signal meter: levels of known signals on the lamp and the bar, the held peak's fall with the
// timer driven by hand (a fake clock), the repaint requests it posts to itself, and its artwork.
#include "QDCommandIds.h"
#include "QDInterfaceLibGlobals.h"
#include "QDInterfaceTest.h"
#include "QDPcmAnalyzer.h"
#include "QDSignalMeterComponent.h"

#include <cmath>
#include <limits>

namespace quendra::test {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The level the audio side pushes for a block: its peak.
double blockLevel(double amplitude)
{
    // 256 samples hold four full cycles of 64. The 0.5 phase puts sample 11 at 1.5799 rad, close
    // to the crest at 1.5708, so the peak is the amplitude to within 0.01 percent.
    double block[256];
    for (int i = 0; i < 256; ++i)
        block[i] = std::clamp(amplitude * std::sin(2.0 * kPi * i / 64.0 + 0.5), -1.5, 1.5);
    return QDPcmAnalyzer::peak(block, 256);
}

// A meter that counts its repaint requests and whose timer only ticks when the test says so.
class ManualMeter : public QDSignalMeterComponent {
public:
    ManualMeter(int32_t interval, int32_t style, double high, double decay, QDFRange range, double mid)
        : QDSignalMeterComponent(interval, style, high, decay, range, mid)
    {
        // State 1 stops the timer, so polling and decay happen only when a test calls
        // timerCallback itself.
        setTimerState(1);
        setSize(20, 100);
    }
    void handleCommandMessage(int id) override
    {
        repaints += id == QDCommandIds::repaintView ? 1 : 0;
        QDSignalMeterComponent::handleCommandMessage(id);
    }
    int repaints = 0;
};

// A scripted level source. read is a plain function that gets the object back through the user
// pointer; each call hands out the next level and moves next on, so next equals the number of
// polls until the list runs out. After that it answers 0.0 and next stays.
struct Polled {
    std::vector<double> levels;
    size_t next = 0;
    int lastArguments[4] = {};
    static double read(void* user, int32_t a, int32_t b, int32_t c, int32_t d)
    {
        auto* self = static_cast<Polled*>(user);
        self->lastArguments[0] = a;
        self->lastArguments[1] = b;
        self->lastArguments[2] = c;
        self->lastArguments[3] = d;
        return self->next < self->levels.size() ? self->levels[self->next++] : 0.0;
    }
};

} // namespace

class QDSignalMeterComponentTest : public QDInterfaceTest {};

TEST_F(QDSignalMeterComponentTest, LampShowsKnownSignalsInTheirBands)
{
    const double minus6dB = std::pow(10.0, -6.0 / 20.0);
    struct Case {
        const char* name;
        double level;
        juce::Colour lamp;
    };
    // With mid 0.8 and high 0.95, the lamp is green below mid, scaled by level / mid: 255 * 0.501
    // / 0.8 gives 159. Between the two it is yellow: 0.875 is half way, so 128 + 64 = 192. Above
    // high it is red from 128 up: 1.5 is held at 1.2, which is 0.25 into the 0.55 left to the
    // range's end, so 186.
    const Case cases[] = {
        {"silence", blockLevel(0.0), juce::Colour(0, 0, 0)},
        {"-6 dB", blockLevel(minus6dB), juce::Colour(0, static_cast<juce::uint8>(255.0 * minus6dB / 0.8), 0)},
        {"mid band", 0.875, juce::Colour(192, 192, 0)},
        {"at the high threshold", 0.95, juce::Colour(255, 255, 0)},
        {"just above it", 0.9500001, juce::Colour(128, 0, 0)},
        {"clipping", blockLevel(1.5), juce::Colour(static_cast<juce::uint8>(128 + 128 * 0.25 / 0.55), 0, 0)},
    };
    for (const auto& c : cases) {
        ManualMeter meter(200, QDSignalMeterComponent::colourLamp, 0.95, 0.0, QDFRange(0.0, 1.5), 0.8);
        meter.pushLevel(c.level);
        // A pushed level is limited to 1.2, which is below the range's upper end of 1.5.
        EXPECT_NEAR(meter.getCurrentLevel(), std::min(c.level, 1.2), 1e-3) << c.name;
        const juce::Image shot = snapshot(meter);
        EXPECT_TRUE(near(pixel(shot, 10, 50), c.lamp, 1))
            << c.name << ": " << pixel(shot, 10, 50).toDisplayString(true);
        EXPECT_EQ(meter.getCurrentLevel(), 0.0) << c.name; // a paint starts the next maximum
        EXPECT_FALSE(meter.isDirty()) << c.name;
        if (c.level == blockLevel(minus6dB))
            writeScreenshot(shot, "QDSignalMeterComponent_lamp");
    }
}

TEST_F(QDSignalMeterComponentTest, BarShowsTheLowerPartOfThePictureUpToTheHeldPeak)
{
    const juce::Image picture = QDInterfaceLibGlobals::getInstance()->getImage(4);
    ASSERT_EQ(picture.getBounds(), juce::Rectangle<int>(0, 0, 20, 200));
    for (auto [row, argb] : {std::pair{0, 0xffff1d1du}, std::pair{60, 0xffc7fb15u}, std::pair{180, 0xff3cff01u},
                             std::pair{199, 0xff3cff01u}})
        EXPECT_EQ(juce::Colour(picture.getPixelAt(5, row)), juce::Colour(argb)) << row;

    struct Case {
        double peak;
        int firstLitRow; // of 100
    };
    // The first lit row is 100 - 100 * peak, never less than 0: 0.5 gives 50, and 1.5 lights the
    // same rows as 1.0, though the range runs to 1.4.
    for (const Case c : {Case{0.0, 100}, Case{0.5, 50}, Case{1.0, 0}, Case{1.5, 0}}) {
        ManualMeter meter(100, QDSignalMeterComponent::pictureBar, 1.0, 0.0, QDFRange(0.0, 1.4), 0.9);
        meter.pushLevel(c.peak);
        const juce::Image shot = snapshot(meter);
        if (c.peak == 0.5)
            writeScreenshot(shot, "QDSignalMeterComponent_bar");
        // Rows 49 and 50 lie on either side of the bar's edge for a peak of 0.5.
        for (int y : {0, 25, 49, 50, 75, 99}) {
            const bool lit = y >= c.firstLitRow;
            EXPECT_EQ(pixel(shot, 10, y) != juce::Colour(juce::Colours::black), lit) << c.peak << " row " << y;
        }
        if (c.firstLitRow < 100) { // the bottom always shows the green of the picture's foot
            EXPECT_TRUE(near(pixel(shot, 10, 99), juce::Colour(0xff3cff01), 2)) << c.peak;
        }
    }
}

TEST_F(QDSignalMeterComponentTest, HeldPeakFallsByTheDecayOnEachPollingTick)
{
    // The preset panel's meter: decay 0.5 per 250 ms tick; a dirty meter skips polling and decay.
    ManualMeter meter(250, QDSignalMeterComponent::pictureBar, 0.95, 0.5, QDFRange(0.0, 1.0), 0.9);
    Polled source{{0.8, 0.0, 0.0, 0.0, 0.0}};
    meter.setLevelCallback(&Polled::read, &source, 3, 4, 1);
    struct Step {
        bool paintFirst;
        double peak;
        size_t polls;
    };
    // Decay is a factor: 0.8 * 0.5 = 0.4, then 0.2, 0.1 and 0.05. The last step polls although
    // nothing was painted before it, so a fall, unlike a raise, does not leave the meter dirty.
    const Step steps[] = {
        {false, 0.8, 1}, // polled 0.8: raised, dirty
        {false, 0.8, 1}, // dirty: only a repaint request
        {true, 0.4, 2},  {true, 0.2, 3}, {true, 0.1, 4}, {false, 0.05, 5},
    };
    int tick = 0;
    for (const auto& step : steps) {
        if (step.paintFirst)
            snapshot(meter);
        meter.timerCallback();
        EXPECT_DOUBLE_EQ(meter.getPeakHoldLevel(), step.peak) << "tick " << tick;
        EXPECT_EQ(source.next, step.polls) << "tick " << tick;
        ++tick;
    }
    EXPECT_EQ(source.lastArguments[0], 3);
    EXPECT_EQ(source.lastArguments[1], 4);
    EXPECT_EQ(source.lastArguments[2], 1);
    EXPECT_EQ(source.lastArguments[3], 0);
    // Repaint requests are posted as command messages, so they are counted only once the message
    // loop runs.
    pumpMessages(50);
    EXPECT_GE(meter.repaints, 6); // the raise posts twice, the dirty tick and each fall once
}

TEST_F(QDSignalMeterComponentTest, WithoutDecayTheBarFollowsEachPolledLevel)
{
    ManualMeter meter(100, QDSignalMeterComponent::pictureBar, 1.0, 0.0, QDFRange(0.0, 1.4), 0.9);
    // The NaN reads as 0.0 and does not stick: the next poll shows 0.3.
    Polled source{{0.5, 0.9, 0.1, std::numeric_limits<double>::quiet_NaN(), 0.3}};
    meter.setLevelCallback(&Polled::read, &source, 0, 0, 0);
    for (double expected : {0.5, 0.9, 0.1, 0.0, 0.3}) {
        meter.timerCallback();
        EXPECT_DOUBLE_EQ(meter.getPeakHoldLevel(), expected);
        // Painting clears the dirty state; without it the next tick would only ask for a repaint
        // and skip its poll.
        snapshot(meter);
    }
    // Without a source the held peak stays.
    meter.setLevelCallback(nullptr, nullptr, 0, 0, 0);
    meter.pushLevel(0.7);
    for (int tick = 0; tick < 3; ++tick) {
        // Painting first rules out the dirty state as the reason the peak stays: the tick meets a
        // clean meter, finds no source and leaves 0.7 alone.
        snapshot(meter);
        meter.timerCallback();
    }
    EXPECT_DOUBLE_EQ(meter.getPeakHoldLevel(), 0.7);
}

TEST_F(QDSignalMeterComponentTest, TimerStartsRunningAndObeysItsStateCodes)
{
    QDSignalMeterComponent meter(50, 2, 0.95, 0.0, QDFRange(0.0, 1.5), 0.8);
    EXPECT_TRUE(meter.isTimerRunning());
    EXPECT_EQ(meter.getTimerInterval(), 50);
    // 0 starts the timer and 1 stops it. The other code, 7, is tried once stopped and once
    // running, and each time the state stays as it was.
    for (auto [code, running] : {std::pair{1, false}, std::pair{7, false}, std::pair{0, true}, std::pair{7, true}}) {
        meter.setTimerState(static_cast<uint8_t>(code));
        EXPECT_EQ(meter.isTimerRunning(), running) << code;
    }
}

} // namespace quendra::test
