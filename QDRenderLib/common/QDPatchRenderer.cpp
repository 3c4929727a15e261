/*
 * Plays a patch with a fixed pool of voices and lets its layers be changed while the audio thread
 * renders. A note ties a free voice to a part record; render mixes the sounding parts, passes
 * releases on to their voices and takes finished parts away in a later block. Edits work on the
 * last layer, the scratch layer, from beginPatchEdit until commitPatchEdit has swapped it in, and
 * editGuard_ stays taken that long. Locks nest in the order structureLock_, voiceLock_, engine
 * lock; rendering only tries the first and never waits for it. Control values are taken at
 * activation and handed to the voices as shared tables.
 */
#include "QDPatchRenderer.h"

#include "QDOperatorClassIds.h"
#include "QDPcmAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace quendra {

namespace {

// The longest text made with it, the layer name, has 19 fixed characters and two numbers of at
// most 20 characters each, so 64 bytes hold it with its terminating zero. A format with one
// placeholder ignores the second number.
QDString formatted(const char* format, int64_t a, int64_t b)
{
    char text[64];
    std::snprintf(text, sizeof text, format, static_cast<long long>(a), static_cast<long long>(b));
    return QDString(text);
}

} // namespace

// The polyphony is raised to at least 1, so voices_[0] exists from here to the destructor; many
// methods use it without a check. The last layer is set aside for edits: with 9 layers, 0 to 8,
// the scratch layer is 8 and patches live in 0 to 7.
QDPatchRenderer::QDPatchRenderer(QDEventHandler* parent, QDRenderEngineAttributes* attributes,
                                 QDControlManager* controlManager, int32_t polyphony, JoinMode join)
    : QDEventHandler(parent, join),
      controlManager_(controlManager),
      polyphony_(std::max(polyphony, 1)),
      peakChannels_(std::max(attributes->getOutputChannelCount(), 0)),
      scratchLayer_(attributes->getLayerCount() - 1),
      attributes_(attributes)
{
    const int32_t parameterCount = attributes_->getPatchParameterCount();
    const int32_t layerCount = attributes_->getLayerCount();
    parameterIds_.assign(static_cast<size_t>(parameterCount), 0);
    parameters_.setSize(parameterCount);
    // Built at its full size and moved in as a whole, because atomics can be neither copied nor
    // moved and the vector could not grow element by element.
    parameterUsed_ = std::vector<std::atomic<unsigned char>>(static_cast<size_t>(parameterCount));
    layerFadeIds_.assign(static_cast<size_t>(layerCount), 0);
    layerFades_.setSize(layerCount);
    for (int32_t i = 0; i < parameterCount; ++i)
        parameters_.setItem(i, nullptr);
    for (int32_t i = 0; i < layerCount; ++i)
        layerFades_.setItem(i, nullptr);

    // These lists never hold more than one entry per voice. With the room reserved here, note-ons
    // and part removals move entries between them without allocating.
    voices_.reserve(static_cast<size_t>(polyphony_));
    freeVoices_.reserve(static_cast<size_t>(polyphony_));
    parts_.reserve(static_cast<size_t>(polyphony_));
    freeParts_.reserve(static_cast<size_t>(polyphony_));
    for (int32_t v = 0; v < polyphony_; ++v) {
        voices_.push_back(std::make_unique<QDPolyPatch>(attributes_));
        // Voices are taken from the back, so with a polyphony of 4 the first note gets voice 3.
        // Later a voice that was just given back is the first to be used again.
        freeVoices_.push_back(v);
    }

    heldPeaks_ = std::make_unique<std::atomic<double>[]>(static_cast<size_t>(peakChannels_));
    runningPeaks_ = std::make_unique<std::atomic<double>[]>(static_cast<size_t>(peakChannels_));
    peakUpdated_ = std::make_unique<std::atomic<unsigned char>[]>(static_cast<size_t>(peakChannels_));
    for (int32_t c = 0; c < peakChannels_; ++c) {
        heldPeaks_[c].store(0.0);
        runningPeaks_[c].store(0.0);
        peakUpdated_[c].store(0);
    }
}

QDPatchRenderer::~QDPatchRenderer()
{
    // Revoked before anything is torn down, so snapshot accessors that outlive the renderer start
    // to refuse their calls.
    lifeline_->revoke();
    detachFromParent();
    while (!voices_.empty())
        voices_.pop_back();
    dcFilters_.clear();
    // The voices were given pointers into the control tables, so the control values go back only
    // after the voices are gone.
    releaseControls();
}

const char* QDPatchRenderer::getClassName() const { return "QDPatchRenderer"; }

void QDPatchRenderer::reset()
{
    for (auto& voice : voices_)
        voice->reset();
}

QDPolyPatch* QDPatchRenderer::getVoice(int32_t index) const
{
    return index >= 0 && index < polyphony_ ? voices_[static_cast<size_t>(index)].get() : nullptr;
}

// ---- Activation and control values ----

QDControlValue* QDPatchRenderer::acquireNamed(unsigned short& id, const QDString& name, unsigned short wanted)
{
    // Id 0 stands for no control value. Each failing path leaves id at 0 and answers null, so
    // releaseControls later skips the entry.
    id = 0;
    if (controlManager_ == nullptr)
        return nullptr;
    // A wanted id that cannot be taken is no error: the code falls through to a free one. The
    // caller tells the two cases apart by comparing the id it got with the id it wanted.
    QDControlValue* record = wanted != 0 ? controlManager_->acquireControlValue(wanted) : nullptr;
    if (record != nullptr) {
        id = wanted;
        record->setName(name);
        return record;
    }
    id = controlManager_->findFreeControlValueId();
    if (id == 0)
        return nullptr;
    record = controlManager_->acquireControlValue(id);
    if (record == nullptr) {
        id = 0;
        return nullptr;
    }
    record->setName(name);
    return record;
}

void QDPatchRenderer::releaseControls()
{
    // Setting the id to 0 makes a second release do nothing. That matters because setActive
    // releases on activation as well as on deactivation, and the destructor releases once more.
    auto release = [this](unsigned short& id) {
        if (id != 0 && controlManager_ != nullptr)
            controlManager_->releaseControlValue(id);
        id = 0;
    };
    release(activatorId_);
    activator_ = nullptr;
    release(volumeId_);
    volume_ = nullptr;
    release(pitchId_);
    pitch_ = nullptr;
    for (size_t i = 0; i < parameterIds_.size(); ++i) {
        release(parameterIds_[i]);
        parameters_.setItem(static_cast<int32_t>(i), nullptr);
        parameterUsed_[i].store(0);
    }
    for (size_t i = 0; i < layerFadeIds_.size(); ++i) {
        release(layerFadeIds_[i]);
        layerFades_.setItem(static_cast<int32_t>(i), nullptr);
    }
}

// The parameter and fade tables are passed by address, the pitch as the record pointer itself. A
// changed pitch_ therefore reaches the voices only when this is called again.
void QDPatchRenderer::handControlsToVoices()
{
    for (auto& voice : voices_) {
        voice->setPitchControl(pitch_);
        voice->setLayerFadeControls(&layerFades_);
        voice->setPatchParameterControls(&parameters_);
    }
}

