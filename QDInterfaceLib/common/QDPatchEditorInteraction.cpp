// Mouse, keys, the computer-keyboard piano, drops, menus and the input editors of
// QDPatchEditorComponent.
#include "QDCommandIds.h"
#include "QDGenericPropertiesComponent.h"
#include "QDLookAndFeel.h"
#include "QDOkCancelComponent.h"
#include "QDPatchAccessorProxy.h"
#include "QDPatchEditChangeLayoutMemo.h"
#include "QDPatchEditorComponent.h"
#include "QDRenderEngine.h"
#include "QDRendererManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace quendra {

namespace {

// The piano letters, offsets 0 to 14 from the octave's C.
constexpr const char* kPianoLetters = "awsedftgyhujkol";
constexpr double kPianoVelocity = 1.0;

// The type is the operator type index that addNode takes, not the row's position. The order of the
// table is the order of the menu.
struct InsertItem {
    int type;
    const char* text;
};

constexpr InsertItem kInsertItems[] = {
    {7, "Output"},
    {12, "Input"},
    {6, "Oscillator"},
    {3, "Constant"},
    {10, "Sum"},
    {8, "Product"},
    {15, "Biquad Filter"},
    {5, "Midi Input"},
    {4, "Delay"},
    {9, "Signal Shaper"},
    {13, "Envelope Follower"},
    {18, "Noise Source"},
    {16, "Exponential Pulse"},
    {14, "Pitch Tracker"},
    {17, "Sampler"},
    {2, "ADSR Envelope"},
    {11, "Wire"},
    {19, "Tweaker"},
    {20, "Value Sequence"},
    {21, "Time Sequence"},
    {22, "Sample Hold"},
    {23, "Pulse Width Modulator"},
    {24, "Signal Router"},
    {25, "Sound Color"},
    {26, "Gate"},
    {27, "Smoother"},
};
// Menu ids of the insert items are this base plus the type, so Oscillator has id 1006 and
// showMainMenu subtracts the base again. The base must stay above the fixed ids 1 to 9 of that
// menu.
constexpr int kInsertBase = 1000;

// Compares the key code instead of the typed character, since a letter typed with Ctrl often
// arrives as a control character. Command counts like Ctrl, while Shift or Alt rules the key out.
bool onlyCtrl(const juce::KeyPress& key, char letter)
{
    const juce::ModifierKeys mods = key.getModifiers();
    const bool ctrlOnly = (mods.isCtrlDown() || mods.isCommandDown()) && !mods.isShiftDown() && !mods.isAltDown();
    return ctrlOnly && juce::CharacterFunctions::toLowerCase(static_cast<juce::juce_wchar>(key.getKeyCode())) == letter;
}

} // namespace

// Overrides of the view.

void QDPatchEditorComponent::rebuildFromLayout(const QDSmartPtr<QDRiffPacker>& layout)
{
    // The selection refers to objects that the rebuild replaces, so it is emptied first and
    // gathered again from the new list.
    clearSelection();
    QDPatchDisplayComponent::rebuildFromLayout(layout);
    const std::lock_guard<QDLocker> hold(getLock());
    // Collects the objects that leave the rebuild with their selected flag set, so list and flags
    // agree again. The index test keeps an object from being listed twice.
    for (int32_t i = 0; i < objects_.size(); ++i)
        if (objects_.itemAt(i)->isSelected() && selection_.indexOf(objects_.itemAt(i)) < 0)
            selection_.append(objects_.itemAt(i));
}

void QDPatchEditorComponent::setZoom(double zoom)
{
    QDPatchDisplayComponent::setZoom(zoom);
    // A rebuild on the engine's event thread sets the zoom too; the meters (components) follow there
    // when the patch-change message arrives.
    if (juce::MessageManager::existsAndIsCurrentThread())
        layoutPortMeters();
}

// Ties a panel to the undo machinery: once the base class has shown it, its changes go through
// parameterPanelCallback to changeNodeParameter with this node's operator id. The index is a
// position in the object list, and a route there is ignored.
void QDPatchEditorComponent::showParameterPanel(const QDPatchAccessorProxy* accessor, int32_t index)
{
    QDPatchDisplayComponent::showParameterPanel(accessor, index);
    const QDSmartPtr<QDNetEditUiNode> node = dynamicCast<QDNetEditUiNode>(getObject(index));
    if (!node)
        return;
    if (auto* panel = dynamic_cast<QDGenericPropertiesComponent*>(getParameterPanel(node->getOperatorId())))
        panel->setChangeCallback(&QDPatchEditorComponent::parameterPanelCallback, this, node->getOperatorId());
}

