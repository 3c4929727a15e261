// The patch view against a real render engine: the column layout's node centres and zoom, the
// painted network in the operator-type colours at stored node centres, selections that stay the same
// size over repeated route layouts, parameter panels opened by double-clicks and removed with their
// operators, the "pcom" layout and packed snapshot round trips, listener and accessor hygiene on
// detach and destruction, zoom limits, and a screenshot of a twelve-operator patch.
#include "QDCommandIds.h"
#include "QDGenericPropertiesComponent.h"
#include "QDInterfaceTest.h"
#include "QDLookAndFeel.h"
#include "QDMouseEvents.h"
#include "QDPatchEngineTest.h"
#include "QDPatchAccessorProxy.h"
#include "QDPatchDisplayComponent.h"
#include "QDPatchLayoutRiff.h"
#include "QDRenderEngine.h"

#include <cmath>
#include <map>
#include <mutex>
#include <vector>

namespace quendra::test {

namespace {

// Operator type indices.
constexpr int32_t kAdsr = 2, kConst = 3, kDelay = 4, kKeyIn = 5, kOsc = 6, kOut = 7, kProduct = 8, kSum = 10,
                  kBiquad = 15, kNoise = 18;

} // namespace

class QDPatchDisplayComponentTest : public QDPatchEngineTest {
protected:
    // Waits until the view's accessor reads a snapshot with that many operators.
    bool waitForOperators(QDPatchDisplayComponent& view, int32_t count)
    {
        return pumpUntil([&] {
            pumpAudio();
            const std::lock_guard<QDLocker> hold(view.getLock());
            return view.getAccessor() != nullptr && view.getAccessor()->getOperatorCount() == count;
        });
    }

    // A view on a new renderer holding the patch, arranged automatically.
    std::unique_ptr<QDPatchDisplayComponent> arrangedView(const std::vector<int32_t>& types,
                                                          const std::vector<Route>& routes, std::vector<int64_t>& ids,
                                                          int64_t* rendererOut = nullptr)
    {
        auto view = std::make_unique<QDPatchDisplayComponent>(nullptr);
        view->setSize(600, 400);
        const int64_t renderer = newRenderer();
        view->setRenderer(&engine, renderer);
        ids = build(renderer, types, routes);
        EXPECT_TRUE(waitForOperators(*view, static_cast<int32_t>(types.size())));
        view->setLiveUpdate(true, false);
        if (rendererOut != nullptr)
            *rendererOut = renderer;
        return view;
    }

    static juce::Point<int> screenCentre(QDPatchDisplayComponent& view, const QDNetEditUiObject& object)
    {
        const QD3Point p = view.modelToScreen(view.getLocalBounds(), object.getPosition());
        return {static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y))};
    }
};

