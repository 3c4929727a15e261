/*
 * Presents one engine renderer as a strip with controls, level meters and a picture or live view,
 * plus a patch editor in its own window. Binding registers listeners; those for controls, patches
 * and voices only record what changed and post a command, and handleCommandMessage then reads the
 * engine again on the message thread. Patch files and bank slots go through loadPatchRiff, which
 * hands layout and metadata to the editor before the engine gets the patch; the outcome arrives
 * later through a shared link that can outlive the strip. Destruction closes that link, then the
 * callback guard, before it unbinds.
 */
#include "QDRendererDisplayComponent.h"

#include "QDAppPersistentProps.h"
#include "QDCommandIds.h"
#include "QDException.h"
#include "QDGenericPropertiesComponent.h"
#include "QDImageRiff.h"
#include "QDInterfaceLibGlobals.h"
#include "QDLookAndFeel.h"
#include "QDOkCancelComponent.h"
#include "QDPLLWaveformDisplay.h"
#include "QDPatchAccessorProxy.h"
#include "QDPlatformServices.h"
#include "QDRenderEngine.h"
#include "QDRendererManager.h"
#include "QDRendererStripFile.h"
#include "QDSafeFileWriter.h"
#include "QDSpectrogram3d.h"
#include "QDSpectrogramDisplay.h"
#include "QDSpectrumDisplay.h"
#include "QDStrangeAttractor.h"
#include "QDTreeChooser.h"
#include "QDWaveformDisplay.h"

#include <chrono>
#include <thread>

namespace quendra {

namespace {

constexpr float kCorner = 10.0f;
constexpr uint32_t kCloseNormalArgb = 0xffc80000;
constexpr uint32_t kCloseOverArgb = 0xffff0000;
constexpr uint32_t kCloseDownArgb = 0xff000000;
constexpr uint32_t kBypassArgb = 0xffff0000;
constexpr int kLockIconImage = 43;
constexpr int kStaticLogoImage = 6;
constexpr int kNoMetadataImage = 41;
// Passed to QDSafeFileWriter with the target path by both kinds of save, patch files and MIDI
// maps.
constexpr const char* kTempSuffix = ".saving";

// One row per image button. The constructor creates the buttons in row order, and resized and
// lookAndFeelChanged use the row number to index ownedButtons_, so nothing else may be put into
// that vector ahead of or between them.
struct ButtonSpec {
    const char* name;
    const char* tooltip;
    bool toggles;
    // Bounds in strip pixels. The strip has a fixed size, so these need no scaling.
    int x, y, w, h;
    // Image numbers for the normal and the switched-on state. A button without a second picture
    // repeats the same number, and a missing on picture falls back to the normal one in
    // lookAndFeelChanged.
    int icon, onIcon;
};

// The image buttons; HELP sits at the right edge and is placed in resized.
constexpr ButtonSpec kButtons[] = {
    {"PLAY", "Play/Stop patch", true, 142, 26, 47, 47, 7, 8},
    {"LOAD", "Load Patch from File", false, 186, 5, 44, 42, 9, 9},
    {"UNLOAD", "Unload Patch", false, 165, 70, 39, 23, 10, 10},
    {"SAVE", "Save Patch to File", false, 186, 50, 44, 42, 11, 11},
    {"MENU", "Options Menu", false, 144, 75, 18, 18, 12, 12},
    {"RESET", "Reset Renderer", false, 140, 7, 18, 18, 23, 23},
    {"MUTE IN", "Mute Renderer Input", true, 159, 7, 18, 18, 28, 32},
    {"MUTE OUT", "Mute Renderer Output", true, 178, 7, 18, 18, 30, 34},
    {"HELP", "Context Help", false, 0, 3, 15, 14, 22, 22},
};

// Decodes as UTF-8 explicitly, because juce::String's plain constructor from char pointers expects
// ASCII and would garble other characters.
juce::String fromQDString(const QDString& text) { return juce::String::fromUTF8(text.getText()); }

} // namespace

// The strip pointer is cleared (under the mutex) by the strip's destructor before anything else; a
// completion that finds it still set posts to the strip while the destructor waits on the mutex.
struct QDRendererDisplayComponent::LoadLink {
    // Counts links, not tickets: a strip with two loads on their way still counts once. A link
    // whose strip is gone stays in the count until its last ticket is deleted. Relaxed order is
    // enough, since no other data is published through this number.
    static std::atomic<int32_t> liveCount;
    LoadLink() { liveCount.fetch_add(1, std::memory_order_relaxed); }
    ~LoadLink() { liveCount.fetch_sub(1, std::memory_order_relaxed); }
    LoadLink(const LoadLink&) = delete;
    LoadLink& operator=(const LoadLink&) = delete;