// Mouse.

void QDPatchEditorComponent::showLockMessage()
{
    // Centres the message at half the width and a quarter of the height. A view of 800 by 400
    // gives x 200, y 150, width 400 and height 100.
    const float w = static_cast<float>(getWidth()), h = static_cast<float>(getHeight());
    lockAlert_.setBounds(static_cast<int>(w * 0.25f), static_cast<int>(h * 0.375f), static_cast<int>(w * 0.5f),
                         static_cast<int>(h * 0.25f));
    lockAlert_.showMessage(kLockMessage, juce::Colour(0xFFFF0000), kLockMessageMs);
}

// Decides which gesture a press begins; mouseDrag and mouseUp then act on the flags set here. The
// zoom handle is tested ahead of the lock, so a locked patch can still be zoomed, while other
// presses on it only bring up the message.
void QDPatchEditorComponent::mouseDown(const juce::MouseEvent& event)
{
    lastMouse_ = event.position.toDouble();
    updateParameterPanels();
    if (isInZoomHandle(event)) {
        QDPatchDisplayComponent::mouseDown(event);
        return;
    }
    if (isPatchLocked()) {
        showLockMessage();
        return;
    }
    // A press while a gesture is somehow still open ends it first.
    closeOpenTransaction();
    const juce::Point<float> down = event.getMouseDownPosition().toFloat();
    // The press point stays fixed for the whole gesture, as the corner of the selection band and
    // the place of a plain click. lastMouse_ in contrast moves on with each drag event.
    pressPoint_ = {juce::roundToInt(down.x), juce::roundToInt(down.y)};
    const juce::ModifierKeys mods = event.mods;
    const double x = event.position.x, y = event.position.y;
    if (mods.isLeftButtonDown()) {
        const int32_t hit = findObjectAtScreen(pressPoint_.x, pressPoint_.y, 0.0);
        QDSmartPtr<QDNetEditUiNode> node;
        {
            // The hit may be a route or nothing at all; the cast then leaves the node null, and
            // the press selects a band or pans.
            const std::lock_guard<QDLocker> hold(getLock());
            node = dynamicCast<QDNetEditUiNode>(getObject(hit));
        }
        if (node) {
            const QD3Point v = screenToModel(
                getLocalBounds(), {static_cast<double>(pressPoint_.x), static_cast<double>(pressPoint_.y), 0.0});
            int32_t kind = 0, port = -1;
            const bool onPort = node->hitTestPort(v, kind, port);
            if (onPort && kind == QDNetEditUiNode::kOutputPort) {
                // A point this far outside the view serves to select nothing, so a route drag
                // starts with no selection.
                selectAt(32767, 32767, false);
                routeDrag_.sourceId = node->getOperatorId();
                routeDrag_.port = port;
                routeDrag_.kind = QDNetEditUiNode::kOutputPort;
                routeDrag_.press = routeDrag_.current = {x, y};
                lineArea_ = {static_cast<int>(x), static_cast<int>(y), 1, 1};
            }
            if (mods.isShiftDown()) {
                // Shift changes the selection at once. The move stays disarmed, so mouseUp does
                // not apply the same click a second time.
                selectAt(pressPoint_.x, pressPoint_.y, true);
                moveArmed_ = false;
                movedArea_ = getSelectionScreenBounds();
            } else {
                // Pressing a node that is already selected keeps the whole selection, which lets a
                // group be dragged by one of its nodes. A press on a port leaves the selection
                // alone here.
                if (!onPort && !node->isSelected())
                    selectAt(pressPoint_.x, pressPoint_.y, false);
                postCommandMessage(QDCommandIds::repaintView);
                hidePortMeters();
                // This only arms the move: the undo step opens with the first drag event, so a
                // plain click records none. It is also set after a press on an output port, but
                // mouseDrag and mouseUp look at the route drag first.
                moveArmed_ = true;
            }
        } else if (mods.isShiftDown()) {
            // The band starts as a single pixel at the press point, and mouseDrag stretches it
            // from there.
            bandActive_ = true;
            band_ = previousBand_ = {pressPoint_.x, pressPoint_.y, 1, 1};
            selectAt(pressPoint_.x, pressPoint_.y, true);
        } else {
            panning_ = true;
        }
        return;
    }
    if (!mods.isRightButtonDown())
        return;
    // Parameter sliders are tested before the patch objects, so a slider lying over a node gets
    // the click.
    if (const int slider = findParameterSliderAt(x, y); slider >= 0) {
        showParameterMenu(slider, static_cast<int>(x), static_cast<int>(y));
        return;
    }
    const int32_t hit = findObjectAtScreen(pressPoint_.x, pressPoint_.y, 0.0);
    QDSmartPtr<QDNetEditUiNode> node;
    {
        const std::lock_guard<QDLocker> hold(getLock());
        node = dynamicCast<QDNetEditUiNode>(getObject(hit));
    }
    if (node) {
        const QD3Point v = screenToModel(getLocalBounds(),
                                         {static_cast<double>(pressPoint_.x), static_cast<double>(pressPoint_.y), 0.0});
        int32_t kind = 0, port = -1;
        // With Ctrl or Command a port of either kind offers the signal meter. A plain right click
        // opens a menu only on an input port; on an output port it shows nothing.
        if (node->hitTestPort(v, kind, port)) {
            if (mods.isCtrlDown() || mods.isCommandDown())
                showPortMeterMenu(node, kind, port);
            else if (kind == QDNetEditUiNode::kInputPort)
                showInputMenu(node, port, pressPoint_.x, pressPoint_.y);
            return;
        }
        showNodeMenu(node);
        return;
    }
    if (mods.isCtrlDown() || mods.isCommandDown())
        showMetersMenu();
    else
        showMainMenu(pressPoint_.x, pressPoint_.y);
}