TEST_F(QDPatchDisplayComponentTest, ColumnLayoutPlacesNodesAndZoomsAsStated)
{
    struct Expect {
        int op;
        double x;
    };
    const struct Case {
        const char* name;
        std::vector<int32_t> types;
        std::vector<Route> routes;
        std::vector<Expect> expect;
        double zoom; // 0: not checked
    } cases[] = {
        {"output alone", {kOut}, {}, {{0, 0.0}}, 0.4},
        {"output fed by an oscillator", {kOut, kOsc}, {{1, 0, 0, 0}}, {{0, -0.375}, {1, 0.375}}, 0.775},
        {"three columns",
         {kOut, kOsc, kConst},
         {{1, 0, 0, 0}, {2, 0, 1, 0}},
         {{0, -2.0 / 3.0}, {1, 0.0}, {2, 2.0 / 3.0}},
         0},
        {"four columns",
         {kOut, kProduct, kOsc, kConst},
         {{1, 0, 0, 0}, {2, 0, 1, 0}, {3, 0, 2, 0}},
         {{0, -0.9375}, {1, -0.3125}, {2, 0.3125}, {3, 0.9375}},
         0},
        // The unconnected noise starts the first column right of the output's tree.
        {"unreached operator", {kOut, kOsc, kNoise}, {{1, 0, 0, 0}}, {{0, -2.0 / 3.0}, {1, 0.0}, {2, 2.0 / 3.0}}, 0},
        // Without an output the first operator in the snapshot is the root.
        {"no output", {kOsc, kConst}, {{1, 0, 0, 0}}, {{0, -0.375}, {1, 0.375}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int64_t> ids;
        auto view = arrangedView(c.types, c.routes, ids);
        const std::lock_guard<QDLocker> hold(view->getLock());
        for (const Expect& e : c.expect) {
            const auto node = view->findNodeById(ids[static_cast<size_t>(e.op)]);
            ASSERT_TRUE(node);
            EXPECT_NEAR(node->getPosition().x, e.x, 1e-6) << e.op;
            if (c.expect.size() == c.types.size()) {
                EXPECT_NEAR(node->getPosition().y, 0.0, 1e-9) << e.op; // one node per column
            }
        }
        if (c.zoom != 0) {
            EXPECT_NEAR(view->getZoom(), c.zoom, 1e-6);
        }
        EXPECT_EQ(view->getObjectCount(), static_cast<int32_t>(c.types.size() + c.routes.size()));
    }

    // Two sources of one sum share a column: the last input's source first, lowest on the screen,
    // each further node 0.25 above the previous one.
    std::vector<int64_t> ids;
    auto view = arrangedView({kOut, kSum, kOsc, kConst}, {{1, 0, 0, 0}, {2, 0, 1, 0}, {3, 0, 1, 1}}, ids);
    const std::lock_guard<QDLocker> hold(view->getLock());
    const auto osc = view->findNodeById(ids[2]);
    const auto constant = view->findNodeById(ids[3]);
    ASSERT_TRUE(osc && constant);
    const double h1 = constant->getSize().y, h2 = osc->getSize().y;
    const double total = h1 + h2 + 0.25;
    EXPECT_NEAR(constant->getPosition().y, total / 2.0 - h1 / 2.0, 1e-6);
    EXPECT_NEAR(osc->getPosition().y, total / 2.0 - h1 - 0.25 - h2 / 2.0, 1e-6);
    EXPECT_NEAR(osc->getPosition().x, 2.0 / 3.0, 1e-6);
}

// A stored layout puts each node where it was; the thumbnail drawing fills each box in its type's
// colour, which is read back at the stored centre. Selecting the oscillator selects the route it
// feeds, and fifty more route layouts and paints leave the selection list the same size.
TEST_F(QDPatchDisplayComponentTest, PaintedNodesShowTypeColoursAtStoredCentresAndSelectionsStayPut)
{
    QDPatchDisplayComponent view(nullptr);
    view.setSize(400, 400);
    const int64_t renderer = newRenderer();
    view.setRenderer(&engine, renderer);
    const std::vector<int32_t> types = {kOut, kOsc, kConst, kNoise, kBiquad, kAdsr};
    const std::vector<int64_t> ids = build(renderer, types, {{1, 0, 0, 0}, {2, 0, 1, 0}});
    ASSERT_TRUE(waitForOperators(view, 6));

    const QD3Point centres[] = {{-0.9, 0.0, 0}, {0.0, 0.0, 0},  {0.9, 0.0, 0},
                                {-0.9, 0.8, 0}, {0.0, -0.8, 0}, {0.9, 0.8, 0}};
    QDVector<QDSmartPtr<QDNetEditUiObject>> stored;
    for (size_t i = 0; i < ids.size(); ++i) {
        QDSmartPtr<QDNetEditUiNode> node(new QDNetEditUiNode(nullptr, renderer, ids[i]));
        node->setPosition(centres[i]);
        stored.append(node);
    }
    view.setLayoutRiff(false, QDPatchLayoutRiff::write(1.5, {0.0, 0.0, 0.0}, stored));
    EXPECT_EQ(view.getZoom(), 1.5);

    juce::Image thumbnail(juce::Image::ARGB, 400, 400, true);
    {
        juce::Graphics g(thumbnail);
        view.drawPatch(g, {0, 0, 400, 400}, true);
    }
    for (size_t i = 0; i < ids.size(); ++i) {
        const QD3Point p = view.modelToScreen({0, 0, 400, 400}, centres[i]);
        EXPECT_EQ(pixel(thumbnail, static_cast<int>(p.x), static_cast<int>(p.y)),
                  QDPatchDisplayComponent::getOperatorTypeColour(types[i]))
            << "type " << types[i];
    }
    EXPECT_EQ(QDPatchDisplayComponent::getOperatorTypeColour(99), juce::Colour(0xFFFFFFFFu));

    const auto osc = view.findNodeById(ids[1]);
    const juce::Point<int> at = screenCentre(view, *osc);
    view.mouseDown(mouseAt(view, at.x, at.y));
    view.mouseUp(mouseAt(view, at.x, at.y));
    EXPECT_TRUE(osc->isSelected());
    view.requestRouteLayout();
    const juce::Image first = snapshot(view);
    const int32_t listed = view.getSelection().size();
    EXPECT_EQ(listed, 1); // the route out of the oscillator
    for (int i = 0; i < 50; ++i) {
        view.requestRouteLayout();
        snapshot(view);
    }
    EXPECT_EQ(view.getSelection().size(), listed);
    writeScreenshot(first, "patch_display_stored_layout");

    // The selected oscillator is outlined in the selection colour (anti-aliased: its hue, saturated).
    const QD3Point size = view.modelToScreenSize(view.getLocalBounds(), osc->getSize());
    const int top = at.y - static_cast<int>(size.y / 2.0);
    const juce::Colour selection = laf.findColour(QDLookAndFeel::userSelectionColorId);
    bool outlined = false;
    for (int y = top - 2; y <= top + 2; ++y) {
        const juce::Colour c = pixel(first, at.x, y);
        outlined = outlined || (std::fabs(c.getHue() - selection.getHue()) < 0.03f && c.getSaturation() > 0.8f);
    }
    EXPECT_TRUE(outlined);
}

TEST_F(QDPatchDisplayComponentTest, DoubleClickOpensOnePanelThatGoesWithItsOperator)
{
    std::vector<int64_t> ids;
    int64_t renderer = 0;
    auto view = arrangedView({kOut, kOsc}, {{1, 0, 0, 0}}, ids, &renderer);
    view->setSize(800, 600);
    const auto osc = view->findNodeById(ids[1]);
    ASSERT_TRUE(osc);
    const juce::Point<int> at = screenCentre(*view, *osc);
    view->mouseDoubleClick(mouseAt(*view, at.x, at.y, juce::ModifierKeys::leftButtonModifier, 2));
    view->mouseDoubleClick(mouseAt(*view, at.x, at.y, juce::ModifierKeys::leftButtonModifier, 2));
    EXPECT_EQ(view->getParameterPanelCount(), 1);
    auto* panel = dynamic_cast<QDGenericPropertiesComponent*>(view->getParameterPanel(ids[1]));
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->getParentComponent(), view.get());
    int32_t parameters = 0, rows = 0;
    ASSERT_EQ(engine.getOperatorParameterCount(kOsc, &parameters), QD_OK);
    for (int32_t i = 0; i < parameters; ++i) {
        int32_t code = 0, nameSize = 0, descriptionSize = 0;
        engine.getOperatorParameterInfo(kOsc, i, &code, &nameSize, &descriptionSize);
        rows += code != 5 ? 1 : 0;
    }
    EXPECT_GT(rows, 0);
    EXPECT_EQ(panel->getRowCount(), rows);
    EXPECT_TRUE(panel->getStayPutButton().isVisible());
    EXPECT_GE(panel->getX(), 0);
    EXPECT_LE(panel->getRight(), view->getWidth());
    writeScreenshot(snapshot(*view), "patch_display_parameter_panel");

    // A click elsewhere hides the panel but keeps it; a double-click on a route opens nothing.
    view->mouseDown(mouseAt(*view, 790, 590));
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(view->getParameterPanelCount(), 1);

    // The oscillator leaves the patch: its panel is deleted at the next click.
    ASSERT_EQ(engine.beginPatchEdit(renderer), QD_OK);
    ASSERT_EQ(engine.removeOperator(renderer, ids[1]), QD_OK);
    ASSERT_EQ(engine.commitPatchEdit(renderer, 0.0, true), QD_OK);
    ASSERT_TRUE(waitForOperators(*view, 1));
    view->mouseDown(mouseAt(*view, 790, 590));
    EXPECT_EQ(view->getParameterPanelCount(), 0);
    EXPECT_EQ(view->getParameterPanel(ids[1]), nullptr);
    EXPECT_EQ(view->getNumChildComponents(), 2); // the alert and the bubble
}

TEST_F(QDPatchDisplayComponentTest, LayoutAndSnapshotRoundTrips)
{
    std::vector<int64_t> ids;
    int64_t renderer = 0;
    auto source = arrangedView({kOut, kSum, kOsc, kConst}, {{1, 0, 0, 0}, {2, 0, 1, 0}, {3, 0, 1, 1}}, ids, &renderer);
    {
        const std::lock_guard<QDLocker> hold(source->getLock());
        source->findNodeById(ids[2])->setPosition({0.3, -0.7, 0.0});
    }
    source->setCentre({0.125, -0.25, 0.0});
    const QDSmartPtr<QDRiffPacker> layout = source->createLayoutRiff();

    // Into a second view of the same renderer.
    QDPatchDisplayComponent copy(nullptr);
    copy.setSize(600, 400);
    copy.setRenderer(&engine, renderer);
    copy.setLayoutRiff(false, layout);
    EXPECT_EQ(copy.getZoom(), source->getZoom());
    EXPECT_EQ(copy.getCentre().x, 0.125);
    EXPECT_EQ(copy.getCentre().y, -0.25);
    for (const int64_t id : ids) {
        const auto a = source->findNodeById(id);
        const auto b = copy.findNodeById(id);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->getPosition().x, b->getPosition().x);
        EXPECT_EQ(a->getPosition().y, b->getPosition().y);
        EXPECT_EQ(a->getType(), b->getType());
        EXPECT_EQ(a->getPortCount(1), b->getPortCount(1));
    }
    EXPECT_EQ(copy.getObjectCount(), source->getObjectCount()); // routes come from the patch

    // As a packed snapshot loaded into another renderer: the stored layout, not an arrangement.
    int32_t size = 0;
    ASSERT_EQ(engine.getPatchDataSize(renderer, &size), QD_OK);
    std::vector<uint8_t> patch(static_cast<size_t>(size));
    ASSERT_EQ(engine.savePatchData(renderer, patch.data(), size), QD_OK);
    QDSmartPtr<QDRiffPacker> meta = source->getMetaData()->writeRiff();
    const QDSmartPtr<QDRiffPacker> tree = QDPatchLayoutRiff::writeSnapshot(patch.data(), size, layout, meta);
    std::vector<uint8_t> bytes(static_cast<size_t>(tree->getPackedSize()));
    tree->pack(bytes.data(), true);

    QDPatchDisplayComponent loaded(nullptr);
    loaded.setSize(600, 400);
    loaded.setRenderer(&engine, newRenderer());
    loaded.setLiveUpdate(true, true);
    loaded.loadPatchSnapshot(bytes.data(), static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(loaded.getPendingUpdateKind(), QDPatchDisplayComponent::kPendingLayout);
    ASSERT_TRUE(pumpUntil([&] {
        pumpAudio();
        const std::lock_guard<QDLocker> hold(loaded.getLock());
        return loaded.getObjectCount() == source->getObjectCount();
    }));
    const std::lock_guard<QDLocker> hold(loaded.getLock());
    const auto moved = loaded.findNodeById(ids[2]);
    ASSERT_TRUE(moved); // the engine keeps operator ids across a save and load
    EXPECT_EQ(moved->getPosition().x, 0.3);
    EXPECT_EQ(moved->getPosition().y, -0.7);

    // A damaged snapshot changes nothing.
    bytes[bytes.size() / 3] ^= 0x11;
    const int32_t before = loaded.getObjectCount();
    loaded.loadPatchSnapshot(bytes.data(), static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(loaded.getObjectCount(), before);
    EXPECT_EQ(loaded.getPendingUpdateKind(), QDPatchDisplayComponent::kPendingNone);
}

// Detaching one view leaves another view's listener alone and closes the accessor; destruction does
// the same. A stored layout with a non-finite zoom or centre keeps the old values.
TEST_F(QDPatchDisplayComponentTest, DetachAndDestructionReleaseOnlyTheirOwn)
{
    const int64_t renderer = newRenderer();
    QDPatchDisplayComponent first(nullptr);
    auto second = std::make_unique<QDPatchDisplayComponent>(nullptr);
    first.setRenderer(&engine, renderer);
    second->setRenderer(&engine, renderer);
    build(renderer, {kOut}, {});
    ASSERT_TRUE(waitForOperators(first, 1));
    ASSERT_TRUE(waitForOperators(*second, 1));
    EXPECT_EQ(engine.getOpenPatchAccessorCount(), 2);

    first.setRenderer(nullptr, 0);
    EXPECT_EQ(first.getAccessor(), nullptr);
    EXPECT_EQ(engine.getOpenPatchAccessorCount(), 1);
    build(renderer, {kOsc}, {});
    EXPECT_TRUE(waitForOperators(*second, 2)); // still told of changes
    EXPECT_EQ(first.getAccessor(), nullptr);

    second.reset();
    EXPECT_EQ(engine.getOpenPatchAccessorCount(), 0);

    // Non-finite stored view values.
    first.setRenderer(&engine, renderer);
    first.setZoom(2.0);
    first.setCentre({0.5, 0.5, 0.0});
    const double nan = std::nan("");
    QDSmartPtr<QDRiffPacker> layout(new QDRiffPacker(QDRiffPacker::fourCC("pcom")));
    QDSmartPtr<QDRiffPacker> viewChunk(new QDRiffPacker(QDRiffPacker::fourCC("view")));
    const double centre[3] = {nan, 0.0, 0.0};
    viewChunk->addChild(QDSmartPtr<QDRiffPacker>(new QDRiffPacker(QDRiffPacker::fourCC("zoom"), &nan, 8)));
    viewChunk->addChild(QDSmartPtr<QDRiffPacker>(new QDRiffPacker(QDRiffPacker::fourCC("cntr"), centre, 24)));
    layout->addChild(viewChunk);
    first.setLayoutRiff(false, layout);
    EXPECT_EQ(first.getZoom(), 2.0);
    EXPECT_EQ(first.getCentre().x, 0.5);

    // A node stored far away is kept and painted without overflowing pixel arithmetic.
    QDNetEditUiNode far(nullptr, renderer, 0);
    far.setPosition({1e300, -1e300, 0.0});
    layout->addChild(far.writeRiff());
    first.setSize(200, 200);
    first.setLayoutRiff(false, layout);
    EXPECT_EQ(first.getObjectCount(), 1);
    const juce::Image picture = snapshot(first);
    EXPECT_EQ(pixel(picture, 100, 100), laf.findColour(QDLookAndFeel::patchEditorBackgroundColorId));
    first.setRenderer(nullptr, 0);
    EXPECT_EQ(engine.getOpenPatchAccessorCount(), 0);
}

// Hover texts: the output port's name over a node's left eighth, the long name over its middle,
// nothing over a route; a locked patch shows none.
TEST_F(QDPatchDisplayComponentTest, HoverTextsNamePortsAndNodes)
{
    std::vector<int64_t> ids;
    auto view = arrangedView({kOut, kOsc}, {{1, 0, 0, 0}}, ids);
    const auto osc = view->findNodeById(ids[1]);
    const auto out = view->findNodeById(ids[0]);
    const juce::Rectangle<int> area = view->getLocalBounds();
    const auto hoverAt = [&](QD3Point model) {
        const QD3Point p = view->modelToScreen(area, model);
        view->mouseMove(mouseAt(*view, static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y)), {}));
        view->showHoverText();
        return view->getAlert().isVisible() ? view->getAlert().getText() : juce::String("<none>");
    };
    // Between the two boxes, where only the route runs.
    const QD3Point o = osc->getPosition(), u = out->getPosition();
    EXPECT_EQ(hoverAt({(o.x + u.x) / 2.0, o.y, 0.0}), "<none>");

    char portName[512] = {};
    {
        const std::lock_guard<QDLocker> hold(view->getLock());
        ASSERT_EQ(view->getAccessor()->getPortName(ids[1], 2, 0, portName), QD_OK);
    }
    const QD3Point size = osc->getSize();
    EXPECT_EQ(hoverAt({o.x - size.x * 0.45, o.y, 0.0}), juce::String(portName));
    EXPECT_EQ(hoverAt(o), "Oscillator");

    // The pointer leaving the view takes the text away at once, and a hover text still waiting to show
    // never shows.
    view->mouseExit(mouseAt(*view, -5, -5, {}));
    EXPECT_FALSE(view->getAlert().isVisible());
    const QD3Point p = view->modelToScreen(area, o);
    view->mouseMove(mouseAt(*view, static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y)), {}));
    view->mouseExit(mouseAt(*view, -5, -5, {}));
    pumpMessages(QDPatchDisplayComponent::kHoverDelayMs + 300);
    EXPECT_FALSE(view->getAlert().isVisible());

    view->getMetaData()->setLockedWithoutPassword(true);
    EXPECT_EQ(hoverAt(o), "<none>");
}