    // Guards the strip pointer. A completion holds it from the null test until its message is
    // posted, so the strip can't go away between the two.
    std::mutex mutex;
    QDRendererDisplayComponent* strip = nullptr;
    // The renderer whose results are wanted, 0 while unbound. A result that names another renderer
    // is dropped, so a load begun before the strip was detached can't change what it shows.
    std::atomic<int64_t> rendererId{0};
    // Marks an empty slot. No status the engine reports may have this value, or applyLoadResult
    // would take the result for an empty slot and ignore it.
    static constexpr int32_t kNoStatus = 0;
    // A slot for one result: a later status overwrites an earlier one not yet read, and
    // applyLoadResult empties it as it reads. The message itself carries no status.
    std::atomic<int32_t> status{kNoStatus};
};

std::atomic<int32_t> QDRendererDisplayComponent::LoadLink::liveCount{0};

int32_t QDRendererDisplayComponent::getLiveLoadLinkCount()
{
    return LoadLink::liveCount.load(std::memory_order_relaxed);
}

// Leaves the strip unbound; attachRenderer connects it to an engine. The settings may be null and
// the bank manager empty, and the code that uses them tests for that. The buttons, the volume
// slider and the meters exist from here on, while parameter sliders are made in bind, when the
// renderer's parameters are known.
QDRendererDisplayComponent::QDRendererDisplayComponent(QDAppPersistentProps* settings, bool parameterEditing,
                                                       QDSmartPtr<QDBankFileManager> bankManager)
    : settings_(settings),
      bankManager_(std::move(bankManager)),
      parameterEditing_(parameterEditing),
      closeButton_("close", juce::Colour(kCloseNormalArgb), juce::Colour(kCloseOverArgb), juce::Colour(kCloseDownArgb)),
      leftMeter_(100, QDSignalMeterComponent::pictureBar, 1.0, 0.9, QDFRange(0.0, 1.4), 0.9),
      rightMeter_(100, QDSignalMeterComponent::pictureBar, 1.0, 0.9, QDFRange(0.0, 1.4), 0.9),
      loadLink_(std::make_shared<LoadLink>())
{
    // Needs no lock here, because no ticket has been given out yet and so no other thread can hold
    // the link.
    loadLink_->strip = this;
    setName("Renderer");
    // JUCE doesn't draw what lies behind an opaque component, so paint has to cover the whole
    // area; it starts with a fillAll for that reason.
    setOpaque(true);
    for (const ButtonSpec& spec : kButtons) {
        QDImageButton* button = addImageButton(spec.name, spec.tooltip, spec.toggles);
        const juce::String name(spec.name);
        // The member pointers are matched by name, so a renamed row must be renamed here too. A
        // name that matches none of the tests ends up as the help button.
        if (name == "PLAY")
            playButton_ = button;
        else if (name == "LOAD")
            loadButton_ = button;
        else if (name == "UNLOAD")
            unloadButton_ = button;
        else if (name == "SAVE")
            saveButton_ = button;
        else if (name == "MENU")
            menuButton_ = button;
        else if (name == "RESET")
            resetButton_ = button;
        else if (name == "MUTE IN")
            muteInButton_ = button;
        else if (name == "MUTE OUT")
            muteOutButton_ = button;
        else
            helpButton_ = button;
    }
    // Both stay off until there is a patch to act on; refreshPatchInfo and restoreStripState
    // switch them with the loaded state.
    unloadButton_->setEnabled(false);
    saveButton_->setEnabled(false);
    helpButton_->setVisible(settings_ != nullptr && settings_->getBool("show_help_buttons"));

    bypassButton_.setTooltip("Disable Midi Parameter Mapping");
    bypassButton_.addListener(this);
    addAndMakeVisible(bypassButton_);
    juce::Path dot;
    dot.startNewSubPath(0.0f, 0.5f);
    dot.addEllipse(0.2f, 0.2f, 0.6f, 0.6f);
    closeButton_.setShape(dot, true, true, false);
    closeButton_.setTooltip("Unload and Close Panel");
    closeButton_.addListener(this);
    addAndMakeVisible(closeButton_);

    volumeSlider_.setSliderStyle(juce::Slider::LinearVertical);
    volumeSlider_.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    volumeSlider_.setRange(0.0, 1.0, 0.0001);
    // A skew below 1 gives low volumes more of the travel. With 0.4 the middle of the slider
    // stands for 0.5 to the power 2.5, about 0.18, and the value 0.5 sits at about 76 percent of
    // the height.
    volumeSlider_.setSkewFactor(0.4);
    volumeSlider_.setValue(0.5, juce::dontSendNotification);
    volumeSlider_.addListener(this);
    addAndMakeVisible(volumeSlider_);
    addAndMakeVisible(leftMeter_);
    addAndMakeVisible(rightMeter_);

    patchEditor_ = std::make_unique<QDPatchEditorComponent>(settings);
    patchEditor_->setSize(kWidth, 400);
    editorWindow_ = std::make_unique<QDDocumentWindow>("Patch Editor", patchEditor_.get());
    // The window doesn't own the editor: the strip holds both, uses the editor while the window is
    // hidden, and must take it out of the window before either is destroyed.
    editorWindow_->setContentNonOwned(patchEditor_.get(), true);
    // The negative position marks a window that hasn't been placed yet. togglePatchEditor tests
    // for it and moves the window to the strip the first time it opens.
    editorWindow_->setBounds(-1, -1, kWidth, 400);
    editorWindow_->setResizable(true, false);
    editorWindow_->setTitleBarButtonsRequired(
        juce::DocumentWindow::minimiseButton | juce::DocumentWindow::maximiseButton, false);
    const juce::Rectangle<int> monitor = juce::Desktop::getInstance().getDisplays().getTotalBounds(true);
    // The maximum is raised to at least 213 by 128, so that it can't fall below the minimum when
    // the display area is reported as smaller or empty.
    editorWindow_->setResizeLimits(213, 128, std::max(213, monitor.getWidth()), std::max(128, monitor.getHeight()));
    editorWindow_->setVisible(false);
    // The editor needn't follow the patch while nothing shows it. Opening the window or choosing
    // the thumbnail view turns live update on.
    patchEditor_->setLiveUpdate(false, false);

    setSize(kWidth, kHeight);
    // Posted rather than called, so the images are tinted once the message loop runs. By then the
    // strip can have a parent, from which findColour inherits colours that the strip doesn't set
    // itself.
    postCommandMessage(QDCommandIds::colorsChanged);
}

// The order matters. First load results are cut off, then listener callbacks are refused and the
// running ones waited for, and only then are the listeners removed and the editor and its window
// destroyed. No lock may be held during the wait, since a control callback takes lock_ while it is
// inside the guard.
QDRendererDisplayComponent::~QDRendererDisplayComponent()
{
    {
        const std::lock_guard<std::mutex> hold(loadLink_->mutex);
        loadLink_->strip = nullptr;
    }
    // Takes back the count that stands for the living strip. With two callbacks running the guard
    // goes from 3 to 2, and the loop waits until both have left. A callback that comes when it has
    // reached 0 is turned away by enterGuard.
    callbackGuard_.fetch_sub(1, std::memory_order_acq_rel);
    while (callbackGuard_.load(std::memory_order_acquire) > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(kGuardWaitMs));
    patchEditor_->setRenderer(nullptr, 0);
    if (engine_ != nullptr)
        attachRenderer(nullptr, 0);
    // The content is released before the window goes, and the window goes before the editor, so
    // neither is left pointing at something already destroyed.
    editorWindow_->clearContentComponent();
    editorWindow_.reset();
    patchEditor_.reset();
}

// The vector owns the button and the caller keeps the plain pointer. That pointer stays valid when
// the vector grows, because only the unique_ptr moves and not the button.
QDImageButton* QDRendererDisplayComponent::addImageButton(const juce::String& name, const juce::String& tooltip,
                                                          bool toggles)
{
    auto button = std::make_unique<QDImageButton>(name);
    button->setTooltip(tooltip);
    button->setClickingTogglesState(toggles);
    button->addListener(this);
    addAndMakeVisible(*button);
    QDImageButton* raw = button.get();
    ownedButtons_.push_back(std::move(button));
    return raw;
}

// Looks a button up by its exact, case-sensitive name and returns null when there is none. The
// bypass button answers to "MIDI BYPASS" even while its text reads "MIDI ENABLE".
juce::Button* QDRendererDisplayComponent::findButton(const juce::String& name) const
{
    for (const auto& button : ownedButtons_)
        if (button->getName() == name)
            return button.get();
    if (name == "MIDI BYPASS")
        return const_cast<juce::TextButton*>(&bypassButton_);
    if (name == "close")
        return const_cast<juce::ShapeButton*>(&closeButton_);
    return nullptr;
}

QDSlider* QDRendererDisplayComponent::getParameterSlider(int index) const
{
    return index >= 0 && index < getParameterSliderCount() ? parameterSliders_[static_cast<size_t>(index)].get()
                                                           : nullptr;
}

// True when the callback may use the strip, and then leaveGuard must follow. The living strip
// holds one count, so the first callback raises it from 1 to 2 and passes. After the destructor
// has brought it to 0, a late callback raises it to 1, is refused, and its count is taken back
// here.
bool QDRendererDisplayComponent::enterGuard()
{
    if (callbackGuard_.fetch_add(1, std::memory_order_acq_rel) + 1 > 1)
        return true;
    leaveGuard();
    return false;
}

// Binding.

void QDRendererDisplayComponent::attachRenderer(QDRenderEngine* engine, int64_t rendererId)
{
    // A null engine or a zero id is the way to detach. The destructor and the close button both
    // use it.
    if (engine == nullptr || rendererId == 0) {
        unbind();
        return;
    }
    bind(engine, rendererId);
    refreshFromEngine();
    // Called directly because the strip's size hasn't changed, so JUCE wouldn't lay it out again
    // and the sliders just made by bind would have no bounds.
    resized();
}

void QDRendererDisplayComponent::bind(QDRenderEngine* engine, int64_t rendererId)
{
    // Held for the whole binding, so a control callback that arrives from a listener just added
    // waits until the ids and the slider map are complete.
    const std::lock_guard<QDLocker> hold(lock_);
    engine_ = engine;
    rendererId_ = rendererId;
    loadLink_->rendererId.store(rendererId, std::memory_order_release);
    patchEditor_->setRenderer(engine, rendererId);
    setRenderEngine(engine);

    // An id that stays 0 means there is no such control, and then it gets neither a mapping
    // receiver nor a listener. unbind makes the same test before it removes them.
    engine->getRendererActivatorControlId(rendererId, &activatorId_);
    if (activatorId_ != 0) {
        engine->setControlValue(activatorId_, 0.0);
        registerChildCCReceiver(activatorId_, &bypassButton_, 0, 0, 0, 0);
        engine->addControlValueListener(activatorId_, &controlValueCallback, this);
    }
    engine->getRendererVolumeControlId(rendererId, &volumeId_);
    if (volumeId_ != 0) {
        double volume = 0.0;
        // The engine's volume replaces the slider's starting value. It is set without
        // notification, or sliderValueChanged would send it straight back to the engine.
        if (engine->getControlValue(volumeId_, &volume) == QD_OK)
            volumeSlider_.setValue(volume, juce::dontSendNotification);
        registerChildCCReceiver(volumeId_, &volumeSlider_, 0, 0, 0, 0);
        engine->addControlValueListener(volumeId_, &controlValueCallback, this);
    }
    engine->addPatchChangeListener(rendererId, &patchChangeCallback, this);
    engine->addVoiceActivityListener(rendererId, &voiceActivityCallback, this);
    // Metering is switched on before the meters start to ask for levels. The first number given to
    // each meter comes back as the channel in levelSourceCallback: 0 for left, 1 for right.
    engine->setPeakMeteringEnabled(rendererId, true);
    leftMeter_.setLevelCallback(&levelSourceCallback, this, 0, 0, 0);
    rightMeter_.setLevelCallback(&levelSourceCallback, this, 1, 0, 0);

    const bool loaded = patchIsLoaded();
    // Stays null when no patch is loaded or when the snapshot or accessor can't be had. The
    // sliders are still made then and merely lack tooltips.
    QDPatchAccessorProxy* accessor = nullptr;
    int64_t snapshotId = 0;
    if (loaded && engine->createPatchSnapshot(rendererId, &snapshotId) == QD_OK
        && engine->openPatchAccessor(snapshotId, &accessor) != QD_OK)
        accessor = nullptr;

    int32_t count = 0;
    engine->getPatchParameterCount(rendererId, &count);
    // A parameter without a control gets no slider, so a slider's position may differ from its
    // parameter number. If parameter 1 of four has none, the sliders stand for parameters 0, 2 and
    // 3, and sliderParameterIndex_ holds just those numbers.
    for (int32_t i = 0; i < count; ++i) {
        unsigned short id = 0;
        bool used = false;
        if (engine->getPatchParameterControl(rendererId, i, &id, &used) != QD_OK || id == 0)
            continue;
        parameterSliders_.push_back(std::make_unique<QDSlider>("VAR"));
        QDSlider* slider = parameterSliders_.back().get();
        slider->setSliderStyle(juce::Slider::LinearVertical);
        slider->setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
        slider->setRange(0.0, 1.0, 0.0001);
        // Shows the parameter's number in the patch, not the slider's position in the row.
        slider->setHoverText(juce::String(i));
        slider->addListener(this);
        sliderParameterIndex_.push_back(i);
        // The map leads from control id to slider for incoming changes. The other direction, in
        // sliderValueChanged, is found by going through its entries.
        sliderMap_.insert(id, slider);
        addAndMakeVisible(slider);
        engine->addControlValueListener(id, &controlValueCallback, this);
        registerChildCCReceiver(id, slider, 0, 0, 0, 0);
        // A parameter the patch doesn't use keeps its slider, greyed out. Later patch changes set
        // this again without making new sliders.
        slider->setEnabled(loaded && used);
        if (accessor != nullptr) {
            const char* name = nullptr;
            const char* description = nullptr;
            int32_t nameLength = 0, descriptionLength = 0;
            juce::String tip;
            if (accessor->getPatchParameterName(i, &name, &nameLength) == QD_OK && nameLength > 0)
                tip << juce::String::fromUTF8(name, nameLength) << ": \n";
            if (accessor->getPatchParameterDescription(i, &description, &descriptionLength) == QD_OK
                && descriptionLength > 0)
                tip << juce::String::fromUTF8(description, descriptionLength);
            slider->setTooltip(tip);
        }
    }
    // Closed after the loop because the names and descriptions are read through the accessor. The
    // tooltips hold copies, so they don't depend on it afterwards.
    if (accessor != nullptr)
        engine->closePatchAccessor(snapshotId);
    registerKeyMapReceiver(rendererId, 8, 5, 146, 90);
}

// Reverses bind. Listeners are removed while engine_ and rendererId_ still name the renderer, and
// the view goes first because removeView needs both to take its signal listener off. Without an
// engine it just resets the fields.
void QDRendererDisplayComponent::unbind()
{
    removeView(); // takes the engine lock, so not under the strip's lock
    const std::lock_guard<QDLocker> hold(lock_);
    editorWindow_->setVisible(false);
    if (engine_ != nullptr) {
        patchEditor_->setRenderer(nullptr, 0);
        leftMeter_.setLevelCallback(nullptr, nullptr, 0, 0, 0);
        rightMeter_.setLevelCallback(nullptr, nullptr, 0, 0, 0);
        engine_->removePatchChangeListener(rendererId_, &patchChangeCallback, this);
        engine_->removeVoiceActivityListener(rendererId_, &voiceActivityCallback, this);
        engine_->setPeakMeteringEnabled(rendererId_, false);
        if (volumeId_ != 0)
            engine_->removeControlValueListener(volumeId_, &controlValueCallback, this);
        if (activatorId_ != 0)
            engine_->removeControlValueListener(activatorId_, &controlValueCallback, this);
        for (const auto& entry : sliderMap_)
            engine_->removeControlValueListener(entry.first, &controlValueCallback, this);
    }
    engine_ = nullptr;
    rendererId_ = 0;
    // With 0 here a result still on its way no longer matches, so it is dropped when it arrives.
    loadLink_->rendererId.store(0, std::memory_order_release);
    // A detached strip no longer offers the parameter menu on its sliders.
    parameterEditing_ = false;
}

// Also false when the strip is unbound or the engine can't answer, so callers needn't test the
// engine first.
bool QDRendererDisplayComponent::patchIsLoaded() const
{
    bool loaded = false;
    return engine_ != nullptr && engine_->isPatchLoaded(rendererId_, &loaded) == QD_OK && loaded;
}

// Callbacks from other threads.

void QDRendererDisplayComponent::controlValueCallback(void* user, unsigned short id, uint64_t, uint64_t)
{
    auto* strip = static_cast<QDRendererDisplayComponent*>(user);
    if (!strip->enterGuard())
        return;
    {
        const std::lock_guard<QDLocker> hold(strip->lock_);
        strip->changedIds_.push_back(id);
        strip->postCommandMessage(QDCommandIds::controlValuesChanged);
    }
    strip->leaveGuard();
}

void QDRendererDisplayComponent::patchChangeCallback(void* user, int64_t, uint64_t, uint64_t)
{
    auto* strip = static_cast<QDRendererDisplayComponent*>(user);
    if (!strip->enterGuard())
        return;
    // Changes that come faster than they are handled share one message.
    if (!strip->patchChangePosted_.exchange(true, std::memory_order_acq_rel))
        strip->postCommandMessage(QDCommandIds::patchChanged);
    strip->leaveGuard();
}

void QDRendererDisplayComponent::voiceActivityCallback(void* user, int64_t, uint64_t, uint64_t)
{
    auto* strip = static_cast<QDRendererDisplayComponent*>(user);
    if (!strip->enterGuard())
        return;
    strip->postCommandMessage(QDCommandIds::voiceActivityChanged);
    strip->leaveGuard();
}

// A meter asks for its level here. It gets 0 when the strip is going away, isn't bound, or the
// engine can't read the peak, so the bar falls instead of holding an old level.
double QDRendererDisplayComponent::levelSourceCallback(void* user, int32_t channel, int32_t, int32_t, int32_t)
{
    auto* strip = static_cast<QDRendererDisplayComponent*>(user);
    double level = 0.0;
    if (!strip->enterGuard())
        return level;
    QDRenderEngine* engine = strip->engine_;
    if (engine != nullptr && engine->readPeakLevel(strip->rendererId_, channel, &level) != QD_OK)
        level = 0.0;
    strip->leaveGuard();
    return level;
}

// Runs in the audio pass, so it takes neither the strip's lock nor the guard. The view it finds
// stays alive for the whole call because removeView waits for the engine lock before it destroys
// one. With no live view the block is dropped.
void QDRendererDisplayComponent::outputSignalCallback(void* user, int64_t, const void*, const void*, const void* block,
                                                      int32_t byteCount)
{
    auto* strip = static_cast<QDRendererDisplayComponent*>(user);
    if (QDDataAnimator* view = strip->liveView_.load(std::memory_order_acquire))
        view->writeData(block, byteCount);
}

std::shared_ptr<QDRendererDisplayComponent::LoadLink>* QDRendererDisplayComponent::newLoadTicket()
{
    // Empties the slot first, so that an unread result of an earlier load isn't taken for the
    // result of this one.
    loadLink_->status.store(LoadLink::kNoStatus, std::memory_order_release);
    // The engine carries a plain pointer, so the share is placed on the heap. Whoever ends the
    // request deletes it: the callback on a final status, or the caller when the engine refuses
    // the request.
    return new std::shared_ptr<LoadLink>(loadLink_);
}

// The user pointer is a ticket holding a share of the link; the final status releases it.
void QDRendererDisplayComponent::loadResultCallback(void* user, int64_t rendererId, int64_t, int64_t, int64_t,
                                                    int32_t status)
{
    auto* ticket = static_cast<std::shared_ptr<LoadLink>*>(user);
    if (ticket == nullptr)
        return;
    LoadLink& link = **ticket;
    {
        const std::lock_guard<std::mutex> hold(link.mutex);
        // Both tests are needed: the strip may be gone, or it may have been detached and no longer
        // care for this renderer.
        if (link.strip != nullptr && link.rendererId.load(std::memory_order_acquire) == rendererId) {
            link.status.store(status, std::memory_order_release);
            link.strip->postCommandMessage(QDCommandIds::showLoadResult);
        }
    }
    // Status 3 is an interim report, so the ticket must last until the final one. It is deleted
    // after the mutex has been released, because it may be the last share, and destroying the link
    // would then destroy a mutex still held.
    if (status != 3)
        delete ticket;
}

// Message-thread reactions.

void QDRendererDisplayComponent::handleCommandMessage(int commandId)
{
    switch (commandId) {
    case QDCommandIds::patchChanged:
        // Cleared before the refresh, not after it: a change that comes while the strip is reading
        // then posts a new message. Cleared afterwards, that change would find the flag set, post
        // nothing and be missed.
        patchChangePosted_.store(false, std::memory_order_release);
        refreshPatchInfo();
        refreshFromEngine();
        break;
    case QDCommandIds::controlValuesChanged:
        applyChangedControls();
        break;
    case QDCommandIds::repaintView:
        repaint();
        break;
    case QDCommandIds::showLoadResult:
        applyLoadResult();
        break;
    case QDCommandIds::voiceActivityChanged:
        updatePlayButton();
        break;
    case QDCommandIds::colorsChanged:
        lookAndFeelChanged();
        break;
    case QDCommandIds::toggleContextHelp:
        helpButton_->setVisible(settings_ != nullptr && settings_->getBool("show_help_buttons"));
        patchEditor_->postCommandMessage(QDCommandIds::toggleContextHelp);
        break;
    case QDCommandIds::windowActiveChanged:
        // With the window hidden and no thumbnail to keep current, nothing shows the editor's
        // drawing, so it stops following the patch.
        if (!editorWindow_->isVisible() && displayMode_ != patchThumbnail) {
            const std::lock_guard<QDLocker> hold(patchEditor_->getLock());
            patchEditor_->setLiveUpdate(false, false);
        }
        if (auto* parent = getParentComponent())
            parent->postCommandMessage(QDCommandIds::windowActiveChanged);
        postCommandMessage(QDCommandIds::repaintView);
        break;
    default:
        // Command ids not handled above belong to the base class, so they must be passed on.
        QDMidiMappingComponent::handleCommandMessage(commandId);
        break;
    }
}

// Brings the sliders up to date with the controls that changed. An id listed twice is read twice
// and ends with the same current value. The activator's id is reported too but has no slider, so
// it is skipped. Values are set without notification, or each change from the engine would be
// written back to it.
void QDRendererDisplayComponent::applyChangedControls()
{
    const std::lock_guard<QDLocker> hold(lock_);
    if (engine_ == nullptr) {
        changedIds_.clear();
        return;
    }
    for (const unsigned short id : changedIds_) {
        juce::Slider* target = nullptr;
        if (id == volumeId_ && id != 0)
            target = &volumeSlider_;
        else if (juce::Component* const* found = sliderMap_.find(id))
            target = dynamic_cast<juce::Slider*>(*found);
        if (target == nullptr)
            continue;
        double value = 0.0;
        if (id == 0 || engine_->getControlValue(id, &value) != QD_OK)
            value = 0.0;
        target->setValue(value, juce::dontSendNotification);
    }
    changedIds_.clear();
}

void QDRendererDisplayComponent::applyLoadResult()
{
    // Reads and empties the slot in one step. When an interim and a final status were both posted
    // before this ran, the first message handles the final one and the second finds nothing to do.
    const int32_t status = loadLink_->status.exchange(LoadLink::kNoStatus, std::memory_order_acq_rel);
    if (status == LoadLink::kNoStatus)
        return;
    if (status == QD_OK) {
        // An unload reports success too; its renderer then holds no patch.
        displayName_ = patchIsLoaded() ? pendingName_ : juce::String(kNotLoaded);
        loadPending_ = false;
    } else if (status == 3) {
        displayName_ = "Load Pending...";
        messageTitle_ = "Still Loading";
        messageText_ = "Load Pending...";
    } else {
        // A failed load clears both names, so getShownName falls back to the editor's patch name
        // or to "(unnamed)".
        pendingName_.clear();
        displayName_.clear();
        messageTitle_ = "Bad Load Result";
        if (status == QD_MALFORMED)
            messageText_ = "File corrupt.  Could not load.";
        else if (status == QD_BAD_VERSION)
            messageText_ = "Created with incompatible version.  Could not load.";
        else
            messageText_ = "Could not load.  Unknown cause.";
        // Reset before the modal message is shown, because the strip may be painted while the
        // message is open.
        loadPending_ = false;
        showLoadMessage();
    }
    repaint();
}

void QDRendererDisplayComponent::showLoadMessage()
{
    menuShowing_ = true;
    QDPlatformServices::get().showWarning(messageTitle_, messageText_);
    menuShowing_ = false;
}

// Pulls every shown value from the engine: parameter sliders, their enabled state and the volume.
// A slider whose control can't be read keeps the value it had.
void QDRendererDisplayComponent::refreshFromEngine()
{
    if (engine_ == nullptr)
        return;
    const bool loaded = patchIsLoaded();
    for (size_t s = 0; s < parameterSliders_.size(); ++s) {
        unsigned short id = 0;
        bool used = false;
        if (engine_->getPatchParameterControl(rendererId_, sliderParameterIndex_[s], &id, &used) != QD_OK || id == 0)
            continue;
        double value = 0.0;
        if (engine_->getControlValue(id, &value) == QD_OK)
            parameterSliders_[s]->setValue(value, juce::dontSendNotification);
        parameterSliders_[s]->setEnabled(loaded && used);
    }
    double volume = 0.0;
    if (volumeId_ != 0 && engine_->getControlValue(volumeId_, &volume) == QD_OK)
        volumeSlider_.setValue(volume, juce::dontSendNotification);
}

// Refreshes what depends on the patch itself and not on control values: thumbnail, slider
// tooltips, the save and unload buttons and the name. Sliders aren't added or removed here; those
// a new patch doesn't use are just disabled.
void QDRendererDisplayComponent::refreshPatchInfo()
{
    if (engine_ == nullptr)
        return;
    if (displayMode_ == patchThumbnail)
        makeThumbnail();
    const bool loaded = patchIsLoaded();
    QDPatchAccessorProxy* accessor = nullptr;
    int64_t snapshotId = 0;
    if (loaded && engine_->createPatchSnapshot(rendererId_, &snapshotId) == QD_OK
        && engine_->openPatchAccessor(snapshotId, &accessor) != QD_OK)
        accessor = nullptr;
    for (size_t s = 0; s < parameterSliders_.size(); ++s) {
        const int32_t index = sliderParameterIndex_[s];
        unsigned short id = 0;
        bool used = false;
        engine_->getPatchParameterControl(rendererId_, index, &id, &used);
        parameterSliders_[s]->setEnabled(loaded && used);
        if (accessor != nullptr) {
            const char* text = nullptr;
            int32_t length = 0;
            juce::String tip;
            if (accessor->getPatchParameterName(index, &text, &length) == QD_OK && length > 0)
                tip << juce::String::fromUTF8(text, length);
            if (accessor->getPatchParameterDescription(index, &text, &length) == QD_OK && length > 0)
                tip << ": \n" << juce::String::fromUTF8(text, length);
            parameterSliders_[s]->setTooltip(tip);
        }
    }
    if (accessor != nullptr)
        engine_->closePatchAccessor(snapshotId);
    if (loaded) {
        setSaveUnloadEnabled(true);
        // The "not loaded" text must go once there is a patch, or getShownName would show it for a
        // loaded patch whose editor has no name.
        if (displayName_ == kNotLoaded)
            displayName_.clear();
    } else {
        displayName_ = kNotLoaded;
        setSaveUnloadEnabled(false);
        // Without a patch there is nothing to save, so the history that isPatchModified asks about
        // is dropped with it.
        patchEditor_->clearUndoHistory();
    }
    postCommandMessage(QDCommandIds::repaintView);
}

void QDRendererDisplayComponent::setSaveUnloadEnabled(bool enabled)
{
    saveButton_->setEnabled(enabled);
    unloadButton_->setEnabled(enabled);
}

// Sets the button by the number of sounding voices, not by clicks, so it also follows playing that
// was started or ended elsewhere. The button flips itself when clicked, and the next voice message
// puts it right if nothing started.
void QDRendererDisplayComponent::updatePlayButton()
{
    int32_t voices = 0;
    if (engine_ != nullptr && engine_->getPlayingVoiceCount(rendererId_, &voices) == QD_OK)
        playButton_->setToggleState(voices > 0, juce::dontSendNotification);
    patchEditor_->postCommandMessage(QDCommandIds::voiceActivityChanged);
}

// Controls.

void QDRendererDisplayComponent::sliderValueChanged(juce::Slider* slider)
{
    if (engine_ == nullptr)
        return;
    if (slider == &volumeSlider_) {
        if (volumeId_ != 0)
            engine_->setControlValue(volumeId_, slider->getValue());
        return;
    }
    for (auto s = parameterSliders_.rbegin(); s != parameterSliders_.rend(); ++s) {
        if (s->get() != slider)
            continue;
        for (const auto& entry : sliderMap_)
            if (entry.second == slider)
                engine_->setControlValue(entry.first, slider->getValue());
        return;
    }
}

void QDRendererDisplayComponent::buttonClicked(juce::Button* button)
{
    if (button == playButton_) {
        int32_t voices = 0;
        if (engine_ != nullptr && engine_->getPlayingVoiceCount(rendererId_, &voices) == QD_OK) {
            // Decided by the voices that are sounding now and not by the toggle state, which the
            // click has already flipped.
            if (voices == 0)
                engine_->startPlaying(rendererId_);
            else
                engine_->stopPlaying(rendererId_);
        }
    } else if (button == loadButton_) {
        loadPatchFromChooser();
    } else if (button == unloadButton_) {
        unloadPatch();
    } else if (button == saveButton_) {
        savePatch();
    } else if (button == resetButton_) {
        if (engine_ != nullptr)
            engine_->resetRenderer(rendererId_);
    } else if (button == muteInButton_) {
        // JUCE flips a toggling button before it calls the listener, so the state read here is
        // already the new one.
        if (engine_ != nullptr)
            engine_->setInputMuted(rendererId_, button->getToggleState());
    } else if (button == muteOutButton_) {
        if (engine_ != nullptr)
            engine_->setOutputMuted(rendererId_, button->getToggleState());
    } else if (button == &bypassButton_) {
        setMidiBypass(!midiBypass_);
    } else if (button == helpButton_) {
        // The first label line, when set, picks a page of its own: with the label "A" the key
        // becomes "QDRendererDisplayComponent_A".
        juce::String key = "QDRendererDisplayComponent";
        if (labelLine1_.isNotEmpty())
            key << "_" << labelLine1_;
        QDInterfaceLibGlobals::getInstance()->showHelpPage(key);
    } else if (button == &closeButton_) {
        if (engine_ != nullptr && confirmDiscardChanges()) {
            // Engine and id are copied because detaching clears both. The strip lets go of the
            // renderer before the engine removes it, so its listeners are taken off while the
            // renderer still exists.
            QDRenderEngine* engine = engine_;
            const int64_t id = rendererId_;
            attachRenderer(nullptr, 0);
            engine->removeRenderer(id);
        }
    } else if (button == menuButton_) {
        showOptionsMenu();
    }
    postCommandMessage(QDCommandIds::repaintView);
}

void QDRendererDisplayComponent::comboBoxChanged(juce::ComboBox*) { postCommandMessage(QDCommandIds::repaintView); }

// Turns MIDI control off or on for the patch parameters. The map holds nothing but parameter
// sliders, so the mapping of the volume is left alone. Reading the value first makes sure the
// engine knows the control before its mappings are switched.
void QDRendererDisplayComponent::setMidiBypass(bool bypass)
{
    if (engine_ != nullptr) {
        for (const auto& entry : sliderMap_) {
            double value = 0.0;
            if (entry.first != 0 && engine_->getControlValue(entry.first, &value) == QD_OK)
                engine_->enableMidiMappingsOfControlValue(entry.first, !bypass);
        }
    }
    midiBypass_ = bypass;
    bypassButton_.setButtonText(bypass ? "MIDI ENABLE" : "MIDI BYPASS");
    // Red marks the bypass. lookAndFeelChanged leaves this colour alone while the bypass is on, so
    // a change of scheme doesn't hide it.
    bypassButton_.setColour(juce::TextButton::buttonColourId,
                            bypass ? juce::Colour(kBypassArgb) : findColour(QDLookAndFeel::buttonColorId, true));
}

// Modified means that the editor's undo history isn't clean. Loads and saves clear the history, so
// edits count from the last of either.
bool QDRendererDisplayComponent::isPatchModified() const { return !patchEditor_->isUndoClean(); }

bool QDRendererDisplayComponent::confirmDiscardChanges()
{
    if (!isPatchModified())
        return true;
    menuShowing_ = true;
    const int choice = QDPlatformServices::get().askChoice(
        "Unsaved patch changes", "If you continue, usaved work will be lost.", {"Proceed", "Cancel"});
    menuShowing_ = false;
    // The answer is the position in the list of choices, so 0 is "Proceed"; anything else keeps
    // the patch.
    return choice == 0;
}

void QDRendererDisplayComponent::unloadPatch()
{
    if (engine_ == nullptr || !confirmDiscardChanges())
        return;
    populationPicture_ = juce::Image();
    // With the file name gone, the next save asks for a destination instead of writing over the
    // file of the patch that was unloaded.
    patchFile_.clear();
    pendingName_.clear();
    auto* ticket = newLoadTicket();
    if (engine_->unloadPatch(rendererId_, &loadResultCallback, ticket, kLoadCrossfadeSeconds) == 6)
        postCommandMessage(QDCommandIds::repaintView);
    else
        delete ticket;
}

// Lets the caller label the strip and decide which of its actions are offered. A first label line
// takes the patch name's place in the title and becomes part of the help key. The load and save
// items of the options menu follow the buttons' enabled state, so they obey these settings too.
void QDRendererDisplayComponent::setPopulationLink(const juce::String& line1, const juce::String& line2,
                                                   const juce::Image& picture, bool playEnabled, bool loadEnabled,
                                                   bool unloadEnabled, bool saveEnabled, bool closeVisible)
{
    labelLine1_ = line1;
    labelLine2_ = line2;
    populationPicture_ = picture;
    playButton_->setEnabled(playEnabled);
    loadButton_->setEnabled(loadEnabled);
    unloadButton_->setEnabled(unloadEnabled);
    saveButton_->setEnabled(saveEnabled);
    closeVisible_ = closeVisible;
    closeButton_.setVisible(closeVisible);
    patchEditor_->setPlayButtonVisible(playEnabled);
    editorWindow_->setName("(display only)");
    postCommandMessage(QDCommandIds::repaintView);
}

void QDRendererDisplayComponent::setPopulationWindowActive(bool active)
{
    populationWindowActive_ = active;
    repaint();
}

juce::Rectangle<int> QDRendererDisplayComponent::getPreferredBounds() const
{
    // Keeps the position and fixes the size; resized uses this to undo any other size a parent
    // gives the strip.
    return {getX(), getY(), kWidth, kHeight};
}

// Display.

void QDRendererDisplayComponent::removeView()
{
    if (view_ == nullptr)
        return;
    // The pointer is withdrawn first, so that an audio pass that starts from now on finds no view.
    // After that the listener is removed, a running pass is waited for, and the view is destroyed
    // last.
    liveView_.store(nullptr, std::memory_order_release);
    if (engine_ != nullptr) {
        engine_->removeOutputSignalListener(rendererId_, &outputSignalCallback, this);
        // The audio thread calls the listener inside its pass, which holds the engine lock: once the
        // lock was had, no pass still writes into the view.
        const std::lock_guard<QDLocker> barrier(engine_->getAttributes().getLock());
    }
    view_->setRunning(false);
    view_->setBufferSize(false);
    removeChildComponent(view_.get());
    view_.reset();
}

// Replaces the live view. The numbers 2 to 6 are display modes less one, as setDisplayMode passes
// them, while the strange attractor comes as 8. Any other number leaves the strip without a view.
void QDRendererDisplayComponent::setAnimatorView(int kind)
{
    removeView();
    switch (kind) {
    case 2:
        view_ = std::make_unique<QDWaveformDisplay>();
        break;
    case 3:
        view_ = std::make_unique<QDPLLWaveformDisplay>();
        break;
    case 4:
        view_ = std::make_unique<QDSpectrumDisplay>();
        break;
    case 5:
        view_ = std::make_unique<QDSpectrogramDisplay>(kind, juce::Rectangle<int>(0, 0, 140, 65));
        break;
    case 6:
        view_ = std::make_unique<QDSpectrogram3d>();
        break;
    case 8:
        view_ = std::make_unique<QDStrangeAttractor>();
        break;
    default:
        break;
    }
    if (view_ != nullptr) {
        view_->setBufferSize(true);
        addChildComponent(view_.get(), 0);
        view_->setVisible(true);
        view_->setRunning(true);
        // Published with release order once the buffer is set up, so the audio thread can't see a
        // view that isn't ready. The listener is added after it, and only then does data begin to
        // flow.
        liveView_.store(view_.get(), std::memory_order_release);
        if (engine_ != nullptr)
            engine_->addOutputSignalListener(rendererId_, &outputSignalCallback, this);
    }
    // Gives the new view its bounds, which it doesn't have until the strip is laid out.
    resized();
}

// Switches what the picture area shows and drops the old image first. It is also called with the
// unchanged mode after a load or a restore, because the picture or view has to be made again for
// the new patch. An unknown mode removes the view, and paint then shows the logo.
void QDRendererDisplayComponent::setDisplayMode(int mode)
{
    displayMode_ = mode;
    displayImage_ = juce::Image();
    switch (mode) {
    case patchThumbnail:
        removeView();
        refreshPatchInfo();
        makeThumbnail();
        break;
    case metadataImage:
        removeView();
        takeMetadataImage();
        break;
    case scrollWaveform:
    case phaseLockWaveform:
    case spectrum:
    case spectrogram:
    case spectrogram3d:
        setAnimatorView(mode - 1);
        break;
    case strangeAttractor:
        setAnimatorView(8);
        break;
    default:
        removeView();
        break;
    }
    postCommandMessage(QDCommandIds::repaintView);
}

void QDRendererDisplayComponent::makeThumbnail()
{
    // The height matches the picture panel in paint, which is also 10 less than the strip. It is
    // kept at 1 or more because JUCE can't make a usable image without a height.
    displayImage_ = juce::Image(juce::Image::ARGB, kThumbnailWidth, std::max(1, getHeight() - 10), true);
    juce::Graphics g(displayImage_);
    g.fillAll(findColour(QDLookAndFeel::patchEditorBackgroundColorId, true));
    // The editor's lock keeps the patch drawing from changing while it is rendered into the image.
    const std::lock_guard<QDLocker> hold(patchEditor_->getLock());
    patchEditor_->drawPatch(g, displayImage_.getBounds(), true);
}

void QDRendererDisplayComponent::takeMetadataImage()
{
    const QDSmartPtr<QDMetaData> meta = patchEditor_->getMetaData();
    juce::Image picture;
    if (!meta.isEmpty())
        picture = imageFromRiff(meta->getImageRiff());
    // A patch without a usable picture leaves displayImage_ empty, and paint then shows a grey
    // panel with the "no metadata" image.
    if (!picture.isValid() || picture.getWidth() <= 0 || picture.getHeight() <= 0)
        return;
    // The smaller ratio makes the whole picture fit within 115 by 85 without distortion. A picture
    // of 240 by 340 gives 0.48 and 0.25, so it becomes 60 by 85. A very flat one could round to 0
    // pixels, which the lower limit of 1 prevents.
    const float scale =
        std::min(115.0f / static_cast<float>(picture.getWidth()), 85.0f / static_cast<float>(picture.getHeight()));
    displayImage_ = picture.rescaled(std::max(1, juce::roundToInt(picture.getWidth() * scale)),
                                     std::max(1, juce::roundToInt(picture.getHeight() * scale)));
}

void QDRendererDisplayComponent::togglePatchEditor()
{
    // A negative coordinate means the window still has its starting position; it is then put 70
    // pixels below the strip's top edge, at its default size.
    if (editorWindow_->getX() < 0 || editorWindow_->getY() < 0) {
        const juce::Point<int> origin = getScreenPosition();
        editorWindow_->setBounds(origin.x, origin.y + 70, kWidth, 400);
    }
    if (editorWindow_->isVisible()) {
        editorWindow_->setVisible(false);
        // A thumbnail still needs the editor to follow the patch after the window has closed, so
        // live update stays on in that mode.
        if (displayMode_ != patchThumbnail) {
            const std::lock_guard<QDLocker> hold(patchEditor_->getLock());
            patchEditor_->setLiveUpdate(false, false);
        }
    } else {
        {
            const std::lock_guard<QDLocker> hold(patchEditor_->getLock());
            // Live update goes on and waiting changes are applied before the window is shown, so
            // it opens with the current patch.
            patchEditor_->setLiveUpdate(true, false);
            patchEditor_->applyPendingUpdate();
        }
        editorWindow_->setVisible(true);
    }
}

// Chooses the title: a load under way wins, then the editor's patch name, then the name known from
// the file, bank or stored strip, and last "(unnamed)". A trailing asterisk marks unsaved edits,
// as in "Bass*".
juce::String QDRendererDisplayComponent::getShownName() const
{
    if (loadPending_)
        return "load pending...";
    juce::String name = patchEditor_->getPatchName();
    // A stored strip without a name comes back with the stored marker for it; it shows as it did.
    if (name.isEmpty() && displayName_ != QDRendererStripFile::kNoName)
        name = displayName_;
    if (name.isEmpty())
        name = "(unnamed)";
    if (isPatchModified())
        name << "*";
    return name;
}

void QDRendererDisplayComponent::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    g.fillAll(findColour(QDLookAndFeel::windowBackgroundUpperColorId, true));
    g.setColour(findColour(QDLookAndFeel::panelBackgroundUpperColorId, true));
    g.fillRoundedRectangle(3.0f, 3.0f, static_cast<float>(w - 6), static_cast<float>(h - 6), kCorner);
    const juce::Rectangle<int> picturePanel(15, 5, kThumbnailWidth, h - 10);
    g.setColour(findColour(QDLookAndFeel::patchEditorBackgroundColorId, true).withAlpha(1.0f));
    g.fillRect(picturePanel);
    if (populationPicture_.isValid())
        g.drawImageAt(populationPicture_, 0, 3);