// At most one gesture is served per event, in the order route, band, move, pan. The order matters
// because a press on an output port arms the move as well.
void QDPatchEditorComponent::mouseDrag(const juce::MouseEvent& event)
{
    QDPatchDisplayComponent::mouseDrag(event);
    if (isPatchLocked() || isZoomDragging())
        return;
    const double x = event.position.x, y = event.position.y;
    const juce::Point<int> at{static_cast<int>(x), static_cast<int>(y)};
    // Taking the smaller and larger coordinates makes the band work in any direction: a press at
    // (50, 80) dragged to (20, 100) gives left 20, top 80, right 50 and bottom 100.
    const juce::Rectangle<int> d =
        juce::Rectangle<int>::leftTopRightBottom(std::min(pressPoint_.x, at.x), std::min(pressPoint_.y, at.y),
                                                 std::max(pressPoint_.x, at.x), std::max(pressPoint_.y, at.y));
    const QD3Point s = pixelScale();
    if (routeDrag_.sourceId != 0) {
        routeDrag_.current = {x, y};
        const juce::Rectangle<int> a =
            juce::Rectangle<int>(static_cast<int>(routeDrag_.press.x), static_cast<int>(routeDrag_.press.y), 1, 1)
                .getUnion({at.x, at.y, 1, 1});
        // Covers the area of the previous line along with the new one, otherwise the old line
        // would stay on screen.
        repaint(widened(a.getUnion(lineArea_)));
        lineArea_ = a;
    } else if (bandActive_) {
        const juce::Rectangle<int> k = selectInBand(d, event.mods.isShiftDown());
        repaint(k.getUnion(d).getUnion(previousBand_));
        previousBand_ = band_;
        band_ = d;
    } else if (moveArmed_) {
        // The first drag event opens the step, and the layout is taken before any node has moved.
        // Later events find the memo and only move the nodes, so the whole drag is one undo step.
        if (!pendingLayoutMemo_) {
            const QDSmartPtr<QDRiffPacker> before = createLayoutRiff();
            undoManager_->beginTransaction(QDSmartPtr<QDString>(new QDString("drag items")));
            pendingLayoutMemo_ =
                QDSmartPtr<QDPatchEditChangeLayoutMemo>(new QDPatchEditChangeLayoutMemo(this, true, {}, before));
        }
        // Converts the pixels moved since the last event to model units: with 100 pixels per unit,
        // 25 pixels become 0.25. Since each event adds its own part, lastMouse_ must be updated at
        // the end of every drag event that gets this far.
        const double dx = (x - lastMouse_.x) / s.x, dy = (y - lastMouse_.y) / s.y;
        {
            const std::lock_guard<QDLocker> hold(getLock());
            for (int32_t i = 0; i < selection_.size(); ++i) {
                // Routes in the selection are skipped. They have no position to drag and follow
                // their nodes when the routes are laid out below.
                const auto node = dynamicCast<QDNetEditUiNode>(selection_.itemAt(i));
                if (!node)
                    continue;
                const QD3Point p = node->getPosition();
                node->setPosition({p.x + dx, p.y + dy, p.z});
            }
        }
        requestRouteLayout();
        layoutRoutes();
        const juce::Rectangle<int> r = getSelectionScreenBounds();
        repaint(widened(r.getUnion(movedArea_)));
        movedArea_ = r;
    } else if (panning_) {
        // The centre moves against the pointer, so the patch appears to follow the mouse.
        moveCentreBy((lastMouse_.x - x) / s.x, (lastMouse_.y - y) / s.y, 0.0);
    }
    lastMouse_ = {x, y};
}

