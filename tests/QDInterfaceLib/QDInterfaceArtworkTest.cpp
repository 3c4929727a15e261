// What each interface image shows, measured on its untinted pixels: the marks a panel tints into its
// button colour are pure red, the faces and frames grey. Every image whose picture the panels describe
// (or whose button's label names what it does) is checked against that description in one table.
#include "QDInterfaceArtwork.h"
#include "QDInterfaceTest.h"

#include <functional>
#include <vector>

namespace quendra::test {

namespace {

bool isMark(juce::Colour c) { return c.getAlpha() > 128 && c.getRed() > 180 && c.getGreen() < 90 && c.getBlue() < 90; }
bool isInk(juce::Colour c) { return c.getAlpha() > 128; }
bool isLight(juce::Colour c)
{
    return c.getAlpha() > 128 && c.getRed() > 170 && c.getGreen() > 170 && c.getBlue() > 170;
}

juce::Colour at(const juce::Image& image, float fx, float fy)
{
    return image.getPixelAt(juce::jlimit(0, image.getWidth() - 1, static_cast<int>(fx * image.getWidth())),
                            juce::jlimit(0, image.getHeight() - 1, static_cast<int>(fy * image.getHeight())));
}

bool markAt(const juce::Image& image, float fx, float fy) { return isMark(at(image, fx, fy)); }

// Red pixels inside the fractional area.
int marksIn(const juce::Image& image, float x0, float y0, float x1, float y1)
{
    int count = 0;
    for (int y = static_cast<int>(y0 * image.getHeight()); y < static_cast<int>(y1 * image.getHeight()); ++y)
        for (int x = static_cast<int>(x0 * image.getWidth()); x < static_cast<int>(x1 * image.getWidth()); ++x)
            count += isMark(image.getPixelAt(x, y)) ? 1 : 0;
    return count;
}

// Runs of pixels that pass the test along a column or a row.
int runs(const juce::Image& image, bool column, int index, bool (*test)(juce::Colour), int* lastStart = nullptr)
{
    int count = 0;
    bool inside = false;
    const int length = column ? image.getHeight() : image.getWidth();
    for (int i = 0; i < length; ++i) {
        const bool hit = test(column ? image.getPixelAt(index, i) : image.getPixelAt(i, index));
        if (hit && !inside) {
            ++count;
            if (lastStart != nullptr)
                *lastStart = i;
        }
        inside = hit;
    }
    return count;
}

// Round: the corners are empty, the middle and the edge midpoints are painted.
bool isRound(const juce::Image& image)
{
    return !isInk(at(image, 0.04f, 0.04f)) && !isInk(at(image, 0.96f, 0.04f)) && !isInk(at(image, 0.04f, 0.96f))
        && !isInk(at(image, 0.96f, 0.96f)) && isInk(at(image, 0.5f, 0.5f)) && isInk(at(image, 0.5f, 0.06f))
        && isInk(at(image, 0.06f, 0.5f));
}

bool isPlus(const juce::Image& image)
{
    return markAt(image, 0.5f, 0.3f) && markAt(image, 0.5f, 0.7f) && markAt(image, 0.3f, 0.5f)
        && markAt(image, 0.7f, 0.5f) && !markAt(image, 0.36f, 0.36f) && !markAt(image, 0.64f, 0.64f)
        && !markAt(image, 0.36f, 0.64f) && !markAt(image, 0.64f, 0.36f);
}

bool isCross(const juce::Image& image)
{
    return markAt(image, 0.36f, 0.36f) && markAt(image, 0.64f, 0.64f) && markAt(image, 0.36f, 0.64f)
        && markAt(image, 0.64f, 0.36f) && !markAt(image, 0.5f, 0.28f) && !markAt(image, 0.5f, 0.72f)
        && !markAt(image, 0.28f, 0.5f) && !markAt(image, 0.72f, 0.5f);
}

// Red pixels in the pixel rectangle.
int marksIn(const juce::Image& image, juce::Rectangle<int> area)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += isMark(image.getPixelAt(x, y)) ? 1 : 0;
    return count;
}

// A triangle in the left fraction of the image: which way its point faces, from how its red pixels
// divide between the halves of the box around them (a middle row or column is left out).
enum class Points { up, down, left, right, unclear };
Points pointing(const juce::Image& image, float widthFraction)
{
    juce::Rectangle<int> box;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < static_cast<int>(widthFraction * image.getWidth()); ++x)
            if (isMark(image.getPixelAt(x, y)))
                box = box.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1) : box.getUnion({x, y, 1, 1});
    if (box.isEmpty())
        return Points::unclear;
    const int halfW = box.getWidth() / 2;
    const int halfH = box.getHeight() / 2;
    const int top = marksIn(image, box.withHeight(halfH));
    const int bottom = marksIn(image, box.withTrimmedTop(box.getHeight() - halfH));
    const int left = marksIn(image, box.withWidth(halfW));
    const int right = marksIn(image, box.withTrimmedLeft(box.getWidth() - halfW));
    const auto clearly = [](int a, int b) { return a > 2 * b + 2; };
    const auto even = [](int a, int b) { return std::abs(a - b) * 4 <= a + b + 2; };
    if (clearly(top, bottom) && even(left, right))
        return Points::down;
    if (clearly(bottom, top) && even(left, right))
        return Points::up;
    if (clearly(left, right) && even(top, bottom))
        return Points::right;
    if (clearly(right, left) && even(top, bottom))
        return Points::left;
    return Points::unclear;
}

