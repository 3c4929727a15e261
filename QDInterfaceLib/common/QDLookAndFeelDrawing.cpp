// The control drawing of QDLookAndFeel: scroll bars, text buttons, popup menus and the menu bar, combo
// boxes, linear and rotary sliders with their text boxes, the corner resizer, the title-bar buttons of
// document windows and table header columns, and the painters they share. Lengths are in pixels.
#include "QDLookAndFeel.h"

#include <algorithm>
#include <cmath>

namespace quendra {

namespace {

// Laid over the menu colour at kMenuLineAlpha, so the lines follow whatever menu colour is set and
// stay faint.
constexpr juce::uint32 kMenuLineTint = 0xffadd8e6; // light blue
constexpr float kMenuLineAlpha = 0.17f;
constexpr int kMenuLineSpacing = 3;
constexpr int kMaxThumbRadius = 7;
// Knobs with a radius up to this are drawn as a plain disc without the ring: a 28 x 28 slider
// gives 28 / 2 - 2 = 12 and is small, a 30 x 30 one gives 13 and gets the ring.
constexpr float kRotarySmallRadius = 12.0f;

juce::Colour black(float alpha) { return juce::Colours::black.withAlpha(alpha); }

void fillTriangle(juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, juce::Point<float> c)
{
    juce::Path p;
    p.addTriangle(a, b, c);
    g.fillPath(p);
}

} // namespace

// Directions run clockwise: 0 points up, 1 right, 2 down, and any other value left. The corners
// are fractions of the button's size, so the arrow stretches with it.
void QDLookAndFeel::drawScrollbarButton(juce::Graphics& g, juce::ScrollBar& bar, int width, int height,
                                        int buttonDirection, bool, bool, bool isButtonDown)
{
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    juce::Path p;
    switch (buttonDirection) {
    case 0:
        p.addTriangle(w * 0.5f, h * 0.2f, w * 0.1f, h * 0.7f, w * 0.9f, h * 0.7f);
        break;
    case 1:
        p.addTriangle(w * 0.8f, h * 0.5f, w * 0.3f, h * 0.1f, w * 0.3f, h * 0.9f);
        break;
    case 2:
        p.addTriangle(w * 0.5f, h * 0.8f, w * 0.1f, h * 0.3f, w * 0.9f, h * 0.3f);
        break;
    default:
        p.addTriangle(w * 0.2f, h * 0.5f, w * 0.7f, h * 0.1f, w * 0.7f, h * 0.9f);
        break;
    }
    const juce::Colour thumb = bar.findColour(juce::ScrollBar::thumbColourId);
    g.setColour(isButtonDown ? thumb.contrasting(0.2f) : thumb);
    g.fillPath(p);
    g.setColour(black(0.5f));
    g.strokePath(p, juce::PathStrokeType(0.5f));
}

// Paints from back to front: the slot with its two gradients, then the thumb, its shade and its
// outline. Hover and press are ignored, so the bar looks the same in each state.
void QDLookAndFeel::drawScrollbar(juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height,
                                  bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool, bool)
{
    // Bars of 16 pixels and more leave a pixel free around the slot, and the thumb sits one pixel
    // further in. A vertical bar 16 wide gets a slot of 14 and a thumb of 16 - 2 x 2 = 12, rounded
    // with radius 6.
    const float slotIndent = std::min(width, height) >= 16 ? 1.0f : 0.0f;
    const float thumbIndent = slotIndent + 1.0f;
    const float fx = static_cast<float>(x);
    const float fy = static_cast<float>(y);
    const float fw = static_cast<float>(width);
    const float fh = static_cast<float>(height);
    // Points across the bar's thickness, 0 at the near edge and 1 at the far one.
    const auto across = [&](float fraction) {
        // Thickness is measured along x in a vertical bar and along y in a horizontal one, so one
        // set of gradients serves both.
        return isScrollbarVertical ? juce::Point<float>(fx + fw * fraction, fy)
                                   : juce::Point<float>(fx, fy + fh * fraction);
    };
    juce::Path slot;
    juce::Path thumb;
    // The thumb's start is used as a coordinate of the bar itself: the indent is added to it, but
    // not x or y.
    const float start = static_cast<float>(thumbStartPosition);
    const float size = static_cast<float>(thumbSize);
    if (isScrollbarVertical) {
        const float sw = fw - 2.0f * slotIndent;
        slot.addRoundedRectangle(fx + slotIndent, fy + slotIndent, sw, fh - 2.0f * slotIndent, sw * 0.5f);
        const float tw = fw - 2.0f * thumbIndent;
        // Without a thumb the path stays empty, and the function returns once the slot is painted.
        if (thumbSize > 0)
            thumb.addRoundedRectangle(fx + thumbIndent, start + thumbIndent, tw, size - 2.0f * thumbIndent, tw * 0.5f);
    } else {
        const float sh = fh - 2.0f * slotIndent;
        slot.addRoundedRectangle(fx + slotIndent, fy + slotIndent, fw - 2.0f * slotIndent, sh, sh * 0.5f);
        const float th = fh - 2.0f * thumbIndent;
        if (thumbSize > 0)
            thumb.addRoundedRectangle(start + thumbIndent, fy + thumbIndent, size - 2.0f * thumbIndent, th, th * 0.5f);
    }
    const juce::Colour thumbColour = bar.findColour(juce::ScrollBar::thumbColourId);
    // The slot runs from the darkened thumb colour at the near edge to the slightly darkened track
    // colour at 0.7 of the thickness, and keeps that last colour from there to the far edge.
    g.setGradientFill(juce::ColourGradient(thumbColour.overlaidWith(black(0.27f)), across(0.0f),
                                           findColour(sliderTrackColorId).overlaidWith(black(0.1f)), across(0.7f),
                                           false));
    g.fillPath(slot);
    // A second pass over the same slot adds a shadow that starts at 0.6 of the thickness and
    // reaches 10% black at the far edge.
    g.setGradientFill(
        juce::ColourGradient(juce::Colours::transparentBlack, across(0.6f), black(0.1f), across(1.0f), false));
    g.fillPath(slot);

    if (thumbSize <= 0)
        return;
    g.setColour(thumbColour);
    g.fillPath(thumb);
    {
        // Restores the full clip at the end of this block; without it the outline below would be
        // cut to half the thumb.
        juce::Graphics::ScopedSaveState state(g);
        // A gradient continues its first colour before its starting point, so without this clip
        // the near half of the thumb would be darkened by 5% as well.
        if (isScrollbarVertical)
            g.reduceClipRegion(juce::Rectangle<float>(fx + fw * 0.5f, fy, fw * 0.5f, fh).getSmallestIntegerContainer());
        else
            g.reduceClipRegion(juce::Rectangle<float>(fx, fy + fh * 0.5f, fw, fh * 0.5f).getSmallestIntegerContainer());
        g.setGradientFill(
            juce::ColourGradient(black(0.05f), across(0.6f), juce::Colours::transparentBlack, across(1.0f), false));
        g.fillPath(thumb);
    }
    g.setColour(black(0.3f));
    g.strokePath(thumb, juce::PathStrokeType(0.4f));
}

// Null tells JUCE to put no image effect on its scroll bars.
juce::ImageEffectFilter* QDLookAndFeel::getScrollbarEffect() { return nullptr; }

// Fills a rounded box in the colour of the button's state and outlines it in a contrasting tone.
// Sides joined to a neighbouring button get almost no inset, so a row of connected buttons reads
// as one strip.
void QDLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                         bool isMouseOverButton, bool isButtonDown)
{
    const bool enabled = button.isEnabled();
    // Half of t is the inset of each free side: 0.35 when idle, 0.6 when hovered or pressed, 0.2
    // when disabled. An idle button 80 wide without neighbours is thus painted 79.3 wide.
    const float t = !enabled ? 0.4f : (isMouseOverButton || isButtonDown ? 1.2f : 0.7f);
    const float left = button.isConnectedOnLeft() ? 0.1f : t * 0.5f;
    const float right = button.isConnectedOnRight() ? 0.1f : t * 0.5f;
    const float top = button.isConnectedOnTop() ? 0.1f : t * 0.5f;
    const float bottom = button.isConnectedOnBottom() ? 0.1f : t * 0.5f;
    juce::Colour colour = backgroundColour;
    // A button still in the stock JUCE colour takes the interface's button colour; one that was
    // given a different colour keeps it.
    if (colour == findColour(juce::TextButton::buttonColourId))
        colour = findColour(buttonColorId);
    juce::Colour fill = createBaseColor(colour, button.hasKeyboardFocus(true), isMouseOverButton, isButtonDown);
    if (!enabled)
        fill = fill.withMultipliedAlpha(0.5f);
    const juce::Rectangle<float> area(left, top, static_cast<float>(button.getWidth()) - left - right,
                                      static_cast<float>(button.getHeight()) - top - bottom);
    g.setColour(fill);
    g.fillRoundedRectangle(area, 3.0f);
    g.setColour(fill.contrasting(0.5f));
    g.drawRoundedRectangle(area, 3.0f, 2.0f);
}