void QDPatchEditorComponent::mouseUp(const juce::MouseEvent& event)
{
    QDPatchDisplayComponent::mouseUp(event);
    const double x = event.position.x, y = event.position.y;
    if (routeDrag_.sourceId != 0) {
        const int64_t source = routeDrag_.sourceId;
        const int32_t sourcePort = routeDrag_.port;
        // Cleared before the route is added, since the source and port have been copied and the
        // drag is over however the edit turns out.
        routeDrag_.sourceId = 0;
        const int32_t hit = findObjectAtScreen(x, y, 0.0);
        QDSmartPtr<QDNetEditUiNode> node;
        {
            const std::lock_guard<QDLocker> hold(getLock());
            node = dynamicCast<QDNetEditUiNode>(getObject(hit));
        }
        int32_t kind = 0, port = -1;
        // A route is made only when the button is released over a port that is not an output.
        // Released anywhere else, the drag ends without an edit.
        if (node && node->hitTestPort(screenToModel(getLocalBounds(), {x, y, 0.0}), kind, port)
            && kind != QDNetEditUiNode::kOutputPort)
            addRoute(source, sourcePort, node->getOperatorId(), port);
        repaint();
    } else if (bandActive_) {
        repaint(band_);
        bandActive_ = false;
    } else if (moveArmed_) {
        // A pending memo means that nodes were moved: the step is finished and the parent told
        // that the patch changed. Without one the press was a plain click, so the selection is
        // made at the press point.
        if (pendingLayoutMemo_) {
            finishLayoutStep();
            if (juce::Component* parent = getParentComponent())
                parent->postCommandMessage(QDCommandIds::patchChanged);
        } else {
            selectAt(pressPoint_.x, pressPoint_.y, event.mods.isShiftDown());
        }
    }
    // All gesture flags are dropped whichever branch ran, so the next drag cannot continue an old
    // gesture. The port meters, which a press on a node had hidden, are then laid out again.
    routeDrag_.sourceId = 0;
    bandActive_ = false;
    moveArmed_ = false;
    panning_ = false;
    layoutPortMeters();
}

void QDPatchEditorComponent::mouseDoubleClick(const juce::MouseEvent& event)
{
    QDPatchDisplayComponent::mouseDoubleClick(event);
}

// Keys and the piano.

bool QDPatchEditorComponent::keyPressed(const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    const juce::ModifierKeys mods = key.getModifiers();
    // These keys are taken out before the piano sees them. Ctrl+Z must undo, while z alone shifts
    // the octave down.
    const bool editKey = code == juce::KeyPress::deleteKey || onlyCtrl(key, 'x') || onlyCtrl(key, 'v')
        || onlyCtrl(key, 'z') || onlyCtrl(key, 'r') || onlyCtrl(key, 'c');
    if (editKey) {
        // Edit keys wait for a drag or a panel gesture to end; a locked patch refuses them.
        if (!isGestureOpen() && !isPatchLocked()) {
            if (code == juce::KeyPress::deleteKey)
                deleteSelection();
            else if (onlyCtrl(key, 'c'))
                copySelection();
            else if (onlyCtrl(key, 'x'))
                cutSelection();
            else if (onlyCtrl(key, 'v'))
                pasteSelection(-1.0, -1.0, -1.0);
            else if (onlyCtrl(key, 'z'))
                undo();
            else if (onlyCtrl(key, 'r'))
                redo();
        } else if (isPatchLocked()) {
            // Only the lock is explained to the user. A key refused because of an open gesture
            // does nothing, yet it still counts as handled.
            showLockMessage();
        }
        updateParameterPanels();
        return true;
    }
    if (code == juce::KeyPress::escapeKey) {
        // Hides both input editors without applying them and drops the selection.
        scaleEditor_.setVisible(false);
        controlMapBox_.setVisible(false);
        clearSelection();
        postCommandMessage(QDCommandIds::repaintView);
        updateParameterPanels();
        return true;
    }
    if (code == juce::KeyPress::spaceKey) {
        // Without a visible play button the space key is left unhandled, so a parent component may
        // use it. With a modifier it is taken but does not toggle playing.
        if (!playButton_.isVisible())
            return false;
        if (!mods.isShiftDown() && !mods.isCtrlDown() && !mods.isAltDown() && !mods.isCommandDown())
            togglePlaying();
        updateParameterPanels();
        return true;
    }
    // Ctrl, Command and Alt keep a key away from the piano; Shift does not. What is left counts as
    // handled whether or not it plays a note.
    if (!mods.isCtrlDown() && !mods.isCommandDown() && !mods.isAltDown())
        playPianoKey(key);
    return true;
}