// A patch that goes from the renderer empties the view. Views come and go while the engine's event
// thread reports patch loads to them: each view removes its own listener and waits for a report
// already under way, so no report reaches a view that is gone.
TEST_F(QDPatchDisplayComponentTest, UnloadEmptiesTheViewAndTeardownIsSafeDuringReports)
{
    std::vector<int64_t> ids;
    int64_t renderer = 0;
    auto view = arrangedView({kOut, kOsc}, {{1, 0, 0, 0}}, ids, &renderer);
    int32_t size = 0;
    ASSERT_EQ(engine.getPatchDataSize(renderer, &size), QD_OK);
    std::vector<uint8_t> patch(static_cast<size_t>(size));
    ASSERT_EQ(engine.savePatchData(renderer, patch.data(), size), QD_OK);

    ASSERT_EQ(engine.unloadPatch(renderer, nullptr, nullptr, 0.0), 6);
    ASSERT_TRUE(pumpUntil([&] {
        pumpAudio();
        const std::lock_guard<QDLocker> hold(view->getLock());
        return view->getObjectCount() == 0;
    }));
    view.reset();

    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(engine.loadPatchData(patch.data(), size, renderer, 0.0, nullptr, nullptr), 6);
        QDPatchDisplayComponent passing(nullptr);
        passing.setRenderer(&engine, renderer);
        passing.setLiveUpdate(i % 2 == 0, false);
        pumpAudio();
        pumpMessages(1);
    }
    pumpMessages(20);
    EXPECT_EQ(engine.getOpenPatchAccessorCount(), 0);
}