void QDLookAndFeel::drawPopupMenuBackground(juce::Graphics& g, int width, int height)
{
    const juce::Colour menu = findColour(menuColorId);
    g.fillAll(menu);
    // The tint is mixed into the menu colour once, before the loop, so each line is drawn with a
    // finished colour.
    g.setColour(menu.overlaidWith(juce::Colour(kMenuLineTint).withAlpha(kMenuLineAlpha)));
    // One-pixel lines from row 0 on, every third row: a menu 20 high gets them at 0, 3, 6, 9, 12,
    // 15 and 18.
    for (int row = 0; row < height; row += kMenuLineSpacing)
        g.fillRect(0, row, width, 1);
    g.setColour(findColour(juce::PopupMenu::textColourId).withAlpha(0.6f));
    g.drawRect(0, 0, width, height, 1);
}

void QDLookAndFeel::drawMenuBarBackground(juce::Graphics& g, int width, int height, bool,
                                          juce::MenuBarComponent& menuBar)
{
    // Focus, hover and press are passed as false, so the bar keeps one look while the pointer
    // moves over its items.
    const juce::Colour base = createBaseColor(menuBar.findColour(titleBarColorId), false, false, false);
    if (!menuBar.isEnabled()) {
        g.fillAll(base);
        return;
    }
    // The shape starts 4 pixels left of the bar and is 8 wider, which pushes the strokes of its
    // left and right sides out of view and leaves just the top and bottom lines.
    drawShinyButtonShape(g, -4.0f, 0.0f, static_cast<float>(width + 8), static_cast<float>(height), 0.0f, base, 0.4f);
}

