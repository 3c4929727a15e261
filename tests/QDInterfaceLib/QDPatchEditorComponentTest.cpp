// The patch editor on a window against a real render engine, driven with synthetic mouse and key
// events: a route dragged from an output port to an input port is one "add route" step that Ctrl+Z
// and Ctrl+R undo and redo; a two-node drag is one layout step whose undo restores the positions with
// the patch bytes unchanged; a selection copied in one renderer's editor pastes into another's as new,
// connected operators, while a foreign clipboard item records nothing; each parameter panel gesture is
// one step whose undo restores the value from before the gesture; a locked patch takes no edit while
// its piano still plays and releases; port meters shown while audio runs go with the editor; and the
// packed snapshot loads into another renderer with its patch, layout and metadata.
#include "QDClipboard.h"
#include "QDCommandIds.h"
#include "QDGenericPropertiesComponent.h"
#include "QDInterfaceTest.h"
#include "QDLookAndFeel.h"
#include "QDMouseEvents.h"
#include "QDPatchEngineTest.h"
#include "QDPatchAccessorProxy.h"
#include "QDPatchEditorComponent.h"
#include "QDPatchLayoutRiff.h"
#include "QDPatchRenderer.h"
#include "QDRenderEngine.h"
#include "QDRendererManager.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace quendra::test {

namespace {

// Operator type numbers in the sense of getOperatorType. Routes in the tests do not use them: {1,
// 0, 0, 0} counts places in the list of types, so its 1 is the second operator as the source,
// feeding the first one, with both port numbers 0.
constexpr int32_t kOsc = 6, kOut = 7, kSum = 10;

// Carries the ctrl modifier and no text character. The modifier matters, because the editor takes
// a plain z or x as an octave key and only the ctrl form as an edit command.
juce::KeyPress ctrlKey(char letter)
{
    return juce::KeyPress(static_cast<int>(letter), juce::ModifierKeys::ctrlModifier, 0);
}

} // namespace

// Two views of a patch are compared throughout: the editor's own accessor and nodes, which catch
// up with a change only after messages and audio have been pumped, and the engine's patch, read
// through a new snapshot each time. A check on the editor's view after an edit therefore goes
// through settle first.
class QDPatchEditorComponentTest : public QDPatchEngineTest {
protected:
    void SetUp() override
    {
        QDPatchEngineTest::SetUp();
        // The clipboard is one object shared by all editors in the process, so an item left over
        // from an earlier test would upset the item counts checked here.
        QDClipboard::getInstance()->reset();
    }
    void TearDown() override
    {
        // Emptied before the base fixture is taken down, the reverse of the order in SetUp.
        QDClipboard::getInstance()->reset();
        QDPatchEngineTest::TearDown();
    }

    // Pumps audio and messages until the condition holds, then lets a running crossfade end.
    bool settle(const std::function<bool()>& condition)
    {
        // Each turn runs audio before it asks, since an edit may need both the audio side and the
        // message loop to move before its effect can be seen.
        const bool held = pumpUntil([&] {
            pumpAudio();
            return condition();
        });
        // These rounds run whether or not the condition was met. That is why settle with a
        // condition of plain true serves as a fixed wait before a check that nothing has changed.
        for (int i = 0; i < 10; ++i) {
            pumpAudio(8);
            pumpMessages(5);
        }
        // Tells whether the condition was met during the wait; it is not asked again after the
        // extra rounds. A caller that depends on the final state reads it once more.
        return held;
    }

    // An editor on a window of its own, bound to a new renderer holding the patch, arranged.
    std::unique_ptr<QDPatchEditorComponent> editorWith(const std::vector<int32_t>& types,
                                                       const std::vector<Route>& routes, std::vector<int64_t>& ids,
                                                       int64_t& renderer)
    {
        auto editor = std::make_unique<QDPatchEditorComponent>(nullptr);
        editor->setSize(800, 600);
        // Gives the editor a native window of its own, so no parent component is needed.
        editor->addToDesktop(juce::ComponentPeer::windowIsTemporary);
        editor->setVisible(true);
        renderer = newRenderer();
        // Bound while the renderer has no patch yet, so the patch built next reaches the editor as
        // a change it must notice, not as something found at binding.
        editor->setRenderer(&engine, renderer);
        ids = build(renderer, types, routes);
        // The ids from build are of no use for finding nodes until the editor's accessor has
        // caught up, hence the wait. It is an EXPECT because the ASSERT macros return without a
        // value and so cannot stand in a function that returns one.
        EXPECT_TRUE(settle([&] { return operatorCount(*editor) == static_cast<int32_t>(types.size()); }));
        editor->setLiveUpdate(true, false);
        return editor;
    }

