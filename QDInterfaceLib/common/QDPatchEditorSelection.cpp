// Selection, the selection tree "psel", copy and paste of QDPatchEditorComponent.
#include "QDClipboard.h"
#include "QDCommandIds.h"
#include "QDPatchAccessorProxy.h"
#include "QDPatchEditChangePatchMemo.h"
#include "QDPatchEditorComponent.h"
#include "QDPatchSelectionRiff.h"
#include "QDRenderEngine.h"
#include "QDRendererManager.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

namespace quendra {

namespace {

// Starting value for the running maximum in pasteSelection, low enough that a node position above
// -20000 replaces it on the first comparison.
constexpr double kNoAnchor = -20000.0;
// Starting value for the running minimum in pasteSelection, the mirror case: a position below
// 20000 replaces it.
constexpr double kNoMinimum = 20000.0;

} // namespace

// Selection is stored twice, as a flag on each object and as the list selection_. The flags are
// reset while the list still names the objects, and only then is the list emptied.
void QDPatchEditorComponent::clearSelection()
{
    const std::lock_guard<QDLocker> hold(getLock());
    for (int32_t i = 0; i < selection_.size(); ++i)
        selection_.itemAt(i)->setSelected(false);
    selection_.clear();
}

// Goes by the list, not by the object's own flag. Routes fail the cast and are passed over, so
// only operator nodes can match.
bool QDPatchEditorComponent::isNodeSelected(int64_t operatorId) const
{
    const std::lock_guard<QDLocker> hold(getLock());
    for (int32_t i = 0; i < selection_.size(); ++i) {
        const auto node = dynamicCast<QDNetEditUiNode>(selection_.itemAt(i));
        if (node && node->getOperatorId() == operatorId)
            return true;
    }
    return false;
}

// Two or more items qualify without a look at their types. A single item qualifies unless it is a
// route, and an empty selection does not.
bool QDPatchEditorComponent::canCopySelection() const
{
    const std::lock_guard<QDLocker> hold(getLock());
    if (selection_.size() >= 2)
        return true;
    return selection_.size() == 1 && !dynamicCast<QDNetEditUiRoute>(selection_.itemAt(0));
}

// Returns the pixel area to repaint. It starts as a zero-sized rectangle at the click, which
// getUnion ignores, so a click that changes nothing yields an empty area.
juce::Rectangle<int> QDPatchEditorComponent::selectAt(int x, int y, bool additive)
{
    juce::Rectangle<int> changed(x, y, 0, 0);
    {
        const QD3Point point = screenToModel(getLocalBounds(), {static_cast<double>(x), static_cast<double>(y), 0.0});
        const std::lock_guard<QDLocker> hold(getLock());
        // hit is an index into objects_, so the lock is held from here until its last use. A
        // negative value means nothing lies under the point.
        const int32_t hit = findObjectAt(point.x, point.y, point.z);
        // Additive mode toggles the object that was hit and leaves the rest of the selection
        // alone; a miss changes no node.
        if (additive) {
            if (hit >= 0) {
                const QDSmartPtr<QDNetEditUiObject> object = objects_.itemAt(hit);
                object->setSelected(!object->isSelected());
                if (object->isSelected())
                    selection_.append(object);
                else if (const int32_t at = selection_.indexOf(object); at >= 0)
                    selection_.removeAt(at);
                changed = pixelBox(*object);
            }
        } else {
            for (int32_t i = 0; i < selection_.size(); ++i)
                selection_.itemAt(i)->setSelected(false);
            selection_.clear();
            for (int32_t i = 0; i < objects_.size(); ++i) {
                const QDSmartPtr<QDNetEditUiObject> object = objects_.itemAt(i);
                const bool was = object->isSelected();
                // A negative coordinate selects nothing even when hit is valid, so such a call
                // just empties the selection.
                if (i == hit && x >= 0 && y >= 0) {
                    object->setSelected(true);
                    selection_.append(object);
                } else if (was) {
                    object->setSelected(false);
                }
                if (was || object->isSelected())
                    changed = changed.getUnion(pixelBox(*object));
            }
            // Runs after the loop because the loop compares i with hit, which only holds while the
            // order of objects_ stays the same.
            if (hit >= 0)
                bringToFront(hit);
        }
    }
    // Routes follow their end nodes, so they are brought up to date once the node selection is
    // final.
    return changed.getUnion(updateRouteSelection(changed));
}

juce::Rectangle<int> QDPatchEditorComponent::selectInBand(juce::Rectangle<int> band, bool additive)
{
    clearSelection();
    juce::Rectangle<int> changed;
    {
        const QD3Point corner =
            screenToModel(getLocalBounds(), {static_cast<double>(band.getX()), static_cast<double>(band.getY()), 0.0});
        // The corner is converted as a point and the extent as a size, since a width or height
        // must be scaled without the view's offset.
        const QD3Point size = screenToModelSize(
            getLocalBounds(), {static_cast<double>(band.getWidth()), static_cast<double>(band.getHeight()), 0.0});
        const std::lock_guard<QDLocker> hold(getLock());
        for (int32_t i = 0; i < objects_.size(); ++i) {
            const QDSmartPtr<QDNetEditUiObject> object = objects_.itemAt(i);
            // Touching the band is enough; an object need not lie wholly inside it.
            const bool touches = objectTouchesRect(i, corner.x, corner.y, size.x, size.y);
            bool flipped = false;
            if (touches && !object->isSelected()) {
                object->setSelected(true);
                flipped = true;
            } else if (!touches && object->isSelected() && !additive) {
                object->setSelected(false);
                flipped = true;
            }
            if (flipped)
                changed = changed.isEmpty() ? pixelBox(*object) : changed.getUnion(pixelBox(*object));
            // Each object is visited once and the list was emptied at the start, so the append
            // needs no check for duplicates.
            if (object->isSelected())
                selection_.append(object);
        }
    }
    return changed.getUnion(updateRouteSelection(changed));
}

// Derives the route selection from the nodes in selection_, so call it after the nodes have
// changed. Returns the given area grown by the box of each route whose flag flipped.
juce::Rectangle<int> QDPatchEditorComponent::updateRouteSelection(juce::Rectangle<int> area)
{
    const std::lock_guard<QDLocker> hold(getLock());
    for (int32_t i = 0; i < objects_.size(); ++i) {
        const auto route = dynamicCast<QDNetEditUiRoute>(objects_.itemAt(i));
        if (!route)
            continue;
        // One selected end is enough to select a route. isNodeSelected takes the lock again on
        // this thread, so QDLocker has to be re-entrant.
        const bool listed = isNodeSelected(route->getNodeId(QDNetEditUiNode::kOutputPort))
            || isNodeSelected(route->getNodeId(QDNetEditUiNode::kInputPort));
        bool flipped = false;
        if (listed && !route->isSelected()) {
            route->setSelected(true);
            // Deselecting a route below clears only its flag, so it may still be in the list; the
            // lookup prevents a second entry.
            if (selection_.indexOf(objects_.itemAt(i)) < 0)
                selection_.append(objects_.itemAt(i));
            flipped = true;
        } else if (!listed && route->isSelected()) {
            route->setSelected(false);
            flipped = true;
        }
        if (flipped)
            area = area.getUnion(pixelBox(*route));
    }
    return area;
}

// Covers the selected nodes and each route attached to them at either end, whether or not the
// route itself is selected. The result is not clipped to the view and is empty without a selected
// node.
juce::Rectangle<int> QDPatchEditorComponent::getSelectionScreenBounds() const
{
    juce::Rectangle<int> bounds;
    const std::lock_guard<QDLocker> hold(getLock());
    for (int32_t i = 0; i < selection_.size(); ++i) {
        const auto node = dynamicCast<QDNetEditUiNode>(selection_.itemAt(i));
        if (!node)
            continue;
        bounds = bounds.isEmpty() ? pixelBox(*node) : bounds.getUnion(pixelBox(*node));
        for (int32_t k = 0; k < objects_.size(); ++k) {
            const auto route = dynamicCast<QDNetEditUiRoute>(objects_.itemAt(k));
            if (route
                && (route->getNodeId(QDNetEditUiNode::kOutputPort) == node->getOperatorId()
                    || route->getNodeId(QDNetEditUiNode::kInputPort) == node->getOperatorId()))
                bounds = bounds.getUnion(pixelBox(*route));
        }
    }
    return bounds;
}

// Works from the objects' flags rather than the list, ignores routes, and clips to the component,
// so parts scrolled out of view do not count.
juce::Rectangle<int> QDPatchEditorComponent::getSelectedNodesBounds() const
{
    juce::Rectangle<int> bounds;
    const QD3Point s = pixelScale();
    const std::lock_guard<QDLocker> hold(getLock());
    for (int32_t i = 0; i < objects_.size(); ++i) {
        const QDSmartPtr<QDNetEditUiObject> object = objects_.itemAt(i);
        if (!object->isSelected() || !dynamicCast<QDNetEditUiNode>(object))
            continue;
        const QD3Point p = object->getPosition();
        const QD3Point size = object->getSize();
        // A node's box starts half a model unit before its position on both axes. Its extent is
        // the model size times the pixel scale: size 1 at 100 pixels per unit gives 100 pixels.
        const QD3Point corner = modelToScreen(getLocalBounds(), {p.x - 0.5, p.y - 0.5, 0.0});
        const juce::Rectangle<int> box(static_cast<int>(corner.x), static_cast<int>(corner.y),
                                       static_cast<int>(s.x * size.x), static_cast<int>(s.y * size.y));
        bounds = bounds.isEmpty() ? box : bounds.getUnion(box);
    }
    return bounds.getIntersection(getLocalBounds());
}

// The selection tree.

QDSmartPtr<QDRiffPacker> QDPatchEditorComponent::createSelectionRiff()
{
    QDPatchSelectionRiff::Selection selection;
    // Maps an operator id to the node's index in selection.nodes. Routes are stored by index
    // because paste creates operators with new ids.
    std::map<int64_t, int32_t> numbers;
    {
        const std::lock_guard<QDLocker> hold(getLock());
        const QDPatchAccessorProxy* accessor = getAccessor();
        // All nodes are numbered before any route is handled, so a route that precedes its nodes
        // in the list still finds them.
        for (int32_t i = 0; i < selection_.size(); ++i) {
            const auto item = dynamicCast<QDNetEditUiNode>(selection_.itemAt(i));
            if (!item)
                continue;
            const int64_t id = item->getOperatorId();
            QDPatchSelectionRiff::Node node;
            // Type 1 stands when there is no accessor or the type query fails; the node is written
            // either way.
            node.type = 1;
            if (accessor != nullptr) {
                int32_t type = 0;
                if (accessor->getOperatorType(id, &type) == QD_OK)
                    node.type = type;
                int32_t size = 0;
                // The size is asked for first to allocate the buffer. If the second call fails the
                // block is dropped, and paste then creates the operator with a null block of
                // length 0.
                if (accessor->getAttributeBlockSize(id, &size) == QD_OK && size > 0) {
                    node.info.resize(static_cast<size_t>(size));
                    if (accessor->getAttributeBlock(id, size, node.info.data()) != QD_OK)
                        node.info.clear();
                }
                int32_t inputs = 0;
                if (accessor->getPortCount(id, QDNetEditUiNode::kInputPort, &inputs) == QD_OK && inputs >= 1) {
                    for (int32_t k = 0; k < inputs; ++k) {
                        double scale = 1.0;
                        accessor->getInputScale(id, k, &scale);
                        // A value is pushed for every input whatever the query returned, so index
                        // k in scales stays equal to the port index that paste uses.
                        node.scales.push_back(scale);
                    }
                }
            }
            node.position = item->getPosition();
            node.size = item->getSize();
            // The index is read before push_back, so the first node gets 0, the second 1, and so
            // on.
            numbers.emplace(id, static_cast<int32_t>(selection.nodes.size()));
            selection.nodes.push_back(std::move(node));
        }
        for (int32_t i = 0; i < selection_.size(); ++i) {
            const auto route = dynamicCast<QDNetEditUiRoute>(selection_.itemAt(i));
            if (!route)
                continue;
            const auto source = numbers.find(route->getNodeId(QDNetEditUiNode::kOutputPort));
            const auto destination = numbers.find(route->getNodeId(QDNetEditUiNode::kInputPort));
            // A route is selected when just one end is, but it can be stored only if both ends are
            // among the copied nodes.
            if (source == numbers.end() || destination == numbers.end())
                continue;
            selection.routes.push_back({source->second, destination->second,
                                        route->getPort(QDNetEditUiNode::kOutputPort),
                                        route->getPort(QDNetEditUiNode::kInputPort)});
        }
    }
    const juce::Rectangle<int> b = getSelectedNodesBounds();
    const QD3Point s = pixelScale();
    const QD3Point c = getCentre();
    const double z = getZoom();
    // Elements 0 and 1 take the corner and 3 and 4 the width and height, all turned from pixels
    // into model units. A width of 200 pixels at 100 per unit is stored as 2.0.
    selection.bounds[0] = (b.getX() - getX()) / s.x + c.x - z - 0.5;
    selection.bounds[1] = (b.getY() - getY()) / s.y + c.y - z - 0.5;
    selection.bounds[3] = b.getWidth() / s.x;
    selection.bounds[4] = b.getHeight() / s.y;
    selection.hasBounds = true;
    return QDPatchSelectionRiff::write(selection);
}

// Copy and paste.

void QDPatchEditorComponent::copySelection()
{
    // On either condition the clipboard keeps its earlier content.
    if (!canCopySelection() || getEngine() == nullptr)
        return;
    // The selection copies the operators' current parameter values.
    {
        const std::lock_guard<QDLocker> hold(getLock());
        renewAccessor();
    }
    const QDSmartPtr<QDRiffPacker> tree = createSelectionRiff();
    // The description doubles as the format mark: pasteSelection accepts an item only if this text
    // equals kClipboardDescription.
    QDClipboard::getInstance()->addItem(tree, 0, QDSmartPtr<QDString>(new QDString(kClipboardName)),
                                        QDSmartPtr<QDString>(new QDString(kClipboardDescription)));
}

void QDPatchEditorComponent::cutSelection()
{
    // Copying comes first because it reads the operators through the selection that is about to be
    // deleted.
    copySelection();
    deleteSelection();
}

// Creates the operators at their copied positions, selects them, adds the routes between them, and
// finally shifts the whole group to an anchor point.
void QDPatchEditorComponent::pasteSelection(double px, double py, double pz)
{
    juce::ignoreUnused(pz);
    QDRenderEngine* engine = getEngine();
    if (engine == nullptr)
        return;
    // The clipboard and the lock are checked before anything is opened.
    QDSmartPtr<QDObject> data;
    int32_t spare = 0;
    QDSmartPtr<QDString> name, description;
    if (!QDClipboard::getInstance()->getItem(0, data, spare, name, description))
        return;
    const auto tree = dynamicCast<QDRiffPacker>(data);
    if (!tree || !description || juce::String::fromUTF8(description->getText()) != kClipboardDescription)
        return;
    QDPatchSelectionRiff::Selection copied;
    if (!QDPatchSelectionRiff::read(*tree, copied))
        return;
    if (isPatchLocked())
        return;

    // Every return lies at or before this point. Later failures skip a single item, so a step that
    // was opened always reaches endPatchStep.
    if (!beginPatchStep("paste over selection", false))
        return;
    const int64_t rendererId = getRendererId();
    const QD3Point s = pixelScale();
    const QD3Point c = getCentre();
    const double z = getZoom();
    bool wasEmpty = false;
    // Turns the pixel position into model units: with scale 100, centre 0 and zoom 1, px 150 gives
    // 0.5. This anchor lasts only if none of the cases below replaces it.
    QD3Point anchor{px / s.x + c.x - z, py / s.y + c.y - z, 0.0};
    {
        const std::lock_guard<QDLocker> hold(getLock());
        // Has to be read before the pasted nodes go into objects_.
        wasEmpty = objects_.size() == 0;
        if (selection_.size() > 0) {
            // With a selection, the anchor takes the largest x and the largest y separately. Nodes
            // at (1, 5) and (3, 2) give (3, 5), which need not be the position of any node.
            anchor = {kNoAnchor, kNoAnchor, 0.0};
            for (int32_t i = 0; i < selection_.size(); ++i) {
                const QDSmartPtr<QDNetEditUiObject> item = selection_.itemAt(i);
                if (!item->isSelected() || !dynamicCast<QDNetEditUiNode>(item))
                    continue;
                anchor.x = std::max(anchor.x, item->getPosition().x);
                anchor.y = std::max(anchor.y, item->getPosition().y);
            }
        }
    }
    // Done after the anchor is taken from the old selection, and before inserting, so that the
    // final loop moves only pasted nodes.
    clearSelection();

    // Runs parallel to copied.nodes. An entry stays 0 when its node was skipped or could not be
    // created, and routes test for that.
    std::vector<int64_t> ids(copied.nodes.size(), 0);
    double minX = kNoMinimum, minY = kNoMinimum;
    for (size_t i = 0; i < copied.nodes.size(); ++i) {
        const QDPatchSelectionRiff::Node& node = copied.nodes[i];
        if (!node.usable)
            continue;
        int64_t id = 0;
        if (engine->addOperator(rendererId, node.type, node.info.empty() ? nullptr : node.info.data(),
                                static_cast<int32_t>(node.info.size()), &id)
                != QD_OK
            || id == 0)
            continue;
        for (size_t k = 0; k < node.scales.size(); ++k)
            engine->setInputScale(rendererId, id, static_cast<int32_t>(k), node.scales[k]);
        // Only operators that were really created count towards the minimum, so a skipped node
        // does not displace the group.
        minX = std::min(minX, node.position.x);
        minY = std::min(minY, node.position.y);
        QDSmartPtr<QDNetEditUiNode> item(new QDNetEditUiNode(this, rendererId, id));
        // The copied position is kept for now, since the shift depends on the minimum over all
        // nodes. The size is not taken from the copy.
        item->setPosition(node.position);
        item->setSize(QDNetEditUiNode::defaultSize());
        item->setSelected(true);
        {
            // The lock covers just the two list changes, not the engine calls above.
            const std::lock_guard<QDLocker> hold(getLock());
            objects_.insertAt(0, item);
            selection_.insertAt(0, item);
        }
        ids[i] = id;
    }
    // An empty patch puts the group at the origin. Otherwise a positive px with stored bounds
    // overrides even the selection's anchor, using a point 25 and 10 pixels in from the view's
    // corner plus half the copied size.
    if (wasEmpty)
        anchor = {0.0, 0.0, 0.0};
    else if (px > 0 && copied.hasBounds)
        anchor = {c.x - z + 25.0 / s.x + copied.bounds[3] / 2.0, c.y - z + 10.0 / s.y + copied.bounds[4] / 2.0, 0.0};
    // Brings the smallest x and y onto the anchor and keeps the spacing: with minimum 2 and anchor
    // 3, nodes at 2 and 4 land on 3 and 5. If nothing was created, the minimum is still 20000, but
    // there is no node to move.
    const double dx = anchor.x - minX, dy = anchor.y - minY;

    // Route ends come from clipboard data, so a number outside the node list gives 0 instead of
    // indexing past the end.
    const auto idOf = [&ids](int32_t number) {
        return number >= 0 && static_cast<size_t>(number) < ids.size() ? ids[static_cast<size_t>(number)] : 0;
    };
    for (const QDPatchSelectionRiff::Route& route : copied.routes) {
        const int64_t source = idOf(route.source), destination = idOf(route.destination);
        // Both ends must exist in the engine first, which is why routes wait until the node loop
        // is done.
        if (source != 0 && destination != 0)
            engine->addRoute(rendererId, source, route.sourcePort, destination, route.destinationPort);
    }
    requestRouteLayout();
    {
        const std::lock_guard<QDLocker> hold(getLock());
        const QDPatchAccessorProxy* accessor = getAccessor();
        for (int32_t i = 0; i < selection_.size(); ++i) {
            const auto node = dynamicCast<QDNetEditUiNode>(selection_.itemAt(i));
            if (!node)
                continue;
            const QD3Point p = node->getPosition();
            // Only x and y are shifted; z stays as copied.
            node->setPosition({p.x + dx, p.y + dy, p.z});
            bool changed = false;
            if (accessor != nullptr)
                node->updateFromAccessor(accessor, changed);
        }
    }
    endPatchStep(true);
}

} // namespace quendra
