/*
 * Binds the patch editor to a renderer of the engine and keeps its sliders, buttons, metadata pane
 * and port meters in step with it. Binding builds a slider for each patch parameter that has a
 * control. Engine changes reach those sliders through a queue of control ids that is drained on
 * the message thread, while slider moves go straight to the engine. Patch changes arrive as posted
 * commands that refresh the pane, sliders, labels and meters in turn. Undo steps left open by a
 * gesture are closed before undo, redo, clearing the history or a change of binding. The atomic
 * gate decides whether callbacks and commands may act.
 */
#include "QDPatchEditorComponent.h"

#include "QDAppPersistentProps.h"
#include "QDCommandIds.h"
#include "QDInterfaceLibGlobals.h"
#include "QDLookAndFeel.h"
#include "QDPatchAccessorProxy.h"
#include "QDPatchEditChangeLayoutMemo.h"
#include "QDPatchEditChangeNodeParamMemo.h"
#include "QDPatchEditChangePatchMemo.h"
#include "QDPatchLayoutRiff.h"
#include "QDRenderEngine.h"
#include "QDRendererManager.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

namespace quendra {

namespace {

constexpr const char* kShowHelpKey = "show_help_buttons";
// The scale editor takes at most eight characters out of digits and the point. With no minus sign
// in the set, a negative scale cannot be typed.
constexpr int kScaleEditorCharacters = 8;
constexpr const char* kScaleEditorCharacterSet = "0.123456789";
constexpr int kSliderWidth = 16;
constexpr int kSliderHeight = 80;
constexpr float kLabelFontHeight = 10.5f;
// In radians, about -67 degrees. JUCE's y axis points down, so a negative angle turns the text
// counterclockwise and the names rise to the right of their sliders.
constexpr float kLabelAngle = -1.1765f;

bool showsHelpButtons(QDAppPersistentProps* settings) { return settings != nullptr && settings->getBool(kShowHelpKey); }

} // namespace

QDPatchEditorComponent::QDPatchEditorComponent(QDAppPersistentProps* settings)
    : QDPatchDisplayComponent(settings),
      settings_(settings),
      undoManager_(new QDTransactionManager()),
      metadataPane_(settings)
{
    undoManager_->setMaxDepth(kUndoDepth);

    scaleEditor_.setInputRestrictions(kScaleEditorCharacters, kScaleEditorCharacterSet);
    scaleEditor_.addListener(this);
    addAndMakeVisible(scaleEditor_);
    // The scale editor and the control map box are visible children without area, so they show
    // nothing until they are given bounds.
    scaleEditor_.setBounds({});
    controlMapBox_.addListener(this);
    addAndMakeVisible(controlMapBox_);
    controlMapBox_.setBounds({});

    metadataPane_.setMetaData(getMetaData());
    metadataPane_.setChangeCallback(&QDPatchEditorComponent::metadataPaneCallback, this);
    // The false keeps ownership here, since the pane is a member. It is declared before the
    // viewport and so outlives it during destruction.
    metadataViewport_.setViewedComponent(&metadataPane_, false);
    addAndMakeVisible(metadataViewport_);

    infoButton_.setTooltip("Show Patch Metadata");
    infoButton_.setClickingTogglesState(true);
    infoButton_.addListener(this);
    addAndMakeVisible(infoButton_);
    helpButton_.setTooltip("Context Help");
    helpButton_.addListener(this);
    addChildComponent(helpButton_);
    // The button was added as a hidden child, so the setting alone decides. Null settings count as
    // no help buttons.
    helpButton_.setVisible(showsHelpButtons(settings_));
    playButton_.setTooltip("Play/Stop Audio");
    playButton_.setToggleState(false, juce::dontSendNotification);
    playButton_.setClickingTogglesState(true);
    playButton_.addListener(this);
    addAndMakeVisible(playButton_);
    parametersButton_.setTooltip("Show parameters and controls");
    parametersButton_.setToggleState(false, juce::dontSendNotification);
    parametersButton_.setClickingTogglesState(true);
    parametersButton_.addListener(this);
    addAndMakeVisible(parametersButton_);
    addChildComponent(lockAlert_);

    postCommandMessage(QDCommandIds::colorsChanged);
    metadataPane_.postCommandMessage(QDCommandIds::colorsChanged);
    metadataViewport_.postCommandMessage(QDCommandIds::colorsChanged);
}

QDPatchEditorComponent::~QDPatchEditorComponent()
{
    // Unbinding comes first, while the undo manager, meters and sliders still exist: it closes an
    // open transaction and takes the callbacks off the engine. Deleting the meters earlier would
    // leave the audio thread with dangling pointers.
    setRenderer(nullptr, 0);
    removeSliders();
    for (int32_t i = 0; i < meters_.size(); ++i)
        delete meters_.itemAt(i);
    meters_.clear();
    pendingLayoutMemo_.release();
    pendingPatchMemo_.release();
    pendingParameterMemo_.release();
    inputTarget_.release();
    undoManager_.release();
}

// Binding.

void QDPatchEditorComponent::setRenderer(QDRenderEngine* engine, int64_t rendererId)
{
    QDRenderEngine* bound = getEngine();
    if (bound != nullptr) {
        // Closing a layout step packs the current layout, so it has to happen before the base
        // class lets go of the renderer.
        closeOpenTransaction();
        releaseHeldNotes();
        // The ids recorded at binding are the ones whose registration succeeded, so exactly those
        // are removed. This comes before the gate is lowered, so the wait below is for callbacks
        // already under way.
        for (int32_t i = 0; i < listenedControls_.size(); ++i)
            bound->removeControlValueListener(listenedControls_.itemAt(i),
                                              &QDPatchEditorComponent::controlValueCallback, this);
        listenedControls_.clear();
        // Takes back the one that binding added. With one callback inside, the gate goes from 2 to
        // 1 here, and the loop below waits until that callback's own decrement brings it to 0.
        if (gate_.load(std::memory_order_acquire) > 0)
            gate_.fetch_sub(1, std::memory_order_acq_rel);
        while (gate_.load(std::memory_order_acquire) > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(kGuardWaitMs));
        // The meters are registered under the current engine and renderer id, so they must go
        // before the base class is unbound. The call inside hidePortMeters then finds the flag
        // cleared and does nothing.
        unregisterPortMeters();
        hidePortMeters();
    }
    QDPatchDisplayComponent::setRenderer(nullptr, 0);
    // Unbinding alone leaves the slider objects in place; they are deleted at the next binding or
    // in the destructor. The gate stays at 0 on this path.
    if (engine == nullptr || rendererId == 0)
        return;

    // A second binding replaces the sliders of the first.
    removeSliders();
    QDPatchDisplayComponent::setRenderer(engine, rendererId);
    controlMapBox_.clear(juce::dontSendNotification);
    int32_t count = 0;
    if (engine->getPatchParameterCount(rendererId, &count) == QD_OK) {
        // JUCE reserves item id 0 for "nothing selected", so parameter i gets id i + 1: three
        // parameters take the ids 1, 2 and 3. kUnmappedId stands for no parameter.
        controlMapBox_.addItem("unmapped", kUnmappedId);
        for (int32_t i = 0; i < count; ++i)
            controlMapBox_.addItem("param " + juce::String(i), i + 1);
        controlMapBox_.setSelectedId(kUnmappedId, juce::sendNotificationAsync);
    } else {
        juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, "Internal Error",
                                               "A synchronization error seems to have occurred.  Oops.  Please try "
                                               "again.");
    }
    const int32_t parameters = engine->getRendererManager()->getPatchParameterCount(rendererId);
    for (int32_t i = 0; i < parameters; ++i) {
        unsigned short controlId = 0;
        bool used = false;
        // A parameter without a control gets no slider, so slider positions and parameter indices
        // can drift apart. If parameter 1 of 0, 1 and 2 has none, sliders 0 and 1 belong to
        // parameters 0 and 2, which is what sliderParameters_ records.
        if (engine->getPatchParameterControl(rendererId, i, &controlId, &used) != QD_OK || controlId == 0)
            continue;
        auto* slider = new QDSlider("VAR");
        slider->setSliderStyle(juce::Slider::LinearVertical);
        slider->setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
        slider->setRange(0.0, 1.0, 0.0001);
        slider->addListener(this);
        slider->setHoverText(juce::String(i));
        // Shown with the parameters button, like every later slider.
        addChildComponent(slider);
        slider->setVisible(parametersButton_.getToggleState());
        sliders_.append(slider);
        sliderParameters_.append(i);
        // Parameters may share a control id. The lookup keeps the first slider under that id
        // instead of replacing it with a later one.
        juce::Component* present = nullptr;
        if (!sliderMap_.lookup(controlId, present))
            sliderMap_.insert(controlId, slider);
        if (engine->addControlValueListener(controlId, &QDPatchEditorComponent::controlValueCallback, this) == QD_OK)
            listenedControls_.append(controlId);
        slider->setEnabled(used);
        double value = 0.0;
        engine->getControlValue(controlId, &value);
        // This set notifies, unlike the later refreshes: sliderValueChanged runs afterwards from
        // the message loop, not in the middle of this setup.
        slider->setValue(value, juce::sendNotificationAsync);
    }
    // Raised last, when the sliders and their map are complete. A control callback that comes in
    // during the setup lifts the gate from 0 to 1 and queues nothing; the values were already read
    // directly above.
    gate_.fetch_add(1, std::memory_order_acq_rel);
    resized();
}

