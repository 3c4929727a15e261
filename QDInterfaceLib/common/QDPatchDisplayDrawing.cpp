// Painting of QDPatchDisplayComponent: the operator boxes with names and ports, the routes, the input
// scale labels and mapped-control markers, the connectors to open parameter panels, the blurred
// picture of a locked patch and the zoom handle.
#include "QDBlurEffect.h"
#include "QDLookAndFeel.h"
#include "QDPatchAccessorProxy.h"
#include "QDPatchDisplayComponent.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace quendra {

namespace {

// Indexed by type minus kFirstType with no check against the array's own length, so the table must
// reach as far as kLastType and keep its order. Raising kLastType without adding a colour here
// makes getOperatorTypeColour read past the end.
constexpr juce::uint32 kTypeColours[] = {
    0xFFA36937, 0xFF413442, 0xFF626B00, 0xFF126B53, 0xFF77E731, 0xFF4F504C, 0xFF282226, 0xFF3A7561, 0xFF75365D,
    0xFF2C292E, 0xFF636460, 0xFF717536, 0xFF1F7556, 0xFF75491D, 0xFFC75100, 0xFF8E8B54, 0xFF847965, 0xFFEFFA25,
    0xFF5E645E, 0xFF64594D, 0xFF505064, 0xFF282800, 0xFFC8FF64, 0xFF0066FF, 0xFFFFEDA3, 0xFFB8ABC7,
};
constexpr juce::uint32 kPanelConnectorColour = 0xCC00FF00;
constexpr int kLockedPictureSize = 200;
// The blur is applied to the small picture before paint stretches it, so it looks wider on screen:
// on a view 800 pixels wide the 200 pixel picture grows four times, and the blur with it.
constexpr float kLockedBlurRadius = 12.0f;

} // namespace

// A type outside kFirstType..kLastType gives opaque white instead of an index outside the table.
juce::Colour QDPatchDisplayComponent::getOperatorTypeColour(int32_t type)
{
    if (type < QDNetEditUiNode::kFirstType || type > QDNetEditUiNode::kLastType)
        return juce::Colour(0xFFFFFFFFu);
    return juce::Colour(kTypeColours[type - QDNetEditUiNode::kFirstType]);
}

namespace {

// Tests all four edges, so a box that starts near the origin but is hugely wide fails too, as does
// one with a NaN or infinite edge. The drawing code later casts these floats to int, which is
// undefined for values an int can't hold; the limit keeps them well inside that range.
bool drawable(const juce::Rectangle<float>& box, double limit)
{
    const auto within = [limit](float v) { return std::isfinite(v) && std::fabs(v) < limit; };
    return within(box.getX()) && within(box.getY()) && within(box.getRight()) && within(box.getBottom());
}

} // namespace

// An object's position is its centre, hence the half size taken off. In an area of 800 x 600 at
// zoom 1 a view unit is 400 x 300 pixels, so an object of 0.4 x 0.25 at the view's centre has its
// middle at (400, 300), is 160 x 75 pixels and starts at (320, 262.5).
juce::Rectangle<float> QDPatchDisplayComponent::screenBox(juce::Rectangle<int> area,
                                                          const QDNetEditUiObject& object) const
{
    const QD3Point centre = modelToScreen(area, object.getPosition());
    const QD3Point size = modelToScreenSize(area, object.getSize());
    return {static_cast<float>(centre.x - size.x / 2.0), static_cast<float>(centre.y - size.y / 2.0),
            static_cast<float>(size.x), static_cast<float>(size.y)};
}