    // Counts what the editor currently shows, which may lag behind the engine. The answer is -1
    // while there is no accessor, to keep that apart from a patch with 0 operators.
    static int32_t operatorCount(QDPatchEditorComponent& editor)
    {
        const std::lock_guard<QDLocker> hold(editor.getLock());
        return editor.getAccessor() != nullptr ? editor.getAccessor()->getOperatorCount() : -1;
    }

    // The engine's patch of the renderer, read through a fresh snapshot.
    template <class Read>
    auto readPatch(int64_t renderer, Read&& read)
    {
        int64_t snapshot = 0;
        QDPatchAccessorProxy* accessor = nullptr;
        EXPECT_EQ(engine.createPatchSnapshot(renderer, &snapshot), QD_OK);
        EXPECT_EQ(engine.openPatchAccessor(snapshot, &accessor), QD_OK);
        // The result is held by value and the snapshot closed after it, so a reader must copy what
        // it needs. Array parameters come as pointers into data reached through the accessor, and
        // readers copy them into a vector instead of returning the pointer.
        auto answer = read(*accessor);
        engine.closePatchAccessor(snapshot);
        return answer;
    }

    // Gives the id of the operator feeding the input, 0 when nothing is connected, and -1 when the
    // query itself fails, so a failed query cannot pass for an open input.
    int64_t inputSource(int64_t renderer, int64_t op, int32_t input)
    {
        return readPatch(renderer, [&](const QDPatchAccessorProxy& a) {
            int64_t source = 0;
            int32_t port = -1;
            return a.getInputSource(op, input, &source, &port) == QD_OK ? source : int64_t{-1};
        });
    }

    // The saved form of the patch, used to prove that an action left it alone. An empty vector
    // means that the size query failed or gave no bytes.
    std::vector<uint8_t> patchBytes(int64_t renderer)
    {
        int32_t size = 0;
        if (engine.getPatchDataSize(renderer, &size) != QD_OK || size <= 0)
            return {};
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        EXPECT_EQ(engine.savePatchData(renderer, bytes.data(), size), QD_OK);
        return bytes;
    }

    // The lock covers the search only. The caller gets a smart pointer made while the lock was
    // held and reads the node's position after it has been released.
    static QDSmartPtr<QDNetEditUiNode> node(QDPatchEditorComponent& editor, int64_t id)
    {
        const std::lock_guard<QDLocker> hold(editor.getLock());
        return editor.findNodeById(id);
    }

    // The pixel at the middle of a port of the node.
    static juce::Point<int> portPixel(QDPatchEditorComponent& editor, int64_t id, int32_t kind, int32_t port)
    {
        const auto n = node(editor, id);
        EXPECT_TRUE(n);
        // getPortPosition is taken as a corner, so half the port size is added on each axis to
        // reach the middle before the change to pixels.
        const QD3Point corner = n->getPortPosition(kind, port);
        const QD3Point size = n->getPortSize(kind);
        const QD3Point p =
            editor.modelToScreen(editor.getLocalBounds(), {corner.x + size.x / 2.0, corner.y + size.y / 2.0, 0.0});
        // Rounded to the nearest pixel, where a plain cast would cut towards zero: 10.6 becomes
        // 11, not 10. Ports are small targets, so the error is kept to half a pixel.
        return {static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y))};
    }

    // Unlike a port, a node's position is used as its middle, so no size is added.
    static juce::Point<int> centrePixel(QDPatchEditorComponent& editor, int64_t id)
    {
        const QD3Point p = editor.modelToScreen(editor.getLocalBounds(), node(editor, id)->getPosition());
        return {static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y))};
    }

    // Presses, moves in four equal parts and releases at the target, so the editor sees a drag in
    // progress and not a single jump.
    static void drag(QDPatchEditorComponent& editor, juce::Point<int> from, juce::Point<int> to,
                     juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        editor.mouseDown(mouseAt(editor, from.x, from.y, mods));
        for (int step = 1; step <= 4; ++step) {
            // Multiplied before it is divided, so the last move lands exactly on the target. For a
            // distance of 30 the moves are at 7, 15, 22 and 30; dividing first would end at 28.
            const juce::Point<int> at = from + (to - from) * step / 4;
            editor.mouseDrag(mouseAt(editor, at.x, at.y, mods));
        }
        editor.mouseUp(mouseAt(editor, to.x, to.y, mods));
    }

    static juce::String undoText(QDPatchEditorComponent& editor)
    {
        return juce::String::fromUTF8(editor.getUndoManager().getUndoText()->getText());
    }
};