// The letter i in the right third: one column holds two red runs, the dot above the stem.
bool hasLetterI(const juce::Image& image)
{
    for (int x = image.getWidth() * 2 / 3; x < image.getWidth(); ++x)
        if (runs(image, true, x, isMark) == 2)
            return true;
    return false;
}

// A padlock: a red body across the lower part; the row just above it crosses the shackle's legs, two
// for a closed lock and one for an open one whose other leg stands clear of the body.
int legsAboveBody(const juce::Image& image)
{
    for (int y = 1; y < image.getHeight(); ++y) {
        int red = 0;
        for (int x = 0; x < image.getWidth(); ++x)
            red += isMark(image.getPixelAt(x, y)) ? 1 : 0;
        if (red * 10 >= image.getWidth() * 6)
            return runs(image, false, y - 1, isInk);
    }
    return -1;
}

bool isQuestionMark(const juce::Image& image)
{
    int dotStart = 0;
    const int count = runs(image, true, image.getWidth() / 2, isMark, &dotStart);
    return count >= 2 && dotStart >= image.getHeight() * 65 / 100 && marksIn(image, 0.2f, 0.1f, 0.8f, 0.45f) > 4;
}

// A floppy disk: a square body (its corners painted, unlike a round face), a light shutter at the top and
// a red label below.
bool isDisk(const juce::Image& image)
{
    return isInk(at(image, 0.17f, 0.17f)) && isInk(at(image, 0.83f, 0.83f)) && isInk(at(image, 0.83f, 0.17f))
        && isInk(at(image, 0.17f, 0.83f)) && isLight(at(image, 0.5f, 0.2f)) && markAt(image, 0.5f, 0.7f);
}

// A folder: a tab on the top left only, a body below.
bool isFolder(const juce::Image& image)
{
    return isInk(at(image, 0.25f, 0.18f)) && !isInk(at(image, 0.75f, 0.18f)) && isInk(at(image, 0.2f, 0.8f))
        && isInk(at(image, 0.8f, 0.8f)) && markAt(image, 0.5f, 0.7f);
}

// A circular arrow: a ring around an empty middle.
bool isRing(const juce::Image& image)
{
    return !isInk(at(image, 0.5f, 0.5f)) && isInk(at(image, 0.5f, 0.78f)) && isInk(at(image, 0.22f, 0.5f));
}

// Its own colours: a blue or green middle that no tint gives (tinted icons are grey and pure red).
bool isGlobe(const juce::Image& image)
{
    int coloured = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x) {
            const juce::Colour c = image.getPixelAt(x, y);
            coloured +=
                (c.getAlpha() > 200 && (c.getBlue() > c.getRed() + 60 || c.getGreen() > c.getRed() + 60)) ? 1 : 0;
        }
    return isRound(image) && coloured * 3 > image.getWidth() * image.getHeight();
}

// A frame around light lettering.
bool isFramedText(const juce::Image& image)
{
    int light = 0;
    for (int y = image.getHeight() / 4; y < image.getHeight() * 3 / 4; ++y)
        for (int x = image.getWidth() / 5; x < image.getWidth() * 4 / 5; ++x)
            light += isLight(image.getPixelAt(x, y)) ? 1 : 0;
    return isInk(at(image, 0.0f, 0.5f)) && isInk(at(image, 0.99f, 0.5f)) && isInk(at(image, 0.5f, 0.0f))
        && isInk(at(image, 0.5f, 0.99f)) && light > 20;
}

struct Described {
    int index;
    int width;
    int height;
    const char* shows;
    std::function<bool(const juce::Image&)> check;
};