    const juce::String name = getShownName();
    // The window title follows the strip's name from here, since changes to the name end in a
    // repaint. The comparison avoids setting the same title on each paint.
    if (editorWindow_->getName() != name)
        editorWindow_->setName(name);

    {
        juce::Graphics::ScopedSaveState save(g);
        // The logo and still images must not run over the frame of the panel, so drawing is
        // clipped to it until this block ends.
        if (displayMode_ == staticLogo || displayMode_ == metadataImage || view_ == nullptr)
            g.reduceClipRegion(picturePanel);
        if (displayMode_ == patchThumbnail) {
            // The thumbnail isn't drawn while a menu or dialog of the strip is open.
            if (!menuShowing_ && displayImage_.isValid())
                g.drawImageAt(displayImage_, 15, 5);
        } else if (displayMode_ == metadataImage) {
            if (displayImage_.isValid()) {
                // Centres the picture in a field of 140 by 85 that starts at 10, 5. A picture 115
                // wide and 85 high is drawn at 22, 5.
                g.drawImageAt(displayImage_, 10 + (140 - displayImage_.getWidth()) / 2,
                              5 + (85 - displayImage_.getHeight()) / 2);
            } else {
                g.setColour(juce::Colours::grey.withAlpha(0.5f));
                g.fillRect(juce::Rectangle<int>(10, 5, 140, 85));
                const juce::Image none = QDInterfaceLibGlobals::getInstance()->getImage(kNoMetadataImage);
                if (none.isValid())
                    g.drawImageAt(none, 10 + (140 - none.getWidth()) / 2, 5 + (85 - none.getHeight()) / 2);
            }
        } else if (view_ == nullptr) {
            const juce::Image logo = QDInterfaceLibGlobals::getInstance()->getImage(kStaticLogoImage);
            // Draws the 140 by 145 logo at six tenths of its size, which gives 84 by 87.
            if (logo.isValid())
                g.drawImage(logo, 40, 15, 84, 87, 0, 0, 140, 145);
        }
    }