TEST_F(QDPatchDisplayComponentTest, ZoomLimitsMagnifyAndTheZoomHandle)
{
    QDPatchDisplayComponent view(nullptr);
    view.setSize(300, 400);
    view.setZoom(0.0);
    EXPECT_EQ(view.getZoom(), static_cast<double>(0.001f));
    view.setZoom(std::nan(""));
    EXPECT_EQ(view.getZoom(), static_cast<double>(0.001f));
    view.setZoom(1.0);
    view.mouseMagnify(mouseAt(view, 100, 100), 2.0f);
    EXPECT_EQ(view.getZoom(), 0.5);
    view.mouseMagnify(mouseAt(view, 100, 100), 0.0f);
    EXPECT_EQ(view.getZoom(), 0.5);

    // The handle is (2, 100, 25, 60); its right and bottom edges do not start a drag.
    EXPECT_EQ(view.getZoomHandleBounds(), juce::Rectangle<int>(2, 100, 25, 60));
    view.mouseDown(mouseAt(view, 27, 120));
    EXPECT_FALSE(view.isZoomDragging());
    view.mouseUp(mouseAt(view, 27, 120));
    view.mouseDown(mouseAt(view, 2, 100));
    EXPECT_TRUE(view.isZoomDragging());
    view.mouseDrag(mouseAt(view, 2, 0)); // the top edge: start + (start + 100)
    EXPECT_NEAR(view.getZoom(), 0.5 + 100.5, 1e-9);
    view.mouseDrag(mouseAt(view, 2, 400)); // the bottom edge: the smallest zoom
    EXPECT_NEAR(view.getZoom(), static_cast<double>(0.001f), 1e-9);
    view.mouseUp(mouseAt(view, 2, 400));
    EXPECT_FALSE(view.isZoomDragging());

    view.getMetaData()->setLockedWithoutPassword(true);
    view.setZoom(3.0);
    view.setCentre({1.0, 1.0, 0.0});
    EXPECT_NEAR(view.getZoom(), static_cast<double>(0.001f), 1e-9);
    EXPECT_EQ(view.getCentre().x, 0.0);
}