// Draws the background and outline, then the button part with its two arrows. A disabled box gets
// a paler button without arrows.
void QDLookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                                 int buttonW, int buttonH, juce::ComboBox& box)
{
    g.fillAll(box.findColour(juce::ComboBox::backgroundColourId));
    const bool enabled = box.isEnabled();
    g.setColour(enabled && box.hasKeyboardFocus(true) ? box.findColour(juce::TextButton::buttonColourId)
                                                      : box.findColour(juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 4.0f, 2.0f);

    // Serves both as the button's inset and as its line width: an idle button 20 wide is painted
    // 19 wide with a line of 0.5, a pressed one 17.6 wide with a line of 1.2.
    const float t = !enabled ? 0.3f : (isButtonDown ? 1.2f : 0.5f);
    juce::Colour colour = createBaseColor(box.findColour(juce::ComboBox::buttonColourId), box.hasKeyboardFocus(true),
                                          false, isButtonDown);
    if (!enabled)
        colour = colour.withMultipliedAlpha(0.5f);
    const float bx = static_cast<float>(buttonX);
    const float by = static_cast<float>(buttonY);
    const float bw = static_cast<float>(buttonW);
    const float bh = static_cast<float>(buttonH);
    drawGlassLozenge(g, bx + t, by + t, bw - 2.0f * t, bh - 2.0f * t, colour, t);
    if (!enabled)
        return;
    g.setColour(black(0.6f));
    // Two arrows, one up and one down, with a gap of a tenth of the height between their bases: in
    // a button 20 high the upper spans 5 to 9 and the lower 11 to 15.
    fillTriangle(g, {bx + bw * 0.5f, by + bh * 0.25f}, {bx + bw * 0.3f, by + bh * 0.45f},
                 {bx + bw * 0.7f, by + bh * 0.45f});
    fillTriangle(g, {bx + bw * 0.5f, by + bh * 0.75f}, {bx + bw * 0.3f, by + bh * 0.55f},
                 {bx + bw * 0.7f, by + bh * 0.55f});
}

// Half the slider's shorter side, rounded down, up to the maximum: a slider 100 x 11 gives 5, one
// 100 x 20 gives 7. drawLinearSlider sizes its knob, pointers and sphere from it.
int QDLookAndFeel::getSliderThumbRadius(juce::Slider& slider)
{
    return std::min({kMaxThumbRadius, slider.getHeight() / 2, slider.getWidth() / 2});
}

// Draws the track in two parts that meet near the value, then the thumb: a flat knob for one
// value, glass pointers for two or three. Bar styles end early, since the filled length itself
// shows the value.
void QDLookAndFeel::drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                     float minSliderPos, float maxSliderPos, const juce::Slider::SliderStyle style,
                                     juce::Slider& slider)
{
    g.fillAll(slider.findColour(juce::Slider::backgroundColourId));
    const float fx = static_cast<float>(x);
    const float fy = static_cast<float>(y);
    const float fw = static_cast<float>(width);
    const float fh = static_cast<float>(height);
    const bool horizontal = slider.isHorizontal();
    // The value's position as a fraction of the track; a track without length counts as 0 instead
    // of dividing by zero.
    float p = horizontal ? (fw > 0.0f ? (sliderPos - fx) / fw : 0.0f) : (fh > 0.0f ? sliderPos / fh : 0.0f);
    p = std::min(p, 1.0f);
    if (style == juce::Slider::LinearBar || style == juce::Slider::LinearBarVertical) {
        g.setColour(slider.findColour(sliderKnobColorId).withAlpha(1.0f));
        g.fillRoundedRectangle(fx, fy, std::max(0.0f, fw * p - fx), fh, 2.0f);
        return;
    }
    const bool enabled = slider.isEnabled();
    const float alpha = enabled ? 1.0f : 0.2f;
    const juce::Colour foreground = slider.findColour(sliderForegroundColorId).withAlpha(alpha);
    const juce::Colour track = slider.findColour(sliderTrackColorId).withAlpha(alpha);
    const float r = static_cast<float>(getSliderThumbRadius(slider));
    const float length = horizontal ? fw : fh;
    // Where the two track parts meet, kept half a radius away from both ends. With length 100 and
    // r = 7, p = 0 gives 3.5, p = 0.5 gives 50 and p = 1 gives 96.5.
    const float split = (length - r) * p + r * 0.5f;

    // Set in both branches, because the outline after them goes round this part alone: the
    // right-hand one when horizontal, the lower one when vertical.
    juce::Rectangle<float> second;
    if (horizontal) {
        const juce::Rectangle<float> valueSide(fx, fy, split, fh);
        second = juce::Rectangle<float>(fx + split, fy, std::max(0.0f, fw - split), fh);
        // The gradient spans the whole track and not just the filled part, so the filled end comes
        // closer to the track colour as the value rises.
        g.setGradientFill(juce::ColourGradient(foreground, 0.0f, 0.0f, track, fw + r, 0.0f, false));
        g.fillRoundedRectangle(valueSide, 1.0f);
        g.setColour(track);
        g.fillRoundedRectangle(second, 1.0f);
    } else {
        // Positions grow downwards, so in a vertical slider the value's side is the lower part: it
        // gets the gradient, and the upper part the plain track colour.
        const juce::Rectangle<float> upper(fx, fy, fw, split);
        second = juce::Rectangle<float>(fx, fy + split, fw, std::max(0.0f, fh - split));
        g.setColour(track);
        g.fillRoundedRectangle(upper, 1.0f);
        g.setGradientFill(juce::ColourGradient(track, 0.0f, fy, foreground, 0.0f, fy + fh, false));
        g.fillRoundedRectangle(second, 1.0f);
    }
    g.setColour(black(0.3f));
    g.drawRoundedRectangle(second, 1.0f, 0.5f);

    // Each state is tied to enabled, so a disabled slider's thumb does not react to focus, hover
    // or press.
    const juce::Colour thumb =
        createBaseColor(slider.findColour(sliderKnobColorId), enabled && slider.hasKeyboardFocus(false),
                        enabled && slider.isMouseOverOrDragging(), enabled && slider.isMouseButtonDown());
    const float lineWidth = enabled ? 0.8f : 0.3f;
    const bool twoValue = style == juce::Slider::TwoValueHorizontal || style == juce::Slider::TwoValueVertical;
    const bool threeValue = style == juce::Slider::ThreeValueHorizontal || style == juce::Slider::ThreeValueVertical;
    if (twoValue || threeValue) {
        const float d = 2.0f * r;
        const float cx = fx + fw * 0.5f;
        const float cy = fy + fh * 0.5f;
        if (horizontal) {
            // Above the centre line with its tip down at the minimum; the maximum's pointer lies
            // below the line with its tip up. Subtracting r centres each on its position.
            drawGlassPointer(g, minSliderPos - r, cy - d, d, thumb, lineWidth, 2);
            drawGlassPointer(g, maxSliderPos - r, cy, d, thumb, lineWidth, 4);
            if (threeValue)
                drawGlassSphere(g, sliderPos - r, cy - r, d, thumb, lineWidth);
        } else {
            // The same pair turned for a vertical slider: the minimum's pointer lies left of the
            // centre line with its tip to the right, the maximum's right of it with its tip to the
            // left.
            drawGlassPointer(g, cx - d, minSliderPos - r, d, thumb, lineWidth, 1);
            drawGlassPointer(g, cx, maxSliderPos - r, d, thumb, lineWidth, 3);
            if (threeValue)
                drawGlassSphere(g, cx - r, sliderPos - r, d, thumb, lineWidth);
        }
        return;
    }
    // The knob is r long, centred on the position, and fills the whole thickness of the track.
    const juce::Rectangle<float> knob = horizontal ? juce::Rectangle<float>(sliderPos - r * 0.5f, fy, r, fh)
                                                   : juce::Rectangle<float>(fx, sliderPos - r * 0.5f, fw, r);
    g.setColour(thumb);
    g.fillRoundedRectangle(knob, 2.0f);
    g.setColour(thumb.contrasting(0.8f));
    g.drawRoundedRectangle(knob, 2.0f, 2.0f);
}