    const juce::Colour text = findColour(QDLookAndFeel::patchEditorForegroundColorId, true);
    g.setColour(findColour(QDLookAndFeel::titleBarColorId, true).withAlpha(0.6f));
    g.fillRect(6, 5, 144, 14);
    g.setColour(text);
    g.setFont(juce::Font(12.0f, juce::Font::bold));
    if (labelLine1_.isNotEmpty()) {
        g.drawText(labelLine1_, 6, 5, 144, 14, juce::Justification::centred, true);
        g.drawText(labelLine2_, 6, 19, 144, 14, juce::Justification::centred, true);
    } else {
        g.drawText(name, 6, 5, 144, 14, juce::Justification::centred, true);
    }

    const juce::Colour bar = findColour(QDLookAndFeel::titleBarColorId, true);
    g.setColour(bar);
    g.fillRect(236, 3, 20, 14);
    g.fillRect(260, 3, 20, 14);
    // The bar behind the heading is as long as the row of sliders, 16 pixels each, but at least 55
    // to hold the word. Three sliders would need 48 and get 55; eight get 128. It fades out
    // towards its end.
    const int span = std::max(55, getParameterSliderCount() * 16);
    g.setGradientFill(juce::ColourGradient(bar, 350.0f, 0.0f, bar.withAlpha(0.0f), 350.0f + span, 0.0f, false));
    g.fillRect(350, 3, span, 14);
    g.setColour(text);
    g.setFont(juce::Font(9.0f, juce::Font::bold));
    g.drawText("VOL", 237, 3, 18, 14, juce::Justification::centred, false);
    g.drawText("LVL", 261, 3, 18, 14, juce::Justification::centred, false);
    g.drawText("PARAMETERS", 351, 3, 55, 14, juce::Justification::centredLeft, false);

