/*
 * Hosts the render engine and the evolution engine behind one panel: a column of strips mirrors
 * the engine's renderers, and separate windows show populations. Renderers change in the engine
 * first; its list callback posts a message, and `synchroniseStrips` then creates or deletes
 * strips. Audio passes straight between the host callbacks and the engine, while MIDI goes to the
 * engine or, in a mapping mode, through a ring to a timer. Host parameter calls walk a published
 * copy of the strip list, so each change of `strips_` must be followed by `publishStrips`. Loading
 * a preset closes the population windows and replaces the strips.
 */
#include "QDRenderEngineDisplayComponent.h"

#include "QDAppPersistentProps.h"
#include "QDCommandIds.h"
#include "QDControlManager.h"
#include "QDDocumentWindow.h"
#include "QDEnginePresetFile.h"
#include "QDEvolutionEngine.h"
#include "QDException.h"
#include "QDInterfaceLibGlobals.h"
#include "QDMidiManager.h"
#include "QDParameterManager.h"
#include "QDPlatformServices.h"
#include "QDPopulationControlComponent.h"
#include "QDRenderEngine.h"
#include "QDRendererDisplayComponent.h"
#include "QDRendererManager.h"
#include "QDSafeFileWriter.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace quendra {

namespace {

constexpr double kPresetCrossfadeSeconds = 0.5;
constexpr int kLoadingTextHeight = 25;
constexpr int kLoadingTextBaseline = 100;

} // namespace

// Builds both engines without activating them; `setAudioActive` does that later and passes on the
// format, which until `prepareAudio` is the stereo one set here. The scratch buffer gets its full
// size now, so `renderOutput` need not allocate on the audio thread.
QDRenderEngineDisplayComponent::QDRenderEngineDisplayComponent(juce::ApplicationCommandManager* commandManager,
                                                               QDAppPersistentProps* settings,
                                                               QDSmartPtr<QDBankFileManager> bankFileManager)
    : commandManager_(commandManager),
      bankFileManager_(std::move(bankFileManager)),
      renderEngine_(std::make_unique<QDRenderEngine>()),
      evolutionEngine_(std::make_unique<QDEvolutionEngine>()),
      settings_(settings),
      scratch_(static_cast<size_t>(kScratchFrames) * kMaxScratchChannels)
{
    setName("Renderer");
    setOpaque(true);
    setLookAndFeel(&lookAndFeel_);
    renderEngine_->addRendererListListener(&rendererListListener, this);
    audioFormat_.hostSampleRate = 44100.0;
    audioFormat_.engineSampleRate = 44100.0;
    audioFormat_.blockSize = 256;
    audioFormat_.inputChannelCount = 2;
    audioFormat_.inputLayout = QDAudioFormat::kInterleaved;
    audioFormat_.inputSampleType = QDAudioFormat::kFloat32;
    audioFormat_.outputChannelCount = 2;
    audioFormat_.outputLayout = QDAudioFormat::kInterleaved;
    audioFormat_.outputSampleType = QDAudioFormat::kFloat32;
    // An empty list is published at once, so `setHostParameter` finds a list to walk before the
    // first strip exists.
    stripList_.store(new StripList(), std::memory_order_release);
    learnTimer_.setCallback(&learnTimerTick, this);
}