// The three containers are emptied together because sliders_ and sliderParameters_ are parallel
// and sliderMap_ holds raw pointers to the same sliders. Leaving one filled would give wrong
// indices or dangling pointers.
void QDPatchEditorComponent::removeSliders()
{
    for (int32_t i = 0; i < sliders_.size(); ++i) {
        QDSlider* slider = sliders_.itemAt(i);
        slider->removeListener(this);
        removeChildComponent(slider);
        delete slider;
    }
    sliders_.clear();
    sliderParameters_.clear();
    sliderMap_ = QDMap<unsigned short, juce::Component*>();
}

// Answers null both for an id that is not in the map and for a mapped component that is not a
// QDSlider.
QDSlider* QDPatchEditorComponent::findSliderForControl(unsigned short controlId) const
{
    juce::Component* component = nullptr;
    return sliderMap_.lookup(controlId, component) ? dynamic_cast<QDSlider*>(component) : nullptr;
}

// Control values and sliders.

void QDPatchEditorComponent::controlValueCallback(void* user, unsigned short controlId, uint64_t, uint64_t)
{
    if (user == nullptr)
        return;
    auto* editor = static_cast<QDPatchEditorComponent*>(user);
    // While bound the gate rests at 1, so this increment gives 2 or more and the id is queued. At
    // 0 it gives 1 and the id is dropped. The decrement at the end runs either way, as unbinding
    // waits for it.
    if (editor->gate_.fetch_add(1, std::memory_order_acq_rel) + 1 > 1) {
        {
            // The inner scope releases the lock before the message is posted, so the engine's
            // thread holds it just for the insertion.
            const std::lock_guard<QDLocker> hold(editor->editorLock_);
            editor->changedControls_.prepend(controlId);
        }
        editor->postCommandMessage(QDCommandIds::controlValuesChanged);
    }
    editor->gate_.fetch_sub(1, std::memory_order_acq_rel);
}

