// QDParameterManager: the 32 parameters a plug-in host automates ("VM_PARAM " + index). Each keeps its
// last value and the control value ids it drives; setting a parameter writes every mapped control
// value. Values and mappings are stored in presets as chunk "pmgr".
//
// Threads: `setParameter` runs on the host's parameter thread, loads and prunes on the event thread,
// mapping changes on the interface's thread. `mappingsLock_` guards the 32 lists and every walk of
// them; values are atomics so that a host resending an unchanged value costs one load and no lock.
// Lock order: this manager's lock, then the control manager's handler lock (taken when a write posts
// its poll); the engine lock is never taken here.
#pragma once

#include "QDControlManager.h"
#include "QDEventHandler.h"
#include "QDList.h"
#include "QDLocker.h"
#include "QDResult.h"
#include "QDRiffPacker.h"
#include "QDSmartPtr.h"
#include "QDString.h"

#include <atomic>
#include <cstdint>

namespace quendra {

class QDParameterManager : public QDEventHandler {
public:
    static constexpr int32_t kParameterCount = 32;
    static constexpr int32_t kPruneEvent = 2; // drops ids that are no longer held
    static constexpr int32_t kLoadEvent = 7;  // payload: a "pmgr" chunk tree

    // Host-facing name of a parameter: "VM_PARAM " followed by the index.
    static QDString getParameterName(int32_t index);

    QDParameterManager(QDEventHandler* parent, QDControlManager* controlManager);
    ~QDParameterManager() override;

    QDObject* clone() const override; // managers are not cloned: null
    const char* getClassName() const override;
    void reset() override;                // every value 0.0; mappings stay
    void setActive(bool active) override; // `reset`, whatever the flag
    // Type 2 prunes, type 7 loads (9 for a payload that is not a chunk tree); every answer else is 1.
    int32_t handleEvent(QDEvent* event) override;
    void handleThreadMessage(int32_t) override {}

    virtual void clearMappings();
    // 16 not "pmgr" and 11 an empty pointer (nothing changes). Otherwise 1: every mapping is removed,
    // then every value and mapping that reads is kept (a "pval" under 8 bytes leaves its value, a
    // "pmap" under 2 bytes is skipped); a tree without a readable "ver ", of a newer version or
    // without "cmap" leaves the mappings empty and the values as they were.
    virtual QDResult readRiff(const QDSmartPtr<QDRiffPacker>& chunk);
    virtual QDSmartPtr<QDRiffPacker> writeRiff();
    // Indices 0..31 (others answer 13 and change nothing). An unchanged value does nothing; otherwise
    // every mapped id, in the order added, gets the value. Answers 1.
    virtual QDResult setParameter(int32_t index, double value);
    virtual QDResult getParameter(int32_t index, double& value);
    // The parameter's list becomes exactly { id }.
    virtual bool setParameterMapping(int32_t index, unsigned short id);
    // Appends the id (also when it is listed already).
    virtual bool addParameterMapping(int32_t index, unsigned short id);
    // Removes every occurrence of the id from every list.
    virtual void removeControlValueId(unsigned short id);
    virtual bool isMappedTo(unsigned short id, int32_t index);
    // The lowest parameter whose list holds the id, else -1 and false.
    virtual bool findParameterOf(unsigned short id, int32_t& index);

    // Number of ids in the parameter's list (0 for an index outside 0..31).
    int32_t getMappingCount(int32_t index);

private:
    static bool isIndex(int32_t index) { return index >= 0 && index < kParameterCount; }
    void removeWhere(QDList<unsigned short>& list, unsigned short id); // with the lock held

    QDControlManager* controlManager_; // borrowed
    QDList<unsigned short> mappings_[kParameterCount];
    std::atomic<double> values_[kParameterCount];
    QDLocker mappingsLock_;
};

} // namespace quendra