// The order matters: the population panels use both engines and go first, then the timer that
// hands MIDI to the strips, then the list callback, then the strips, and the engines last.
QDRenderEngineDisplayComponent::~QDRenderEngineDisplayComponent()
{
    closeAllPopulationWindows();
    learnTimer_.stopTimer();
    // The renderer-list listener stays registered until the engine goes: from here on it posts nothing.
    callbackGuard_.fetch_sub(1, std::memory_order_acq_rel);
    // The guard rests at one while the panel lives. With that one taken away, a callback raising
    // it from zero gets one and skips its post; the loop waits for callbacks that are already
    // inside.
    while (callbackGuard_.load(std::memory_order_acquire) != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    deleteAllStrips();
    deleteAllChildren();
    renderEngine_->setActive(false);
    renderEngine_.reset();
    evolutionEngine_->setActive(false);
    evolutionEngine_.reset();
    pendingLayout_ = QDSmartPtr<QDRiffPacker>();
    delete stripList_.exchange(nullptr, std::memory_order_acq_rel);
    // `lookAndFeel_` is a member and is destroyed before the Component base, which must not be
    // left pointing at it.
    setLookAndFeel(nullptr);
}

// Renderers.

int64_t QDRenderEngineDisplayComponent::addRenderer() { return addRendererAs(PendingStrip::none); }

int64_t QDRenderEngineDisplayComponent::addRendererFromPatchFile() { return addRendererAs(PendingStrip::fromFile); }

int64_t QDRenderEngineDisplayComponent::addRendererFromBankSelection() { return addRendererAs(PendingStrip::fromBank); }

// Makes only the renderer. Its strip appears later, when the engine's list change reaches
// `synchroniseStrips`, which also carries out the load that `kind` asks for. Returns the new id,
// or 0 when the engine refused.
int64_t QDRenderEngineDisplayComponent::addRendererAs(PendingStrip kind)
{
    int64_t id = 0;
    const QDResult result = renderEngine_->addRenderer(true, &id);
    // Result 22 is the one refusal the user is told about; other failures only return 0.
    if (result == 22) {
        warn("Add Renderer Failed", "The maximum number of renderers have already been allocated");
        return 0;
    }
    if (result != QD_OK || id == 0)
        return 0;
    unsigned short volumeId = 0;
    if (renderEngine_->getRendererVolumeControlId(id, &volumeId) == QD_OK)
        renderEngine_->getControlManager()->setControlValue(volumeId, 0.5);
    // The id is noted rather than a flag, so the load goes to the strip of this very renderer even
    // if one pass creates several strips.
    if (kind == PendingStrip::fromFile)
        pendingFileRendererId_ = id;
    else if (kind == PendingStrip::fromBank)
        pendingBankRendererId_ = id;
    renderEngine_->applyDefaultRendererMapping(id);
    if (kind != PendingStrip::none)
        resized();
    return id;
}

void QDRenderEngineDisplayComponent::stopAllSounds() { renderEngine_->stopAllRenderers(); }

void QDRenderEngineDisplayComponent::resetEngine() { renderEngine_->reset(); }

// Modes outside 0 to 2 are ignored. Mode 0 lets MIDI play the engine; the other two divert it into
// the learn ring, which the timer empties, so the timer runs only in those. Mode 1 also makes the
// strips learn host parameters.
void QDRenderEngineDisplayComponent::setMidiMappingMode(int mode)
{
    if (mode < 0 || mode > 2)
        return;
    // Bytes queued under the previous mode are not learned under the new one.
    learnTail_.store(learnHead_.load(std::memory_order_acquire), std::memory_order_release);
    midiMappingMode_.store(mode, std::memory_order_release);
    for (QDRendererDisplayComponent* strip : strips_)
        strip->setMidiMappingMode(mode);
    if (mode == 0)
        learnTimer_.stopTimer();
    else
        learnTimer_.startTimer(kLearnTimerMs);
}

// True for a panel without strips. `savePresetFile` brings about both conditions for every strip.
bool QDRenderEngineDisplayComponent::isPresetClean() const
{
    return std::all_of(strips_.begin(), strips_.end(), [](QDRendererDisplayComponent* strip) {
        return strip->isSavedWithPreset() && strip->getPatchEditor().getUndoManager().isClean();
    });
}

juce::Rectangle<int> QDRenderEngineDisplayComponent::getPreferredBounds() const
{
    return {getX(), getY(), kStripWidth, kStripHeight * getStripCount()};
}

QDRendererDisplayComponent* QDRenderEngineDisplayComponent::getStrip(int index) const
{
    return index >= 0 && index < getStripCount() ? strips_[static_cast<size_t>(index)] : nullptr;
}

// Population windows.

QDDocumentWindow* QDRenderEngineDisplayComponent::getPopulationWindow(int index) const
{
    return index >= 0 && index < getPopulationWindowCount() ? populations_[static_cast<size_t>(index)].window : nullptr;
}

QDPopulationControlComponent* QDRenderEngineDisplayComponent::getPopulationPanel(int index) const
{
    return index >= 0 && index < getPopulationWindowCount() ? populations_[static_cast<size_t>(index)].panel : nullptr;
}

// Cascades the windows: the first lands one step from the origin, the third three steps. Closing a
// window does not lower the counter, so its place is not given out again.
juce::Rectangle<int> QDRenderEngineDisplayComponent::nextPopulationWindowBounds()
{
    ++populationCount_;
    const int corner = kPopulationWindowOrigin + kPopulationWindowStep * populationCount_;
    return {corner, corner, kPopulationPanelWidth, kPopulationWindowHeight};
}

void QDRenderEngineDisplayComponent::newPopulation()
{
    const juce::Rectangle<int> bounds = nextPopulationWindowBounds();
    auto* panel = new QDPopulationControlComponent(settings_);
    int64_t populationId = 0;
    evolutionEngine_->createPopulation(0, 0, nullptr, &populationId);
    panel->setPopulation(renderEngine_.get(), evolutionEngine_.get(), populationId);
    panel->setBounds(0, 0, kPopulationPanelWidth, kPopulationPanelHeight);
    auto* window = new QDDocumentWindow(kNewPopulationTitle, panel, this);
    window->setResizable(true, false);
    window->setBounds(bounds);
    // The window shows the panel without owning it, so both pointers go into `populations_` and
    // are deleted separately by `deletePopulationWindow`.
    window->setContentNonOwned(panel, true);
    window->setVisible(true);
    // Up to the monitor that shows this panel (the whole desktop when none can be found); set once the
    // window is on screen, after the panel applied its own limits. The panel keeps its smallest size,
    // below which its control strip would be cut.
    const juce::Displays& displays = juce::Desktop::getInstance().getDisplays();
    const juce::Displays::Display* monitor = displays.getDisplayForRect(getScreenBounds());
    const juce::Rectangle<int> area = monitor != nullptr ? monitor->totalArea : displays.getTotalBounds(true);
    const int minWidth = std::max(kPopulationWindowMinWidth, QDPopulationControlComponent::kMinimumWidth);
    const int minHeight = std::max(kPopulationWindowMinHeight, QDPopulationControlComponent::kMinimumHeight);
    // Each maximum is raised to at least the minimum, since a small monitor would otherwise give
    // contradictory limits: with a minimum width of 900 on a monitor 800 wide, both become 900.
    window->setResizeLimits(minWidth, minHeight, std::max(minWidth, area.getWidth()),
                            std::max(minHeight, area.getHeight()));
    populations_.push_back({window, panel});
}

// Binds a new population to a panel in a window that is still hidden, then has the panel read the
// file. The window is shown and enters `populations_` only once that succeeded; until then local
// owners hold both, so a failure leaves nothing behind in the list.
void QDRenderEngineDisplayComponent::loadPopulation()
{
    // The shared settings are preferred; the ones given to this panel serve when there are none.
    QDAppPersistentProps* props = QDInterfaceLibGlobals::getInstance()->getPersistentProps();
    if (props == nullptr)
        props = settings_;
    const juce::String folder = props != nullptr ? props->getString(kPopulationPathKey) : juce::String();
    const juce::File chosen = QDPlatformServices::get().chooseFileToOpen(
        "Choose a population file", folder.isNotEmpty() ? juce::File(folder) : juce::File(), "*.qd_pln");
    // An empty file means the user cancelled. Leaving before the bounds are taken keeps the next
    // cascade place unused.
    if (chosen == juce::File())
        return;
    if (props != nullptr)
        props->setString(kPopulationPathKey, chosen.getParentDirectory().getFullPathName());
    const juce::Rectangle<int> bounds = nextPopulationWindowBounds();
    std::unique_ptr<QDPopulationControlComponent> panel;
    std::unique_ptr<QDDocumentWindow> window;
    // The window refers to the panel without owning it, so it has to let go of the panel before
    // the panel is deleted.
    const auto discard = [&panel, &window] {
        if (window != nullptr)
            window->clearContentComponent();
        panel.reset();
        window.reset();
    };
    try {
        panel = std::make_unique<QDPopulationControlComponent>(settings_);
        panel->setBounds(0, 0, kPopulationPanelWidth, kPopulationPanelHeight);
        window = std::make_unique<QDDocumentWindow>(juce::String(), panel.get(), this);
        window->setResizable(true, false);
        window->setBounds(bounds);
        window->setContentNonOwned(panel.get(), false);
        int64_t populationId = 0;
        evolutionEngine_->createPopulation(0, 0, nullptr, &populationId);
        panel->setPopulation(renderEngine_.get(), evolutionEngine_.get(), populationId);
        // The panel tells the user what was wrong with the file; an empty window would be of no use.
        if (!panel->loadPopulationFile(chosen)) {
            discard();
            return;
        }
        window->setVisible(true);
    }
    catch (const QDException& error) {
        discard();
        warn("Velmora", error.getMessage()->getText());
        return;
    }
    // From here the list holds the only pointers to both; `deletePopulationWindow` frees them.
    populations_.push_back({window.release(), panel.release()});
}

// Frees both pointers but does not touch `populations_`: the caller must have taken the entry out
// first, or the list would keep dangling pointers. The window drops its reference before the panel
// dies.
void QDRenderEngineDisplayComponent::deletePopulationWindow(const qd_pop_display& population)
{
    population.window->clearContentComponent();
    delete population.panel; // deletes the population and removes its audition renderer
    delete population.window;
}

// Handles one close request per round, newest window first, and searches afresh after each prompt
// because the list may have changed during it.
void QDRenderEngineDisplayComponent::closeRequestedPopulationWindows()
{
    // The save prompt may run a modal loop: a close pressed meanwhile is taken up by the running pass.
    if (closingPopulations_)
        return;
    closingPopulations_ = true;
    for (;;) {
        const auto requested = std::find_if(populations_.rbegin(), populations_.rend(),
                                            [](const qd_pop_display& p) { return p.window->isCloseRequested(); });
        if (requested == populations_.rend())
            break;
        // Out of the list while the user is asked, so that nothing reached from the prompt's modal loop
        // can close it under the prompt; Cancel puts it back in its place.
        const auto index = static_cast<size_t>(std::distance(requested, populations_.rend()) - 1);
        // Copied before the erase, which invalidates the iterator.
        const qd_pop_display population = *requested;
        populations_.erase(populations_.begin() + static_cast<std::ptrdiff_t>(index));
        // Withdrawn before asking; otherwise a cancelled window would be found again in the next
        // round and the loop would not end.
        population.window->clearCloseRequest();
        // The index from before the prompt may be past the end by now, hence the clamp on Cancel:
        // with index 2 and one window left, the entry goes back at 1. For the index itself, the
        // last of three windows lies 3 steps from `rend`, giving 2.
        if (population.panel->confirmClose())
            deletePopulationWindow(population);
        else
            populations_.insert(
                populations_.begin() + static_cast<std::ptrdiff_t>(std::min(index, populations_.size())), population);
    }
    closingPopulations_ = false;
}

void QDRenderEngineDisplayComponent::closeAllPopulationWindows() { closePopulationWindows(true); }

void QDRenderEngineDisplayComponent::userTriedToCloseWindow() { closePopulationWindows(false); }

// Closes every population window without a way to cancel: the answer of `confirmClose` is not
// used. All runs are told to stop before the first is waited for, so they wind down side by side
// rather than one after another.
void QDRenderEngineDisplayComponent::closePopulationWindows(bool removeAuditionStrips)
{
    // The old value is restored at the end, not false: when this is reached from the prompt in
    // `closeRequestedPopulationWindows`, that pass is still running and needs the flag set.
    const bool nested = closingPopulations_;
    closingPopulations_ = true;
    for (auto population = populations_.rbegin(); population != populations_.rend(); ++population)
        population->panel->stopBreeding();
    while (!populations_.empty()) {
        // Out of the list before the prompt, so that nothing reached from its modal loop finds it.
        const qd_pop_display population = populations_.back();
        populations_.pop_back();
        // Blocks the calling thread until the run has ended, so neither the prompt nor the
        // deletion meets a breeding population.
        while (population.panel->isBreeding())
            std::this_thread::sleep_for(std::chrono::milliseconds(kBreedingPollMs));
        population.panel->confirmClose(false);
        if (removeAuditionStrips) {
            // Taken down now, while the renderer still exists, since deleting the panel removes
            // it. Without this, the strip would stay until a later `synchroniseStrips`. An id of 0
            // means there is no audition renderer and matches no strip.
            const int64_t audition = population.panel->getAuditionRendererId();
            for (int i = getStripCount() - 1; i >= 0; --i)
                if (audition != 0 && strips_[static_cast<size_t>(i)]->getRendererId() == audition)
                    deleteStrip(i);
        }
        deletePopulationWindow(population);
    }
    closingPopulations_ = nested;
}

// Ties a strip to the population window whose audition renderer it shows; strips without such a
// window are left as they are. Id 0 is excluded because a panel without an audition renderer
// reports 0 too.
void QDRenderEngineDisplayComponent::updatePopulationLinks()
{
    const juce::Image picture = QDInterfaceLibGlobals::getInstance()->getImage(kPopulationLinkImage);
    for (auto strip = strips_.rbegin(); strip != strips_.rend(); ++strip) {
        const int64_t id = (*strip)->getRendererId();
        const auto population = std::find_if(populations_.begin(), populations_.end(), [id](const qd_pop_display& p) {
            return id != 0 && p.panel->getAuditionRendererId() == id;
        });
        if (population == populations_.end())
            continue;
        const bool active = population->window->isActiveWindow();
        // The repaint is posted only when the active state flips, so repeated calls do not queue
        // needless ones.
        if (active != (*strip)->isPopulationWindowActive()) {
            (*strip)->setPopulationWindowActive(active);
            (*strip)->postCommandMessage(QDCommandIds::repaintView);
        }
        (*strip)->setPopulationLink("Population", population->panel->getPopulationFile().getFileNameWithoutExtension(),
                                    picture, !population->panel->isBreeding(), false, false, false, false);
    }
}

bool QDRenderEngineDisplayComponent::isEngineInputMuted() const { return renderEngine_->isEngineInputMuted(); }

void QDRenderEngineDisplayComponent::setEngineInputMuted(bool muted) { renderEngine_->setEngineInputMuted(muted); }

bool QDRenderEngineDisplayComponent::isEngineOutputMuted() const { return renderEngine_->isEngineOutputMuted(); }

void QDRenderEngineDisplayComponent::setEngineOutputMuted(bool muted) { renderEngine_->setEngineOutputMuted(muted); }

// The strip list.

void QDRenderEngineDisplayComponent::rendererListListener(void* user, int64_t, uint64_t, uint64_t)
{
    auto* panel = static_cast<QDRenderEngineDisplayComponent*>(user);
    if (panel == nullptr)
        return;
    // Counting in before testing makes the destructor wait for the matching decrement, so the
    // panel outlives the post. Two or more means the resting count is still there. Strips are not
    // touched here, only a message is sent.
    if (panel->callbackGuard_.fetch_add(1, std::memory_order_acq_rel) + 1 > 1)
        panel->postCommandMessage(QDCommandIds::renderersChanged);
    panel->callbackGuard_.fetch_sub(1, std::memory_order_acq_rel);
}

// Swaps in a fresh copy of `strips_` and deletes the old one once no walker is left. A walker
// counts itself in before it loads the list, so with sequentially consistent order either the wait
// sees its count or it gets the new list. Calling this from inside a walk would wait forever.
void QDRenderEngineDisplayComponent::publishStrips()
{
    auto* next = new StripList{strips_};
    const StripList* previous = stripList_.exchange(next, std::memory_order_seq_cst);
    // A walker that counted itself in before the swap may still hold the previous list.
    while (stripWalkers_.load(std::memory_order_seq_cst) != 0)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    delete previous;
}

// Takes the strip out of both lists, then out of the component tree, and detaches it from its
// renderer before deleting it. The renderer itself stays in the engine. The index must be valid,
// as it is not checked.
void QDRenderEngineDisplayComponent::deleteStrip(int index)
{
    QDRendererDisplayComponent* strip = strips_[static_cast<size_t>(index)];
    strips_.erase(strips_.begin() + index);
    publishStrips(); // no walker sees the strip once this returns
    removeChildComponent(strip);
    strip->attachRenderer(nullptr, 0);
    delete strip;
}

// Runs backwards, so each erase leaves the remaining indices valid.
void QDRenderEngineDisplayComponent::deleteAllStrips()
{
    for (int i = getStripCount() - 1; i >= 0; --i)
        deleteStrip(i);
}

// Makes the strips match the engine's renderers by id: strips whose renderer is gone are deleted,
// and renderers without a strip get one at the end. A repeated pass with nothing changed adds and
// removes nothing, so several queued messages do no harm.
void QDRenderEngineDisplayComponent::synchroniseStrips()
{
    QDRendererManager& renderers = *renderEngine_->getRendererManager();
    for (int i = getStripCount() - 1; i >= 0; --i)
        if (!renderers.isIdInUse(strips_[static_cast<size_t>(i)]->getRendererId()))
            deleteStrip(i);

    std::vector<int64_t> failedLoads;
    const int32_t count = renderers.getRendererCount();
    for (int32_t i = 0; i < count; ++i) {
        const int64_t id = renderers.getRendererIdAt(i);
        // Id 0 stands for no renderer; a renderer that already has its strip is passed over, which
        // keeps that strip's state.
        if (id == 0 || std::any_of(strips_.begin(), strips_.end(), [id](QDRendererDisplayComponent* strip) {
                return strip->getRendererId() == id;
            }))
            continue;
        auto* strip = new QDRendererDisplayComponent(settings_, true, bankFileManager_);
        strip->attachRenderer(renderEngine_.get(), id);
        addAndMakeVisible(strip);
        strips_.push_back(strip);
        publishStrips();
        strip->setMidiMappingMode(getMidiMappingMode());
        strip->refreshFromEngine();
        // The saved states are offered to the new strip in turn until it accepts one. The strip
        // decides by itself which state belongs to it, so their order need not match.
        if (!pendingLayout_.isEmpty())
            for (int32_t c = 0; c < pendingLayout_->getChildCount(); ++c)
                if (strip->restoreStripState(pendingLayout_->childAt(c)))
                    break;
        // The request is cleared before it is carried out, so it is served once even when the load
        // fails.
        if (id == pendingFileRendererId_) {
            pendingFileRendererId_ = 0;
            if (!strip->loadPatchFromChooser())
                failedLoads.push_back(id);
        } else if (id == pendingBankRendererId_) {
            pendingBankRendererId_ = 0;
            if (!strip->loadBankSelection())
                failedLoads.push_back(id);
        }
    }
    // Removed only after the loop, because a removal inside it would shift the indices being
    // walked. The strips of these renderers go in the pass that the removals bring about.
    for (int64_t id : failedLoads)
        renderEngine_->removeRenderer(id);
    // Control values of new renderers are announced to their listeners from now on.
    renderEngine_->getControlManager()->setNotificationsEnabled(true);
    // The layout serves one pass only. Dropping it also ends the loading text in `paint` and lets
    // `itemDropped` accept banks again.
    pendingLayout_ = QDSmartPtr<QDRiffPacker>();
    repaint();
    updatePopulationLinks();
    layOutStrips();
}

// Stacks the strips downwards, each at its preferred size; a width or height that is not positive
// is replaced by the nominal one.
void QDRenderEngineDisplayComponent::layOutStrips()
{
    int y = kFirstStripY;
    for (QDRendererDisplayComponent* strip : strips_) {
        const juce::Rectangle<int> preferred = strip->getPreferredBounds();
        const int width = preferred.getWidth() > 0 ? preferred.getWidth() : kStripWidth;
        const int height = preferred.getHeight() > 0 ? preferred.getHeight() : kStripHeight;
        strip->setBounds(0, y, width, height);
        y += height;
    }
    juce::Component* parent = getParentComponent();
    // The panel takes the nominal height of all strips or the parent's height, whichever is
    // larger, so a short list still fills the parent.
    const int preferredHeight = kStripHeight * getStripCount();
    const int height = parent != nullptr ? std::max(preferredHeight, parent->getHeight()) : preferredHeight;
    setBounds(getX(), getY(), kStripWidth, height);
    if (parent != nullptr)
        parent->postCommandMessage(QDCommandIds::relayout);
}

// Messages, painting and input.

void QDRenderEngineDisplayComponent::handleCommandMessage(int commandId)
{
    // Posted messages arrive later on the message thread, after the sender has returned. That lets
    // other threads ask for work here, and lets strips and windows be deleted without their own
    // code still being on the stack.
    switch (commandId) {
    case QDCommandIds::relayout:
        resized();
        break;
    case QDCommandIds::repaintView:
        repaint();
        break;
    case QDCommandIds::contentWindowClosing:
        closeRequestedPopulationWindows();
        break;
    case QDCommandIds::toggleContextHelp:
        for (QDRendererDisplayComponent* strip : strips_)
            strip->postCommandMessage(QDCommandIds::toggleContextHelp);
        for (const qd_pop_display& population : populations_)
            population.panel->postCommandMessage(QDCommandIds::toggleContextHelp);
        break;
    case QDCommandIds::renderersChanged:
        synchroniseStrips();
        break;
    case QDCommandIds::windowActiveChanged:
        updatePopulationLinks();
        break;
    default:
        break;
    }
}

// Only passes the news to the parent; the strips are placed by `layOutStrips`, not here.
void QDRenderEngineDisplayComponent::resized()
{
    if (juce::Component* parent = getParentComponent())
        parent->postCommandMessage(QDCommandIds::relayout);
}

void QDRenderEngineDisplayComponent::paint(juce::Graphics& g)
{
    // The component is declared opaque, so the whole area has to be filled on each paint.
    const juce::Colour fill = findColour(QDLookAndFeel::windowBackgroundUpperColorId);
    g.fillAll(fill);
    if (pendingLayout_.isEmpty())
        return;
    g.setColour(fill.contrasting(1.0f));
    g.setFont(juce::Font(static_cast<float>(kLoadingTextHeight)));
    // The text starts a quarter of the way across: at a width of 800, 400 - 200 gives 200.
    g.drawSingleLineText(kLoadingText, getWidth() / 2 - getWidth() / 4, kLoadingTextBaseline,
                         juce::Justification::left);
}

bool QDRenderEngineDisplayComponent::isInterestedInDragSource(const SourceDetails& details)
{
    return details.description.toString() == kBankDragDescription;
}

void QDRenderEngineDisplayComponent::itemDropped(const SourceDetails& details)
{
    // While a preset's layout is waiting, a new renderer is refused, since its strip would be
    // offered the saved states of that preset.
    if (!pendingLayout_.isEmpty() || !isInterestedInDragSource(details))
        return;
    addRendererAs(PendingStrip::fromBank);
}

void QDRenderEngineDisplayComponent::sliderValueChanged(juce::Slider*)
{
    postCommandMessage(QDCommandIds::repaintView);
}

void QDRenderEngineDisplayComponent::comboBoxChanged(juce::ComboBox*) { postCommandMessage(QDCommandIds::repaintView); }

void QDRenderEngineDisplayComponent::handleNoteOn(juce::MidiKeyboardState*, int, int note, float velocity)
{
    // The keyboard's channel is ignored: each note goes to all renderers.
    renderEngine_->noteOnAllRenderers(note, static_cast<double>(velocity));
}

void QDRenderEngineDisplayComponent::handleNoteOff(juce::MidiKeyboardState*, int, int note, float)
{
    renderEngine_->noteOffAllRenderers(note);
}

// The text is kept even when no box is shown.
void QDRenderEngineDisplayComponent::warn(const juce::String& title, const juce::String& message)
{
    lastMessage_ = message;
    if (!quietWarnings_)
        juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, title, message, "OK");
}