// The queue carries ids, not values. Each value is read from the engine here, so an id queued
// twice simply gets the current value twice and the order of the queue does not matter. One call
// drains everything, and messages posted for the same ids then find the queue empty.
void QDPatchEditorComponent::applyChangedControls()
{
    QDRenderEngine* engine = getEngine();
    const std::lock_guard<QDLocker> hold(editorLock_);
    unsigned short controlId = 0;
    while (changedControls_.takeFirst(controlId)) {
        juce::Component* component = nullptr;
        // Unknown ids, and any id when no engine is bound, are still taken off the queue; the loop
        // ends when it is empty.
        if (engine == nullptr || !sliderMap_.lookup(controlId, component) || component == nullptr)
            continue;
        double value = 0.0;
        if (!engine->getControlManager()->isValidControlValueId(controlId))
            continue;
        engine->getControlValue(controlId, &value);
        // No notification is sent, because sliderValueChanged would write the value straight back
        // to the engine.
        if (auto* slider = dynamic_cast<juce::Slider*>(component))
            slider->setValue(value, juce::dontSendNotification);
        else if (auto* button = dynamic_cast<juce::Button*>(component))
            button->setToggleState(value > 0.5, juce::dontSendNotification);
    }
}

// The map runs from control id to component, so the id is found by walking the entries and
// comparing pointers.
void QDPatchEditorComponent::sliderValueChanged(juce::Slider* slider)
{
    QDRenderEngine* engine = getEngine();
    if (engine == nullptr)
        return;
    for (const auto& entry : sliderMap_)
        if (entry.second == slider)
            engine->setControlValue(entry.first, slider->getValue());
}

void QDPatchEditorComponent::refreshParameterSliders()
{
    QDRenderEngine* engine = getEngine();
    if (engine == nullptr)
        return;
    const int64_t id = getRendererId();
    // The renderer's existence is tested first, and isLayerFilled is asked only about an id the
    // manager knows.
    const bool loaded =
        engine->getRendererManager()->hasRenderer(id) && engine->getRendererManager()->isLayerFilled(id, 0);
    for (int32_t s = 0; s < sliders_.size(); ++s) {
        unsigned short controlId = 0;
        bool used = false;
        if (engine->getPatchParameterControl(id, sliderParameters_.itemAt(s), &controlId, &used) != QD_OK
            || controlId == 0)
            continue;
        QDSlider* slider = sliders_.itemAt(s);
        double value = 0.0;
        if (engine->getControlValue(controlId, &value) == QD_OK)
            slider->setValue(value, juce::dontSendNotification);
        // A slider works only when layer 0 is filled and the patch uses its parameter.
        // drawParameterLabels skips disabled sliders, so this state also decides which names are
        // drawn.
        slider->setEnabled(loaded && used);
    }
}

