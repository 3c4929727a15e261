/*
 * Draws the interface's pictures in code, so that no image files are loaded here. An index selects
 * a size and a glyph from one table; createImage makes a transparent image of that size and
 * drawGlyph paints it, calling the shape helpers where needed. Most shapes are given as fractions
 * of the image, which lets one glyph serve several sizes, while a few use fixed pixel offsets
 * chosen for their table entry. Nothing is cached: every call paints a new image.
 */
#include "QDInterfaceArtwork.h"

#include <algorithm>
#include <cmath>

namespace quendra {

namespace {

// What an icon shows; the panels give it its meaning.
enum class Glyph {
    // Marks an index without a picture; createImage answers the null image for it.
    none,
    backdrop,
    colourScale,
    logo,
    meterScale,
    panel,
    rendererPicture,
    play,
    stop,
    toggle,
    led,
    breed,
    plus,
    minus,
    fader,
    folder,
    disk,
    diskAs,
    cross,
    plusInCircle,
    crossInCircle,
    wave,
    help,
    gear,
    arrowUp,
    arrowDown,
    arrowLeft,
    arrowRight,
    infoOpen,
    infoClosed,
    triangleUp,
    triangleDown,
    lockClosed,
    lockOpen,
    picture,
    slot,
    refresh,
    globe,
    keys,
    capture,
    search,
};

// One table row. The size is in pixels and becomes the size of the created image, so changing it
// also rescales the glyph.
struct ArtworkEntry {
    int width;
    int height;
    Glyph glyph;
};

// Index -> size and picture. Indices 3, 25 and 52 have none.
const ArtworkEntry kArtwork[QDInterfaceArtwork::kImageCount] = {
    {1500, 600, Glyph::backdrop},       // 0
    {100, 1, Glyph::colourScale},       // 1
    {270, 109, Glyph::logo},            // 2
    {0, 0, Glyph::none},                // 3
    {20, 200, Glyph::meterScale},       // 4
    {140, 86, Glyph::panel},            // 5
    {140, 145, Glyph::rendererPicture}, // 6
    {49, 49, Glyph::play},              // 7
    {47, 47, Glyph::stop},              // 8
    {46, 46, Glyph::folder},            // 9
    {41, 25, Glyph::toggle},            // 10
    {46, 46, Glyph::disk},              // 11
    {20, 20, Glyph::led},               // 12
    {51, 49, Glyph::breed},             // 13
    {34, 33, Glyph::cross},             // 14
    {33, 35, Glyph::disk},              // 15
    {36, 94, Glyph::fader},             // 16
    {29, 29, Glyph::plusInCircle},      // 17
    {29, 29, Glyph::crossInCircle},     // 18
    {29, 29, Glyph::folder},            // 19
    {29, 29, Glyph::disk},              // 20
    {29, 29, Glyph::diskAs},            // 21
    {18, 18, Glyph::help},              // 22
    {18, 18, Glyph::refresh},           // 23
    {29, 29, Glyph::refresh},           // 24
    {0, 0, Glyph::none},                // 25
    {29, 29, Glyph::gear},              // 26
    {29, 29, Glyph::arrowUp},           // 27
    {18, 18, Glyph::arrowUp},           // 28
    {29, 29, Glyph::arrowDown},         // 29
    {18, 18, Glyph::arrowDown},         // 30
    {29, 29, Glyph::arrowLeft},         // 31
    {18, 18, Glyph::arrowLeft},         // 32
    {29, 29, Glyph::arrowRight},        // 33
    {18, 18, Glyph::arrowRight},        // 34
    {35, 27, Glyph::infoOpen},          // 35
    {35, 27, Glyph::infoClosed},        // 36
    {27, 13, Glyph::triangleDown},      // 37
    {27, 13, Glyph::triangleUp},        // 38
    {25, 25, Glyph::lockClosed},        // 39
    {25, 25, Glyph::lockOpen},          // 40
    {66, 25, Glyph::picture},           // 41
    {25, 60, Glyph::slot},              // 42
    {9, 11, Glyph::lockClosed},         // 43
    {21, 21, Glyph::cross},             // 44
    {18, 18, Glyph::plus},              // 45
    {18, 18, Glyph::minus},             // 46
    {29, 29, Glyph::globe},             // 47
    {29, 29, Glyph::keys},              // 48
    {29, 29, Glyph::wave},              // 49
    {60, 29, Glyph::capture},           // 50
    {25, 25, Glyph::search},            // 51
    {0, 0, Glyph::none},                // 52
    {29, 29, Glyph::gear},              // 53
    {47, 47, Glyph::gear},              // 54
};

// The palette: greys become the accent colour when tinted, pure reds the button colour.
const juce::Colour kLight(0xffe0e0e0);
const juce::Colour kMid(0xff909090);
const juce::Colour kDark(0xff404040);
const juce::Colour kRed(0xffff0000);
const juce::Colour kDarkRed(0xff800000);

// A fixed colour on a scale. Positions must rise strictly within a table, because interpolateStops
// divides by the distance between neighbours. They count scale steps, not pixels.
struct ColourStop {
    int position;
    juce::uint32 argb;
};

// Spectrogram palette (100 entries) and meter bar (200 rows).
const ColourStop kColourScaleStops[] = {
    {0, 0x00003ab0},  {1, 0xff0a46c0},  {13, 0xffbdbdbd}, {20, 0xffbdbdbd}, {38, 0xff349400}, {60, 0xff69ff46},
    {74, 0xfff5ff00}, {86, 0xfff5ff00}, {88, 0xffff6400}, {90, 0xffff5400}, {95, 0xffff6e28}, {99, 0xffffe3d5},
};
// Position 0 is the top row. The last two stops share a colour, which keeps the lowest 20 rows an
// even green.
const ColourStop kMeterScaleStops[] = {
    {0, 0xffff1d1d},
    {60, 0xffc7fb15},
    {180, 0xff3cff01},
    {199, 0xff3cff01},
};

// The colour at a position, linear between the neighbouring stops (components rounded).
template <size_t N>
juce::Colour interpolateStops(const ColourStop (&stops)[N], int position)
{
    // Finds the first stop at or after the position and mixes it with the one before. Position 30
    // on the meter scale lies halfway between the stops at 0 and 60 and gives red 227, green 140,
    // blue 25.
    for (size_t i = 1; i < N; ++i) {
        // A position equal to a stop is not skipped, so it gets exactly that stop's colour.
        if (position > stops[i].position)
            continue;
        const juce::Colour a(stops[i - 1].argb);
        const juce::Colour b(stops[i].argb);
        const int span = stops[i].position - stops[i - 1].position;
        // A position before the first stop counts as zero distance and takes the first colour.
        const int t = std::max(0, position - stops[i - 1].position);
        const auto mix = [&](int from, int to) {
            // Adding half the span before the integer division rounds to the nearest value instead
            // of down.
            return static_cast<juce::uint8>((from * (span - t) + to * t + span / 2) / span);
        };
        return juce::Colour(mix(a.getRed(), b.getRed()), mix(a.getGreen(), b.getGreen()), mix(a.getBlue(), b.getBlue()),
                            mix(a.getAlpha(), b.getAlpha()));
    }
    // Reached for positions past the last stop, which keep its colour.
    return juce::Colour(stops[N - 1].argb);
}

// An arrow with a shaft, laid out in a unit square pointing up, then turned clockwise by the angle
// and fitted to the rectangle.
juce::Path arrow(juce::Rectangle<float> r, float angle)
{
    juce::Path p;
    const float w = r.getWidth();
    const float h = r.getHeight();
    p.startNewSubPath(0.5f, 0.1f);
    p.lineTo(0.9f, 0.55f);
    p.lineTo(0.65f, 0.55f);
    p.lineTo(0.65f, 0.9f);
    p.lineTo(0.35f, 0.9f);
    p.lineTo(0.35f, 0.55f);
    p.lineTo(0.1f, 0.55f);
    p.closeSubPath();
    // The turn must come first, while (0.5, 0.5) is still the middle of the shape; after scaling,
    // the same pivot would throw the arrow out of its rectangle.
    p.applyTransform(juce::AffineTransform::rotation(angle, 0.5f, 0.5f).scaled(w, h).translated(r.getX(), r.getY()));
    return p;
}

// Points up at angle 0 and turns clockwise like the arrow: a half pi points right, pi down.
juce::Path triangle(juce::Rectangle<float> r, float angle)
{
    juce::Path p;
    p.addTriangle(0.15f, 0.8f, 0.5f, 0.2f, 0.85f, 0.8f);
    p.applyTransform(juce::AffineTransform::rotation(angle, 0.5f, 0.5f)
                         .scaled(r.getWidth(), r.getHeight())
                         .translated(r.getX(), r.getY()));
    return p;
}

// A round button face: light rim, dark body; the glyph goes on top.
void drawButtonFace(juce::Graphics& g, juce::Rectangle<float> r)
{
    g.setColour(kDark);
    g.fillEllipse(r.reduced(1.0f));
    g.setColour(kLight);
    // The rim is 5% of the width but at least one pixel: 2.35 on a 47 pixel button, 1.45 on a 29
    // pixel one.
    g.drawEllipse(r.reduced(1.5f), std::max(1.0f, r.getWidth() * 0.05f));
}

// Strokes one full sine period across the rectangle, as a chain of short lines.
void drawWave(juce::Graphics& g, juce::Rectangle<float> r, juce::Colour colour, float thickness)
{
    juce::Path p;
    // About one segment per pixel of width; the floor of 8 keeps very narrow waves from turning
    // into a zigzag.
    const int steps = std::max(8, static_cast<int>(r.getWidth()));
    for (int i = 0; i <= steps; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(steps);
        const float x = r.getX() + t * r.getWidth();
        // The minus puts the crest first, since y grows downwards. The swing is 0.4 of the height
        // to each side, which leaves a tenth at top and bottom for the line's thickness.
        const float y = r.getCentreY() - std::sin(t * juce::MathConstants<float>::twoPi) * r.getHeight() * 0.4f;
        if (i == 0)
            p.startNewSubPath(x, y);
        else
            p.lineTo(x, y);
    }
    g.setColour(colour);
    g.strokePath(p, juce::PathStrokeType(thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// Only the width sets the radii, so the rectangle should be square.
void drawGear(juce::Graphics& g, juce::Rectangle<float> r)
{
    const auto c = r.getCentre();
    const float outer = r.getWidth() * 0.45f;
    const float inner = outer * 0.72f;
    juce::Path p;
    const int teeth = 8;
    // Sixteen corners, 22.5 degrees apart, alternate between the outer and inner radius and so
    // form eight pointed teeth. At 29 pixels the radii are about 13 and 9.4.
    for (int i = 0; i < teeth * 2; ++i) {
        const float a = static_cast<float>(i) * juce::MathConstants<float>::pi / teeth;
        const float radius = (i % 2 == 0) ? outer : inner;
        const float x = c.x + radius * std::cos(a);
        const float y = c.y + radius * std::sin(a);
        if (i == 0)
            p.startNewSubPath(x, y);
        else
            p.lineTo(x, y);
    }
    p.closeSubPath();
    g.setColour(kMid);
    g.fillPath(p);
    g.setColour(kRed);
    // The hub is painted last, over the toothed body.
    g.fillEllipse(juce::Rectangle<float>(outer * 0.7f, outer * 0.7f).withCentre(c));
}

// A plus or (turned by a quarter) a cross of two bars centred on the point.
void drawSign(juce::Graphics& g, Glyph glyph, juce::Point<float> c, float half, float stroke,
              juce::Colour colour = kRed)
{
    juce::Path p;
    p.addRectangle(c.x - half, c.y - stroke / 2, 2 * half, stroke);
    // Any glyph but minus gets the upright bar, so callers pass only plus, minus or cross here.
    if (glyph != Glyph::minus)
        p.addRectangle(c.x - stroke / 2, c.y - half, stroke, 2 * half);
    // A cross is the plus turned 45 degrees about its centre, so its arms keep their length.
    if (glyph == Glyph::cross)
        p.applyTransform(juce::AffineTransform::rotation(juce::MathConstants<float>::pi / 4, c.x, c.y));
    g.setColour(colour);
    g.fillPath(p);
}

// A floppy disk: square body, light shutter at the top, label below.
void drawDisk(juce::Graphics& g, juce::Rectangle<float> square)
{
    const auto r = square.reduced(square.getWidth() * 0.12f);
    g.setColour(kMid);
    g.fillRoundedRectangle(r, 2.0f);
    g.setColour(kLight);
    // The shutter starts at the body's top edge, leaves 22% free on each side and covers the upper
    // 35%.
    g.fillRect(r.reduced(r.getWidth() * 0.22f, 0.0f).withHeight(r.getHeight() * 0.35f));
    g.setColour(kRed);
    // The inset comes first, then the trim, which is measured on the full body: on a body 100 high
    // the label runs from 60 to 85.
    g.fillRect(r.reduced(r.getWidth() * 0.15f).withTrimmedTop(r.getHeight() * 0.45f));
}

// A padlock on whole pixels, so that the small one stays readable: red body in the lower half, grey
// shackle above it; the open one lifts the shackle's right leg clear of the body.
void drawPadlock(juce::Graphics& g, int width, int height, bool open)
{
    // Each edge is rounded on its own and the rectangles are built from the rounded edges, so
    // neighbouring parts meet without blurred seams. At 9 by 11 the body starts at row 5, spans
    // columns 1 to 7 and has shackle legs one pixel wide.
    const auto at = [](float v) { return juce::roundToInt(v); };
    const int bodyTop = at(static_cast<float>(height) * 0.45f);
    const int bodyLeft = at(static_cast<float>(width) * 0.1f);
    const int bodyRight = at(static_cast<float>(width) * 0.9f);
    const int leg = std::max(1, at(static_cast<float>(width) * 0.12f));
    const int leftLeg = at(static_cast<float>(width) * 0.25f);
    // The leg's width is taken off after rounding, so that its outer edge stands at 75% of the
    // width.
    const int rightLeg = at(static_cast<float>(width) * 0.75f) - leg;
    const int top = open ? 0 : at(static_cast<float>(height) * 0.05f);
    // How far the right leg stops short of the body. The minimum of 2 keeps the gap visible on
    // small icons; at 25 by 25 it is 4 pixels, which leaves a leg of 7.
    const int gap = open ? std::max(2, at(static_cast<float>(height) * 0.15f)) : 0;
    g.setColour(kMid);
    g.fillRect(leftLeg, top, rightLeg + leg - leftLeg, leg);
    g.fillRect(leftLeg, top, leg, bodyTop - top);
    g.fillRect(rightLeg, top, leg, bodyTop - top - gap);
    g.setColour(kRed);
    g.fillRect(bodyLeft, bodyTop, bodyRight - bodyLeft, height - bodyTop);
    // The keyhole is two pixels wide and would swallow too much of a smaller lock's body, so the 9
    // pixel one goes without.
    if (width >= 16) {
        g.setColour(kDark);
        g.fillRect(width / 2 - 1, bodyTop + (height - bodyTop) / 3, 2, (height - bodyTop) / 3);
    }
}

// A globe in its own colours (its button is not tinted): blue sea, green land, light meridians.
void drawGlobe(juce::Graphics& g, juce::Rectangle<float> square)
{
    // The margin leaves room for the 1.2 pixel outline, half of which falls outside the ellipse.
    const auto r = square.reduced(1.5f);
    const auto c = r.getCentre();
    g.setColour(juce::Colour(0xff2f6fd0));
    g.fillEllipse(r);
    g.setColour(juce::Colour(0xff3fa040));
    // Land goes on after the sea and before the grid, so the lines stay visible across both.
    g.fillEllipse(r.getX() + r.getWidth() * 0.18f, r.getY() + r.getHeight() * 0.2f, r.getWidth() * 0.3f,
                  r.getHeight() * 0.25f);
    g.fillEllipse(c.x + r.getWidth() * 0.05f, c.y + r.getHeight() * 0.08f, r.getWidth() * 0.28f, r.getHeight() * 0.3f);
    g.setColour(juce::Colour(0xffd8ecff));
    g.drawEllipse(r, 1.2f);
    // Narrowing the ellipse by 28% on each side leaves a 44% wide one, which reads as two curved
    // meridians.
    g.drawEllipse(r.reduced(r.getWidth() * 0.28f, 0.0f), 1.0f);
    g.drawLine(c.x, r.getY(), c.x, r.getBottom(), 1.0f);
    g.drawLine(r.getX(), c.y, r.getRight(), c.y, 1.0f);
}

// The rectangle is taken by value because the mark is cut off its left side. For 270 by 109 the
// mark takes the first 109 pixels and the text gets the remaining 161.
void drawLogo(juce::Graphics& g, juce::Rectangle<float> r)
{
    // A wave passing through a red ring, then the name.
    const auto mark = r.removeFromLeft(r.getHeight()).reduced(8.0f);
    g.setColour(kRed);
    g.drawEllipse(mark, 5.0f);
    drawWave(g, mark.reduced(6.0f, 14.0f), kLight, 4.0f);
    g.setColour(kLight);
    g.setFont(juce::Font(r.getHeight() * 0.42f, juce::Font::bold));
    // The name is centred in the upper 70% of the height and the line below it starts at 60%; the
    // two boxes overlap, but the text is placed so that the name sits higher.
    g.drawFittedText("VELMORA", r.toNearestInt().withTrimmedBottom(static_cast<int>(r.getHeight() * 0.3f)),
                     juce::Justification::centredLeft, 1);
    g.setColour(kMid);
    g.setFont(juce::Font(r.getHeight() * 0.17f));
    g.drawFittedText("evolutionary synthesis", r.toNearestInt().withTrimmedTop(static_cast<int>(r.getHeight() * 0.6f)),
                     juce::Justification::topLeft, 1);
}

// Paints one glyph over the whole image. Glyphs that must keep their proportions use the centred
// square, the others the full rectangle: a 51 by 49 image has a square of side 49.
void drawGlyph(juce::Graphics& g, Glyph glyph, int width, int height)
{
    const juce::Rectangle<float> all(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height));
    const float side = std::min(all.getWidth(), all.getHeight());
    const auto square = all.withSizeKeepingCentre(side, side);
    // A tenth of the side; the floor of 1.5 takes effect below 15 pixels.
    const float stroke = std::max(1.5f, side * 0.1f);
    switch (glyph) {
    case Glyph::none:
        break;
    case Glyph::backdrop: {
        g.setGradientFill(juce::ColourGradient(kDark, 0.0f, 0.0f, juce::Colours::black, 0.0f, all.getHeight(), false));
        g.fillAll();
        // Each wave is 80 pixels less tall than the one before, so at the table's 600 pixel height
        // the first five are 360, 280, 200, 120 and 40 high. The third stands out in dark red.
        for (int i = 0; i < 6; ++i)
            drawWave(g, all.reduced(0.0f, 120.0f + 40.0f * static_cast<float>(i)).translated(0.0f, 0.0f),
                     (i == 2 ? kDarkRed : kMid.withAlpha(0.25f)), 2.0f);
        break;
    }
    case Glyph::colourScale:
        // The spectrogram's palette, one entry per pixel: transparent at 0, then blue, grey, green,
        // bright green, yellow and orange to a pale pink-white, linear between the stops.
        for (int x = 0; x < width; ++x) {
            // Maps the pixel to positions 0 to 99. At the table's width of 100 this is x itself;
            // the max avoids a division by zero for a width of 1.
            g.setColour(interpolateStops(kColourScaleStops, x * 99 / std::max(1, width - 1)));
            g.fillRect(x, 0, 1, height);
        }
        break;
    case Glyph::logo:
        drawLogo(g, all);
        break;
    case Glyph::meterScale:
        // The meter's bar: the same colour across each row, red at the top through yellow to green.
        for (int y = 0; y < height; ++y) {
            // Maps the row to positions 0 to 199, one to one at the table's height of 200.
            g.setColour(interpolateStops(kMeterScaleStops, y * 199 / std::max(1, height - 1)));
            g.fillRect(0, y, width, 1);
        }
        break;
    case Glyph::panel:
        g.setColour(kDark);
        g.fillRoundedRectangle(all.reduced(1.0f), 8.0f);
        g.setColour(kMid);
        g.drawRoundedRectangle(all.reduced(1.5f), 8.0f, 2.0f);
        break;
    case Glyph::rendererPicture:
        g.setColour(kDark);
        g.fillRoundedRectangle(all.reduced(1.0f), 10.0f);
        drawWave(g, all.reduced(16.0f, 40.0f), kLight, 3.0f);
        g.setColour(kRed);
        g.fillEllipse(juce::Rectangle<float>(16.0f, 16.0f).withCentre({all.getCentreX(), all.getBottom() - 24.0f}));
        break;
    case Glyph::play:
        drawButtonFace(g, square);
        g.setColour(kRed);
        // The triangle points up by default, so a quarter turn makes the play sign.
        g.fillPath(triangle(square.reduced(side * 0.25f), juce::MathConstants<float>::halfPi));
        break;
    case Glyph::stop:
        drawButtonFace(g, square);
        g.setColour(kRed);
        g.fillRect(square.reduced(side * 0.32f));
        break;
    case Glyph::toggle:
        g.setColour(kDark);
        g.fillRoundedRectangle(all.reduced(1.0f), all.getHeight() / 2 - 1.0f);
        g.setColour(kRed);
        // The slice is as wide as the inset area is high, which makes the knob a circle: 19 by 19
        // in a 41 by 25 image.
        g.fillEllipse(all.reduced(3.0f).removeFromRight(all.getHeight() - 6.0f));
        break;
    case Glyph::led:
        g.setColour(kDarkRed);
        g.fillEllipse(square.reduced(1.0f));
        g.setColour(kRed);
        g.fillEllipse(square.reduced(side * 0.25f));
        break;
    case Glyph::breed:
        g.setColour(kMid);
        // Two circles at the top are joined to a red one below.
        g.fillEllipse(all.getX() + 2.0f, 4.0f, side * 0.4f, side * 0.4f);
        g.fillEllipse(all.getRight() - 2.0f - side * 0.4f, 4.0f, side * 0.4f, side * 0.4f);
        g.setColour(kRed);
        g.fillEllipse(juce::Rectangle<float>(side * 0.4f, side * 0.4f)
                          .withCentre({all.getCentreX(), all.getBottom() - side * 0.25f}));
        g.setColour(kLight);
        // Each line runs from the bottom of an upper circle to the top of the lower one, which
        // lies at 0.25 + 0.2 = 0.45 of the side above the image's bottom.
        g.drawLine(all.getX() + 2.0f + side * 0.2f, 4.0f + side * 0.4f, all.getCentreX(),
                   all.getBottom() - side * 0.45f, 2.0f);
        g.drawLine(all.getRight() - 2.0f - side * 0.2f, 4.0f + side * 0.4f, all.getCentreX(),
                   all.getBottom() - side * 0.45f, 2.0f);
        break;
    case Glyph::plus:
    case Glyph::minus:
    case Glyph::cross:
        g.setColour(kDark);
        g.fillRoundedRectangle(square.reduced(1.0f), side * 0.2f);
        drawSign(g, glyph, square.getCentre(), side * 0.3f, stroke);
        break;
    case Glyph::plusInCircle:
    case Glyph::crossInCircle:
        drawButtonFace(g, square);
        // The circled variants are translated to the plain signs, the only ones drawSign tells
        // apart.
        drawSign(g, glyph == Glyph::plusInCircle ? Glyph::plus : Glyph::cross, square.getCentre(), side * 0.28f,
                 side * 0.12f);
        break;
    case Glyph::fader:
        g.setColour(kDark);
        // Slot, cap and mark share one centre. At 36 by 94 they measure 6 by 88, 30 by 14 and 24
        // by 2.
        g.fillRoundedRectangle(all.withSizeKeepingCentre(6.0f, all.getHeight() - 6.0f), 3.0f);
        g.setColour(kMid);
        g.fillRoundedRectangle(all.withSizeKeepingCentre(all.getWidth() - 6.0f, 14.0f), 3.0f);
        g.setColour(kRed);
        g.fillRect(all.withSizeKeepingCentre(all.getWidth() - 12.0f, 2.0f));
        break;
    case Glyph::folder: {
        const auto r = square.reduced(side * 0.12f);
        g.setColour(kMid);
        // The body starts 20% down and the tab reaches 30% down, so the two overlap and leave no
        // seam.
        g.fillRect(r.withTrimmedTop(r.getHeight() * 0.2f));
        g.fillRect(r.withWidth(r.getWidth() * 0.45f).withHeight(r.getHeight() * 0.3f));
        g.setColour(kRed);
        g.fillRect(r.withTrimmedTop(r.getHeight() * 0.35f).reduced(1.0f, 0.0f).withTrimmedBottom(1.0f));
        break;
    }
    case Glyph::disk:
        drawDisk(g, square);
        break;
    case Glyph::diskAs: {
        // The disk gives up 15% at the right and bottom, so the badge in that corner covers less
        // of it.
        drawDisk(g, square.withTrimmedRight(side * 0.15f).withTrimmedBottom(side * 0.15f));
        const auto badge = juce::Rectangle<float>(side * 0.42f, side * 0.42f)
                               .withBottomY(all.getBottom())
                               .withRightX(square.getRight());
        g.setColour(kDark);
        g.fillEllipse(badge);
        // Light instead of the default red, to set the plus off from the red label beside it.
        drawSign(g, Glyph::plus, badge.getCentre(), side * 0.14f, std::max(1.5f, side * 0.07f), kLight);
        break;
    }
    case Glyph::wave:
        g.setColour(kDark);
        g.fillRoundedRectangle(square.reduced(1.0f), side * 0.2f);
        drawWave(g, square.reduced(side * 0.18f), kRed, stroke * 0.7f);
        break;
    case Glyph::help: {
        g.setColour(kMid);
        g.fillEllipse(square.reduced(0.5f));
        // The question mark as strokes, so that its dot stands apart at every size.
        const auto c = square.getCentre();
        juce::Path hook;
        // Angles run clockwise from the top: the hook starts at the left, passes over the top and
        // ends at 144 degrees, at the lower right, from where the line leads to the stem's foot.
        hook.addCentredArc(c.x, square.getY() + side * 0.36f, side * 0.17f, side * 0.15f, 0.0f,
                           -juce::MathConstants<float>::halfPi, juce::MathConstants<float>::pi * 0.8f, true);
        hook.lineTo(c.x, square.getY() + side * 0.6f);
        g.setColour(kRed);
        // Butt ends stop the stem at 60% of the side. The dot begins at 72.5%, which leaves a gap
        // of about 2 pixels at size 18; round ends would nearly close it.
        g.strokePath(hook,
                     juce::PathStrokeType(side * 0.13f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
        g.fillEllipse(
            juce::Rectangle<float>(side * 0.15f, side * 0.15f).withCentre({c.x, square.getY() + side * 0.8f}));
        break;
    }
    case Glyph::gear:
        drawGear(g, square);
        break;
    case Glyph::arrowUp:
    case Glyph::arrowDown:
    case Glyph::arrowLeft:
    case Glyph::arrowRight: {
        // The arrow path points up, so each direction is a clockwise turn from there; left is what
        // remains.
        const float angle = glyph == Glyph::arrowUp ? 0.0f
            : glyph == Glyph::arrowRight            ? juce::MathConstants<float>::halfPi
            : glyph == Glyph::arrowDown             ? juce::MathConstants<float>::pi
                                                    : -juce::MathConstants<float>::halfPi;
        g.setColour(kDark);
        g.fillRoundedRectangle(square.reduced(1.0f), side * 0.2f);
        g.setColour(kRed);
        g.fillPath(arrow(square.reduced(side * 0.1f), angle));
        break;
    }
    case Glyph::infoOpen:
    case Glyph::infoClosed: {
        g.setColour(kDark);
        g.fillRoundedRectangle(all.reduced(1.0f), 4.0f);
        // The triangle on the left, the letter i on the right.
        juce::Path p;
        // These offsets are pixels that suit the 35 by 27 entries. Open points down with its tip
        // at y = 22, closed points right with its tip at x = 20.
        if (glyph == Glyph::infoOpen)
            p.addTriangle(3.0f, 6.0f, 21.0f, 6.0f, 12.0f, all.getHeight() - 5.0f);
        else
            p.addTriangle(4.0f, 4.0f, 4.0f, all.getHeight() - 4.0f, 20.0f, all.getCentreY());
        g.setColour(kRed);
        g.fillPath(p);
        // At 35 by 27 the letter stands at x = 25, with its dot from y = 5 to 9 and its stem from
        // 11 to 22, clear of both triangles.
        const float stemX = all.getRight() - 10.0f;
        g.fillRect(stemX, 5.0f, 4.0f, 4.0f);
        g.fillRect(stemX, 11.0f, 4.0f, all.getHeight() - 16.0f);
        break;
    }
    case Glyph::triangleUp:
    case Glyph::triangleDown:
        g.setColour(kMid);
        g.fillRoundedRectangle(all, 3.0f);
        g.setColour(kRed);
        // A square as high as the strip keeps the triangle from being stretched: 13 by 13 in a 27
        // by 13 image.
        g.fillPath(triangle(all.withSizeKeepingCentre(all.getHeight(), all.getHeight()),
                            glyph == Glyph::triangleUp ? 0.0f : juce::MathConstants<float>::pi));
        break;
    case Glyph::lockClosed:
    case Glyph::lockOpen:
        drawPadlock(g, width, height, glyph == Glyph::lockOpen);
        break;
    case Glyph::picture:
        g.setColour(kDark);
        g.fillRect(all);
        g.setColour(kMid);
        g.drawRect(all, 1.0f);
        g.setColour(kLight);
        g.setFont(juce::Font(all.getHeight() * 0.5f));
        g.drawText("no image", all.reduced(3.0f), juce::Justification::centred, false);
        break;
    case Glyph::globe:
        drawGlobe(g, square);
        break;
    case Glyph::slot:
        g.setColour(kDark);
        g.fillRoundedRectangle(all.reduced(1.0f), 4.0f);
        g.setColour(kMid);
        // The groove and the red bar across it are both centred; at 25 by 60 they measure 3 by 50
        // and 17 by 4.
        g.fillRect(all.withSizeKeepingCentre(3.0f, all.getHeight() - 10.0f));
        g.setColour(kRed);
        g.fillRect(all.withSizeKeepingCentre(all.getWidth() - 8.0f, 4.0f));
        break;
    case Glyph::refresh: {
        juce::Path arc;
        const auto inner = square.reduced(side * 0.22f);
        // The arc starts half a radian after the top and stops half a radian before it, which
        // leaves an opening of about 57 degrees for the arrow head.
        arc.addCentredArc(inner.getCentreX(), inner.getCentreY(), inner.getWidth() / 2, inner.getHeight() / 2, 0.0f,
                          0.5f, juce::MathConstants<float>::twoPi - 0.5f, true);
        g.setColour(kMid);
        g.strokePath(arc, juce::PathStrokeType(stroke * 0.7f));
        g.setColour(kRed);
        // The head points left and sits on the arc's top edge, 3 pixels left of the middle at
        // every size.
        g.fillPath(triangle(
            juce::Rectangle<float>(side * 0.3f, side * 0.3f).withCentre({inner.getCentreX() - 3.0f, inner.getY()}),
            -juce::MathConstants<float>::halfPi));
        break;
    }
    case Glyph::keys: {
        const auto r = square.reduced(side * 0.1f);
        g.setColour(kLight);
        g.fillRect(r);
        g.setColour(kDark);
        for (int i = 1; i < 4; ++i)
            g.fillRect(r.getX() + r.getWidth() * static_cast<float>(i) / 4.0f, r.getY(), 1.0f, r.getHeight());
        g.setColour(kRed);
        for (int i = 0; i < 3; ++i)
            g.fillRect(r.getX() + r.getWidth() * (static_cast<float>(i) + 0.7f) / 4.0f, r.getY(), r.getWidth() * 0.14f,
                       r.getHeight() * 0.55f);
        break;
    }
    case Glyph::capture:
        g.setColour(kDark);
        g.fillRoundedRectangle(all.reduced(1.0f), 6.0f);
        g.setColour(kRed);
        g.fillEllipse(juce::Rectangle<float>(14.0f, 14.0f).withCentre({all.getX() + 14.0f, all.getCentreY()}));
        // The trim leaves room for the dot: at 60 by 29 the dot ends at x = 21 and the wave runs
        // from 30 to 56.
        drawWave(g, all.reduced(4.0f, 8.0f).withTrimmedLeft(26.0f), kLight, 2.0f);
        break;
    case Glyph::search: {
        const auto r = square.reduced(side * 0.12f);
        g.setColour(kMid);
        g.drawEllipse(r.withSize(r.getWidth() * 0.65f, r.getHeight() * 0.65f), 2.5f);
        g.setColour(kRed);
        // The handle starts at 55% because the lens, a circle 65% wide, crosses the diagonal
        // there.
        g.drawLine(r.getX() + r.getWidth() * 0.55f, r.getY() + r.getHeight() * 0.55f, r.getRight(), r.getBottom(),
                   3.0f);
        break;
    }
    }
}

} // namespace

// Answers the size from the table without painting. A bad index and an index without a picture
// both give an empty rectangle.
juce::Rectangle<int> QDInterfaceArtwork::getImageSize(int index)
{
    if (index < 0 || index >= kImageCount)
        return {};
    return {kArtwork[index].width, kArtwork[index].height};
}

juce::Image QDInterfaceArtwork::createImage(int index)
{
    // The range test must stand first, as it guards the table access that follows it.
    if (index < 0 || index >= kImageCount || kArtwork[index].glyph == Glyph::none)
        return {};
    const ArtworkEntry& entry = kArtwork[index];
    // Cleared to transparent, since many glyphs leave corners or gaps unpainted. The software type
    // keeps the pixels in ordinary memory instead of a native platform image.
    juce::Image image(juce::Image::ARGB, entry.width, entry.height, true, juce::SoftwareImageType());
    juce::Graphics g(image);
    drawGlyph(g, entry.glyph, entry.width, entry.height);
    return image;
}

// The icon has no table index. It repeats the logo's mark, a wave inside a red ring, on a dark
// disc so that it shows on any background.
juce::Image QDInterfaceArtwork::createWindowIcon()
{
    juce::Image image(juce::Image::ARGB, 64, 64, true, juce::SoftwareImageType());
    juce::Graphics g(image);
    const juce::Rectangle<float> r(0.0f, 0.0f, 64.0f, 64.0f);
    g.setColour(kDark);
    g.fillEllipse(r.reduced(2.0f));
    g.setColour(kRed);
    g.drawEllipse(r.reduced(5.0f), 5.0f);
    // The wave's box is 36 by 20, which keeps it inside the ring, whose inner diameter is 49.
    drawWave(g, r.reduced(14.0f, 22.0f), kLight, 4.0f);
    return image;
}

} // namespace quendra
