// Base of the panels whose controls can be connected to MIDI controllers, host parameters and MIDI
// keys by learning. A subclass registers its targets (a control value with the component or rectangle
// that shows it, or a renderer with a rectangle); in a mapping mode frames are drawn over them, clicks
// select them, and the next controller, key or host parameter that arrives is mapped onto the selected
// targets through the render engine, which then holds the mapping. The same component plays notes
// from the computer keyboard.
//
// Threads. `performMappingFromMidiData` runs on the thread that delivers MIDI input (a host's audio
// thread, a device callback) and `learnHostParameter` on the thread that reports host-parameter
// changes; everything else runs on the message thread. There is no lock of our own: what the learning
// threads change (a row's selection, group and learned numbers; the mode, group count, hold and host
// parameter counters) are atomics, and the rows form a list that is only ever appended to, each row
// published with a release store of the link to it, so a learning thread walks a consistent list while
// the message thread registers more. The 500 ms hold after each accepted buffer is a timestamp that the
// next learning call compares with its clock: no timer is started, and nothing is logged or allocated
// by this class on the learning threads (the engine's mapping calls take the engine's own locks). The
// owner stops the learning calls (its callback guard) before the component is destroyed.
#pragma once

#include "QDIRange.h"
#include "QDTimer.h"
#include "QDVector.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace quendra {

class QDRenderEngine;

class QDMidiMappingComponent : public juce::Component {
public:
    enum Mode : int { mappingOff = 0, controllerMapping = 1, keyMapping = 2 };
    enum Kind : int { controllerReceiver = 1, keyReceiver = 2 };

    static constexpr int kBlinkIntervalMs = 500;
    static constexpr int64_t kHoldMs = 500;
    static constexpr int kFrameThickness = 3;
    static constexpr uint32_t kSelectedFrameArgb = 0xff00ff00;
    static constexpr uint32_t kFrameArgb = 0xffff7f00;
    static constexpr uint32_t kCaptionArgb = 0x7fffff00;
    static constexpr int kHostParameterCount = 32;
    static constexpr int kMaxOctave = 8;
    static constexpr int kStartOctave = 4;

    // One registered target. Fields written by the learning threads are atomics; the rest is set at
    // registration or changed on the message thread only.
    struct _qd_midi_component {
        int kind = controllerReceiver;
        juce::Component* component = nullptr; // not owned; may be null
        int x = 0, y = 0, width = 0, height = 0;
        int64_t rendererId = 0;       // key receivers
        unsigned short controlId = 0; // controller receivers
        std::atomic<bool> selected{false};
        std::atomic<int> group{-1};
        std::atomic<int> channel{-1};
        std::atomic<int> controller{-1};
        std::atomic<int> hostParameter{-1};
        int keyChannel = -1;                            // message thread only
        QDIRange keyRange{-1, 1};                       // message thread only
        std::atomic<_qd_midi_component*> next{nullptr}; // the row registered after this one
    };

    // Milliseconds of a steady clock; replaceable so that the hold can be exercised without waiting.
    using MillisecondClock = int64_t (*)();

    QDMidiMappingComponent();
    ~QDMidiMappingComponent() override;

    void setRenderEngine(QDRenderEngine* engine);
    QDRenderEngine* getRenderEngine() const { return engine_.load(std::memory_order_acquire); }

    int getMidiMappingMode() const { return mode_.load(std::memory_order_acquire); }
    // 0, 1 or 2; other values are ignored.
    void setMidiMappingMode(int mode);

    // Added when the component is given or the rectangle is not empty.
    void registerChildCCReceiver(unsigned short controlId, juce::Component* component, int x, int y, int width,
                                 int height);
    // Added when the rectangle is not empty.
    void registerKeyMapReceiver(int64_t rendererId, int x, int y, int width, int height);

    // Learning threads (see the header comment).
    void performMappingFromMidiData(const uint8_t* bytes, int32_t count);
    void learnHostParameter(int32_t index);

    // Removes everything learned for every row from the engine and the rows.
    void clearAllMappedMidi();

    // Where the mode caption is drawn; empty (the default) means the whole component.
    void setMappingTextArea(int x, int y, int width, int height);

    int getRowCount() const { return rows_.size(); }
    const _qd_midi_component* getRow(int index) const;
    int getGroupCount() const { return groupCount_.load(std::memory_order_acquire); }
    int getOctave() const { return octave_; }
    bool isBlinkOn() const { return blink_; }
    // Whether learning is paused at this moment of the clock.
    bool isHoldActive() const;
    void setMillisecondClock(MillisecondClock clock) { clock_.store(clock, std::memory_order_release); }

    // The row's area: its component's bounds while the component is visible, else its rectangle.
    juce::Rectangle<int> rowBounds(const _qd_midi_component& row) const;

    void mouseDown(const juce::MouseEvent& event) override;
    void paintOverChildren(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void handleCommandMessage(int commandId) override;

    // The text of the right-button menu's one item.
    static const char* removeMenuText() { return "remove all mapped to this"; }

private:
    static int64_t steadyMilliseconds();
    static int blinkTick(void* user);

    void appendRow(std::unique_ptr<_qd_midi_component> row);
    // True while a hold runs at `now`; an expired hold is ended here (its host-parameter counters reset).
    bool holdRunning(int64_t now);
    void removeLearned(_qd_midi_component& row, int mode);

    QDVector<_qd_midi_component*> rows_; // registration order; owned, deleted in the destructor
    std::atomic<_qd_midi_component*> firstRow_{nullptr};
    _qd_midi_component* lastRow_ = nullptr;
    QDVector<bool> savedEnablement_;

    std::atomic<QDRenderEngine*> engine_{nullptr};
    std::atomic<int> mode_{mappingOff};
    std::atomic<int> groupCount_{0};
    static constexpr int64_t kNoHold = INT64_MIN;
    std::atomic<int64_t> holdSince_{kNoHold}; // clock time the running hold started; kNoHold when none
    std::atomic<int> lastHostParameter_{-1};
    std::atomic<int> learnCount_{0};
    std::atomic<MillisecondClock> clock_{&QDMidiMappingComponent::steadyMilliseconds};

    // Message thread only.
    bool blink_ = false;
    juce::Rectangle<int> textArea_;
    int octave_ = kStartOctave;
    QDTimer blinkTimer_;
};

} // namespace quendra