// Audio and MIDI glue.

bool QDRenderEngineDisplayComponent::prepareAudio(double inputRate, double outputRate, int blockSize, int inputChannels,
                                                  int outputChannels)
{
    // The input rate is taken as the host's and the output rate as the engine's. While audio is
    // off the format is only stored, and `setAudioActive` applies it.
    audioFormat_.hostSampleRate = inputRate;
    audioFormat_.engineSampleRate = outputRate;
    audioFormat_.blockSize = blockSize;
    audioFormat_.inputChannelCount = inputChannels;
    audioFormat_.outputChannelCount = outputChannels;
    const int32_t layout = interleaved_ ? QDAudioFormat::kInterleaved : QDAudioFormat::kBufferPerChannel;
    audioFormat_.inputLayout = layout;
    audioFormat_.outputLayout = layout;
    audioFormat_.inputSampleType = QDAudioFormat::kFloat32;
    audioFormat_.outputSampleType = QDAudioFormat::kFloat32;
    if (audioActive_)
        applyFormatToEngine();
    return true;
}

// Keeps the shape that `renderOutput` reads in step with the engine while audio may be running.
// The channel count first rises to the larger of old and new: going from 2 to 6 it is 6 at once,
// going from 6 to 2 it stays 6 until the engine has accepted the format.
void QDRenderEngineDisplayComponent::applyFormatToEngine()
{
    const int32_t previous = renderChannels_.load(std::memory_order_acquire);
    renderChannels_.store(std::max(previous, audioFormat_.outputChannelCount), std::memory_order_release);
    renderLayout_.store(audioFormat_.outputLayout, std::memory_order_release);
    // A refused format may still have the engine write silence in its shape: the larger count stays.
    if (renderEngine_->setAudioFormat(&audioFormat_) == QD_OK)
        renderChannels_.store(audioFormat_.outputChannelCount, std::memory_order_release);
}

