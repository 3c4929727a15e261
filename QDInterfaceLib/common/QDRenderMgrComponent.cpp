/*
 * Runs a two-part control panel: engine-wide buttons and a MIDI meter on the left, preset files on
 * the right. Clicks, combo box changes and posted commands come in through the component callbacks
 * and end as calls on the engine display, which does the actual loading, saving and muting. The
 * preset half shares a recent list, a current file and a combo box, where list index i belongs to
 * box id i + 1. Turning audio on posts a command that later reads the stored list and picks a
 * preset to load. Turning it off must store the list and the working preset before the engine goes
 * down.
 */
#include "QDRenderMgrComponent.h"

#include "QDAppPersistentProps.h"
#include "QDCommandIds.h"
#include "QDFRange.h"
#include "QDInterfaceLibGlobals.h"
#include "QDLookAndFeel.h"
#include "QDPlatformServices.h"
#include "QDRecentPresetList.h"
#include "QDRenderEngineDisplayComponent.h"
#include "QDSignalMeterComponent.h"

#include <algorithm>
#include <climits>
#include <string>

namespace quendra {

namespace {

// These strings are the names under which values sit in the settings, so renaming one leaves
// values already saved under the old name unread.
constexpr const char* kPresetsListKey = "presets_list";
constexpr const char* kPresetSelectedKey = "preset_selected";
constexpr const char* kPresetFolderKey = "default_preset_file_path";
constexpr const char* kShowHelpKey = "show_help_buttons";
// Passed to showHelpPage to choose a help page; unlike the keys above, these are not looked up in
// the settings.
constexpr const char* kRendererHelpKey = "QDRenderMgrComponent_rndr";
constexpr const char* kPresetHelpKey = "QDRenderMgrComponent_preset";

constexpr int kButtonSize = 29;
constexpr int kHelpButtonSize = 18;
constexpr int kClearButtonSize = 21;
constexpr int kHalfGap = 4;
constexpr float kHalfCorner = 10.0f;
constexpr float kInnerCorner = 15.0f;
constexpr float kGroupCorner = 8.0f;
const juce::Colour kTitleColour(0xff9696ffu);

// MIDI activity: bytes per meter tick that read as full scale, and the highest level shown.
constexpr double kMidiBytesFullScale = 50.0;
constexpr double kMidiLevelCeiling = 1.2;

} // namespace

// Fixed data for one button. The image numbers are passed to the globals' getImage when the
// colours are applied, not at construction.
struct QDRenderMgrComponent::ButtonSpec {
    const char* name;
    const char* tooltip;
    int image;
    int toggledImage; // -1 for buttons without a toggled state
};

// The row order must match the button enum: the constructor creates buttons in this order, and
// buttonClicked turns a button's position back into an enum value. Moving a row without moving its
// enumerator would give a button another one's action.
const QDRenderMgrComponent::ButtonSpec QDRenderMgrComponent::kButtons[buttonCount] = {
    {"LOAD PRESET FROM FILE", "Load Preset...", 19, -1},
    {"SAVE PRESET TO FILE", "Save Preset", 20, -1},
    {"SAVE PRESET TO SELECTED FILE", "Save Preset As...", 21, -1},
    {"ADD RENDERER STRIP", "Add New Renderer Panel", 17, -1},
    {"MUTE AUDIO INPUT", "Mute Global Audio Input", 27, 31},
    {"MUTE AUDIO OUTPUT", "Mute Global Audio Output", 29, 33},
    {"STOP ALL RENDERERS", "Stop All Renderers", 8, -1},
    {"RESET ALL RENDERERS", "Reset All Renderers", 24, -1},
    {"MAP MIDI CC", "Start MIDI CC Mapping Mode", 48, -1},
    {"MAP MIDI KEYS", "Start MIDI Key Mapping Mode", 49, -1},
    {"STOP MIDI MAP", "Stop Midi Mapping Mode", 50, -1},
    {"CLEAR RECENT PRESETS LIST", "Clear Preset History List", 44, -1},
    {"CONTEXT HELP RNDR", "Context Help", 22, -1},
    {"CONTEXT HELP PRESET", " Context Help", 22, -1},
};

QDRenderMgrComponent::QDRenderMgrComponent(QDAppPersistentProps* settings,
                                           QDRenderEngineDisplayComponent* engineDisplay)
    : engineDisplay_(engineDisplay), settings_(settings)
{
    // addChildComponent leaves each button hidden. The next loop shows eleven of the fourteen; the
    // stop-mapping button waits for a mapping mode, and the two help buttons depend on a setting
    // read by showHelpButtons.
    for (int i = 0; i < buttonCount; ++i) {
        auto button = std::make_unique<juce::ImageButton>(kButtons[i].name);
        button->setTooltip(kButtons[i].tooltip);
        button->addListener(this);
        addChildComponent(*button);
        buttons_.push_back(std::move(button));
    }
    for (int i :
         {loadPresetButton, savePresetButton, savePresetAsButton, addRendererButton, muteInputButton, muteOutputButton,
          stopAllButton, resetAllButton, mapMidiCcButton, mapMidiKeysButton, clearRecentButton})
        getButton(i).setVisible(true);
    // The mute buttons flip their own toggle state on a click, before buttonClicked overwrites it
    // with what the engine reports. The toggled state also makes ImageButton draw its "down"
    // image, which is how the muted picture appears.
    getButton(muteInputButton).setClickingTogglesState(true);
    getButton(muteOutputButton).setClickingTogglesState(true);
    showHelpButtons();

    midiActivityMeter_ = std::make_unique<QDSignalMeterComponent>(250, QDSignalMeterComponent::pictureBar, 0.95, 0.5,
                                                                  QDFRange(0.0, 1.0), 0.9);
    // The meter gets a raw pointer to this panel, so the destructor takes the callback away again
    // before the panel's members are destroyed.
    midiActivityMeter_->setLevelCallback(&QDRenderMgrComponent::midiActivityLevel, this, 0, 0, 0);
    addAndMakeVisible(*midiActivityMeter_);

    recentPresetBox_ = std::make_unique<juce::ComboBox>();
    recentPresetBox_->addListener(this);
    addAndMakeVisible(*recentPresetBox_);

    // Posted rather than called, so the handler runs from the message loop after construction has
    // finished. It leads to lookAndFeelChanged, which gives the buttons their images.
    postCommandMessage(QDCommandIds::colorsChanged);
}

QDRenderMgrComponent::~QDRenderMgrComponent()
{
    // Comes first because it may still store the recent list and the working preset, which needs
    // both the combo box and a running engine. If audio was already turned off, nothing is saved a
    // second time.
    setAudioActive(false);
    midiActivityMeter_->setLevelCallback(nullptr, nullptr, 0, 0, 0);
    recentPresetBox_->removeListener(this);
    for (auto& button : buttons_)
        button->removeListener(this);
}

// Static because the meter takes a plain function pointer; the panel comes back through the user
// argument. With no panel or engine the level is zero.
double QDRenderMgrComponent::midiActivityLevel(void* user, int32_t, int32_t, int32_t, int32_t)
{
    auto* panel = static_cast<QDRenderMgrComponent*>(user);
    if (panel == nullptr || panel->engineDisplay_ == nullptr)
        return 0.0;
    // 25 bytes give 25 / 50 = 0.5, while 80 bytes give 1.6 and are cut to 1.2. The divisor is a
    // double, so a count below 50 does not round down to zero.
    return std::min(panel->engineDisplay_->takeMidiByteCount() / kMidiBytesFullScale, kMidiLevelCeiling);
}

// The working preset and the current file.

juce::File QDRenderMgrComponent::getWorkingPresetFile() const
{
    // An empty File is the answer for "no working preset": no settings, no folder, or a relative
    // folder, which juce::File does not accept as a path. Callers test for it before using the
    // result.
    if (settings_ == nullptr)
        return {};
    const juce::String folder = settings_->getSettingsDirectory();
    if (folder.isEmpty() || !juce::File::isAbsolutePath(folder))
        return {};
    return juce::File(folder).getChildFile(kWorkingPresetName);
}

bool QDRenderMgrComponent::isWorkingPreset(const juce::File& file) const
{
    // The test for an empty file is needed because getWorkingPresetFile also returns an empty File
    // when there is no folder; without it, having no current file would count as having the
    // working preset. An empty recent list also answers false, so the list must be filled before
    // this is asked.
    return file != juce::File() && !recentPresets_.empty() && file == getWorkingPresetFile();
}

bool QDRenderMgrComponent::currentIsWorkingPreset() const { return isWorkingPreset(currentPresetFile_); }

void QDRenderMgrComponent::saveWorkingPresetIfCurrent()
{
    // A working preset that failed to load still holds the user's last state, and while a preset is
    // being loaded, or before the engine has ever rendered (a start without an output device), the
    // engine does not hold the state that would be saved.
    if (engineDisplay_ == nullptr || !currentIsWorkingPreset() || workingPresetProtected_
        || engineDisplay_->isLoadingPreset() || !engineDisplay_->hasRenderedAudio())
        return;
    // Writes whatever the engine holds at this moment, so callers that switch presets must call
    // this before loading and before changing currentPresetFile_. Called after a load, it would
    // put the newly loaded preset into the working file. The result is ignored, so a failed write
    // here shows no warning.
    engineDisplay_->savePresetFile(currentPresetFile_);
}

// The file loads of this panel go through here so that the protection flag stays in step with the
// working preset. Callers update the current file and the selection themselves.
bool QDRenderMgrComponent::loadIntoEngine(const juce::File& file)
{
    if (engineDisplay_ == nullptr)
        return false;
    const bool loaded = engineDisplay_->loadPresetFile(file);
    // A working file that has content but was refused becomes protected, and automatic saves then
    // leave it alone. An empty file has nothing to lose and is not protected. Loading some other
    // file leaves the flag as it was.
    if (isWorkingPreset(file))
        workingPresetProtected_ = !loaded && file.getSize() > 0;
    return loaded;
}

// Sends no notification, so moving the box from code does not reach comboBoxChanged and start
// another load. Id 0 means no selection in a juce::ComboBox, which is why ids start at 1.
void QDRenderMgrComponent::selectBoxId(int id) { recentPresetBox_->setSelectedId(id, juce::dontSendNotification); }

juce::File QDRenderMgrComponent::chooserFolder() const
{
    const juce::String folder = settings_ != nullptr ? settings_->getString(kPresetFolderKey) : juce::String();
    return folder.isNotEmpty() && juce::File::isAbsolutePath(folder) ? juce::File(folder) : juce::File();
}

void QDRenderMgrComponent::rememberChooserFolder(const juce::File& chosen)
{
    // Stored as soon as a file is chosen, so the folder is remembered even when the save or load
    // that follows fails.
    if (settings_ != nullptr)
        settings_->setString(kPresetFolderKey, chosen.getParentDirectory().getFullPathName());
}

// Preset operations.

bool QDRenderMgrComponent::confirmDiscardChanges()
{
    if (engineDisplay_ == nullptr || engineDisplay_->isPresetClean())
        return true;
    // Only "Proceed" discards: a box closed without an answer keeps the edits.
    const int choice = QDPlatformServices::get().askChoice(
        "Unsaved changes", "If you continue, usaved patch changes will be lost.  Do you wish to continue?",
        {"Proceed", "Cancel"});
    return choice == 0;
}

// Without a current file this becomes a "save as". A failed write warns the user and leaves the
// protection flag unchanged.
void QDRenderMgrComponent::savePreset()
{
    if (currentPresetFile_ == juce::File()) {
        savePresetAs();
        return;
    }
    if (engineDisplay_ == nullptr)
        return;
    if (!engineDisplay_->savePresetFile(currentPresetFile_)) {
        warnPresetNotSaved(currentPresetFile_);
        return;
    }
    // The user's explicit save has replaced the content that was being protected, so automatic
    // saves may resume.
    if (currentIsWorkingPreset())
        workingPresetProtected_ = false;
}

void QDRenderMgrComponent::warnPresetNotSaved(const juce::File& file)
{
    QDPlatformServices::get().showWarning("Preset Save Failed",
                                          "Could not write the preset file " + file.getFullPathName()
                                              + ".  The file was left as it was.");
}

// Writes the engine to a chosen file and makes that file current. Cancelling the chooser leaves
// everything untouched.
void QDRenderMgrComponent::savePresetAs()
{
    juce::File chosen = QDPlatformServices::get().chooseFileToSave("Choose a destination for global preset file.",
                                                                   chooserFolder(), kPresetPattern);
    if (chosen == juce::File())
        return;
    rememberChooserFolder(chosen);
    // Has to happen while the working preset is still the current file; once currentPresetFile_
    // changes below, this call would do nothing and the working file would miss the latest state.
    saveWorkingPresetIfCurrent();
    // The extension is added only to a new name that has none. An existing file without an
    // extension keeps its name, so the file the user picked is the one written.
    if (!chosen.exists() && chosen.getFileExtension().isEmpty())
        chosen = chosen.withFileExtension(kPresetExtension);
    // A file that could not be written does not become current and does not join the list.
    if (engineDisplay_ == nullptr)
        return;
    if (!engineDisplay_->savePresetFile(chosen)) {
        warnPresetNotSaved(chosen);
        return;
    }
    if (isWorkingPreset(chosen))
        workingPresetProtected_ = false;
    currentPresetFile_ = chosen;
    addRecentPreset(chosen);
}

// Asks about unsaved changes before opening the chooser, so declining costs the user no file
// choice.
void QDRenderMgrComponent::loadPreset()
{
    if (!confirmDiscardChanges())
        return;
    const juce::File chosen =
        QDPlatformServices::get().chooseFileToOpen("Choose a Velmora preset file", chooserFolder(), kPresetPattern);
    if (chosen == juce::File())
        return;
    rememberChooserFolder(chosen);
    // Must precede the load, while the engine still holds the state that belongs to the working
    // preset.
    saveWorkingPresetIfCurrent();
    // A refused file changes neither the current file nor the list.
    if (!loadIntoEngine(chosen))
        return;
    addRecentPreset(chosen);
    currentPresetFile_ = chosen;
}

// Selects the file in the list, appending it first if it is new. It changes selectedIndex_ and the
// box but not currentPresetFile_, which the callers set.
void QDRenderMgrComponent::addRecentPreset(const juce::File& file)
{
    if (file == juce::File())
        return;
    auto found = std::find(recentPresets_.begin(), recentPresets_.end(), file);
    if (found == recentPresets_.end()) {
        recentPresets_.push_back(file);
        const juce::String name = file.getFileNameWithoutExtension();
        // The size after push_back is the new id: a third file has index 2 and id 3. A name that
        // is nothing but an extension is empty without it, and ComboBox items need text, so the
        // full file name is used then.
        recentPresetBox_->addItem(name.isNotEmpty() ? name : file.getFileName(),
                                  static_cast<int>(recentPresets_.size()));
        // Looked up afresh because push_back may reallocate the vector and invalidate the earlier
        // iterator.
        found = recentPresets_.end() - 1;
    }
    selectedIndex_ = static_cast<int>(found - recentPresets_.begin());
    selectBoxId(selectedIndex_ + 1);
}

// Reduces the list to the working preset alone and makes that current. Without a working preset
// location the list is left as it is.
void QDRenderMgrComponent::clearRecentPresets()
{
    const juce::File working = getWorkingPresetFile();
    if (working == juce::File())
        return;
    // Leaving another preset for the working preset replaces the renderers; when the working preset is
    // current already the engine keeps what it holds (reloading it would drop everything since it was
    // last saved), and an empty working preset has nothing to load.
    const bool reload = !currentIsWorkingPreset() && working.getSize() > 0;
    // Asked before anything is cleared, so cancelling keeps the list, the selection and the engine
    // intact.
    if (reload && !confirmDiscardChanges())
        return;
    recentPresets_.clear();
    recentPresetBox_->clear(juce::dontSendNotification);
    // The list is refilled before loadIntoEngine runs, because isWorkingPreset answers false for
    // an empty list and a refused load would then not protect the working file.
    recentPresets_.push_back(working);
    recentPresetBox_->addItem(working.getFileNameWithoutExtension(), 1);
    selectedIndex_ = 0;
    currentPresetFile_ = working;
    if (reload)
        loadIntoEngine(working);
    selectBoxId(1);
}

void QDRenderMgrComponent::saveRecentPresets()
{
    if (settings_ == nullptr)
        return;
    std::vector<std::string> paths;
    // An entry whose file was found missing is passed on as an empty string instead of being
    // skipped. Positions therefore stay aligned with the box, and the selected id minus one still
    // names the right entry.
    for (const juce::File& file : recentPresets_)
        paths.push_back(file == juce::File() ? std::string() : file.getFullPathName().toStdString());
    settings_->setString(kPresetsListKey, juce::String::fromUTF8(QDRecentPresetList::write(paths).c_str()));
    const std::string selection = QDRecentPresetList::writeSelection(paths, recentPresetBox_->getSelectedId() - 1);
    settings_->setString(kPresetSelectedKey, juce::String(selection));
}

// Rebuilds the list and the box from the settings without loading anything into the engine. False
// means something was not as stored: the working file was missing, the list was absent or
// unreadable, or an entry was dropped. The list is still usable then, and startUp ignores the
// result.
bool QDRenderMgrComponent::loadRecentPresets()
{
    recentPresetBox_->clear(juce::dontSendNotification);
    recentPresets_.clear();
    selectedIndex_ = -1;
    bool result = true;

    const juce::File working = getWorkingPresetFile();
    // The working preset takes index 0 and id 1 and is derived from the settings folder, not from
    // the stored list. A missing file is created empty, which startUp later recognises by its
    // size.
    if (working != juce::File()) {
        if (!working.existsAsFile()) {
            working.create();
            result = false;
        }
        currentPresetFile_ = working;
        recentPresets_.push_back(working);
        recentPresetBox_->addItem(working.getFileNameWithoutExtension(), 1);
    }
    if (settings_ == nullptr)
        return false;

    const juce::String text = settings_->getString(kPresetsListKey);
    std::vector<std::string> stored;
    // The text is handled as UTF-8 in both directions, so non-ASCII paths survive. The length is
    // capped because the reader takes a 32-bit count.
    const std::string utf8 = text.toStdString();
    if (text.isEmpty()
        || !QDRecentPresetList::read(utf8.data(), static_cast<int32_t>(std::min<size_t>(utf8.size(), INT32_MAX)),
                                     stored))
        result = false;
    // Starts at 1 because entry 0 is the working preset's place, filled above. Entries that are
    // empty, relative or no longer on disk are dropped, while a duplicate is skipped without
    // affecting the result.
    for (size_t i = 1; i < stored.size(); ++i) {
        const juce::String path = juce::String::fromUTF8(stored[i].c_str());
        if (path.isEmpty() || !juce::File::isAbsolutePath(path) || !juce::File(path).existsAsFile()) {
            result = false;
            continue;
        }
        const juce::File file(path);
        if (std::find(recentPresets_.begin(), recentPresets_.end(), file) != recentPresets_.end())
            continue;
        recentPresets_.push_back(file);
        recentPresetBox_->addItem(file.getFileNameWithoutExtension(), static_cast<int>(recentPresets_.size()));
    }

    // The stored position names an entry of the stored list; it is found again by its path, since
    // entries before it may have dropped out.
    const int32_t selection =
        QDRecentPresetList::readSelection(settings_->getString(kPresetSelectedKey).toStdString().c_str());
    if (selection == 0 && !recentPresets_.empty()) {
        selectBoxId(1);
    } else if (selection > 0 && static_cast<size_t>(selection) < stored.size()) {
        // With stored entries working, A, B, C and selection 3, a missing B leaves working, A, C.
        // The path of C is found at index 2, so id 3 is selected. If the selected file itself was
        // dropped, the box keeps no selection and startUp falls back to the working preset.
        const juce::String path = juce::String::fromUTF8(stored[static_cast<size_t>(selection)].c_str());
        for (size_t i = 1; i < recentPresets_.size(); ++i)
            if (recentPresets_[i].getFullPathName() == path)
                selectBoxId(static_cast<int>(i) + 1);
    }
    return result;
}

// Moves the selection and the current file to the first entry without touching the engine. Host
// state uses this: it has no file of its own and is treated as the content of the working preset.
void QDRenderMgrComponent::selectWorkingPreset()
{
    if (recentPresets_.empty())
        return;
    selectedIndex_ = 0;
    currentPresetFile_ = recentPresets_.front();
    selectBoxId(1);
}

bool QDRenderMgrComponent::restoreHostPreset(std::vector<uint8_t> preset)
{
    if (engineDisplay_ == nullptr || preset.empty())
        return false;
    // Before startup the bytes are only kept, and startUp loads them later. True here means
    // accepted, not yet loaded.
    if (!startedUp_) {
        hostPreset_ = std::move(preset);
        return true;
    }
    // Saves the old state before the host's bytes replace it. If they are refused, the current
    // file and selection stay as they were.
    saveWorkingPresetIfCurrent();
    if (!engineDisplay_->loadPresetBytes(preset.data(), static_cast<int64_t>(preset.size())))
        return false;
    hostPreset_ = std::move(preset);
    selectWorkingPreset();
    return true;
}

std::vector<uint8_t> QDRenderMgrComponent::getHostPreset()
{
    if (engineDisplay_ == nullptr)
        return {};
    // Until the engine holds the restored preset, the host keeps what it gave.
    const bool engineHoldsItsPreset =
        startedUp_ && !engineDisplay_->isLoadingPreset() && engineDisplay_->hasRenderedAudio();
    if (!hostPreset_.empty()) {
        if (!engineHoldsItsPreset)
            return hostPreset_;
        // From here on the engine is the source, so later calls return its present state,
        // including edits made since the restore.
        hostPreset_.clear();
    }
    // An instance that has not played yet has nothing of its own: it starts from the working preset.
    if (!engineHoldsItsPreset)
        return {};
    return engineDisplay_->savePresetBytes();
}

// Chooses the first state to load, in this order: host state, remembered preset, working preset,
// and finally a single new renderer. The list has to be read first because each of the file
// choices comes from it.
void QDRenderMgrComponent::startUp()
{
    if (engineDisplay_ == nullptr)
        return;
    loadRecentPresets();
    startedUp_ = true;
    // A host state given before the start takes the place of every remembered preset.
    if (!hostPreset_.empty()) {
        // This also moves the box to id 1. If the host's bytes are then refused, the selection
        // below is 0, so the working preset is tried and not the remembered one.
        selectWorkingPreset();
        if (engineDisplay_->loadPresetBytes(hostPreset_.data(), static_cast<int64_t>(hostPreset_.size())))
            return;
        hostPreset_.clear();
    }
    // A remembered preset other than the working one is loaded when it is still there.
    const int selected = recentPresetBox_->getSelectedId() - 1;
    // Index 0 is left to the working preset branch below, and an unselected box gives -1. A failed
    // load also falls through to that branch.
    if (selected > 0 && selected < static_cast<int>(recentPresets_.size())
        && loadIntoEngine(recentPresets_[static_cast<size_t>(selected)])) {
        selectedIndex_ = selected;
        currentPresetFile_ = recentPresets_[static_cast<size_t>(selected)];
        return;
    }
    // Otherwise the working preset, whenever it holds anything; an empty engine gets one renderer.
    if (!recentPresets_.empty()) {
        selectedIndex_ = 0;
        currentPresetFile_ = recentPresets_.front();
        selectBoxId(1);
        if (currentPresetFile_.getSize() > 0 && loadIntoEngine(currentPresetFile_))
            return;
    }
    // Reached when there is no list, when the working file is empty, or when it could not be
    // loaded.
    engineDisplay_->addRenderer();
}

// Switches to a list entry; comboBoxChanged has already checked that index is in range. The box
// shows the new entry by now, so a declined prompt or a refused file must move it back to
// selectedIndex_.
void QDRenderMgrComponent::selectEntry(int index)
{
    if (!confirmDiscardChanges()) {
        selectBoxId(selectedIndex_ + 1);
        return;
    }
    const juce::File file = recentPresets_[static_cast<size_t>(index)];
    if (file != juce::File() && file.existsAsFile()) {
        // currentPresetFile_ still names the preset being left, so this stores the working state
        // before the engine is overwritten.
        saveWorkingPresetIfCurrent();
        if (loadIntoEngine(file)) {
            selectedIndex_ = index;
            currentPresetFile_ = file;
        } else {
            selectBoxId(selectedIndex_ + 1);
        }
        return;
    }
    const int id = index + 1;
    recentPresetBox_->changeItemText(id, kInvalidEntryText);
    recentPresetBox_->setText(juce::String(kInvalidEntryText) + ")", juce::dontSendNotification);
    // The slot is blanked, not erased: erasing would shift the later entries and break the match
    // between index i and id i + 1.
    recentPresets_[static_cast<size_t>(index)] = juce::File();
    QDPlatformServices::get().showWarning("File not found",
                                          "The preset you just selected has moved or no longer exists");
    // Notifies asynchronously, so comboBoxChanged runs later and selects the first entry through
    // this same method. Until then selectedIndex_ and currentPresetFile_ still describe the old
    // preset.
    recentPresetBox_->setSelectedId(1, juce::sendNotificationAsync);
}

void QDRenderMgrComponent::setAudioActive(bool active)
{
    if (engineDisplay_ == nullptr)
        return;
    if (active) {
        engineDisplay_->setAudioActive(true);
        // Preset loading is left to startUp, which runs from the message loop after this call has
        // returned.
        postCommandMessage(QDCommandIds::startupInit);
        return;
    }
    // Once the engines are off the strips are gone: a second shutdown step (the program's own, then the
    // destructor's) must not save the engine without them.
    if (currentPresetFile_ != juce::File() && engineDisplay_->isAudioActive()) {
        // Both saves must come before the engine is switched off below, since the working preset
        // is written from the state the engine holds.
        saveRecentPresets();
        saveWorkingPresetIfCurrent();
    }
    engineDisplay_->setAudioActive(false);
}

// Mapping modes and help.

void QDRenderMgrComponent::setMappingMode(int mode)
{
    if (engineDisplay_ != nullptr)
        engineDisplay_->setMidiMappingMode(mode);
    // Mode 0 is off, 1 maps controllers and 2 maps keys, as the click handler passes them. The
    // stop button lies over the two map buttons, so it is shown only while they are hidden.
    getButton(mapMidiCcButton).setVisible(mode == 0);
    getButton(mapMidiKeysButton).setVisible(mode == 0);
    getButton(stopMidiMapButton).setVisible(mode != 0);
}

void QDRenderMgrComponent::showHelpButtons()
{
    // Reads the stored setting each time, so the toggle command changes nothing by itself; the
    // setting has to be changed before the command arrives.
    const bool show = settings_ != nullptr && settings_->getBool(kShowHelpKey);
    getButton(rendererHelpButton).setVisible(show);
    getButton(presetHelpButton).setVisible(show);
}

// Component.

void QDRenderMgrComponent::handleCommandMessage(int commandId)
{
    switch (commandId) {
    case QDCommandIds::colorsChanged:
        lookAndFeelChanged();
        break;
    case QDCommandIds::toggleContextHelp:
        showHelpButtons();
        break;
    case QDCommandIds::startupInit:
        startUp();
        break;
    default:
        break;
    }
}

void QDRenderMgrComponent::buttonClicked(juce::Button* button)
{
    const auto found = std::find_if(buttons_.begin(), buttons_.end(),
                                    [button](const auto& candidate) { return candidate.get() == button; });
    if (found == buttons_.end())
        return;
    switch (static_cast<int>(found - buttons_.begin())) {
    case loadPresetButton:
        // The current state is written before another preset is chosen. A failed or skipped save
        // does not stop the load, but loadPreset still asks if the engine reports unsaved changes.
        if (currentPresetFile_ == juce::File())
            savePresetAs();
        else if (currentIsWorkingPreset())
            saveWorkingPresetIfCurrent();
        else
            savePreset();
        loadPreset();
        break;
    case savePresetButton:
        savePreset();
        break;
    case savePresetAsButton:
        savePresetAs();
        break;
    case addRendererButton:
        if (engineDisplay_ != nullptr)
            engineDisplay_->addRenderer();
        break;
    case muteInputButton:
        if (engineDisplay_ != nullptr) {
            // The state is read back after the change, so the button shows what the engine reports
            // and not what the click assumed.
            engineDisplay_->setEngineInputMuted(!engineDisplay_->isEngineInputMuted());
            button->setToggleState(engineDisplay_->isEngineInputMuted(), juce::dontSendNotification);
        }
        break;
    case muteOutputButton:
        if (engineDisplay_ != nullptr) {
            engineDisplay_->setEngineOutputMuted(!engineDisplay_->isEngineOutputMuted());
            button->setToggleState(engineDisplay_->isEngineOutputMuted(), juce::dontSendNotification);
        }
        break;
    case stopAllButton:
        if (engineDisplay_ != nullptr)
            engineDisplay_->stopAllSounds();
        break;
    case resetAllButton:
        if (engineDisplay_ != nullptr)
            engineDisplay_->resetEngine();
        break;
    case mapMidiCcButton:
        setMappingMode(1);
        break;
    case mapMidiKeysButton:
        setMappingMode(2);
        break;
    case stopMidiMapButton:
        setMappingMode(0);
        break;
    case clearRecentButton:
        clearRecentPresets();
        break;
    case rendererHelpButton:
        QDInterfaceLibGlobals::getInstance()->showHelpPage(kRendererHelpKey);
        break;
    case presetHelpButton:
        QDInterfaceLibGlobals::getInstance()->showHelpPage(kPresetHelpKey);
        break;
    default:
        break;
    }
}

void QDRenderMgrComponent::comboBoxChanged(juce::ComboBox* box)
{
    if (box != recentPresetBox_.get())
        return;
    // Converts the box id to a list index. An unselected box has id 0 and gives -1, which is
    // ignored.
    const int index = box->getSelectedId() - 1;
    if (index < 0 || index >= static_cast<int>(recentPresets_.size()))
        return;
    selectEntry(index);
}

void QDRenderMgrComponent::resized()
{
    const int w = getWidth();
    // The left group has fixed positions, while the preset group follows the middle of the panel.
    // At a width of 600 the middle is 300, so the three file buttons start at 303, 333 and 363,
    // each 29 wide with a gap of one pixel.
    const int h2 = w / 2;
    getButton(loadPresetButton).setBounds(h2 + 3, 2, kButtonSize, kButtonSize);
    getButton(savePresetButton).setBounds(h2 + 33, 2, kButtonSize, kButtonSize);
    getButton(savePresetAsButton).setBounds(h2 + 63, 2, kButtonSize, kButtonSize);
    getButton(addRendererButton).setBounds(3, 3, kButtonSize, kButtonSize);
    getButton(muteInputButton).setBounds(39, 34, kButtonSize, kButtonSize);
    getButton(muteOutputButton).setBounds(68, 34, kButtonSize, kButtonSize);
    getButton(stopAllButton).setBounds(97, 34, kButtonSize, kButtonSize);
    getButton(resetAllButton).setBounds(127, 34, kButtonSize, kButtonSize);
    getButton(mapMidiCcButton).setBounds(207, 34, kButtonSize, kButtonSize);
    getButton(mapMidiKeysButton).setBounds(237, 34, kButtonSize, kButtonSize);
    getButton(stopMidiMapButton).setBounds(207, 34, 60, kButtonSize);
    getButton(rendererHelpButton).setBounds(h2 - 24, 2, kHelpButtonSize, kHelpButtonSize);
    getButton(presetHelpButton).setBounds(w - 24, 2, kHelpButtonSize, kHelpButtonSize);
    midiActivityMeter_->setBounds(199, 36, 6, 26);
    // At a width of 600 the box runs from 353 to 568 and the clear button from 570 to 591, so the
    // pair stays inside the right edge as the panel is resized.
    recentPresetBox_->setBounds(h2 + 53, 37, h2 - 85, 21);
    const juce::Rectangle<int> box = recentPresetBox_->getBounds();
    getButton(clearRecentButton).setBounds(box.getRight() + 2, box.getY(), kClearButtonSize, kClearButtonSize);
}

void QDRenderMgrComponent::lookAndFeelChanged()
{
    const juce::Colour button = findColour(QDLookAndFeel::buttonColorId);
    const juce::Colour first = button.contrasting(0.8f);
    QDInterfaceLibGlobals* globals = QDInterfaceLibGlobals::getInstance();
    // Recolours an image to suit the current button colour. An invalid image is returned as it is
    // and never reaches tintImage.
    const auto tinted = [&](int index) {
        const juce::Image image = globals->getImage(index);
        return image.isValid() ? QDLookAndFeel::tintImage(image, first, button) : image;
    };
    for (int i = 0; i < buttonCount; ++i) {
        const juce::Image normal = tinted(kButtons[i].image);
        // ImageButton draws the "down" image both while pressed and while toggled on, so the mute
        // buttons get their second picture here and the others reuse the normal one.
        const juce::Image down = kButtons[i].toggledImage >= 0 ? tinted(kButtons[i].toggledImage) : normal;
        // The first flag keeps the button from resizing itself to the image, so the bounds set in
        // resized remain in force; the other two scale the image while preserving its proportions.
        getButton(i).setImages(false, true, true, normal, 1.0f, juce::Colours::transparentBlack, normal, 1.0f,
                               juce::Colours::white.withAlpha(0.15f), down, 1.0f, juce::Colours::black.withAlpha(0.2f));
    }
    recentPresetBox_->setColour(juce::ComboBox::backgroundColourId,
                                findColour(QDLookAndFeel::patchEditorBackgroundColorId));
    recentPresetBox_->setColour(juce::ComboBox::textColourId, findColour(QDLookAndFeel::patchEditorForegroundColorId));
    recentPresetBox_->setColour(juce::ComboBox::buttonColourId, button);
    recentPresetBox_->setColour(juce::ComboBox::arrowColourId, button.contrasting(0.4f));
    repaint();
}

void QDRenderMgrComponent::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const juce::Colour background = findColour(QDLookAndFeel::panelBackgroundUpperColorId);
    const juce::Colour edge = findColour(QDLookAndFeel::highlightEdgeColorId);
    // Both halves are drawn the same way. At a width of 600 they cover 0 to 296 and 300 to 596,
    // leaving four pixels between them and at the right edge.
    for (const int x : {0, w / 2}) {
        const juce::Rectangle<float> half(static_cast<float>(x), 0.0f, static_cast<float>(w / 2 - kHalfGap),
                                          static_cast<float>(h));
        g.setGradientFill(juce::ColourGradient(background.brighter(0.15f), half.getX(), half.getY(),
                                               background.darker(0.25f), half.getX(), half.getBottom(), false));
        g.fillRoundedRectangle(half, kHalfCorner);
        g.setColour(background);
        // Covers all but a three-pixel rim of the gradient, which gives the panel its raised
        // border.
        g.fillRoundedRectangle(half.reduced(3.0f), kInnerCorner);
        juce::Path border;
        // Inset by half the line width so that the one-pixel stroke falls inside the panel area
        // and is not clipped.
        border.addRoundedRectangle(half.reduced(0.5f), kHalfCorner);
        g.setColour(edge);
        g.strokePath(border, juce::PathStrokeType(1.0f));
    }

    const auto drawText = [&g](const juce::String& text, int x, int y, int width, int height) {
        g.drawFittedText(text, x, y, width, height, juce::Justification::centredLeft, 1);
    };
    g.setColour(kTitleColour);
    // The titles start from the buttons' right edges and so follow changes made in resized.
    drawText("MOD SYNTH CONTROL", getButton(addRendererButton).getRight() + 2, 3, 170, 27);
    drawText("PRESETS", getButton(savePresetAsButton).getRight() + 2, 3, 170, 27);

    const juce::Colour outline = background.contrasting(0.5f);
    g.setColour(outline);
    // Unlike the titles, these frames have fixed coordinates around the audio buttons and the MIDI
    // group. Moving those controls in resized means changing these numbers as well.
    g.drawRoundedRectangle(37.0f, 33.0f, 120.0f, 31.0f, kGroupCorner, 1.0f);
    g.drawRoundedRectangle(189.0f, 33.0f, 80.0f, 31.0f, kGroupCorner, 1.0f);
    drawText("Audio", 4, 36, 35, 24);
    drawText("Midi", 163, 36, 35, 24);
    drawText("Loaded:", w / 2 + 4, 36, 60, 24);
}

} // namespace quendra