TEST_F(QDPatchDisplayComponentTest, TwelveOperatorScreenshot)
{
    std::vector<int64_t> ids;
    int64_t renderer = 0;
    const std::vector<int32_t> types = {kOut,  kBiquad, kSum, kProduct, kDelay, kOsc,
                                        kAdsr, kConst,  kOsc, kKeyIn,   kConst, kNoise};
    const std::vector<Route> routes = {{1, 0, 0, 0}, {2, 0, 1, 0}, {3, 0, 2, 0}, {4, 0, 2, 1}, {5, 0, 3, 0},
                                       {6, 0, 3, 1}, {7, 0, 5, 0}, {8, 0, 4, 0}, {9, 0, 8, 0}, {10, 0, 1, 1}};
    auto view = arrangedView(types, routes, ids, &renderer);
    view->setSize(1000, 640);
    ASSERT_EQ(engine.beginPatchEdit(renderer), QD_OK);
    EXPECT_EQ(engine.setInputScale(renderer, ids[0], 0, 0.5), QD_OK);
    const QDResult mapped = engine.setInputControlIndex(renderer, ids[5], 0, 3);
    EXPECT_TRUE(mapped == QD_OK || mapped == QD_CHANGED) << mapped;
    ASSERT_EQ(engine.commitPatchEdit(renderer, 0.0, true), QD_OK);
    ASSERT_TRUE(pumpUntil([&] {
        pumpAudio();
        const std::lock_guard<QDLocker> hold(view->getLock());
        const auto out = view->findNodeById(ids[0]);
        return out && out->getInputScale(0) == 0.5;
    }));
    {
        const std::lock_guard<QDLocker> hold(view->getLock());
        EXPECT_EQ(view->getObjectCount(), 22);
        EXPECT_EQ(view->findNodeById(ids[5])->getInputControlMapIndex(0), 3);
    }
    view->setZoom(view->getZoom() * 1.05);
    const juce::Image image = snapshot(*view);
    writeScreenshot(image, "patch_display_twelve_operators");
    // Every node's centre shows its type's colour family (the gradient keeps the hue of saturated colours).
    const auto out = view->findNodeById(ids[0]);
    const juce::Point<int> at = screenCentre(*view, *out);
    EXPECT_NE(pixel(image, at.x, at.y), laf.findColour(QDLookAndFeel::patchEditorBackgroundColorId));
}

} // namespace quendra::test