void QDPatchRenderer::setActive(bool active)
{
    const int32_t channels = attributes_->getOutputChannelCount();
    // Filters are added up to the channel count and never removed, so those from an earlier
    // activation are kept. That is why render checks the filter count against each channel.
    while (static_cast<int32_t>(dcFilters_.size()) < channels) {
        auto filter = std::make_unique<QDDcFilter>();
        filter->setCoefficient(kDcCoefficient);
        dcFilters_.push_back(std::move(filter));
    }
    for (auto& filter : dcFilters_)
        filter->setActive(active);
    for (auto& voice : voices_)
        voice->setActive(active);

    // Activating an active renderer releases its control values too and takes new ones. An id held
    // before is not kept unless it stands in storedIds_.
    releaseControls();
    if (active) {
        // A list of stored ids may be shorter than the present table. The entries beyond its end
        // read 0, which makes acquireNamed pick a free id.
        auto stored = [](const std::vector<unsigned short>& ids, size_t i) -> unsigned short {
            return i < ids.size() ? ids[i] : 0;
        };
        activator_ = acquireNamed(activatorId_, "Patch Activator");
        volume_ = acquireNamed(volumeId_, "Volume", storedIds_.volume);
        pitch_ = acquireNamed(pitchId_, "Pitch");
        // A fresh control value reads 0: start the volume at full level and the pitch unbent.
        if (volumeId_ != 0 && volumeId_ != storedIds_.volume)
            controlManager_->setControlValue(volumeId_, 1.0);
        // The pitch never has a stored id, so its value is always fresh and is always centred. A
        // volume that got its stored id back keeps the value it has.
        if (pitchId_ != 0)
            controlManager_->setControlValue(pitchId_, 0.5);
        for (size_t i = 0; i < parameterIds_.size(); ++i)
            parameters_.setItem(static_cast<int32_t>(i),
                                acquireNamed(parameterIds_[i], formatted("Parameter %lld", int64_t(i), 0),
                                             stored(storedIds_.parameters, i)));
        for (size_t i = 0; i < layerFadeIds_.size(); ++i)
            layerFades_.setItem(static_cast<int32_t>(i),
                                acquireNamed(layerFadeIds_[i], formatted("Layer Fade %lld", int64_t(i), 0),
                                             stored(storedIds_.layerFades, i)));
        // Stored ids serve one activation. Without this reset, the next one would ask again for
        // ids that may have changed hands in between.
        storedIds_ = StoredControlIds();
        // The part pool: one record per voice, so notes never allocate.
        if (!partPool_) {
            // Made at the first activation and kept from then on. Until then freeParts_ is empty,
            // so noteOn and startPlaying return without starting a part.
            partPool_ = std::make_unique<QDRendererPartDesc[]>(static_cast<size_t>(polyphony_));
            // Pushed from last to first, so record 0 lies at the back and is the first one taken.
            for (int32_t i = polyphony_ - 1; i >= 0; --i)
                freeParts_.push_back(&partPool_[static_cast<size_t>(i)]);
        }
        // The first voice-activity message is queued (and later handled) here, so the audio thread's
        // posts find a recycled message node.
        postVoiceActivity();
    } else {
        for (auto& used : parameterUsed_)
            used.store(0);
        pitch_ = nullptr;
    }
    handControlsToVoices();
    // Published last with release order: a thread that reads the flag as true with acquire order
    // also sees the control values and the part pool set up above.
    active_.store(active, std::memory_order_release);
}

// The old control value is given back before the new one is taken, so a failed call leaves the
// renderer without a volume control. Unlike setActive, it writes no starting level: the adopted
// record keeps its value.
QDControlValue* QDPatchRenderer::setVolumeControl(unsigned short id)
{
    if (volumeId_ != 0 && controlManager_ != nullptr)
        controlManager_->releaseControlValue(volumeId_);
    volumeId_ = 0;
    volume_ = nullptr;
    if (controlManager_ == nullptr)
        return nullptr;
    volume_ = controlManager_->acquireControlValue(id);
    volumeId_ = volume_ != nullptr ? id : 0;
    return volume_;
}

unsigned short QDPatchRenderer::getPatchParameterControlId(int32_t index) const
{
    return index >= 0 && index < getPatchParameterCount() ? parameterIds_[static_cast<size_t>(index)] : 0;
}

unsigned short QDPatchRenderer::getLayerFadeControlId(int32_t index) const
{
    return index >= 0 && index < static_cast<int32_t>(layerFadeIds_.size()) ? layerFadeIds_[static_cast<size_t>(index)]
                                                                            : 0;
}

// An index out of range or the id already held changes nothing. If the new id cannot be taken, the
// entry ends as id 0 with a null record and not with the former control.
void QDPatchRenderer::setPatchParameterControl(int32_t index, unsigned short id)
{
    if (index < 0 || index >= getPatchParameterCount() || parameterIds_[static_cast<size_t>(index)] == id)
        return;
    unsigned short& held = parameterIds_[static_cast<size_t>(index)];
    if (held != 0 && controlManager_ != nullptr)
        controlManager_->releaseControlValue(held);
    held = 0;
    parameters_.setItem(index, nullptr);
    QDControlValue* record = controlManager_ != nullptr ? controlManager_->acquireControlValue(id) : nullptr;
    if (record != nullptr)
        held = id;
    parameters_.setItem(index, record);
    for (auto& voice : voices_)
        voice->setPatchParameterControls(&parameters_);
}

// Unlike setPatchParameterControl, this has no shortcut for an unchanged id: the control value is
// released and taken again.
void QDPatchRenderer::setLayerFadeControl(int32_t index, unsigned short id)
{
    if (index < 0 || index >= static_cast<int32_t>(layerFadeIds_.size()))
        return;
    unsigned short& held = layerFadeIds_[static_cast<size_t>(index)];
    if (layerFades_.itemAt(index) != nullptr && controlManager_ != nullptr)
        controlManager_->releaseControlValue(held);
    held = 0;
    layerFades_.setItem(index, nullptr);
    QDControlValue* record = controlManager_ != nullptr ? controlManager_->acquireControlValue(id) : nullptr;
    if (record != nullptr)
        held = id;
    layerFades_.setItem(index, record);
    for (auto& voice : voices_)
        voice->setLayerFadeControls(&layerFades_);
}

// Reads the flag that refreshPatchParameterUsage last stored, so it needs no lock and no walk
// through the voices. An index out of range reads as unused.
unsigned char QDPatchRenderer::isPatchParameterUsed(int32_t index) const
{
    return index >= 0 && index < getPatchParameterCount() ? parameterUsed_[static_cast<size_t>(index)].load() : 0;
}

// ---- Events and notifications ----

int32_t QDPatchRenderer::handleEvent(QDEvent*) { return kNoDirectEvents; }

