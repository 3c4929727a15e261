/*
 * Holds the patch renderers in a fixed table of slots, mixes them into the engine's output and
 * carries edits, events and presets to them by id. Threads other than the audio thread reach a
 * renderer through a pin, a per-slot count that keeps it from being deleted; the mix relies on the
 * engine lock instead. Removal empties the slot, parks the renderer and deletes it once the slot's
 * count is zero. Where both locks are needed, the voice lock comes before the engine lock. Loading
 * a preset checks the whole tree, reserves the stored control ids and then adds renderers one by
 * one.
 */
#include "QDRendererManager.h"

#include "QDDataBlock.h"
#include "QDEngineChunks.h"
#include "QDLogger.h"
#include "QDVectorizedFuncs.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

namespace quendra {

namespace {

// These ids are the stored preset format, so changing one makes the matching part of existing
// presets unreadable. "rndm" also has to equal the id by which the engine's preset loader looks up
// the renderer part.
constexpr uint32_t kRndm = QDRiffPacker::fourCC("rndm");
constexpr uint32_t kRndr = QDRiffPacker::fourCC("rndr");
constexpr uint32_t kId = QDRiffPacker::fourCC("id  ");
constexpr uint32_t kSubc = QDRiffPacker::fourCC("subc");
constexpr uint32_t kMaxp = QDRiffPacker::fourCC("maxp");
constexpr uint32_t kPtch = QDRiffPacker::fourCC("ptch");
constexpr uint32_t kXfid = QDRiffPacker::fourCC("xfid");
constexpr uint32_t kVrid = QDRiffPacker::fourCC("vrid");
constexpr uint32_t kVmid = QDRiffPacker::fourCC("vmid");
constexpr uint32_t kMode = QDRiffPacker::fourCC("mode");

constexpr const char* kLogCategory = "LOAD";
constexpr const char* kEventContext = "quendra::QDRendererManager::handleEvent";
constexpr const char* kLoadContext = "quendra::QDRendererManager::loadFullPresetRiff";

// Fade blocks of a fade time: taken up to the next whole block, kept within a sane count.
int32_t fadeBlocksFor(double sampleRateHz, double seconds)
{
    // For example, 0.1 s at 44100 Hz is 4410 samples, or 17.2 blocks of 256, which becomes 18.
    const double blocks = std::ceil(sampleRateHz * seconds / QDRenderEngineAttributes::kBlockLength);
    // Written as a negated comparison so that a NaN from a bad rate or time ends here as well as
    // zero and negative values.
    if (!(blocks > 0.0))
        return 0;
    // The cap keeps the conversion to int32_t in range; an infinite fade time also ends up as
    // 1000000 blocks.
    return blocks > 1.0e6 ? 1000000 : static_cast<int32_t>(blocks);
}

void writeUInt16(uint8_t* bytes, uint16_t value)
{
    // Low byte first, whatever the byte order of the machine: 0x1234 is stored as 0x34, 0x12.
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
}

QDSmartPtr<QDRiffPacker> int32Chunk(uint32_t id, int32_t value)
{
    uint8_t bytes[4];
    QDEngineChunks::writeInt32(bytes, value);
    return QDEngineChunks::makeChunk(id, bytes, 4);
}

QDSmartPtr<QDRiffPacker> idListChunk(uint32_t id, const std::vector<uint16_t>& ids)
{
    // Two bytes for each id without a count in front: three ids make 6 bytes, and the reader takes
    // the number of ids from the chunk length.
    std::vector<uint8_t> bytes(ids.size() * 2);
    for (size_t i = 0; i < ids.size(); ++i)
        writeUInt16(bytes.data() + 2 * i, ids[i]);
    return QDEngineChunks::makeChunk(id, bytes.data(), static_cast<int32_t>(bytes.size()));
}

// The first child of the id when it holds at least `bytes` bytes; else empty.
QDSmartPtr<QDRiffPacker> sizedChild(const QDRiffPacker& parent, uint32_t id, int32_t bytes)
{
    QDSmartPtr<QDRiffPacker> child = parent.findChild(id);
    if (child && child->getDataLength() >= bytes && child->getConstData() != nullptr)
        return child;
    return QDSmartPtr<QDRiffPacker>();
}

std::vector<uint16_t> readIdList(const QDRiffPacker& parent, uint32_t id)
{
    std::vector<uint16_t> ids;
    QDSmartPtr<QDRiffPacker> child = sizedChild(parent, id, 2);
    if (!child)
        return ids;
    // An odd trailing byte is dropped by the division: 5 bytes give 2 ids. A missing or too short
    // child has already returned an empty list, so callers cannot tell it from a list stored
    // empty.
    const int32_t count = child->getDataLength() / 2;
    for (int32_t i = 0; i < count; ++i)
        ids.push_back(QDEngineChunks::readUInt16(child->getConstData() + 2 * i));
    return ids;
}

} // namespace

// ---- Pins ----

QDRendererManager::Pin::~Pin()
{
    // An empty pin has no count to give back. Otherwise this decrement is what a waiting
    // reclaimParked looks for, so nothing may use the renderer's pointer once its pin is gone.
    if (owner_ != nullptr && slot_ >= 0)
        owner_->pins_[slot_].fetch_sub(1, std::memory_order_seq_cst);
}

QDRendererManager::Pin QDRendererManager::pinSlot(int32_t slot) const
{
    if (slot < 0 || slot >= kMaxRenderers)
        return Pin();
    // The count goes up before the slot is read, while removal clears the slot before it reads the
    // count. With both sides sequentially consistent, either this thread sees the empty slot or
    // the reclaiming thread sees the count. Reading the slot first would leave a gap in which the
    // renderer could be deleted between the read and the increment.
    pins_[slot].fetch_add(1, std::memory_order_seq_cst);
    QDPatchRenderer* renderer = slots_[slot].load(std::memory_order_seq_cst);
    if (renderer == nullptr) {
        pins_[slot].fetch_sub(1, std::memory_order_seq_cst);
        return Pin();
    }
    return Pin(this, slot, renderer);
}

QDRendererManager::Pin QDRendererManager::pin(int64_t id) const
{
    if (id == 0)
        return Pin();
    for (int32_t slot = 0; slot < kMaxRenderers; ++slot) {
        // This relaxed read is just a cheap way past empty slots. The slot may change right after
        // it, so pinSlot reads it again and the id is compared while the pin is held.
        if (slots_[slot].load(std::memory_order_relaxed) == nullptr)
            continue;
        Pin held = pinSlot(slot);
        if (held && held->getUniqueId() == id)
            return held;
    }
    return Pin();
}

bool QDRendererManager::isMixed(int32_t slot, const QDPatchRenderer* renderer) const
{
    // This is the test by which the audio thread decides whether to touch a renderer, so offline
    // rendering and layer loading use the same one to learn whether it may be sounding.
    return renderer->isActive() && renderer->isEnabled() && !offline_[slot].load(std::memory_order_acquire);
}

// ---- Construction ----

QDRendererManager::QDRendererManager(QDEventHandler* parent, QDRenderEngineAttributes* attributes,
                                     QDControlManager* controlManager)
    : QDEventHandler(parent), controlManager_(controlManager), attributes_(attributes)
{}

QDRendererManager::~QDRendererManager()
{
    // Leaving the parent comes first, before the table is taken apart.
    detachFromParent();
    {
        std::lock_guard<QDLocker> engine(attributes_->getLock());
        for (int32_t slot = 0; slot < kMaxRenderers; ++slot) {
            QDPatchRenderer* renderer = slots_[slot].exchange(nullptr, std::memory_order_seq_cst);
            if (renderer != nullptr)
                retire(renderer, slot);
        }
    }
    // This has to stand outside the engine lock's scope, because reclaimParked returns at once
    // when the calling thread holds that lock and the renderers would stay parked.
    reclaimParked(true);
}

// The manager cannot be copied; callers get null.
QDObject* QDRendererManager::clone() const { return nullptr; }

const char* QDRendererManager::getClassName() const { return "QDRendererManager"; }

// Runs a change on each filled slot with the audio thread and offline renders both kept out. The
// pin comes first because the voice lock lives inside the renderer; then the voice lock, then the
// engine lock. Taking the two locks in the other order here could deadlock against writeRiff,
// which uses this same order. The locks are dropped between slots, so a block may be mixed when
// some renderers have changed and others have not.
template <typename Fn>
void QDRendererManager::forEachRendererHeld(Fn&& change)
{
    for (int32_t slot = kMaxRenderers - 1; slot >= 0; --slot) {
        if (Pin renderer = pinSlot(slot)) {
            std::lock_guard<QDLocker> voices(renderer->getVoiceLock());
            std::lock_guard<QDLocker> engine(attributes_->getLock());
            change(*renderer.get());
            // The next mixed block ramps up from 0, which hides the jump in the signal that the
            // change may cause.
            volumes_[slot] = 0.0;
        }
    }
}

void QDRendererManager::reset()
{
    forEachRendererHeld([](QDPatchRenderer& renderer) { renderer.reset(); });
    std::lock_guard<QDLocker> engine(attributes_->getLock());
    // The walk above reset the volumes of filled slots; this covers the empty ones too.
    std::fill(std::begin(volumes_), std::end(volumes_), 0.0);
    if (scratchBlock_)
        std::fill(scratchBlock_.get(), scratchBlock_.get() + scratchSampleCount_, 0.0);
}

void QDRendererManager::setActive(bool active)
{
    // The buffers are dropped before the state changes, both when starting and when stopping.
    // Until prepareBuffers(true) is called, scratchBlock_ is null and render gives silence.
    prepareBuffers(false);
    forEachRendererHeld([active](QDPatchRenderer& renderer) { renderer.setActive(active); });
    std::lock_guard<QDLocker> engine(attributes_->getLock());
    std::fill(std::begin(volumes_), std::end(volumes_), 0.0);
    QDObject::setActive(active);
}

void QDRendererManager::prepareBuffers(bool on)
{
    // The mix buffers are handled in a step of their own under the engine lock, which is released
    // again before the walk over the renderers takes their voice locks.
    prepareMix(on);
    forEachRendererHeld([on](QDPatchRenderer& renderer) { renderer.prepareBuffers(on); });
}

void QDRendererManager::prepareMix(bool on)
{
    // The audio thread reads the scratch block and the pointer tables under this lock, so it sees
    // them either before or after the whole rebuild.
    std::lock_guard<QDLocker> engine(attributes_->getLock());
    std::fill(std::begin(volumes_), std::end(volumes_), 0.0);
    scratchBlock_.reset();
    scratchSampleCount_ = 0;
    preparedOutputs_ = 0;
    preparedInputs_ = 0;
    std::fill(std::begin(scratchOutputs_), std::end(scratchOutputs_), nullptr);
    std::fill(std::begin(discardOutputs_), std::end(discardOutputs_), nullptr);
    std::fill(std::begin(silentInputs_), std::end(silentInputs_), nullptr);
    if (on) {
        // A format beyond the pointer tables is served up to their size.
        const int32_t outputs = std::clamp(attributes_->getOutputChannelCount(), 0, kMaxOutputChannels);
        const int32_t inputs = std::clamp(attributes_->getInputChannelCount(), 0, kMaxInputChannels);
        scratchSampleCount_ = outputs * kBlockLength;
        // At least one sample is allocated, because render takes a null scratchBlock_ to mean "not
        // prepared"; a format with zero outputs is still prepared.
        scratchBlock_ = std::make_unique<double[]>(static_cast<size_t>(std::max(scratchSampleCount_, 1)));
        for (int32_t c = 0; c < outputs; ++c) {
            // Channels lie one after another in the block: with 2 outputs and 256 samples per
            // block there are 512 samples, and channel 1 starts at sample 256.
            scratchOutputs_[c] = scratchBlock_.get() + c * kBlockLength;
            // All channels share the one discard buffer, since nobody reads what muted renderers
            // write there. In the same way the silent inputs below all point to the one block of
            // zeros.
            discardOutputs_[c] = attributes_->getDiscardBuffer();
        }
        for (int32_t c = 0; c < inputs; ++c)
            silentInputs_[c] = attributes_->getSilenceBuffer();
        preparedOutputs_ = outputs;
        preparedInputs_ = inputs;
    }
}

// ---- Table ----

int64_t QDRendererManager::addRenderer(int32_t, int32_t polyphony, bool includeInPresets, int64_t id, bool notify,
                                       const QDPatchRenderer::StoredControlIds* controlIds)
{
    // Frees renderers left over from earlier removals if their slots are no longer pinned.
    reclaimParked(false);
    QDPatchRenderer* renderer = createRenderer(std::clamp(polyphony, 1, kMaxPolyphony));
    renderer->attachToParent(); // fully built: the event thread's walks may reach it from here
    if (id != 0)
        renderer->setUniqueId(id);
    renderer->setIncludedInPresets(includeInPresets);
    if (controlIds != nullptr)
        renderer->setStoredControlIds(*controlIds);
    bool placed = false;
    {
        // Activation takes control ids; the engine lock serialises it with every other holder's change.
        std::lock_guard<QDLocker> engine(attributes_->getLock());
        // The id is tested under the same lock that guards the placing, so two threads adding the
        // same id cannot both succeed.
        if (id == 0 || !hasRenderer(id))
            for (int32_t slot = 0; slot < kMaxRenderers && !placed; ++slot) {
                if (slots_[slot].load(std::memory_order_relaxed) != nullptr)
                    continue;
                // The stored control ids were handed over above because activation is the point
                // where the renderer takes its ids; set later, they would come after fresh ones
                // had been taken.
                renderer->setActive(true);
                volumes_[slot] = 0.0;
                offline_[slot].store(false, std::memory_order_release);
                peakMetering_[slot].store(false, std::memory_order_release);
                // The store into the slot comes last. From here on other threads can pin the
                // renderer, and they must find it active with the slot's flags and volume already
                // reset from its former holder.
                slots_[slot].store(renderer, std::memory_order_seq_cst);
                placed = true;
            }
    }
    if (!placed) {
        // The renderer was never published or activated, so it can be deleted directly, without
        // parking. It does have to leave the child list it joined above first.
        removeChild(renderer);
        delete renderer;
        return 0;
    }
    if (notify)
        notifyListListeners();
    return renderer->getUniqueId();
}

QDPatchRenderer* QDRendererManager::createRenderer(int32_t polyphony)
{
    // The last argument keeps the constructor from joining the parent's child list; addRenderer
    // does that with attachToParent once the object is complete.
    return new QDPatchRenderer(this, attributes_, controlManager_, polyphony, QDPatchRenderer::kJoinWhenAttached);
}

// Hands over a renderer that has already been taken out of its slot. The slot number goes with it
// because the pins that may still protect the renderer are counted there. Callers hold the engine
// lock, so parkedLock_ is taken inside it.
void QDRendererManager::retire(QDPatchRenderer* renderer, int32_t slot)
{
    std::lock_guard<std::mutex> hold(parkedLock_);
    parked_.push_back({renderer, slot});
}

// Deletes parked renderers that no call is using any more. With wait set it takes all of them and
// sleeps until each slot's count reaches zero; without it, it picks those whose count is zero now.
// The caller must not hold a pin on a parked renderer's slot, or the wait would never end.
void QDRendererManager::reclaimParked(bool wait)
{
    // A thread holding the engine lock must not wait for pinned calls, which may need that lock.
    if (attributes_->getLock().isHeldByCurrentThread())
        return;
    // The entries are moved out under parkedLock_ and handled after it is released. Deactivation
    // below takes the engine lock, while retire takes parkedLock_ inside the engine lock, so
    // keeping parkedLock_ here could deadlock.
    std::vector<Parked> ready;
    {
        std::lock_guard<std::mutex> hold(parkedLock_);
        if (parked_.empty())
            return;
        for (auto it = parked_.begin(); it != parked_.end();) {
            // The count belongs to the slot and not to the renderer. If slot 3 has been filled
            // again, a pin on its new renderer also holds back the old one, which delays the
            // deletion but never makes it too early.
            if (wait || pins_[it->slot].load(std::memory_order_seq_cst) == 0) {
                ready.push_back(*it);
                it = parked_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const Parked& parked : ready) {
        // Checked again even without wait, because a new pin on the slot can appear after
        // parkedLock_ was released.
        while (pins_[parked.slot].load(std::memory_order_seq_cst) != 0)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        {
            std::lock_guard<QDLocker> engine(attributes_->getLock()); // releases its control ids
            parked.renderer->setActive(false);
        }
        // The parent link is removed before the delete, so that walks over the children do not
        // reach a dead object.
        removeChild(parked.renderer);
        delete parked.renderer;
    }
}

// Takes a renderer out of the table under the engine lock, so no mixed block is inside it, and
// deletes it after the lock is released. An unknown id does nothing and notifies nobody. A caller
// must first drop its own pin on the renderer, since the deletion waits for the pins.
void QDRendererManager::removeRenderer(int64_t id, bool notify)
{
    QDPatchRenderer* removed = nullptr;
    {
        std::lock_guard<QDLocker> engine(attributes_->getLock());
        for (int32_t slot = 0; slot < kMaxRenderers && removed == nullptr; ++slot) {
            QDPatchRenderer* renderer = slots_[slot].load(std::memory_order_relaxed);
            if (renderer == nullptr || renderer->getUniqueId() != id)
                continue;
            slots_[slot].store(nullptr, std::memory_order_seq_cst);
            volumes_[slot] = 0.0;
            offline_[slot].store(false, std::memory_order_release);
            retire(renderer, slot);
            removed = renderer;
        }
    }
    if (removed == nullptr)
        return;
    // Normally the renderer is deleted when this returns. If the caller holds the engine lock it
    // just stays parked, out of the table but not yet freed.
    reclaimParked(true);
    if (notify)
        notifyListListeners();
}

void QDRendererManager::removeAllRenderers()
{
    for (int32_t slot = kMaxRenderers - 1; slot >= 0; --slot) {
        // Only the id leaves the scope of the pin. Calling removeRenderer with the pin still held
        // would wait forever for this thread's own count.
        int64_t id = 0;
        if (Pin renderer = pinSlot(slot))
            id = renderer->getUniqueId();
        if (id != 0)
            removeRenderer(id, true);
    }
}

void QDRendererManager::clearRenderers(bool notify)
{
    // The same walk as removeAllRenderers, except that the caller chooses whether listeners hear
    // of each removal.
    for (int32_t slot = kMaxRenderers - 1; slot >= 0; --slot) {
        int64_t id = 0;
        if (Pin renderer = pinSlot(slot))
            id = renderer->getUniqueId();
        if (id != 0)
            removeRenderer(id, notify);
    }
}

int32_t QDRendererManager::getRendererCount() const
{
    // Counts without pinning, as no renderer is touched. Other threads may add or remove one
    // meanwhile, so the result is a momentary value.
    int32_t count = 0;
    for (const auto& slot : slots_)
        if (slot.load(std::memory_order_acquire) != nullptr)
            ++count;
    return count;
}

// Numbers the renderers in slot order and skips empty slots. With slots 0 and 2 filled, n = 1
// fails at slot 0 and drops to 0, passes over slot 1 and returns the id in slot 2. Past the last
// renderer the result is 0. Adding or removing renderers shifts the numbering, so an index is not
// a lasting name for one.
int64_t QDRendererManager::getRendererIdAt(int32_t n) const
{
    if (n < 0)
        return 0;
    for (int32_t slot = 0; slot < kMaxRenderers; ++slot) {
        Pin renderer = pinSlot(slot);
        if (renderer && n-- == 0)
            return renderer->getUniqueId();
    }
    return 0;
}

bool QDRendererManager::hasRenderer(int64_t id) const { return static_cast<bool>(pin(id)); }

int32_t QDRendererManager::findRenderer(int64_t id) const
{
    // The pin ends with this call, so the slot may belong to another renderer by the time the
    // caller uses the number.
    Pin renderer = pin(id);
    return renderer ? renderer.slot() : -1;
}

QDResult QDRendererManager::addRendererListListener(ListListener callback, void* user)
{
    std::lock_guard<std::mutex> hold(listenerLock_);
    // Entries are matched by the callback alone. Registering the same function again with another
    // user pointer replaces the first entry and moves it to the end of the list.
    for (auto it = listListeners_.begin(); it != listListeners_.end(); ++it)
        if (it->first == callback) {
            listListeners_.erase(it);
            break;
        }
    listListeners_.emplace_back(callback, user);
    return QD_OK;
}

void QDRendererManager::notifyListListeners()
{
    std::vector<std::pair<ListListener, void*>> listeners;
    {
        std::lock_guard<std::mutex> hold(listenerLock_);
        // The callbacks run on a copy with the lock released, so a listener may register again
        // from inside its callback without blocking on listenerLock_.
        listeners = listListeners_;
    }
    for (const auto& [callback, user] : listeners)
        if (callback != nullptr)
            callback(user, 0, 0, 0);
}

void QDRendererManager::handleThreadMessage(int32_t value)
{
    // This is the receiving end of the message that loadFullPresetRiff posts when it has finished;
    // other messages are ignored.
    if (value != kRendererListMessage)
        return;
    reclaimParked(false);
    notifyListListeners();
}

// ---- Mixing ----

void QDRendererManager::render(int32_t inputCount, const double* const* inputs, int32_t outputCount,
                               double* const* outputs, int32_t frames, int32_t flag)
{
    if (outputs == nullptr || frames <= 0)
        return;
    // Cleared over the full length before any early return, so the caller gets silence when the
    // mix is not prepared or no renderer takes part.
    for (int32_t c = 0; c < outputCount; ++c)
        std::fill(outputs[c], outputs[c] + frames, 0.0);
    // A null block means prepareMix has switched the buffers off; the pointer tables are null then
    // too.
    if (!scratchBlock_)
        return;
    // The scratch block and the pointer tables bound what a renderer is given.
    const int32_t blockFrames = std::min(frames, kBlockLength);
    const int32_t mixOutputs = std::min(outputCount, preparedOutputs_);
    const int32_t liveInputs = inputs != nullptr ? std::clamp(inputCount, 0, kMaxInputChannels) : 0;
    // Muted inputs are limited to the channels that prepareMix filled, because entries of
    // silentInputs_ beyond them are null.
    const int32_t silentInputCount = std::min(std::max(inputCount, 0), preparedInputs_);

    for (int32_t slot = kMaxRenderers - 1; slot >= 0; --slot) {
        // The slot is read without a pin. This relies on the caller holding the engine lock, under
        // which slots are emptied and deactivation before deletion takes place.
        QDPatchRenderer* renderer = slots_[slot].load(std::memory_order_acquire);
        if (renderer == nullptr || !isMixed(slot, renderer))
            continue;
        const bool inputMuted = renderer->isInputMuted() || inputs == nullptr;
        const bool outputMuted = renderer->isOutputMuted();
        // Even a renderer with muted output is rendered, into the discard buffer, so its voices
        // move on in time and unmuting does not resume from an old position.
        renderer->render(inputMuted ? silentInputCount : liveInputs, inputMuted ? silentInputs_ : inputs, mixOutputs,
                         outputMuted ? discardOutputs_ : scratchOutputs_, blockFrames, flag);
        const QDControlValue* volume = renderer->getVolumeControl();
        const double gain = volume != nullptr ? volume->getCurrentValue() : 1.0;
        if (!outputMuted)
            for (int32_t c = 0; c < mixOutputs; ++c)
                QDVectorizedFuncs::multiplyAddRamp(outputs[c], scratchOutputs_[c], blockFrames, volumes_[slot], gain);
        // Kept up to date while the output is muted as well, so the first block after unmuting
        // starts from the last gain and not from 0.
        volumes_[slot] = gain;
    }
}

// Renders one block of a single renderer straight into the caller's buffers, without its volume
// control and without the engine lock. The renderer must be active and out of the mix, either
// because it is offline or because it is disabled. Unlike render, a length above one block is
// refused, not cut.
QDResult QDRendererManager::renderOffline(int64_t id, int32_t inputCount, const double* const* inputs,
                                          int32_t outputCount, double* const* outputs, int32_t frames, int32_t flag)
{
    Pin renderer = pin(id);
    if (!renderer)
        return QD_UNKNOWN_ID;
    if (frames <= 0 || frames > kBlockLength || (outputCount > 0 && outputs == nullptr)
        || (inputCount > 0 && inputs == nullptr))
        return QD_BAD_ARGUMENT;
    // The voice lock keeps every rebuild of the renderer's buffers (format changes, stops and starts,
    // activation, resets, loads) out of this block; the audio thread leaves an offline renderer alone.
    std::lock_guard<QDLocker> voices(renderer->getVoiceLock());
    // Tested with the voice lock held, so that an activation change made through
    // forEachRendererHeld cannot slip in between the test and the block.
    if (isMixed(renderer.slot(), renderer.get()) || !renderer->isActive())
        return QD_NOT_READY;
    renderer->render(std::clamp(inputCount, 0, kMaxInputChannels), inputs,
                     std::clamp(outputCount, 0, kMaxOutputChannels), outputs, frames, flag);
    return QD_OK;
}

QDResult QDRendererManager::setRendererOffline(int64_t id, bool offline)
{
    Pin renderer = pin(id);
    if (!renderer)
        return QD_UNKNOWN_ID;
    // Under the engine lock: once this returns, the audio thread is not inside the renderer.
    std::lock_guard<QDLocker> engine(attributes_->getLock());
    // The pin gives the slot as well as the renderer, and the flags and volumes are kept by slot.
    offline_[renderer.slot()].store(offline, std::memory_order_release);
    volumes_[renderer.slot()] = 0.0; // back in the mix, it fades in
    return QD_OK;
}

bool QDRendererManager::isRendererOffline(int64_t id) const
{
    Pin renderer = pin(id);
    return renderer && offline_[renderer.slot()].load(std::memory_order_acquire);
}

// Finds the renderer that a played event is meant for. An offline one counts as missing, so notes,
// starts, stops and resets sent as events do not reach it while it is rendered elsewhere. The
// pointer is not pinned and is good only as long as the engine lock is held.
QDPatchRenderer* QDRendererManager::audioTarget(int64_t id) const
{
    // The audio thread holds the engine lock, so the table cannot change under it.
    for (int32_t slot = 0; slot < kMaxRenderers; ++slot) {
        QDPatchRenderer* renderer = slots_[slot].load(std::memory_order_acquire);
        if (renderer != nullptr && renderer->getUniqueId() == id)
            return offline_[slot].load(std::memory_order_acquire) ? nullptr : renderer;
    }
    return nullptr;
}

// ---- Control ids ----

unsigned short QDRendererManager::getActivatorControlId(int64_t id) const
{
    // This query and the ones after it pin the renderer for the length of the call and answer 0 or
    // false for an unknown id. 0 is also the value that stands for "no control id" when presets
    // are loaded.
    Pin renderer = pin(id);
    return renderer ? renderer->getActivatorControlId() : 0;
}

unsigned short QDRendererManager::getVolumeControlId(int64_t id) const
{
    Pin renderer = pin(id);
    return renderer ? renderer->getVolumeControlId() : 0;
}

unsigned short QDRendererManager::getLayerFadeControlId(int64_t id, int32_t layer) const
{
    Pin renderer = pin(id);
    return renderer ? renderer->getLayerFadeControlId(layer) : 0;
}

int32_t QDRendererManager::getPatchParameterCount(int64_t id) const
{
    Pin renderer = pin(id);
    return renderer ? renderer->getPatchParameterCount() : 0;
}

unsigned short QDRendererManager::getPatchParameterControlId(int64_t id, int32_t index) const
{
    Pin renderer = pin(id);
    return renderer ? renderer->getPatchParameterControlId(index) : 0;
}

bool QDRendererManager::isPatchParameterUsed(int64_t id, int32_t index) const
{
    Pin renderer = pin(id);
    return renderer && renderer->isPatchParameterUsed(index) != 0;
}

void QDRendererManager::consolidate(int64_t id)
{
    // An unknown id is ignored here and in unmapPatchParameter, with no result to tell the caller.
    if (Pin renderer = pin(id))
        renderer->consolidatePatchParameters();
}

void QDRendererManager::unmapPatchParameter(int64_t id, int32_t index)
{
    if (Pin renderer = pin(id))
        renderer->unmapPatchParameter(index);
}

// ---- Playing ----
// Parts are shared with the audio thread: changes from other threads wait for the block to end.

void QDRendererManager::stopAllRenderers()
{
    // Held over the whole loop, so all renderers stop between the same two blocks. Offline ones
    // are passed over, as the thread that renders them does not take this lock for its blocks.
    std::lock_guard<QDLocker> engine(attributes_->getLock());
    for (int32_t slot = kMaxRenderers - 1; slot >= 0; --slot)
        if (Pin renderer = pinSlot(slot); renderer && !offline_[slot].load(std::memory_order_acquire))
            renderer->stopPlaying();
}

void QDRendererManager::resetAllRenderers()
{
    std::lock_guard<QDLocker> engine(attributes_->getLock());
    for (int32_t slot = kMaxRenderers - 1; slot >= 0; --slot)
        if (Pin renderer = pinSlot(slot); renderer && !offline_[slot].load(std::memory_order_acquire)) {
            renderer->reset();
            // As after every reset, the next block fades in from 0.
            volumes_[slot] = 0.0;
        }
}

// Sends the note to each renderer that is not offline, in one go under the engine lock, so they
// all start in the same block. The third argument of the renderer's noteOn is fixed at 1.0 here,
// while noteOn with an id passes on the caller's value.
void QDRendererManager::noteOnAll(int32_t key, double velocity)
{
    std::lock_guard<QDLocker> engine(attributes_->getLock());
    for (int32_t slot = 0; slot < kMaxRenderers; ++slot)
        if (Pin renderer = pinSlot(slot); renderer && !offline_[slot].load(std::memory_order_acquire))
            renderer->noteOn(key, velocity, 1.0);
}

void QDRendererManager::noteOffAll(int32_t key)
{
    std::lock_guard<QDLocker> engine(attributes_->getLock());
    for (int32_t slot = 0; slot < kMaxRenderers; ++slot)
        if (Pin renderer = pinSlot(slot); renderer && !offline_[slot].load(std::memory_order_acquire))
            renderer->noteOff(key, 0.0);
}

bool QDRendererManager::isLayerFilled(int64_t id, int32_t layer) const
{
    Pin renderer = pin(id);
    if (!renderer)
        return false;
    // Loads and rebuilds change the layers under the voice lock; the engine lock is not needed for
    // reading them.
    std::lock_guard<QDLocker> voices(renderer->getVoiceLock());
    return renderer->isLayerFilled(layer);
}

void QDRendererManager::noteOn(int64_t id, int32_t key, double velocity, double extra)
{
    // The pin is taken before the engine lock. That cannot deadlock with a removal, because
    // reclaimParked never waits for pins while its thread holds the engine lock.
    if (Pin renderer = pin(id)) {
        std::lock_guard<QDLocker> engine(attributes_->getLock());
        renderer->noteOn(key, velocity, extra);
    }
}

void QDRendererManager::noteOff(int64_t id, int32_t key, double velocity)
{
    if (Pin renderer = pin(id)) {
        std::lock_guard<QDLocker> engine(attributes_->getLock());
        renderer->noteOff(key, velocity);
    }
}

void QDRendererManager::startPlaying(int64_t id)
{
    if (Pin renderer = pin(id)) {
        // Unlike stopAllRenderers, the calls that name one renderer do not look at the offline
        // flag; for events, handleEvent filters offline renderers beforehand.
        std::lock_guard<QDLocker> engine(attributes_->getLock());
        renderer->startPlaying();
    }
}

void QDRendererManager::stopRenderer(int64_t id, double)
{
    if (Pin renderer = pin(id)) {
        std::lock_guard<QDLocker> engine(attributes_->getLock());
        renderer->stopPlaying();
    }
}

void QDRendererManager::setNotificationsEnabled(int64_t id, bool enabled)
{
    if (Pin renderer = pin(id))
        renderer->setNotificationsEnabled(enabled);
}

void QDRendererManager::resetRenderer(int64_t id)
{
    if (Pin renderer = pin(id)) {
        std::lock_guard<QDLocker> engine(attributes_->getLock());
        renderer->reset();
        // Set under the same lock as the reset, so no block can ramp from the old gain after it.
        volumes_[renderer.slot()] = 0.0;
    }
}

int32_t QDRendererManager::getPolyphony(int64_t id) const
{
    Pin renderer = pin(id);
    return renderer ? renderer->getPolyphony() : 0;
}

void QDRendererManager::setVoiceMode(int64_t id, int32_t mode)
{
    if (Pin renderer = pin(id)) {
        std::lock_guard<QDLocker> engine(attributes_->getLock());
        renderer->setMode(mode);
    }
}

int32_t QDRendererManager::getVoiceMode(int64_t id) const
{
    Pin renderer = pin(id);
    return renderer ? renderer->getMode() : 0;
}

int32_t QDRendererManager::getPartCount(int64_t id) const
{
    Pin renderer = pin(id);
    return renderer ? renderer->getPartCount() : 0;
}

// ---- Layers ----

bool QDRendererManager::getLayerInfo(int64_t id, int32_t layer, QDString* name, int32_t* operatorCount) const
{
    // On false neither output is written. Both pointers may be null, in which case the call merely
    // tells whether the layer is filled.
    Pin renderer = pin(id);
    if (!renderer)
        return false;
    std::lock_guard<QDLocker> voices(renderer->getVoiceLock());
    if (!renderer->isLayerFilled(layer))
        return false;
    if (name != nullptr) {
        QDSmartPtr<QDString> layerName = renderer->getLayerName(layer);
        // A layer without a name hands null to assignText instead of leaving the caller's old text
        // in place.
        name->assignText(layerName ? layerName->getText() : nullptr);
    }
    if (operatorCount != nullptr)
        *operatorCount = renderer->getLayerOperatorCount(layer);
    return true;
}

QDSmartPtr<QDRiffPacker> QDRendererManager::writeLayerPatch(int64_t id, int32_t layer) const
{
    Pin renderer = pin(id);
    // The scratch layer and whatever lies behind it are not offered: with a scratch index of 3,
    // layers 0 to 2 can be written.
    if (!renderer || layer < 0 || layer >= renderer->getScratchLayerIndex())
        return QDSmartPtr<QDRiffPacker>();
    std::lock_guard<QDLocker> voices(renderer->getVoiceLock());
    return renderer->writeLayerRiff(layer);
}

QDResult QDRendererManager::loadLayerPatch(int64_t id, int32_t layer, const QDSmartPtr<QDObject>& patch,
                                           int32_t fadeBlocks)
{
    Pin renderer = pin(id);
    if (!renderer)
        return QD_UNKNOWN_ID;
    // A layer outside the range counts as done and not as an error, so a queued load for it
    // completes with QD_OK. clearLayer below does the same.
    if (layer < 0 || layer >= renderer->getScratchLayerIndex())
        return QD_OK;
    // The fade length applies only to a renderer in the mix; an inactive, disabled or offline one
    // is given 0 fade blocks.
    const bool mixed = isMixed(renderer.slot(), renderer.get());
    return renderer->loadPatchData(layer, patch, mixed ? fadeBlocks : 0);
}

QDResult QDRendererManager::clearLayer(int64_t id, int32_t layer)
{
    Pin renderer = pin(id);
    if (!renderer)
        return QD_UNKNOWN_ID;
    if (layer < 0 || layer >= renderer->getScratchLayerIndex())
        return QD_OK;
    return renderer->clearLayer(layer, true);
}

// Counts the operators of a layer that contribute to its output, by walking the routes backwards
// from the output operator. Operators that are not connected to it do not count. Voice 0 stands
// for all voices. An unknown id or a layer without an output operator gives 0.
int32_t QDRendererManager::getLayerComplexity(int64_t id, int32_t layer) const
{
    Pin renderer = pin(id);
    if (!renderer)
        return 0;
    std::lock_guard<QDLocker> voices(renderer->getVoiceLock());
    const QDPolyPatch* voice = renderer->getVoice(0);
    if (voice == nullptr)
        return 0;
    const int32_t slots = voice->getNodeCount(layer);
    const int32_t root = voice->getOutputOperatorIndex(layer);
    if (root < 0 || root >= slots || voice->getNode(layer, root) == nullptr)
        return 0;
    // The nodes the execution order would hold: those reached from the root through the oldest route
    // into each input.
    std::vector<uint8_t> reached(static_cast<size_t>(slots), 0);
    std::vector<int32_t> pending{root};
    // Nodes are marked when they are queued, not when they are visited. A source feeding two
    // inputs is therefore counted once, and a feedback loop ends. With an output node 2 fed by 0
    // and 1, and 1 fed by 0, the count is 3.
    reached[static_cast<size_t>(root)] = 1;
    int32_t count = 1;
    while (!pending.empty()) {
        const int32_t slot = pending.back();
        pending.pop_back();
        // The node cannot be null: the root was tested above, and sources are tested before they
        // go into pending. A negative port count is treated as no inputs.
        const int32_t inputs = std::max(0, voice->getNode(layer, slot)->getPortCount(QD_PORT_INPUT));
        for (int32_t input = 0; input < inputs; ++input) {
            const QDNetRoute* route = voice->findRouteToInput(layer, slot, input);
            if (route == nullptr)
                continue;
            const int32_t source = route->getSourceNode();
            // The range test has to stand first, since the source number indexes reached.
            if (source < 0 || source >= slots || reached[static_cast<size_t>(source)] != 0
                || voice->getNode(layer, source) == nullptr)
                continue;
            reached[static_cast<size_t>(source)] = 1;
            ++count;
            pending.push_back(source);
        }
    }
    return count;
}

bool QDRendererManager::connectUnreachableOperators(int64_t id, int32_t wanted)
{
    Pin renderer = pin(id);
    if (!renderer || !renderer->connectUnreachableOperators(wanted))
        return false;
    // Only a successful connection leads to the switch, which is made to layer 0 with no fade
    // blocks.
    renderer->switchLayer(0, 0, true);
    return true;
}

int32_t QDRendererManager::getExecutionCount(int64_t id, int32_t layer)
{
    Pin renderer = pin(id);
    // -1 tells an unknown renderer apart from a layer with nothing to execute.
    if (!renderer)
        return -1;
    std::lock_guard<QDLocker> voices(renderer->getVoiceLock());
    return renderer->getExecutionCount(layer);
}

// ---- Flags, meters and listeners ----

QDResult QDRendererManager::setInputMuted(int64_t id, bool muted)
{
    Pin renderer = pin(id);
    // An unknown id is answered with QD_CHANGED by both mute setters, where other setters use
    // QD_UNKNOWN_ID; callers comparing results have to know this.
    if (!renderer)
        return QD_CHANGED;
    std::lock_guard<QDLocker> engine(attributes_->getLock()); // read by the mix
    renderer->setInputMuted(muted);
    return QD_OK;
}

QDResult QDRendererManager::setOutputMuted(int64_t id, bool muted)
{
    Pin renderer = pin(id);
    if (!renderer)
        return QD_CHANGED;
    // Keeps the flag from changing within a block: render reads it once and uses it both to choose
    // the buffers and to decide whether to mix them.
    std::lock_guard<QDLocker> engine(attributes_->getLock());
    renderer->setOutputMuted(muted);
    return QD_OK;
}

QDResult QDRendererManager::isRendererEnabled(int64_t id, bool* enabled)
{
    if (enabled == nullptr)
        return QD_BAD_ARGUMENT;
    Pin renderer = pin(id);
    if (!renderer)
        return QD_UNKNOWN_ID;
    // Taken so that the answer does not fall into the middle of a change by setRendererDisabled,
    // which holds the same lock.
    std::lock_guard<QDLocker> engine(attributes_->getLock());
    *enabled = renderer->isEnabled();
    return QD_OK;
}

QDResult QDRendererManager::setRendererDisabled(int64_t id, bool disabled)
{
    Pin renderer = pin(id);
    if (!renderer)
        return QD_UNKNOWN_ID;
    std::lock_guard<QDLocker> engine(attributes_->getLock());
    return renderer->setEnabled(!disabled);
}

QDResult QDRendererManager::getPeakLevel(int64_t id, int32_t channel, double* level)
{
    Pin renderer = pin(id);
    // An unknown renderer and a renderer's own refusal are not told apart by a separate id error
    // here, unlike in most calls that return a result.
    if (!renderer)
        return QD_OUT_OF_RANGE;
    return renderer->readPeakLevel(channel, level);
}

bool QDRendererManager::setPeakMeteringEnabled(int64_t id, bool enabled)
{
    Pin renderer = pin(id);
    if (!renderer)
        return false;
    peakMetering_[renderer.slot()].store(enabled, std::memory_order_release);
    // Old peaks are cleared before the renderer starts metering, so the first reading does not
    // show a level from an earlier session.
    if (enabled)
        renderer->resetPeakLevels();
    renderer->setPeakMeteringOn(enabled);
    return true;
}

QDResult QDRendererManager::addOutputSignalListener(int64_t id, SignalCallback callback, void* user)
{
    // The listener and meter calls only find and pin the renderer, which keeps its own
    // registrations. The pin lasts for the call and not for the registration, so it does not hold
    // up a later removal.
    Pin renderer = pin(id);
    return renderer ? renderer->addOutputSignalListener(callback, user) : QD_UNKNOWN_ID;
}

QDResult QDRendererManager::removeOutputSignalListener(int64_t id, SignalCallback callback, void* user)
{
    Pin renderer = pin(id);
    return renderer ? renderer->removeOutputSignalListener(callback, user) : QD_UNKNOWN_ID;
}

QDResult QDRendererManager::addVoiceActivityListener(int64_t id, NotifyCallback callback, void* user)
{
    Pin renderer = pin(id);
    return renderer ? renderer->addVoiceActivityListener(callback, user) : QD_UNKNOWN_ID;
}

QDResult QDRendererManager::removeVoiceActivityListener(int64_t id, NotifyCallback callback, void* user)
{
    Pin renderer = pin(id);
    return renderer ? renderer->removeVoiceActivityListener(callback, user) : QD_UNKNOWN_ID;
}

QDResult QDRendererManager::addPatchChangeListener(int64_t id, NotifyCallback callback, void* user, int32_t layer,
                                                   bool wantsSnapshot)
{
    Pin renderer = pin(id);
    return renderer ? renderer->addPatchChangeListener(layer, wantsSnapshot, callback, user) : QD_UNKNOWN_ID;
}

QDResult QDRendererManager::removePatchChangeListener(int64_t id, NotifyCallback callback, void* user)
{
    Pin renderer = pin(id);
    return renderer ? renderer->removePatchChangeListener(callback, user) : QD_UNKNOWN_ID;
}

QDResult QDRendererManager::addOperatorPortMeter(int64_t id, int64_t operatorId, int32_t kind, int32_t index,
                                                 QDMeterCallback meter, void* user)
{
    Pin renderer = pin(id);
    return renderer ? renderer->addOperatorPortMeter(operatorId, kind, index, meter, user) : QD_UNKNOWN_ID;
}

QDResult QDRendererManager::removeOperatorPortMeters(int64_t id, QDMeterCallback meter, void* user)
{
    Pin renderer = pin(id);
    if (!renderer)
        return QD_UNKNOWN_ID;
    // The renderer's call gives no result, so QD_OK means that the renderer was found, not that a
    // meter was removed.
    renderer->removeOperatorPortMeters(meter, user);
    return QD_OK;
}

// ---- Edits ----

QDResult QDRendererManager::beginPatchEdit(int64_t id)
{
    // An edit runs over several calls, and nothing keeps the renderer pinned between them. It may
    // be removed before the commit, so each step can return QD_UNKNOWN_ID even if the begin
    // succeeded.
    Pin renderer = pin(id);
    return renderer ? renderer->beginPatchEdit(0) : QD_UNKNOWN_ID;
}

QDResult QDRendererManager::commitPatchEdit(int64_t id, int32_t fadeBlocks, bool notify)
{
    Pin renderer = pin(id);
    return renderer ? renderer->commitPatchEdit(fadeBlocks, notify) : QD_UNKNOWN_ID;
}

QDResult QDRendererManager::setPatchParameterText(int64_t id, int32_t index, const char* name, int32_t nameLength,
                                                  const char* description, int32_t descriptionLength)
{
    Pin renderer = pin(id);
    return renderer ? renderer->setPatchParameterText(index, name, nameLength, description, descriptionLength)
                    : QD_UNKNOWN_ID;
}

QDResult QDRendererManager::setInputControlIndex(int64_t id, int64_t operatorId, int32_t input, int32_t controlIndex)
{
    Pin renderer = pin(id);
    return renderer ? renderer->setInputControlIndex(operatorId, input, controlIndex) : QD_UNKNOWN_ID;
}

QDResult QDRendererManager::setInputScale(int64_t id, int64_t operatorId, int32_t input, double scale)
{
    Pin renderer = pin(id);
    return renderer ? renderer->setInputScale(operatorId, input, scale) : QD_UNKNOWN_ID;
}

int64_t QDRendererManager::addOperator(int64_t id, int32_t typeIndex, const QDSmartPtr<QDDataBlock>& attributeBlock)
{
    Pin renderer = pin(id);
    // Returns an id instead of a result code: 0 stands for failure, an unknown renderer included.
    return renderer ? renderer->addOperator(typeIndex, attributeBlock) : 0;
}

QDResult QDRendererManager::addRoute(int64_t id, int64_t sourceId, int32_t sourcePort, int64_t destinationId,
                                     int32_t destinationPort)
{
    Pin renderer = pin(id);
    return renderer ? renderer->addRoute(sourceId, sourcePort, destinationId, destinationPort) : QD_UNKNOWN_ID;
}

QDResult QDRendererManager::disconnectInput(int64_t id, int64_t operatorId, int32_t input)
{
    Pin renderer = pin(id);
    return renderer ? renderer->disconnectInput(operatorId, input) : QD_UNKNOWN_ID;
}

QDResult QDRendererManager::removeOperator(int64_t id, int64_t operatorId)
{
    Pin renderer = pin(id);
    return renderer ? renderer->removeOperator(operatorId) : QD_UNKNOWN_ID;
}

QDResult QDRendererManager::setOperatorInputCount(int64_t id, int64_t operatorId, int32_t count)
{
    Pin renderer = pin(id);
    return renderer ? renderer->setOperatorInputCount(operatorId, count) : QD_UNKNOWN_ID;
}

QDResult QDRendererManager::setOperatorParameter(int64_t id, int64_t operatorId, int32_t layer, int32_t index,
                                                 int32_t kind, const void* value, const QDSmartPtr<QDDataBlock>& data)
{
    Pin renderer = pin(id);
    // The layer and the operator id change places between this method's arguments and the
    // renderer's; both are integers, so the compiler would not report a mix-up.
    return renderer ? renderer->setOperatorParameter(layer, operatorId, index, kind, value, data) : QD_UNKNOWN_ID;
}

// ---- Snapshots ----

QDResult QDRendererManager::createPatchSnapshot(int64_t id, int64_t* snapshotId)
{
    if (snapshotId == nullptr)
        return QD_BAD_ARGUMENT;
    Pin renderer = pin(id);
    if (!renderer)
        return QD_UNKNOWN_ID;
    // The renderer signals failure with 0, and snapshotId is left unwritten then.
    const int64_t made = renderer->createSnapshot(0);
    if (made == 0)
        return QD_OUT_OF_RANGE;
    *snapshotId = made;
    return QD_OK;
}

// A snapshot id does not tell which renderer made it, so the slots are asked in turn. Returns an
// empty pointer if none of them knows the id.
QDSmartPtr<QDPolyPatch_proxy> QDRendererManager::openSnapshot(int64_t snapshotId,
                                                              std::shared_ptr<const QDSnapshotLifeline>* lifeline)
{
    for (int32_t slot = 0; slot < kMaxRenderers; ++slot)
        if (Pin renderer = pinSlot(slot)) {
            QDSmartPtr<QDPolyPatch_proxy> snapshot = renderer->openSnapshot(snapshotId);
            if (snapshot) {
                // The lifeline is fetched while the pin still holds the renderer, so the caller
                // gets it together with the snapshot and from the same renderer.
                if (lifeline != nullptr)
                    *lifeline = renderer->getSnapshotLifeline();
                return snapshot;
            }
        }
    return QDSmartPtr<QDPolyPatch_proxy>();
}

void QDRendererManager::releaseSnapshot(int64_t snapshotId)
{
    // The search ends at the first renderer that reports having released the id; an unknown id
    // does nothing.
    for (int32_t slot = 0; slot < kMaxRenderers; ++slot)
        if (Pin renderer = pinSlot(slot); renderer && renderer->releaseSnapshot(snapshotId))
            return;
}

bool QDRendererManager::isIdInUse(int64_t id) const
{
    for (int32_t slot = 0; slot < kMaxRenderers; ++slot) {
        Pin renderer = pinSlot(slot);
        if (!renderer)
            continue;
        std::lock_guard<QDLocker> voices(renderer->getVoiceLock()); // voice 0's operators may be changing
        if (renderer->hasId(id))
            return true;
    }
    return false;
}

// ---- Events ----

int32_t QDRendererManager::handleLoadOrClear(QDEvent* event, bool load)
{
    const int64_t id = event->getIdArg(0);
    const auto layer = static_cast<int32_t>(event->getIntArg(0));
    const auto fadeBlocks = static_cast<int32_t>(event->getIntArg(1));
    const QDSmartPtr<QDObject> data = load ? event->getData() : QDSmartPtr<QDObject>();
    // A load event without data works as a clear, though its result is still reported as that of a
    // load.
    const QDResult result = data ? loadLayerPatch(id, layer, data) : clearLayer(id, layer);
    // The layer cannot be changed while it sounds. A switch over the event's fade blocks is asked
    // for first, and the load or clear is tried again when the event is next handled.
    if (result == QDPatchRenderer::kLayerSounding) {
        if (Pin renderer = pin(id))
            renderer->switchLayer(layer, fadeBlocks, false);
        return QDPatchRenderer::kTryAgain;
    }
    // A clear that gets past the sounding test reports QD_OK whatever clearLayer returned, so an
    // unknown id is no error for it.
    if (!load) {
        event->reportCompletion(QD_OK);
        return QD_OK;
    }
    if (result == QDPatchRenderer::kCrossfadeRunning) {
        // The patch is already loaded and must not be loaded again. The event is turned into a
        // finishing event in place, so its next handling goes to commitPatchEdit; the 1 in integer
        // argument 1 asks that commit to notify.
        event->setType(kFinishLayerSwitchEvent);
        event->setQueueMode(kQDQueueModeOrdered);
        event->setIntArg(1, 1);
        return QDPatchRenderer::kTryAgain;
    }
    if (result == QDPatchRenderer::kTryAgain)
        return QDPatchRenderer::kTryAgain;
    event->reportCompletion(result);
    return result;
}

// Replaces all renderers by those of a preset. It may pass through here more than once: while
// layers still sound it starts their fades and returns kTryAgain, and only a pass that finds none
// sounding removes the old renderers and loads the new ones.
int32_t QDRendererManager::handleFullPreset(QDEvent* event)
{
    const QDSmartPtr<QDObject> data = event->getData();
    if (!data) {
        event->reportCompletion(QD_OK);
        return QD_OK;
    }
    const QDSmartPtr<QDRiffPacker> tree = dynamicCast<QDRiffPacker>(data);
    if (!tree || !data->isA("QDRiffPacker")) {
        QDLogger::log(kLogCategory, kEventContext, "loadFullPreset riff check reports garbage in.");
        event->reportCompletion(QD_MALFORMED);
        return QD_MALFORMED;
    }
    // Computed from the current engine rate on each pass, since the fade time arrives in seconds.
    const int32_t blocks = fadeBlocksFor(attributes_->getEngineSampleRate(), event->getDoubleArg(0));
    bool sounding = false;
    for (int32_t slot = 0; slot < kMaxRenderers; ++slot) {
        Pin renderer = pinSlot(slot);
        // The loop does not stop at the first sounding renderer, so that all of them start fading
        // in the same pass rather than one after another.
        if (renderer && renderer->clearLayer(-1, true) == QDPatchRenderer::kLayerSounding) {
            renderer->switchLayer(-1, blocks, false);
            sounding = true;
        }
    }
    if (sounding) {
        event->reportCompletion(QDPatchRenderer::kTryAgain);
        return QDPatchRenderer::kTryAgain;
    }
    // Listeners are not told here; loadFullPresetRiff posts a single list message after building
    // the new renderers.
    clearRenderers(false);
    const QDResult result = loadFullPresetRiff(tree);
    QDLogger::log(kLogCategory, kEventContext,
                  result == QD_OK ? "loadFullPresetRiff succeeded." : "loadFullPresetRiff failed.");
    event->reportCompletion(result);
    return result;
}

// Sorts events by type to the methods above. Played events go first through audioTarget, which
// drops them for offline or unknown renderers, and then to the public call, which pins the
// renderer by id again. Types not listed go to the base class.
int32_t QDRendererManager::handleEvent(QDEvent* event)
{
    if (event == nullptr)
        return QD_OK;
    const int64_t id = event->getIdArg(0);
    switch (event->getType()) {
    case kLoadPatchEvent:
        return handleLoadOrClear(event, true);
    case kClearLayerEvent:
        return handleLoadOrClear(event, false);
    case kFullPresetEvent:
        return handleFullPreset(event);
    case kStartEvent:
        if (audioTarget(id) != nullptr)
            startPlaying(id);
        return QD_OK;
    case kStopEvent:
    case kStopRendererEvent:
        if (audioTarget(id) != nullptr)
            stopRenderer(id, event->getDoubleArg(0));
        return QD_OK;
    case kNoteOnEvent:
        if (audioTarget(id) != nullptr)
            noteOn(id, static_cast<int32_t>(event->getIntArg(0)), event->getDoubleArg(0), event->getDoubleArg(1));
        return QD_OK;
    case kNoteOffEvent:
        if (audioTarget(id) != nullptr)
            noteOff(id, static_cast<int32_t>(event->getIntArg(0)), event->getDoubleArg(0));
        return QD_OK;
    case kRemoveRendererEvent:
        // The renderer is silenced with its notifications switched off, so listeners are not
        // called for voices ending during the removal. The braces end the pin and both locks
        // before removeRenderer waits for the pins.
        if (Pin renderer = pin(id)) {
            std::lock_guard<QDLocker> voices(renderer->getVoiceLock());
            std::lock_guard<QDLocker> engine(attributes_->getLock());
            renderer->setNotificationsEnabled(false);
            renderer->stopPlaying();
            renderer->reset();
        }
        removeRenderer(id, true);
        return QD_OK;
    case kStopAllEvent:
        stopAllRenderers();
        return QD_OK;
    case kResetRendererEvent:
        if (audioTarget(id) != nullptr)
            resetRenderer(id);
        return QD_OK;
    case kResetAllEvent:
        resetAllRenderers();
        return QD_OK;
    case kVoiceModeEvent:
        setVoiceMode(id, static_cast<int32_t>(event->getIntArg(0)));
        return QD_OK;
    case kFinishLayerSwitchEvent: {
        Pin renderer = pin(id);
        if (!renderer) { // removed while its layers crossfaded
            // The completion is still reported, because whoever queued the load is waiting for the
            // answer and there will be no further try.
            event->reportCompletion(QD_UNKNOWN_ID);
            return QD_OK;
        }
        // Only the low byte of integer argument 1 decides whether the commit notifies, so higher
        // bits have no effect.
        const QDResult result =
            renderer->commitPatchEdit(static_cast<int32_t>(event->getIntArg(0)), (event->getIntArg(1) & 0xff) != 0);
        // These results keep the event alive for another try. Any other result ends it, and
        // completion is then reported as QD_OK.
        if (result == 2 || result == 4 || result == 5)
            return QDPatchRenderer::kTryAgain;
        event->reportCompletion(QD_OK);
        return QD_OK;
    }
    case kOperatorParameterEvent: {
        if (audioTarget(id) == nullptr)
            return QD_OK;
        const auto kind = static_cast<int32_t>(event->getIntArg(2));
        const double realValue = event->getDoubleArg(0);
        const auto intValue = static_cast<int32_t>(event->getIntArg(3));
        const auto byteValue = static_cast<uint8_t>(intValue & 0xff);
        // Points at one of the locals above, chosen by kind, so it is valid only during the call
        // below. Kind 1 passes the double, 2 and 3 the integer, 4 its low byte (300 becomes 44), 6
        // and 7 the integer together with the data block. Other kinds pass null.
        const void* value = nullptr;
        QDSmartPtr<QDDataBlock> payload;
        if (kind == 1)
            value = &realValue;
        else if (kind == 2 || kind == 3)
            value = &intValue;
        else if (kind == 4)
            value = &byteValue;
        else if (kind == 6 || kind == 7) {
            value = &intValue;
            payload = dynamicCast<QDDataBlock>(event->getData());
        }
        setOperatorParameter(id, event->getIdArg(1), static_cast<int32_t>(event->getIntArg(0)),
                             static_cast<int32_t>(event->getIntArg(1)), kind, value, payload);
        return QD_OK;
    }
    default:
        return QDEventHandler::handleEvent(event);
    }
}

// ---- Presets ----

QDSmartPtr<QDRiffPacker> QDRendererManager::writeRiff()
{
    QDSmartPtr<QDRiffPacker> rndm(new QDRiffPacker(kRndm));
    rndm->addChild(QDEngineChunks::makeVersionChunk());
    for (int32_t slot = 0; slot < kMaxRenderers; ++slot) {
        Pin renderer = pinSlot(slot);
        // Renderers not marked for presets are left out entirely, so the number of "rndr" children
        // can be smaller than the number of renderers.
        if (!renderer || !renderer->isIncludedInPresets())
            continue;
        // The layers are read under the renderer's voice lock, taken before the engine lock.
        std::lock_guard<QDLocker> voices(renderer->getVoiceLock());
        std::lock_guard<QDLocker> engine(attributes_->getLock());
        QDSmartPtr<QDRiffPacker> rndr(new QDRiffPacker(kRndr));
        uint8_t idBytes[8];
        const auto id = static_cast<uint64_t>(renderer->getUniqueId());
        // The 64-bit id is stored low byte first; loadFullPresetRiff puts it together again from
        // byte 7 down to byte 0.
        for (int32_t i = 0; i < 8; ++i)
            idBytes[i] = static_cast<uint8_t>(id >> (8 * i));
        rndr->addChild(QDEngineChunks::makeChunk(kId, idBytes, 8));
        const int32_t layers = renderer->getScratchLayerIndex();
        rndr->addChild(int32Chunk(kSubc, layers));
        rndr->addChild(int32Chunk(kMaxp, renderer->getPolyphony()));
        std::vector<uint16_t> fadeIds;
        for (int32_t layer = 0; layer < layers; ++layer) {
            QDSmartPtr<QDRiffPacker> patch = renderer->writeLayerRiff(layer);
            // A layer that gives no patch still gets an empty "ptch", because the loader takes the
            // layer number from the position among the "ptch" children. Without the placeholder
            // for an empty layer 1, the patch of layer 2 would load into layer 1.
            rndr->addChild(patch ? patch : QDSmartPtr<QDRiffPacker>(new QDRiffPacker(kPtch)));
            fadeIds.push_back(renderer->getLayerFadeControlId(layer));
        }
        rndr->addChild(idListChunk(kXfid, fadeIds));
        std::vector<uint16_t> parameterIds;
        for (int32_t i = 0; i < renderer->getPatchParameterCount(); ++i)
            parameterIds.push_back(renderer->getPatchParameterControlId(i));
        rndr->addChild(idListChunk(kVrid, parameterIds));
        // A list with one entry, so the volume id can be read back by the same readIdList as the
        // other ids.
        rndr->addChild(idListChunk(kVmid, {renderer->getVolumeControlId()}));
        rndr->addChild(int32Chunk(kMode, renderer->getMode()));
        rndm->addChild(rndr);
    }
    return rndm;
}

// Builds renderers from a stored tree in three stages: read and check the tree, reserve the stored
// control ids, then add and fill the renderers. A malformed tree is refused before anything
// changes. If a patch fails later, the renderers added by this call are removed again.
QDResult QDRendererManager::loadFullPresetRiff(const QDSmartPtr<QDRiffPacker>& chunk)
{
    if (!chunk)
        return QD_BAD_ARGUMENT;
    if (chunk->getChunkId() != kRndm)
        return QD_WRONG_KIND;

    // Read and check everything before any renderer is made.
    bool versionOk = false;
    if (QDSmartPtr<QDRiffPacker> version = chunk->findChild(QDEngineChunks::kVersion)) {
        if (version->getDataLength() < QDEngineChunks::kVersionBytesRead || version->getConstData() == nullptr)
            return QD_MALFORMED;
        // Without a version chunk, or with one newer than this code knows, versionOk stays false.
        // The renderers and patches are still loaded, but the stored control ids are not read and
        // the renderers take fresh ones.
        versionOk = QDEngineChunks::versionNumber(*version) <= QDEngineChunks::kNewestVersion;
    }
    struct Stored {
        QDSmartPtr<QDRiffPacker> tree;
        int64_t id = 0;
        int32_t polyphony = 1;
        int32_t mode = QDPatchRenderer::kMonoMode;
        std::vector<uint16_t> fadeIds, parameterIds;
        uint16_t volumeId = 0;
    };
    std::vector<Stored> stored;
    const int32_t rendererCount = chunk->countChildren(kRndr);
    for (int32_t n = 0; n < rendererCount; ++n) {
        Stored entry;
        entry.tree = chunk->findChild(kRndr, n);
        const QDSmartPtr<QDRiffPacker> maxp = sizedChild(*entry.tree, kMaxp, 4);
        // Both children must be present even though the value of "subc" is not used. The check
        // stands before the table limit, so a damaged entry beyond the limit also rejects the
        // preset.
        if (!maxp || !sizedChild(*entry.tree, kSubc, 4))
            return QD_MALFORMED;
        if (stored.size() >= static_cast<size_t>(kMaxRenderers))
            continue; // beyond what the table holds
        entry.polyphony = std::clamp(QDEngineChunks::readInt32(maxp->getConstData()), 1, kMaxPolyphony);
        if (QDSmartPtr<QDRiffPacker> id = sizedChild(*entry.tree, kId, 8)) {
            uint64_t value = 0;
            for (int32_t i = 7; i >= 0; --i)
                value = (value << 8) | id->getConstData()[i];
            entry.id = static_cast<int64_t>(value);
        }
        if (QDSmartPtr<QDRiffPacker> mode = sizedChild(*entry.tree, kMode, 4))
            entry.mode = QDEngineChunks::readInt32(mode->getConstData());
        if (versionOk) {
            entry.fadeIds = readIdList(*entry.tree, kXfid);
            entry.parameterIds = readIdList(*entry.tree, kVrid);
            const std::vector<uint16_t> volume = readIdList(*entry.tree, kVmid);
            entry.volumeId = volume.empty() ? 0 : volume[0];
        }
        stored.push_back(std::move(entry));
    }

    // Stored ids are held by this load while the renderers take fresh ids, so a fresh id is never one that
    // a stored renderer claims. An id is claimed once (later claims of it are treated as absent) and only
    // when nothing else holds it now.
    std::vector<uint16_t> reserved;
    // Works on the stored entry itself: an id that cannot be claimed is set to 0 there, and its
    // renderer gets a fresh one. If two renderers both store volume id 40, the first keeps it and
    // the second ends up with 0.
    auto claim = [&](uint16_t& id) {
        if (id == 0 || controlManager_ == nullptr || controlManager_->getReferenceCount(id) > 0
            || std::find(reserved.begin(), reserved.end(), id) != reserved.end()
            || controlManager_->acquireControlValue(id) == nullptr)
            id = 0;
        else
            reserved.push_back(id);
    };
    const int32_t parameterCount = attributes_->getPatchParameterCount();
    // One layer less than the engine's count: with 4 layers, at most 3 fade ids are used.
    const int32_t layerCount = std::max(attributes_->getLayerCount() - 1, 0);
    std::unique_lock<QDLocker> claiming(attributes_->getLock());
    for (Stored& entry : stored) {
        // Surplus ids are cut off before claiming; otherwise they would be reserved here although
        // no renderer could use them.
        if (static_cast<int32_t>(entry.parameterIds.size()) > parameterCount)
            entry.parameterIds.resize(static_cast<size_t>(parameterCount));
        if (static_cast<int32_t>(entry.fadeIds.size()) > layerCount)
            entry.fadeIds.resize(static_cast<size_t>(layerCount));
        claim(entry.volumeId);
        for (uint16_t& id : entry.parameterIds)
            claim(id);
        for (uint16_t& id : entry.fadeIds)
            claim(id);
    }
    // Must be released before renderers are added. Loading a patch may need a voice lock, which
    // comes before the engine lock, and reclaimParked does nothing while this thread holds the
    // engine lock.
    claiming.unlock();

    QDResult result = QD_OK;
    std::vector<int64_t> added;
    for (const Stored& entry : stored) {
        // A stored id that is already in use is replaced by 0, so the renderer is still loaded,
        // under an id of its own.
        const int64_t wanted = entry.id != 0 && !hasRenderer(entry.id) ? entry.id : 0;
        // The renderer takes its stored ids as it is activated, so it never holds a fresh id in their place.
        const QDPatchRenderer::StoredControlIds controlIds{entry.volumeId, entry.parameterIds, entry.fadeIds};
        const int64_t id = addRenderer(0, entry.polyphony, true, wanted, false, &controlIds);
        // Ends the loop but leaves result at QD_OK, so the renderers added so far stay.
        if (id == 0) {
            QDLogger::log(kLogCategory, kLoadContext, "Renderer table full: later renderers of the preset skipped.");
            break;
        }
        added.push_back(id);
        // Held until the end of this round, so another thread's removal cannot delete the renderer
        // while it is being filled.
        Pin renderer = pin(id);
        if (!renderer)
            continue; // removed by another thread meanwhile
        renderer->setIncludedInPresets(true);
        {
            // A stored volume whose value did not load (a damaged "cmgr" entry) starts at full
            // level, as a new renderer's does, rather than silencing the renderer.
            std::lock_guard<QDLocker> engine(attributes_->getLock());
            const unsigned short volumeId = renderer->getVolumeControlId();
            if (controlManager_ != nullptr && volumeId != 0 && volumeId == entry.volumeId
                && !controlManager_->wasLoaded(volumeId))
                controlManager_->setControlValue(volumeId, 1.0);
        }
        setVoiceMode(id, entry.mode);
        const int32_t patchCount = entry.tree->countChildren(kPtch);
        for (int32_t j = 0; j < patchCount && result == QD_OK; ++j) {
            const QDSmartPtr<QDRiffPacker> patch = entry.tree->findChild(kPtch, j);
            // Skips the empty placeholders written for unfilled layers, as well as patches for
            // layers this renderer does not have.
            if (patch->getChildCount() >= 2 && j < renderer->getScratchLayerIndex()) {
                result = loadLayerPatch(id, j, QDSmartPtr<QDObject>(patch), 0);
                if (result != QD_OK) {
                    QDLogger::log(kLogCategory, kLoadContext, "Error:  Bad patch data in preset.");
                    break;
                }
            }
        }
        if (result != QD_OK)
            break;
    }
    if (result != QD_OK)
        for (int64_t id : added)
            removeRenderer(id, false);
    if (controlManager_ != nullptr) {
        std::lock_guard<QDLocker> engine(attributes_->getLock());
        // Gives back only this load's own references. Ids that a renderer took on activation stay
        // in use through the renderer's reference; the others become free. It has to come after
        // the loop, or a renderer added later could be given an id that a stored one claims.
        for (uint16_t id : reserved)
            controlManager_->releaseControlValue(id);
    }
    // Posted after success and failure alike, since the list may have changed for a while in both
    // cases; the individual additions and removals above did not notify.
    postThreadMessage(kRendererListMessage, kEventThreadCategory, kRendererListPriority);
    return result;
}

} // namespace quendra
