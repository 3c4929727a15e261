/*
 * Shows an engine population as a grid of genotype icons and lets the user rate, audition, breed,
 * edit, import and export them. The engine holds the genotypes; slots_ owns the icons, and
 * syncIconsWithPopulation brings the two back in line when the engine reports a change. Engine
 * callbacks pass a guard, store what they carry and post command messages; handleCommandMessage
 * then does the work on the message thread. Edits become memos in undo transactions, and breeding,
 * removing the unfit and rating keep theirs open across several calls. attachPopulation has to
 * come first, since many methods use the engines without a null test.
 */
#include "QDPopulationDisplayComponent.h"

#include "QDAppPersistentProps.h"
#include "QDClipboard.h"
#include "QDCommandIds.h"
#include "QDEvolutionEngine.h"
#include "QDException.h"
#include "QDGenotypeIconComponent.h"
#include "QDInterfaceLibGlobals.h"
#include "QDLookAndFeel.h"
#include "QDPatchFileReader.h"
#include "QDPatchRiffSource.h"
#include "QDPlatformServices.h"
#include "QDPopDocSetPopulationMemo.h"
#include "QDPopDocSwapGenotypesMemo.h"
#include "QDPopulationClipboard.h"
#include "QDRenderEngine.h"
#include "QDRendererManager.h"
#include "QDString.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace quendra {

namespace {

// Used for loading and unloading alike, so moving from one auditioned genotype to the next fades
// over 20 ms instead of cutting.
constexpr double kAuditionFadeSeconds = 0.02;
constexpr double kAuditionVolume = 0.5;
const juce::Colour kLabelText(0xFFFF0000u);
const juce::Colour kAuditionOutline(0xFF00FF00u);
const juce::Colour kSelectionOutline(0xFFFF8C00u);
const juce::Colour kParentsLink(0xC8FFFF00u);
const juce::Colour kChildLink(0xC800FF00u);
const char* const kEditRefused = "Edit operation disabled during breeding cycle";
const char* const kDropRefused = "Drop operation disabled during breeding cycle";
const char* const kOutOfResources = "Operation failed.  Out of resources?";
const char* const kPopulationFull = "At population max.  Could not load.";

QDSmartPtr<QDString> text(const char* value) { return QDSmartPtr<QDString>(new QDString(value)); }

// Gives the extension without its dot, because the caller joins name and extension with its own
// dot: "a.qd_patch" gives "qd_patch", and a bare "a" falls back to "qd_patch" too.
juce::String fileExtension(const juce::File& file)
{
    const juce::String extension = file.getFileExtension();
    return extension.isEmpty() ? juce::String("qd_patch") : extension.substring(1);
}

} // namespace

// Both slot vectors get their full length here and are indexed by slot from then on; a null entry
// in slots_ means an empty slot. The engines are not known yet, so nothing here may touch them.
QDPopulationDisplayComponent::QDPopulationDisplayComponent(QDAppPersistentProps* settings)
    : settings_(settings),
      slots_(static_cast<size_t>(kSlotCount), nullptr),
      slotBounds_(static_cast<size_t>(kSlotCount)),
      undoManager_(new QDTransactionManager()),
      playButton_("PLAY")
{
    setName("Evolver");
    setOpaque(true);
    setWantsKeyboardFocus(true);
    addChildComponent(infoBubble_);
    playButton_.setTooltip("Play/Stop Audition Audio");
    // The button does not flip itself on a click. togglePlayback sets the state after asking the
    // engine, so the picture follows what the renderer does.
    playButton_.setClickingTogglesState(false);
    playButton_.setToggleState(true, juce::dontSendNotification);
    playButton_.addListener(this);
    addAndMakeVisible(playButton_);
    // The rejection labels are added hidden; they show only while a run is on.
    for (juce::Label* label : {&unfitLabel_, &duplicatesLabel_}) {
        label->setFont(juce::Font(11.0f));
        label->setColour(juce::Label::textColourId, kLabelText);
        addChildComponent(*label);
    }
    unfitLabel_.setText("Genotypes rejected as unfit ", juce::dontSendNotification);
    duplicatesLabel_.setText("Genotypes rejected as duplicates ", juce::dontSendNotification);
    undoManager_->setMaxDepth(kUndoDepth);
    animationTimer_.setCallback(&QDPopulationDisplayComponent::stepParentMoves, this);
    // Posted rather than called, so the play button gets its tinted images from lookAndFeelChanged
    // after construction has finished.
    postCommandMessage(QDCommandIds::colorsChanged);
}