// The listeners are not called here. The message is handled later in handleThreadMessage, so
// render can announce a change without running foreign callbacks for it.
void QDPatchRenderer::postVoiceActivity()
{
    postThreadMessage(kVoiceActivityMessage, kNotifyCategory, kNotifyPriority);
}

void QDPatchRenderer::handleThreadMessage(int32_t value)
{
    if (value != kVoiceActivityMessage)
        return;
    if (!editGuard_.try_acquire()) {
        postVoiceActivity(); // an edit is open: tell the listeners later
        return;
    }
    // The guard is held during the callbacks. A listener that calls clearLayer or beginPatchEdit
    // is turned away, and one that calls connectUnreachableOperators would wait for ever, as that
    // method waits for this same guard.
    if (areNotificationsEnabled())
        voiceActivityListeners_.walk(
            [this](const PatchChangeEntry& entry) { entry.callback(entry.user, getUniqueId(), 0, 0); });
    editGuard_.release();
}

// A layer's snapshot is made once per pass, at its first listener that wants one, and shared by the
// later ones.
void QDPatchRenderer::firePatchChange(int32_t layer)
{
    if (!areNotificationsEnabled())
        return;
    // A negative layer means each layer below the scratch layer: with scratch layer 8 the loop
    // runs from 0 to 7. The scratch layer is left out, as its content is an edit in progress or
    // nothing.
    const int32_t first = layer < 0 ? 0 : layer;
    const int32_t last = layer < 0 ? scratchLayer_ - 1 : layer;
    for (int32_t l = first; l <= last; ++l) {
        int64_t snapshotId = 0;
        bool snapshotMade = false;
        patchChangeListeners_.walk([&](const PatchChangeEntry& entry) {
            if (entry.layer != l)
                return;
            // snapshotMade is kept apart from the id because a failed capture gives id 0.
            // Listeners then receive 0 and the capture is not tried again for each of them.
            if (entry.wantsSnapshot && !snapshotMade) {
                snapshotId = createSnapshot(l);
                snapshotMade = true;
            }
            entry.callback(entry.user, getUniqueId(), entry.wantsSnapshot ? static_cast<uint64_t>(snapshotId) : 0, 0);
        });
    }
}

int64_t QDPatchRenderer::createSnapshot(int32_t layer)
{
    // The snapshot is made whether or not an edit is open; the guard is only held while making it.
    const bool guardTaken = editGuard_.try_acquire();
    QDSmartPtr<QDPolyPatch_proxy> snapshot;
    voiceLock_.lock();
    if (!voices_.empty())
        snapshot = QDPolyPatch_proxy::capture(*voices_[0], layer);
    voiceLock_.unlock();
    int64_t id = 0;
    if (snapshot) {
        std::lock_guard<std::mutex> hold(snapshotLock_);
        // Snapshots nobody holds are dropped when the next one is made, so a listener has to open
        // the id it was given before then. Walking backwards keeps the indexes still to be visited
        // valid after an erase.
        for (int32_t i = static_cast<int32_t>(snapshots_.size()) - 1; i >= 0; --i)
            if (!snapshots_[i]->isInUse())
                snapshots_.erase(snapshots_.begin() + i);
        snapshots_.push_back(snapshot);
        id = snapshot->getUniqueId();
    }
    // When this is reached from finishEdit or clearLayer, the guard belongs to them and the
    // attempt above failed. Releasing it here regardless would end their protection early.
    if (guardTaken)
        editGuard_.release();
    return id;
}

// The in-use mark keeps the snapshot in the list past the next createSnapshot. An unknown id, or
// one already dropped, gives an empty pointer.
QDSmartPtr<QDPolyPatch_proxy> QDPatchRenderer::openSnapshot(int64_t id)
{
    std::lock_guard<std::mutex> hold(snapshotLock_);
    for (const QDSmartPtr<QDPolyPatch_proxy>& snapshot : snapshots_)
        if (snapshot->getUniqueId() == id) {
            snapshot->setInUse(true);
            return snapshot;
        }
    return QDSmartPtr<QDPolyPatch_proxy>();
}

// This only takes the mark away. The snapshot leaves the list at the next createSnapshot and can
// be opened again until then.
bool QDPatchRenderer::releaseSnapshot(int64_t id)
{
    std::lock_guard<std::mutex> hold(snapshotLock_);
    for (const QDSmartPtr<QDPolyPatch_proxy>& snapshot : snapshots_)
        if (snapshot->getUniqueId() == id) {
            snapshot->setInUse(false);
            return true;
        }
    return false;
}

QDResult QDPatchRenderer::addPatchChangeListener(int32_t layer, bool wantsSnapshot, NotifyCallback callback, void* user)
{
    return patchChangeListeners_.update([&](std::vector<PatchChangeEntry>& list) {
        // A null callback is a request to remove every patch change listener, whatever the other
        // arguments are.
        if (callback == nullptr) {
            list.clear();
            return kDone;
        }
        // A listener is known by callback and user alone. Adding the same pair for another layer
        // answers kDone but keeps the first layer and the first snapshot wish; it has to be
        // removed first to change them.
        for (const PatchChangeEntry& entry : list)
            if (entry.callback == callback && entry.user == user)
                return kDone;
        list.push_back({callback, user, layer, wantsSnapshot});
        return kDone;
    });
}

namespace {
// Erases the first match and stops, which is enough because the add methods refuse duplicates. The
// answer for an unknown listener comes from the caller: kWrongState for the two notification
// lists, kNotRegistered for signal listeners.
template <typename Entry, typename Callback>
QDResult removeEntry(std::vector<Entry>& list, Callback callback, void* user, QDResult missing)
{
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->callback == callback && it->user == user) {
            list.erase(it);
            return QDPatchRenderer::kDone;
        }
    return missing;
}
} // namespace

QDResult QDPatchRenderer::removePatchChangeListener(NotifyCallback callback, void* user)
{
    return patchChangeListeners_.removeAndWait(
        [&](std::vector<PatchChangeEntry>& list) { return removeEntry(list, callback, user, kWrongState); });
}

QDResult QDPatchRenderer::addVoiceActivityListener(NotifyCallback callback, void* user)
{
    // The list shares its entry type with the patch change listeners. The layer and the snapshot
    // flag are fillers here, as handleThreadMessage does not look at them.
    return voiceActivityListeners_.update([&](std::vector<PatchChangeEntry>& list) {
        for (const PatchChangeEntry& entry : list)
            if (entry.callback == callback && entry.user == user)
                return kDone;
        list.push_back({callback, user, 0, false});
        return kDone;
    });
}

QDResult QDPatchRenderer::removeVoiceActivityListener(NotifyCallback callback, void* user)
{
    return voiceActivityListeners_.removeAndWait(
        [&](std::vector<PatchChangeEntry>& list) { return removeEntry(list, callback, user, kWrongState); });
}