// Large knobs show the value twice, by the brightness of the disc and by the dot; small ones by
// the dot alone.
void QDLookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height,
                                     float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                                     juce::Slider& slider)
{
    const float cx = static_cast<float>(x) + static_cast<float>(width) * 0.5f;
    const float cy = static_cast<float>(y) + static_cast<float>(height) * 0.5f;
    // Whole-pixel halves less a margin of 2: 41 x 30 gives 15 - 2 = 13. If the shorter side is 5
    // pixels or less nothing is left, and nothing is drawn.
    const float radius = static_cast<float>(std::min(width / 2, height / 2) - 2);
    if (radius <= 0.0f)
        return;
    // Linear between the two end angles: 0.25 of a range from 4 to 8 radians gives 5. The dot
    // below is turned by this angle.
    const float angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    const float m = radius * 0.2f;
    const float alpha = slider.isEnabled() ? 1.0f : 0.2f;
    const juce::Colour knob = slider.findColour(sliderKnobColorId);
    const juce::Colour foreground = slider.findColour(sliderForegroundColorId).withAlpha(alpha);
    const juce::Colour track = slider.findColour(sliderTrackColorId).withAlpha(alpha);
    if (radius > kRotarySmallRadius) {
        const float inner = radius - m;
        // The value becomes the disc's brightness, black at 0 and full at 1; the limits keep it in
        // the range a brightness may have.
        g.setColour(foreground.withBrightness(juce::jlimit(0.0f, 1.0f, sliderPosProportional)));
        g.fillEllipse(cx - inner, cy - inner, 2.0f * inner, 2.0f * inner);
        juce::Path ring;
        // The ring reaches from 0.6 of the radius to its edge and is painted over the disc, which
        // reaches 0.8. In the gap between the end and start angles the disc's rim therefore stays
        // visible.
        ring.addPieSegment(cx - radius, cy - radius, 2.0f * radius, 2.0f * radius, rotaryStartAngle, rotaryEndAngle,
                           0.6f);
        g.setColour(track);
        g.fillPath(ring);
    } else {
        g.setColour(track);
        g.fillEllipse(cx - radius, cy - radius, 2.0f * radius, 2.0f * radius);
    }
    const float t = m * 1.7f;
    juce::Path pointer;
    // The path is built around the origin with the dot at the top, so it has to be turned first
    // and moved to the knob's centre afterwards; the other order would swing it round the
    // component's corner.
    pointer.addEllipse(-t, -radius, t, t);
    g.setColour(knob);
    g.fillPath(pointer, juce::AffineTransform::rotation(angle).translated(cx, cy));
}

