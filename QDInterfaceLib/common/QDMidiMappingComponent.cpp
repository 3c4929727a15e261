/*
 * Binds regions of the interface to incoming MIDI controllers, MIDI keys or host parameters
 * through the render engine, and draws the frames and marks that show this. Regions are rows, held
 * in rows_ for access by index and in an atomically linked list that the two learning methods
 * walk. mouseDown selects rows and gives them group numbers; performMappingFromMidiData and
 * learnHostParameter then work through the selected rows group by group and deselect what they
 * mapped. Both learning methods share one hold interval, which limits how much is learned in a
 * burst. Apart from mapping, computer keys play notes on the renderers.
 */
#include "QDMidiMappingComponent.h"

#include "QDCommandKeys.h"
#include "QDCommandIds.h"
#include "QDControlManager.h"
#include "QDImageButton.h"
#include "QDLogger.h"
#include "QDLookAndFeel.h"
#include "QDPlatformServices.h"
#include "QDRenderEngine.h"
#include "QDRendererManager.h"
#include "QDResult.h"

#include <algorithm>
#include <chrono>

namespace quendra {

namespace {

// Computer keys of the note keyboard and their semitones above the octave's C.
struct NoteKey {
    char key;
    int semitone;
};
// The last three keys reach into the next octave, so 'k' is the C above 'a'.
constexpr NoteKey kNoteKeys[] = {{'a', 0}, {'w', 1}, {'s', 2},  {'e', 3},  {'d', 4},  {'f', 5},  {'t', 6}, {'g', 7},
                                 {'y', 8}, {'h', 9}, {'u', 10}, {'j', 11}, {'k', 12}, {'o', 13}, {'l', 14}};

constexpr int kMarkBoldHeight = 14;
constexpr int kMarkPlainHeight = 10;

} // namespace

QDMidiMappingComponent::QDMidiMappingComponent() { blinkTimer_.setCallback(&QDMidiMappingComponent::blinkTick, this); }

// The timer is stopped before the rows go because its callback holds a pointer to this object.
// rows_ owns the raw row pointers; the linked list only borrows them, so each row is deleted once.
QDMidiMappingComponent::~QDMidiMappingComponent()
{
    blinkTimer_.stopTimer();
    for (int i = 0; i < rows_.size(); ++i)
        delete rows_.itemAt(i);
}

// A steady clock does not follow changes of the system time, so the difference of two readings is
// real elapsed time, as the hold needs.
int64_t QDMidiMappingComponent::steadyMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Only flips the blink phase and posts a message; the repaint itself then happens in
// handleCommandMessage on the message thread.
int QDMidiMappingComponent::blinkTick(void* user)
{
    auto* self = static_cast<QDMidiMappingComponent*>(user);
    self->blink_ = !self->blink_;
    self->postCommandMessage(QDCommandIds::repaintView);
    return 0;
}

// The engine is not owned and may be null: each method that uses it loads the pointer once, checks
// it and works with that copy.
void QDMidiMappingComponent::setRenderEngine(QDRenderEngine* engine)
{
    engine_.store(engine, std::memory_order_release);
}

// Takes ownership and publishes the row to list walkers. The row must be completely filled in
// before this call, since the release store lets a walker that sees the pointer also see the
// fields. lastRow_ is touched only by the appending side, so appends must not run at the same time
// as each other.
void QDMidiMappingComponent::appendRow(std::unique_ptr<_qd_midi_component> row)
{
    _qd_midi_component* raw = row.release();
    rows_.append(raw);
    if (lastRow_ == nullptr)
        firstRow_.store(raw, std::memory_order_release);
    else
        lastRow_->next.store(raw, std::memory_order_release);
    lastRow_ = raw;
}

void QDMidiMappingComponent::registerChildCCReceiver(unsigned short controlId, juce::Component* component, int x, int y,
                                                     int width, int height)
{
    // A row without a component needs a real rectangle, so null with a size of 0 by 20 registers
    // nothing. With a component any size is accepted, because its own bounds are used while it is
    // visible.
    if (component == nullptr && (width <= 0 || height <= 0))
        return;
    auto row = std::make_unique<_qd_midi_component>();
    row->kind = controllerReceiver;
    row->component = component;
    row->x = x;
    row->y = y;
    row->width = width;
    row->height = height;
    row->controlId = controlId;
    appendRow(std::move(row));
    QDLogger::log("MIDI_UI", "registerChildCCReceiver", "registered child receiver component.");
}

// Key rows have no component, so rowBounds always gives the rectangle passed here, and entering or
// leaving a mode has nothing to disable or restore for them.
void QDMidiMappingComponent::registerKeyMapReceiver(int64_t rendererId, int x, int y, int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    auto row = std::make_unique<_qd_midi_component>();
    row->kind = keyReceiver;
    row->x = x;
    row->y = y;
    row->width = width;
    row->height = height;
    row->rendererId = rendererId;
    appendRow(std::move(row));
}

const QDMidiMappingComponent::_qd_midi_component* QDMidiMappingComponent::getRow(int index) const
{
    return (index >= 0 && index < rows_.size()) ? rows_.itemAt(index) : nullptr;
}

// A visible component is followed as it moves or resizes; a hidden one falls back to the rectangle
// given at registration.
juce::Rectangle<int> QDMidiMappingComponent::rowBounds(const _qd_midi_component& row) const
{
    if (row.component != nullptr && row.component->isVisible())
        return row.component->getBounds();
    return {row.x, row.y, row.width, row.height};
}

void QDMidiMappingComponent::setMappingTextArea(int x, int y, int width, int height)
{
    textArea_ = {x, y, width, height};
}

// Values outside the known modes are ignored. Each accepted call, even one that repeats the
// current mode, drops all selections, restarts group numbering and forgets the last host
// parameter. The running hold is left alone.
void QDMidiMappingComponent::setMidiMappingMode(int mode)
{
    if (mode < mappingOff || mode > keyMapping)
        return;
    const int previous = mode_.exchange(mode, std::memory_order_acq_rel);
    groupCount_.store(0, std::memory_order_release);
    if (mode != mappingOff)
        blinkTimer_.startTimer(kBlinkIntervalMs);
    else
        blinkTimer_.stopTimer();
    lastHostParameter_.store(-1, std::memory_order_release);
    learnCount_.store(0, std::memory_order_release);

    // Going straight from controller to key mapping is neither entering nor leaving. The enabled
    // states saved on entry therefore survive, instead of being overwritten with those of buttons
    // already disabled.
    const bool entering = mode != mappingOff && previous == mappingOff;
    const bool leaving = mode == mappingOff && previous != mappingOff;
    if (entering)
        savedEnablement_.setSize(0);
    for (int i = 0; i < rows_.size(); ++i) {
        _qd_midi_component* row = rows_.itemAt(i);
        row->selected.store(false, std::memory_order_release);
        juce::Component* component = row->component;
        if (component == nullptr)
            continue;
        // Saved under the row's own index, so the restore below can use the same i although rows
        // without a component are skipped.
        if (entering)
            savedEnablement_.setItem(i, component->isEnabled());
        // While mapping, neither the control nor its children take clicks, so they fall through to
        // this component's mouseDown.
        component->setInterceptsMouseClicks(mode == mappingOff, mode == mappingOff);
        if (auto* button = dynamic_cast<QDImageButton*>(component)) {
            // Rows appended after entry may lie past the end of the saved states, hence the size
            // check before restoring.
            if (mode != mappingOff)
                button->setEnabled(false);
            else if (leaving && i < savedEnablement_.size())
                button->setEnabled(savedEnablement_.itemAt(i));
        }
    }
    repaint();
}

// Tells whether a hold is still running, and ends one that has run out. The compare-and-exchange
// lets just one of several callers do the reset, so a hold newly started by another thread is not
// wiped out. Time is counted from the start of the hold; later data do not extend it.
bool QDMidiMappingComponent::holdRunning(int64_t now)
{
    int64_t since = holdSince_.load(std::memory_order_acquire);
    if (since == kNoHold)
        return false;
    if (now - since < kHoldMs)
        return true;
    // The hold has run out: end it as its timer would have, once.
    if (holdSince_.compare_exchange_strong(since, kNoHold, std::memory_order_acq_rel)) {
        lastHostParameter_.store(-1, std::memory_order_release);
        learnCount_.store(0, std::memory_order_release);
    }
    return false;
}

// Only looks: unlike holdRunning it neither ends an expired hold nor resets the host parameter
// state.
bool QDMidiMappingComponent::isHoldActive() const
{
    const int64_t since = holdSince_.load(std::memory_order_acquire);
    return since != kNoHold && clock_.load(std::memory_order_acquire)() - since < kHoldMs;
}

void QDMidiMappingComponent::performMappingFromMidiData(const uint8_t* bytes, int32_t count)
{
    // Null or negative input is treated as empty. It still goes through holdRunning, so an empty
    // call can end an expired hold, but it never starts one.
    if (bytes == nullptr || count < 0)
        count = 0;
    const int64_t now = clock_.load(std::memory_order_acquire)();
    if (holdRunning(now))
        return;
    if (count == 0)
        return;
    // Set before the engine and mode are checked, so data arriving while mapping is off start a
    // hold too.
    holdSince_.store(now, std::memory_order_release);

    QDRenderEngine* engine = engine_.load(std::memory_order_acquire);
    const int mode = mode_.load(std::memory_order_acquire);
    if (engine == nullptr || mode == mappingOff)
        return;
    const int groups = groupCount_.load(std::memory_order_acquire);
    int32_t offset = 0;
    // Each group takes one controller message from the data. With groups 1 and 2 selected and two
    // 3-byte messages, group 1 uses the first and group 2 the second. If only one message comes,
    // group 2 stays selected; on the next call group 1 matches no row, so group 2 reads from
    // offset 0.
    for (int g = 0; g <= groups; ++g) {
        int passChannel = -1;
        int passController = -1;
        for (_qd_midi_component* row = firstRow_.load(std::memory_order_acquire); row != nullptr;
             row = row->next.load(std::memory_order_acquire)) {
            // The row kind is compared directly with the mode, so the receiver and mapping
            // constants must keep matching values.
            if (row->kind != mode || !row->selected.load(std::memory_order_acquire)
                || row->group.load(std::memory_order_acquire) != g)
                continue;
            if (mode == controllerMapping) {
                QDResult result = QD_FAILED;
                // The first row that maps successfully sets the channel and controller for its
                // group; later rows of the group are added to the same pair without reading more
                // data. After a failure the next row tries with whatever follows the offset.
                if (passChannel < 0 || passController < 0) {
                    const int32_t remaining = count - offset;
                    if (remaining >= 3) {
                        int32_t value = -1;
                        int32_t channel = -1;
                        int32_t controller = -1;
                        int32_t used = 0;
                        result = engine->mapMidiContinousControllerFromData(row->controlId, bytes + offset, remaining,
                                                                            &value, &channel, &controller, &used);
                        // Clamping keeps the offset from moving backwards or past count, whatever
                        // the engine reports as used.
                        offset += std::clamp(used, 0, remaining);
                        if (result == QD_OK) {
                            passChannel = channel;
                            passController = controller;
                        }
                    }
                } else {
                    result = engine->midiMapAddCCToControlValue(row->controlId, passChannel, passController);
                }
                if (result == QD_OK) {
                    row->channel.store(passChannel, std::memory_order_release);
                    row->controller.store(passController, std::memory_order_release);
                    row->group.store(-1, std::memory_order_release);
                    row->selected.store(false, std::memory_order_release);
                }
            } else if (engine->mapMidiKeysFromData(row->rendererId, bytes, count) == QD_OK) {
                row->selected.store(false, std::memory_order_release);
            }
        }
    }
}

// Maps a host parameter to one selected group. A hold lets through at most two different
// parameters: with 5, 5, 7, 9 in one hold, 5 is handled, its repeat skipped, 7 handled and 9
// dropped. The hold is the one MIDI data use, so learning here also blocks
// performMappingFromMidiData until it ends.
void QDMidiMappingComponent::learnHostParameter(int32_t index)
{
    const int64_t now = clock_.load(std::memory_order_acquire)();
    const bool holding = holdRunning(now);
    if (holding && learnCount_.load(std::memory_order_acquire) >= 2)
        return;
    if (!holding)
        holdSince_.store(now, std::memory_order_release);
    if (index == lastHostParameter_.load(std::memory_order_acquire))
        return;
    learnCount_.fetch_add(1, std::memory_order_acq_rel);

    QDRenderEngine* engine = engine_.load(std::memory_order_acquire);
    if (engine != nullptr && mode_.load(std::memory_order_acquire) == controllerMapping) {
        const int groups = groupCount_.load(std::memory_order_acquire);
        bool mapped = false;
        // The outer loop stops after the first group in which a row was mapped, but the inner one
        // finishes that group, so all its selected rows can take the parameter while later groups
        // wait for another.
        for (int g = 0; g <= groups && !mapped; ++g) {
            for (_qd_midi_component* row = firstRow_.load(std::memory_order_acquire); row != nullptr;
                 row = row->next.load(std::memory_order_acquire)) {
                if (row->kind != controllerReceiver || !row->selected.load(std::memory_order_acquire)
                    || row->group.load(std::memory_order_acquire) != g)
                    continue;
                // This starting value leaves the row selected when it already has a parameter and
                // the new index is out of range.
                QDResult result = QD_OUT_OF_RANGE;
                if (row->hostParameter.load(std::memory_order_acquire) < 0)
                    result = engine->mapHostParameter(index, row->controlId);
                else if (index >= 0 && index < kHostParameterCount)
                    result = engine->addHostParameterMapping(index, row->controlId);
                if (result == QD_OK) {
                    row->hostParameter.store(index, std::memory_order_release);
                    row->group.store(-1, std::memory_order_release);
                    row->selected.store(false, std::memory_order_release);
                    mapped = true;
                }
            }
        }
    }
    // Remembered even if nothing was mapped, so repeats of the same parameter are skipped until
    // the hold ends or the mode is set.
    lastHostParameter_.store(index, std::memory_order_release);
}

// Without an engine nothing changes, not even the marks. Otherwise every row's learned values are
// reset, also where the engine no longer knows its control or renderer; selections and groups
// stay.
void QDMidiMappingComponent::clearAllMappedMidi()
{
    QDLogger::log("RNDR_API", "clearAllMappedMidi", "clear all mapped midi for component.");
    QDRenderEngine* engine = engine_.load(std::memory_order_acquire);
    if (engine == nullptr)
        return;
    QDControlManager* controls = engine->getControlManager();
    for (int i = 0; i < rows_.size(); ++i) {
        _qd_midi_component* row = rows_.itemAt(i);
        if (row->controlId != 0 && controls->isValidControlValueId(row->controlId)) {
            engine->unmapMidiControlValue(row->controlId);
            // The id is checked again, so the second unmap is made only if the control is still
            // valid after the first.
            if (controls->isValidControlValueId(row->controlId))
                engine->unmapHostParameterControlValue(row->controlId);
        }
        if (row->rendererId != 0 && engine->getRendererManager()->hasRenderer(row->rendererId))
            engine->clearMidiKeyMapping(row->rendererId);
        row->channel.store(-1, std::memory_order_release);
        row->controller.store(-1, std::memory_order_release);
        row->hostParameter.store(-1, std::memory_order_release);
        row->keyChannel = -1;
        row->keyRange = QDIRange(-1, 1);
    }
    repaint();
}

// Clears one row's mappings for the given mode only, in the engine and then in the row. It does
// not repaint; mouseDown does that once at the end.
void QDMidiMappingComponent::removeLearned(_qd_midi_component& row, int mode)
{
    QDRenderEngine* engine = engine_.load(std::memory_order_acquire);
    if (engine == nullptr)
        return;
    if (mode == controllerMapping) {
        engine->unmapMidiControlValue(row.controlId);
        engine->unmapHostParameterControlValue(row.controlId);
        row.channel.store(-1, std::memory_order_release);
        row.controller.store(-1, std::memory_order_release);
        row.hostParameter.store(-1, std::memory_order_release);
    } else if (mode == keyMapping) {
        engine->clearMidiKeyMapping(row.rendererId);
        row.keyChannel = -1;
        row.keyRange = QDIRange(-1, 1);
    }
}

void QDMidiMappingComponent::mouseDown(const juce::MouseEvent& event)
{
    const int mode = mode_.load(std::memory_order_acquire);
    if (mode == mappingOff)
        return;
    const juce::Point<int> position = event.getEventRelativeTo(this).getPosition();
    juce::Array<int> hits;
    // Collects all rows under the mouse, the last registered first, so overlapping regions all
    // react to one click, and a popup click shows a menu for each in turn.
    for (int i = rows_.size() - 1; i >= 0; --i) {
        const _qd_midi_component* row = rows_.itemAt(i);
        if (row->kind == mode && rowBounds(*row).contains(position))
            hits.add(i);
    }
    for (const int index : hits) {
        _qd_midi_component* row = rows_.itemAt(index);
        if (event.mods.isPopupMenu()) {
            juce::PopupMenu menu;
            menu.addItem(1, removeMenuText());
            if (QDPlatformServices::get().showMenu(menu) == 1)
                removeLearned(*row, mode);
            continue;
        }
        if (row->selected.load(std::memory_order_acquire)) {
            row->selected.store(false, std::memory_order_release);
            continue;
        }
        int groups = groupCount_.load(std::memory_order_acquire);
        // A plain click opens a new group and a shift click joins the latest one: click A,
        // shift-click B, click C gives groups 1, 1 and 2, so A and B learn the same controller.
        // With no group yet, a shift click opens group 1 as well.
        if (!event.mods.isShiftDown() || groups <= 0) {
            ++groups;
            groupCount_.store(groups, std::memory_order_release);
        }
        row->group.store(groups, std::memory_order_release);
        row->selected.store(true, std::memory_order_release);
    }
    repaint();
}

// Drawn after the children so that frames and marks lie on top of the controls. The frames and
// caption appear only while mapping, the "M" marks of mapped rows in every mode.
void QDMidiMappingComponent::paintOverChildren(juce::Graphics& g)
{
    const int mode = mode_.load(std::memory_order_acquire);
    if (mode != mappingOff) {
        for (int i = 0; i < rows_.size(); ++i) {
            const _qd_midi_component* row = rows_.itemAt(i);
            if (row->kind != mode)
                continue;
            const juce::Rectangle<int> bounds = rowBounds(*row);
            const bool lit = blink_ && row->selected.load(std::memory_order_acquire);
            g.setColour(juce::Colour(lit ? kSelectedFrameArgb : kFrameArgb));
            if (lit && mode == controllerMapping)
                g.drawText(juce::String(row->group.load(std::memory_order_acquire)), bounds,
                           juce::Justification::centred, false);
            g.drawRect(bounds, kFrameThickness);
        }
        // A text area of height 0 counts as not set, and the caption then uses the whole
        // component. The font is a quarter of the height, so an area 200 high gives 50.
        const juce::Rectangle<int> area = textArea_.getHeight() == 0 ? getLocalBounds() : textArea_;
        g.setColour(juce::Colour(kCaptionArgb));
        g.setFont(juce::Font(static_cast<float>(area.getHeight()) / 4.0f));
        g.drawFittedText(mode == controllerMapping ? "MIDI Controller Mapping Mode" : "MIDI Key Mapping Mode", area,
                         juce::Justification::centred, 3, 1.0f);
    }

    const juce::Colour edge = findColour(QDLookAndFeel::highlightEdgeColorId);
    for (int i = 0; i < rows_.size(); ++i) {
        const _qd_midi_component* row = rows_.itemAt(i);
        if (row->controller.load(std::memory_order_acquire) < 0
            && row->hostParameter.load(std::memory_order_acquire) < 0)
            continue;
        const juce::Rectangle<int> bounds = row->component != nullptr ? row->component->getBounds() : rowBounds(*row);
        // The band is the bottom 16 pixels (14 + 2): with a bottom edge at 100 it starts at 84.
        // The larger, contrasting "M" goes first and the smaller one over it, so the mark has a
        // border of the other colour.
        const juce::Rectangle<int> band = bounds.withTop(bounds.getBottom() - kMarkBoldHeight - 2);
        g.setColour(edge.contrasting(1.0f).withAlpha(0.5f));
        g.setFont(juce::Font(static_cast<float>(kMarkBoldHeight), juce::Font::bold));
        g.drawText("M", band, juce::Justification::centredBottom, false);
        g.setColour(edge.withAlpha(0.5f));
        g.setFont(juce::Font(static_cast<float>(kMarkPlainHeight)));
        g.drawText("M", band, juce::Justification::centredBottom, false);
    }
}

// Command keys are left to others by returning false; every other key is consumed, even one that
// plays nothing or comes while no engine is set.
bool QDMidiMappingComponent::keyPressed(const juce::KeyPress& key)
{
    if (isCommandKey(key))
        return false;
    const juce::juce_wchar character = juce::CharacterFunctions::toLowerCase(key.getTextCharacter());
    const int code = key.getKeyCode();
    // Compares both the typed character and the key code in lower case, so a key still matches
    // with shift or caps lock, or when the event carries no text.
    const auto is = [&](char c) {
        return character == static_cast<juce::juce_wchar>(c)
            || juce::CharacterFunctions::toLowerCase(static_cast<juce::juce_wchar>(code))
            == static_cast<juce::juce_wchar>(c);
    };
    if (is('x')) {
        octave_ = std::min(octave_ + 1, kMaxOctave);
        return true;
    }
    if (is('z')) {
        octave_ = std::max(octave_ - 1, 0);
        return true;
    }
    for (const NoteKey& note : kNoteKeys) {
        if (!is(note.key))
            continue;
        if (QDRenderEngine* engine = engine_.load(std::memory_order_acquire))
            engine->noteOnAllRenderers(octave_ * 12 + note.semitone, 1.0);
        break;
    }
    return true;
}

void QDMidiMappingComponent::handleCommandMessage(int commandId)
{
    if (commandId == QDCommandIds::repaintView)
        repaint();
}

} // namespace quendra