QDResult QDPatchRenderer::addOutputSignalListener(SignalCallback callback, void* user)
{
    // Listeners go into list 0, and render serves list c with channel c, so they hear the first
    // output channel.
    return signalListeners_[0].update([&](std::vector<SignalEntry>& list) {
        for (const SignalEntry& entry : list)
            if (entry.callback == callback && entry.user == user)
                return kDone;
        list.push_back({callback, user});
        return kDone;
    });
}

QDResult QDPatchRenderer::removeOutputSignalListener(SignalCallback callback, void* user)
{
    return signalListeners_[0].update(
        [&](std::vector<SignalEntry>& list) { return removeEntry(list, callback, user, kNotRegistered); });
}

void QDPatchRenderer::setNotificationsEnabled(bool enabled)
{
    notificationsEnabled_.store(enabled, std::memory_order_release);
    for (auto& voice : voices_)
        voice->setNotificationsEnabled(enabled);
}

// Only the flag changes, and sounding parts go on. Mono note-ons then send no voice activity
// message, and loadPatchData swaps its patch in without a crossfade.
QDResult QDPatchRenderer::setEnabled(bool enabled)
{
    enabled_.store(enabled, std::memory_order_release);
    return kDone;
}

bool QDPatchRenderer::hasId(int64_t id) const
{
    if (id == getUniqueId())
        return true;
    return !voices_.empty() && voices_[0]->hasNodeWithId(id);
}

// ---- Peaks ----

void QDPatchRenderer::resetPeakLevels()
{
    // The updated flag is set although both peaks are 0, so the first read after a reset answers 0
    // and at the same time fetches what has been measured since.
    for (int32_t c = 0; c < peakChannels_; ++c) {
        heldPeaks_[c].store(0.0, std::memory_order_relaxed);
        runningPeaks_[c].store(0.0, std::memory_order_relaxed);
        peakUpdated_[c].store(1, std::memory_order_release);
    }
}

// The value answered lags one read behind. With 0.2 held and 0.7 measured since, this read answers
// 0.2 and the next one 0.7.
QDResult QDPatchRenderer::readPeakLevel(int32_t channel, double* out)
{
    if (!isPeakMeteringOn())
        return kWrongState;
    if (channel < 0 || channel >= peakChannels_ || out == nullptr)
        return kOutOfRange;
    *out = heldPeaks_[channel].load(std::memory_order_acquire);
    // Without a new block since the last read, the held peak stays and is answered again, so a
    // fast reader does not see false zeros between blocks. The exchange sets the running peak to 0
    // for the next stretch.
    if (peakUpdated_[channel].exchange(0, std::memory_order_acq_rel) != 0)
        heldPeaks_[channel].store(runningPeaks_[channel].exchange(0.0, std::memory_order_acq_rel),
                                  std::memory_order_release);
    return kDone;
}

// ---- Parts and playing ----

void QDPatchRenderer::prepareBuffers(bool allocate)
{
    for (auto& voice : voices_)
        voice->prepareBuffers(allocate);
}

// Used where playing starts from silence, as in noteOn before its first part, so that filter state
// from earlier output does not colour the new sound.
void QDPatchRenderer::resetDcFilters()
{
    std::lock_guard<QDLocker> engine(attributes_->getLock()); // between blocks
    for (auto& filter : dcFilters_)
        filter->reset();
}

QDRendererPartDesc* QDPatchRenderer::takePartRecord()
{
    if (freeParts_.empty())
        return nullptr;
    QDRendererPartDesc* record = freeParts_.back();
    freeParts_.pop_back();
    return record;
}

// The voice and the record both go back to their free lists; forgetting one would cost a note of
// polyphony for good. The parts behind the index move down by one, so loops that remove parts run
// from the end.
void QDPatchRenderer::removePartAt(int32_t index)
{
    QDRendererPartDesc* part = parts_[static_cast<size_t>(index)];
    freeVoices_.push_back(static_cast<int32_t>(part->voiceIndex));
    parts_.erase(parts_.begin() + index);
    freeParts_.push_back(part);
    livePartCount_.store(static_cast<int32_t>(parts_.size()), std::memory_order_release);
}

const QDRendererPartDesc* QDPatchRenderer::getPart(int32_t index) const
{
    return index >= 0 && index < getPartCount() ? parts_[static_cast<size_t>(index)] : nullptr;
}

int32_t QDPatchRenderer::noteOn(int32_t key, double velocity, double)
{
    // Mono mode keeps one part, made by startPlaying, and a new key takes it over without using
    // another voice. Without that part the note is dropped.
    if (mode_ == kMonoMode) {
        if (parts_.empty())
            return 0;
        QDRendererPartDesc* part = parts_[0];
        part->setVelocity(velocity);
        part->setKey(key);
        voices_[part->voiceIndex]->noteOn(operatorKey(key), velocity);
        if (isEnabled())
            postVoiceActivity();
        return 0;
    }
    if (parts_.empty())
        resetDcFilters();
    if (freeVoices_.empty() || freeParts_.empty())
        return 0; // no voice is stolen
    const int32_t voice = freeVoices_.back();
    freeVoices_.pop_back();
    QDRendererPartDesc* part = takePartRecord();
    *part = QDRendererPartDesc{};
    // The record was reset just before because it comes from the pool and still carries the key,
    // velocity and state of its last note.
    part->voiceIndex = static_cast<uint32_t>(voice);
    part->key = key;
    part->setVelocity(velocity);
    parts_.push_back(part);
    livePartCount_.store(static_cast<int32_t>(parts_.size()), std::memory_order_release);
    // The voice may have played and released another note before. That release is forgotten before
    // the note-on, so it cannot act on the new note.
    voices_[static_cast<size_t>(voice)]->forgetRelease();
    voices_[static_cast<size_t>(voice)]->noteOn(operatorKey(key), velocity);
    postVoiceActivity();
    return 0;
}

int32_t QDPatchRenderer::noteOff(int32_t key, double velocity)
{
    if (mode_ == kMonoMode) {
        // The last key wins: after key 60 and then key 64, a note-off for 60 is ignored because
        // the part now carries 64.
        if (parts_.empty() || parts_[0]->key != key)
            return 0;
        QDRendererPartDesc* part = parts_[0];
        part->setVelocity(0.0);
        part->setKey(0);
        // A note-off velocity may be positive (release velocity); operators take only 0 or less as
        // a note-off.
        voices_[part->voiceIndex]->noteOn(operatorKey(0), std::min(velocity, 0.0));
        return 0;
    }
    // Every part of the key that still plays: a key struck again while held has a part per note-on,
    // and a keyboard sends one note-off for them all, so releasing only one would leave the others
    // sounding for ever.
    for (int32_t i = getPartCount() - 1; i >= 0; --i) {
        // Only the state changes here. The voice hears of the release in afterRender, after its
        // next block, so this path calls no operator itself.
        QDRendererPartDesc* part = parts_[static_cast<size_t>(i)];
        if (part->key == key && part->state == QDRendererPartDesc::PLAYING)
            part->release();
    }
    return 0;
}