// Takes the stock text box and fixes its text to black on white, so the digits stay readable
// whatever colours the user picks or randomises.
juce::Label* QDLookAndFeel::createSliderTextBox(juce::Slider& slider)
{
    juce::Label* label = juce::LookAndFeel_V3::createSliderTextBox(slider);
    label->setJustificationType(juce::Justification::centred);
    const juce::Colour outline = findColour(panelBackgroundUpperColorId);
    label->setColour(juce::Label::textColourId, juce::Colours::black);
    label->setColour(juce::Label::backgroundColourId, juce::Colours::white);
    label->setColour(juce::Label::outlineColourId, outline);
    // The label hands these editor colours to the text field it opens for typing, which keeps the
    // look the same while editing.
    label->setColour(juce::TextEditor::textColourId, juce::Colours::black);
    label->setColour(juce::TextEditor::backgroundColourId, juce::Colours::white);
    label->setColour(juce::TextEditor::outlineColourId, outline);
    return label;
}

void QDLookAndFeel::drawCornerResizer(juce::Graphics& g, int w, int h, bool, bool)
{
    const float fw = static_cast<float>(w);
    const float fh = static_cast<float>(h);
    const float thickness = std::min(fw, fh) * 0.075f;
    // Four pairs of slanted lines, at 0, 0.3, 0.6 and 0.9 of the size, each from the bottom edge
    // to the right edge. The dark line lies one thickness beside the light one, which makes the
    // pair look like a groove.
    for (float i = 0.0f; i < 1.0f; i += 0.3f) {
        g.setColour(juce::Colour(0xffd3d3d3));
        g.drawLine(fw * i, fh + 1.0f, fw + 1.0f, fh * i, thickness);
        g.setColour(juce::Colour(0xff555555));
        g.drawLine(fw * i + thickness, fh + 1.0f, fw + 1.0f, fh * i + thickness, thickness);
    }
}

