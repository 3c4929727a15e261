#include "QDAppPersistentProps.h"
#include "QDBlurEffect.h"
#include "QDBmpImageFormat.h"
#include "QDCommandIds.h"
#include "QDCommandRecorder.h"
#include "QDDragDropContainerComponent.h"
#include "QDFadingTextAlert.h"
#include "QDFakePlatformServices.h"
#include "QDInterfaceTest.h"
#include "QDMidiKeyboard.h"
#include "QDSelfMovingComponent.h"
#include "QDStartupKeyChecker.h"

#include <vector>

namespace quendra::test {

namespace {

struct CloseRecorder : juce::Component {
    void userTriedToCloseWindow() override { ++calls; }
    int calls = 0;
};

// Shift as the test says, instead of the real keyboard.
struct FixedShift : QDStartupKeyChecker {
    // The answer is fixed when the object is made, so one call of offerReset can be tried with
    // Shift held and another without.
    explicit FixedShift(bool down) : down_(down) {}
    bool isShiftKeyDown() override { return down_; }
    bool down_;
};

} // namespace

using QDSmallComponentsTest = QDInterfaceTest;

TEST_F(QDSmallComponentsTest, FadingAlertFadesInTwentyMillisecondStepsThenHides)
{
    QDFadingTextAlert alert;
    alert.setSize(300, 40);
    EXPECT_FALSE(alert.hitTest(10, 10));
    alert.showMessage("Saved", juce::Colour(0xffff0000), 1000);
    EXPECT_TRUE(alert.isVisible());
    EXPECT_TRUE(alert.isFading());
    // The short text fits at the component's full height of 40, so the font takes that height.
    EXPECT_EQ(alert.getFont().getHeight(), 40.0f);
    std::vector<float> alphas;
    // Each step sets the alpha from the time left and then takes off 20 ms: step 1 shows 1000 /
    // 1000 and step 50 shows 20 / 1000. No messages are pumped in the loop, so the alert's own
    // timer cannot add steps.
    for (int step = 0; step < 50; ++step) {
        alert.fadeStep();
        alphas.push_back(alert.getColour().getFloatAlpha());
    }
    EXPECT_NEAR(alphas.front(), 1.0f, 0.01f);
    for (size_t i = 1; i < alphas.size(); ++i)
        EXPECT_LE(alphas[i], alphas[i - 1]) << i;
    EXPECT_NEAR(alphas.back(), 20.0f / 1000.0f, 0.01f);
    EXPECT_TRUE(alert.isVisible());
    alert.fadeStep(); // remaining reached 0: the alert hides
    EXPECT_FALSE(alert.isVisible());
    EXPECT_FALSE(alert.isFading());

    // A new message during a fade restarts from full colour.
    alert.showMessage("Again", juce::Colour(0xff00ff00), 100);
    alert.fadeStep();
    alert.fadeStep();
    // Two steps have used up part of the 100 ms by now; the new message must bring back both the
    // full time and the full alpha.
    alert.showMessage("Third", juce::Colour(0xff00ff00), 100);
    EXPECT_EQ(alert.getColour().getAlpha(), 255);
    EXPECT_EQ(alert.getRemainingMs(), 100);
    // A text too wide at every height above 1 is set at height 1.
    alert.showMessage(juce::String::repeatedString("W", 2000), juce::Colours::white, 100);
    EXPECT_EQ(alert.getFont().getHeight(), 1.0f);
    // The timer runs the steps by itself.
    alert.showMessage("", juce::Colours::white, 40);
    EXPECT_TRUE(pumpUntil([&alert] { return !alert.isVisible(); }));
}

TEST_F(QDSmallComponentsTest, SelfMovingComponentReachesItsTargetInExactlyTheSteps)
{
    QDSelfMovingComponent moving;
    moving.setBounds(0, 0, 10, 10);
    // Steps of 1/3 pixel would, truncated and summed, stop short of the target.
    const std::tuple<int, juce::Rectangle<int>> moves[] = {
        {10, {100, 50, 30, 20}}, {3, {101, 51, 31, 21}}, {7, {0, -5, 200, 3}}, {1, {5, 5, 5, 5}}};
    for (auto [steps, target] : moves) {
        moving.setMoveTarget(steps, target.getX(), target.getY(), target.getWidth(), target.getHeight());
        for (int i = 0; i < steps; ++i) {
            EXPECT_TRUE(moving.isMoving());
            // stepMove answers false on each step, the last one included, so isMoving is what
            // tells that the target has been reached.
            EXPECT_FALSE(moving.stepMove());
        }
        EXPECT_FALSE(moving.isMoving());
        EXPECT_EQ(moving.getBounds(), target) << steps;
        // A step after arrival must change nothing, as a late timer tick could cause one.
        moving.stepMove();
        EXPECT_EQ(moving.getBounds(), target);
    }
    moving.setMoveTarget(4, 300, 300, 10, 10);
    moving.stepMove();
    // Setting the bounds directly also drops the move in progress; otherwise the next step would
    // pull the component back toward 300, 300.
    moving.setBoundsNow({1, 2, 3, 4});
    EXPECT_FALSE(moving.isMoving());
    moving.stepMove();
    EXPECT_EQ(moving.getBounds(), juce::Rectangle<int>(1, 2, 3, 4));
}

TEST_F(QDSmallComponentsTest, MidiKeyboardKeyWidthRangeAndNarrowWidths)
{
    juce::MidiKeyboardState state;
    QDMidiKeyboard keyboard(state);
    juce::MidiKeyboardComponent& keys = keyboard.getKeyboard();
    EXPECT_EQ(keys.getMidiChannel(), 1);
    EXPECT_EQ(keys.getKeyWidth(), 30.0f);
    keyboard.setSize(600, 80);
    // The key width is the component's width divided by 30: 600 / 30 = 20.
    EXPECT_EQ(keys.getKeyWidth(), 20.0f);
    EXPECT_EQ(keys.getRangeStart(), 20);
    EXPECT_EQ(keys.getRangeEnd(), 120);
    EXPECT_GE(keys.getLowestVisibleKey(), 20);
    EXPECT_EQ(keys.getBounds(), keyboard.getLocalBounds());
    // Below 30 pixels the whole-number key width would be 0, so the keys are hidden. At exactly 30
    // it is 1 and they show again.
    for (int width : {29, 1, 0}) {
        keyboard.setSize(width, 80);
        EXPECT_FALSE(keys.isVisible()) << width;
        snapshot(keyboard); // paints nothing, and does not divide by a zero key width
    }
    keyboard.setSize(30, 80);
    EXPECT_TRUE(keys.isVisible());
    EXPECT_EQ(keys.getKeyWidth(), 1.0f);
}

TEST_F(QDSmallComponentsTest, DragDropContainerPassesTheCloseToEveryChild)
{
    QDDragDropContainerComponent panel;
    CloseRecorder a;
    CloseRecorder b;
    panel.addAndMakeVisible(a);
    // This child is added without being made visible, which shows that hidden children hear of the
    // close too.
    panel.addChildComponent(b);
    panel.userTriedToCloseWindow();
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(b.calls, 1);
}

TEST_F(QDSmallComponentsTest, BlurSpreadsAndBrightensBySizeOfRadius)
{
    QDBlurEffect blur;
    EXPECT_EQ(blur.getRadius(), 2.0f);
    // The size is 2 * radius * scale and at least 1: 2 * 2 * 1 = 4 and 2 * 2 * 2 = 8, while 0.4
    // and 0 both become 1.
    const std::tuple<float, float, int> sizes[] = {
        {2.0f, 1.0f, 4}, {2.0f, 2.0f, 8}, {0.2f, 1.0f, 1}, {0.0f, 1.0f, 1}, {2.0f, 0.0f, 1}};
    for (auto [radius, scale, size] : sizes) {
        blur.setRadius(radius);
        EXPECT_EQ(blur.kernelSize(scale), size) << radius << " " << scale;
    }
    blur.setRadius(2.0f);

    // A grey square on transparent: the blur leaks light outside it, and is brighter at the centre.
    juce::Image source(juce::Image::ARGB, 40, 40, true);
    {
        juce::Graphics g(source);
        g.setColour(juce::Colour(0xff404040));
        g.fillRect(15, 15, 10, 10);
    }
    juce::Image out(juce::Image::ARGB, 40, 40, true);
    {
        juce::Graphics g(out);
        blur.applyEffect(source, g, 1.0f, 0.1f);
    }
    // x = 14 is one pixel left of the square, within reach of the blur; (2, 2) is 13 pixels away
    // from it in both directions and stays untouched.
    EXPECT_GT(out.getPixelAt(14, 20).getAlpha(), 0);
    EXPECT_EQ(out.getPixelAt(2, 2).getAlpha(), 0);
    EXPECT_GT(out.getPixelAt(20, 20).getRed(), 0x60); // about twice 0x40: the glow
    juce::Image none(juce::Image::ARGB, 40, 40, true);
    {
        juce::Graphics g(none);
        blur.setRadius(0.0f);
        // With radius 0 nothing is drawn at all, not even the unblurred source.
        blur.applyEffect(source, g, 1.0f, 1.0f);
    }
    EXPECT_EQ(none.getPixelAt(20, 20).getAlpha(), 0);
}

TEST_F(QDSmallComponentsTest, StartupResetAsksAndClearsTheSettingsFolderOnlyOnYes)
{
    // The fake is not handed to anything below, yet it receives the question, so creating it is
    // what puts it in place. It has to exist before offerReset is called.
    QDFakePlatformServices services;
    QDAppPersistentProps props("qd_reset_test", "qd_reset_test");
    // Storing a value first gives the reset something to delete: the folder on disk and the width
    // held by props.
    props.setInt("width", 640);
    const juce::File folder(props.getSettingsDirectory());
    ASSERT_TRUE(folder.isDirectory());

    EXPECT_FALSE(FixedShift(false).offerReset(props));
    // Without Shift the user is not even asked.
    EXPECT_TRUE(services.questions.isEmpty());
    services.answerOk = false;
    EXPECT_FALSE(FixedShift(true).offerReset(props));
    ASSERT_EQ(services.questions.size(), 1);
    EXPECT_EQ(services.questions[0], "Application Reset");
    EXPECT_EQ(props.getInt("width"), 640);
    services.answerOk = true;
    EXPECT_TRUE(FixedShift(true).offerReset(props));
    EXPECT_FALSE(folder.exists());
    // The value is gone from the live object as well as from the disk, so the lookup answers -1
    // for a missing entry.
    EXPECT_EQ(props.getInt("width"), -1);
}

TEST_F(QDSmallComponentsTest, BmpFilesHaveTheirHeadersAndRoundTrip)
{
    QDBmpImageFormat bmp;
    EXPECT_EQ(bmp.getFormatName(), "BMP");
    EXPECT_TRUE(bmp.usesFileExtension(juce::File("/tmp/a.bmp")));
    juce::Image image(juce::Image::ARGB, 3, 2, true);
    image.setPixelAt(0, 0, juce::Colour(0xff112233));
    image.setPixelAt(2, 1, juce::Colour(0xffa0b0c0));
    juce::MemoryOutputStream out;
    ASSERT_TRUE(bmp.writeImageToStream(image, out));
    const auto* bytes = static_cast<const uint8_t*>(out.getData());
    // Six pixels of 4 bytes after 70 bytes of headers: 24 + 70 = 94.
    ASSERT_EQ(out.getDataSize(), 3u * 2u * 4u + 70u);
    // Puts the number together byte by byte, low byte first, so it works at odd offsets and on a
    // machine of either byte order.
    const auto le32 = [bytes](int at) {
        return static_cast<uint32_t>(bytes[at]) | (static_cast<uint32_t>(bytes[at + 1]) << 8)
            | (static_cast<uint32_t>(bytes[at + 2]) << 16) | (static_cast<uint32_t>(bytes[at + 3]) << 24);
    };
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    // The values depend on each other: a 14-byte file header and a 56-byte info header make the
    // pixel offset 70, and the file size at offset 2 is 94. A change to the header length has to
    // alter all three.
    const std::pair<int, uint32_t> fields[] = {{2, 94},        {10, 70},     {14, 56},    {18, 3},
                                               {22, 2},        {30, 0},      {38, 10000}, {42, 10000},
                                               {54, 0xff0000}, {58, 0xff00}, {62, 0xff},  {66, 0xff000000}};
    for (auto [at, value] : fields)
        EXPECT_EQ(le32(at), value) << at;
    EXPECT_EQ(bytes[26] | bytes[27] << 8, 1);
    EXPECT_EQ(bytes[28] | bytes[29] << 8, 32);
    // Rows from the bottom: the first pixel written is (0, 1), the last row's last pixel (2, 0).
    EXPECT_EQ(le32(70 + 8), 0xffa0b0c0u);
    // One row takes 3 * 4 = 12 bytes, so the top row, stored last, starts at 70 + 12.
    EXPECT_EQ(le32(70 + 12), 0xff112233u);

    // The stream reads straight from out's buffer without a copy, so out must stay alive and
    // unchanged while it is in use.
    juce::MemoryInputStream in(out.getData(), out.getDataSize(), false);
    EXPECT_TRUE(bmp.canUnderstand(in));
    // canUnderstand has read from the stream, so it is set back to the start before decoding.
    in.setPosition(0);
    const juce::Image back = bmp.decodeImage(in);
    ASSERT_TRUE(back.isValid());
    EXPECT_EQ(back.getWidth(), 3);
    EXPECT_EQ(back.getPixelAt(0, 0), juce::Colour(0xff112233));
    EXPECT_EQ(back.getPixelAt(2, 1), juce::Colour(0xffa0b0c0));
    EXPECT_EQ(back.getPixelAt(1, 1).getAlpha(), 0);

    // Damaged files: every one gives the null image.
    const auto damaged = [&out](int at, uint32_t value, size_t keep) {
        juce::MemoryBlock block(out.getData(), out.getDataSize());
        if (at >= 0)
            for (int i = 0; i < 4; ++i)
                static_cast<uint8_t*>(block.getData())[at + i] = static_cast<uint8_t>(value >> (8 * i));
        block.setSize(std::min(keep, block.getSize()));
        return block;
    };
    // 0xffffffff is -1 as a signed height. A width of 4000000 with 2 rows claims 8 million pixels,
    // and a height of 2000000 with width 3 claims 6 million. A cut at 90 loses the last pixel, and
    // one at 60 ends inside the 70 bytes of headers.
    const std::tuple<const char*, int, uint32_t, size_t> cases[] = {{"width 0", 18, 0, 1000},
                                                                    {"negative height", 22, 0xffffffff, 1000},
                                                                    {"too many pixels", 18, 4000000, 1000},
                                                                    {"product over the limit", 22, 2000000, 1000},
                                                                    {"pixel rows cut short", -1, 0, 90},
                                                                    {"headers cut short", -1, 0, 60},
                                                                    {"empty", -1, 0, 0}};
    for (auto [name, at, value, keep] : cases) {
        // The block is kept in a variable because the stream below does not copy it.
        const juce::MemoryBlock block = damaged(at, value, keep);
        juce::MemoryInputStream stream(block, false);
        EXPECT_FALSE(bmp.decodeImage(stream).isValid()) << name;
    }
    juce::MemoryInputStream text("PNG?", 4, false);
    EXPECT_FALSE(bmp.canUnderstand(text));
}

} // namespace quendra::test