const std::vector<Described> kDescribed = {
    {9, 46, 46, "a folder (renderer strip: Load Patch from File)", isFolder},
    {11, 46, 46, "a floppy disk (renderer strip: Save Patch to File)", isDisk},
    {14, 34, 33, "a cross (population: KILL removes the unfit genotypes)", isCross},
    {15, 33, 35, "a floppy disk (population: SAVE)", isDisk},
    {17, 29, 29, "a plus sign in a circle (Add or Create Patch Bank, Load Patch File to Bank)",
     [](const juce::Image& i) { return isRound(i) && isPlus(i); }},
    {18, 29, 29, "a cross in a circle (Unload Selected Patch Banks, Unload Selected Patches)",
     [](const juce::Image& i) { return isRound(i) && isCross(i); }},
    {19, 29, 29, "a folder (Load Preset...)", isFolder},
    {20, 29, 29, "a floppy disk (Save Preset)", isDisk},
    {21, 29, 29, "a floppy disk with a plus (Save Preset As...)",
     [](const juce::Image& i) { return isInk(at(i, 0.15f, 0.15f)) && isLight(at(i, 0.82f, 0.82f)); }},
    {22, 18, 18, "a question mark in a circle (Context Help)",
     [](const juce::Image& i) { return isRound(i) && isQuestionMark(i); }},
    {23, 18, 18, "a circular arrow (Reset Renderer)", isRing},
    {24, 29, 29, "a circular arrow (Reset All Renderers)", isRing},
    {35, 35, 27, "a down-pointing triangle beside the letter i (metadata shown)",
     [](const juce::Image& i) { return pointing(i, 0.63f) == Points::down && hasLetterI(i); }},
    {36, 35, 27, "a right-pointing triangle beside the letter i (metadata hidden)",
     [](const juce::Image& i) { return pointing(i, 0.63f) == Points::right && hasLetterI(i); }},
    {37, 27, 13, "a down-pointing triangle (Move Down)",
     [](const juce::Image& i) { return pointing(i, 1.0f) == Points::down; }},
    {38, 27, 13, "an up-pointing triangle (Move Up)",
     [](const juce::Image& i) { return pointing(i, 1.0f) == Points::up; }},
    {39, 25, 25, "a closed padlock (Unlock Content)", [](const juce::Image& i) { return legsAboveBody(i) == 2; }},
    {40, 25, 25, "an open padlock (Lock Content)", [](const juce::Image& i) { return legsAboveBody(i) == 1; }},
    {41, 66, 25, "a framed placeholder picture that reads no image", isFramedText},
    {43, 9, 11, "a small closed padlock (locked rows)", [](const juce::Image& i) { return legsAboveBody(i) == 2; }},
    {47, 29, 29, "a globe in its own colours (Web Resources)", isGlobe},
};

} // namespace

class QDInterfaceArtworkTest : public QDInterfaceTest {};

TEST_F(QDInterfaceArtworkTest, EveryDescribedImageShowsWhatItsButtonSays)
{
    int sheetWidth = 6;
    for (const Described& d : kDescribed)
        sheetWidth += d.width * 2 + 8;
    juce::Image sheet(juce::Image::ARGB, sheetWidth, 112, true);
    juce::Graphics g(sheet);
    g.fillAll(juce::Colour(0xff303850));
    int x = 6;
    for (const Described& d : kDescribed) {
        const juce::Image image = QDInterfaceArtwork::createImage(d.index);
        ASSERT_TRUE(image.isValid()) << d.index;
        EXPECT_EQ(image.getWidth(), d.width) << d.index;
        EXPECT_EQ(image.getHeight(), d.height) << d.index;
        EXPECT_TRUE(d.check(image)) << "image " << d.index << " should show " << d.shows;
        g.drawImage(image, juce::Rectangle<float>(static_cast<float>(x), 6.0f, d.width * 2.0f, d.height * 2.0f));
        g.setColour(juce::Colours::white);
        g.drawText(juce::String(d.index), x, 96, 40, 12, juce::Justification::left);
        x += d.width * 2 + 8;
    }
    writeScreenshot(sheet, "interface_described_images");
}

// The checks themselves tell the pictures apart: each description holds for its own image only among
// the look-alikes (plus and cross, the four triangle directions, open and closed padlocks).
TEST_F(QDInterfaceArtworkTest, TheChecksTellLookAlikesApart)
{
    const juce::Image plus = QDInterfaceArtwork::createImage(17);
    const juce::Image cross = QDInterfaceArtwork::createImage(18);
    EXPECT_FALSE(isCross(plus));
    EXPECT_FALSE(isPlus(cross));
    EXPECT_FALSE(isDisk(plus));
    EXPECT_FALSE(isDisk(cross));
    EXPECT_FALSE(isRound(QDInterfaceArtwork::createImage(20)));
    EXPECT_EQ(pointing(QDInterfaceArtwork::createImage(38), 1.0f), Points::up);
    EXPECT_NE(pointing(QDInterfaceArtwork::createImage(36), 0.63f), Points::down);
    EXPECT_EQ(legsAboveBody(QDInterfaceArtwork::createImage(40)), 1);
    EXPECT_FALSE(isGlobe(QDInterfaceArtwork::createImage(24)));
}

} // namespace quendra::test