// Places the close button at the outer end and the others inwards from it. A null button takes no
// room, so the next one moves up into its place.
void QDLookAndFeel::positionDocumentWindowButtons(juce::DocumentWindow&, int titleBarX, int titleBarY, int titleBarW,
                                                  int titleBarH, juce::Button* minimiseButton,
                                                  juce::Button* maximiseButton, juce::Button* closeButton,
                                                  bool positionTitleBarButtonsOnLeft)
{
    // Buttons are an eighth narrower than the bar is high. With a bar 400 wide and 26 high at x =
    // 0, b is 26 - 3 = 23; on the right, close lands at 372, maximise at 344 and minimise at 321.
    const int b = titleBarH - titleBarH / 8;
    int x = positionTitleBarButtonsOnLeft ? titleBarX + 4 : titleBarX + titleBarW - b - b / 4;
    if (closeButton != nullptr) {
        closeButton->setBounds(x, titleBarY, b, titleBarH);
        x += positionTitleBarButtonsOnLeft ? b : -(b + b / 4);
    }
    // On the left the order becomes close, minimise, maximise. After the swap each name holds the
    // other button, so the code below must treat the two alike.
    if (positionTitleBarButtonsOnLeft)
        std::swap(minimiseButton, maximiseButton);
    if (maximiseButton != nullptr) {
        maximiseButton->setBounds(x, titleBarY, b, titleBarH);
        x += positionTitleBarButtonsOnLeft ? b : -b;
    }
    if (minimiseButton != nullptr)
        minimiseButton->setBounds(x, titleBarY, b, titleBarH);
}