// Renders the parameter names into labelImage_, one slanted text per enabled slider. The old image
// is dropped first, so each early return leaves no label image at all. The view's lock is held
// throughout because the accessor and the name pointers it hands out are read here.
void QDPatchEditorComponent::drawParameterLabels()
{
    const std::lock_guard<QDLocker> hold(getLock());
    labelImage_ = juce::Image();
    const QDPatchAccessorProxy* accessor = getAccessor();
    if (accessor == nullptr || !parametersButton_.getToggleState() || labelArea_.isEmpty())
        return;
    // The extra width and height leave room for the slanted text. For a label area of 63 by 80 the
    // image is 263 by 120, and the baseline starts at y = 108.
    labelImage_ = juce::Image(juce::Image::ARGB, labelArea_.getWidth() + 200,
                              static_cast<int>(1.5 * labelArea_.getHeight()), true);
    juce::Graphics g(labelImage_);
    g.setFont(kLabelFontHeight);
    const juce::Colour edge = findColour(QDLookAndFeel::highlightEdgeColorId);
    const juce::Colour background = findColour(QDLookAndFeel::patchEditorBackgroundColorId);
    for (int32_t s = 0; s < sliders_.size(); ++s) {
        QDSlider* slider = sliders_.itemAt(s);
        if (!slider->isEnabled())
            continue;
        const char* text = nullptr;
        int32_t length = 0;
        if (accessor->getPatchParameterName(sliderParameters_.itemAt(s), &text, &length) != QD_OK || text == nullptr)
            continue;
        // Slider positions are relative to the editor, so the label area's origin is subtracted. A
        // slider 15 wide at the left edge of the area starts its text at x = 7.
        const auto x = static_cast<float>(slider->getX() - labelArea_.getX() + slider->getWidth() / 2);
        const auto y = static_cast<float>(labelImage_.getHeight() - 12);
        g.saveState();
        g.addTransform(juce::AffineTransform::rotation(kLabelAngle, x, y));
        // A copy one pixel right and down in a contrasting tone goes first, as a shadow under the
        // text.
        g.setColour(background.contrasting(0.2f));
        g.drawSingleLineText(juce::String::fromUTF8(text, length), static_cast<int>(x) + 1, static_cast<int>(y) + 1);
        g.setColour(edge);
        g.drawSingleLineText(juce::String::fromUTF8(text, length), static_cast<int>(x), static_cast<int>(y));
        g.restoreState();
    }
}

// Returns a position in sliders_, not a parameter index; sliderParameters_ translates it. Right
// and bottom edges are excluded, and because resized places sliders 15 wide at steps of 16, the
// column between two of them answers -1.
int QDPatchEditorComponent::findParameterSliderAt(double x, double y)
{
    for (int32_t s = 0; s < sliders_.size(); ++s) {
        const juce::Rectangle<int> b = sliders_.itemAt(s)->getBounds();
        if (x >= b.getX() && x < b.getRight() && y >= b.getY() && y < b.getBottom())
            return s;
    }
    return -1;
}

// Snapshots.

QDSmartPtr<QDRiffPacker> QDPatchEditorComponent::createPatchRiff()
{
    juce::HeapBlock<uint8_t> bytes;
    int32_t size = 0;
    if (QDRenderEngine* engine = getEngine()) {
        if (engine->getPatchDataSize(getRendererId(), &size) == QD_OK && size > 0) {
            bytes.calloc(static_cast<size_t>(size));
            // A failed save drops the buffer, so the snapshot is written without patch data
            // instead of with partly filled bytes.
            if (engine->savePatchData(getRendererId(), bytes.get(), size) != QD_OK)
                size = 0;
        } else {
            size = 0;
        }
    }
    return QDPatchLayoutRiff::writeSnapshot(size > 0 ? bytes.get() : nullptr, size, createLayoutRiff(),
                                            createMetaDataRiff());
}

// The block is sized from the tree before packing. If packing fails the caller gets an empty
// block, so size 0 is the sign of failure.
juce::MemoryBlock QDPatchEditorComponent::getPatchBlock()
{
    const QDSmartPtr<QDRiffPacker> tree = createPatchRiff();
    juce::MemoryBlock block(static_cast<size_t>(tree->getPackedSize()), true);
    if (!tree->pack(block.getData(), true))
        block.reset();
    return block;
}

QDSmartPtr<QDRiffPacker> QDPatchEditorComponent::createMetaDataRiff() const
{
    QDSmartPtr<QDRiffPacker> chunk;
    getMetaDataRiff(chunk);
    return chunk;
}

