// The tree-of-life emblem driven step by step: countdowns, splits into two children further out, arcs
// that cannot split, the ring's wrap, and where arcs and spokes land on snapshots.
#include "QDInterfaceTest.h"
#include "QDRandom.h"
#include "QDTreeOfLifeLogo.h"

namespace quendra::test {

namespace {

int paintedPixels(const juce::Image& image)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            count += image.getPixelAt(x, y).getAlpha() > 0 ? 1 : 0;
    return count;
}

bool paintedNear(const juce::Image& image, int cx, int cy, int reach = 1)
{
    for (int y = cy - reach; y <= cy + reach; ++y)
        for (int x = cx - reach; x <= cx + reach; ++x)
            if (image.getPixelAt(x, y).getAlpha() > 40)
                return true;
    return false;
}

} // namespace

using QDTreeOfLifeLogoTest = QDInterfaceTest;

TEST_F(QDTreeOfLifeLogoTest, LoneArcWithoutRecordsWaitsAndRetries)
{
    QDTreeOfLifeLogo logo(1, 0);
    const QDTreeOfLifeLogo::Arc first = *logo.getRingHead();
    for (int i = 0; i < 25; ++i)
        logo.step();
    ASSERT_EQ(logo.getCountRing(), 1);
    EXPECT_EQ(logo.getRingHead()->countdown, 1); // it stays and tries again every tick
    EXPECT_EQ(logo.getRingHead()->age, 25);
    EXPECT_NEAR(logo.getRingHead()->radius, first.radius * std::pow(0.995, 25), 1e-12);
    EXPECT_FALSE(logo.getRingHead()->split);
}

TEST_F(QDTreeOfLifeLogoTest, ArcSplitsIntoTwoChildrenFurtherOutWhenItsCountdownEnds)
{
    QDTreeOfLifeLogo logo(3, 0);
    for (int i = 0; i < 19; ++i)
        logo.step();
    ASSERT_EQ(logo.getCountRing(), 1);
    QDTreeOfLifeLogo::Arc parent = *logo.getRingHead();
    EXPECT_EQ(parent.countdown, 1);
    logo.step();
    ASSERT_EQ(logo.getCountRing(), 2);
    ASSERT_EQ(logo.getCountRetired(), 1);
    const double shrink = 0.995;
    parent.radius *= shrink;
    parent.startThickness *= shrink;
    parent.endThickness *= shrink;
    const QDTreeOfLifeLogo::Arc& left = *logo.getRingHead();
    const QDTreeOfLifeLogo::Arc& right = *left.next;
    EXPECT_NEAR(left.radius, parent.radius + parent.startThickness, 1e-12);
    EXPECT_NEAR(right.radius, parent.radius + parent.endThickness, 1e-12);
    EXPECT_NEAR((left.start + left.end) / 2.0, parent.start, 1e-12);
    EXPECT_NEAR((right.start + right.end) / 2.0, parent.end, 1e-12);
    for (const QDTreeOfLifeLogo::Arc* child : {&left, &right}) {
        EXPECT_GE(child->countdown, 20);
        EXPECT_LE(child->countdown, 39);
        EXPECT_EQ(child->age, 0);
        EXPECT_EQ(juce::Colour(child->colour).getAlpha(), 255);
        for (auto [a, b] : {std::pair{juce::Colour(child->colour).getRed(), juce::Colour(parent.colour).getRed()},
                            std::pair{juce::Colour(child->colour).getGreen(), juce::Colour(parent.colour).getGreen()}})
            EXPECT_LE(std::abs(static_cast<int8_t>(static_cast<uint8_t>(a - b))), 4);
    }
    EXPECT_TRUE(logo.getRetiredHead()->split);
    // The retired parent is small enough to be recycled on the next step.
    logo.step();
    EXPECT_EQ(logo.getCountRetired(), 0);
    EXPECT_EQ(logo.getCountInUse(), 2);
}

TEST_F(QDTreeOfLifeLogoTest, ArcThatCannotSplitRetiresUnlessItIsTheLast)
{
    QDTreeOfLifeLogo logo(3, 0);
    QDTreeOfLifeLogo::Arc second = logo.makeFirstArc();
    second.start = 0.6;
    second.end = 0.7;
    second.countdown = 1;
    ASSERT_TRUE(logo.addArc(second));
    ASSERT_TRUE(logo.addArc(second)); // overlapping the second: no gap, neither may split
    logo.step();
    EXPECT_EQ(logo.getCountRing(), 1); // the first arc (countdown 19) stays
    EXPECT_EQ(logo.getCountRetired(), 2);
    EXPECT_FALSE(logo.getRetiredHead()->split);
}

TEST_F(QDTreeOfLifeLogoTest, RadialLayoutDrawsArcsAndSpokesWhereTheRingPutsThem)
{
    // Beside the small first arc, a quarter ring of radius 0.5 from 0 (bottom) to 0.25 (right).
    QDTreeOfLifeLogo only(2, 0);
    only.setSize(200, 200);
    QDTreeOfLifeLogo::Arc arc = only.makeFirstArc();
    arc.radius = 0.5;
    arc.start = 0.0;
    arc.end = 0.25;
    arc.startThickness = 0.3;
    arc.endThickness = 0.1;
    arc.colour = 0xffffffff;
    ASSERT_TRUE(only.addArc(arc));
    const juce::Image shot = snapshot(only);
    // The arc: 50 pixels from the centre, e.g. at 3/4 pi (between bottom and right).
    EXPECT_TRUE(paintedNear(shot, 100 + 35, 100 + 35));
    EXPECT_FALSE(paintedNear(shot, 100 - 35, 100 - 35, 3));
    // The start spoke runs down from (100, 150) to (100, 100 + 0.4 x 200).
    EXPECT_TRUE(paintedNear(shot, 100, 165));
    EXPECT_FALSE(paintedNear(shot, 100, 190, 2));
    // The end spoke runs right from (150, 100) to (100 + 0.3 x 200, 100): it does not pass 160.
    EXPECT_TRUE(paintedNear(shot, 155, 100));
    EXPECT_FALSE(paintedNear(shot, 175, 100, 2));

    only.setLayout(QDTreeOfLifeLogo::hiddenLayout);
    EXPECT_EQ(paintedPixels(snapshot(only)), 0);
    only.setLayout(QDTreeOfLifeLogo::linearLayout); // only retired arcs in the linear layout
    EXPECT_EQ(paintedPixels(snapshot(only)), 0);

    // A fixed seed makes the grown tree the same on every run.
    QDRandom::getInstance()->setSeed(20261217);
    QDTreeOfLifeLogo grown(600, 0);
    grown.setSize(200, 200);
    for (int i = 0; i < 300; ++i) {
        grown.step();
        ASSERT_LE(grown.getCountInUse(), 600);
        ASSERT_EQ(grown.getCountInUse(), grown.getCountRing() + grown.getCountRetired());
    }
    EXPECT_GT(grown.getCountRing(), 2);
    const juce::Image tree = snapshot(grown);
    writeScreenshot(tree, "QDTreeOfLifeLogo");
    EXPECT_GT(paintedPixels(tree), 200);
    grown.setLayout(QDTreeOfLifeLogo::linearLayout);
    writeScreenshot(snapshot(grown), "QDTreeOfLifeLogo_linear");
}

} // namespace quendra::test