void QDPatchDisplayComponent::paint(juce::Graphics& g)
{
    g.fillAll(findColour(QDLookAndFeel::patchEditorBackgroundColorId));
    if (!isPatchLocked()) {
        drawPatch(g, localArea(), false);
        return;
    }
    // The blurred picture is built on the first paint of a locked patch and reused as long as
    // lockedPicture_ is set. Later changes of zoom, centre or items don't show in it until the
    // member is cleared.
    if (lockedPicture_.isNull()) {
        juce::Image picture(juce::Image::ARGB, kLockedPictureSize, kLockedPictureSize, true);
        {
            // The inner scope ends the graphics context, and with it the drawing into the image,
            // before the blur reads that image as its source.
            juce::Graphics pictureGraphics(picture);
            drawPatch(pictureGraphics, {0, 0, kLockedPictureSize, kLockedPictureSize}, true);
        }
        juce::Image blurred(juce::Image::ARGB, kLockedPictureSize, kLockedPictureSize, true);
        {
            juce::Graphics blurGraphics(blurred);
            QDBlurEffect blur;
            blur.setRadius(kLockedBlurRadius);
            blur.applyEffect(picture, blurGraphics, 1.0f, 1.0f);
        }
        lockedPicture_ = blurred;
    }
    // The view scales each axis on its own, so stretching the square picture puts the boxes where
    // a direct drawing would have them. The picture starts out transparent and drawPatch fills no
    // background, so the fill made at the start of paint shows through.
    g.drawImage(lockedPicture_, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
}

// Runs after the child components are painted, so none of them can cover the zoom handle. Without
// a valid image nothing is drawn.
void QDPatchDisplayComponent::paintOverChildren(juce::Graphics& g)
{
    const juce::Image& image = zoomDragging_ ? zoomActiveImage_ : zoomIdleImage_;
    if (image.isValid())
        g.drawImage(image, zoomHandle_.toFloat(), juce::RectanglePlacement::centred);
}

// Holds the lock for the whole drawing, so that patchChangeCallback can't swap the accessor or
// rebuild the items between two passes. The helpers below rely on this and take no lock
// themselves. Nodes come before routes, so routes run over the boxes; a thumbnail gets neither
// labels nor connectors.
void QDPatchDisplayComponent::drawPatch(juce::Graphics& g, juce::Rectangle<int> area, bool thumbnail)
{
    g.saveState();
    g.reduceClipRegion(area);
    {
        const std::lock_guard<QDLocker> hold(lock_);
        // requestRouteLayout just sets a flag, so several requests between two paints cost one
        // layout. It has to happen before drawRoutes, which reads the routes' boxes and end
        // points.
        if (routesNeedLayout_)
            layoutRoutes();
        if (rendererId_ != 0 && engine_ != nullptr) {
            drawNodes(g, area, thumbnail);
            drawRoutes(g, area, thumbnail);
        }
        if (!thumbnail) {
            drawInputLabels(g, area);
            drawPanelConnectors(g, area);
        }
    }
    g.restoreState();
}

void QDPatchDisplayComponent::drawNodes(juce::Graphics& g, juce::Rectangle<int> area, bool thumbnail)
{
    // A larger zoom shows more of the patch, so lines get thinner: 800 pixels at zoom 1 give 3.2
    // pixels, at zoom 2 they give 1.6. zoom_ is a divisor here and below and must not be 0.
    const float thickness = static_cast<float>(area.getWidth() / (zoom_ * 250.0));
    const juce::Colour foreground = findColour(QDLookAndFeel::patchEditorForegroundColorId).withAlpha(1.0f);
    const juce::Colour selection = findColour(QDLookAndFeel::userSelectionColorId);
    const auto inset = static_cast<float>(3.0 / zoom_);
    const auto corner = static_cast<float>(5.0 / zoom_);
    for (int32_t i = objects_.size() - 1; i >= 0; --i) {
        const QDSmartPtr<QDNetEditUiObject> object = objects_.itemAt(i);
        const QDSmartPtr<QDNetEditUiNode> node = dynamicCast<QDNetEditUiNode>(object);
        if (!node)
            continue;
        const juce::Rectangle<float> box = screenBox(area, *node);
        if (!drawable(box, kPixelLimit))
            continue;
        const juce::Colour outline = node->isSelected() && !thumbnail ? selection : foreground;
        const juce::Colour typeColour = getOperatorTypeColour(node->getType());
        if (thumbnail) {
            g.setColour(typeColour);
        } else {
            // The last argument makes the gradient radial: half transparent at the bottom left
            // corner, darker and half as bright towards the top right.
            g.setGradientFill(juce::ColourGradient(typeColour.withAlpha(0.5f), box.getBottomLeft(),
                                                   typeColour.withMultipliedBrightness(0.5f), box.getTopRight(), true));
        }
        g.fillRect(box);
        g.setColour(outline);
        g.drawRect(box, thickness);
        if (thumbnail)
            continue;
        const float width = box.getWidth();
        const float height = box.getHeight();
        // Each port strip takes an eighth of the box, and the name gets what lies between the two
        // strips. A box 160 pixels wide has strips of 20 and leaves 160 - 40 - 4 = 116 for the
        // name.
        const int portWidth = static_cast<int>(width * 0.125f);
        if (width > 50.0f && height > 6.0f) {
            g.setFont(juce::Font(width * 0.385f, juce::Font::plain));
            const int textHeight = static_cast<int>(std::min(width * 0.25f - 2.0f, height - 4.0f));
            const int textWidth = std::max(static_cast<int>(width) - 2 * portWidth - 4, 1);
            g.drawFittedText(juce::String::fromUTF8(node->getShortName().getText()),
                             static_cast<int>(box.getX()) + portWidth + 2,
                             static_cast<int>(height * 0.5f + box.getY()) - textHeight / 2, textWidth,
                             std::max(textHeight, 1), juce::Justification::centred, 1, 0.2f);
        }
        // Refreshes the node before its ports are counted below. The call takes the engine lock
        // while the view's lock is held, which is the permitted order. `changed` is not used here.
        if (accessor_ != nullptr) {
            bool changed = false;
            node->updateFromAccessor(accessor_, changed);
        }
        // Boxes narrower than 24 pixels show no ports.
        if (portWidth < 3)
            continue;
        g.setColour(outline.withAlpha(0.35f));
        for (const int32_t kind : {QDNetEditUiNode::kInputPort, QDNetEditUiNode::kOutputPort}) {
            const int32_t count = node->getPortCount(kind);
            if (count < 1)
                continue;
            // Ports of one kind share the height evenly: three in a box of 75 pixels get 25 each,
            // or 19 after an inset of 3 at both ends. Inputs sit at the right edge and outputs at
            // the left, so signals run from right to left.
            const float pitch = height / static_cast<float>(count);
            const float x =
                kind == QDNetEditUiNode::kInputPort ? box.getX() + width - portWidth + inset : box.getX() + inset;
            // The inset depends on the zoom but not on the area, so in a small area it can exceed
            // the port: a box 40 pixels wide at zoom 1 has strips of 5, and 5 - 6 is raised to 0
            // rather than giving a negative width.
            for (int32_t k = 0; k < count; ++k)
                g.fillRoundedRectangle(x, box.getY() + k * pitch + inset, std::max(portWidth - 2.0f * inset, 0.0f),
                                       std::max(pitch - 2.0f * inset, 0.0f), corner);
        }
    }
}

// A route's start and end points are offsets in view units from the top left corner of its own
// box, so they are scaled and added to the box's pixel position. Curves leave the start leftwards
// and reach the end from the right.
void QDPatchDisplayComponent::drawRoutes(juce::Graphics& g, juce::Rectangle<int> area, bool thumbnail)
{
    const QD3Point scale = getPixelScale(area);
    const float thickness = static_cast<float>(area.getWidth() / (zoom_ * 250.0));
    const float halo = static_cast<float>(area.getWidth() / (zoom_ * 150.0));
    const juce::Colour background = findColour(QDLookAndFeel::patchEditorBackgroundColorId);
    const juce::Colour foreground = findColour(QDLookAndFeel::patchEditorForegroundColorId).withAlpha(1.0f);
    const juce::Colour selection = findColour(QDLookAndFeel::userSelectionColorId);
    const auto nodeWidth = static_cast<float>(scale.x * 0.4f);
    const auto nodeHeight = static_cast<float>(scale.y * 0.25);
    for (int32_t i = objects_.size() - 1; i >= 0; --i) {
        const QDSmartPtr<QDNetEditUiRoute> route = dynamicCast<QDNetEditUiRoute>(objects_.itemAt(i));
        if (!route)
            continue;
        if (!drawable(screenBox(area, *route), kPixelLimit))
            continue;
        const juce::Rectangle<int> box = getObjectScreenBounds(area, *route);
        const QD3Point start = route->getStartPoint();
        const QD3Point end = route->getEndPoint();
        const auto x1 = static_cast<float>(box.getX() + scale.x * start.x);
        const auto y1 = static_cast<float>(box.getY() + scale.y * start.y);
        const auto x2 = static_cast<float>(box.getX() + scale.x * end.x);
        const auto y2 = static_cast<float>(box.getY() + scale.y * end.y);
        juce::Path path;
        path.startNewSubPath(x1, y1);
        // The end lies left of the start, so two curves form a plain S that meets halfway with a
        // vertical tangent. From (400, 100) to (200, 300) they join at (300, 200).
        if (x1 > x2) {
            const float m = x1 + (x2 - x1) / 2.0f;
            path.quadraticTo(m, y1, m, y1 + (y2 - y1) / 2.0f);
            path.quadraticTo(m, y2, x2, y2);
        } else {
            // The end is level with the start or to its right, so the route has to turn back: it
            // swings out to `a`, left of the start, and comes in from `b`, right of the end.
            const float a = x1 - nodeWidth / 4.0f;
            const float b = x2 + nodeWidth / 4.0f;
            // Too little height to pass between the two ends, so the route goes round beyond the
            // end, on the side away from the start. With nodeHeight 75, y1 = 100 and y2 = 150 it
            // runs down to v = 225 and back up to 150.
            if (2.0f * nodeHeight > std::fabs(y1 - y2)) {
                const float v = y1 > y2 ? y2 - nodeHeight : y2 + nodeHeight;
                path.quadraticTo(a, y1, a, (y1 + v) / 2.0f);
                path.quadraticTo(a, v, (a + b) / 2.0f, v);
                path.quadraticTo(b, v, b, (y2 + v) / 2.0f);
                path.quadraticTo(b, y2, x2, y2);
            } else {
                // Enough height to cross between the ends. With nodeHeight 75, y1 = 100 and y2 =
                // 400 the route turns back to x1 at 175, then swings over to `b` at 362.5 and ends
                // at 400.
                const float s = y2 > y1 ? 1.0f : -1.0f;
                path.quadraticTo(a, y1, a, y1 + s * nodeHeight / 2.0f);
                path.quadraticTo(a, y1 + s * nodeHeight, x1, y1 + s * nodeHeight);
                path.quadraticTo(b, y1 + s * nodeHeight, b, y2 - s * nodeHeight / 2.0f);
                path.quadraticTo(b, y2, x2, y2);
            }
        }
        // The wider background stroke goes just before each route's own line, so a route cuts a
        // gap into those already drawn and crossings stay readable. At 800 pixels and zoom 1 it is
        // about 5.3 pixels under a line of 3.2.
        if (!thumbnail) {
            g.setColour(background);
            g.strokePath(path, juce::PathStrokeType(halo, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
        }
        g.setColour(route->isSelected() && !thumbnail ? selection : foreground);
        g.strokePath(path, juce::PathStrokeType(thickness, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    }
}

void QDPatchDisplayComponent::drawInputLabels(juce::Graphics& g, juce::Rectangle<int> area)
{
    const juce::Colour foreground = findColour(QDLookAndFeel::patchEditorForegroundColorId).withAlpha(1.0f);
    const juce::Colour selection = findColour(QDLookAndFeel::userSelectionColorId);
    const juce::Colour marker = findColour(QDLookAndFeel::sliderForegroundColorId);
    const auto inset = static_cast<float>(3.0 / zoom_);
    // Labels scale with the view: 60 x 20 pixels in an area of 800 x 600 at zoom 1, half that at
    // zoom 2.
    const int labelHeight = static_cast<int>(area.getHeight() * 20.0 / (zoom_ * 600.0));
    const int labelWidth = static_cast<int>(area.getWidth() * 60.0 / (zoom_ * 800.0));
    for (int32_t i = objects_.size() - 1; i >= 0; --i) {
        const QDSmartPtr<QDNetEditUiNode> node = dynamicCast<QDNetEditUiNode>(objects_.itemAt(i));
        if (!node)
            continue;
        const int32_t count = node->getPortCount(QDNetEditUiNode::kInputPort);
        const juce::Rectangle<float> box = screenBox(area, *node);
        // The count is tested first, which keeps the division here and the one for `pitch` from
        // dividing by 0. Inputs less than 5 pixels apart get no labels.
        if (count < 1 || !drawable(box, kPixelLimit) || box.getHeight() / static_cast<float>(count) < 5.0f)
            continue;
        const float pitch = box.getHeight() / static_cast<float>(count);
        const int portWidth = static_cast<int>(box.getWidth() * 0.125f);
        const juce::Colour text = node->isSelected() ? selection : foreground;
        for (int32_t k = 0; k < count; ++k) {
            const float portX = box.getX() + box.getWidth() - portWidth + inset;
            const float portRight = portX + std::max(portWidth - 2.0f * inset, 0.0f);
            float lx = portRight + 2.0f;
            const float ly = box.getY() + k * pitch + inset;
            const double scale = node->getInputScale(k);
            // A scale of exactly 1 gets no label. 0.5 prints as "0.500 * " and 0 as "0.000 * ";
            // other values below 0.001, negative ones included, take the exponent form, so 0.00025
            // prints as "2.500e-04 * " instead of being rounded to 0.000.
            if (scale != 1.0) {
                char label[64];
                std::snprintf(label, sizeof label,
                              scale >= static_cast<double>(0.001f) || scale == 0.0 ? "%.3f * " : "%.3e * ", scale);
                g.setFont(g.getCurrentFont().withHeight(labelHeight * 0.85f));
                g.setColour(text);
                g.drawFittedText(label, static_cast<int>(lx) + 1, static_cast<int>(ly) + 1, std::max(labelWidth - 2, 1),
                                 std::max(labelHeight - 2, 1), juce::Justification(0), 1, 0.1f);
                // Moves the control marker past the label; without a label it sits right beside
                // the port.
                lx += static_cast<float>(labelWidth + 1);
            }
            const int32_t control = node->getInputControlMapIndex(k);
            // A negative index means no mapped control. The marker's parts are fractions of its
            // diameter `s`: a label height of 20 gives 26, and the index is written in the lower
            // right part, from 0.35 s on.
            if (control >= 0) {
                const float s = labelHeight * 1.3f;
                g.setColour(marker);
                g.fillEllipse(lx, ly, s, s);
                g.setColour(juce::Colour(0xFF000000u));
                g.fillEllipse(lx + 0.25f * s, ly + 0.25f * s, 0.2f * s, 0.2f * s);
                g.setColour(marker.contrasting(1.0f));
                g.setFont(g.getCurrentFont().withHeight(static_cast<float>(static_cast<int>(0.65f * s)) * 0.85f));
                const int side = std::max(static_cast<int>(0.65f * s) - 2, 1);
                g.drawFittedText(juce::String(control), static_cast<int>(lx + 0.35f * s) + 1,
                                 static_cast<int>(ly + 0.35f * s) + 1, side, side, juce::Justification(0), 1, 0.1f);
            }
        }
    }
}

// Joins the top left corner of each visible panel to its node's centre. Panel bounds are in the
// view's coordinates and are compared with the area's size alone, so the area has to be the view's
// own, starting at (0, 0).
void QDPatchDisplayComponent::drawPanelConnectors(juce::Graphics& g, juce::Rectangle<int> area)
{
    const QD3Point scale = getPixelScale(area);
    for (int32_t i = 0; i < objects_.size(); ++i) {
        const QDSmartPtr<QDNetEditUiNode> node = dynamicCast<QDNetEditUiNode>(objects_.itemAt(i));
        if (!node)
            continue;
        juce::Component* panel = getParameterPanel(node->getOperatorId());
        if (panel == nullptr || !panel->isVisible())
            continue;
        const QD3Point p = node->getPosition();
        const auto nx = static_cast<float>(scale.x * (p.x - centre_.x + zoom_) + area.getX());
        const auto ny = static_cast<float>(scale.y * (p.y - centre_.y + zoom_) + area.getY());
        if (!drawable({nx, ny, 0.0f, 0.0f}, kPixelLimit))
            continue;
        const juce::Rectangle<int> bounds = panel->getBounds();
        // How far the panel must move to come back into view: a left edge at -30 gives dx = 30, a
        // right edge at 850 in a view 800 wide gives -50.
        int dx = 0, dy = 0;
        if (bounds.getX() < 0)
            dx = -bounds.getX();
        else if (bounds.getRight() > area.getWidth())
            dx = getWidth() - bounds.getRight();
        if (bounds.getY() < 0)
            dy = -bounds.getY();
        else if (bounds.getBottom() > area.getHeight())
            dy = getHeight() - bounds.getBottom();
        g.setColour(juce::Colour(kPanelConnectorColour));
        const auto px = static_cast<float>(bounds.getX() + dx);
        const auto py = static_cast<float>(bounds.getY() + dy);
        if (dx == 0 && dy == 0) {
            g.drawLine(px, py, nx, ny, 0.8f);
        } else {
            // A panel that reached outside is moved back during this paint, so its children's
            // bounds can change here. The arrow already starts at the new corner; once the panel
            // lies inside, a plain line is drawn instead.
            juce::Path arrow;
            arrow.addArrow({px, py, nx, ny}, 0.8f, 8.0f, 10.0f);
            g.fillPath(arrow);
            panel->setTopLeftPosition(bounds.getX() + dx, bounds.getY() + dy);
        }
        g.drawEllipse(px, py, 4.0f, 4.0f, 2.0f);
    }
}

} // namespace quendra
