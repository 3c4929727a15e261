// The view of one renderer's patch as a network of operator boxes and routes, and the base of the
// patch editor. The view never touches the engine's patch objects: it reads a read-only snapshot
// through a patch accessor and keeps its own items (nodes and routes, QDNetEditUi*), which it lays out
// automatically in columns or restores from a stored layout tree "pcom".
//
// View units and pixels. The view shows [cx - zoom, cx + zoom] x [cy - zoom, cy + zoom] of view space
// stretched (each axis on its own) over a drawing area (ax, ay, aw, ah): with sx = aw / (2 zoom) and
// sy = ah / (2 zoom), screen x = sx (x - cx + zoom) + ax and likewise y. Object 0 is the top-most item:
// hit tests scan upwards from 0, painting draws from the last item down to 0.
//
// Threads. The engine reports each change of the renderer's patch through `patchChangeCallback`, on
// the thread that completed the change (usually its event thread). The callback runs inside the
// view's callback guard (an atomic that is 1 while the view is attached; a callback acts only when its
// own increment lifts it above 1, and detaching waits until no callback is inside), swaps the
// accessor under the view's lock, rebuilds the items when live update is on, and posts `patchChanged`
// to the message thread. Everything else runs on the message thread. The view's lock guards the
// accessor, the items and the pending update; it is taken before the engine lock (accessor calls take
// the engine lock), never the other way round.
#pragma once

#include "QD3Point.h"
#include "QDFadingTextAlert.h"
#include "QDLocker.h"
#include "QDMap.h"
#include "QDMetaData.h"
#include "QDNetEditUiNode.h"
#include "QDNetEditUiObject.h"
#include "QDNetEditUiRoute.h"
#include "QDParameterInfoBubble.h"
#include "QDRiffPacker.h"
#include "QDSmartPtr.h"
#include "QDTimer.h"
#include "QDVector.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace quendra {

class QDAppPersistentProps;
class QDPatchAccessorProxy;
class QDRenderEngine;

class QDPatchDisplayComponent : public juce::Component, public juce::Button::Listener {
public:
    using ObjectList = QDVector<QDSmartPtr<QDNetEditUiObject>>;
    using Columns = std::vector<std::vector<QDSmartPtr<QDNetEditUiNode>>>;

    static constexpr int kPendingNone = 0;
    static constexpr int kPendingLayout = 2;
    static constexpr int kPendingArrange = 3;
    static constexpr double kHitTolerance = static_cast<double>(0.005f);
    static constexpr double kColumnGap = 0.25; // view units between boxes of a column
    static constexpr int kHoverDelayMs = 500;
    static constexpr int kHoverDragDelayMs = 1000;
    static constexpr int kHoverShowMs = 4000;
    static constexpr int kZoomHandleImage = 42;
    static constexpr int kGuardWaitMs = 4;
    static constexpr double kLoadCrossfadeSeconds = 0.25;
    // Items whose pixel box reaches beyond this many pixels from the origin are not drawn.
    static constexpr double kPixelLimit = 1.0e7;

    explicit QDPatchDisplayComponent(QDAppPersistentProps* settings);
    ~QDPatchDisplayComponent() override;

    // Attaches to a renderer (its patch-change listener registered, its patch parameter controls read)
    // or, with no engine or id 0, detaches: the view's own listener is removed and its accessor closed.
    virtual void setRenderer(QDRenderEngine* engine, int64_t rendererId);
    virtual void rebuildFromLayout(const QDSmartPtr<QDRiffPacker>& layout);
    virtual void requestRouteLayout() { routesNeedLayout_ = true; }
    virtual void rebuildAndArrange();
    virtual void layoutRoutes();
    virtual void updateParameterPanels();
    virtual void setZoom(double zoom);
    virtual void bringToFront(int32_t index);
    virtual void moveForward(int32_t index);
    virtual void clearMetaData();
    virtual void autoArrange();
    virtual void showParameterPanel(const QDPatchAccessorProxy* accessor, int32_t index);
    virtual juce::Component* getParameterPanel(int64_t operatorId) const;
    virtual void loadPatchSnapshot(const void* bytes, int64_t size);
    virtual int findParameterSliderAt(double x, double y);
    virtual void handlePatchChanged();

    void setLiveUpdate(bool live, bool deferApply);
    bool isLiveUpdate() const { return liveUpdate_; }
    void setLayoutRiff(bool defer, const QDSmartPtr<QDRiffPacker>& layout);
    // Callers hold the lock.
    void applyPendingUpdate();
    int getPendingUpdateKind() const { return pendingKind_; }
    // The layout tree "pcom" of the current zoom, centre and nodes.
    QDSmartPtr<QDRiffPacker> createLayoutRiff() const;

    QDSmartPtr<QDMetaData> getMetaData() const { return metaData_; }
    void getMetaDataRiff(QDSmartPtr<QDRiffPacker>& chunk) const;
    void setMetaDataRiff(const QDSmartPtr<QDRiffPacker>& chunk);
    juce::String getPatchName() const;
    bool isPatchLocked() const;