// Switching on twice does nothing the second time, whereas switching off runs its steps on every
// call. The format is applied before the engine starts, so its first block already has the right
// shape.
void QDRenderEngineDisplayComponent::setAudioActive(bool active)
{
    if (active) {
        if (audioActive_)
            return;
        applyFormatToEngine();
        renderEngine_->setActive(true);
        evolutionEngine_->setActive(true);
        // Stays 0 when the engine reports no control, and then nothing is set.
        unsigned short engineControl = 0;
        if (renderEngine_->getEngineControlId(&engineControl) == QD_OK && engineControl != 0)
            renderEngine_->getControlManager()->setControlValue(engineControl, 1.0);
        audioActive_ = true;
        return;
    }
    deleteAllStrips();
    renderEngine_->setActive(false);
    evolutionEngine_->setActive(false);
    audioActive_ = false;
}

// The mode is read once per buffer, so a buffer is either played or learned as a whole. A negative
// count adds nothing to the byte counter.
void QDRenderEngineDisplayComponent::midiInputCallback(void* user, const uint8_t* bytes, int, int count)
{
    auto* panel = static_cast<QDRenderEngineDisplayComponent*>(user);
    if (panel == nullptr)
        return;
    panel->midiByteCount_.fetch_add(count > 0 ? count : 0, std::memory_order_acq_rel);
    if (count < 1 || bytes == nullptr)
        return;
    if (panel->midiMappingMode_.load(std::memory_order_acquire) == 0)
        panel->renderEngine_->getMidiManager()->processMidiDataBuffer(bytes, count);
    else
        panel->pushLearnBytes(bytes, count);
}