    const bool editorActive = editorWindow_->isVisible() && editorWindow_->isActiveWindow();
    const juce::Rectangle<float> outline(1.0f, 1.0f, static_cast<float>(w - 2), static_cast<float>(h - 2));
    if (editorActive) {
        g.setColour(findColour(QDLookAndFeel::panelOutlineColorId, true).withAlpha(1.0f));
        g.drawRoundedRectangle(outline.reduced(1.5f), kCorner, 5.0f);
    } else {
        g.setColour(findColour(QDLookAndFeel::highlightEdgeColorId, true));
        g.drawRoundedRectangle(outline, kCorner, 2.0f);
    }
    if (editorActive || populationWindowActive_) {
        g.setColour(findColour(QDLookAndFeel::titleBarColorId, true));
        // Dash lengths alternate between drawn and left out: 10 on, 5 off, 6 on, 3 off. The edges
        // start 20 pixels from the corners, clear of their rounding.
        const float dashes[] = {10.0f, 5.0f, 6.0f, 3.0f};
        const auto fw = static_cast<float>(w);
        const auto fh = static_cast<float>(h);
        const juce::Line<float> edges[] = {{20.0f, 2.5f, fw - 20.0f, 2.5f},
                                           {20.0f, fh - 2.5f, fw - 20.0f, fh - 2.5f},
                                           {2.5f, 20.0f, 2.5f, fh - 20.0f},
                                           {fw - 2.5f, 20.0f, fw - 2.5f, fh - 20.0f}};
        for (const auto& edge : edges)
            g.drawDashedLine(edge, dashes, 4, 5.0f);
    }
    if (patchEditor_->isPatchLocked() && lockIcon_.isValid())
        g.drawImageAt(lockIcon_, 8 + (9 - lockIcon_.getWidth()) / 2, h - 15 + (11 - lockIcon_.getHeight()) / 2);
}

void QDRendererDisplayComponent::lookAndFeelChanged()
{
    const juce::Colour button = findColour(QDLookAndFeel::buttonColorId, true);
    const juce::Colour accent = findColour(QDLookAndFeel::buttonAccentColorId, true);
    QDInterfaceLibGlobals* globals = QDInterfaceLibGlobals::getInstance();
    // Tints images fetched anew each time, never the ones already on the buttons, so repeated
    // colour changes don't pile up. A button whose normal image is missing keeps what it has.
    for (size_t b = 0; b < std::size(kButtons); ++b) {
        const ButtonSpec& spec = kButtons[b];
        auto* target = dynamic_cast<QDImageButton*>(ownedButtons_[b].get());
        juce::Image normal = globals->getImage(spec.icon);
        juce::Image on = globals->getImage(spec.onIcon);
        if (!normal.isValid())
            continue;
        normal = QDLookAndFeel::tintImage(normal, button, accent);
        on = on.isValid() ? QDLookAndFeel::tintImage(on, button, accent) : normal;
        if (target == helpButton_) {
            normal = normal.rescaled(15, 15);
            on = normal;
        }
        // JUCE draws the third image, the one for "down", also while a button is toggled on, and
        // that is how the on picture appears.
        target->setImages(false, true, true, normal, 1.0f, {}, normal, 0.8f, {}, on, 1.0f, {});
    }
    const juce::Image lock = globals->getImage(kLockIconImage);
    lockIcon_ = lock.isValid() ? QDLookAndFeel::tintImage(lock, button, accent) : juce::Image();
    if (!midiBypass_)
        bypassButton_.setColour(juce::TextButton::buttonColourId, button);
    patchEditor_->sendLookAndFeelChange();
    repaint();
}