void QDPatchRenderer::startPlaying()
{
    // Does nothing when a part exists already, so a second call does not restart the sound.
    // setMode removes the parts, so mono mode needs this call after each change of mode.
    if (mode_ != kMonoMode || !parts_.empty() || freeVoices_.empty() || freeParts_.empty())
        return;
    const int32_t voice = freeVoices_.back();
    freeVoices_.pop_back();
    QDRendererPartDesc* part = takePartRecord();
    *part = QDRendererPartDesc{};
    part->voiceIndex = static_cast<uint32_t>(voice);
    parts_.push_back(part);
    livePartCount_.store(static_cast<int32_t>(parts_.size()), std::memory_order_release);
    voices_[static_cast<size_t>(voice)]->forgetRelease();
    voices_[static_cast<size_t>(voice)]->noteOn(operatorKey(0), 1.0);
    postVoiceActivity();
}

// Cuts the parts off at once: they go through no release and no further block. For a gradual end,
// noteOff is the way.
int32_t QDPatchRenderer::stopPlaying()
{
    for (int32_t i = getPartCount() - 1; i >= 0; --i) {
        // The voice is no longer rendered: it must not hold fades that would never advance.
        voices_[parts_[static_cast<size_t>(i)]->voiceIndex]->setPlaying(false);
        removePartAt(i);
    }
    postVoiceActivity();
    return kDone;
}

// The mode is stored first and the parts of the old mode are dropped with it, since mono and the
// other modes treat the part list differently.
int32_t QDPatchRenderer::setMode(int32_t mode)
{
    mode_ = mode;
    return stopPlaying();
}

// The answer is kDone even when there is nothing to report. Key and velocity are then left as they
// were, so the caller should set them beforehand.
QDResult QDPatchRenderer::getMonoNote(int32_t index, int32_t* key, double* velocity) const
{
    if (index == 0 && mode_ == kMonoMode && !parts_.empty() && key != nullptr && velocity != nullptr) {
        *key = parts_[0]->key;
        *velocity = parts_[0]->velocity;
    }
    return kDone;
}

void QDPatchRenderer::render(int32_t inputCount, const double* const* inputs, int32_t outputCount,
                             double* const* outputs, int32_t sampleCount, int32_t reserved)
{
    // The voices of several parts share the output buffers, so these start at zero and a block
    // without sounding parts is silence.
    const int32_t channels = std::min(attributes_->getOutputChannelCount(), outputCount);
    for (int32_t c = 0; c < channels; ++c)
        std::fill(outputs[c], outputs[c] + sampleCount, 0.0);

    bool partsChanged = false;
    // Runs from the end because removePartAt moves the parts behind the index down; the lower ones
    // still to come keep their places.
    for (int32_t i = getPartCount() - 1; i >= 0; --i) {
        QDRendererPartDesc* part = parts_[static_cast<size_t>(i)];
        QDPolyPatch* voice = voices_[part->voiceIndex].get();
        if (!isSounding(*part)) {
            // Waiting here would stall the audio thread behind a layer being loaded. A part left
            // over for a block does no harm, as it is no longer rendered.
            if (!structureLock_.try_lock())
                continue; // layers are being rebuilt: the part goes at the next block
            voice->resetLayerStates();
            structureLock_.unlock();
            removePartAt(i);
            partsChanged = true;
            continue;
        }
        // Sounding parts in a row render as one group (the same samples, in less time); each then
        // hears its note-off as it would alone.
        QDRendererPartDesc* group[QDPolyPatch::kMaxVoiceGroup] = {part};
        QDPolyPatch* groupVoices[QDPolyPatch::kMaxVoiceGroup] = {voice};
        int32_t grouped = 1;
        // A group also ends at a part that has finished, which the outer loop then removes on its
        // own turn.
        while (grouped < QDPolyPatch::kMaxVoiceGroup && i - grouped >= 0
               && isSounding(*parts_[static_cast<size_t>(i - grouped)])) {
            group[grouped] = parts_[static_cast<size_t>(i - grouped)];
            groupVoices[grouped] = voices_[group[grouped]->voiceIndex].get();
            ++grouped;
        }
        if (grouped > 1) {
            QDPolyPatch::renderVoices(groupVoices, grouped, inputCount, inputs, outputCount, outputs, sampleCount,
                                      reserved);
            for (int32_t g = 0; g < grouped; ++g)
                afterRender(*group[g], *groupVoices[g]);
            // The loop's own step takes off the remaining one. With five parts and a group of 4,
            // parts 4 to 1 are rendered at i = 4, i becomes 1 here and 0 in the next round, where
            // part 0 plays alone.
            i -= grouped - 1;
            continue;
        }
        voice->render(inputCount, inputs, outputCount, outputs, sampleCount, reserved);
        afterRender(*part, *voice);
    }
    if (partsChanged)
        postVoiceActivity();

    const bool metering = isPeakMeteringOn();
    const bool notify = areNotificationsEnabled();
    for (int32_t c = 0; c < channels; ++c) {
        // The order matters: the offset is filtered out first, so the peak meter and the listeners
        // get the signal that leaves the renderer. Before the first activation there are no
        // filters and the channel passes unfiltered.
        if (c < static_cast<int32_t>(dcFilters_.size()))
            dcFilters_[static_cast<size_t>(c)]->process(outputs[c], sampleCount);
        if (metering && c < peakChannels_) {
            const double peak = QDPcmAnalyzer::peak(outputs[c], sampleCount);
            // The running peak keeps the loudest value of the blocks since the last read, so a
            // short peak between two reads of the meter is not lost.
            if (peak > runningPeaks_[c].load(std::memory_order_relaxed))
                runningPeaks_[c].store(peak, std::memory_order_relaxed);
            peakUpdated_[c].store(1, std::memory_order_release);
        }
        // Listeners are called on the rendering thread within the block, so a slow one delays the
        // output. The length they receive is in bytes: 256 samples are given as 2048.
        if (notify && c < kSignalListenerChannels)
            for (const SignalEntry& entry : signalListeners_[c].read())
                entry.callback(entry.user, getUniqueId(), nullptr, nullptr, outputs[c],
                               sampleCount * static_cast<int32_t>(sizeof(double)));
    }
}

bool QDPatchRenderer::isSounding(const QDRendererPartDesc& part)
{
    return part.state == QDRendererPartDesc::PLAYING || part.state == QDRendererPartDesc::RELEASED;
}

// Drives a part towards its end after each block it has played. A held part outside one-shot mode
// is left alone. In one-shot mode a new part is released after its first block, without waiting
// for a noteOff.
void QDPatchRenderer::afterRender(QDRendererPartDesc& part, QDPolyPatch& voice)
{
    if (part.state != QDRendererPartDesc::RELEASED && mode_ != kOneShotMode)
        return;
    // A note-off reaches every operator of every layer, also of layers that another thread is
    // rebuilding; then it waits for the next block (released parts hear it every block).
    if (structureLock_.try_lock()) {
        voice.noteOff();
        structureLock_.unlock();
    }
    if (part.state == QDRendererPartDesc::RELEASED) {
        // Once the voice has finished, the part stops being a sounding one. It stays in the list
        // until render meets it in a later block and gives its voice back.
        if (voice.isFinished())
            part.finish();
    } else {
        // The part is marked released even when the note-off could not be passed on just now. It
        // is then given after the next block, as for any released part.
        part.release();
    }
}