// Writing side of the learn ring. A record is two length bytes followed by the data, so a message
// of 3 bytes takes 5. Head and tail count on without being reduced to the ring size, and unsigned
// subtraction gives the fill level even across an overflow: head 2 and tail 4294967294 give 4.
void QDRenderEngineDisplayComponent::pushLearnBytes(const uint8_t* bytes, int count)
{
    const uint32_t head = learnHead_.load(std::memory_order_relaxed);
    const uint32_t tail = learnTail_.load(std::memory_order_acquire);
    const uint32_t used = head - tail;
    const auto record = static_cast<uint32_t>(count) + 2u;
    if (count > 0xffff || used + record > static_cast<uint32_t>(kLearnRingBytes))
        return; // the message thread is behind: these bytes are not learned
    const auto put = [this](uint32_t position, uint8_t value) { learnRing_[position % kLearnRingBytes] = value; };
    // Low byte first: a count of 300 is stored as 44 and 1. Two bytes are why counts above 65535
    // are refused.
    put(head, static_cast<uint8_t>(count & 0xff));
    put(head + 1, static_cast<uint8_t>(count >> 8));
    for (int i = 0; i < count; ++i)
        put(head + 2 + static_cast<uint32_t>(i), bytes[i]);
    // Published last with release order, so a reader that sees the new head also sees the whole
    // record.
    learnHead_.store(head + record, std::memory_order_release);
}