void QDRendererDisplayComponent::resized()
{
    // The strip has one size. Another one is replaced at once, and the nested call then passes
    // this test and does the layout, so the recursion ends after one step.
    if (getWidth() != kWidth || getHeight() != kHeight) {
        setBounds(getPreferredBounds());
        return; // setBounds calls resized again
    }
    const int w = getWidth();
    const int h = getHeight();
    for (size_t b = 0; b < std::size(kButtons); ++b) {
        const ButtonSpec& spec = kButtons[b];
        const int x = ownedButtons_[b].get() == helpButton_ ? w - 38 : spec.x;
        ownedButtons_[b]->setBounds(x, spec.y, spec.w, spec.h);
    }
    bypassButton_.setBounds(284, 4, 65, 15);
    closeButton_.setBounds(w - 22, 4, 18, 18);
    // Slider and meters end on the same line, 9 pixels above the bottom: 14 plus h - 23 and 22
    // plus h - 31 both give h - 9. A change to one top needs a matching change to its height.
    volumeSlider_.setBounds(236, 14, 20, h - 23);
    leftMeter_.setBounds(260, 22, 8, h - 31);
    rightMeter_.setBounds(271, 22, 8, h - 31);
    // Each slider is 15 wide in a step of 16, which leaves a gap of one pixel; slider 3 starts at
    // 332. The bar behind the heading in paint counts with the same step.
    for (int i = 0; i < getParameterSliderCount(); ++i)
        parameterSliders_[static_cast<size_t>(i)]->setBounds(284 + 16 * i, 14, 15, h - 23);
    setMappingTextArea(5, 8, 146, h - 16);
    displayArea_ = {15, 20, 140, 65};
    if (view_ != nullptr)
        view_->setBounds(displayArea_);
}

// Mouse.

int QDRendererDisplayComponent::sliderIndexAt(juce::Point<int> position) const
{
    for (int i = 0; i < getParameterSliderCount(); ++i)
        if (parameterSliders_[static_cast<size_t>(i)]->getBounds().contains(position))
            return i;
    return -1;
}

void QDRendererDisplayComponent::mouseDown(const juce::MouseEvent& event)
{
    // While MIDI mapping is on, presses belong to the mapping code, so they neither open the
    // parameter menu nor arm a drag.
    if (getMidiMappingMode() != mappingOff) {
        QDMidiMappingComponent::mouseDown(event);
        return;
    }
    const juce::MouseEvent local = event.getEventRelativeTo(this);
    if (local.mods.isPopupMenu()) {
        if (parameterEditing_) {
            const int index = sliderIndexAt(local.getPosition());
            if (index >= 0)
                showParameterMenu(index);
        }
        return;
    }
    // A press only arms the drag; mouseDrag starts it after some distance, so that clicks and
    // double clicks still work. A locked patch can't be dragged out.
    if (local.x < kDragAreaLimitX && !patchEditor_->isPatchLocked())
        dragArmed_ = true;
}

void QDRendererDisplayComponent::mouseUp(const juce::MouseEvent&) { dragArmed_ = false; }

void QDRendererDisplayComponent::mouseDoubleClick(const juce::MouseEvent& event)
{
    if (getMidiMappingMode() == mappingOff && event.getEventRelativeTo(this).x < kEditorToggleLimitX)
        togglePatchEditor();
}

void QDRendererDisplayComponent::mouseDrag(const juce::MouseEvent& event)
{
    if (!dragArmed_ || isDragAndDropActive() || event.getDistanceFromDragStart() <= kDragDistance || !patchIsLoaded())
        return;
    juce::Image image(juce::Image::ARGB, 100, 60, true);
    {
        // The editor may not be following the patch, so live update is turned on just for this
        // drawing and waiting changes are applied. The earlier setting is put back under the same
        // lock.
        juce::Graphics g(image);
        const std::lock_guard<QDLocker> hold(patchEditor_->getLock());
        const bool live = patchEditor_->isLiveUpdate();
        patchEditor_->setLiveUpdate(true, false);
        patchEditor_->applyPendingUpdate();
        patchEditor_->drawPatch(g, image.getBounds(), true);
        patchEditor_->setLiveUpdate(live, false);
        if (live)
            patchEditor_->applyPendingUpdate();
    }
    // Disarmed so that one press starts no more than one drag, however far the mouse moves.
    dragArmed_ = false;
    // The editor is named as the drag's source, so a drop target can reach the patch through it.
    startDragging(kDragDescription, patchEditor_.get(), juce::ScaledImage(image), true);
}

// Drops.

bool QDRendererDisplayComponent::isInterestedInFileDrag(const juce::StringArray& files)
{
    // Takes a single file with the patch extension, compared with case, and only while loading is
    // allowed for the strip and its parent is enabled.
    return files.size() == 1 && files[0].endsWith(QDRendererStripFile::kPatchExtension) && loadButton_->isEnabled()
        && (getParentComponent() == nullptr || getParentComponent()->isEnabled());
}

void QDRendererDisplayComponent::filesDropped(const juce::StringArray& files, int x, int)
{
    if (!loadButton_->isEnabled() || x >= kFileDropLimitX || files.isEmpty())
        return;
    loadPatchFromFile(files[0]);
}

bool QDRendererDisplayComponent::isInterestedInDragSource(const SourceDetails& details)
{
    return details.description.toString() == kBankDragDescription;
}

void QDRendererDisplayComponent::itemDropped(const SourceDetails& details)
{
    if (isInterestedInDragSource(details))
        loadBankSelection();
}

// Patch files.

void QDRendererDisplayComponent::warn(const juce::String& title, const juce::String& message)
{
    // Restores the earlier flag instead of clearing it, because a warning can come up within a
    // load or dialog that still needs it set.
    const bool wasShowing = menuShowing_;
    menuShowing_ = true;
    QDPlatformServices::get().showWarning(title, message);
    menuShowing_ = wasShowing;
}

// Gives the editor the parts of a patch the engine doesn't take. A load calls this before it hands
// the patch to the engine, so the layout is waiting when the patch change arrives. The mode is
// only stored here; the callers follow with setDisplayMode, which builds the picture or view.
// Missing metadata leaves what the editor has.
void QDRendererDisplayComponent::handOverPatchParts(const QDSmartPtr<QDRiffPacker>& layout,
                                                    const QDSmartPtr<QDRiffPacker>& meta, bool hasMode, int mode)
{
    {
        const std::lock_guard<QDLocker> hold(patchEditor_->getLock());
        // A tree without a layout, or with an empty one, is arranged afresh.
        patchEditor_->setLayoutRiff(
            true, !layout.isEmpty() && layout->getChildCount() > 0 ? layout : QDSmartPtr<QDRiffPacker>());
        // A thumbnail that is shown, or about to be, needs the editor to follow the patch even
        // while its window is closed.
        if ((isVisible() && displayMode_ == patchThumbnail) || (hasMode && mode == patchThumbnail))
            patchEditor_->setLiveUpdate(true, true);
    }
    if (hasMode)
        displayMode_ = mode;
    if (!meta.isEmpty())
        patchEditor_->setMetaDataRiff(meta);
}

// Loads a packed patch from memory. True means that the engine has accepted it, not that it is
// loaded: the outcome comes later through loadResultCallback. False leaves the reason in
// lastLoadError_. Files are checked against their checksum, while bank data, packed just before
// the call, is not.
bool QDRendererDisplayComponent::loadPatchRiff(const void* bytes, int64_t length, bool verifyChecksum)
{
    bool loaded = false;
    try {
        if (bytes == nullptr || length < QDRendererStripFile::kMinimumPatchBytes)
            throw QDException(9, QDRendererStripFile::kCorruptPatch);
        // Cleared once the bytes pass the length test, so a save can't write the new patch over
        // the old file. loadPatchFromFile sets it again after a successful call.
        patchFile_.clear();
        patchEditor_->clearMetaData();
        const QDRendererStripFile::PatchParts parts =
            QDRendererStripFile::readPatch(static_cast<const uint8_t*>(bytes), length, verifyChecksum);
        if (engine_ == nullptr || parts.patch.empty())
            throw QDException(9, "Error:  Unknown error loading patch.");
        handOverPatchParts(parts.layout, parts.meta, parts.hasDisplayMode, parts.displayMode);
        patchEditor_->clearUndoHistory();
        loadPending_ = true;
        auto* ticket = newLoadTicket();
        const QDResult result = engine_->loadPatchData(parts.patch.data(), static_cast<int32_t>(parts.patch.size()),
                                                       rendererId_, kLoadCrossfadeSeconds, &loadResultCallback, ticket);
        // On any result but these two the request counts as refused, so the ticket is freed here
        // and the pending mark is taken back before the error is reported.
        if (result != QD_OK && result != 6) {
            delete ticket;
            loadPending_ = false;
            throw QDException(9,
                              result == QD_CREATE_FAILED ? "Error:  Not enough resources to load patch."
                                                         : "Error:  Unknown error loading patch.");
        }
        loaded = true;
    }
    catch (const QDException& e) {
        // A dialog is shown when the load was started from one, which menuShowing_ tells. A
        // dropped file or a call from code fails without a dialog and leaves only the stored text.
        if (menuShowing_)
            warn("Patch Load Failed", fromQDString(*e.getMessage()));
        lastLoadError_ = fromQDString(*e.getMessage());
    }
    // Runs after failure as well, so the picture area matches whatever the editor holds now.
    setDisplayMode(displayMode_);
    return loaded;
}

bool QDRendererDisplayComponent::loadPatchFromFile(const juce::String& path)
{
    const juce::File file(path);
    juce::MemoryBlock bytes;
    if (!file.existsAsFile() || !file.loadFileAsData(bytes)) {
        lastLoadError_ = QDRendererStripFile::kCorruptPatch;
        if (menuShowing_)
            warn("Patch Load Failed", lastLoadError_);
        return false;
    }
    const juce::String previousPending = pendingName_;
    // Set before the load because applyLoadResult takes the shown name from it when the result
    // arrives. A refused load puts the earlier name back, which a load still on its way may need.
    pendingName_ = file.getFileNameWithoutExtension();
    if (!loadPatchRiff(bytes.getData(), static_cast<int64_t>(bytes.getSize()), true)) {
        pendingName_ = previousPending;
        return false;
    }
    displayName_ = pendingName_;
    patchFile_ = file.getFullPathName();
    return true;
}

juce::File QDRendererDisplayComponent::chooserStart() const
{
    const juce::String folder = settings_ != nullptr ? settings_->getString(kPatchPathKey) : juce::String();
    // The home folder serves until a folder has been remembered, or when there are no settings.
    return folder.isNotEmpty() ? juce::File(folder) : juce::File::getSpecialLocation(juce::File::userHomeDirectory);
}

void QDRendererDisplayComponent::rememberFolder(const juce::File& file)
{
    if (settings_ != nullptr)
        settings_->setString(kPatchPathKey, file.getParentDirectory().getFullPathName());
}

bool QDRendererDisplayComponent::loadPatchFromChooser()
{
    if (!confirmDiscardChanges())
        return false;
    // Stays set until the load has returned, so that errors from reading or handing over the file
    // are shown to the user who chose it.
    menuShowing_ = true;
    const juce::File chosen =
        QDPlatformServices::get().chooseFileToOpen("Choose a patch file to load", chooserStart(), "*.qd_patch");
    if (chosen == juce::File()) {
        menuShowing_ = false;
        return false;
    }
    rememberFolder(chosen);
    const bool loaded = loadPatchFromFile(chosen.getFullPathName());
    menuShowing_ = false;
    return loaded;
}