void QDPatchEditorComponent::setMetaDataRiff(const QDSmartPtr<QDRiffPacker>& chunk)
{
    QDPatchDisplayComponent::setMetaDataRiff(chunk);
    refreshMetadataPane();
}

// The selection and metadata of the old patch go before the base class loads the new one, and the
// pane is filled again afterwards from what the load left.
void QDPatchEditorComponent::loadPatchSnapshot(const void* bytes, int64_t size)
{
    clearSelection();
    clearMetaData();
    QDPatchDisplayComponent::loadPatchSnapshot(bytes, size);
    refreshMetadataPane();
}

void QDPatchEditorComponent::clearMetaData()
{
    QDPatchDisplayComponent::clearMetaData();
    refreshMetadataPane();
}

void QDPatchEditorComponent::refreshMetadataPane()
{
    metadataPane_.setMetaData(getMetaData());
    metadataPane_.updateLockState();
    if (metadataViewport_.isVisible())
        metadataPane_.fitToViewport(metadataViewport_, metadataViewport_.getWidth());
}

void QDPatchEditorComponent::metadataPaneCallback(void* user)
{
    if (user != nullptr)
        static_cast<QDPatchEditorComponent*>(user)->postCommandMessage(QDCommandIds::repaintView);
}

void QDPatchEditorComponent::handlePatchChanged()
{
    QDPatchDisplayComponent::handlePatchChanged();
    QDRenderEngine* engine = getEngine();
    if (engine == nullptr || !engine->getRendererManager()->hasRenderer(getRendererId()))
        return;
    // With layer 0 empty there is no patch to describe, so the stored metadata is cleared too and
    // not just the pane.
    if (engine->getRendererManager()->isLayerFilled(getRendererId(), 0))
        refreshMetadataPane();
    else
        clearMetaData();
}

// Undo.

void QDPatchEditorComponent::clearUndoHistory()
{
    // An open step is first closed into the history so that it is cleared with the rest. Left
    // open, it would be added to the emptied history later.
    closeOpenTransaction();
    undoManager_->setCleanState();
    undoManager_->clearHistory();
}

bool QDPatchEditorComponent::isUndoClean() const { return undoManager_->isClean(); }

void QDPatchEditorComponent::undo()
{
    // A hover text names what was under the pointer before the step; it goes with the step.
    hideHoverText();
    // A drag still under way becomes a finished step here, before canUndo is asked, so the undo
    // can take back that very drag.
    closeOpenTransaction();
    if (undoManager_->canUndo())
        undoManager_->undo();
}

void QDPatchEditorComponent::redo()
{
    hideHoverText();
    closeOpenTransaction();
    if (undoManager_->canRedo())
        undoManager_->redo();
}

// A route being dragged counts as a gesture although it holds no transaction open; a pending patch
// memo does not count.
bool QDPatchEditorComponent::isGestureOpen() const
{
    return static_cast<bool>(pendingLayoutMemo_) || static_cast<bool>(pendingParameterMemo_)
        || routeDrag_.sourceId != 0;
}

// Layout and parameter steps are finished and keep what was changed so far, while a patch step is
// cancelled. Each branch tests its own memo, so a call with nothing open does nothing.
void QDPatchEditorComponent::closeOpenTransaction()
{
    if (pendingLayoutMemo_)
        finishLayoutStep();
    if (pendingParameterMemo_)
        finishParameterStep();
    if (pendingPatchMemo_)
        cancelPatchStep();
}

void QDPatchEditorComponent::finishLayoutStep()
{
    if (!pendingLayoutMemo_)
        return;
    // The layout after the move is recorded before the memo is handed over, and the memo is added
    // before the transaction ends, so that it belongs to this step.
    pendingLayoutMemo_->setAfterLayout(createLayoutRiff());
    undoManager_->addMemo(pendingLayoutMemo_);
    undoManager_->endTransaction();
    pendingLayoutMemo_.release();
    moveArmed_ = false;
}

void QDPatchEditorComponent::finishParameterStep()
{
    if (!pendingParameterMemo_)
        return;
    undoManager_->addMemo(pendingParameterMemo_);
    undoManager_->endTransaction();
    pendingParameterMemo_.release();
}

// Layout, look and buttons.

