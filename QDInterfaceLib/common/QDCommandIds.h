// The one id space of the interface: application command ids of the main component's command manager
// and command messages that components post to each other (Component::postCommandMessage), delivered
// later on the message thread. A receiver acts on the ids it knows and ignores the others.
#pragma once

namespace quendra {

namespace QDCommandIds {

enum : int {
    loadPatch = 0x4000,
    resetEngine = 0x4003,
    audioSettings = 0x4008,
    mapMidiCcInput = 0x4009,
    mapMidiKeyInput = 0x400A,
    stopMidiInputMapping = 0x400B,
    showAbout = 0x400C,
    openWebSite = 0x400D,
    patchChanged = 0x4011,
    patchViewChanged = 0x4015,
    controlValuesChanged = 0x4016,
    relayout = 0x4017,
    windowLimitsChanged = 0x4018,
    repaintView = 0x4019,
    showLoadResult = 0x401A,
    populationChanged = 0x401B,
    offspringBred = 0x401C,
    breedingFinished = 0x401D,
    windowClosing = 0x4022,
    contentWindowClosing = 0x4023,
    populationInfoChanged = 0x4024,
    voiceActivityChanged = 0x4025,
    colorsChanged = 0x4026,
    applyStoredAppValues = 0x4027,
    lockStateChanged = 0x4028,
    tileAllWindows = 0x4029,
    stackAllWindows = 0x402A,
    toggleContextHelp = 0x402B,
    relayoutPanels = 0x402C,
    auditionRendererUnavailable = 0x402D,
    startupInit = 0x402E,
    newPopulation = 0x4030,
    loadPopulation = 0x4031,
    newRenderer = 0x4032,
    loadPreset = 0x4033,
    savePresetAs = 0x4034,
    savePreset = 0x4035,
    allOff = 0x4037,
    startAudioCapture = 0x4038,
    appendAudioCapture = 0x4039,
    stopAudioCapture = 0x403A,
    renderersChanged = 0x403B,
    openUserGuide = 0x403C,
    editColorMap = 0x403D,
    saveColorMap = 0x403E,
    loadColorMap = 0x403F,
    brandColors = 0x4040,
    randomColors = 0x4041,
    windowActiveChanged = 0x4042,
    toggleBankManager = 0x4043,
    toggleKeyboardInfoPanel = 0x4044,
};

// The ids the main component lists as application commands (menus and key bindings), in value order.
inline constexpr int kApplicationCommands[] = {
    loadPatch,
    resetEngine,
    audioSettings,
    mapMidiCcInput,
    mapMidiKeyInput,
    stopMidiInputMapping,
    showAbout,
    openWebSite,
    tileAllWindows,
    stackAllWindows,
    toggleContextHelp,
    newPopulation,
    loadPopulation,
    newRenderer,
    loadPreset,
    savePresetAs,
    savePreset,
    allOff,
    startAudioCapture,
    appendAudioCapture,
    stopAudioCapture,
    openUserGuide,
    editColorMap,
    saveColorMap,
    loadColorMap,
    brandColors,
    randomColors,
    toggleBankManager,
    toggleKeyboardInfoPanel,
};

// The capture commands: listed by the plug-ins too, but performed only by the standalone program.
inline constexpr bool isCaptureCommand(int id)
{
    return id == startAudioCapture || id == appendAudioCapture || id == stopAudioCapture;
}

} // namespace QDCommandIds

} // namespace quendra