int QDRenderEngineDisplayComponent::learnTimerTick(void* user)
{
    static_cast<QDRenderEngineDisplayComponent*>(user)->drainLearnedMidi();
    return 0;
}

// Reading side of the learn ring: takes whole records until it is empty and offers each to every
// strip. The local buffer has 65536 bytes, one more than the largest count two length bytes can
// hold, so the copy needs no further bound.
void QDRenderEngineDisplayComponent::drainLearnedMidi()
{
    uint8_t bytes[0x10000];
    const int mode = getMidiMappingMode();
    for (;;) {
        const uint32_t tail = learnTail_.load(std::memory_order_relaxed);
        const uint32_t head = learnHead_.load(std::memory_order_acquire);
        if (head == tail)
            return;
        const auto get = [this](uint32_t position) { return learnRing_[position % kLearnRingBytes]; };
        const int count = get(tail) | (get(tail + 1) << 8);
        for (int i = 0; i < count; ++i)
            bytes[i] = get(tail + 2 + static_cast<uint32_t>(i));
        // Moved on only after the copy, since the writer may reuse the space at once, and before
        // the strips work on the copy, so they do not hold it up.
        learnTail_.store(tail + 2 + static_cast<uint32_t>(count), std::memory_order_release);
        // In mode 0 the records are still consumed, just not learned, so the ring empties.
        if (mode == 0)
            continue;
        for (QDRendererDisplayComponent* strip : strips_)
            strip->performMappingFromMidiData(bytes, count);
    }
}