TEST_F(QDPatchEditorComponentTest, RouteDragIsOneStepThatUndoAndRedoKeysReverse)
{
    std::vector<int64_t> ids;
    int64_t renderer = 0;
    auto editor = editorWith({kOut, kOsc}, {}, ids, renderer);
    const int64_t out = ids[0], osc = ids[1];
    // The starting state matters: an input that was already connected would make the checks after
    // the drag and after the undo meaningless.
    ASSERT_EQ(inputSource(renderer, out, 0), 0);

    // Released on empty space, the drag records nothing.
    drag(*editor, portPixel(*editor, osc, QDNetEditUiNode::kOutputPort, 0), {5, 5});
    EXPECT_EQ(editor->getUndoManager().getUndoDepth(), 0);

    drag(*editor, portPixel(*editor, osc, QDNetEditUiNode::kOutputPort, 0),
         portPixel(*editor, out, QDNetEditUiNode::kInputPort, 0));
    EXPECT_EQ(editor->getUndoManager().getUndoDepth(), 1);
    EXPECT_EQ(undoText(*editor), "Undo add route");
    // Read without waiting, because the step and the engine's patch are changed by the time the
    // mouse release returns. Only the editor's picture of the route comes later and needs settle.
    EXPECT_EQ(inputSource(renderer, out, 0), osc);
    EXPECT_TRUE(settle([&] {
        const std::lock_guard<QDLocker> hold(editor->getLock());
        return static_cast<bool>(editor->findRouteInto(out, 0));
    }));

    // A hover text shown before the undo goes with it.
    const juce::Point<int> overOscillator = portPixel(*editor, osc, QDNetEditUiNode::kOutputPort, 0);
    // The empty modifiers mean that no button is down, which makes this a hover and not part of a
    // drag.
    editor->mouseMove(mouseAt(*editor, overOscillator.x, overOscillator.y, {}));
    editor->showHoverText();
    ASSERT_TRUE(editor->getAlert().isVisible());
    EXPECT_TRUE(editor->keyPressed(ctrlKey('z')));
    EXPECT_FALSE(editor->getAlert().isVisible());
    EXPECT_TRUE(settle([&] { return inputSource(renderer, out, 0) == 0; }));
    EXPECT_TRUE(editor->getUndoManager().canRedo());
    writeScreenshot(snapshot(*editor), "patch_editor_after_undo");

    EXPECT_TRUE(editor->keyPressed(ctrlKey('r')));
    EXPECT_TRUE(settle([&] { return inputSource(renderer, out, 0) == osc; }));
    // Redo puts the step back on the undo side instead of recording another, so the depth is 1
    // again and not 2.
    EXPECT_EQ(editor->getUndoManager().getUndoDepth(), 1);
    writeScreenshot(snapshot(*editor), "patch_editor_route");
}

TEST_F(QDPatchEditorComponentTest, TwoNodeDragIsOneLayoutStepAndUndoLeavesThePatchBytes)
{
    std::vector<int64_t> ids;
    int64_t renderer = 0;
    // The second oscillator has no route, so the drag covers one connected and one free node.
    auto editor = editorWith({kOut, kOsc, kOsc}, {{1, 0, 0, 0}}, ids, renderer);
    const std::vector<uint8_t> bytes = patchBytes(renderer);
    const QD3Point before1 = node(*editor, ids[1])->getPosition();
    const QD3Point before2 = node(*editor, ids[2])->getPosition();

    // A click selects the first, Shift + click adds the second.
    const juce::Point<int> c1 = centrePixel(*editor, ids[1]);
    // A press and release on the same pixel without a move between them only selects. The depth
    // check below relies on this, as a click must not leave an empty layout step.
    editor->mouseDown(mouseAt(*editor, c1.x, c1.y));
    editor->mouseUp(mouseAt(*editor, c1.x, c1.y));
    const juce::Point<int> c2 = centrePixel(*editor, ids[2]);
    editor->mouseDown(mouseAt(*editor, c2.x, c2.y, leftWith(juce::ModifierKeys::shiftModifier)));
    editor->mouseUp(mouseAt(*editor, c2.x, c2.y, leftWith(juce::ModifierKeys::shiftModifier)));
    ASSERT_TRUE(editor->isNodeSelected(ids[1]) && editor->isNodeSelected(ids[2]));
    EXPECT_EQ(editor->getUndoManager().getUndoDepth(), 0);

    // Delete waits while a drag holds its step open.
    editor->mouseDown(mouseAt(*editor, c1.x, c1.y));
    editor->mouseDrag(mouseAt(*editor, c1.x + 20, c1.y + 10));
    EXPECT_TRUE(editor->isGestureOpen());
    editor->keyPressed(juce::KeyPress(juce::KeyPress::deleteKey));
    EXPECT_EQ(operatorCount(*editor), 3);
    // Offsets count from the press, not from the previous move. The total is therefore 40 by 30
    // pixels, and the earlier 20 by 10 is not added to it.
    editor->mouseDrag(mouseAt(*editor, c1.x + 40, c1.y + 30));
    editor->mouseUp(mouseAt(*editor, c1.x + 40, c1.y + 30));
    EXPECT_FALSE(editor->isGestureOpen());
    EXPECT_EQ(editor->getUndoManager().getUndoDepth(), 1);
    EXPECT_EQ(undoText(*editor), "Undo drag items");
    const QD3Point moved1 = node(*editor, ids[1])->getPosition();
    const QD3Point moved2 = node(*editor, ids[2])->getPosition();
    const QD3Point s = editor->getPixelScale(editor->getLocalBounds());
    // The pixel scale is pixels for each model unit, so 40 pixels are 40 / s.x units. One node is
    // checked along x and the other along y, which covers both nodes and both axes with two lines.
    EXPECT_NEAR(moved1.x - before1.x, 40.0 / s.x, 1e-9);
    EXPECT_NEAR(moved2.y - before2.y, 30.0 / s.y, 1e-9);

    editor->keyPressed(ctrlKey('z'));
    EXPECT_NEAR(node(*editor, ids[1])->getPosition().x, before1.x, 1e-12);
    EXPECT_NEAR(node(*editor, ids[2])->getPosition().y, before2.y, 1e-12);
    settle([] { return true; });
    // Node positions are kept outside the patch data, so neither the drag nor its undo may show up
    // in these bytes.
    EXPECT_EQ(patchBytes(renderer), bytes);
    editor->keyPressed(ctrlKey('r'));
    EXPECT_NEAR(node(*editor, ids[1])->getPosition().x, moved1.x, 1e-12);
}

