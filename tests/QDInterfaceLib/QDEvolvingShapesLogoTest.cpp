// The evolving-shapes emblem driven step by step: how a shape draws itself out and floats away
// (measured on snapshots), where offspring are born, the free list's limits, and mouse presses
// handed to the parent.
#include "QDEvolvingShapesLogo.h"
#include "QDInterfaceTest.h"
#include "QDRandom.h"

namespace quendra::test {

namespace {

struct PaintStats {
    int pixels = 0;
    int maxAlpha = 0;
    int topRow = -1;
};

PaintStats measure(const juce::Image& image)
{
    PaintStats stats;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x) {
            const int alpha = image.getPixelAt(x, y).getAlpha();
            if (alpha == 0)
                continue;
            ++stats.pixels;
            stats.maxAlpha = std::max(stats.maxAlpha, alpha);
            if (stats.topRow < 0)
                stats.topRow = y;
        }
    return stats;
}

class PressRecorder : public juce::Component {
public:
    void mouseDown(const juce::MouseEvent& event) override { presses.push_back(event.getPosition()); }
    std::vector<juce::Point<int>> presses;
};

} // namespace

using QDEvolvingShapesLogoTest = QDInterfaceTest;

// One record: the first shape (9 vertices of radius 6 at the middle) has no room for offspring.
TEST_F(QDEvolvingShapesLogoTest, ShapeDrawsItselfOutThenFloatsUpAndIsRecycled)
{
    QDEvolvingShapesLogo logo(1, 0);
    logo.setSize(270, 109);
    EXPECT_FALSE(logo.isTimerRunning());
    ASSERT_EQ(logo.getCountGrowing(), 1);
    int previousPixels = 0;
    for (int step = 0; step < 9; ++step) {
        const PaintStats stats = measure(snapshot(logo));
        if (step < 3) {
            EXPECT_EQ(stats.pixels, 0) << step; // fewer than three vertices: nothing yet
        } else {
            EXPECT_GE(stats.pixels, previousPixels) << step;
            EXPECT_LE(stats.maxAlpha, 63) << step; // growing outlines are faint
            EXPECT_GT(stats.maxAlpha, 20) << step;
        }
        previousPixels = stats.pixels;
        EXPECT_EQ(logo.getGrowingHead()->step, step);
        logo.step();
    }
    ASSERT_EQ(logo.getCountFinished(), 1);
    EXPECT_EQ(logo.getCountGrowing(), 0);
    const PaintStats finished = measure(snapshot(logo));
    EXPECT_GT(finished.maxAlpha, 150); // finished outlines are drawn at alpha 204
    EXPECT_GE(finished.pixels, previousPixels);
    writeScreenshot(snapshot(logo), "QDEvolvingShapesLogo_single");

    // Each step multiplies y by 0.98 until the shape lies above the recycle level (2).
    double y = logo.getFinishedHead()->position[1];
    EXPECT_DOUBLE_EQ(y, 54.5);
    int topRow = finished.topRow;
    int steps = 0;
    while (logo.getCountFinished() == 1 && steps < 500) {
        logo.step();
        ++steps;
        if (logo.getCountFinished() == 0)
            break;
        y *= 0.98;
        EXPECT_DOUBLE_EQ(logo.getFinishedHead()->position[1], y);
        if (steps % 40 == 0) {
            const int row = measure(snapshot(logo)).topRow;
            if (topRow > 0) { // until the outline reaches the top edge
                EXPECT_LT(row, topRow) << steps;
            }
            topRow = row;
        }
    }
    EXPECT_EQ(steps, 165); // 54.5 x 0.98^164 < 2 <= 54.5 x 0.98^163: recycled on the next step
    EXPECT_EQ(logo.getCountInUse(), 0);
    EXPECT_EQ(measure(snapshot(logo)).pixels, 0);
    EXPECT_TRUE(logo.addShape(logo.makeFirstShape())); // the record is free again
}

TEST_F(QDEvolvingShapesLogoTest, OffspringIsBornOnTheParentsOutlineEverySpawnPeriod)
{
    QDEvolvingShapesLogo logo(50, 0);
    logo.setSize(270, 109);
    for (int i = 0; i < 3; ++i)
        logo.step();
    EXPECT_EQ(logo.getCountGrowing(), 1); // steps 0 to 2: no birth at step 0
    const QDEvolvingShapesLogo::Shape parent = *logo.getGrowingHead();
    logo.step(); // step 3, a multiple of the spawn period 3
    ASSERT_EQ(logo.getCountGrowing(), 2);
    const QDEvolvingShapesLogo::Shape* child = logo.getGrowingHead();
    if (child->age != 0) // the newborn joined before or after its parent
        child = child->next;
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->step, 0);
    EXPECT_NEAR(child->position[0], parent.position[0] + parent.outline[4][0], 1e-12);
    EXPECT_NEAR(child->position[1], parent.position[1] + parent.outline[4][1], 1e-12);
    EXPECT_GE(child->vertexCount, 7);
    EXPECT_LE(child->vertexCount, 11);
    for (int k = 0; k < 3; ++k)
        EXPECT_LE(std::fabs(child->colour[k] - parent.colour[k]), 10.5);
    EXPECT_EQ(logo.getCountInUse(), 2);

    // A free list of one record gives no child.
    QDEvolvingShapesLogo tight(2, 0);
    for (int i = 0; i < 8; ++i)
        tight.step();
    EXPECT_EQ(tight.getCountInUse(), 1);

    // A shape placed outside the area finishes on its first step.
    QDEvolvingShapesLogo::Shape outside = logo.makeFirstShape();
    outside.position[0] = -5.0;
    QDEvolvingShapesLogo spare(2, 0);
    ASSERT_TRUE(spare.addShape(outside));
    spare.step();
    EXPECT_EQ(spare.getCountFinished(), 1);
    EXPECT_EQ(spare.getCountGrowing(), 1);
}

TEST_F(QDEvolvingShapesLogoTest, RunsWithinItsRecordsDrawsNothingHiddenAndPassesPressesOn)
{
    QDRandom::getInstance()->setSeed(20261217); // the same run every time
    PressRecorder parent;
    parent.setSize(300, 150);
    QDEvolvingShapesLogo logo(300, 0);
    parent.addAndMakeVisible(logo);
    logo.setBounds(15, 20, 270, 109);
    for (int i = 0; i < 150; ++i) {
        logo.step();
        ASSERT_LE(logo.getCountInUse(), 300);
        ASSERT_EQ(logo.getCountInUse(), logo.getCountGrowing() + logo.getCountFinished());
    }
    const juce::Image shot = snapshot(logo);
    writeScreenshot(shot, "QDEvolvingShapesLogo");
    logo.setHidden(1);
    EXPECT_EQ(measure(snapshot(logo)).pixels, 0);

    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> at(10.0f, 5.0f);
    logo.mouseDown(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at,
                                    juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &logo, &logo,
                                    now, at, now, 1, false));
    ASSERT_EQ(parent.presses.size(), 1u);
    EXPECT_EQ(parent.presses[0], juce::Point<int>(25, 25));
}

} // namespace quendra::test