// Uses the typed character where there is one and the key code otherwise, in lower case, so Shift
// and Caps Lock make no difference.
bool QDPatchEditorComponent::playPianoKey(const juce::KeyPress& key)
{
    const auto letter = static_cast<char>(juce::CharacterFunctions::toLowerCase(
        key.getTextCharacter() != 0 ? key.getTextCharacter() : static_cast<juce::juce_wchar>(key.getKeyCode())));
    if (letter == 'z') {
        // The octave is held between 0 and kMaxOctave. It affects only notes started afterwards,
        // since a held note is stored with its number.
        octave_ = std::max(0, octave_ - 1);
        return true;
    }
    if (letter == 'x') {
        octave_ = std::min(kMaxOctave, octave_ + 1);
        return true;
    }
    // A zero letter is excluded because strchr would find the string's terminator and give offset
    // 15, which belongs to no key.
    const char* found = letter != 0 ? std::strchr(kPianoLetters, letter) : nullptr;
    QDRenderEngine* engine = getEngine();
    if (found == nullptr || engine == nullptr)
        return false;
    // The letter's position is its distance from C in semitones: in octave 5, h is at position 9
    // and plays 5 * 12 + 9 = 69.
    const int note = octave_ * 12 + static_cast<int>(found - kPianoLetters);
    // The key code finds the key again on release, and the note number makes sure that the note
    // that was started is the one stopped, even if the octave has changed since.
    const std::pair<int, int> held{key.getKeyCode(), note};
    if (heldNotes_.count(held) > 0)
        return true; // key repeat
    // Only a note the engine accepted is remembered, so no note-off is sent for one that never
    // started.
    if (engine->noteOnAllRenderers(note, kPianoVelocity) == QD_OK)
        heldNotes_.insert(held);
    return true;
}

// Compares the held notes with the keyboard's present state, because this callback does not say
// which key changed. Notes whose key is up are stopped and forgotten, even when there is no engine
// left to tell.
bool QDPatchEditorComponent::keyStateChanged(bool isKeyDown)
{
    juce::ignoreUnused(isKeyDown);
    QDRenderEngine* engine = getEngine();
    for (auto it = heldNotes_.begin(); it != heldNotes_.end();) {
        if (juce::KeyPress::isKeyCurrentlyDown(it->first)) {
            ++it;
            continue;
        }
        if (engine != nullptr)
            engine->noteOffAllRenderers(it->second);
        // erase returns the following element, so the loop must not advance the iterator itself.
        it = heldNotes_.erase(it);
    }
    return false;
}

void QDPatchEditorComponent::releaseHeldNotes()
{
    if (QDRenderEngine* engine = getEngine())
        for (const auto& held : heldNotes_)
            engine->noteOffAllRenderers(held.second);
    heldNotes_.clear();
}

// Once the focus is gone, key releases no longer reach this component, and the held notes would go
// on sounding.
void QDPatchEditorComponent::focusLost(FocusChangeType cause)
{
    juce::ignoreUnused(cause);
    releaseHeldNotes();
}

// Drops.

bool QDPatchEditorComponent::isInterestedInDragSource(const SourceDetails& details)
{
    return details.description.toString() == kPaletteDescription;
}

void QDPatchEditorComponent::itemDropped(const SourceDetails& details)
{
    // Palette items carry their operator type index in their component properties.
    juce::Component* source = details.sourceComponent.get();
    if (source == nullptr || !source->getProperties().contains("operator_type"))
        return;
    // The range test keeps a type the editor does not know from reaching addNode. The drop
    // position is local to this component, as screenToModel expects.
    const int type = source->getProperties()["operator_type"];
    if (type >= QDNetEditUiNode::kFirstType && type <= QDNetEditUiNode::kLastType)
        addNode(type, details.localPosition.x, details.localPosition.y, 0.0);
}