TEST_F(QDPatchEditorComponentTest, CopiedSelectionPastesIntoAnotherRenderersEditorAsConnectedOperators)
{
    std::vector<int64_t> ids;
    int64_t first = 0, second = 0;
    auto source = editorWith({kSum, kOsc}, {{1, 0, 0, 0}}, ids, first);
    std::vector<int64_t> otherIds;
    auto target = editorWith({kOut}, {}, otherIds, second);

    // A band over the whole view selects both operators and their route.
    drag(*source, {1, 1}, {source->getWidth() - 40, source->getHeight() - 40},
         leftWith(juce::ModifierKeys::shiftModifier));
    ASSERT_TRUE(source->isNodeSelected(ids[0]) && source->isNodeSelected(ids[1]));
    EXPECT_TRUE(source->keyPressed(ctrlKey('c')));
    EXPECT_EQ(source->getUndoManager().getUndoDepth(), 0);
    ASSERT_EQ(QDClipboard::getInstance()->getItemCount(), 1);

    EXPECT_TRUE(target->keyPressed(ctrlKey('v')));
    EXPECT_EQ(target->getUndoManager().getUndoDepth(), 1);
    EXPECT_EQ(undoText(*target), "Undo paste over selection");
    // One operator was there and two are pasted, which makes three.
    ASSERT_TRUE(settle([&] { return operatorCount(*target) == 3; }));
    // The pasted output is fed by the pasted oscillator; both are new operators.
    const bool connected = readPatch(second, [&](const QDPatchAccessorProxy& a) {
        // Looks for a sum operator fed by an oscillator. The target began with a single kOut, so a
        // sum can only have come from the paste. The ids of the copied operators are ruled out on
        // both ends, because a paste must hand out new ones.
        int found = 0;
        for (int32_t p = 0; p < a.getOperatorCount(); ++p) {
            int64_t id = 0;
            int32_t type = 0, sourcePort = -1;
            a.getOperatorId(p, &id);
            a.getOperatorType(id, &type);
            int64_t feeding = 0;
            if (type == kSum && id != ids[0] && a.getInputSource(id, 0, &feeding, &sourcePort) == QD_OK && feeding != 0
                && feeding != ids[1]) {
                int32_t feedingType = 0;
                a.getOperatorType(feeding, &feedingType);
                found += feedingType == kOsc ? 1 : 0;
            }
        }
        return found == 1;
    });
    EXPECT_TRUE(connected);
    EXPECT_EQ(operatorCount(*source), 2);

    // A clipboard item of another kind records no step and changes nothing.
    const std::vector<uint8_t> bytes = patchBytes(second);
    // A well-formed packer under another four-character code, so it is the kind of the item that
    // makes the paste refuse it and not an empty clipboard.
    QDClipboard::getInstance()->addItem(QDSmartPtr<QDObject>(new QDRiffPacker(QDRiffPacker::fourCC("psel"))), 0,
                                        QDSmartPtr<QDString>(new QDString("copy")),
                                        QDSmartPtr<QDString>(new QDString("population genotypes")));
    EXPECT_TRUE(target->keyPressed(ctrlKey('v')));
    EXPECT_EQ(target->getUndoManager().getUndoDepth(), 1);
    settle([] { return true; });
    EXPECT_EQ(patchBytes(second), bytes);

    // Undo of the paste takes the pasted operators away again.
    target->keyPressed(ctrlKey('z'));
    EXPECT_TRUE(settle([&] { return operatorCount(*target) == 1; }));
}