// ---- Layer queries ----

int32_t QDPatchRenderer::getUsedLayerCount() const
{
    // Looks at voice 0 alone and leaves out the scratch layer, so an open edit does not add to the
    // count.
    int32_t used = 0;
    for (int32_t layer = 0; layer < scratchLayer_; ++layer)
        if (voices_[0]->isLayerFilled(layer))
            ++used;
    return used;
}

int32_t QDPatchRenderer::getLayerOperatorCount(int32_t layer) const
{
    return voices_.empty() ? 0 : voices_[0]->getNodeCount(layer);
}

// One voice with an empty layer is enough for false, so a layer that has reached only some of the
// voices does not count as filled.
bool QDPatchRenderer::isLayerFilled(int32_t layer) const
{
    for (const auto& voice : voices_)
        if (!voice->isLayerFilled(layer))
            return false;
    return true;
}

// One voice is enough for true. commitPatchEdit relies on this to learn when the old content has
// faded out in the whole pool.
bool QDPatchRenderer::isLayerSounding(int32_t layer) const
{
    // The audio thread ends fades; their states are read between its blocks.
    std::lock_guard<QDLocker> engine(attributes_->getLock());
    for (const auto& voice : voices_)
        if (voice->isLayerOn(layer))
            return true;
    return false;
}

QDSmartPtr<QDRiffPacker> QDPatchRenderer::writeLayerRiff(int32_t layer) const
{
    return voices_[0]->writeLayerRiff(layer);
}

QDSmartPtr<QDString> QDPatchRenderer::getLayerName(int32_t layer) const
{
    if (voices_.empty())
        return QDSmartPtr<QDString>();
    return QDSmartPtr<QDString>(new QDString(formatted("Sub patch %lld - Layer %lld", getUniqueId(), layer)));
}

// ---- Layer changes ----

void QDPatchRenderer::setLayerOn(int32_t layer, int32_t fadeBlocks, bool on)
{
    const int32_t first = layer < 0 ? 0 : layer;
    const int32_t last = layer < 0 ? scratchLayer_ - 1 : layer;
    // Layer states change between blocks, and never during an offline block (which holds the voice lock).
    std::lock_guard<QDLocker> voices(voiceLock_);
    std::lock_guard<QDLocker> engine(attributes_->getLock());
    for (auto& voice : voices_)
        for (int32_t l = first; l <= last; ++l) {
            const bool isOff = voice->getLayerState(l) == QDPolyPatch::PATCH_OFF;
            // Acts only where the state has to change: switching on touches layers that are off,
            // switching off touches those that are not. A repeated call to switch on thus does not
            // start a running fade again.
            if (on == isOff)
                voice->setLayerOn(l, fadeBlocks, on);
        }
}

void QDPatchRenderer::copyLayer(int32_t source, int32_t target)
{
    std::lock_guard<std::mutex> structure(structureLock_);
    std::lock_guard<QDLocker> hold(voiceLock_);
    // The content travels in written form: voice 0 writes the source layer once and each voice
    // loads its own copy from that. An empty result means an empty source, so the target is
    // cleared and not left with its former content.
    QDSmartPtr<QDRiffPacker> tree;
    {
        std::lock_guard<QDLocker> engine(attributes_->getLock()); // the source may be playing
        tree = voices_[0]->writeLayerRiff(source);
    }
    for (auto& voice : voices_) {
        if (tree.isEmpty())
            voice->clearLayer(target);
        else
            voice->loadLayer(QDSmartPtr<QDObject>(tree), target);
    }
}

// The plan is built once in voice 0 and shared with the others, which saves building it per voice.
// Without a valid output operator there is nothing to run, and the plans are cleared. Callers hold
// structureLock_ and voiceLock_.
void QDPatchRenderer::rebuildExecutionInfo(int32_t layer)
{
    QDPolyPatch* first = voices_[0].get();
    const int32_t root = first->getOutputOperatorIndex(layer);
    if (root >= 0 && root < first->getNodeCount(layer)) {
        const QDSmartPtr<QDNetworkInfo> plan = first->buildNetworkInfo(layer, root);
        for (size_t v = 1; v < voices_.size(); ++v)
            voices_[v]->setNetworkInfo(layer, plan);
        return;
    }
    for (auto& voice : voices_)
        voice->clearNetworkInfo(layer);
}

void QDPatchRenderer::prepareLayer(int32_t layer)
{
    std::lock_guard<std::mutex> structure(structureLock_);
    std::lock_guard<QDLocker> hold(voiceLock_); // the buffers of every layer may be rebuilt meanwhile
    for (auto& voice : voices_)
        voice->refreshLayer(layer);
}

void QDPatchRenderer::swapEditLayer()
{
    {
        // With both locks held, the swap falls between two blocks for the whole pool, so no block
        // plays new content in one voice and old content in another. commitPatchEdit already holds
        // voiceLock_ when it calls this, so that lock has to stay re-entrant.
        std::lock_guard<QDLocker> voices(voiceLock_);
        std::lock_guard<QDLocker> engine(attributes_->getLock());
        const int32_t editLayer = getEditLayer();
        for (auto& voice : voices_)
            voice->swapLayers(editLayer, scratchLayer_);
    }
    refreshPatchParameterUsage();
}

void QDPatchRenderer::clearLayerInVoices(int32_t layer)
{
    // The layer is silent; switched off, the audio thread no longer renders it.
    setLayerOn(layer, 0, false);
    std::lock_guard<std::mutex> structure(structureLock_);
    std::lock_guard<QDLocker> hold(voiceLock_);
    for (auto v = voices_.rbegin(); v != voices_.rend(); ++v)
        (*v)->clearLayer(layer);
    // The plan still describes the operators just removed, so it is worked out again for the empty
    // layer.
    rebuildExecutionInfo(layer);
}

QDResult QDPatchRenderer::clearLayer(int32_t layer, bool notify)
{
    if (!editGuard_.try_acquire())
        return kTryAgain;
    // Without a part nothing can be heard, so the layers are switched off at once. Otherwise a
    // layer that is on would be reported as sounding below although the renderer is silent.
    if (getPartCount() == 0)
        setLayerOn(layer, 0, false);
    QDResult result = kDone;
    const int32_t first = layer < 0 ? 0 : layer;
    const int32_t last = layer < 0 ? scratchLayer_ - 1 : layer;
    for (int32_t l = first; l <= last; ++l) {
        // With a negative layer the clearing stops at the first layer that sounds. If that is
        // layer 2, layers 0 and 1 are already empty when kLayerSounding is answered.
        if (isLayerSounding(l)) {
            result = kLayerSounding; // the guard is released below all the same
            break;
        }
        clearLayerInVoices(l);
        if (notify)
            firePatchChange(l);
    }
    if (result == kDone && getUsedLayerCount() == 0)
        resetDcFilters();
    editGuard_.release();
    return result;
}