// Input editors.

void QDPatchEditorComponent::showInputScaleEditor(int x, int y, const QDSmartPtr<QDNetEditUiNode>& node, int32_t port)
{
    // The caller must have set inputTarget_ and its port already, because applyInputScale takes
    // the target from there and not from these arguments.
    scaleEditor_.setBounds(x, y, 60, 20);
    scaleEditor_.setVisible(true);
    // A scale of 1 is shown when the accessor cannot supply one.
    double scale = 1.0;
    {
        const std::lock_guard<QDLocker> hold(getLock());
        if (const QDPatchAccessorProxy* accessor = getAccessor(); accessor != nullptr && node)
            accessor->getInputScale(node->getOperatorId(), port, &scale);
    }
    // The text has 4 decimals and is what applyInputScale reads back, so a scale of 1/3 is applied
    // as 0.3333. Setting it sends no notification, since nothing has been edited yet.
    scaleEditor_.setText(juce::String(scale, 4), juce::dontSendNotification);
    scaleEditor_.grabKeyboardFocus();
}

// Shows which patch parameter drives the input. As with the scale field, showInputMenu sets the
// target first, because the choice arrives later through comboBoxChanged.
void QDPatchEditorComponent::showInputControlMapEditor(int x, int y, const QDSmartPtr<QDNetEditUiNode>& node,
                                                       int32_t port)
{
    controlMapBox_.setBounds(x, y, 70, 20);
    controlMapBox_.setVisible(true);
    int32_t index = -1;
    {
        const std::lock_guard<QDLocker> hold(getLock());
        if (const QDPatchAccessorProxy* accessor = getAccessor(); accessor != nullptr && node)
            if (accessor->getInputControlIndex(node->getOperatorId(), port, &index) != QD_OK)
                index = -1;
    }
    int32_t count = 0;
    if (QDRenderEngine* engine = getEngine())
        engine->getPatchParameterCount(getRendererId(), &count);
    // An index of -1 becomes id 0, an empty selection. An index beyond the list, such as 5 with 3
    // parameters, selects the unmapped item and notifies, so comboBoxChanged then writes the
    // removed mapping to the patch.
    if (index < count)
        controlMapBox_.setSelectedId(index + 1, juce::dontSendNotification);
    else
        controlMapBox_.setSelectedId(kUnmappedId, juce::sendNotificationAsync);
}

void QDPatchEditorComponent::textEditorReturnKeyPressed(juce::TextEditor& editor)
{
    if (&editor == &scaleEditor_)
        applyInputScale();
}

// Closes the editors without applying the text. The field is hidden first of all, so a focus loss
// that follows finds it invisible and applies nothing.
void QDPatchEditorComponent::textEditorEscapeKeyPressed(juce::TextEditor& editor)
{
    if (&editor == &scaleEditor_) {
        scaleEditor_.setVisible(false);
        controlMapBox_.setVisible(false);
    }
}

// Leaving the field by a click elsewhere applies the value, like Return. The visibility and target
// tests stop this when the field is closing by itself after Return or Escape.
void QDPatchEditorComponent::textEditorFocusLost(juce::TextEditor& editor)
{
    if (&editor == &scaleEditor_ && scaleEditor_.isVisible() && inputTarget_)
        applyInputScale();
}

void QDPatchEditorComponent::comboBoxChanged(juce::ComboBox* box)
{
    if (box == &controlMapBox_)
        applyInputControlMap();
}

// Painting.

void QDPatchEditorComponent::paint(juce::Graphics& g)
{
    // The view is painted first, so the drag line or the band lies on top of it. The lock is taken
    // afterwards for the editor's own drawing.
    QDPatchDisplayComponent::paint(g);
    const std::lock_guard<QDLocker> hold(getLock());
    const juce::Colour background = findColour(QDLookAndFeel::patchEditorBackgroundColorId);
    if (routeDrag_.sourceId != 0) {
        g.setColour(background.contrasting());
        g.drawLine(static_cast<float>(routeDrag_.press.x), static_cast<float>(routeDrag_.press.y),
                   static_cast<float>(routeDrag_.current.x), static_cast<float>(routeDrag_.current.y), 1.0f);
    } else if (bandActive_) {
        const juce::Colour colour = findColour(QDLookAndFeel::userSelectionColorId);
        g.setColour(colour.withAlpha(0.25f));
        g.fillRect(band_);
        g.setColour(colour.withAlpha(0.8f));
        g.drawRect(band_, 2);
    }
    // The image ends 10 pixels below the top of the label area: with the area at (100, 40) and an
    // image 30 high, it is drawn at (98, 20) and reaches down to 50.
    if (parametersButton_.getToggleState() && labelImage_.isValid())
        g.drawImageAt(labelImage_, labelArea_.getX() - 2, labelArea_.getY() - labelImage_.getHeight() + 10);
}

