// QDControlValue: one control of the render engine shared between threads. Writers (interface, MIDI,
// host automation, presets) store the value lock-free as an atomic 32-bit integer (value x 2147483647);
// the control manager's once-per-block poll on the audio thread decodes it into `currentValue`, which
// operators read with a plain load, and notifies listeners when it has moved by more than 0.01.
#pragma once

#include "QDCallbackInfo.h"
#include "QDList.h"
#include "QDObject.h"
#include "QDString.h"

#include <atomic>
#include <cstdint>

namespace quendra {

class QDControlValue : public QDObject {
public:
    // Listener: (user pointer, control id, address of a copy of `currentValue` made for this call, as
    // an integer, 0). The copy lives only for the call: the poll goes on writing the value itself.
    using Callback = void (*)(void* user, unsigned short id, uint64_t valueAddress, uint64_t unused);
    using ListenerInfo = QDCallbackInfo<Callback>;

    QDControlValue();
    QDControlValue(const QDControlValue& other);
    ~QDControlValue() override;

    // Copies every field of the other in order (unique id and active flag, values, settings, an
    // independent copy of the listener list) and the name by its text; the copy's guard stays free.
    QDControlValue& operator=(const QDControlValue& other);

    QDControlValue* clone() const override;
    const char* getClassName() const override;
    void reset() override;                // changeCount 0, firstPoll true
    int64_t getUniqueId() const override; // control values answer 0

    // Any thread: encodes the value into rawValue and counts the write. Lock-free, never allocates.
    void storeValue(double value);
    // Any thread: stores an already encoded value and counts the write (the manager's released value).
    void storeRaw(int32_t raw);
    // Audio thread (the control manager's poll): decodes a pending write; answers the writes it took.
    int32_t pollChange();
    void notifyListeners();

    void addListener(Callback callback, void* user);
    bool removeListener(Callback callback, void* user);
    void clearListeners();

    void setName(const QDString& name);
    const QDString& getName() const { return name_; }
    void setNotificationsEnabled(bool enabled) { notificationsEnabled_ = enabled; }

    // The value decoded at the latest poll; what operators read, at most once or twice per block.
    double getCurrentValue() const { return currentValue_.load(std::memory_order_relaxed); }
    double getNotifiedValue() const { return notifiedValue_; }
    int32_t getRawValue() const { return rawValue_.load(std::memory_order_relaxed); }
    int32_t getChangeCount() const { return changeCount_.load(std::memory_order_relaxed); }
    int32_t getListenerCount() const { return listeners_.count(); }

    unsigned short getId() const { return id_; }
    void setId(unsigned short newId) { id_ = newId; }

    // Encoding of a value as stored in rawValue: value x 2147483647 truncated toward zero; a NaN or a
    // product outside the signed 32-bit range gives -2147483648.
    static int32_t encode(double value);
    static double decode(int32_t raw) { return static_cast<double>(raw) / 2147483647.0; }

private:
    void lockListeners();
    void unlockListeners();

    unsigned short id_ = 0;
    std::atomic<int32_t> rawValue_{0};      // written by any thread, read by the poll
    std::atomic<int32_t> changeCount_{0};   // incremented by writers, taken by the poll
    std::atomic<double> currentValue_{0.0}; // written by the poll, read by operators and any thread
    double notifiedValue_ = 0.0;
    QDList<ListenerInfo> listeners_; // newest first
    bool firstPoll_ = true;
    std::atomic<int32_t> listenerGuard_{0}; // 1 while one holder uses `listeners_`
    bool notificationsEnabled_ = false;
    QDString name_;
};

} // namespace quendra