    int32_t getObjectCount() const { return objects_.size(); }
    QDSmartPtr<QDNetEditUiObject> getObject(int32_t index) const;
    QDSmartPtr<QDNetEditUiNode> findNodeById(int64_t operatorId) const;
    QDSmartPtr<QDNetEditUiRoute> findRouteInto(int64_t operatorId, int32_t inputPort) const;
    int32_t findObjectAt(double x, double y, double z) const;
    int32_t findObjectAtScreen(double x, double y, double z) const;
    bool objectTouchesRect(int32_t index, double x, double y, double w, double h) const;
    juce::Path getObjectOutline(int32_t index) const;
    juce::Rectangle<int> getObjectScreenBounds(juce::Rectangle<int> area, const QDNetEditUiObject& object) const;
    QD3Point modelToScreen(juce::Rectangle<int> area, const QD3Point& point) const;
    QD3Point screenToModel(juce::Rectangle<int> area, const QD3Point& point) const;
    QD3Point modelToScreenSize(juce::Rectangle<int> area, const QD3Point& size) const;
    QD3Point screenToModelSize(juce::Rectangle<int> area, const QD3Point& size) const;
    QD3Point getPixelScale(juce::Rectangle<int> area) const;
    double getZoom() const { return zoom_; }
    QD3Point getCentre() const { return centre_; }
    void setCentre(const QD3Point& centre);
    void moveCentreBy(double dx, double dy, double dz);
    bool isInZoomHandle(const juce::MouseEvent& event) const;
    juce::Rectangle<int> getZoomHandleBounds() const { return zoomHandle_; }
    bool isZoomDragging() const { return zoomDragging_; }

    void drawPatch(juce::Graphics& g, juce::Rectangle<int> area, bool thumbnail);
    static juce::Colour getOperatorTypeColour(int32_t type);

    // The column layout: places the node in column `depth` and, depth first from its last input, its
    // sources further right.
    void assignColumns(const QDPatchAccessorProxy* accessor, int32_t depth, Columns& columns,
                       const QDSmartPtr<QDNetEditUiNode>& node);
    void addRoutesFromAccessor();

    QDLocker& getLock() const { return lock_; }
    const QDPatchAccessorProxy* getAccessor() const { return accessor_; }
    QDRenderEngine* getEngine() const { return engine_; }
    int64_t getRendererId() const { return rendererId_; }
    ObjectList& getSelection() { return selection_; }
    const QDVector<int64_t>& getPatchParameterControls() const { return patchParameterControls_; }
    QDFadingTextAlert& getAlert() { return alert_; }
    QDParameterInfoBubble& getInfoBubble() { return bubble_; }
    int32_t getParameterPanelCount() const { return panels_.size(); }

    // The hover text of the last mouse position, as the hover timer shows it.
    void showHoverText();
    // Takes a shown hover text away and cancels one that is waiting to show.
    void hideHoverText();
    static void patchChangeCallback(void* user, int64_t rendererId, uint64_t snapshotId, uint64_t unused);

    void mouseMove(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;
    void mouseMagnify(const juce::MouseEvent& event, float scaleFactor) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void lookAndFeelChanged() override;
    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;
    void handleCommandMessage(int commandId) override;
    void buttonClicked(juce::Button*) override {}

protected:
    // Called first when a patchChanged message is handled: later changes post a message again.
    void clearPatchChangePosted() { patchChangePosted_.store(false, std::memory_order_release); }
    // Closes the open accessor and opens one on a fresh snapshot of the renderer's patch (none when
    // that fails). Callers hold the lock.
    void renewAccessor();

    ObjectList objects_;
    ObjectList selection_;

private:
    static int hoverTimerCallback(void* user);
    void detach();
    void closeAccessor();
    void openAccessorOn(int64_t snapshotId);
    juce::Rectangle<int> localArea() const { return {0, 0, getWidth(), getHeight()}; }
    QD3Point viewPointOf(const juce::MouseEvent& event) const;
    void drawNodes(juce::Graphics& g, juce::Rectangle<int> area, bool thumbnail);
    void drawRoutes(juce::Graphics& g, juce::Rectangle<int> area, bool thumbnail);
    void drawInputLabels(juce::Graphics& g, juce::Rectangle<int> area);
    void drawPanelConnectors(juce::Graphics& g, juce::Rectangle<int> area);
    juce::Rectangle<float> screenBox(juce::Rectangle<int> area, const QDNetEditUiObject& object) const;
    void addPanelRows(class QDGenericPropertiesComponent& panel, int32_t type, int64_t operatorId,
                      const QDPatchAccessorProxy* accessor);

    QDRenderEngine* engine_ = nullptr;
    int64_t rendererId_ = 0;
    QDPatchAccessorProxy* accessor_ = nullptr;
    QDMap<int64_t, juce::Component*> panels_;
    QDSmartPtr<QDMetaData> metaData_;
    mutable QDLocker lock_;
    QDAppPersistentProps* settings_;
    QDSmartPtr<QDRiffPacker> pendingLayout_;
    int pendingKind_ = kPendingArrange;
    bool liveUpdate_ = false;
    double zoom_ = 1.0;
    QD3Point centre_;
    bool routesNeedLayout_ = false;
    QD3Point mouseDownPosition_;
    bool mouseIsDown_ = false;
    QD3Point lastMouse_;
    QDTimer hoverTimer_;
    QDFadingTextAlert alert_;
    juce::Rectangle<int> zoomHandle_;
    juce::Image zoomIdleImage_;
    juce::Image zoomActiveImage_;
    bool zoomDragging_ = false;
    double zoomAtDragStart_ = 1.0;
    double zoomUpRate_ = 0.0;
    double zoomDownRate_ = 0.0;
    QDVector<int64_t> patchParameterControls_;
    juce::Image lockedPicture_;
    QDParameterInfoBubble bubble_;
    // 1 while the view may be called back, see the header's note on threads.
    std::atomic<int32_t> callbackGuard_{1};
    // A patchChanged message is posted and not yet handled: patch changes that come faster than they are
    // handled (a breeding run tests every child on its audition renderer) share one message.
    std::atomic<bool> patchChangePosted_{false};
};

} // namespace quendra