// Returns nothing when no patch is loaded, and savePatch treats that as a failed save instead of
// writing an empty file.
std::vector<uint8_t> QDRendererDisplayComponent::createPatchFileBytes()
{
    if (!patchIsLoaded())
        return {};
    return QDRendererStripFile::packPatchFile(patchEditor_->createPatchRiff(), displayMode_);
}

bool QDRendererDisplayComponent::savePatch()
{
    // Without a file the user is asked for one; savePatchAs then sets patchFile_ and calls back
    // here, where this test no longer holds.
    if (patchFile_.isEmpty())
        return savePatchAs();
    const std::vector<uint8_t> bytes = createPatchFileBytes();
    bool written = false;
    if (!bytes.empty()) {
        QDSafeFileWriter writer(patchFile_.toStdString(), kTempSuffix);
        // Each step runs only if the one before worked, so commit isn't reached after a failed
        // open or write.
        written = writer.open() && writer.write(bytes.data(), bytes.size()) && writer.commit();
    }
    if (!written) {
        warn("Patch Save Failed", "Could not write the patch file " + patchFile_ + ".");
        return false;
    }
    // Only a finished save makes the patch count as unmodified. After a failure the edits stay
    // marked and the user is still asked before they are dropped.
    patchEditor_->clearUndoHistory();
    repaint();
    return true;
}

bool QDRendererDisplayComponent::savePatchAs()
{
    menuShowing_ = true;
    juce::File chosen =
        QDPlatformServices::get().chooseFileToSave("Choose destination patch file", chooserStart(), "*.qd_patch");
    menuShowing_ = false;
    if (chosen == juce::File())
        return false;
    rememberFolder(chosen);
    // A new file typed without an extension gets one: "Bass" becomes "Bass.qd_patch", while
    // "Bass.v2" and existing files keep their names.
    if (!chosen.exists() && chosen.getFileExtension().isEmpty())
        chosen = chosen.withFileExtension(QDRendererStripFile::kPatchExtension);
    patchFile_ = chosen.getFullPathName();
    return savePatch();
}

// Bank slots.

void QDRendererDisplayComponent::loadFromBankData(const QDSmartPtr<QDMetaData>& metaData,
                                                  const std::vector<uint8_t>& data)
{
    // Data of 8 bytes or fewer counts as an empty slot and leaves the strip as it is.
    if (data.size() <= 8)
        return;
    const std::vector<uint8_t> blob = QDBankFileManager::packPatchWithMetaData(metaData, data);
    if (blob.size() <= 1)
        return;
    const juce::String name = metaData.isEmpty() ? juce::String("unnamed") : fromQDString(metaData->getName());
    pendingName_ = name;
    if (loadPatchRiff(blob.data(), static_cast<int64_t>(blob.size()), false)) {
        displayName_ = name;
    }
    // The patch came from a bank and not from a file, so its first save asks where to put it.
    patchFile_.clear();
}

// Loads the one slot selected in the bank manager, after asking about unsaved edits. True means
// the slot was passed on for loading, not that the load worked.
bool QDRendererDisplayComponent::loadBankSelection()
{
    if (isPatchModified()) {
        menuShowing_ = true;
        const bool yes = QDPlatformServices::get().askYesNo(
            "Load Patch", "If you proceed, unsaved patch chagnes will be permanently lost.  Do you wish to proceed?");
        menuShowing_ = false;
        if (!yes)
            return false;
    }
    if (bankManager_.isEmpty())
        return false;
    int32_t slot = -1;
    bankManager_->getSelectedSlotCount(&slot);
    if (slot < 0) {
        if (menuShowing_)
            warn("Patch load failed", "Wrong number of patches.  Select only one.");
        return false;
    }
    loadFromBankData(bankManager_->getSelectedSlotMetaData(slot), bankManager_->getSelectedBankPatchData(slot));
    return true;
}

// Runs a modal dialog around a frame that belongs to the caller. The frame isn't owned by the
// window, so it can be a local variable: the modal loop has ended before it goes out of scope. The
// callers take a result of 2 as accepted and anything else as cancelled.
int QDRendererDisplayComponent::runDialog(const juce::String& title, QDOkCancelComponent& frame)
{
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = title;
    options.content.setNonOwned(&frame);
    options.componentToCentreAround = getParentComponent() != nullptr ? getParentComponent() : this;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.dialogBackgroundColour = findColour(QDLookAndFeel::panelBackgroundUpperColorId, true).withAlpha(0.4f);
    const bool wasShowing = menuShowing_;
    menuShowing_ = true;
    const int result = options.runModal();
    menuShowing_ = wasShowing;
    return result;
}

bool QDRendererDisplayComponent::loadPatchFromBankDialog()
{
    const QDSmartPtr<QDRiffPacker> tree =
        bankManager_.isEmpty() ? QDSmartPtr<QDRiffPacker>() : bankManager_->createBankTreeRiff();
    QDTreeChooser chooser;
    if (!tree.isEmpty()) {
        if (isPatchModified()) {
            menuShowing_ = true;
            const bool yes = QDPlatformServices::get().askYesNo(
                "Load Patch",
                "If you proceed, unsaved patch chagnes will be permanently lost.  Do you wish to proceed?");
            menuShowing_ = false;
            if (!yes)
                return false;
        }
        chooser.setRootRiff(tree);
    } else {
        warn("Load Patch Error", "No banks currently loaded");
    }
    QDOkCancelComponent frame("Cancel", "", "OK");
    frame.setSize(150, 300);
    frame.setContentComponent(&chooser);
    if (runDialog("Select patch to load", frame) != 2 || bankManager_.isEmpty())
        return false;
    const QDVector<int> path = chooser.getSelectedPath();
    // A patch lies at the third level of the tree, with the bank at position 1 and the slot at
    // position 2 of the path. Choosing something higher up gives a shorter path, and nothing is
    // loaded.
    if (path.size() < 3)
        return false;
    QDSmartPtr<QDMetaData> metaData;
    std::vector<uint8_t> data;
    bankManager_->getBankPatch(path.itemAt(1), path.itemAt(2), metaData, data);
    // The same limit as in loadFromBankData, tested here first so that the user is told about an
    // empty slot.
    if (data.size() < 9) {
        warn("Patch load failed", "There is not patch loaded at that location");
        return false;
    }
    loadFromBankData(metaData, data);
    return true;
}

// Strip state.

QDSmartPtr<QDRiffPacker> QDRendererDisplayComponent::saveStripState()
{
    QDRendererStripFile::StripState state;
    state.name = displayName_.toStdString();
    state.rendererId = rendererId_;
    {
        const std::lock_guard<QDLocker> hold(patchEditor_->getLock());
        state.layout = patchEditor_->createLayoutRiff();
    }
    state.meta = patchEditor_->createMetaDataRiff();
    state.displayMode = displayMode_;
    state.hasDisplayMode = true;
    return QDRendererStripFile::writeStripState(state);
}

// Takes a stored state only when its renderer id is this strip's own, otherwise returns false and
// changes nothing. Call it after binding, since an unbound strip refuses every state.
bool QDRendererDisplayComponent::restoreStripState(const QDSmartPtr<QDRiffPacker>& tree)
{
    QDRendererStripFile::StripState state;
    if (tree.isEmpty() || !QDRendererStripFile::readStripState(*tree, state) || state.rendererId != rendererId_
        || engine_ == nullptr)
        return false;
    int32_t nameLength = 0, operators = 0;
    // Asked for its result alone, as a test that the engine can describe this renderer. If it
    // can't, the strip shows as not loaded, yet the state counts as handled.
    if (engine_->getLayerInfo(rendererId_, &nameLength, &operators) == QD_OK) {
        pendingName_ = juce::String::fromUTF8(state.name.data(), static_cast<int>(state.name.size()));
        // Both names are set at once, because no load runs here and so no result will copy the
        // pending name over.
        displayName_ = pendingName_;
        handOverPatchParts(state.layout, state.meta, state.hasDisplayMode, state.displayMode);
        // A preset's renderers arrive with their patches already loaded: no later patch change would
        // apply the layout, so it is applied now (else the next save would write an arranged one).
        if (patchIsLoaded()) {
            const std::lock_guard<QDLocker> hold(patchEditor_->getLock());
            patchEditor_->applyPendingUpdate();
        }
        setSaveUnloadEnabled(patchIsLoaded());
        setDisplayMode(displayMode_);
    } else {
        pendingName_.clear();
        displayName_ = kNotLoaded;
    }
    postCommandMessage(QDCommandIds::repaintView);
    return true;
}

// MIDI map.

QDRendererMidiMap::Targets QDRendererDisplayComponent::getMidiMapTargets() const
{
    QDRendererMidiMap::Targets targets;
    targets.rendererId = rendererId_;
    targets.volumeId = volumeId_;
    targets.activatorId = activatorId_;
    for (size_t s = 0; s < parameterSliders_.size(); ++s) {
        unsigned short id = 0;
        for (const auto& entry : sliderMap_)
            if (entry.second == parameterSliders_[s].get())
                id = entry.first;
        targets.sliderControlIds.push_back(id);
    }
    return targets;
}

QDSmartPtr<QDXmlElement> QDRendererDisplayComponent::writeMidiMapXml()
{
    if (engine_ == nullptr)
        return {};
    return QDRendererMidiMap::write(*engine_, getMidiMapTargets());
}

QDResult QDRendererDisplayComponent::readMidiMapXml(QDXmlElement& map)
{
    // Reported as not ready and without a warning, so a caller can tell a strip without an engine
    // from a map that was refused.
    if (engine_ == nullptr)
        return QD_NOT_READY;
    const QDResult result = QDRendererMidiMap::read(*engine_, getMidiMapTargets(), map);
    if (result != QD_OK)
        warn("Midi Map Load Failed", "Incompatible or inappropriate version");
    repaint();
    return result;
}

bool QDRendererDisplayComponent::exportMidiMap()
{
    if (engine_ == nullptr)
        return false;
    menuShowing_ = true;
    juce::File chosen = QDPlatformServices::get().chooseFileToSave("Choose a destination Renderer MIDI map file",
                                                                   juce::File(), "*.qd_midimap");
    menuShowing_ = false;
    if (chosen == juce::File())
        return false;
    // The extension is forced here: "keys" and "keys.txt" both become "keys.qd_midimap".
    chosen = chosen.withFileExtension(".qd_midimap");
    const std::string text = QDRendererMidiMap::writeDocument(*engine_, getMidiMapTargets());
    // With no text nothing is opened for writing, so an existing file keeps its content.
    if (text.empty())
        return false;
    QDSafeFileWriter writer(chosen.getFullPathName().toStdString(), kTempSuffix);
    if (!(writer.open() && writer.write(text.data(), text.size()) && writer.commit())) {
        warn("Midi Map Save Failed", "Could not write the MIDI map file " + chosen.getFullPathName() + ".");
        return false;
    }
    return true;
}