void QDRenderEngineDisplayComponent::audioInputCallback(void* user, void* buffer, int channels, int frames)
{
    auto* panel = static_cast<QDRenderEngineDisplayComponent*>(user);
    if (panel == nullptr || channels <= 0 || !panel->renderEngine_->isActive())
        return;
    int32_t taken = 0;
    panel->renderEngine_->writeInputSamples(buffer, channels, frames, &taken);
}

void QDRenderEngineDisplayComponent::audioOutputCallback(void* user, void* buffer, int channels, int frames)
{
    auto* panel = static_cast<QDRenderEngineDisplayComponent*>(user);
    if (panel == nullptr || frames <= 0 || buffer == nullptr || !panel->renderEngine_->isActive())
        return;
    panel->renderOutput(buffer, channels, frames);
    // The cheap read comes first, so the shared flag is not written again on every block.
    if (!panel->renderedAudio_.load(std::memory_order_relaxed))
        panel->renderedAudio_.store(true, std::memory_order_release);
}

// Has the engine fill the host's buffer, directly when the shapes fit and through the scratch
// buffer when they do not. In the per-channel layout `buffer` is an array of channel pointers,
// otherwise one interleaved block.
void QDRenderEngineDisplayComponent::renderOutput(void* buffer, int channels, int frames)
{
    if (channels <= 0)
        return;
    const int32_t rendered = renderChannels_.load(std::memory_order_acquire);
    const bool perChannel = renderLayout_.load(std::memory_order_acquire) == QDAudioFormat::kBufferPerChannel;
    int32_t done = 0;
    // A host with more channels is fine here, as each has its own memory: with 2 rendered and 4
    // wanted, the engine fills 0 and 1, and 2 and 3 are cleared.
    if (perChannel && channels >= rendered) {
        // The engine writes its channels straight into the host's; the rest are silent.
        auto** hostChannels = static_cast<float**>(buffer);
        renderEngine_->processAudio(buffer, frames, &done);
        for (int c = rendered; c < channels; ++c)
            std::memset(hostChannels[c], 0, sizeof(float) * static_cast<size_t>(frames));
        return;
    }
    // Interleaved data needs equal counts, because the count is also the distance between frames;
    // with any other the samples would land in wrong channels.
    if (!perChannel && channels == rendered) {
        renderEngine_->processAudio(buffer, frames, &done);
        return;
    }
    // The host's buffer is shaped differently from the engine's: render into the scratch buffer in
    // pieces and copy the channels both have.
    if (rendered > kMaxScratchChannels || rendered <= 0) {
        // The scratch buffer cannot hold this many engine channels, or there are none, so the host
        // gets silence in its own layout instead of leftovers.
        if (perChannel)
            for (int c = 0; c < channels; ++c)
                std::memset(static_cast<float**>(buffer)[c], 0, sizeof(float) * static_cast<size_t>(frames));
        else
            std::memset(buffer, 0, sizeof(float) * static_cast<size_t>(frames) * static_cast<size_t>(channels));
        return;
    }
    const int common = std::min(channels, static_cast<int>(rendered));
    // Only the first `rendered` pointers are set, each one plane of `kScratchFrames` samples after
    // the last; the rest must not be read.
    float* planes[kMaxScratchChannels];
    for (int c = 0; c < rendered; ++c)
        planes[c] = scratch_.data() + static_cast<size_t>(c) * kScratchFrames;
    // Blocks longer than the scratch buffer are cut up: if it held 512 frames, 1000 would go as
    // 512 and 488.
    for (int start = 0; start < frames; start += kScratchFrames) {
        const int piece = std::min(kScratchFrames, frames - start);
        if (perChannel) {
            // This path is reached only when the host has fewer channels than the engine, so each
            // host channel receives a copy and none is left to clear.
            renderEngine_->processAudio(planes, piece, &done);
            auto** hostChannels = static_cast<float**>(buffer);
            for (int c = 0; c < common; ++c)
                std::memcpy(hostChannels[c] + start, planes[c], sizeof(float) * static_cast<size_t>(piece));
        } else {
            renderEngine_->processAudio(scratch_.data(), piece, &done);
            float* host = static_cast<float*>(buffer) + static_cast<size_t>(start) * channels;
            // With 2 engine channels and a mono host, frame 3 takes scratch sample 6 and drops 7.
            // With a host of 4 channels, channels 2 and 3 get zeros.
            for (int f = 0; f < piece; ++f)
                for (int c = 0; c < channels; ++c)
                    host[f * channels + c] = c < common ? scratch_[static_cast<size_t>(f * rendered + c)] : 0.0f;
        }
    }
}

juce::String QDRenderEngineDisplayComponent::getParameterName(int index) { return "VM_PARAM " + juce::String(index); }

juce::String QDRenderEngineDisplayComponent::getParameterText(int index) { return getParameterName(index); }