void QDPatchEditorComponent::resized()
{
    QDPatchDisplayComponent::resized();
    const int w = getWidth();
    const int h = getHeight();
    if (w > 400 && h > 300) {
        metadataViewport_.setBounds(2, h / 2, w / 2, h / 2 - 2);
        // Sized from its content at this size, not from the height it had at a larger one.
        metadataPane_.fitToViewport(metadataViewport_, metadataViewport_.getWidth());
        parametersButton_.setBounds(w - 60, h - 28, 25, 25);
        parametersButton_.toFront(false);
        const int n = sliders_.size();
        // The sliders fill the space left of the parameters button. At 800 by 600 with four
        // sliders the button is at x = 740, x0 is 740 - 64 = 676, and the sliders stand at 676,
        // 692, 708 and 724 with their top at 517.
        const int x0 = parametersButton_.getX() - kSliderWidth * n;
        labelArea_ = {x0, h - 83, 0, 0};
        for (int i = 0; i < n; ++i) {
            const juce::Rectangle<int> b(x0 + kSliderWidth * i, h - 83, 15, kSliderHeight);
            sliders_.itemAt(i)->setBounds(b);
            // The area starts empty and takes the first slider's bounds, then grows by union.
            // Without sliders it stays empty, which makes drawParameterLabels stop early.
            labelArea_ = labelArea_.isEmpty() ? b : labelArea_.getUnion(b);
        }
    } else {
        // Too small for the pane: it is hidden and the info button is switched off silently, so
        // both agree. Because this happens here, a click on the info button in a small window is
        // undone by the resized call in buttonClicked.
        metadataViewport_.setVisible(false);
        infoButton_.setToggleState(false, juce::dontSendNotification);
    }
    // The button sits just above the open pane or at the bottom edge: for a height of 600, y is
    // 273 or 573.
    const int infoY = metadataViewport_.isVisible() ? h / 2 - 27 : h - 27;
    infoButton_.setBounds(2, infoY, 33, 25);
    helpButton_.setBounds(w - 20, 2, 18, 18);
    playButton_.setBounds(w - 28, h - 28, 25, 25);
    playButton_.toFront(false);
    layoutPortMeters();
}

void QDPatchEditorComponent::lookAndFeelChanged()
{
    const juce::Colour background = findColour(QDLookAndFeel::patchEditorBackgroundColorId);
    const juce::Colour foreground = findColour(QDLookAndFeel::patchEditorForegroundColorId);
    const juce::Colour sliderForeground = findColour(QDLookAndFeel::sliderForegroundColorId);
    const juce::Colour knob = findColour(QDLookAndFeel::sliderKnobColorId);
    const juce::Colour button = findColour(QDLookAndFeel::buttonColorId);
    const juce::Colour accent = findColour(QDLookAndFeel::buttonAccentColorId);
    metadataPane_.setColours(background, foreground);
    metadataViewport_.getVerticalScrollBar().setColour(juce::ScrollBar::backgroundColourId, knob);
    metadataViewport_.getVerticalScrollBar().setColour(juce::ScrollBar::thumbColourId, sliderForeground);
    QDInterfaceLibGlobals* globals = QDInterfaceLibGlobals::getInstance();
    const auto icon = [&](int index, int side) {
        // A side of 0 keeps the image's own size. An invalid image is passed on without scaling.
        juce::Image image = QDLookAndFeel::tintImage(globals->getImage(index), button, accent);
        if (side > 0 && image.isValid())
            image = image.rescaled(side, side);
        return image;
    };
    // JUCE draws the "down" image while the button is pressed and also while it is toggled on,
    // which is how play turns to stop and the info icon from closed to open.
    const auto setImages = [](juce::ImageButton& target, const juce::Image& normal, const juce::Image& down) {
        target.setImages(false, false, true, normal, 1.0f, {}, normal, 0.8f, {}, down, 1.0f, {});
    };
    setImages(infoButton_, icon(kInfoClosedImage, 0), icon(kInfoOpenImage, 0));
    setImages(helpButton_, icon(kHelpImage, 0), icon(kHelpImage, 0));
    setImages(playButton_, icon(kPlayImage, 25), icon(kStopImage, 25));
    setImages(parametersButton_, icon(kParametersImage, 25), icon(kParametersImage, 25));
    // The label image has the old colours painted into it, so it must be drawn again.
    drawParameterLabels();
    QDPatchDisplayComponent::lookAndFeelChanged();
}

void QDPatchEditorComponent::setPlayButtonVisible(bool visible) { playButton_.setVisible(visible); }

void QDPatchEditorComponent::updatePlayButton()
{
    QDRenderEngine* engine = getEngine();
    int32_t count = 0;
    if (engine != nullptr)
        engine->getPlayingVoiceCount(getRendererId(), &count);
    // The toggle follows the number of playing voices rather than the last click. With no engine
    // the count stays 0 and the button shows play.
    playButton_.setToggleState(count > 0, juce::dontSendNotification);
}

void QDPatchEditorComponent::togglePlaying()
{
    QDRenderEngine* engine = getEngine();
    if (engine == nullptr)
        return;
    // The engine's voice count decides, not the button, whose toggle state has already flipped by
    // the time the click is reported.
    int32_t count = 0;
    engine->getPlayingVoiceCount(getRendererId(), &count);
    if (count > 0)
        engine->stopPlaying(getRendererId());
    else
        engine->startPlaying(getRendererId());
}