bool QDRendererDisplayComponent::importMidiMap()
{
    if (engine_ == nullptr)
        return false;
    menuShowing_ = true;
    const juce::File chosen =
        QDPlatformServices::get().chooseFileToOpen("Choose a Renderer MIDI map file", juce::File(), "*.qd_midimap");
    menuShowing_ = false;
    if (chosen == juce::File())
        return false;
    const juce::String text = chosen.loadFileAsString();
    if (text.isEmpty())
        return false;
    // Kept in a variable because readDocument gets a pointer into it. The length passed is in
    // bytes, not characters.
    const std::string utf8 = text.toStdString();
    const QDResult result =
        QDRendererMidiMap::readDocument(*engine_, getMidiMapTargets(), utf8.data(), static_cast<int32_t>(utf8.size()));
    if (result != QD_OK)
        warn("Midi Map Load Failed", "Incompatible or inappropriate version");
    repaint();
    return result == QD_OK;
}

void QDRendererDisplayComponent::clearAllMapped()
{
    clearAllMappedMidi();
    postCommandMessage(QDCommandIds::repaintView);
}

void QDRendererDisplayComponent::saveMidiMapToDefault()
{
    const QDSmartPtr<QDXmlElement> map = writeMidiMapXml();
    if (settings_ == nullptr || map.isEmpty())
        return;
    const QDSmartPtr<QDString> text = map->toText(0);
    // An empty text isn't stored, so an earlier default map isn't replaced by nothing.
    if (text.get() != nullptr && text->getText()[0] != '\0')
        settings_->setString(kDefaultMidiMapKey, juce::String::fromUTF8(text->getText()));
}

void QDRendererDisplayComponent::setMidiMapFromDefault()
{
    if (settings_ == nullptr || engine_ == nullptr)
        return;
    const std::string text = settings_->getString(kDefaultMidiMapKey).toStdString();
    // Without a stored default the current mappings are left as they are.
    if (text.empty())
        return;
    if (QDRendererMidiMap::readDocument(*engine_, getMidiMapTargets(), text.data(), static_cast<int32_t>(text.size()))
        != QD_OK)
        warn("Midi Map Load Failed", "Incompatible or inappropriate version");
    repaint();
}

// Menus.

void QDRendererDisplayComponent::showOptionsMenu()
{
    juce::PopupMenu menu;
    // The file and bank items follow the buttons' enabled state, so the menu can't offer what a
    // disabled button withholds.
    menu.addItem(loadFromBankItem, "Load from bank...", loadButton_->isEnabled());
    menu.addItem(loadFromFileItem, "Load from file...", loadButton_->isEnabled());
    menu.addItem(saveItem, "Save to file", saveButton_->isEnabled());
    menu.addItem(saveAsItem, "Save As file...", saveButton_->isEnabled());
    menu.addSeparator();
    juce::PopupMenu views;
    const std::pair<int, const char*> modes[] = {{staticLogo, "Static logo"},
                                                 {patchThumbnail, "Patch Thumbnail"},
                                                 {metadataImage, "Metadata Image"},
                                                 {scrollWaveform, "Scroll Waveform"},
                                                 {phaseLockWaveform, "Phase Lock Waveform"},
                                                 {spectrum, "Spectrum"},
                                                 {spectrogram, "Spectrogram"},
                                                 {spectrogram3d, "3d Spectrogram"},
                                                 {strangeAttractor, "Strange Attractor"}};
    for (const auto& [mode, text] : modes)
        views.addItem(displayModeItem + mode, text);
    menu.addSubMenu("Patch View...", views);
    menu.addItem(editPatchItem, "Edit patch...");
    menu.addSeparator();
    juce::PopupMenu mapping;
    mapping.addItem(saveMapToDefaultItem, "Save to default", settings_ != nullptr);
    mapping.addItem(exportMapItem, "Export to file...");
    mapping.addItem(setMapFromDefaultItem, "Set from default", settings_ != nullptr);
    mapping.addItem(importMapItem, "Import from file...");
    mapping.addItem(clearAllMappedItem, "Clear all mapped");
    juce::PopupMenu autoMap;
    autoMap.addItem(autoMapAllItem, "All");
    // Channels are numbered from 0 to 15 in the texts as well as in the ids.
    for (int channel = 0; channel < 16; ++channel)
        autoMap.addItem(autoMapChannelItem + channel, "Channel " + juce::String(channel));
    mapping.addSubMenu("Midi auto map", autoMap);
    menu.addSubMenu("Midi Map Options...", mapping);

    menuShowing_ = true;
    const int item = QDPlatformServices::get().showMenu(menu);
    menuShowing_ = false;
    // Done before the chosen item runs, because choosing the thumbnail or opening the editor turns
    // live update on again.
    if (!editorWindow_->isVisible()) {
        const std::lock_guard<QDLocker> hold(patchEditor_->getLock());
        patchEditor_->setLiveUpdate(false, false);
    }
    performMenuItem(item);
}

void QDRendererDisplayComponent::performMenuItem(int item)
{
    // Display mode ids fill the range from displayModeItem up to, but not including,
    // consolidateItem. An item placed between the two would be taken for a display mode.
    if (item >= displayModeItem && item < consolidateItem) {
        const int mode = item - displayModeItem;
        if (mode == patchThumbnail) {
            const std::lock_guard<QDLocker> hold(patchEditor_->getLock());
            // Brings the editor up to date first, since setDisplayMode draws the thumbnail
            // straight away.
            patchEditor_->setLiveUpdate(true, false);
            patchEditor_->applyPendingUpdate();
        }
        setDisplayMode(mode);
        return;
    }
    if (item >= autoMapChannelItem && item < autoMapChannelItem + 16) {
        if (engine_ != nullptr) {
            engine_->mapAllMidiKeys(item - autoMapChannelItem, rendererId_);
            engine_->autoMapMidiControllers(item - autoMapChannelItem, rendererId_);
        }
        return;
    }
    switch (item) {
    case loadFromBankItem:
        loadPatchFromBankDialog();
        break;
    case loadFromFileItem:
        loadPatchFromChooser();
        break;
    case saveItem:
        savePatch();
        break;
    case saveAsItem:
        savePatchAs();
        break;
    case editPatchItem:
        togglePatchEditor();
        break;
    case saveMapToDefaultItem:
        saveMidiMapToDefault();
        break;
    case exportMapItem:
        exportMidiMap();
        break;
    case setMapFromDefaultItem:
        setMidiMapFromDefault();
        break;
    case importMapItem:
        importMidiMap();
        break;
    case clearAllMappedItem:
        clearAllMapped();
        break;
    case autoMapAllItem:
        // Old mappings are cleared first, so that none of them remain beside the default set.
        clearAllMapped();
        if (engine_ != nullptr)
            engine_->applyDefaultRendererMapping(rendererId_);
        break;
    default:
        break;
    }
}

void QDRendererDisplayComponent::showParameterMenu(int sliderIndex)
{
    if (sliderIndex < 0 || sliderIndex >= getParameterSliderCount())
        return;
    juce::PopupMenu menu;
    menu.addItem(consolidateItem, "Consolidate mapped parameters");
    menu.addItem(removeMappingsItem, "Remove all mappings");
    menu.addItem(setParameterTextItem, "Set parameter name and description");
    menuShowing_ = true;
    const int item = QDPlatformServices::get().showMenu(menu);
    menuShowing_ = false;
    if (item == consolidateItem || item == removeMappingsItem)
        runParameterEdit(item, sliderParameterIndex_[static_cast<size_t>(sliderIndex)]);
    else if (item == setParameterTextItem)
        editParameterText(sliderParameterIndex_[static_cast<size_t>(sliderIndex)]);
}

// Reads the parameter's present texts from a snapshot, lets the user change them in a dialog, and
// writes them as one patch edit. If the snapshot can't be read, the fields start empty.
void QDRendererDisplayComponent::editParameterText(int parameterIndex)
{
    if (engine_ == nullptr)
        return;
    juce::String name, description;
    int64_t snapshotId = 0;
    QDPatchAccessorProxy* accessor = nullptr;
    if (engine_->createPatchSnapshot(rendererId_, &snapshotId) == QD_OK
        && engine_->openPatchAccessor(snapshotId, &accessor) == QD_OK) {
        const char* text = nullptr;
        int32_t length = 0;
        if (accessor->getPatchParameterName(parameterIndex, &text, &length) == QD_OK && length > 0)
            name = juce::String::fromUTF8(text, length);
        if (accessor->getPatchParameterDescription(parameterIndex, &text, &length) == QD_OK && length > 0)
            description = juce::String::fromUTF8(text, length);
        engine_->closePatchAccessor(snapshotId);
    }
    QDGenericPropertiesComponent sheet(settings_);
    const int32_t nameRow = sheet.addTextInputter("Label (18 char)", 18, 1, name);
    const int32_t descriptionRow = sheet.addTextInputter("Description (128 char)", 128, 10, description);
    QDOkCancelComponent frame("Cancel", "", "Apply");
    frame.setSize(350, 320);
    frame.setContentComponent(&sheet);
    if (runDialog("Set Patch Parameter Info", frame) != 2)
        return;
    // Cut to 18 characters, while the engine is given the length in bytes. The two can differ: 18
    // accented letters take 36 bytes in UTF-8.
    const std::string newName = sheet.getTextValue(nameRow).substring(0, 18).toStdString();
    const std::string newDescription = sheet.getTextValue(descriptionRow).substring(0, 128).toStdString();
    {
        const std::lock_guard<QDLocker> hold(patchEditor_->getLock());
        // Gives the editor its own present layout as the one to use next. The edit causes a patch
        // change, and without a waiting layout the tree would be arranged afresh and the user's
        // arrangement lost.
        patchEditor_->setLayoutRiff(true, patchEditor_->createLayoutRiff());
    }
    if (engine_->beginPatchEdit(rendererId_) != QD_OK)
        return;
    engine_->setPatchParameterText(rendererId_, parameterIndex, newName.data(), static_cast<int32_t>(newName.size()),
                                   newDescription.data(), static_cast<int32_t>(newDescription.size()));
    engine_->commitPatchEdit(rendererId_, kEditCrossfadeSeconds, true);
}

// Runs one of the two parameter commands as a patch edit between begin and commit. The layout is
// kept in the same way as in editParameterText, before the edit starts. If the edit can't begin,
// nothing is committed.
void QDRendererDisplayComponent::runParameterEdit(int item, int parameterIndex)
{
    if (engine_ == nullptr)
        return;
    {
        const std::lock_guard<QDLocker> hold(patchEditor_->getLock());
        patchEditor_->setLayoutRiff(true, patchEditor_->createLayoutRiff());
    }
    if (engine_->beginPatchEdit(rendererId_) != QD_OK)
        return;
    // Consolidating works on the whole patch and ignores the parameter. Removing mappings concerns
    // just the one under the mouse, although the menu text says "all".
    if (item == consolidateItem)
        engine_->consolidatePatchParameters(rendererId_);
    else
        engine_->unmapPatchParameter(rendererId_, parameterIndex);
    engine_->commitPatchEdit(rendererId_, kEditCrossfadeSeconds, true);
    savedWithPreset_ = false;
}

} // namespace quendra
