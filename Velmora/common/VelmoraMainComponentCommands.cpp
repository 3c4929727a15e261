// The main component's application commands (names, descriptions, keys, what they do) and its menus,
// which are built anew each time one opens so that they follow the current state.
#include "VelmoraMainComponent.h"

#include "QDCommandIds.h"
#include "QDRenderEngine.h"
#include "QDRenderEngineDisplayComponent.h"
#include "QDRenderMgrComponent.h"
#include "VelmoraAboutBox.h"
#include "VelmoraColorScheme.h"
#include "VelmoraWindowArranger.h"

namespace quendra {

namespace {

// A command as the menus and the key mappings show it. Commands with two forms show the second
// ("Hide ...") while the thing they switch is shown; the others leave those texts null.
struct CommandText {
    // The id ties a row to its case in perform() and to its menu items.
    int id;
    const char* shortName;
    const char* description;
    // Null means the command has one form only; getCommandInfo() then shows the first texts
    // whatever the state.
    const char* shownShortName;
    const char* shownDescription;
    // The letter pressed with Ctrl, 0 for none.
    char key;
};

// The one list behind getAllCommands(), getCommandInfo() and perform(). A new command needs a row
// here and a case in perform(), plus a menu item if it is to be seen in a menu. Without the row it
// is not registered, and perform() turns it down before reaching the switch. Each id should stand
// here once, as the search stops at the first match.
constexpr CommandText kCommands[] = {
    {QDCommandIds::audioSettings, "Audio settings...", "Adjust audio/midi device settings", nullptr, nullptr, 0},
    {QDCommandIds::resetEngine, "Reset", "Resets engine and all components to initial state", nullptr, nullptr, 'x'},
    {QDCommandIds::allOff, "All Off", "Immediately stops all sounds", nullptr, nullptr, 'k'},
    {QDCommandIds::startAudioCapture, "Start audio capture...", "Begin audio capture to a new WAVE file", nullptr,
     nullptr, 'r'},
    {QDCommandIds::appendAudioCapture, "Append audio capture", "Continue audio capture to last specified WAVE file",
     nullptr, nullptr, 0},
    {QDCommandIds::stopAudioCapture, "Stop audio capture...", "Turn audio capture off", nullptr, nullptr, '.'},
    {QDCommandIds::mapMidiCcInput, "Map MIDI CC Input...", "Map midi controllers to UI elements", nullptr, nullptr, 0},
    {QDCommandIds::mapMidiKeyInput, "Map MIDI Key Input...", "Map midi controllers to UI elements", nullptr, nullptr,
     0},
    {QDCommandIds::stopMidiInputMapping, "Stop Midi Input Mapping", "Stop Midi controller to UI elements mapping",
     nullptr, nullptr, 0},
    {QDCommandIds::editColorMap, "Color Map...", "Customize user interface colors", nullptr, nullptr, 0},
    {QDCommandIds::loadColorMap, "Load Color Map...", "Load user interface colors from file", nullptr, nullptr, 0},
    {QDCommandIds::saveColorMap, "Save Color Map...", "Save user interface colors to file", nullptr, nullptr, 0},
    {QDCommandIds::brandColors, "Brand Colors", "Reset interface colors to Quendra default", nullptr, nullptr, 'd'},
    {QDCommandIds::randomColors, "Randomize Colors", "Randomize user interface colors", nullptr, nullptr, 0},
    {QDCommandIds::showAbout, "About...", "", nullptr, nullptr, 0},
    {QDCommandIds::toggleContextHelp, "Show Context Help Buttons", "Makes context help buttons visible",
     "Hide Context Help Buttons", "Makes context help buttons invisible", 0},
    {QDCommandIds::openUserGuide, "Open User Guide...", "Open help documentation in default browser", nullptr, nullptr,
     0},
    {QDCommandIds::openWebSite, "Quendra on the Web...", "Open Quendra web site in default browser", nullptr, nullptr,
     0},
    {QDCommandIds::newRenderer, "New Renderer", "Creates a new independent renderer for quendra patches", nullptr,
     nullptr, 'n'},
    {QDCommandIds::newPopulation, "New Population", "Creates a new empty population of genotypes", nullptr, nullptr,
     'p'},
    {QDCommandIds::loadPopulation, "Load Population...", "Builds a population from a persistent population file",
     nullptr, nullptr, 0},
    {QDCommandIds::loadPatch, "Load Patch...", "Invokes file dialog to load patch from file to new renderer.", nullptr,
     nullptr, 'l'},
    {QDCommandIds::loadPreset, "Load Preset...", "Invokes file dialog to load global preset from file.", nullptr,
     nullptr, 0},
    {QDCommandIds::savePreset, "Save Preset...", "Saves renderer preset to current file.", nullptr, nullptr, 's'},
    {QDCommandIds::savePresetAs, "Save Preset As...", "Invokes file dialog to save renderer preset to file.", nullptr,
     nullptr, 0},
    {QDCommandIds::toggleBankManager, "Show Bank Manager", "Show Bank Manager Panel", "Hide Bank Manager",
     "Hide Bank Manager Panel", 0},
    {QDCommandIds::toggleKeyboardInfoPanel, "Show Keyboard Info Panel", "Show Keyboard Info Panel",
     "Hide Keyboard Info Panel", "Hide Keyboard Info Panel", 0},
    {QDCommandIds::tileAllWindows, "Tile all windows", "Tile all open Velmora windows to fill screen", nullptr, nullptr,
     0},
    {QDCommandIds::stackAllWindows, "Stack all windows", "Stack all open Velmora windows over main screen", nullptr,
     nullptr, 0},
};

// Returns null for an id this component does not handle, such as the application's quit command.
const CommandText* findCommand(int id)
{
    for (const CommandText& command : kCommands)
        if (command.id == id)
            return &command;
    return nullptr;
}

} // namespace

juce::ApplicationCommandTarget* VelmoraMainComponent::getNextCommandTarget()
{
    // Passes commands this component does not list up to the nearest parent that is a command
    // target, for example the window; null ends the chain here.
    return findFirstTargetParentComponent();
}

// Called by the command manager during registration in the constructor, so it may use nothing but
// the table.
void VelmoraMainComponent::getAllCommands(juce::Array<juce::CommandID>& commands)
{
    for (const CommandText& command : kCommands)
        commands.add(command.id);
}

// Called at registration and again whenever JUCE wants the current state of a command, for
// instance when a menu item is added. It must therefore work while parts of the component do not
// exist yet.
void VelmoraMainComponent::getCommandInfo(juce::CommandID id, juce::ApplicationCommandInfo& info)
{
    const CommandText* command = findCommand(id);
    // The info is left as it came for an id that is not in the table.
    if (command == nullptr)
        return;
    bool shown = false;
    if (id == QDCommandIds::toggleContextHelp)
        shown = settings_ != nullptr && settings_->getBool(kShowHelpButtonsKey);
    else if (id == QDCommandIds::toggleBankManager)
        shown = isBankManagerShown();
    else if (id == QDCommandIds::toggleKeyboardInfoPanel)
        shown = isFooterShown();
    // Both conditions are needed: with the bank manager shown its item reads "Hide Bank Manager",
    // while a command with one form keeps its first text and passes no null text on.
    const bool second = shown && command->shownShortName != nullptr;
    info.setInfo(second ? command->shownShortName : command->shortName,
                 second ? command->shownDescription : command->description, "General", 0);
    // JUCE may pass in a copy of the registered info that already holds the key, so it is added
    // only to an empty list; otherwise the key would be entered twice. The command modifier is
    // Ctrl on Windows and Linux and the Command key on macOS.
    if (command->key != 0 && info.defaultKeypresses.isEmpty())
        info.addDefaultKeypress(command->key, juce::ModifierKeys::commandModifier);
}

// The result tells JUCE whether the command was carried out. True means that it was passed on, not
// that it succeeded: a file dialog closed by the user still counts as done.
bool VelmoraMainComponent::perform(const InvocationInfo& info)
{
    // The second test covers the time before the engine panel is made and after it is deleted, as
    // many cases below use it unchecked.
    if (findCommand(info.commandID) == nullptr || engineDisplay_ == nullptr)
        return false;
    // Null in the plug-in form, so each case that uses the devices has to check it.
    VelmoraAudioDevices* devices = devices_.get();
    switch (info.commandID) {
    case QDCommandIds::loadPatch:
        engineDisplay_->addRendererFromPatchFile();
        return true;
    case QDCommandIds::resetEngine:
        // The devices' streams call into the engine panel, so with devices the reset goes through
        // them; in the plug-in form the engine is reset directly.
        if (devices != nullptr)
            devices->resetEngine();
        else
            engineDisplay_->getRenderEngine().reset();
        return true;
    case QDCommandIds::audioSettings:
        // In the plug-in form this does nothing and still counts as handled, unlike the capture
        // commands below, which return false there.
        if (devices != nullptr)
            devices->showAudioSettingsDialog();
        return true;
    case QDCommandIds::startAudioCapture:
        // The menu offers capture only in the standalone form, but the keys for starting and
        // stopping are registered in both, so the command can still arrive here without devices.
        if (devices == nullptr)
            return false;
        devices->startAudioCapture();
        return true;
    case QDCommandIds::appendAudioCapture:
        if (devices == nullptr)
            return false;
        devices->appendAudioCapture();
        return true;
    case QDCommandIds::stopAudioCapture:
        if (devices == nullptr)
            return false;
        devices->stopAudioCapture();
        return true;
    case QDCommandIds::mapMidiCcInput:
        // The modes are 1 for controllers, 2 for keys and 0 for off. The Audio menu tests for a
        // mode other than 0 to decide whether to offer the stop item.
        engineDisplay_->setMidiMappingMode(1);
        return true;
    case QDCommandIds::mapMidiKeyInput:
        engineDisplay_->setMidiMappingMode(2);
        return true;
    case QDCommandIds::stopMidiInputMapping:
        engineDisplay_->setMidiMappingMode(0);
        return true;
    case QDCommandIds::showAbout:
        showAbout();
        return true;
    case QDCommandIds::openWebSite:
        openWebSite();
        return true;
    case QDCommandIds::tileAllWindows:
        VelmoraWindowArranger::tileAllWindows(*this);
        return true;
    case QDCommandIds::stackAllWindows:
        VelmoraWindowArranger::stackAllWindows();
        return true;
    case QDCommandIds::toggleContextHelp:
        toggleContextHelp();
        return true;
    case QDCommandIds::newPopulation:
        engineDisplay_->newPopulation();
        return true;
    case QDCommandIds::loadPopulation:
        engineDisplay_->loadPopulation();
        return true;
    case QDCommandIds::newRenderer:
        engineDisplay_->addRenderer();
        return true;
    case QDCommandIds::loadPreset:
        presetPanel_->loadPreset();
        return true;
    case QDCommandIds::savePresetAs:
        presetPanel_->savePresetAs();
        return true;
    case QDCommandIds::savePreset:
        presetPanel_->savePreset();
        return true;
    case QDCommandIds::allOff:
        // Goes straight to the render engine in both forms, without the devices.
        engineDisplay_->getRenderEngine().stopAllRenderers();
        return true;
    case QDCommandIds::openUserGuide:
        openUserGuide();
        return true;
    case QDCommandIds::editColorMap:
        colorScheme_->showColorDialog();
        return true;
    case QDCommandIds::saveColorMap:
        colorScheme_->saveColorMap();
        return true;
    case QDCommandIds::loadColorMap:
        colorScheme_->loadColorMap();
        return true;
    case QDCommandIds::brandColors:
        colorScheme_->applyBrandColors();
        return true;
    case QDCommandIds::randomColors:
        colorScheme_->applyRandomColors();
        return true;
    case QDCommandIds::toggleBankManager:
        // Calls this component's own method and not the layout's, because the panels have to be
        // placed again after the switch.
        toggleBankManager();
        return true;
    case QDCommandIds::toggleKeyboardInfoPanel:
        toggleKeyboardInfoPanel();
        return true;
    // Reached only if a row of the table has no case above.
    default:
        return false;
    }
}

juce::StringArray VelmoraMainComponent::getMenuBarNames()
{
    // The position of a name is the index getMenuForIndex() receives, so the two must change
    // together. "Window" takes index 4 and moves "Help" from 4 to 5.
    if (isStandalone())
        return {"File", "Evolver", "Audio", "View", "Window", "Help"};
    return {"File", "Evolver", "Audio", "View", "Help"};
}

juce::PopupMenu VelmoraMainComponent::getMenuForIndex(int index, const juce::String&)
{
    juce::ApplicationCommandManager* commands = commandManager_.get();
    // addCommandItem() asks the command's target for its info again, so the "Show" and "Hide"
    // texts match the state at the moment the menu opens.
    juce::PopupMenu menu;
    const bool standalone = isStandalone();
    // The standalone form has a "Window" menu before "Help".
    const int helpIndex = standalone ? 5 : 4;
    if (index == 0) {
        // The ids are written out because the order of the menu differs from that of the table.
        for (int id : {QDCommandIds::loadPatch, QDCommandIds::loadPreset, QDCommandIds::savePreset,
                       QDCommandIds::savePresetAs, QDCommandIds::newRenderer})
            menu.addCommandItem(commands, id);
        // Quit belongs to the application, whose commands the constructor registers only if there
        // is a JUCEApplication. Without it both the item and its separator are left out.
        if (commands->getCommandForID(juce::StandardApplicationCommandIDs::quit) != nullptr) {
            menu.addSeparator();
            menu.addCommandItem(commands, juce::StandardApplicationCommandIDs::quit);
        }
    } else if (index == 1) {
        menu.addCommandItem(commands, QDCommandIds::loadPopulation);
        menu.addCommandItem(commands, QDCommandIds::newPopulation);
    } else if (index == 2) {
        if (standalone) {
            menu.addCommandItem(commands, QDCommandIds::audioSettings);
            menu.addCommandItem(commands, QDCommandIds::resetEngine);
            menu.addCommandItem(commands, QDCommandIds::allOff);
            menu.addSeparator();
            // devices_ needs no check here, as standalone means exactly that it is not null. A
            // running capture offers only the stop item, an idle one only the two ways to begin.
            if (devices_->isCapturing()) {
                menu.addCommandItem(commands, QDCommandIds::stopAudioCapture);
            } else {
                menu.addCommandItem(commands, QDCommandIds::startAudioCapture);
                menu.addCommandItem(commands, QDCommandIds::appendAudioCapture);
            }
        } else {
            menu.addCommandItem(commands, QDCommandIds::resetEngine);
            menu.addCommandItem(commands, QDCommandIds::allOff);
        }
        // Applies to both forms: without strips in the engine panel the mapping items are left
        // out, together with their separator.
        if (engineDisplay_ != nullptr && engineDisplay_->hasStrips()) {
            menu.addSeparator();
            if (engineDisplay_->getMidiMappingMode() != 0) {
                menu.addCommandItem(commands, QDCommandIds::stopMidiInputMapping);
            } else {
                menu.addCommandItem(commands, QDCommandIds::mapMidiCcInput);
                menu.addCommandItem(commands, QDCommandIds::mapMidiKeyInput);
            }
        }
    } else if (index == 3) {
        // A submenu of its own, added even though the color commands can also be reached by key or
        // from code.
        juce::PopupMenu colors;
        for (int id : {QDCommandIds::editColorMap, QDCommandIds::loadColorMap, QDCommandIds::saveColorMap,
                       QDCommandIds::randomColors, QDCommandIds::brandColors})
            colors.addCommandItem(commands, id);
        menu.addSubMenu("Color...", colors);
        if (standalone) {
            menu.addSeparator();
            // Only the standalone form shows this item; the command itself stays registered and
            // works in both forms.
            menu.addCommandItem(commands, QDCommandIds::toggleBankManager);
        }
        menu.addCommandItem(commands, QDCommandIds::toggleKeyboardInfoPanel);
    } else if (index == 4 && standalone) {
        // Index 4 is "Window" only in the standalone form. In the plug-in form the same index
        // fails that test and goes on to the help branch, where helpIndex is 4.
        menu.addCommandItem(commands, QDCommandIds::tileAllWindows);
        menu.addCommandItem(commands, QDCommandIds::stackAllWindows);
    } else if (index == helpIndex) {
        menu.addCommandItem(commands, QDCommandIds::toggleContextHelp);
        menu.addCommandItem(commands, QDCommandIds::openUserGuide);
        menu.addSeparator();
        menu.addCommandItem(commands, QDCommandIds::openWebSite);
        menu.addCommandItem(commands, QDCommandIds::showAbout);
    }
    // An index that matches no branch gives an empty menu.
    return menu;
}

void VelmoraMainComponent::showAbout() { VelmoraAboutBox::showAbout(*this); }

} // namespace quendra