void QDPatchEditorComponent::buttonClicked(juce::Button* button)
{
    if (button == &infoButton_) {
        metadataViewport_.setVisible(infoButton_.getToggleState());
        metadataPane_.setVisible(infoButton_.getToggleState());
        // The info button's position depends on whether the pane is visible, so the layout follows
        // the change of visibility.
        resized();
    } else if (button == &helpButton_) {
        QDInterfaceLibGlobals::getInstance()->showHelpPage("QDPatchEditorComponent");
    } else if (button == &playButton_) {
        togglePlaying();
    } else if (button == &parametersButton_) {
        for (int32_t s = 0; s < sliders_.size(); ++s)
            sliders_.itemAt(s)->setVisible(parametersButton_.getToggleState());
        if (parametersButton_.getToggleState())
            drawParameterLabels();
        postCommandMessage(QDCommandIds::repaintView);
    }
}

void QDPatchEditorComponent::handleCommandMessage(int commandId)
{
    // While unbound the increment gives just 1 and the command is dropped, including those meant
    // for the base class. During a command the raised gate also counts as a callback inside.
    if (gate_.fetch_add(1, std::memory_order_acq_rel) + 1 > 1) {
        switch (commandId) {
        case QDCommandIds::patchChanged:
            clearPatchChangePosted();
            updateParameterPanels();
            handlePatchChanged();
            refreshMetadataPane();
            // The sliders come before the labels, since the labels read each slider's enabled
            // state set here.
            refreshParameterSliders();
            drawParameterLabels();
            layoutPortMeters();
            break;
        case QDCommandIds::controlValuesChanged:
            applyChangedControls();
            break;
        case QDCommandIds::voiceActivityChanged:
            updatePlayButton();
            break;
        case QDCommandIds::toggleContextHelp:
            helpButton_.setVisible(showsHelpButtons(settings_));
            metadataPane_.postCommandMessage(QDCommandIds::toggleContextHelp);
            QDPatchDisplayComponent::handleCommandMessage(commandId);
            break;
        case QDCommandIds::relayoutPanels:
            metadataPane_.fitToViewport(metadataViewport_, metadataViewport_.getWidth());
            break;
        default:
            QDPatchDisplayComponent::handleCommandMessage(commandId);
            break;
        }
    }
    gate_.fetch_sub(1, std::memory_order_acq_rel);
}

// Port meters.

void QDPatchEditorComponent::portMeterCallback(void* user, int64_t, uint64_t levelAddress, uint64_t)
{
    if (user == nullptr || levelAddress == 0)
        return;
    double level = 0.0;
    // The engine passes the address of a double as an integer. The level is copied out at once,
    // and user is the meter itself, not the editor.
    std::memcpy(&level, reinterpret_cast<const void*>(levelAddress), sizeof level);
    static_cast<QDSignalMeterComponent*>(user)->pushLevel(level);
}

void QDPatchEditorComponent::unregisterPortMeters()
{
    QDRenderEngine* engine = getEngine();
    // The flag makes repeated calls harmless. It is set once at least one registration succeeds,
    // and then the whole pool is gone through, as which meters succeeded is not recorded.
    if (!metersRegistered_ || engine == nullptr)
        return;
    for (int32_t i = 0; i < meters_.size(); ++i)
        engine->removeOperatorPortMeters(getRendererId(), &QDPatchEditorComponent::portMeterCallback,
                                         meters_.itemAt(i));
    metersRegistered_ = false;
}

// Meters are kept as a pool and not deleted. They are unregistered first, so the zero pushed below
// is not followed by a late level from the audio thread, and a reused meter starts from zero.
void QDPatchEditorComponent::hidePortMeters()
{
    unregisterPortMeters();
    for (int32_t i = 0; i < meters_.size(); ++i) {
        QDSignalMeterComponent* meter = meters_.itemAt(i);
        meter->setTimerState(1);
        meter->setVisible(false);
        meter->pushLevel(0.0);
    }
    metersInUse_ = 0;
}

// Clears the marks on the nodes as well as the meters on screen; with the marks left, the next
// layoutPortMeters would bring the meters back.
void QDPatchEditorComponent::removeAllPortMeters()
{
    {
        const std::lock_guard<QDLocker> hold(getLock());
        for (int32_t i = 0; i < objects_.size(); ++i)
            if (const auto node = dynamicCast<QDNetEditUiNode>(objects_.itemAt(i)))
                node->clearPortMeters();
    }
    hidePortMeters();
}