// Menus.

void QDPatchEditorComponent::showParameterMenu(int sliderIndex, int x, int y)
{
    if (sliderIndex < 0 || sliderIndex >= sliders_.size())
        return;
    // A slider's position need not equal its parameter index, so the index is looked up here and
    // used for the calls below. It is read before the menu opens.
    const int32_t index = sliderParameters_.itemAt(sliderIndex);
    juce::PopupMenu menu;
    menu.addItem(1, "Consolidate mapped parameters");
    menu.addItem(2, "Remove all mappings");
    menu.addItem(3, "Set parameter name and description",
                 sliders_.itemAt(sliderIndex)->isEnabled() && !isPatchLocked());
    switch (menu.show()) {
    case 1:
        consolidateParameters();
        break;
    case 2:
        unmapParameter(index);
        break;
    case 3:
        showParameterInfoDialog(index, x, y);
        break;
    default:
        break;
    }
}

void QDPatchEditorComponent::showParameterInfoDialog(int32_t index, int x, int y)
{
    juce::String name, description;
    {
        // The texts are pointers into the accessor's data, so they are copied into strings before
        // the lock is released. A text that cannot be read leaves its field empty.
        const std::lock_guard<QDLocker> hold(getLock());
        if (const QDPatchAccessorProxy* accessor = getAccessor()) {
            const char* text = nullptr;
            int32_t length = 0;
            if (accessor->getPatchParameterName(index, &text, &length) == QD_OK && text != nullptr)
                name = juce::String::fromUTF8(text, length);
            if (accessor->getPatchParameterDescription(index, &text, &length) == QD_OK && text != nullptr)
                description = juce::String::fromUTF8(text, length);
        }
    }
    QDGenericPropertiesComponent sheet(settings_);
    sheet.setDescription({});
    sheet.addTextInputter("Label (18 char)", 18, 1, name);
    sheet.addTextInputter("Description (128 char)", 128, 10, description);
    sheet.setLookAndFeel(&getLookAndFeel());
    QDOkCancelComponent frame("Cancel", "", "Apply");
    frame.setContentComponent(&sheet);
    frame.setBounds(x, y, 350, 320);
    juce::DialogWindow::LaunchOptions options;
    // The frame and its sheet live on the stack, so the dialog must not own them. runModal returns
    // only after the dialog has closed, which keeps both alive while they are in use.
    options.content.setNonOwned(&frame);
    options.dialogTitle = "Set Patch Parameter Info";
    options.componentToCentreAround = getParentComponent();
    options.escapeKeyTriggersCloseButton = true;
    options.resizable = false;
    const int result = options.runModal();
    // The sheet gives up the borrowed look-and-feel before it is destroyed.
    sheet.setLookAndFeel(nullptr);
    // Only result 2 writes the texts, as one undo step; any other way of closing the dialog leaves
    // the patch as it was.
    if (result == 2)
        setParameterText(index, sheet.getTextValue(0), sheet.getTextValue(1));
}

// Offers either adding or removing, depending on whether the port has a meter. Meters belong to
// the view, so no undo step is made here.
void QDPatchEditorComponent::showPortMeterMenu(const QDSmartPtr<QDNetEditUiNode>& node, int32_t kind, int32_t port)
{
    juce::PopupMenu menu;
    const bool has = node->hasPortMeter(kind, port);
    if (has)
        menu.addItem(2, "remove signal meter");
    else
        menu.addItem(1, "add signal meter");
    // The menu runs before the lock is taken, because show waits for the user and would otherwise
    // keep other threads out all that time.
    const int chosen = menu.show();
    if (chosen == 0)
        return;
    {
        const std::lock_guard<QDLocker> hold(getLock());
        node->setPortMeter(kind, port, chosen == 1);
    }
    layoutPortMeters();
}

