/*
 * Shows a patch as nodes and routes and keeps that picture in step with a render engine. An engine
 * callback swaps in an accessor on the new snapshot and, when live, applies a pending update: a
 * stored layout or an automatic column arrangement, followed by the routes between the finished
 * node boxes. lock_ guards the items, the accessor and the pending state; nested calls take it
 * again, so it has to be recursive. callbackGuard_ counts running callbacks on top of one count
 * for the view, and detaching and destruction wait on it. Zoom and centre map model units to
 * pixels.
 */
#include "QDPatchDisplayComponent.h"

#include "QDCommandIds.h"
#include "QDInterfaceLibGlobals.h"
#include "QDLookAndFeel.h"
#include "QDPatchAccessorProxy.h"
#include "QDPatchLayoutRiff.h"
#include "QDRenderEngine.h"
#include "QDRendererManager.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

namespace quendra {

QDPatchDisplayComponent::QDPatchDisplayComponent(QDAppPersistentProps* settings)
    : metaData_(new QDMetaData()), settings_(settings)
{
    hoverTimer_.setCallback(&QDPatchDisplayComponent::hoverTimerCallback, this);
    addChildComponent(alert_);
    setBufferedToImage(true);
    postCommandMessage(QDCommandIds::colorsChanged);
    addChildComponent(bubble_);
    setWantsKeyboardFocus(true);
}

QDPatchDisplayComponent::~QDPatchDisplayComponent()
{
    // The order matters: the timer and the listener go first so that no new work starts, then
    // running callbacks are waited for, and only then is the accessor they use closed.
    hoverTimer_.stopTimer();
    if (engine_ != nullptr && rendererId_ != 0)
        engine_->removePatchChangeListener(rendererId_, &QDPatchDisplayComponent::patchChangeCallback, this);
    // Drops the view's own count, so that the wait below ends at 0 when the last callback is out;
    // detach keeps that count and therefore waits for 1.
    callbackGuard_.fetch_sub(1, std::memory_order_acq_rel);
    while (callbackGuard_.load(std::memory_order_acquire) > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(kGuardWaitMs));
    closeAccessor();
    for (const auto& entry : panels_)
        delete entry.second;
    panels_.clear();
}

// Attaching and the engine's callback.

void QDPatchDisplayComponent::setRenderer(QDRenderEngine* engine, int64_t rendererId)
{
    // The old renderer is dropped first, even when the arguments turn out to be null or 0, so such
    // a call just detaches.
    detach();
    if (engine == nullptr || rendererId == 0)
        return;
    engine_ = engine;
    rendererId_ = rendererId;
    engine_->addPatchChangeListener(rendererId_, &QDPatchDisplayComponent::patchChangeCallback, this);
    int32_t count = 0;
    if (engine_->getPatchParameterCount(rendererId_, &count) == QD_OK) {
        for (int32_t i = 0; i < count; ++i) {
            unsigned short controlId = 0;
            bool used = false;
            engine_->getPatchParameterControl(rendererId_, i, &controlId, &used);
            patchParameterControls_.append(controlId);
        }
    }
}

void QDPatchDisplayComponent::detach()
{
    if (engine_ != nullptr && rendererId_ != 0) {
        engine_->removePatchChangeListener(rendererId_, &QDPatchDisplayComponent::patchChangeCallback, this);
        // A callback that found the listener before it went finishes before the accessor goes.
        while (callbackGuard_.load(std::memory_order_acquire) > 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(kGuardWaitMs));
        // Taken only after the wait: a running callback needs lock_ to finish, so waiting with it
        // held would never end. Nor can detach be called from inside the callback, whose own count
        // it would wait for.
        const std::lock_guard<QDLocker> hold(lock_);
        closeAccessor();
    }
    engine_ = nullptr;
    rendererId_ = 0;
    patchParameterControls_.clear();
}

void QDPatchDisplayComponent::closeAccessor()
{
    if (accessor_ != nullptr && engine_ != nullptr)
        engine_->closePatchAccessor(static_cast<int64_t>(accessor_->getSnapshotId()));
    accessor_ = nullptr;
}

// Doesn't close an accessor that is still open, so callers close it first; a failed open leaves
// none.
void QDPatchDisplayComponent::openAccessorOn(int64_t snapshotId)
{
    QDPatchAccessorProxy* accessor = nullptr;
    if (engine_ != nullptr && engine_->openPatchAccessor(snapshotId, &accessor) == QD_OK)
        accessor_ = accessor;
    else
        accessor_ = nullptr;
}

void QDPatchDisplayComponent::renewAccessor()
{
    if (engine_ == nullptr)
        return;
    closeAccessor();
    int64_t snapshotId = 0;
    if (engine_->createPatchSnapshot(rendererId_, &snapshotId) == QD_OK)
        openAccessorOn(snapshotId);
}

void QDPatchDisplayComponent::patchChangeCallback(void* user, int64_t, uint64_t snapshotId, uint64_t)
{
    if (user == nullptr)
        return;
    auto* view = static_cast<QDPatchDisplayComponent*>(user);
    // The count is 1 while the view is alive, so a callback normally raises it to 2 or more.
    // Reaching just 1 means the destructor has dropped the view's share, and the update is
    // skipped.
    if (view->callbackGuard_.fetch_add(1, std::memory_order_acq_rel) + 1 > 1) {
        {
            const std::lock_guard<QDLocker> hold(view->lock_);
            view->closeAccessor();
            view->openAccessorOn(static_cast<int64_t>(snapshotId));
            if (view->liveUpdate_) {
                // A waiting stored layout is preferred to an arrangement, because
                // loadPatchSnapshot queues one for the patch it is about to load.
                if (view->pendingKind_ != kPendingLayout)
                    view->pendingKind_ = kPendingArrange;
                view->applyPendingUpdate();
            }
        }
        // Only a change that finds the flag clear posts a message, so a burst of changes doesn't
        // flood the message queue.
        if (!view->patchChangePosted_.exchange(true, std::memory_order_acq_rel))
            view->postCommandMessage(QDCommandIds::patchChanged);
    }
    // Has to be the last access to the view, because a waiting destructor goes on as soon as this
    // count is gone.
    view->callbackGuard_.fetch_sub(1, std::memory_order_acq_rel);
}

// Acts only when the renderer has no patch left. A failed query counts as still loaded, so an
// error there doesn't empty the view.
void QDPatchDisplayComponent::handlePatchChanged()
{
    if (engine_ == nullptr || !engine_->getRendererManager()->hasRenderer(rendererId_))
        return;
    bool loaded = true;
    if (engine_->isPatchLoaded(rendererId_, &loaded) != QD_OK || loaded)
        return;
    clearMetaData();
    {
        const std::lock_guard<QDLocker> hold(lock_);
        objects_.clear();
    }
    postCommandMessage(QDCommandIds::repaintView);
}

// Pending updates and rebuilds.

void QDPatchDisplayComponent::setLiveUpdate(bool live, bool deferApply)
{
    const std::lock_guard<QDLocker> hold(lock_);
    liveUpdate_ = live;
    if (live && !deferApply)
        applyPendingUpdate();
}

void QDPatchDisplayComponent::setLayoutRiff(bool defer, const QDSmartPtr<QDRiffPacker>& layout)
{
    const std::lock_guard<QDLocker> hold(lock_);
    // A copy is queued, so the view doesn't share the caller's packer. Without a layout the
    // request becomes an automatic arrangement.
    pendingLayout_ = layout ? QDSmartPtr<QDRiffPacker>(new QDRiffPacker(*layout)) : QDSmartPtr<QDRiffPacker>();
    pendingKind_ = pendingLayout_ ? kPendingLayout : kPendingArrange;
    if (!defer)
        applyPendingUpdate();
}

// Callers hold lock_. Nodes come before routes, since a route's box is worked out from the boxes
// of its two nodes. The pending kind is cleared at the end, so a second call finds nothing to
// rebuild.
void QDPatchDisplayComponent::applyPendingUpdate()
{
    if (pendingKind_ == kPendingLayout && pendingLayout_) {
        rebuildFromLayout(pendingLayout_);
    } else if (pendingKind_ == kPendingArrange) {
        rebuildAndArrange();
        routesNeedLayout_ = true;
    }
    if (routesNeedLayout_) {
        layoutRoutes();
        routesNeedLayout_ = false;
    }
    pendingLayout_.release();
    pendingKind_ = kPendingNone;
}

void QDPatchDisplayComponent::autoArrange()
{
    const std::lock_guard<QDLocker> hold(lock_);
    // Overrides a layout that is still waiting, since the kind decides which rebuild runs; nothing
    // is moved until the update is applied.
    pendingKind_ = kPendingArrange;
}

void QDPatchDisplayComponent::rebuildFromLayout(const QDSmartPtr<QDRiffPacker>& layout)
{
    const std::lock_guard<QDLocker> hold(lock_);
    objects_.clear();
    // Nodes refresh themselves from the accessor, so one is opened on a fresh snapshot if the
    // callback hasn't delivered any.
    if (accessor_ == nullptr && engine_ != nullptr) {
        int64_t snapshotId = 0;
        if (engine_->createPatchSnapshot(rendererId_, &snapshotId) == QD_OK)
            openAccessorOn(snapshotId);
    }
    if (!layout)
        return;
    ObjectList read;
    const int32_t storedRoutes = QDPatchLayoutRiff::readItems(*layout, this, rendererId_, read);
    for (int32_t i = 0; i < read.size(); ++i) {
        const QDSmartPtr<QDNetEditUiObject> object = read.itemAt(i);
        if (const QDSmartPtr<QDNetEditUiNode> node = dynamicCast<QDNetEditUiNode>(object)) {
            node->setSize(QDNetEditUiNode::defaultSize());
            bool changed = false;
            if (accessor_ != nullptr)
                node->updateFromAccessor(accessor_, changed);
        }
        objects_.append(object);
    }
    // Routes are taken from the patch only when the layout stored none; doing both would give a
    // connection two items.
    if (storedRoutes == 0)
        addRoutesFromAccessor();
    // Stored routes need their boxes as much as the ones read from the patch.
    routesNeedLayout_ = true;
    const QDPatchLayoutRiff::ViewValues view = QDPatchLayoutRiff::readView(*layout);
    if (view.hasZoom)
        setZoom(view.zoom);
    // The centre is set without setCentre, so the patch lock is tested here; setZoom does that
    // test itself.
    if (view.hasCentre && !isPatchLocked()) {
        centre_ = view.centre;
        postCommandMessage(QDCommandIds::patchViewChanged);
    }
}

void QDPatchDisplayComponent::loadPatchSnapshot(const void* bytes, int64_t size)
{
    QDPatchLayoutRiff::SnapshotParts parts;
    if (!QDPatchLayoutRiff::readSnapshot(bytes, size, parts))
        return;
    QDSmartPtr<QDRiffPacker> previousLayout;
    int previousKind = kPendingNone;
    {
        const std::lock_guard<QDLocker> hold(lock_);
        previousLayout = pendingLayout_;
        previousKind = pendingKind_;
    }
    // Without a stored layout the loaded patch is arranged automatically.
    setLayoutRiff(true, parts.layout);
    // The layout is queued and the metadata replaced before the load, so that a callback for the
    // new patch finds both: it applies the layout, and the lock flag in the metadata decides
    // whether the stored zoom and centre count.
    clearMetaData();
    setMetaDataRiff(parts.meta);
    if (engine_ == nullptr)
        return;
    QDResult answer;
    if (parts.data->getDataLength() > 0)
        answer = engine_->loadPatchData(parts.data->getConstData(), parts.data->getDataLength(), rendererId_,
                                        kLoadCrossfadeSeconds, nullptr, nullptr);
    else
        answer = engine_->unloadPatch(rendererId_, nullptr, nullptr, kLoadCrossfadeSeconds);
    // With any answer but 6 the earlier pending layout and kind come back, so that the next update
    // doesn't apply the layout of a patch that didn't arrive.
    if (answer != 6) {
        const std::lock_guard<QDLocker> hold(lock_);
        pendingLayout_ = previousLayout;
        pendingKind_ = previousKind;
    }
}

QDSmartPtr<QDRiffPacker> QDPatchDisplayComponent::createLayoutRiff() const
{
    // Reads the item list without taking lock_, so a caller that can run beside the engine's
    // callback has to hold it.
    return QDPatchLayoutRiff::write(zoom_, centre_, objects_);
}

// Metadata.

void QDPatchDisplayComponent::clearMetaData()
{
    lockedPicture_ = juce::Image();
    metaData_->clear();
}

void QDPatchDisplayComponent::getMetaDataRiff(QDSmartPtr<QDRiffPacker>& chunk) const { chunk = metaData_->writeRiff(); }

void QDPatchDisplayComponent::setMetaDataRiff(const QDSmartPtr<QDRiffPacker>& chunk)
{
    lockedPicture_ = juce::Image();
    if (chunk)
        metaData_->readRiff(chunk);
    else
        metaData_->clear();
}

juce::String QDPatchDisplayComponent::getPatchName() const
{
    return juce::String::fromUTF8(metaData_->getName().getText());
}

bool QDPatchDisplayComponent::isPatchLocked() const { return metaData_->isLocked(); }

// Objects and geometry.

QDSmartPtr<QDNetEditUiObject> QDPatchDisplayComponent::getObject(int32_t index) const
{
    if (index < 0 || index >= objects_.size())
        return {};
    return objects_.itemAt(index);
}

QDSmartPtr<QDNetEditUiNode> QDPatchDisplayComponent::findNodeById(int64_t operatorId) const
{
    for (int32_t i = 0; i < objects_.size(); ++i) {
        const QDSmartPtr<QDNetEditUiNode> node = dynamicCast<QDNetEditUiNode>(objects_.itemAt(i));
        if (node && node->getOperatorId() == operatorId)
            return node;
    }
    return {};
}

QDSmartPtr<QDNetEditUiRoute> QDPatchDisplayComponent::findRouteInto(int64_t operatorId, int32_t inputPort) const
{
    for (int32_t i = 0; i < objects_.size(); ++i) {
        const QDSmartPtr<QDNetEditUiRoute> route = dynamicCast<QDNetEditUiRoute>(objects_.itemAt(i));
        if (route && route->getNodeId(QDNetEditUiNode::kInputPort) == operatorId
            && route->getPort(QDNetEditUiNode::kInputPort) == inputPort)
            return route;
    }
    return {};
}

// Scans from index 0, the front of the stacking order kept by bringToFront, so that the foremost
// of overlapping items wins. Takes no lock; findObjectAtScreen does.
int32_t QDPatchDisplayComponent::findObjectAt(double x, double y, double z) const
{
    for (int32_t i = 0; i < objects_.size(); ++i) {
        const QDSmartPtr<QDNetEditUiObject> object = objects_.itemAt(i);
        if (object->hitTest(x, y, z, kHitTolerance)
            && getObjectOutline(i).contains(static_cast<float>(x), static_cast<float>(y), 1.0f))
            return i;
    }
    return -1;
}

int32_t QDPatchDisplayComponent::findObjectAtScreen(double x, double y, double z) const
{
    const QD3Point point = screenToModel(localArea(), {x, y, z});
    const std::lock_guard<QDLocker> hold(lock_);
    return findObjectAt(point.x, point.y, point.z);
}

juce::Path QDPatchDisplayComponent::getObjectOutline(int32_t index) const
{
    juce::Path outline;
    const QDSmartPtr<QDNetEditUiObject> object = getObject(index);
    if (!object)
        return outline;
    const QD3Point p = object->getPosition();
    const QD3Point s = object->getSize();
    const auto left = static_cast<float>(p.x - s.x / 2.0);
    const auto top = static_cast<float>(p.y - s.y / 2.0);
    const auto right = static_cast<float>(p.x + s.x / 2.0);
    const auto bottom = static_cast<float>(p.y + s.y / 2.0);
    outline.startNewSubPath(left, top);
    outline.lineTo(right, top);
    outline.lineTo(right, bottom);
    outline.lineTo(left, bottom);
    outline.closeSubPath();
    return outline;
}

bool QDPatchDisplayComponent::objectTouchesRect(int32_t index, double x, double y, double w, double h) const
{
    const QDSmartPtr<QDNetEditUiObject> object = getObject(index);
    if (!object)
        return false;
    juce::Path band;
    // The path encloses the same area when w or h is negative, so the rectangle may be dragged out
    // in any direction.
    band.startNewSubPath(static_cast<float>(x), static_cast<float>(y));
    band.lineTo(static_cast<float>(x + w), static_cast<float>(y));
    band.lineTo(static_cast<float>(x + w), static_cast<float>(y + h));
    band.lineTo(static_cast<float>(x), static_cast<float>(y + h));
    band.closeSubPath();
    const QD3Point p = object->getPosition();
    const QD3Point s = object->getSize();
    for (const double cx : {p.x - s.x / 2.0, p.x + s.x / 2.0})
        for (const double cy : {p.y - s.y / 2.0, p.y + s.y / 2.0})
            if (band.contains(static_cast<float>(cx), static_cast<float>(cy), 1.0f))
                return true;
    return false;
}

// zoom_ is half the visible extent in model units, so a larger value shows more: 400 pixels at
// zoom 2 give 400 / 4 = 100 pixels per unit. Width and height are scaled separately.
QD3Point QDPatchDisplayComponent::getPixelScale(juce::Rectangle<int> area) const
{
    return {area.getWidth() / (2.0 * zoom_), area.getHeight() / (2.0 * zoom_), 1.0};
}

QD3Point QDPatchDisplayComponent::modelToScreen(juce::Rectangle<int> area, const QD3Point& point) const
{
    const QD3Point s = getPixelScale(area);
    // The view's centre lands in the middle of the area: with 100 pixels per unit, zoom 2 and an
    // area that starts at x = 0, it maps to 100 * 2 = 200 of 400.
    return {s.x * (point.x - centre_.x + zoom_) + area.getX(), s.y * (point.y - centre_.y + zoom_) + area.getY(),
            point.z};
}

// Inverse of modelToScreen. It divides by the pixel scale, so the area needs a width and height
// above 0.
QD3Point QDPatchDisplayComponent::screenToModel(juce::Rectangle<int> area, const QD3Point& point) const
{
    const QD3Point s = getPixelScale(area);
    return {(point.x - area.getX()) / s.x + (centre_.x - zoom_), (point.y - area.getY()) / s.y + (centre_.y - zoom_),
            point.z};
}

QD3Point QDPatchDisplayComponent::modelToScreenSize(juce::Rectangle<int> area, const QD3Point& size) const
{
    const QD3Point s = getPixelScale(area);
    return {size.x * s.x, size.y * s.y, size.z};
}

QD3Point QDPatchDisplayComponent::screenToModelSize(juce::Rectangle<int> area, const QD3Point& size) const
{
    const QD3Point s = getPixelScale(area);
    return {size.x / s.x, size.y / s.y, size.z};
}

juce::Rectangle<int> QDPatchDisplayComponent::getObjectScreenBounds(juce::Rectangle<int> area,
                                                                    const QDNetEditUiObject& object) const
{
    // Far-away items (a stored layout may hold any finite position) are kept to a pixel range that
    // converts to int.
    const auto pixels = [](double v) { return static_cast<int>(std::clamp(v, -kPixelLimit, kPixelLimit)); };
    const QD3Point centre = modelToScreen(area, object.getPosition());
    const QD3Point size = modelToScreenSize(area, object.getSize());
    return {pixels(centre.x - size.x / 2.0), pixels(centre.y - size.y / 2.0), pixels(size.x), pixels(size.y)};
}

void QDPatchDisplayComponent::setZoom(double zoom)
{
    // Non-finite values are refused up front, because std::clamp would let NaN through into the
    // pixel scale.
    if (isPatchLocked() || !std::isfinite(zoom))
        return;
    zoom_ = std::clamp(zoom, QDPatchLayoutRiff::kMinZoom, QDPatchLayoutRiff::kMaxZoom);
    postCommandMessage(QDCommandIds::patchViewChanged);
}

void QDPatchDisplayComponent::setCentre(const QD3Point& centre)
{
    if (isPatchLocked() || !std::isfinite(centre.x) || !std::isfinite(centre.y) || !std::isfinite(centre.z))
        return;
    centre_ = centre;
    postCommandMessage(QDCommandIds::patchViewChanged);
}

void QDPatchDisplayComponent::moveCentreBy(double dx, double dy, double dz)
{
    // Going through setCentre keeps the patch lock and the finite check in force for moves.
    setCentre({centre_.x + dx, centre_.y + dy, centre_.z + dz});
}

void QDPatchDisplayComponent::bringToFront(int32_t index)
{
    if (index < 0 || index >= objects_.size())
        return;
    // The local pointer keeps the item alive between removal and reinsertion.
    const QDSmartPtr<QDNetEditUiObject> object = objects_.itemAt(index);
    objects_.removeAt(index);
    objects_.insertAt(0, object);
}

void QDPatchDisplayComponent::moveForward(int32_t index)
{
    if (index <= 0 || index >= objects_.size())
        return;
    objects_.swapItems(index, index - 1);
}

int QDPatchDisplayComponent::findParameterSliderAt(double, double) { return -1; }

// Automatic layout and routes.

void QDPatchDisplayComponent::rebuildAndArrange()
{
    const std::lock_guard<QDLocker> hold(lock_);
    objects_.clear();
    if (accessor_ == nullptr)
        return;
    const int32_t n = accessor_->getOperatorCount();
    QDSmartPtr<QDNetEditUiNode> root;
    for (int32_t p = 0; p < n; ++p) {
        int64_t operatorId = 0;
        accessor_->getOperatorId(p, &operatorId);
        QDSmartPtr<QDNetEditUiNode> node(new QDNetEditUiNode(this, rendererId_, operatorId));
        bool changed = false;
        node->updateFromAccessor(accessor_, changed);
        objects_.append(node);
        // With several output nodes the last one found becomes the root; with none, the first node
        // does.
        if (node->getType() == QDNetEditUiNode::kOutputType)
            root = node;
    }
    if (objects_.size() == 0)
        return;
    if (!root)
        root = dynamicCast<QDNetEditUiNode>(objects_.itemAt(0));
    Columns columns;
    assignColumns(accessor_, 0, columns, root);
    const auto rootColumns = static_cast<int32_t>(columns.size());
    // Nodes the root doesn't reach start in a column to the right of its tree. The first n items
    // are exactly the nodes, because routes are appended later.
    for (int32_t i = 0; i < n; ++i) {
        const QDSmartPtr<QDNetEditUiNode> node = dynamicCast<QDNetEditUiNode>(objects_.itemAt(i));
        if (node && !node->isPlaced())
            assignColumns(accessor_, rootColumns, columns, node);
    }

    const auto c = static_cast<int32_t>(columns.size());
    const double step = 2.0 / c;
    double largestX = 0.0, largestY = 0.0;
    for (int32_t k = 0; k < c; ++k) {
        const auto& column = columns[static_cast<size_t>(k)];
        double height = 0.0;
        for (const auto& node : column)
            height += node->getSize().y;
        height += static_cast<double>(static_cast<float>(column.size() - 1) * 0.25f);
        // Column centres are spread evenly round 0. With c = 3, t is -2/3, 0 and 2/3, and x = 4 *
        // t * 0.25 gives the same values; a single column lands at 0.
        const double t = k * step - 1.0 + step / 2.0;
        const double x = static_cast<double>(static_cast<float>(c + 1)) * t * 0.25;
        // The stack is centred on 0 and filled from the largest y, the bottom, upwards: two nodes
        // of height 0.5 make a height of 1.25, so the first is centred at 0.625 - 0.25 = 0.375.
        double cursor = height / 2.0;
        for (const auto& node : column) {
            const double h = node->getSize().y;
            const double y = cursor - h / 2.0;
            node->setPosition({x, y, 0.0});
            cursor = y - (h / 2.0 + kColumnGap);
            largestX = std::max(largestX, std::fabs(x));
            largestY = std::max(largestY, std::fabs(y));
        }
    }
    addRoutesFromAccessor();
    // Zoom is half the visible extent, so the largest distance from 0 is what has to fit; 0.4 is
    // added sideways because x is measured to the node centres.
    const double zoom = std::max(largestX + static_cast<double>(0.4f), largestY);
    if (zoom != 0.0)
        setZoom(zoom);
}

void QDPatchDisplayComponent::assignColumns(const QDPatchAccessorProxy* accessor, int32_t depth, Columns& columns,
                                            const QDSmartPtr<QDNetEditUiNode>& node)
{
    while (static_cast<int32_t>(columns.size()) <= depth)
        columns.emplace_back();
    if (!node || node->isPlaced())
        return;
    // Marked before the recursion, so that feedback loops end and a node with several readers
    // stays in the column where it was first reached.
    node->setPlaced(true);
    columns[static_cast<size_t>(depth)].push_back(node);
    int32_t inputs = 0;
    if (accessor == nullptr
        || accessor->getPortCount(node->getOperatorId(), QDNetEditUiNode::kInputPort, &inputs) != QD_OK)
        return;
    // Runs from the last input down because columns are filled from the bottom up; sources placed
    // here thus stand in the order of the ports, with input 0 on top.
    for (int32_t i = inputs - 1; i >= 0; --i) {
        int64_t source = 0;
        int32_t port = -1;
        if (accessor->getInputSource(node->getOperatorId(), i, &source, &port) != QD_OK || source == 0)
            continue;
        const QDSmartPtr<QDNetEditUiNode> sourceNode = findNodeById(source);
        if (sourceNode)
            assignColumns(accessor, depth + 1, columns, sourceNode);
    }
}

void QDPatchDisplayComponent::addRoutesFromAccessor()
{
    if (accessor_ == nullptr)
        return;
    // The backward index starts at the present end, so the routes appended meanwhile are not
    // visited; they land behind the nodes in the stacking order.
    for (int32_t i = objects_.size() - 1; i >= 0; --i) {
        const QDSmartPtr<QDNetEditUiNode> node = dynamicCast<QDNetEditUiNode>(objects_.itemAt(i));
        if (!node)
            continue;
        int32_t inputs = 0;
        if (accessor_->getPortCount(node->getOperatorId(), QDNetEditUiNode::kInputPort, &inputs) != QD_OK)
            continue;
        for (int32_t input = 0; input < inputs; ++input) {
            int64_t source = 0;
            int32_t port = -1;
            if (accessor_->getInputSource(node->getOperatorId(), input, &source, &port) == QD_OK && source != 0)
                objects_.append(QDSmartPtr<QDNetEditUiObject>(
                    new QDNetEditUiRoute(this, node->getOperatorId(), input, source, port)));
        }
    }
}

void QDPatchDisplayComponent::layoutRoutes()
{
    const std::lock_guard<QDLocker> hold(lock_);
    // Backwards, so that a removal shifts only items already handled.
    for (int32_t i = objects_.size() - 1; i >= 0; --i) {
        const QDSmartPtr<QDNetEditUiObject> object = objects_.itemAt(i);
        const QDSmartPtr<QDNetEditUiRoute> route = dynamicCast<QDNetEditUiRoute>(object);
        if (!route)
            continue;
        const QDSmartPtr<QDNetEditUiNode> source = findNodeById(route->getNodeId(QDNetEditUiNode::kOutputPort));
        const QDSmartPtr<QDNetEditUiNode> destination = findNodeById(route->getNodeId(QDNetEditUiNode::kInputPort));
        // A route without both nodes, or with a port its node doesn't have, is dropped from the
        // view instead of keeping a stale box.
        if (!source || !destination || !route->layoutBetween(*source, *destination)) {
            objects_.removeAt(i);
            continue;
        }
        // A route takes over the selection of its source node only; the indexOf test keeps it from
        // entering the selection twice.
        if (source->isSelected()) {
            route->setSelected(true);
            if (selection_.indexOf(object) < 0)
                selection_.append(object);
        }
    }
}

} // namespace quendra