TEST_F(QDPatchEditorComponentTest, EachPanelGestureIsOneStepAndUndoRestoresTheValueFromBefore)
{
    // Find, in the engine's registry, an operator parameter of each kind to be driven.
    struct Found {
        int32_t type = 0, index = -1;
    };
    // Searches by parameter code, so the test does not depend on which operator has which
    // parameter. The codes match the getters used below: 1 real, 3 enumeration, 6 value array, 7
    // breakpoints. When nothing fits, the type stays 0 and the ASSERT on it stops the test.
    const auto find = [&](int32_t wanted) {
        for (int32_t type = 2; type <= 27; ++type) {
            int32_t count = 0;
            if (engine.getOperatorParameterCount(type, &count) != QD_OK)
                continue;
            for (int32_t i = 0; i < count; ++i) {
                int32_t code = 0, a = 0, b = 0;
                engine.getOperatorParameterInfo(type, i, &code, &a, &b);
                // Leaves only this operator's parameters; the search goes on with the next type.
                if (code == 5)
                    break; // rows after a parameter without a value no longer match the index
                if (code == wanted)
                    return Found{type, i};
            }
        }
        return Found{};
    };
    const struct Case {
        const char* name;
        int32_t kind;
        int32_t entries; // points or values
    } cases[] = {{"real", 1, 0}, {"combo", 3, 0}, {"20 breakpoints", 7, 20}, {"40 values", 6, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Found f = find(c.kind);
        ASSERT_GT(f.type, 0) << "no operator has a parameter of kind " << c.kind;
        std::vector<int64_t> ids;
        int64_t renderer = 0;
        auto editor = editorWith({kOut, f.type}, {}, ids, renderer);
        const int64_t op = ids[1];
        // Brings each kind into one form, a list of doubles, so the same comparison serves all
        // four cases. A breakpoint is a pair, so 20 points give 40 doubles, while a value array
        // gives one double for each entry.
        const auto readValue = [&] {
            return readPatch(renderer, [&](const QDPatchAccessorProxy& a) {
                std::vector<double> v;
                double real = 0;
                int32_t option = 0, count = 0;
                const double* data = nullptr;
                if (c.kind == 1 && a.getRealParameter(op, f.index, &real) == QD_OK)
                    v.push_back(real);
                if (c.kind == 3 && a.getEnumerationParameter(op, f.index, &option) == QD_OK)
                    v.push_back(option);
                if (c.kind == 7 && a.getBreakpointParameter(op, f.index, &count, &data) == QD_OK)
                    v.assign(data, data + 2 * count);
                if (c.kind == 6 && a.getValueArrayParameter(op, f.index, &count, &data) == QD_OK)
                    v.assign(data, data + count);
                return v;
            });
        };
        const std::vector<double> before = readValue();

        {
            // Held from the search until the panel is open. The index is a place in the object
            // list, and it would point to another node if the list were rebuilt in between.
            const std::lock_guard<QDLocker> hold(editor->getLock());
            int32_t index = -1;
            for (int32_t i = 0; i < editor->getObjectCount(); ++i)
                if (const auto n = dynamicCast<QDNetEditUiNode>(editor->getObject(i)); n && n->getOperatorId() == op)
                    index = i;
            editor->showParameterPanel(editor->getAccessor(), index);
        }
        // The panel is found by operator id, not by the list index it was opened with.
        auto* panel = dynamic_cast<QDGenericPropertiesComponent*>(editor->getParameterPanel(op));
        ASSERT_NE(panel, nullptr);
        // The rows announce their initial values; that changes nothing and records no step.
        pumpMessages(200);
        EXPECT_EQ(editor->getUndoManager().getUndoDepth(), 0);
        const QDGenericPropertiesComponent::QDChoiceInputter* row = panel->getRow(f.index);
        ASSERT_NE(row, nullptr);

        // A gesture of three notifications, the last one ending it.
        std::vector<double> wanted;
        for (int step = 1; step <= 3; ++step) {
            if (c.kind == 1) {
                // Moves to 0.2, 0.4 and then 0.6 of the range; with limits 0 and 10 that is 2, 4
                // and 6. No notification is sent, so the callback made by hand below is the only
                // report of the change.
                row->realSlider->setValue(row->realSlider->getMinimum()
                                              + step * 0.2
                                                  * (row->realSlider->getMaximum() - row->realSlider->getMinimum()),
                                          juce::dontSendNotification);
                // Read back from the panel instead of reusing the computed number, since a slider
                // may snap a value to its interval.
                wanted = {panel->getDoubleSliderValue(f.index)};
            } else if (c.kind == 3) {
                const int items = row->comboBox->getNumItems();
                ASSERT_GT(items, 1);
                const int chosen = (static_cast<int>(before.at(0)) + step) % items;
                row->comboBox->setSelectedItemIndex(chosen, juce::dontSendNotification);
                wanted = {static_cast<double>(chosen)};
            } else {
                const int doubles = c.entries * (c.kind == 7 ? 2 : 1);
                wanted.assign(static_cast<size_t>(doubles), 0.0);
                // For breakpoints the even places are positions and the odd ones values. With 20
                // points the positions rise as 0, 0.05, 0.1 up to 0.95. The values follow the
                // other formula, so k = 3 at step 3 gives 24 % 100, hence 0.24. As step is part of
                // it, each notification carries different data.
                for (int k = 0; k < doubles; ++k)
                    wanted[static_cast<size_t>(k)] =
                        c.kind == 7 && k % 2 == 0 ? k / 2 / double(c.entries) : 0.01 * ((k * 7 + step) % 100);
                // The size is in bytes, not in entries: 40 doubles are 320 bytes.
                row->dataEditor->setData(wanted.data(), static_cast<uint32_t>(doubles * sizeof(double)));
            }
            // The second argument is 1 while the gesture goes on and 0 for the notification that
            // ends it. Steps 1 and 2 keep the undo step open, and step 3 closes it.
            QDPatchEditorComponent::parameterPanelCallback(editor.get(), step < 3 ? 1 : 0, f.index, op, 0);
            if (step < 3) {
                EXPECT_TRUE(editor->isGestureOpen());
                // An edit key waits for the gesture.
                editor->keyPressed(ctrlKey('z'));
            }
        }
        EXPECT_FALSE(editor->isGestureOpen());
        EXPECT_EQ(editor->getUndoManager().getUndoDepth(), 1);
        EXPECT_EQ(undoText(*editor), "Undo change node parameter");
        ASSERT_TRUE(settle([&] { return readValue() != before; }));
        // Single values must arrive exactly as the panel gave them. For the two array kinds only a
        // change from the earlier contents is required.
        if (c.kind == 1 || c.kind == 3) {
            EXPECT_EQ(readValue(), wanted);
        }

        editor->keyPressed(ctrlKey('z'));
        // Compared without a tolerance: undo has to bring back the stored value itself, not one
        // worked out again from a control's position.
        EXPECT_TRUE(settle([&] { return readValue() == before; }));
        EXPECT_EQ(readValue(), before);
    }
}

TEST_F(QDPatchEditorComponentTest, LockedPatchRefusesPressesAndEditKeysWhileThePianoPlaysAndReleases)
{
    std::vector<int64_t> ids;
    int64_t renderer = 0;
    auto editor = editorWith({kOut, kOsc, kSum}, {{1, 0, 0, 0}}, ids, renderer);
    engine.getRendererManager()->setVoiceMode(renderer, QDPatchRenderer::kPolyMode);
    // Copy something first, so that a paste would have material.
    editor->selectAt(centrePixel(*editor, ids[1]).x, centrePixel(*editor, ids[1]).y, false);
    // Done before the lock is set, so the later paste is refused because of the lock and not for
    // want of something to paste.
    editor->copySelection();
    ASSERT_EQ(QDClipboard::getInstance()->getItemCount(), 1);
    editor->getMetaData()->setLock(true, "");
    ASSERT_TRUE(editor->isPatchLocked());
    const std::vector<uint8_t> bytes = patchBytes(renderer);

    drag(*editor, portPixel(*editor, ids[1], QDNetEditUiNode::kOutputPort, 0),
         portPixel(*editor, ids[2], QDNetEditUiNode::kInputPort, 0));
    drag(*editor, centrePixel(*editor, ids[1]), centrePixel(*editor, ids[1]) + juce::Point<int>(30, 30));
    EXPECT_TRUE(editor->getLockAlert().isVisible());
    // The keys are reported as handled even though they change nothing, so a locked editor does
    // not pass them on to its parent.
    for (const juce::KeyPress& key : {juce::KeyPress(juce::KeyPress::deleteKey), ctrlKey('x'), ctrlKey('v'),
                                      ctrlKey('z'), ctrlKey('r'), ctrlKey('c')})
        EXPECT_TRUE(editor->keyPressed(key));
    // The same edits called directly, without mouse or keys. The lock must hold in these methods
    // too, not just in the event handlers.
    editor->addNode(kOsc, 100, 100, 0);
    editor->deleteSelection();
    editor->pasteSelection(100, 100, 0);
    settle([] { return true; });
    EXPECT_EQ(patchBytes(renderer), bytes);
    EXPECT_EQ(editor->getUndoManager().getUndoDepth(), 0);

    // The piano still plays: A at octave 5 is note 60; releasing the key ends the note.
    editor->keyPressed(juce::KeyPress('a', 0, 'a'));
    EXPECT_EQ(editor->getHeldNoteCount(), 1);
    pumpAudio(4);
    int32_t playing = 0;
    // A held note becomes a voice only once audio has been processed, so the count is polled while
    // audio is pumped.
    EXPECT_TRUE(settle([&] { return engine.getPlayingVoiceCount(renderer, &playing) == QD_OK && playing > 0; }));
    // This callback does not say which key changed, so the editor has to find out for itself which
    // held notes have ended.
    editor->keyStateChanged(false);
    EXPECT_EQ(editor->getHeldNoteCount(), 0);
    EXPECT_TRUE(settle([&] { return engine.getPlayingVoiceCount(renderer, &playing) == QD_OK && playing == 0; }));

    // Z and X move the octave within 0 .. 8.
    for (int i = 0; i < 12; ++i)
        editor->keyPressed(juce::KeyPress('x', 0, 'x'));
    // Twelve presses are more than the whole range, so the limit is reached from any start. Going
    // down afterwards uses plain z, which here means an octave and not undo.
    EXPECT_EQ(editor->getOctave(), 8);
    for (int i = 0; i < 12; ++i)
        editor->keyPressed(juce::KeyPress('z', 0, 'z'));
    EXPECT_EQ(editor->getOctave(), 0);
    writeScreenshot(snapshot(*editor), "patch_editor_locked");
}

TEST_F(QDPatchEditorComponentTest, DestroyingAnEditorThatShowsMetersWhileAudioRunsIsClean)
{
    std::vector<int64_t> ids;
    int64_t renderer = 0;
    auto editor = editorWith({kOut, kOsc}, {{1, 0, 0, 0}}, ids, renderer);
    {
        // Held in a block of its own, so the lock is free again before the meters are laid out.
        const std::lock_guard<QDLocker> hold(editor->getLock());
        editor->findNodeById(ids[1])->setPortMeter(QDNetEditUiNode::kOutputPort, 0, true);
        editor->findNodeById(ids[0])->setPortMeter(QDNetEditUiNode::kInputPort, 0, true);
    }
    editor->layoutPortMeters();
    EXPECT_EQ(editor->getPortMetersInUse(), 2);
    ASSERT_EQ(engine.startPlaying(renderer), 6);

    // Atomic because this thread writes it while the audio thread reads it.
    std::atomic<bool> stop{false};
    // From here to the join only EXPECT is used. A failing ASSERT would return at once, and
    // destroying a std::thread that has not been joined ends the whole program.
    std::thread audio([&] {
        std::vector<float> l(256), r(256);
        float* channels[2] = {l.data(), r.data()};
        int32_t frames = 0;
        while (!stop.load()) {
            engine.processAudio(channels, 256, &frames);
            // Leaves time for the message thread between blocks instead of spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // Belongs to the editor, so the pointer must not be used after the reset below.
    const QDSignalMeterComponent* meter = editor->getPortMeters().itemAt(0);
    // Either level will do, as the current one may have dropped again by the time it is read.
    EXPECT_TRUE(pumpUntil([&] { return meter->getCurrentLevel() > 0.0 || meter->getPeakHoldLevel() > 0.0; }));
    writeScreenshot(snapshot(*editor), "patch_editor_meters");
    // The editor goes while the audio thread is still calling the engine, which is the point of
    // the test. Messages are then pumped with audio running, so anything still queued for the
    // editor gets its turn before the thread is stopped.
    editor.reset();
    pumpMessages(100);
    stop.store(true);
    audio.join();
}

TEST_F(QDPatchEditorComponentTest, AddedNodeUndoesAndRedoesInPlaceAndTheHistoryKeepsTenSteps)
{
    std::vector<int64_t> ids;
    int64_t renderer = 0;
    auto editor = editorWith({kOut}, {}, ids, renderer);
    const QD3Point outPlace = node(*editor, ids[0])->getPosition();
    editor->addNode(kOsc, 600, 150, 0);
    EXPECT_EQ(undoText(*editor), "Undo add node");
    ASSERT_TRUE(settle([&] { return operatorCount(*editor) == 2; }));
    // Returns the first node that is not the original output. It is searched by exclusion because
    // addNode gives the test no id. With one added node the answer is clear; after the loop below
    // it would be just one of many.
    const auto findOsc = [&]() -> QDSmartPtr<QDNetEditUiNode> {
        const std::lock_guard<QDLocker> hold(editor->getLock());
        for (int32_t i = 0; i < editor->getObjectCount(); ++i)
            if (const auto n = dynamicCast<QDNetEditUiNode>(editor->getObject(i)); n && n->getOperatorId() != ids[0])
                return n;
        return {};
    };
    ASSERT_TRUE(findOsc());
    const QD3Point placed = editor->screenToModel(editor->getLocalBounds(), {600, 150, 0});
    EXPECT_NEAR(findOsc()->getPosition().x, placed.x, 1e-9);
    EXPECT_NEAR(findOsc()->getPosition().y, placed.y, 1e-9);

    editor->undo();
    // Both conditions are needed: the accessor's count shows that the operator is gone, and the
    // search shows that its node has left the editor's object list too.
    ASSERT_TRUE(settle([&] { return operatorCount(*editor) == 1 && !findOsc(); }));
    EXPECT_EQ(node(*editor, ids[0])->getPosition().x, outPlace.x);
    editor->redo();
    ASSERT_TRUE(settle([&] { return operatorCount(*editor) == 2 && findOsc(); }));
    EXPECT_NEAR(findOsc()->getPosition().x, placed.x, 1e-9);

    // Twelve more steps leave ten; after clearing, the history is clean until the next edit.
    for (int i = 0; i < 12; ++i) {
        editor->addNode(kOsc, 100 + 30 * i, 500, 0);
        // Two operators exist before the loop, so the first turn waits for 3 and the last, with i
        // = 11, for 14. Waiting each time lets every addition arrive before the next one starts.
        settle([&] { return operatorCount(*editor) == 3 + i; });
    }
    // The redone addition and these twelve make 13 steps, so the oldest three have been dropped.
    EXPECT_EQ(editor->getUndoManager().getUndoDepth(), QDPatchEditorComponent::kUndoDepth);
    editor->clearUndoHistory();
    EXPECT_TRUE(editor->isUndoClean());
    EXPECT_FALSE(editor->getUndoManager().canUndo());
    editor->addNode(kOsc, 50, 50, 0);
    EXPECT_FALSE(editor->isUndoClean());

    // Binding again replaces the sliders instead of adding a second set.
    const int32_t sliders = editor->getParameterSliders().size();
    editor->setRenderer(&engine, renderer);
    EXPECT_EQ(editor->getParameterSliders().size(), sliders);
    // A null engine unbinds the editor.
    editor->setRenderer(nullptr, 0);
    EXPECT_FALSE(editor->isBound());
}

TEST_F(QDPatchEditorComponentTest, PackedSnapshotLoadsIntoAnotherRendererWithLayoutAndMetadata)
{
    std::vector<int64_t> ids;
    int64_t first = 0;
    auto source = editorWith({kOut, kOsc}, {{1, 0, 0, 0}}, ids, first);
    source->getMetaData()->setName("Glass bell");
    {
        const std::lock_guard<QDLocker> hold(source->getLock());
        // Both numbers are exact in binary floating point, so the positions can be compared for
        // equality after packing and loading.
        source->findNodeById(ids[1])->setPosition({0.5, -0.25, 0.0});
    }
    const juce::MemoryBlock block = source->getPatchBlock();
    QDPatchLayoutRiff::SnapshotParts parts;
    ASSERT_TRUE(QDPatchLayoutRiff::readSnapshot(block.getData(), static_cast<int64_t>(block.getSize()), parts));
    EXPECT_GT(parts.data->getDataLength(), 0);
    ASSERT_TRUE(parts.layout && parts.meta);

    std::vector<int64_t> none;
    int64_t second = 0;
    auto target = editorWith({kOut}, {}, none, second);
    target->loadPatchSnapshot(block.getData(), static_cast<int64_t>(block.getSize()));
    // Loading replaces the patch, so the count is 2 and not 3 with the target's own output added.
    // It also keeps the operator ids, unlike a paste, which is why the node can be looked up by an
    // id from the source.
    ASSERT_TRUE(settle([&] { return operatorCount(*target) == 2 && node(*target, ids[1]); }));
    EXPECT_EQ(patchBytes(second), patchBytes(first));
    EXPECT_EQ(node(*target, ids[1])->getPosition().x, 0.5);
    EXPECT_EQ(node(*target, ids[1])->getPosition().y, -0.25);
    EXPECT_EQ(target->getPatchName(), "Glass bell");

    // A renderer without a patch gives a "data" chunk without bytes, and still "pcom" and "meta".
    auto empty = std::make_unique<QDPatchEditorComponent>(nullptr);
    empty->setSize(400, 300);
    empty->setRenderer(&engine, newRenderer());
    const QDSmartPtr<QDRiffPacker> tree = empty->createPatchRiff();
    const QDSmartPtr<QDRiffPacker> patch = tree->findChild(QDRiffPacker::fourCC("mpat"));
    ASSERT_TRUE(patch);
    EXPECT_EQ(patch->findChild(QDRiffPacker::fourCC("data"))->getDataLength(), 0);
    EXPECT_TRUE(patch->findChild(QDRiffPacker::fourCC("pcom")));
    EXPECT_TRUE(patch->findChild(QDRiffPacker::fourCC("meta")));
}

} // namespace quendra::test