// Selects the route into the input while the menu is open, which both marks it on screen and
// prepares it for deletion.
void QDPatchEditorComponent::showInputMenu(const QDSmartPtr<QDNetEditUiNode>& node, int32_t port, int x, int y)
{
    selectAt(-1, -1, false);
    postCommandMessage(QDCommandIds::repaintView);
    {
        const std::lock_guard<QDLocker> hold(getLock());
        int64_t source = 0;
        int32_t sourcePort = -1;
        const QDPatchAccessorProxy* accessor = getAccessor();
        if (accessor != nullptr && accessor->getInputSource(node->getOperatorId(), port, &source, &sourcePort) == QD_OK
            && source != 0) {
            if (const auto route = findRouteInto(node->getOperatorId(), port)) {
                // The flag and the list entry are set together, because deleteSelection walks the
                // list and skips objects without the flag.
                route->setSelected(true);
                selection_.append(route);
            }
        }
    }
    postCommandMessage(QDCommandIds::repaintView);
    juce::PopupMenu menu;
    menu.addItem(1, "set input scalar");
    menu.addItem(2, "set input parameter map");
    menu.addItem(3, "delete connection");
    switch (menu.show()) {
    case 1:
        // Stored before the editor is shown, since the apply methods find their target only in
        // these members.
        inputTarget_ = node;
        inputTargetPort_ = port;
        showInputScaleEditor(x, y, node, port);
        break;
    case 2:
        inputTarget_ = node;
        inputTargetPort_ = port;
        showInputControlMapEditor(x, y, node, port);
        break;
    case 3:
        // Works on the selection made above, which was emptied beforehand, so no other object is
        // deleted with the connection.
        deleteSelection();
        break;
    default:
        break;
    }
    // The route was selected only for the duration of the menu.
    clearSelection();
}

void QDPatchEditorComponent::showNodeMenu(const QDSmartPtr<QDNetEditUiNode>& node)
{
    // Whether the operator can take another input is asked before the menu opens. If that cannot
    // be found out, the item stays disabled.
    bool canAdd = false;
    {
        const std::lock_guard<QDLocker> hold(getLock());
        if (const QDPatchAccessorProxy* accessor = getAccessor())
            if (accessor->canAddInput(node->getOperatorId(), &canAdd) != QD_OK)
                canAdd = false;
    }
    juce::PopupMenu menu;
    menu.addItem(1, "Add Input", canAdd);
    if (menu.show() == 1)
        addInput(node);
}

void QDPatchEditorComponent::showMetersMenu()
{
    juce::PopupMenu menu;
    menu.addItem(1, "remove all port meters");
    if (menu.show() == 1)
        removeAllPortMeters();
}

void QDPatchEditorComponent::showMainMenu(int x, int y)
{
    // The availability of the items is fixed at this point, before the menu is shown.
    const bool selected = selection_.size() > 0;
    juce::PopupMenu insert;
    for (const InsertItem& item : kInsertItems)
        insert.addItem(kInsertBase + item.type, item.text);
    juce::PopupMenu menu;
    menu.addItem(1, "cut", selected);
    menu.addItem(2, "copy", selected);
    menu.addItem(3, "paste", !isPatchLocked());
    menu.addItem(4, "delete", selected);
    menu.addSeparator();
    menu.addSubMenu("Insert module", insert);
    menu.addSeparator();
    menu.addItem(5, "undo", undoManager_->canUndo());
    menu.addItem(6, "redo", undoManager_->canRedo());
    menu.addSeparator();
    menu.addItem(7, "clear selection", selected);
    menu.addSeparator();
    menu.addItem(8, "auto-arrange");
    menu.addSeparator();
    menu.addItem(9, "Set patch centered");
    const int chosen = menu.show();
    switch (chosen) {
    case 1:
        cutSelection();
        break;
    case 2:
        copySelection();
        break;
    case 3:
        // The menu pastes at the clicked point, whereas the keyboard shortcut passes -1 for each
        // coordinate.
        pasteSelection(x, y, 0.0);
        break;
    case 4:
        deleteSelection();
        break;
    case 5:
        undo();
        break;
    case 6:
        redo();
        break;
    case 7:
        // A point outside the view selects nothing, which clears the selection.
        selectAt(-1, -1, false);
        postCommandMessage(QDCommandIds::repaintView);
        break;
    case 8:
        autoArrange();
        break;
    case 9:
        centrePatch();
        break;
    default:
        // Ids from the submenu arrive here: 1006 gives type 6. A dismissed menu returns 0, fails
        // the range test and does nothing.
        if (chosen >= kInsertBase + QDNetEditUiNode::kFirstType && chosen <= kInsertBase + QDNetEditUiNode::kLastType)
            addNode(chosen - kInsertBase, x, y, 0.0);
        break;
    }
}

} // namespace quendra