// Rebuilds the meters from scratch: hides and unregisters the old ones, collects the boxes of the
// marked ports under the view's lock, then places and registers meters after releasing it. No
// engine registration is made with the view's lock held.
void QDPatchEditorComponent::layoutPortMeters()
{
    hidePortMeters();
    QDRenderEngine* engine = getEngine();
    if (engine == nullptr || !isVisible())
        return;
    const QD3Point s = pixelScale();
    const double zoom = getZoom();
    const QD3Point c = getCentre();
    struct Placement {
        int64_t operatorId;
        int32_t kind, port;
        juce::Rectangle<int> box;
    };
    std::vector<Placement> placements;
    {
        const std::lock_guard<QDLocker> hold(getLock());
        for (int32_t i = 0; i < objects_.size(); ++i) {
            const auto node = dynamicCast<QDNetEditUiNode>(objects_.itemAt(i));
            if (!node)
                continue;
            for (const int32_t kind : {QDNetEditUiNode::kInputPort, QDNetEditUiNode::kOutputPort}) {
                const int32_t n = node->getPortCount(kind);
                for (int32_t port = 0; port < n; ++port) {
                    if (!node->hasPortMeter(kind, port))
                        continue;
                    const QD3Point p = node->getPosition();
                    const QD3Point size = node->getSize();
                    // The box is a square that fits both the port's row and an eighth of the
                    // node's width. The division by n is sound because this loop runs only when n
                    // is at least 1.
                    const auto a = static_cast<int>(s.y * size.y / n);
                    const auto b = static_cast<int>(s.x * size.x / 8.0);
                    const int side = std::min(a, b);
                    // Scale 50, zoom 4, centre 0 and a 4 by 2 node at 0 with two ports: a is 50, b
                    // and side are 25. Port 1 gets y = 200 + 12 = 212; as an input it gets x = 275
                    // - 18 = 257, as an output x = 100 + 18 = 118.
                    const int y =
                        static_cast<int>(s.y * (p.y - size.y / 2.0 + port * size.y / n - c.y + zoom)) + (a - side) / 2;
                    const int x = kind == QDNetEditUiNode::kInputPort
                        ? static_cast<int>(s.x * (p.x + 0.375 * size.x - c.x + zoom))
                            + static_cast<int>(-0.75 * s.x * size.x / 8.0)
                        : static_cast<int>(s.x * (p.x - size.x / 2.0 - c.x + zoom)) + static_cast<int>(0.75 * b);
                    placements.push_back({node->getOperatorId(), kind, port, {x, y, side, side}});
                }
            }
        }
    }
    for (const Placement& placement : placements) {
        QDSignalMeterComponent* meter = nullptr;
        // Pool meters are reused in order, and a new one is made when they run out, so the pool
        // grows to the largest number shown at once.
        if (metersInUse_ < meters_.size()) {
            meter = meters_.itemAt(metersInUse_);
        } else {
            meter = new QDSignalMeterComponent(kMeterIntervalMs, QDSignalMeterComponent::colourLamp, 0.95, 0.0,
                                               QDFRange(0.0, 1.5), 0.8);
            addAndMakeVisible(meter);
            meters_.append(meter);
        }
        ++metersInUse_;
        meter->setBounds(placement.box);
        meter->setVisible(true);
        meter->setTimerState(0);
        if (engine->addOperatorPortMeter(getRendererId(), placement.operatorId, placement.kind, placement.port,
                                         &QDPatchEditorComponent::portMeterCallback, meter)
            == QD_OK)
            metersRegistered_ = true;
    }
}

// A hidden editor takes its meters off the engine and lets go of held piano notes. Showing it
// again lays the meters out anew from the marks on the nodes.
void QDPatchEditorComponent::visibilityChanged()
{
    if (!isVisible()) {
        hidePortMeters();
        releaseHeldNotes();
    } else {
        layoutPortMeters();
    }
}

// Geometry helpers.

QD3Point QDPatchEditorComponent::pixelScale() const { return getPixelScale(getLocalBounds()); }

juce::Rectangle<int> QDPatchEditorComponent::pixelBox(const QDNetEditUiObject& object) const
{
    return getObjectScreenBounds(getLocalBounds(), object);
}

// Grows an area by 0.6 units sideways and 0.375 units up and down on each side. At a scale of 50
// by 40 that is 30 and 15 pixels, so (100, 100, 40, 20) becomes (70, 85, 100, 50). Sizes are held
// at 0 or above.
juce::Rectangle<int> QDPatchEditorComponent::widened(juce::Rectangle<int> area) const
{
    const QD3Point s = pixelScale();
    const auto mx = static_cast<int>(0.6 * s.x);
    const auto my = static_cast<int>(0.375 * s.y);
    return {area.getX() - mx, area.getY() - my, std::max(0, area.getWidth() + 2 * mx),
            std::max(0, area.getHeight() + 2 * my)};
}

} // namespace quendra