void QDLookAndFeel::drawTableHeaderColumn(juce::Graphics& g, juce::TableHeaderComponent& header,
                                          const juce::String& columnName, int, int width, int height, bool isMouseOver,
                                          bool isMouseDown, int columnFlags)
{
    // Hover and press share the selection colour; the text and arrow then contrast with whichever
    // fill was chosen.
    const juce::Colour fill = header.findColour(isMouseOver || isMouseDown ? userSelectionColorId : titleBarColorId);
    g.fillAll(fill);
    g.setColour(fill.contrasting(1.0f));
    const float h = static_cast<float>(height);
    float textEnd = static_cast<float>(width);
    const bool forwards = (columnFlags & juce::TableHeaderComponent::sortedForwards) != 0;
    const bool backwards = (columnFlags & juce::TableHeaderComponent::sortedBackwards) != 0;
    if (forwards || backwards) {
        // The arrow is half the height wide and ends an eighth of the height before the 4-pixel
        // margin. In a column 100 x 24 it starts at 96 - 15 = 81 and ends at 93; forwards its tip
        // is at 8.4 and its base at 15.6, backwards the two trade places.
        const float x0 = static_cast<float>(width - 4) - 0.625f * h;
        const float gap = forwards ? 0.35f * h : 0.65f * h;
        fillTriangle(g, {x0, h - gap}, {x0 + h * 0.5f, h - gap}, {x0 + h * 0.25f, gap});
        textEnd = x0;
    }
    g.setFont(juce::Font(h * 0.5f));
    // The text starts at 4 and stops where the arrow begins, at 81 - 4 = 77 pixels in that
    // example. A column too narrow for both still gets a width of 1.
    const int textWidth = std::max(1, static_cast<int>(textEnd) - 4);
    g.drawFittedText(columnName, 4, 0, textWidth, height, juce::Justification::centredLeft, 1);
}