// ---- Edits ----

QDResult QDPatchRenderer::beginPatchEdit(int32_t layer)
{
    if (isEditOpen())
        return kEditOpen;
    // A scratch layer that still sounds holds content the audio thread is rendering, and copying
    // over it would cut that off.
    if (isLayerSounding(scratchLayer_))
        return kTryAgain;
    // Never waits for the guard: its holder may need this thread (the event thread, say) to finish first.
    if (!editGuard_.try_acquire())
        return isEditOpen() ? kEditOpen : kTryAgain;
    if (isEditOpen()) { // another thread opened one meanwhile
        editGuard_.release();
        return kEditOpen;
    }
    // A layer number here marks the edit as open, and -1 means none. The guard taken above is not
    // released in this method: it stays taken until finishEdit, so each successful begin needs a
    // commit that runs to its end.
    editLayer_.store(layer, std::memory_order_release);
    setLayerOn(scratchLayer_, 0, false); // silent already; now the audio thread leaves it alone
    copyLayer(layer, scratchLayer_);
    return kDone;
}

void QDPatchRenderer::finishEdit(bool notify)
{
    // After the swap the scratch layer holds the former content of the edited layer. It is dropped
    // before the listeners run, and they run before the layer number is reset because they are
    // told which layer has changed.
    clearLayerInVoices(scratchLayer_);
    if (notify)
        firePatchChange(getEditLayer());
    crossfadeState_ = 0;
    // Until this line an attempt to begin an edit answers kEditOpen, also from a listener called
    // above. The guard goes last, when the renderer is ready for the next edit.
    editLayer_.store(-1, std::memory_order_release);
    refreshPatchParameterUsage();
    editGuard_.release();
}

// Works in steps and never waits for the fade. The first call swaps the content in; with a fade it
// answers kCrossfadeRunning, and the caller has to call again until it gets kDone. The notify flag
// of the call that finishes the edit is the one that counts.
QDResult QDPatchRenderer::commitPatchEdit(int32_t fadeBlocks, bool notify)
{
    if (!isEditOpen())
        return kWrongState;
    if (crossfadeState_ == 0) {
        // A fade only advances while voices are rendered. With no part playing it would never end
        // and the edit would stay open, so the change is made at once. A negative length also
        // counts as 0.
        const int32_t fade = getPartCount() == 0 ? 0 : std::max(fadeBlocks, 0);
        {
            std::lock_guard<std::mutex> structure(structureLock_);
            std::lock_guard<QDLocker> hold(voiceLock_);
            rebuildExecutionInfo(scratchLayer_);
        }
        // The plan and the layer are made ready while the scratch layer is still silent. Only the
        // short swap is left to do under the engine lock.
        prepareLayer(scratchLayer_);
        {
            std::lock_guard<QDLocker> hold(voiceLock_);
            swapEditLayer();
        }
        // The layers have changed places, so the edited layer now fades in with the new content
        // while the scratch layer fades out with the old, both over the same number of blocks.
        setLayerOn(getEditLayer(), fade, true);
        setLayerOn(scratchLayer_, fade, false);
        refreshPatchParameterUsage();
        if (fade > 0) {
            crossfadeState_ = 1;
            return kCrossfadeRunning;
        }
        finishEdit(notify);
        return kDone;
    }
    // Later calls end up here and only look whether the old content has gone quiet. Their fade
    // length is not used, as the fade was set by the first call.
    if (isLayerSounding(scratchLayer_))
        return kCrossfadeRunning;
    crossfadeState_ = 4;
    finishEdit(notify);
    return kDone;
}

QDResult QDPatchRenderer::loadPatchData(int32_t layer, const QDSmartPtr<QDObject>& data, int32_t fadeBlocks)
{
    // The scratch layer cannot be a target, because it is where the data is loaded before the
    // swap.
    if (layer < 0 || layer >= scratchLayer_)
        return kNotBelowScratch;
    const QDResult begun = beginPatchEdit(layer);
    if (begun != kDone)
        return begun;
    QDResult failure = kDone;
    {
        std::lock_guard<std::mutex> structure(structureLock_);
        std::lock_guard<QDLocker> hold(voiceLock_);
        // Each voice loads the data itself, into the scratch layer, so the old content plays on
        // meanwhile. The first failure ends the loop and decides the answer.
        for (auto& voice : voices_) {
            failure = voice->loadLayer(data, scratchLayer_);
            if (failure != kDone)
                break;
        }
    }
    if (failure == kDone) {
        if (getUsedLayerCount() == 1)
            resetDcFilters();
        // The answer may be kCrossfadeRunning. The load has then succeeded, but the edit is still
        // open and the caller has to go on calling commitPatchEdit.
        return commitPatchEdit(isEnabled() ? fadeBlocks : 0, true);
    }
    {
        // The voices before the failing one already hold the new data. All are cleared so that
        // they agree, and the commit below then swaps in an empty layer.
        std::lock_guard<std::mutex> structure(structureLock_);
        std::lock_guard<QDLocker> hold(voiceLock_);
        for (auto& voice : voices_)
            voice->clearLayer(scratchLayer_);
    }
    // Nobody calls again after a failed load, so the edit ends now: the old content stops at once.
    commitPatchEdit(0, true);
    return failure;
}

// Index 1 stands apart; the others form two runs: 2 to 10 give 0xA70001 to 0xA70009, and 11 to 27
// give 0xA7000B to 0xA7001B. Anything else gives 0, which addOperator turns into the answer 0.
uint32_t QDPatchRenderer::classIdForTypeIndex(int32_t typeIndex)
{
    if (typeIndex == 1)
        return 0xA7001D;
    if (typeIndex >= 2 && typeIndex <= 10)
        return 0xA70001u + static_cast<uint32_t>(typeIndex - 2);
    if (typeIndex >= 11 && typeIndex <= 27)
        return 0xA7000Bu + static_cast<uint32_t>(typeIndex - 11);
    return 0;
}

int64_t QDPatchRenderer::addOperator(int32_t typeIndex, const QDSmartPtr<QDDataBlock>& attributeBlock)
{
    if (!canEdit())
        return 0;
    const uint32_t classId = classIdForTypeIndex(typeIndex);
    // Adding, removing or resizing operators also takes structureLock_, because a note-off on the
    // rendering thread walks the operators of every layer, the scratch layer included.
    std::lock_guard<std::mutex> structure(structureLock_);
    std::lock_guard<QDLocker> voices(voiceLock_);
    return classId == 0 ? 0 : voices_[0]->addOperator(scratchLayer_, classId, attributeBlock);
}

QDResult QDPatchRenderer::removeOperator(int64_t id)
{
    std::lock_guard<std::mutex> structure(structureLock_);
    std::lock_guard<QDLocker> voices(voiceLock_);
    return canEdit() ? voices_[0]->removeOperator(scratchLayer_, id) : kWrongState;
}

