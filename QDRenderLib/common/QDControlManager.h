// QDControlManager: the render engine's table of control values, addressed by 1-based 16-bit ids. It
// hands ids out with reference counts, takes writes from any thread without a lock, turns them into
// doubles once per audio block, and stores and restores the table as chunk "cmgr".
//
// Threads. Writers (interface, MIDI manager on the audio thread, host automation, preset loading on
// the event thread) call `setControlValue`: one atomic store and two atomic increments into the
// entry, plus one atomic test-and-set of `pollPosted_`; only the writer that sets it posts thread
// message 1 of category 4, so any burst of writes between two polls costs one message. The audio
// thread drains category 4 at the start of each pass, with the engine lock held; the message runs
// `pollValues`, which clears the flag, decodes every entry that was written and calls its listeners
// there. Listener registration, `readRiff` and `writeRiff` take the engine lock (the attributes'
// `getLock`), so they never overlap a poll; each value's own guard serialises its listener list
// with releases, which do not take the engine lock. `setSize` runs only while the engine is stopped.
#pragma once

#include "QDControlValue.h"
#include "QDEventHandler.h"
#include "QDRenderEngineAttributes.h"
#include "QDResult.h"
#include "QDRiffPacker.h"
#include "QDSmartPtr.h"
#include "QDVector.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace quendra {

class QDControlManager : public QDEventHandler {
public:
    using Callback = QDControlValue::Callback;

    static constexpr int32_t kMaxRenderers = 16;
    // Thread message (and event type) that runs the poll; its category and priority.
    static constexpr int32_t kPollMessage = 1;
    static constexpr QDThreadCategory kPollCategory = 4;
    static constexpr int32_t kPollPriority = 2;
    // Event type of a preset load (payload: a "cmgr" chunk tree).
    static constexpr int32_t kLoadEvent = 7;
    // Value a released id reads after the next poll: 0x3fffffff / 2147483647.
    static constexpr int32_t kReleasedRawValue = 0x3fffffff;

    // Table size that gives every one of 16 renderers its activator, volume, pitch, patch-parameter
    // and layer-fade controls, plus one for the engine: (parameters + layers + 3) x 16 + 1 (369 with
    // the default counts).
    static int32_t getTableSizeFor(const QDRenderEngineAttributes& attributes);

    // An empty table; joins the parent's children (the event hub), so category-4 drains reach it.
    QDControlManager(QDEventHandler* parent, QDRenderEngineAttributes* attributes);
    ~QDControlManager() override;

    QDObject* clone() const override; // managers are not cloned: null
    const char* getClassName() const override;
    void reset() override {}
    // Type 1: `pollValues`, 1 when nothing is pending afterwards, else 3. Type 7: `readRiff` of the
    // payload (1 whatever the read answers; 14 for a payload that is not a chunk tree). Others: 1.
    int32_t handleEvent(QDEvent* event) override;
    // Message 1 runs `pollValues`; others are ignored.
    void handleThreadMessage(int32_t value) override;

    // Engine stopped only: n entries (0 to 65535), numbered 1..n, every id free.
    void setSize(int32_t n);
    int32_t getSize() const { return values_.size(); }

    // The smallest free id; 0 when every entry is held.
    unsigned short findFreeControlValueId() const;
    // Counts one more holder of the id and answers its record; null (nothing counted) for 0 or an id
    // beyond the table. Acquiring a held id shares it.
    QDControlValue* acquireControlValue(unsigned short id);
    // Counts one holder less; the last one's release drops the listeners and the name, and the value
    // reads 0.49999999976716936 after the next poll. Nothing for an id that is not held.
    void releaseControlValue(unsigned short id);
    // Id not 0, within the table, held.
    bool isValidControlValueId(unsigned short id) const;
    int32_t getReferenceCount(unsigned short id) const;

    // Any thread, lock-free: stores the value for the next poll. 1, or 12 (nothing written) for an id
    // that is not valid.
    QDResult setControlValue(unsigned short id, double value);
    // The value as of the last poll; 0.0 for an id that is not valid.
    double getControlValue(unsigned short id) const;
    // Under the engine lock. Add: 1, or 12 for an id that is not valid (an id registered twice with
    // the same callback and user is kept once). Remove: 1 when it was registered, 6 when it was not,
    // 12 for an id that is not valid.
    QDResult addControlValueListener(unsigned short id, Callback callback, void* user);
    QDResult removeControlValueListener(unsigned short id, Callback callback, void* user);
    // Switches listener calls of every entry.
    void setNotificationsEnabled(bool on);

    // Audio thread: decodes every written entry and notifies its listeners; true when no write is
    // pending afterwards.
    bool pollValues();
    // Writes counted and not yet taken by a poll.
    int32_t getPendingCount() const { return pendingCount_.load(std::memory_order_acquire); }

    // A new "cmgr" tree of the held entries, under the engine lock.
    QDSmartPtr<QDRiffPacker> writeRiff();
    // Under the engine lock: 1 loaded (every id freed, every stored value that reads written for the
    // next poll; a "cval" without a "valu" of 8 bytes is skipped, one without a "cvid" of 4 bytes
    // stands at its position); 25 no "ver " or a newer one; 16 not "cmgr"; 14 a short "ver " or bytes
    // that are not a tree; 11 an empty pointer. Only 1 changes anything.
    QDResult readRiff(const QDSmartPtr<QDRiffPacker>& chunk);
    // Under the engine lock: whether the last `readRiff` stored a value for the id. A holder that
    // takes a stored id whose value was not loaded sets its own default.
    bool wasLoaded(unsigned short id) const;

private:
    // Stores into the entry at the index and counts the write as pending; posts the poll once.
    void storeAt(int32_t index, double value);
    void postPollOnce();
    int32_t countAt(int32_t index) const;

    QDVector<QDControlValue> values_; // index = id - 1; entries are copies of a fresh default value
    std::unique_ptr<std::atomic<int32_t>[]> referenceCounts_; // one per entry; 0 or less means free
    QDRenderEngineAttributes* attributes_;                    // borrowed; its lock is the engine lock
    std::atomic<int32_t> pendingCount_{0};                    // writers add, the poll subtracts what it took
    std::atomic<bool> pollPosted_{false}; // set by the writer that posts the poll, cleared by the poll
    std::vector<uint8_t> loaded_;         // per entry: stored by the last readRiff; under the engine lock
};

} // namespace quendra