void QDLookAndFeel::drawShinyButtonShape(juce::Graphics& g, float x, float y, float w, float h, float cornerSize,
                                         juce::Colour base, float lineWidth)
{
    // A shape hardly larger than its own outline is left out.
    if (w <= lineWidth * 1.1f || h <= lineWidth * 1.1f)
        return;
    const float cs = std::min({cornerSize, w * 0.5f, h * 0.5f});
    juce::Path box;
    addRoundedBox(box, x, y, w, h, cs, true, true, true, true);
    juce::ColourGradient gradient(base, 0.0f, y, base.overlaidWith(juce::Colours::blue.withAlpha(0.03f)), 0.0f, y + h,
                                  false);
    // The jump from a white tint at 0.5 to a blue one at 0.51 forms the hard edge across the
    // middle that makes the surface look glossy.
    gradient.addColour(0.5, base.overlaidWith(juce::Colours::white.withAlpha(0.2f)));
    gradient.addColour(0.51, base.overlaidWith(juce::Colours::blue.withAlpha(0.07f)));
    g.setGradientFill(gradient);
    g.fillPath(box);
    g.setColour(black(0.5f));
    g.strokePath(box, juce::PathStrokeType(lineWidth));
}

// Paints a plain rectangle with square corners in glass shading: the body, a highlight over its
// upper part, then the outline.
void QDLookAndFeel::drawGlassLozenge(juce::Graphics& g, float x, float y, float w, float h, juce::Colour colour,
                                     float lineWidth)
{
    if (w <= lineWidth || h <= lineWidth)
        return;
    const float c = std::min(w, h) * 0.5f;
    // Dark at the top and bottom edges, translucent just inside them and in full colour at 0.4 of
    // the height.
    juce::ColourGradient body(colour.darker(0.2f), 0.0f, y, colour.darker(0.2f), 0.0f, y + h, false);
    body.addColour(0.03, colour.withMultipliedAlpha(0.3f));
    body.addColour(0.4, colour);
    body.addColour(0.97, colour.withMultipliedAlpha(0.3f));
    g.setGradientFill(body);
    g.fillRect(x, y, w, h);
    // Nearly white at the top and gone at 0.4 of the height. For a 20 x 20 shape the highlight's
    // rectangle covers rows 1 to 9, and the gradient has faded out at 8.
    g.setGradientFill(juce::ColourGradient(colour.brighter(10.0f), 0.0f, y + h * 0.06f, juce::Colours::transparentWhite,
                                           0.0f, y + h * 0.4f, false));
    g.fillRect(x, y + c * 0.1f, w, h * 0.4f);
    // The outline is made more opaque than the body, so a half-transparent colour, as a disabled
    // combo box passes, still gets a line of three quarters; an opaque colour stays opaque.
    g.setColour(colour.darker(0.4f).withMultipliedAlpha(1.5f));
    g.drawRect(x, y, w, h, lineWidth);
}

void QDLookAndFeel::drawGlassSphere(juce::Graphics& g, float x, float y, float diameter, juce::Colour colour,
                                    float lineWidth)
{
    // The class name is needed here: this function hides the inherited one of the same name, and
    // an unqualified call would call itself without end.
    juce::LookAndFeel_V2::drawGlassSphere(g, x, y, diameter, colour, lineWidth);
}

void QDLookAndFeel::drawGlassPointer(juce::Graphics& g, float x, float y, float diameter, juce::Colour colour,
                                     float lineWidth, int direction)
{
    // Qualified for the same reason as in drawGlassSphere.
    juce::LookAndFeel_V2::drawGlassPointer(g, x, y, diameter, colour, lineWidth, direction);
}

void QDLookAndFeel::addRoundedBox(juce::Path& path, float x, float y, float w, float h, float cornerSize, bool topLeft,
                                  bool topRight, bool bottomLeft, bool bottomRight)
{
    path.addRoundedRectangle(x, y, w, h, cornerSize, cornerSize, topLeft, topRight, bottomLeft, bottomRight);
}

} // namespace quendra