// In mode 1 a moved host parameter is shown to the strips for learning and its value does not
// reach the engine. Otherwise the value goes to the parameter manager, and indices outside the
// range are ignored.
void QDRenderEngineDisplayComponent::setHostParameter(int index, float value)
{
    if (!renderEngine_)
        return;
    if (getMidiMappingMode() == 1) {
        // Must come before the list is loaded: counted in later, this walk could go unseen by
        // `publishStrips` and lose the list under its feet.
        stripWalkers_.fetch_add(1, std::memory_order_seq_cst);
        const StripList* list = stripList_.load(std::memory_order_seq_cst);
        if (list != nullptr)
            for (QDRendererDisplayComponent* strip : list->strips)
                strip->learnHostParameter(index);
        // Counted out only after the last strip has been touched. An early return added above this
        // line would leave `publishStrips` waiting forever.
        stripWalkers_.fetch_sub(1, std::memory_order_seq_cst);
        return;
    }
    if (index >= 0 && index < kHostParameterCount)
        renderEngine_->getParameterManager()->setParameter(index, static_cast<double>(value));
}

// Gives 0 for an index outside the range or when there is no engine.
float QDRenderEngineDisplayComponent::getHostParameter(int index) const
{
    if (!renderEngine_ || index < 0 || index >= kHostParameterCount)
        return 0.0f;
    double value = 0.0;
    renderEngine_->getParameterManager()->getParameter(index, value);
    return static_cast<float>(value);
}

int QDRenderEngineDisplayComponent::getNumHostParameters() const { return renderEngine_ ? kHostParameterCount : 0; }

void QDRenderEngineDisplayComponent::rendererOutputCallback(void* user, int64_t, const void*, const void*,
                                                            const void* block, int32_t byteCount)
{
    // Here `user` is a strip, not the panel as in the other callbacks.
    auto* strip = static_cast<QDRendererDisplayComponent*>(user);
    if (strip != nullptr)
        if (QDDataAnimator* view = strip->getView())
            view->writeData(block, byteCount);
}

// Presets.

std::vector<uint8_t> QDRenderEngineDisplayComponent::savePresetBytes()
{
    // Asks for the size, lets the engine fill a buffer of that size and joins the strips' states
    // to it. Both engine calls count as done only with result 6; an empty vector reports failure,
    // which `savePresetFile` turns into false.
    int32_t size = 0;
    if (renderEngine_->getPresetDataSize(&size) != 6 || size <= 0)
        return {};
    std::vector<uint8_t> engineBytes(static_cast<size_t>(size));
    if (renderEngine_->savePresetData(engineBytes.data(), size) != 6)
        return {};
    std::vector<QDSmartPtr<QDRiffPacker>> states;
    for (QDRendererDisplayComponent* strip : strips_)
        states.push_back(strip->saveStripState());
    return QDEnginePresetFile::write(engineBytes.data(), size, states);
}

bool QDRenderEngineDisplayComponent::savePresetFile(const juce::File& file)
{
    const std::vector<uint8_t> bytes = savePresetBytes();
    if (bytes.empty() || file.getFullPathName().isEmpty())
        return false;
    QDSafeFileWriter writer(file.getFullPathName().toStdString(), ".saving", QDSafeFileWriter::TempName::hidden);
    if (!writer.open() || !writer.write(bytes.data(), bytes.size()) || !writer.commit())
        return false;
    // Reached only after the commit, so a failed save leaves the strips marked as they were.
    // Clearing the histories means that edits from before the save can no longer be undone.
    for (QDRendererDisplayComponent* strip : strips_) {
        strip->setSavedWithPreset(true);
        QDTransactionManager& history = strip->getPatchEditor().getUndoManager();
        history.setCleanState();
        history.clearHistory();
        strip->postCommandMessage(QDCommandIds::repaintView);
    }
    return true;
}

bool QDRenderEngineDisplayComponent::loadPresetFile(const juce::File& file)
{
    // A missing file is refused without a message; only one that exists but cannot be read or
    // parsed gives a warning.
    if (file.getFullPathName().isEmpty() || !file.existsAsFile())
        return false;
    juce::MemoryBlock data;
    if (!file.loadFileAsData(data)) {
        warn("Velmora", QDEnginePresetFile::kCorruptMessage);
        return false;
    }
    if (loadPresetBytes(static_cast<const uint8_t*>(data.getData()), static_cast<int64_t>(data.getSize())))
        return true;
    // `loadPresetBytes` shows nothing itself and leaves its reason in `lastMessage_`.
    warn("Velmora", lastMessage_);
    return false;
}

// Loads the engine part at once, but returns before the new strips exist: they are made by
// `synchroniseStrips` when the posted list change is handled.
bool QDRenderEngineDisplayComponent::loadPresetBytes(const uint8_t* bytes, int64_t length)
{
    try {
        // The whole preset is checked before anything is replaced.
        const QDEnginePresetFile::Contents contents = QDEnginePresetFile::read(bytes, length);
        closeAllPopulationWindows();
        // Set before the engine loads, since the pass that creates the strips takes their states
        // from here. The repaint shows the loading text meanwhile.
        pendingLayout_ = contents.layout;
        repaint();
        deleteAllStrips();
        const QDResult result = renderEngine_->loadPresetData(kPresetCrossfadeSeconds, contents.engine.data(),
                                                              static_cast<int32_t>(contents.engine.size()));
        if (result != QD_OK && result != 6) {
            // The engine kept its renderers: they get their strips back without the refused layout.
            pendingLayout_ = QDSmartPtr<QDRiffPacker>();
            // Posted by hand, because the strips are already deleted and this message brings the
            // pass that rebuilds them.
            postCommandMessage(QDCommandIds::renderersChanged);
            throw QDException(QDEnginePresetFile::kCorruptCode, QDEnginePresetFile::kCorruptMessage);
        }
        return true;
    }
    catch (const QDException& e) {
        // Both an unreadable preset and one the engine refused end here, so the caller finds the
        // reason in the same place.
        lastMessage_ = e.getMessage()->getText();
        return false;
    }
}

} // namespace quendra