// The order matters: stop the timer, end the run, wait for callbacks still inside this object,
// then give the renderer back and free the icons. Releasing the renderer earlier would take it
// from under a running offspring test.
QDPopulationDisplayComponent::~QDPopulationDisplayComponent()
{
    animationTimer_.stopTimer();
    // Deleting the population stops a run and joins its thread; callbacks that still come find the
    // guard at 0.
    if (evolution_ != nullptr)
        evolution_->deletePopulation(populationId_);
    // Gives up the count the display holds for itself. With one callback inside, the guard goes
    // from 2 to 1 and the loop waits until that callback leaves and brings it to 0.
    callbackGuard_.fetch_sub(1);
    while (callbackGuard_.load() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    if (renderEngine_ != nullptr && auditionRendererId_ != 0) {
        // A run takes the renderer offline, and finishBreeding, which would bring it back, may not
        // get its turn before the display goes.
        renderEngine_->getRendererManager()->setRendererOffline(auditionRendererId_, false);
        renderEngine_->stopPlaying(auditionRendererId_);
        renderEngine_->removeRenderer(auditionRendererId_);
    }
    pendingFitnessMemo_ = QDSmartPtr<QDPopDocChangeFitnessMemo>();
    // The slots own their icons through plain pointers, so they are deleted by hand.
    for (int32_t slot = 0; slot < kSlotCount; ++slot)
        delete slots_[static_cast<size_t>(slot)];
}

// Connects the display to its population and gets a renderer for auditions and offspring tests. It
// does not load icons itself; they appear when syncIconsWithPopulation runs.
void QDPopulationDisplayComponent::attachPopulation(QDRenderEngine* renderEngine, QDEvolutionEngine* evolutionEngine,
                                                    int64_t populationId)
{
    renderEngine_ = renderEngine;
    evolution_ = evolutionEngine;
    populationId_ = populationId;
    // The engine callbacks are installed in every case, so the icons follow the population even
    // without an audition renderer.
    evolution_->setOffspringCallback(populationId_, &QDPopulationDisplayComponent::offspringCallback, this);
    evolution_->setPopulationChangedCallback(populationId_, &QDPopulationDisplayComponent::populationChangedCallback,
                                             this);
    int64_t renderer = 0;
    // Without a free renderer the display still shows and edits the population.
    // auditionRendererId_ is not set then, and the audition methods and startBreeding test it for
    // 0.
    if (renderEngine_->addRenderer(false, &renderer) != QD_OK) {
        QDPlatformServices::get().showWarning("Add Renderer Failed",
                                              "The maximum number of renderers have already been allocated");
        postToParent(QDCommandIds::auditionRendererUnavailable);
        return;
    }
    auditionRendererId_ = renderer;
    unsigned short volume = 0;
    if (renderEngine_->getRendererVolumeControlId(renderer, &volume) == QD_OK)
        renderEngine_->setControlValue(volume, kAuditionVolume);
    renderEngine_->startPlaying(renderer);
    // The engine is handed the address of analysisTarget_, so the structure is filled before the
    // callback is installed and has to stay in place as long as the population exists. The
    // destructor keeps to this by deleting the population first.
    analysisTarget_.engine = renderEngine_;
    analysisTarget_.rendererId = renderer;
    analysisTarget_.manager = renderEngine_->getRendererManager();
    evolution_->setGenotypeTestCallback(populationId_, &QDPatchAnalysis::testCallback, &analysisTarget_);
    renderEngine_->applyDefaultRendererMapping(renderer);
}

// Engine callbacks.

bool QDPopulationDisplayComponent::enterCallback()
{
    if (callbackGuard_.fetch_add(1) + 1 > 1)
        return true;
    callbackGuard_.fetch_sub(1);
    return false;
}

void QDPopulationDisplayComponent::leaveCallback() { callbackGuard_.fetch_sub(1); }

// Touches no icons, as these belong to the message thread; it only posts a notice. Losing a notice
// to the limit does little harm, because syncIconsWithPopulation reads the whole population and so
// covers all changes made before it runs.
void QDPopulationDisplayComponent::populationChangedCallback(void* user, int64_t, uint64_t, uint64_t)
{
    auto* display = static_cast<QDPopulationDisplayComponent*>(user);
    if (!display->enterCallback())
        return;
    // The place is reserved before the test and handed back when it was one too many, so
    // concurrent callbacks cannot both take the last one. The count is shared with
    // offspringCallback and keeps a fast run from flooding the message queue.
    if (display->pendingMessages_.fetch_add(1) + 1 > kMaxPendingMessages)
        display->pendingMessages_.fetch_sub(1);
    else
        display->postCommandMessage(QDCommandIds::populationChanged);
    display->leaveCallback();
}

// Passes the latest breeding to paintOverChildren. Only one set of ids is kept: a newer child
// replaces one that has not been painted yet.
void QDPopulationDisplayComponent::offspringCallback(void* user, int64_t, uint64_t parentA, uint64_t parentB,
                                                     uint64_t child)
{
    auto* display = static_cast<QDPopulationDisplayComponent*>(user);
    if (!display->enterCallback())
        return;
    if (display->pendingMessages_.fetch_add(1) + 1 > kMaxPendingMessages) {
        display->pendingMessages_.fetch_sub(1);
    } else {
        {
            // The three ids are written under the lock that the painting code takes, so it never
            // joins the parents of one child with another child.
            std::lock_guard<std::mutex> hold(display->offspringLock_);
            display->lastOffspring_[0] = parentA;
            display->lastOffspring_[1] = parentB;
            display->lastOffspring_[2] = child;
        }
        display->postCommandMessage(QDCommandIds::offspringBred);
    }
    display->leaveCallback();
}

// Message thread end of the engine callbacks. The populationChanged and offspringBred cases must
// each give back the place their callback reserved in pendingMessages_; a path that forgot it
// would in time use up the limit and silence the notices.
void QDPopulationDisplayComponent::handleCommandMessage(int commandId)
{
    switch (commandId) {
    case QDCommandIds::repaintView:
        repaint();
        break;
    case QDCommandIds::populationChanged:
        postToParent(QDCommandIds::populationInfoChanged);
        syncIconsWithPopulation();
        repaint();
        pendingMessages_.fetch_sub(1);
        break;
    case QDCommandIds::offspringBred:
        repaint();
        pendingMessages_.fetch_sub(1);
        break;
    case QDCommandIds::breedingFinished:
        finishBreeding();
        repaint();
        break;
    case QDCommandIds::colorsChanged:
        lookAndFeelChanged();
        break;
    case QDCommandIds::toggleContextHelp:
        repaint(); // the help text follows the setting
        break;
    default:
        break;
    }
}

void QDPopulationDisplayComponent::postToParent(int commandId)
{
    if (juce::Component* parent = getParentComponent())
        parent->postCommandMessage(commandId);
}

// Icons and slots.

QDGenotypeIconComponent* QDPopulationDisplayComponent::makeIcon(int64_t genotypeId)
{
    // Profile and gene count start at zero, and the result codes are not looked at, so a genotype
    // the engine cannot describe still gets an icon. The caller owns the icon until placeIcon puts
    // it into a slot.
    int32_t profile[QDGenotypeIconComponent::kProfileSize] = {};
    int32_t genes = 0;
    evolution_->getGenotypeProfile(populationId_, genotypeId, profile, QDGenotypeIconComponent::kProfileSize);
    evolution_->getGenotypeGeneCount(populationId_, genotypeId, &genes);
    return new QDGenotypeIconComponent(this, profile, 0, genotypeId, genes);
}

// The slot takes over the icon. It must be in range and empty, since an icon already there would
// be overwritten without being deleted.
void QDPopulationDisplayComponent::placeIcon(int32_t slot, QDGenotypeIconComponent* icon)
{
    slots_[static_cast<size_t>(slot)] = icon;
    icon->setBoundsNow(slotBounds_[static_cast<size_t>(slot)]);
    addAndMakeVisible(icon);
    // A newly added child lies on top of its siblings, so the bubble and the play button are
    // brought forward again.
    infoBubble_.toFront(false);
    playButton_.toFront(false);
}

void QDPopulationDisplayComponent::discardIcon(int32_t slot)
{
    QDGenotypeIconComponent* icon = slots_[static_cast<size_t>(slot)];
    if (icon == nullptr)
        return;
    // The slot is emptied, and auditionIcon_ cleared, before the delete, so that no member is left
    // pointing at the dead icon. The genotype in the engine is not touched; callers deal with that
    // themselves.
    slots_[static_cast<size_t>(slot)] = nullptr;
    if (icon == auditionIcon_) {
        auditionIcon_ = nullptr;
        cursor_ = -1;
    }
    // The animator fades a picture of the icon out over a second; the icon itself goes now.
    if (icon->isShowing() && !icon->getBounds().isEmpty())
        juce::Desktop::getInstance().getAnimator().fadeOut(icon, 1000);
    delete icon;
}

int32_t QDPopulationDisplayComponent::findIconSlot(const QDGenotypeIconComponent* icon) const
{
    if (icon == nullptr)
        return -1;
    for (int32_t slot = 0; slot < kSlotCount; ++slot)
        if (slots_[static_cast<size_t>(slot)] == icon)
            return slot;
    return -1;
}

// Searches upwards from the given slot, taking a negative start as 0. The answer -1 means no free
// slot from there on, which callers treat as a full population.
int32_t QDPopulationDisplayComponent::firstEmptySlot(int32_t from) const
{
    for (int32_t slot = std::max(0, from); slot < kSlotCount; ++slot)
        if (slots_[static_cast<size_t>(slot)] == nullptr)
            return slot;
    return -1;
}

int32_t QDPopulationDisplayComponent::findIconByGenotypeId(int64_t genotypeId) const
{
    for (int32_t slot = 0; slot < kSlotCount; ++slot)
        if (slots_[static_cast<size_t>(slot)] != nullptr
            && slots_[static_cast<size_t>(slot)]->getGenotypeId() == genotypeId)
            return slot;
    return -1;
}

int32_t QDPopulationDisplayComponent::countIcons() const
{
    return static_cast<int32_t>(std::count_if(slots_.begin(), slots_.end(),
                                              [](const QDGenotypeIconComponent* icon) { return icon != nullptr; }));
}

QDGenotypeIconComponent* QDPopulationDisplayComponent::getSlotIcon(int32_t slot) const
{
    return slot >= 0 && slot < kSlotCount ? slots_[static_cast<size_t>(slot)] : nullptr;
}

juce::Rectangle<int> QDPopulationDisplayComponent::getSlotBounds(int32_t slot) const
{
    return slot >= 0 && slot < kSlotCount ? slotBounds_[static_cast<size_t>(slot)] : juce::Rectangle<int>();
}

// Asks for the size first and then fills a buffer of just that size. A failure in either step
// gives an empty vector, never a partly filled one.
std::vector<uint8_t> QDPopulationDisplayComponent::genotypeBytes(int64_t genotypeId) const
{
    int32_t size = 0;
    if (evolution_->getGenotypeBufferSize(populationId_, genotypeId, &size) != QD_OK || size <= 0)
        return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (evolution_->saveGenotypeToBuffer(populationId_, genotypeId, bytes.data(), size) != QD_OK)
        return {};
    return bytes;
}

double QDPopulationDisplayComponent::genotypeFitness(int64_t genotypeId) const
{
    double fitness = 0.0;
    if (evolution_->getGenotypeFitness(populationId_, genotypeId, &fitness) != QD_OK)
        return 0.0;
    return fitness;
}

std::vector<uint8_t> QDPopulationDisplayComponent::getSlotGenotypeBytes(int32_t slot) const
{
    const QDGenotypeIconComponent* icon = getSlotIcon(slot);
    return icon == nullptr ? std::vector<uint8_t>() : genotypeBytes(icon->getGenotypeId());
}

double QDPopulationDisplayComponent::getSlotFitness(int32_t slot) const
{
    const QDGenotypeIconComponent* icon = getSlotIcon(slot);
    return icon == nullptr ? 0.0 : genotypeFitness(icon->getGenotypeId());
}

bool QDPopulationDisplayComponent::getSlotParentFlag(int32_t slot) const
{
    const QDGenotypeIconComponent* icon = getSlotIcon(slot);
    return icon != nullptr && icon->getParentFlag();
}

// Replaces whatever the slot holds, in the engine and on screen. Null bytes or a size of 0 just
// empty the slot; if the engine refuses the new genotype, the old one is gone already and the slot
// stays empty after the warning.
void QDPopulationDisplayComponent::setSlotGenotype(int32_t slot, const uint8_t* bytes, int32_t size)
{
    if (slot < 0 || slot >= kSlotCount)
        return;
    // With synchronising off, a syncIconsWithPopulation that comes in between leaves the icons
    // alone. Otherwise it could give the new genotype an icon in the first empty slot before
    // placeIcon puts one here.
    syncEnabled_ = false;
    if (QDGenotypeIconComponent* icon = slots_[static_cast<size_t>(slot)]) {
        evolution_->removeGenotype(populationId_, icon->getGenotypeId());
        discardIcon(slot);
    }
    if (bytes != nullptr && size > 0) {
        int64_t genotype = 0;
        if (evolution_->addGenotypeFromBuffer(populationId_, bytes, size, &genotype) == QD_OK)
            placeIcon(slot, makeIcon(genotype));
        else
            QDPlatformServices::get().showWarning("Velmora", kOutOfResources);
    }
    syncEnabled_ = true;
}

void QDPopulationDisplayComponent::setSlotFitness(int32_t slot, double fitness)
{
    QDGenotypeIconComponent* icon = getSlotIcon(slot);
    if (icon == nullptr)
        return;
    evolution_->setGenotypeFitness(populationId_, icon->getGenotypeId(), fitness);
    // The engine gets the value as given, while the icon shows a negative fitness as 0.
    icon->setFitness(std::max(0.0, fitness));
}

void QDPopulationDisplayComponent::setSlotParentFlag(int32_t slot, bool flag)
{
    if (QDGenotypeIconComponent* icon = getSlotIcon(slot))
        icon->setParentFlag(flag);
}

// Makes the icons match the engine's genotypes: icons whose genotype is gone are dropped, and
// genotypes without an icon get the first free slot. With ids 4, 5, 6 in slots 0 to 2 and the
// engine now holding 4, 6, 9, the icon of 5 goes and 9 takes slot 1, while 4 and 6 stay where the
// user saw them.
void QDPopulationDisplayComponent::syncIconsWithPopulation()
{
    if (evolution_ == nullptr)
        return;
    int32_t count = 0;
    evolution_->getGenotypeCount(populationId_, &count);
    populationCount_ = count;
    if (syncEnabled_) {
        std::vector<int64_t> ids;
        for (int32_t index = 0; index < count; ++index) {
            int64_t id = 0;
            if (evolution_->getGenotypeIdAt(populationId_, index, &id) == QD_OK)
                ids.push_back(id);
        }
        bool changed = false;
        // Removal comes before adding so that the freed slots can take the new genotypes; the
        // other way round a full grid would have no room for them.
        for (int32_t slot = kSlotCount - 1; slot >= 0; --slot) {
            const QDGenotypeIconComponent* icon = slots_[static_cast<size_t>(slot)];
            if (icon != nullptr && std::find(ids.begin(), ids.end(), icon->getGenotypeId()) == ids.end()) {
                discardIcon(slot);
                changed = true;
            }
        }
        for (const int64_t id : ids) {
            if (findIconByGenotypeId(id) >= 0)
                continue;
            const int32_t slot = firstEmptySlot();
            // Genotypes beyond the last free slot stay in the engine without an icon.
            if (slot < 0)
                break;
            placeIcon(slot, makeIcon(id));
            changed = true;
        }
        if (changed)
            postCommandMessage(QDCommandIds::repaintView);
        // Fitness is read back from the engine only outside a run; during a run the rejection
        // counts are brought up to date instead.
        if (breeding_) {
            int32_t unfit = 0;
            int32_t duplicates = 0;
            evolution_->getRejectionCounts(populationId_, 0, 0, &unfit, &duplicates);
            unfitLabel_.setText(juce::String::formatted("Genotypes rejected as unfit: %d", unfit),
                                juce::dontSendNotification);
            duplicatesLabel_.setText(juce::String::formatted("Genotypes rejected as duplicates: %d", duplicates),
                                     juce::dontSendNotification);
            unfitLabel_.setVisible(true);
            duplicatesLabel_.setVisible(true);
        } else {
            unfitLabel_.setVisible(false);
            duplicatesLabel_.setVisible(false);
            for (QDGenotypeIconComponent* icon : slots_)
                if (icon != nullptr)
                    icon->setFitness(genotypeFitness(icon->getGenotypeId()));
        }
    }
    // Second half of removeUnfit: now that the icons match the reduced population, the closing
    // memo can record it. The flag is cleared first so that a later call does not add another memo
    // to a finished transaction.
    if (pendingRemoveUnfit_) {
        pendingRemoveUnfit_ = false;
        undoManager_->addMemo(QDSmartPtr<QDTransactionMemo>(new QDPopDocSetPopulationMemo(this, kSlotCount, true)));
        undoManager_->endTransaction();
        postToParent(QDCommandIds::populationInfoChanged);
    }
    // The pitch is kept here, so a changing population does not make the grid jump to a new scale
    // unless the icons no longer fit.
    layoutIcons(false);
}

// Computes the bounds of every slot and moves the resting icons there. With recompute the pitch is
// worked out anew from the window size; without it the pitch can only shrink, so icons grow again
// no sooner than the next resize.
void QDPopulationDisplayComponent::layoutIcons(bool recompute)
{
    const int width = getWidth();
    const int height = getHeight();
    // Counts up to the last occupied slot rather than counting icons, because empty slots in
    // between keep their place in the grid.
    int used = 0;
    for (int32_t slot = 0; slot < kSlotCount; ++slot)
        if (slots_[static_cast<size_t>(slot)] != nullptr)
            used = slot + 1;
    if (recompute && used > 0 && height > 0) {
        // The starting pitch follows the window's shape, with cells three times as high as wide. A
        // window of 1200 by 200 gives ceil(6.0) / 3 = 2 rows, a row pitch of (200 - 20) / 2 = 90
        // and a column pitch of 30; 800 by 600 gives 2 / 3 = 0, which is raised to 1 row.
        const int rows = std::max(1, static_cast<int>(std::ceil(static_cast<double>(width) / height)) / 3);
        rowPitch_ = std::max(1, (height - 20) / rows);
        columnPitch_ = std::max(1, rowPitch_ / 3);
    }
    // Lay out until the used slots fit, shrinking the pitch; a pitch of 1 is as small as it gets.
    for (;;) {
        // At 1200 by 200 with a pitch of 30 by 90, a row takes 39 icons and two rows fit, so 78
        // icons go in. A 79th would open a third row at y = 190, which fails the height test; the
        // next pass with 29 by 87 gets 40 into a row and fits.
        bool fits = true;
        int x = 10;
        int y = 10;
        for (int32_t slot = 0; slot < used; ++slot) {
            if (x + columnPitch_ >= width - 10) {
                x = 10;
                y += rowPitch_;
            }
            // The icon is smaller than its cell, which leaves the gap between neighbours: a column
            // pitch of 30 gives a width of 25.
            const juce::Rectangle<int> bounds(x, y, static_cast<int>(columnPitch_ * 0.85),
                                              static_cast<int>(rowPitch_ * 0.8));
            slotBounds_[static_cast<size_t>(slot)] = bounds;
            x += columnPitch_;
            if (y + rowPitch_ >= height)
                fits = false;
        }
        if (fits || columnPitch_ <= 1 || rowPitch_ <= 3)
            break;
        // One off the width and three off the height keep the 1 to 3 shape, and the test above
        // ends the loop before either pitch can reach zero.
        columnPitch_ -= 1;
        rowPitch_ -= 3;
    }
    // Slots beyond the last used one continue the grid, so a new icon has a place at once.
    {
        int x = 10;
        int y = 10;
        for (int32_t slot = 0; slot < kSlotCount; ++slot) {
            if (x + columnPitch_ >= width - 10) {
                x = 10;
                y += rowPitch_;
            }
            if (slot >= used)
                slotBounds_[static_cast<size_t>(slot)] = juce::Rectangle<int>(
                    x, y, static_cast<int>(columnPitch_ * 0.85), static_cast<int>(rowPitch_ * 0.8));
            x += columnPitch_;
        }
    }
    // Icons still gliding to a parent slot are left alone; setting their bounds here would cut the
    // glide short.
    for (int32_t slot = 0; slot < kSlotCount; ++slot)
        if (QDGenotypeIconComponent* icon = slots_[static_cast<size_t>(slot)]; icon != nullptr && !icon->isMoving())
            icon->setBoundsNow(slotBounds_[static_cast<size_t>(slot)]);
    postCommandMessage(QDCommandIds::repaintView);
}

// Breeding.

void QDPopulationDisplayComponent::setAuditionRendererOffline(bool offline)
{
    if (renderEngine_ != nullptr && auditionRendererId_ != 0)
        renderEngine_->getRendererManager()->setRendererOffline(auditionRendererId_, offline);
}

// Starts a run and opens an undo transaction that finishBreeding closes, so undo treats the whole
// run as one step. Answers false, with a warning in most cases, when the engine reports no fit
// genotype, no renderer is available or the engine will not start.
bool QDPopulationDisplayComponent::startBreeding()
{
    if (breeding_ || evolution_ == nullptr)
        return false;
    bool fit = false;
    if (evolution_->hasFitGenotypes(populationId_, &fit) != QD_OK || !fit) {
        QDPlatformServices::get().showWarning("Breeding Error", "Could not start breeding.  No fit members?");
        return false;
    }
    if (auditionRendererId_ == 0) {
        QDPlatformServices::get().showWarning("Breeding Error",
                                              "Could not start breeding.  No renderer is free to test the offspring.");
        return false;
    }
    // Leaving the audition also closes an open rating transaction before the breeding transaction
    // begins, and frees the renderer for the offspring test.
    auditionGenotype(nullptr);
    cursor_ = -1;
    hideInfoBubble();
    // The offspring test renders the children on the audition renderer: out of the mix for the run.
    setAuditionRendererOffline(true);

    undoManager_->beginTransaction(text("breed population"));
    // Records the population as it was before the run; the matching memo made with true follows
    // when the run ends.
    undoManager_->addMemo(QDSmartPtr<QDTransactionMemo>(new QDPopDocSetPopulationMemo(this, kSlotCount, false)));
    unfitLabel_.setVisible(true);
    duplicatesLabel_.setVisible(true);

    // Flags from an earlier run are cleared first, as the next call only adds. Mode 2 adds flag 1,
    // mode 3 adds flag 2, and other modes add none.
    evolution_->clearPopulationFlags(populationId_);
    evolution_->addPopulationFlags(populationId_, breedingMode_ == 2 ? 1u : breedingMode_ == 3 ? 2u : 0u);

    animationSteps_ = kGlideSteps;
    int32_t front = 0;
    // Gathers the rated genotypes at the front in their present order. With rated icons in slots 2
    // and 5, the first goes to 0 and the second to 1, and the icons that were there take slots 2
    // and 5. front never passes slot, and what lies between them is unrated, so no parent is
    // pushed out again.
    for (int32_t slot = 0; slot < kSlotCount; ++slot) {
        QDGenotypeIconComponent* icon = slots_[static_cast<size_t>(slot)];
        if (icon == nullptr || icon->getFitness() <= QDGenotypeIconComponent::kRatedThreshold)
            continue;
        icon->setParentFlag(true);
        if (slot != front)
            moveIconToSlot(icon, front, kGlideSteps);
        ++front;
    }
    animationTimer_.startTimer(kAnimationMilliseconds);

    const QDResult started = randomMode_ ? evolution_->startRandomBreeding(populationId_)
                                         : evolution_->setBreedingEnabled(populationId_, true);
    if (started == QD_OK) {
        breeding_ = true;
        playButton_.setVisible(false);
    } else {
        // Takes back what was prepared for the run: parent flags, labels, the open transaction and
        // the renderer's offline state. breeding_ was not set, so finishBreeding has nothing to do
        // for this attempt.
        QDPlatformServices::get().showWarning("Velmora", "Reproduction cycle failed.  No fit genotypes?");
        for (int32_t slot = kSlotCount - 1; slot >= 0; --slot)
            if (QDGenotypeIconComponent* icon = slots_[static_cast<size_t>(slot)])
                icon->setParentFlag(false);
        unfitLabel_.setVisible(false);
        duplicatesLabel_.setVisible(false);
        undoManager_->cancelTransaction();
        setAuditionRendererOffline(false);
    }
    postCommandMessage(QDCommandIds::repaintView);
    return breeding_;
}

// Swaps the two slots at once and lets only the picture travel, so lookups by slot are right from
// the start of the glide. An icon that is not in a slot, or a target out of range, changes
// nothing.
void QDPopulationDisplayComponent::moveIconToSlot(QDGenotypeIconComponent* icon, int32_t target, int steps)
{
    const int32_t from = findIconSlot(icon);
    if (from < 0 || target < 0 || target >= kSlotCount)
        return;
    std::swap(slots_[static_cast<size_t>(from)], slots_[static_cast<size_t>(target)]);
    const juce::Rectangle<int> bounds = slotBounds_[static_cast<size_t>(target)];
    icon->setMoveTarget(steps, bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight());
    // A genotype that the glide displaced goes straight to its new place.
    if (QDGenotypeIconComponent* other = slots_[static_cast<size_t>(from)]; other != nullptr && !other->getParentFlag())
        other->setBoundsNow(slotBounds_[static_cast<size_t>(from)]);
}

// Timer callback; the user pointer carries the display, as the function is static. It starts the
// timer again itself, so the steps go on until the destructor stops the timer.
int QDPopulationDisplayComponent::stepParentMoves(void* user)
{
    auto* display = static_cast<QDPopulationDisplayComponent*>(user);
    if (display->animationSteps_ > 0)
        for (QDGenotypeIconComponent* icon : display->slots_)
            if (icon != nullptr && icon->getParentFlag())
                icon->stepMove();
    display->animationTimer_.startTimer(kAnimationMilliseconds);
    return 0;
}

// Asks the engine to end the run but does not clear breeding_: that happens in finishBreeding,
// once the breedingFinished message arrives. Callers must not take the display to be out of
// breeding mode when this returns.
void QDPopulationDisplayComponent::stopBreeding()
{
    auditionIcon_ = nullptr;
    if (evolution_ != nullptr)
        evolution_->setBreedingEnabled(populationId_, false);
    if (renderEngine_ != nullptr && auditionRendererId_ != 0)
        renderEngine_->unloadPatch(auditionRendererId_, nullptr, nullptr, kAuditionFadeSeconds);
}

// Brings the display back from a run. Since breeding_ is tested and cleared first, a second
// breedingFinished message does nothing and cannot close another transaction.
void QDPopulationDisplayComponent::finishBreeding()
{
    if (!breeding_)
        return;
    breeding_ = false;
    // Runs with breeding_ already false and before the closing memo, so that memo is made when the
    // icons match the final population.
    syncIconsWithPopulation();
    // Only the icons are set to 0, not the engine. It has to follow the sync, which has just
    // written the engine's fitness into them.
    for (QDGenotypeIconComponent* icon : slots_)
        if (icon != nullptr)
            icon->setFitness(0.0);
    playbackStopped_ = false;
    playButton_.setToggleState(true, juce::dontSendNotification);
    playButton_.setVisible(true);
    setAuditionRendererOffline(false);
    if (renderEngine_ != nullptr && auditionRendererId_ != 0)
        renderEngine_->unloadPatch(auditionRendererId_, nullptr, nullptr, kAuditionFadeSeconds);
    unfitLabel_.setVisible(false);
    duplicatesLabel_.setVisible(false);
    undoManager_->addMemo(QDSmartPtr<QDTransactionMemo>(new QDPopDocSetPopulationMemo(this, kSlotCount, true)));
    undoManager_->endTransaction();
    postToParent(QDCommandIds::populationInfoChanged);
    postCommandMessage(QDCommandIds::repaintView);
    // Comes last, so icons, undo transaction and renderer are already settled when the message
    // appears.
    tellWhyBreedingGaveUp();
}

// Stays silent unless the engine says the run gave up by itself. The larger rejection count picks
// the explanation, with a tie going to the sound test: 30 unfit and 12 duplicates name the sound
// test, 10 and 25 name the duplicates.
void QDPopulationDisplayComponent::tellWhyBreedingGaveUp()
{
    bool gaveUp = false;
    int32_t unfit = 0;
    int32_t duplicates = 0;
    if (evolution_ == nullptr || evolution_->hasBreedingGivenUp(populationId_, &gaveUp) != QD_OK || !gaveUp
        || evolution_->getRejectionCounts(populationId_, 0, 0, &unfit, &duplicates) != QD_OK)
        return;
    juce::String message;
    message << "Breeding stopped: the last " << QDGenotypePopulation::kMaxRejectedInARow << " children in a row ";
    if (unfit >= duplicates)
        message << "failed the sound test (too loud, too harsh or silent when played high and low).";
    else
        message << "sounded like children already bred.";
    message << "\n(" << unfit << " rejected as unfit, " << duplicates << " as duplicates.)\n\n"
            << "Raise the mutation factor (or the crossover factor), or rate other genotypes as parents, "
            << "then breed again.";
    QDPlatformServices::get().showWarning("Breeding Stopped", message);
}

// Works in two halves: this one records the population before the change and has the engine remove
// the unfit, and syncIconsWithPopulation adds the closing memo. pendingRemoveUnfit_ joins them and
// turns away a second call, as well as undo and redo, while the transaction is open.
void QDPopulationDisplayComponent::removeUnfit()
{
    if (breeding_ || evolution_ == nullptr || pendingRemoveUnfit_)
        return;
    closePendingFitness();
    undoManager_->beginTransaction(text("remove unfit"));
    undoManager_->addMemo(QDSmartPtr<QDTransactionMemo>(new QDPopDocSetPopulationMemo(this, kSlotCount, false)));
    pendingRemoveUnfit_ = true;
    evolution_->killUnfitGenotypes(populationId_);
    // The engine's change notice would resynchronise later; doing it now closes the transaction at once.
    syncIconsWithPopulation();
}

// Audition.

void QDPopulationDisplayComponent::closePendingFitness()
{
    if (pendingFitnessMemo_.isEmpty())
        return;
    undoManager_->addMemo(QDSmartPtr<QDTransactionMemo>(pendingFitnessMemo_));
    undoManager_->endTransaction();
    pendingFitnessMemo_ = QDSmartPtr<QDPopDocChangeFitnessMemo>();
    postToParent(QDCommandIds::populationInfoChanged);
}

// Makes an icon the auditioned one and loads its patch into the renderer; null ends the audition
// and unloads it. Calling it again with the same icon reloads the patch but leaves the rating
// transaction open, while a change of icon closes it. cursor_ is reset only for null, so callers
// that pass an icon set it themselves.
void QDPopulationDisplayComponent::auditionGenotype(QDGenotypeIconComponent* icon)
{
    if (icon != auditionIcon_)
        closePendingFitness();
    // The glow in paintOverChildren reaches 39 pixels beyond the icon, so 40 covers all of the old
    // one.
    if (auditionIcon_ != nullptr)
        repaint(auditionIcon_->getBounds().expanded(40));
    if (icon != nullptr) {
        repaint(icon->getBounds().expanded(40));
        auditionIcon_ = icon;
        repaint(icon->getBounds().expanded(2));
        int32_t size = 0;
        // If no patch can be fetched, nothing is loaded, though the icon is still marked as
        // auditioned.
        if (evolution_->getGenotypePatchSize(populationId_, icon->getGenotypeId(), &size) == QD_OK && size > 0) {
            std::vector<uint8_t> patch(static_cast<size_t>(size));
            if (evolution_->getGenotypePatch(populationId_, icon->getGenotypeId(), patch.data(), size) == QD_OK
                && auditionRendererId_ != 0)
                renderEngine_->loadPatchData(patch.data(), size, auditionRendererId_, kAuditionFadeSeconds, nullptr,
                                             nullptr);
        }
        return;
    }
    if (renderEngine_ != nullptr && auditionRendererId_ != 0)
        renderEngine_->unloadPatch(auditionRendererId_, nullptr, nullptr, kAuditionFadeSeconds);
    auditionIcon_ = nullptr;
    cursor_ = -1;
}

// Goes by the engine's voice count, not by the button, so the two cannot drift apart: voices
// sounding means stop, none means start. playbackStopped_ reduces the glow round the auditioned
// icon to a single outline.
void QDPopulationDisplayComponent::togglePlayback()
{
    if (auditionRendererId_ != 0) {
        int32_t voices = 0;
        renderEngine_->getPlayingVoiceCount(auditionRendererId_, &voices);
        if (voices > 0) {
            renderEngine_->stopPlaying(auditionRendererId_);
            playButton_.setToggleState(false, juce::dontSendNotification);
            playbackStopped_ = true;
        } else {
            renderEngine_->startPlaying(auditionRendererId_);
            playButton_.setToggleState(true, juce::dontSendNotification);
            playbackStopped_ = false;
        }
    }
    postCommandMessage(QDCommandIds::repaintView);
}

// Moves the auditioned genotype's fitness one step up or down within 0 to 1; from 0.95 a step up
// ends at 1.0, not 1.05. The first press opens a transaction and later ones only update its memo,
// so undo takes back the whole change at once.
void QDPopulationDisplayComponent::changeAuditionFitness(int direction)
{
    if (breeding_ || auditionIcon_ == nullptr)
        return;
    const double step = static_cast<double>(0.1f);
    const double fitness =
        std::clamp(genotypeFitness(auditionIcon_->getGenotypeId()) + (direction > 0 ? step : -step), 0.0, 1.0);
    // The memo is made before the engine's value changes, while the old fitness can still be read.
    if (pendingFitnessMemo_.isEmpty()) {
        const int32_t slot = findIconSlot(auditionIcon_);
        if (slot >= 0) {
            undoManager_->beginTransaction(text("fitness change"));
            pendingFitnessMemo_ =
                QDSmartPtr<QDPopDocChangeFitnessMemo>(new QDPopDocChangeFitnessMemo(this, slot, fitness));
        }
    }
    evolution_->setGenotypeFitness(populationId_, auditionIcon_->getGenotypeId(), fitness);
    if (!pendingFitnessMemo_.isEmpty())
        pendingFitnessMemo_->setNewFitness(fitness);
    auditionIcon_->setFitness(fitness);
}

// Selection and icon events.

bool QDPopulationDisplayComponent::hasSelection() const
{
    return std::any_of(slots_.begin(), slots_.end(),
                       [](const QDGenotypeIconComponent* icon) { return icon != nullptr && icon->isSelected(); });
}

void QDPopulationDisplayComponent::deselectAll()
{
    for (QDGenotypeIconComponent* icon : slots_)
        if (icon != nullptr && icon->isSelected())
            icon->setSelected(false);
    repaint();
}

void QDPopulationDisplayComponent::hideInfoBubble() { infoBubble_.setVisible(false); }

void QDPopulationDisplayComponent::iconEntered(const juce::MouseEvent& event, QDGenotypeIconComponent* icon)
{
    if (breeding_)
        return;
    infoBubble_.setPosition(icon->getBounds());
    // The conversion cuts off rather than rounds: a fitness of 0.75 shows as 7.
    infoBubble_.setFitnessTenths(static_cast<int>(icon->getFitness() * 10.0));
    infoBubble_.setGeneCount(icon->getGeneCount());
    infoBubble_.repaint();
    infoBubble_.setVisible(true);
    infoBubble_.toFront(false);
    // Holding Ctrl while moving over the icons plays each one. cursor_ is set as well, because the
    // arrow keys fall back on it when there is no further icon in their direction.
    if (event.mods.isCtrlDown()) {
        cursor_ = findIconSlot(icon);
        auditionGenotype(icon);
    }
}

void QDPopulationDisplayComponent::iconExited(const juce::MouseEvent& event, bool flag)
{
    if (event.mods.isCtrlDown() && flag && !breeding_)
        auditionGenotype(nullptr);
    hideInfoBubble();
}

void QDPopulationDisplayComponent::iconClicked(QDGenotypeIconComponent* icon, const juce::MouseEvent& event)
{
    const bool shift = event.mods.isShiftDown();
    // A plain click on an icon that is already selected keeps the rest of the selection; otherwise
    // several icons could not be dragged together.
    if (!shift && !icon->isSelected())
        deselectAll();
    icon->setSelected(shift ? !icon->isSelected() : true);
    repaint(icon->getBounds().expanded(4));
    // While this is set, mouseDown starts no lasso and mouseDrag may start a drag. The start point
    // is converted to this component's coordinates because mouseDrag measures the distance there.
    dragArmed_ = true;
    dragStart_ = event.getEventRelativeTo(this).position.toDouble();
}

// Deletes directly in the engine and records no memo, so this is not an undo step. The audition
// ends first, as the icon itself is removed by a later syncIconsWithPopulation.
void QDPopulationDisplayComponent::deleteIconGenotype(QDGenotypeIconComponent* icon)
{
    auditionGenotype(nullptr);
    evolution_->selectGenotype(populationId_, icon->getGenotypeId());
    evolution_->deleteSelectedGenotypes(populationId_);
}

// Clipboard, drag and drop, import and export.

bool QDPopulationDisplayComponent::refuseWhileBreeding(const char* message)
{
    if (!breeding_)
        return false;
    QDPlatformServices::get().showWarning("Velmora", message);
    return true;
}

void QDPopulationDisplayComponent::deleteSelected()
{
    if (refuseWhileBreeding(kEditRefused))
        return;
    auditionGenotype(nullptr);
    // The memos are collected before any of them is carried out, so an empty selection leaves no
    // empty transaction behind.
    std::vector<QDSmartPtr<QDPopDocSwapGenotypesMemo>> memos;
    for (int32_t slot = kSlotCount - 1; slot >= 0; --slot)
        if (const QDGenotypeIconComponent* icon = slots_[static_cast<size_t>(slot)];
            icon != nullptr && icon->isSelected())
            memos.emplace_back(new QDPopDocSwapGenotypesMemo(this, slot, false, false, {}, 0.0));
    if (memos.empty())
        return;
    undoManager_->beginTransaction(text("delete"));
    // toggle carries out the deletion, and the same memo then goes to the undo manager so it can
    // be reversed.
    for (const auto& memo : memos) {
        memo->toggle();
        undoManager_->addMemo(QDSmartPtr<QDTransactionMemo>(memo));
    }
    undoManager_->endTransaction();
    postToParent(QDCommandIds::populationInfoChanged);
}

// Packs the selected genotypes in slot order with fitness and parent flag. Copying and dragging to
// another population both use it; with nothing selected it packs an empty list, which itemDropped
// checks for.
QDSmartPtr<QDRiffPacker> QDPopulationDisplayComponent::createClipboardRiff() const
{
    std::vector<QDPopulationClipboard::Entry> entries;
    for (const QDGenotypeIconComponent* icon : slots_) {
        if (icon == nullptr || !icon->isSelected())
            continue;
        QDPopulationClipboard::Entry entry;
        entry.genotype = genotypeBytes(icon->getGenotypeId());
        entry.fitness = genotypeFitness(icon->getGenotypeId());
        entry.parentFlag = icon->getParentFlag();
        entries.push_back(std::move(entry));
    }
    return QDPopulationClipboard::createRiff(entries);
}

void QDPopulationDisplayComponent::copySelection()
{
    if (refuseWhileBreeding(kEditRefused) || !hasSelection())
        return;
    QDClipboard::getInstance()->addItem(QDSmartPtr<QDObject>(createClipboardRiff()), 0,
                                        text(QDPopulationClipboard::kItemName),
                                        text(QDPopulationClipboard::kItemDescription));
}

void QDPopulationDisplayComponent::cutSelection()
{
    if (refuseWhileBreeding(kEditRefused) || !hasSelection())
        return;
    // Copying has to come first, as it reads the genotypes from the engine and deleteSelected
    // removes them.
    copySelection();
    deleteSelected();
}

// The caller must have a transaction open. Each memo is carried out before the next slot is looked
// for, so two entries cannot get the same slot; entries left when the grid is full are dropped.
void QDPopulationDisplayComponent::addGenotypesFromClipboard(const QDSmartPtr<QDRiffPacker>& tree, bool keepParentFlags)
{
    for (const QDPopulationClipboard::Entry& entry : QDPopulationClipboard::read(tree)) {
        const int32_t slot = firstEmptySlot();
        if (slot < 0)
            break; // every slot is taken: the population is at its maximum
        QDSmartPtr<QDPopDocSwapGenotypesMemo> memo(new QDPopDocSwapGenotypesMemo(
            this, slot, keepParentFlags && entry.parentFlag, false, entry.genotype, entry.fitness));
        memo->toggle();
        undoManager_->addMemo(QDSmartPtr<QDTransactionMemo>(memo));
    }
}

void QDPopulationDisplayComponent::paste()
{
    if (refuseWhileBreeding(kEditRefused))
        return;
    auditionGenotype(nullptr);
    QDSmartPtr<QDObject> data;
    int32_t integer = 0;
    QDSmartPtr<QDString> name;
    QDSmartPtr<QDString> description;
    if (!QDClipboard::getInstance()->getItem(0, data, integer, name, description))
        return;
    // Takes only an item that is a RIFF tree and carries the population description; anything else
    // on the clipboard is ignored without a message.
    const QDSmartPtr<QDRiffPacker> tree = dynamicCast<QDRiffPacker>(data);
    if (tree.isEmpty() || description.isEmpty() || !description->equalsText(QDPopulationClipboard::kItemDescription))
        return;
    undoManager_->beginTransaction(text("paste"));
    if (tree->countChildren(QDPopulationClipboard::kGenotypeChunkId) > 0) {
        // The pasted genotypes replace the selection: the selected slots are emptied first, so
        // they can take the new ones even when the grid was full. It all lies in one transaction,
        // so a single undo restores both.
        for (int32_t slot = kSlotCount - 1; slot >= 0; --slot) {
            if (const QDGenotypeIconComponent* icon = slots_[static_cast<size_t>(slot)];
                icon == nullptr || !icon->isSelected())
                continue;
            QDSmartPtr<QDPopDocSwapGenotypesMemo> memo(
                new QDPopDocSwapGenotypesMemo(this, slot, false, false, {}, 0.0));
            memo->toggle();
            undoManager_->addMemo(QDSmartPtr<QDTransactionMemo>(memo));
        }
        addGenotypesFromClipboard(tree, false);
    }
    undoManager_->endTransaction();
    postToParent(QDCommandIds::populationInfoChanged);
}

juce::Image QDPopulationDisplayComponent::createDragImage()
{
    std::vector<juce::Image> pictures;
    for (QDGenotypeIconComponent* icon : slots_)
        if (icon != nullptr && icon->isSelected())
            pictures.push_back(icon->createComponentSnapshot(icon->getLocalBounds(), true, 1.0f));
    if (pictures.empty())
        return {};
    // Each icon gets a strip 11 pixels wide, of which 10 are drawn, so three icons make a picture
    // of 33 by 34.
    juce::Image image(juce::Image::ARGB, 11 * static_cast<int>(pictures.size()), 34, true);
    juce::Graphics g(image);
    for (size_t i = 0; i < pictures.size(); ++i)
        g.drawImage(pictures[i], juce::Rectangle<float>(11.0f * static_cast<float>(i), 1.0f, 10.0f, 33.0f),
                    juce::RectanglePlacement::stretchToFit);
    return image;
}

bool QDPopulationDisplayComponent::isInterestedInDragSource(const SourceDetails& details)
{
    return details.description.isString()
        && (details.description.toString() == kGenotypeDragDescription
            || details.description.toString() == kPatchDragDescription);
}

void QDPopulationDisplayComponent::itemDropped(const SourceDetails& details)
{
    if (refuseWhileBreeding(kDropRefused))
        return;
    // A rating transaction may still be open, and it has to be closed before the drop begins its
    // own.
    closePendingFitness();
    const juce::String description = details.description.toString();
    if (description == kGenotypeDragDescription) {
        auto* source = dynamic_cast<QDPopulationDisplayComponent*>(details.sourceComponent.get());
        // Dropping onto the display the drag came from does nothing. Genotypes from another
        // display are copied, not moved, and keep their parent flags.
        if (source == nullptr || source == this)
            return;
        const QDSmartPtr<QDRiffPacker> tree = source->createClipboardRiff();
        if (tree->countChildren(QDPopulationClipboard::kGenotypeChunkId) == 0)
            return;
        undoManager_->beginTransaction(text("drag and drop"));
        addGenotypesFromClipboard(tree, true);
        undoManager_->endTransaction();
        postToParent(QDCommandIds::populationInfoChanged);
        return;
    }
    if (description != kPatchDragDescription)
        return;
    auto* source = dynamic_cast<QDPatchRiffSource*>(details.sourceComponent.get());
    // Each step passes on an empty pointer when something is missing, so a wrong source, an empty
    // tree or an absent "data" chunk all end in the one test below.
    const QDSmartPtr<QDRiffPacker> tree = source != nullptr ? source->createPatchRiff() : QDSmartPtr<QDRiffPacker>();
    const QDSmartPtr<QDRiffPacker> data =
        tree.isEmpty() ? QDSmartPtr<QDRiffPacker>() : tree->findDescendant(QDRiffPacker::fourCC("data"));
    const int32_t slot = firstEmptySlot();
    if (data.isEmpty() || data->getDataLength() <= 0 || slot < 0) {
        QDPlatformServices::get().showWarning("Drop Result",
                                              slot < 0 ? kPopulationFull : "Internal Error.  Could not load.");
        return;
    }
    undoManager_->beginTransaction(text("drag and drop"));
    int64_t genotype = 0;
    // A dropped patch is not a genotype yet. The engine converts it and adds it in one go, and the
    // memo then gets the resulting genotype bytes so that redo need not convert again.
    const QDResult added =
        evolution_->addGenotypeFromPatch(populationId_, data->getConstData(), data->getDataLength(), &genotype);
    if (added == QD_OK) {
        // Made while the slot is still empty: undo empties it again.
        QDSmartPtr<QDPopDocSwapGenotypesMemo> memo(
            new QDPopDocSwapGenotypesMemo(this, slot, false, false, genotypeBytes(genotype), 0.0));
        memo->setState(true); // the engine holds the genotype already
        placeIcon(slot, makeIcon(genotype));
        undoManager_->addMemo(QDSmartPtr<QDTransactionMemo>(memo));
    } else {
        // QD_CREATE_FAILED is taken to mean that the population is full; other failures get the
        // general message.
        QDPlatformServices::get().showWarning(
            "Drop Result", added == QD_CREATE_FAILED ? kPopulationFull : "Internal Error.  Could not load.");
    }
    undoManager_->endTransaction();
    postToParent(QDCommandIds::populationInfoChanged);
}

bool QDPopulationDisplayComponent::isInterestedInFileDrag(const juce::StringArray& files)
{
    if (breeding_ || files.isEmpty())
        return false;
    // One file of another type refuses the whole drag, so a mixed selection is not imported in
    // part.
    for (const juce::String& file : files)
        if (!file.endsWithIgnoreCase(".qd_patch"))
            return false;
    return true;
}

void QDPopulationDisplayComponent::filesDropped(const juce::StringArray& files, int, int)
{
    auditionGenotype(nullptr);
    if (!breeding_)
        importPatchFiles(files);
}

void QDPopulationDisplayComponent::chooseAndImportPatchFiles()
{
    if (breeding_)
        return;
    juce::File initial;
    if (settings_ != nullptr && settings_->getString("default_patch_file_path").isNotEmpty())
        initial = juce::File(settings_->getString("default_patch_file_path"));
    const juce::Array<juce::File> chosen = QDPlatformServices::get().chooseFilesToOpen(
        "Choose a selection of renderer patch files", initial, "*.qd_patch");
    if (chosen.isEmpty())
        return;
    // Remembers the folder of the first chosen file as the starting place for the next import or
    // patch save.
    if (settings_ != nullptr)
        settings_->setString("default_patch_file_path", chosen[0].getParentDirectory().getFullPathName());
    juce::StringArray names;
    for (const juce::File& file : chosen)
        names.add(file.getFullPathName());
    importPatchFiles(names);
}

// Imports all files in one transaction, so one undo takes them all out. A file that cannot be read
// or converted is reported and skipped, and the loop goes on with the next.
void QDPopulationDisplayComponent::importPatchFiles(const juce::StringArray& files)
{
    if (refuseWhileBreeding(kDropRefused))
        return;
    closePendingFitness();
    undoManager_->beginTransaction(text("import patch files"));
    int32_t slot = firstEmptySlot();
    for (const juce::String& name : files) {
        try {
            juce::MemoryBlock block;
            if (!juce::File(name).loadFileAsData(block))
                throw QDException(9, "Error:  Invalid or corrupt patch.");
            const std::vector<uint8_t> patch = QDPatchFileReader::extractPatch(
                static_cast<const uint8_t*>(block.getData()), static_cast<int64_t>(block.getSize()));
            int64_t genotype = 0;
            const QDResult added = evolution_->addGenotypeFromPatch(populationId_, patch.data(),
                                                                    static_cast<int32_t>(patch.size()), &genotype);
            // There are two ways to be full: the engine refuses, or it accepts but no slot is
            // free. In the second case the genotype is removed again, so it does not stay in the
            // population without an icon.
            if (added == QD_CREATE_FAILED || (added == QD_OK && slot < 0)) {
                if (added == QD_OK)
                    evolution_->removeGenotype(populationId_, genotype);
                // A full population ends the import: no later file can go in either.
                QDPlatformServices::get().showWarning("Patch Load Failed", kPopulationFull);
                break;
            }
            if (added != QD_OK)
                throw QDException(19, "Internal Error.  Could not load.");
            QDSmartPtr<QDPopDocSwapGenotypesMemo> memo(
                new QDPopDocSwapGenotypesMemo(this, slot, false, false, genotypeBytes(genotype), 0.0));
            memo->setState(true); // the engine holds the genotype already
            placeIcon(slot, makeIcon(genotype));
            undoManager_->addMemo(QDSmartPtr<QDTransactionMemo>(memo));
            // slot was the lowest free one and is now taken, so the search can go on above it.
            slot = firstEmptySlot(slot + 1);
        }
        catch (const QDException& error) {
            QDPlatformServices::get().showWarning("Patch Load Failed", error.getMessage()->getText());
        }
    }
    undoManager_->endTransaction();
    postToParent(QDCommandIds::populationInfoChanged);
}

// Writes one file per selected genotype, from the last slot down to the first. With the prefix
// "lead" and slots 1, 4 and 7 selected, slot 7 becomes lead000.qd_patch, slot 4 lead001 and slot 1
// lead002; a single genotype gets plain lead.qd_patch.
void QDPopulationDisplayComponent::saveSelectionAsPatches()
{
    int selected = 0;
    for (const QDGenotypeIconComponent* icon : slots_)
        if (icon != nullptr && icon->isSelected())
            ++selected;
    if (selected == 0) {
        QDPlatformServices::get().showWarning("No genotypes selected",
                                              "You must select at least one genotype icon to use this feature.");
        return;
    }
    juce::File initial;
    if (settings_ != nullptr && settings_->getString("default_patch_file_path").isNotEmpty())
        initial = juce::File(settings_->getString("default_patch_file_path"));
    const juce::File chosen = QDPlatformServices::get().chooseFileToSave(
        "Choose renderer patch name prefix.  Files will be numbered.", initial, "*.qd_patch");
    if (chosen == juce::File())
        return;
    const juce::File folder = chosen.getParentDirectory();
    if (settings_ != nullptr)
        settings_->setString("default_patch_file_path", folder.getFullPathName());
    const juce::String prefix = chosen.getFileNameWithoutExtension();
    const juce::String extension = fileExtension(chosen);
    int counter = 0;
    for (int32_t slot = kSlotCount - 1; slot >= 0; --slot) {
        const QDGenotypeIconComponent* icon = slots_[static_cast<size_t>(slot)];
        if (icon == nullptr || !icon->isSelected())
            continue;
        int32_t size = 0;
        std::vector<uint8_t> patch;
        if (evolution_->getGenotypePatchSize(populationId_, icon->getGenotypeId(), &size) == QD_OK && size > 0) {
            patch.resize(static_cast<size_t>(size));
            if (evolution_->getGenotypePatch(populationId_, icon->getGenotypeId(), patch.data(), size) != QD_OK)
                patch.clear();
        }
        if (patch.empty()) {
            QDPlatformServices::get().showWarning("Save Result", "Could not save, no reasonable patch translation.");
            continue;
        }
        const juce::String number = selected > 1 ? juce::String(counter).paddedLeft('0', 3) : juce::String();
        const juce::File file = folder.getChildFile(prefix + number + "." + extension);
        // Counts before the overwrite question, so a file the user declines still uses up its
        // number. A genotype without a patch was skipped above and uses none.
        ++counter;
        if (file.exists()
            && !QDPlatformServices::get().askYesNo(file.getFullPathName(),
                                                   "File already exists.  Do you wish to overwrite?"))
            continue;
        folder.createDirectory();
        if (!file.replaceWithData(patch.data(), patch.size()))
            QDPlatformServices::get().showWarning("Save Result", "Could not write " + file.getFullPathName());
    }
}

// Document.

void QDPopulationDisplayComponent::undo()
{
    // During a run or an unfinished removal a transaction is still open, so the history must not
    // be moved.
    if (breeding_ || pendingRemoveUnfit_)
        return;
    // Ends the audition first. If the auditioned icon was being rated, this closes that
    // transaction, and undo then takes back the rating.
    auditionGenotype(nullptr);
    if (undoManager_->canUndo()) {
        undoManager_->undo();
        postToParent(QDCommandIds::populationInfoChanged);
    }
}

void QDPopulationDisplayComponent::redo()
{
    if (breeding_ || pendingRemoveUnfit_)
        return;
    auditionGenotype(nullptr);
    if (undoManager_->canRedo()) {
        undoManager_->redo();
        postToParent(QDCommandIds::populationInfoChanged);
    }
}

bool QDPopulationDisplayComponent::isClean() const { return undoManager_->isClean(); }

// Collects what the document file needs: the engine's population, the icon bounds and the breeding
// parameters. It answers false, with no usable contents, when there is no engine or the population
// cannot be written to the buffer.
bool QDPopulationDisplayComponent::createPopulationContents(QDPopulationFile::Contents& contents)
{
    if (breeding_)
        stopBreeding();
    closePendingFitness();
    int32_t size = 0;
    if (evolution_ == nullptr || evolution_->getPopulationBufferSize(populationId_, &size) != QD_OK || size <= 0)
        return false;
    contents = QDPopulationFile::Contents();
    contents.population.resize(static_cast<size_t>(size));
    if (evolution_->savePopulationToBuffer(populationId_, contents.population.data(), size) != QD_OK)
        return false;
    // Bounds are stored for occupied slots only and in slot order, so a position in this list is
    // not a slot number when there are gaps.
    for (int32_t slot = 0; slot < kSlotCount; ++slot)
        if (const QDGenotypeIconComponent* icon = slots_[static_cast<size_t>(slot)]) {
            const juce::Rectangle<int> bounds = icon->getBounds();
            contents.icons.push_back({bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight()});
        }
    contents.hasParameters = true;
    evolution_->getGeneCount(populationId_, &contents.parameters.geneCount);
    evolution_->getMutationFactor(populationId_, &contents.parameters.mutationFactor);
    evolution_->getTargetPopulationSize(populationId_, &contents.parameters.targetPopulationSize);
    contents.parameters.breedingMode = breedingMode_;
    return true;
}

void QDPopulationDisplayComponent::markSaved()
{
    // Makes the present point in the undo history the clean one that isClean compares with, and
    // the notice lets the parent react to the new state.
    undoManager_->setCleanState();
    postToParent(QDCommandIds::populationInfoChanged);
}

void QDPopulationDisplayComponent::setBreedingThrottle(int32_t level)
{
    if (evolution_ != nullptr)
        evolution_->setBreedingThrottle(populationId_, level);
}

// Mouse and keys.

void QDPopulationDisplayComponent::mouseDown(const juce::MouseEvent& event)
{
    hideInfoBubble();
    // A Ctrl click reloads the patch of the genotype being auditioned.
    if (event.mods.isCtrlDown() && auditionIcon_ != nullptr)
        auditionGenotype(auditionIcon_);
    if (event.mods.isPopupMenu()) {
        int32_t type = 0;
        int32_t integer = 0;
        QDSmartPtr<QDString> name;
        QDSmartPtr<QDString> description;
        const bool clipboardHolds = QDClipboard::getInstance()->getItemInfo(0, type, integer, name, description);
        juce::PopupMenu menu;
        // The ids must match the cases of the switch below; any other answer does nothing. Copy
        // and paste stay enabled during a run because their methods refuse by themselves with a
        // message.
        menu.addItem(1, "copy", hasSelection());
        menu.addItem(2, "paste", clipboardHolds);
        menu.addSeparator();
        menu.addItem(5, "import renderer patches...", !breeding_);
        menu.addItem(6, "remove unfit genotypes", !breeding_);
        menu.addSeparator();
        menu.addItem(7, "stop playback", auditionIcon_ != nullptr);
        switch (QDPlatformServices::get().showMenu(menu)) {
        case 1:
            copySelection();
            break;
        case 2:
            paste();
            break;
        case 5:
            chooseAndImportPatchFiles();
            break;
        case 6:
            removeUnfit();
            break;
        case 7:
            auditionGenotype(nullptr);
            break;
        default:
            break;
        }
        return;
    }
    // Reached with dragArmed_ set when iconClicked has already dealt with the press; only a press
    // on free ground starts a lasso.
    if (!dragArmed_) {
        lassoActive_ = true;
        lassoStart_ = event.getPosition();
        lasso_ = juce::Rectangle<int>(lassoStart_.x, lassoStart_.y, 1, 1);
        previousLasso_ = lasso_;
        if (!event.mods.isShiftDown())
            deselectAll();
    }
}

void QDPopulationDisplayComponent::mouseDrag(const juce::MouseEvent& event)
{
    if (lassoActive_) {
        previousLasso_ = lasso_;
        lasso_ = juce::Rectangle<int>(lassoStart_, event.getPosition());
        for (QDGenotypeIconComponent* icon : slots_) {
            if (icon == nullptr || icon->getWidth() == 0 || icon->getHeight() == 0)
                continue;
            // Without Shift, an icon the previous rectangle touched is deselected first and
            // selected again if the new one still touches it, so shrinking the lasso lets icons
            // go. With Shift, icons once touched stay selected.
            if (!event.mods.isShiftDown() && icon->getBounds().intersects(previousLasso_) && icon->isSelected())
                icon->setSelected(false);
            if (icon->getBounds().intersects(lasso_))
                icon->setSelected(true);
        }
        // Both rectangles are repainted together; the margin takes in the outline, which is 2
        // pixels thick.
        repaint(lasso_.getUnion(previousLasso_).expanded(2));
        return;
    }
    // The minimum distance keeps an unsteady click from turning into a drag, and the active check
    // keeps one movement from starting a second one.
    if (dragArmed_ && !isDragAndDropActive()
        && event.position.toDouble().getDistanceFrom(dragStart_) >= static_cast<double>(kDragDistance)) {
        const juce::Image image = createDragImage();
        // The last argument allows the drag to leave this window, which is needed to reach another
        // population's display.
        startDragging(kGenotypeDragDescription, this, juce::ScaledImage(image), true);
    }
}

void QDPopulationDisplayComponent::mouseUp(const juce::MouseEvent&)
{
    if (lassoActive_) {
        lassoActive_ = false;
        repaint(lasso_.expanded(2));
    }
    dragArmed_ = false;
}

// Answers true for every key, so none is passed on to a parent. During a run the edit keys are
// refused by their own methods, Escape stops the run, and playback, arrow and rating keys are
// swallowed.
bool QDPopulationDisplayComponent::keyPressed(const juce::KeyPress& key)
{
    hideInfoBubble();
    // Collects printable characters and compares the whole buffer with three words, so a word
    // counts only when typed into an empty buffer: "xplinx" does not match. The buffer empties
    // itself at the 11th character; a full stop does so at any time, and Escape outside a run.
    if (const juce::juce_wchar character = key.getTextCharacter(); character >= ' ') {
        typedBuffer_ += juce::String::charToString(character);
        if (typedBuffer_.length() >= 11)
            typedBuffer_.clear();
    }
    if (typedBuffer_ == "welkistar") {
        // Nothing here switches this off again; later runs of this display start with
        // startRandomBreeding.
        randomMode_ = true;
        typedBuffer_.clear();
    } else if (typedBuffer_ == "plinx") {
        setBreedingThrottle(0);
        typedBuffer_.clear();
    } else if (typedBuffer_ == "gorbe") {
        setBreedingThrottle(10);
        typedBuffer_.clear();
    }

    const bool ctrl = key.getModifiers().isCtrlDown();
    const int code = key.getKeyCode();
    if (code == juce::KeyPress::deleteKey) {
        deleteSelected();
        return true;
    }
    if (ctrl && (code == 'X' || code == 'x')) {
        cutSelection();
        return true;
    }
    if (ctrl && (code == 'C' || code == 'c')) {
        copySelection();
        return true;
    }
    if (ctrl && (code == 'V' || code == 'v')) {
        paste();
        return true;
    }
    if (ctrl && (code == 'Z' || code == 'z')) {
        undo();
        return true;
    }
    if (ctrl && (code == 'R' || code == 'r')) {
        redo();
        return true;
    }
    // Has to exclude Ctrl, as the same key with Ctrl copies the selection.
    if (!ctrl && (code == 'C' || code == 'c')) {
        if (renderEngine_ != nullptr)
            renderEngine_->reset();
        return true;
    }
    if (code == juce::KeyPress::escapeKey) {
        if (breeding_) {
            stopBreeding();
        } else {
            auditionGenotype(nullptr);
            typedBuffer_.clear();
        }
        return true;
    }
    if (code == '.') {
        typedBuffer_.clear();
        return true;
    }
    if (breeding_)
        return true;

    if (code == juce::KeyPress::spaceKey) {
        togglePlayback();
    } else if (code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey) {
        const bool left = code == juce::KeyPress::leftKey;
        // With nothing auditioned, either arrow begins at slot 0. Otherwise the search skips empty
        // slots: with icons in 0 and 3, Right goes from 0 straight to 3. At the end of the row
        // cursor_ keeps its value, and getSlotIcon answers null for -1, so there is no wrapping
        // round.
        if (auditionIcon_ == nullptr) {
            cursor_ = 0;
        } else {
            const int32_t from = findIconSlot(auditionIcon_);
            if (left) {
                for (int32_t slot = from - 1; slot >= 0; --slot)
                    if (slots_[static_cast<size_t>(slot)] != nullptr) {
                        cursor_ = slot;
                        break;
                    }
            } else {
                for (int32_t slot = from + 1; slot < kSlotCount; ++slot)
                    if (slots_[static_cast<size_t>(slot)] != nullptr) {
                        cursor_ = slot;
                        break;
                    }
            }
        }
        if (QDGenotypeIconComponent* icon = getSlotIcon(cursor_))
            auditionGenotype(icon);
        repaint();
    } else if (code == juce::KeyPress::upKey) {
        changeAuditionFitness(1);
    } else if (code == juce::KeyPress::downKey) {
        changeAuditionFitness(-1);
    }
    return true;
}

void QDPopulationDisplayComponent::buttonClicked(juce::Button* button)
{
    if (button == &playButton_)
        togglePlayback();
}

// Layout and painting.

void QDPopulationDisplayComponent::resized()
{
    // The only place that recomputes the pitch, so a larger window makes the icons larger again.
    layoutIcons(true);
    const int width = getWidth();
    const int height = getHeight();
    duplicatesLabel_.setBounds(10, height - 20, 200, 15);
    unfitLabel_.setBounds(10, height - 35, 200, 15);
    duplicatesLabel_.toFront(false);
    unfitLabel_.toFront(false);
    playButton_.setBounds(width - 28, height - 28, 25, 25);
    playButton_.toFront(false);
}

void QDPopulationDisplayComponent::lookAndFeelChanged()
{
    const juce::Colour button = findColour(QDLookAndFeel::buttonColorId, true);
    const juce::Colour accent = findColour(QDLookAndFeel::buttonAccentColorId, true);
    auto image = [&](int index) {
        const juce::Image source = QDInterfaceLibGlobals::getInstance()->getImage(index);
        // A missing picture gives an empty image instead of being scaled and tinted.
        if (!source.isValid())
            return juce::Image();
        return QDLookAndFeel::tintImage(source.rescaled(25, 25), button, accent);
    };
    const juce::Image stopped = image(7);
    const juce::Image playing = image(8);
    // The playing picture is the one for the pressed state, which a JUCE image button also shows
    // while its toggle state is on.
    playButton_.setImages(false, false, true, stopped, 1.0f, {}, stopped, 0.8f, {}, playing, 1.0f, {});
}

void QDPopulationDisplayComponent::paint(juce::Graphics& g)
{
    // The component is declared opaque, so it has to paint every pixel; the rounded background
    // leaves the border and corners open, and they would show leftovers without this.
    g.fillAll(juce::Colours::black);
    const juce::Colour background = findColour(QDLookAndFeel::patchEditorBackgroundColorId, true);
    g.setColour(background);
    g.fillRoundedRectangle(juce::Rectangle<int>(4, 4, getWidth() - 8, getHeight() - 8).toFloat(), 5.0f);
    if (breeding_ || settings_ == nullptr || !settings_->getBool("show_help_buttons"))
        return;
    g.setColour(background.contrasting(0.7f));
    g.setFont(12.0f);
    const juce::String help = countIcons() == 0
        ? juce::String("Drag loaded patch from synth panel\nto add genotype to population")
        : juce::String("Click in this window and then \nhold down control key and drag \nover genotype icons to hear "
                       "sound.\nUse Up and Down key to set fitness, \nLeft and Right keys to goto next icon.");
    g.drawMultiLineText(help, getWidth() - 250, getHeight() - 55, 220);
}

// Draws what must lie above the icons: the audition glow, lasso, selection frames and, during a
// run, the links from the parents to their latest child.
void QDPopulationDisplayComponent::paintOverChildren(juce::Graphics& g)
{
    if (!breeding_ && auditionIcon_ != nullptr) {
        const juce::Rectangle<int> bounds = auditionIcon_->getBounds();
        if (playbackStopped_) {
            g.setColour(kAuditionOutline);
            g.drawRect(bounds.expanded(5), 1);
        } else {
            // Draws 35 nested outlines that fade outwards: alpha is 255 - 31 = 224 at 5 pixels and
            // 255 - 248 = 7 at 39. Widening this range also needs a wider repaint area in
            // auditionGenotype.
            for (int k = 5; k < 40; ++k) {
                g.setColour(kAuditionOutline.withAlpha(static_cast<juce::uint8>(255 - k * 255 / 40)));
                g.drawRect(bounds.expanded(k), 1);
            }
        }
    }
    if (lassoActive_) {
        const juce::Colour selection = findColour(QDLookAndFeel::userSelectionColorId, true);
        g.setColour(selection.withAlpha(static_cast<juce::uint8>(50)));
        g.fillRect(lasso_);
        g.setColour(selection);
        g.drawRect(lasso_, 2);
    }
    g.setColour(kSelectionOutline);
    for (const QDGenotypeIconComponent* icon : slots_)
        if (icon != nullptr && icon->isSelected())
            g.drawRect(icon->getBounds(), 3);
    if (!breeding_)
        return;
    uint64_t offspring[3];
    {
        // Takes the ids and clears them in one step under the lock, so each breeding is drawn once
        // and a later repaint without a new child draws no link. Holding the lock only for the
        // copy keeps the breeding thread from waiting on the painting.
        std::lock_guard<std::mutex> hold(offspringLock_);
        std::copy(std::begin(lastOffspring_), std::end(lastOffspring_), offspring);
        std::fill(std::begin(lastOffspring_), std::end(lastOffspring_), 0);
    }
    const QDGenotypeIconComponent* first = getSlotIcon(findIconByGenotypeId(static_cast<int64_t>(offspring[0])));
    const QDGenotypeIconComponent* second = getSlotIcon(findIconByGenotypeId(static_cast<int64_t>(offspring[1])));
    // An id of 0 means that no breeding is waiting to be drawn. A parent may also have lost its
    // icon since the callback, and then nothing is drawn.
    if (offspring[0] == 0 || offspring[1] == 0 || first == nullptr || second == nullptr)
        return;
    const auto d = static_cast<float>(first->getWidth());
    // Discs are as wide as an icon and links half as wide, but at least 5 pixels: 40 gives 20, and
    // 8 gives 5 instead of 4.
    const float thickness = std::max(5.0f, d / 2.0f);
    const juce::Point<float> a = first->getBounds().getCentre().toFloat();
    const juce::Point<float> b = second->getBounds().getCentre().toFloat();
    auto disc = [&](juce::Point<float> centre) { g.fillEllipse(centre.x - d / 2, centre.y - d / 2, d, d); };
    g.setColour(kParentsLink);
    disc(a);
    disc(b);
    g.drawLine(juce::Line<float>(a, b), thickness);
    const QDGenotypeIconComponent* child = getSlotIcon(findIconByGenotypeId(static_cast<int64_t>(offspring[2])));
    // The child may not have an icon yet, as icons come with a separate message; the parents' link
    // is drawn all the same.
    if (offspring[2] == 0 || child == nullptr)
        return;
    const juce::Point<float> middle = (a + b) / 2.0f;
    const juce::Point<float> c = child->getBounds().getCentre().toFloat();
    g.setColour(kChildLink);
    disc(middle);
    disc(c);
    g.drawLine(juce::Line<float>(middle, c), thickness);
}

} // namespace quendra