QDResult QDPatchRenderer::addRoute(int64_t sourceId, int32_t sourcePort, int64_t destinationId, int32_t destinationPort)
{
    // Without an open edit the call is ignored and still answers kDone, as in setInputControlIndex
    // and setInputScale. removeOperator, disconnectInput and setOperatorInputCount answer
    // kWrongState instead.
    if (!canEdit())
        return kDone;
    std::lock_guard<QDLocker> voices(voiceLock_);
    return voices_[0]->addRouteById(scratchLayer_, sourceId, sourcePort, destinationId, destinationPort);
}

QDResult QDPatchRenderer::disconnectInput(int64_t id, int32_t input)
{
    std::lock_guard<QDLocker> voices(voiceLock_);
    return canEdit() ? voices_[0]->disconnectInput(scratchLayer_, id, input) : kWrongState;
}

QDResult QDPatchRenderer::setOperatorInputCount(int64_t id, int32_t count)
{
    std::lock_guard<std::mutex> structure(structureLock_);
    std::lock_guard<QDLocker> voices(voiceLock_);
    return canEdit() ? voices_[0]->setOperatorInputCount(scratchLayer_, id, count) : kWrongState;
}

QDResult QDPatchRenderer::setInputControlIndex(int64_t id, int32_t input, int32_t controlIndex)
{
    if (!canEdit())
        return kDone;
    std::lock_guard<QDLocker> voices(voiceLock_);
    QDNetNode* node = voices_[0]->findNodeById(scratchLayer_, id);
    if (node == nullptr)
        return kUnknownId;
    return QDNetwork::setNodeInputControlIndex(node, input, controlIndex);
}

QDResult QDPatchRenderer::setInputScale(int64_t id, int32_t input, double scale)
{
    if (!canEdit())
        return kDone;
    std::lock_guard<QDLocker> voices(voiceLock_);
    QDNetNode* node = voices_[0]->findNodeById(scratchLayer_, id);
    if (node == nullptr)
        return kUnknownId;
    // The range is checked here because the answer of the call below is not used; a wrong index
    // would otherwise be reported as kDone.
    if (input < 0 || input >= node->getPortCount(QD_PORT_INPUT))
        return kOutOfRange;
    QDNetwork::setNodeInputScale(node, input, scale);
    return kDone;
}

QDResult QDPatchRenderer::setPatchParameterText(int32_t index, const char* name, int32_t nameLength,
                                                const char* description, int32_t descriptionLength)
{
    std::lock_guard<QDLocker> voices(voiceLock_);
    return voices_[0]->setPatchParameterText(scratchLayer_, index, name, nameLength, description, descriptionLength);
}

void QDPatchRenderer::unmapPatchParameter(int32_t index)
{
    std::lock_guard<QDLocker> voices(voiceLock_); // activation hands the voices their control table
    voices_[0]->clearInputControlIndex(scratchLayer_, index);
    // Takes voiceLock_ a second time on the same thread, which works only as long as that lock is
    // re-entrant. consolidatePatchParameters does the same.
    refreshPatchParameterUsage();
}

void QDPatchRenderer::consolidatePatchParameters()
{
    std::lock_guard<QDLocker> voices(voiceLock_);
    voices_[0]->consolidatePatchParameters(scratchLayer_);
    refreshPatchParameterUsage();
}

// Stores the usage as seen by voice 0 in atomics, so isPatchParameterUsed can answer without these
// locks. It has to run after each change to the layers' content or mapping, or the flags go stale.
void QDPatchRenderer::refreshPatchParameterUsage()
{
    // Which layers are on is written between blocks (and by an offline block, under the voice lock).
    std::lock_guard<QDLocker> voices(voiceLock_);
    std::lock_guard<QDLocker> engine(attributes_->getLock());
    for (int32_t i = 0; i < getPatchParameterCount(); ++i)
        parameterUsed_[static_cast<size_t>(i)].store(voices_[0]->isPatchParameterUsed(i) ? 1 : 0);
}

// The layer comes from the caller and no open edit is asked for, so this also reaches a layer that
// is playing. Only voice 0 is addressed.
QDResult QDPatchRenderer::setOperatorParameter(int32_t layer, int64_t id, int32_t index, int32_t type,
                                               const void* value, const QDSmartPtr<QDDataBlock>& data)
{
    return voices_[0]->setOperatorParameter(layer, id, index, type, value, data);
}

// The operator is looked up in layer 0, and each voice gets its own listener. If a later voice
// fails, the earlier ones keep theirs; removeOperatorPortMeters with the same callback and user
// takes them away.
QDResult QDPatchRenderer::addOperatorPortMeter(int64_t id, int32_t kind, int32_t index, QDMeterCallback callback,
                                               void* user)
{
    for (auto& voice : voices_) {
        if (voice->findNodeById(0, id) == nullptr)
            return kUnknownId;
        const QDResult result = voice->addPortSignalListener(0, id, kind, index, callback, user);
        if (result != kDone)
            return result;
    }
    return kDone;
}

int32_t QDPatchRenderer::removeOperatorPortMeters(QDMeterCallback callback, void* user)
{
    int32_t removed = 0;
    for (auto& voice : voices_)
        removed += voice->removePortSignalListeners(callback, user);
    return removed;
}

// Waits for the guard, unlike beginPatchEdit. A thread that has an edit open must not call this,
// as it would wait for itself. The change is made in layer 0 of voice 0; a following edit of that
// layer carries it to the other voices.
bool QDPatchRenderer::connectUnreachableOperators(int32_t wanted)
{
    editGuard_.acquire();
    bool done = false;
    {
        std::lock_guard<std::mutex> structure(structureLock_);
        std::lock_guard<QDLocker> hold(voiceLock_);
        QDPolyPatch* first = voices_[0].get();
        // A layer where no output operator is found cannot be completed, and the answer stays
        // false.
        const int32_t root = first->findOutputOperator(0, true);
        if (root >= 0)
            done = first->completeLayer(0, root, wanted, false);
    }
    editGuard_.release();
    return done;
}

// Counts the operators in the plan built from the output operator, so those it does not reach are
// left out: a layer of 10 operators of which 7 are in the plan gives 7. Without a valid output
// operator the answer is 0.
int32_t QDPatchRenderer::getExecutionCount(int32_t layer)
{
    QDPolyPatch* first = voices_[0].get();
    const int32_t root = first->getOutputOperatorIndex(layer);
    if (root < 0 || root >= first->getNodeCount(layer))
        return 0;
    // Built aside and the stored plan put back: the layer's plan and binding stay as they were.
    const QDSmartPtr<QDNetworkInfo> stored = first->getNetworkInfo(layer);
    const QDSmartPtr<QDNetworkInfo> plan = first->buildNetworkInfo(layer, root);
    const int32_t count = plan.isEmpty() ? 0 : plan->getNodeCount();
    if (stored.isEmpty())
        first->clearNetworkInfo(layer);
    else
        first->setNetworkInfo(layer, stored);
    return count;
}

} // namespace quendra
