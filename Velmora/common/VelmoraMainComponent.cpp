/*
 * Builds the shell of panels around the render engine panel, restores and stores its settings, and
 * passes host and device calls on to that panel. Construction settles the settings store first,
 * then makes the panels and the layout, and posts two messages to itself: one applies the stored
 * layout, the next runs the start-up step. resized() places the panels from the engine panel's
 * preferred size. The panels hold plain pointers and references to shared parts such as the store,
 * so the destructor takes them down in a fixed order. A process-wide list of instances decides
 * whose store the interface globals point to.
 */
#include "VelmoraMainComponent.h"

#include "QDBankMgrComponent.h"
#include "QDCommandIds.h"
#include "QDException.h"
#include "QDInterfaceLibGlobals.h"
#include "QDLookAndFeel.h"
#include "QDParameterManager.h"
#include "QDPlatformServices.h"
#include "QDRenderEngine.h"
#include "QDRenderEngineDisplayComponent.h"
#include "QDRenderMgrComponent.h"
#include "QDStartupKeyChecker.h"
#include "QDTitleStripComponent.h"
#include "VelmoraArtwork.h"
#include "VelmoraBankScan.h"
#include "VelmoraColorScheme.h"
#include "VelmoraFooter.h"
#include "VelmoraShellLayout.h"

#include <algorithm>
#include <exception>
#include <vector>

namespace quendra {

namespace {

// The main components alive in this process, oldest first (message thread only).
std::vector<VelmoraMainComponent*>& liveInstances()
{
    // Local to the function, so it is built on the first call, whatever the order in which other
    // static objects are built.
    static std::vector<VelmoraMainComponent*> instances;
    return instances;
}

// The look and feel all main components of the process share; it lives while one of them holds it.
std::shared_ptr<QDLookAndFeel> sharedLookAndFeel()
{
    // Weak, because a shared_ptr here would itself be a holder: the look and feel would stay until
    // the process ends, and use_count() in the destructor would stay above 1.
    static std::weak_ptr<QDLookAndFeel> shared;
    std::shared_ptr<QDLookAndFeel> lookAndFeel = shared.lock();
    if (lookAndFeel == nullptr) {
        lookAndFeel = std::make_shared<QDLookAndFeel>();
        shared = lookAndFeel;
    }
    return lookAndFeel;
}

// The bank classes ask and tell through the desktop services, like every other panel.
bool askThroughServices(void*, const char* title, const char* message)
{
    return QDPlatformServices::get().askYesNo(juce::String::fromUTF8(title), juce::String::fromUTF8(message));
}

void tellThroughServices(void*, const char* title, const char* message)
{
    QDPlatformServices::get().showWarning(juce::String::fromUTF8(title), juce::String::fromUTF8(message));
}

// Collects the failures of a run of bank loads, to report them in one box afterwards.
void collectFailure(void* user, const char*, const char* message)
{
    // The user pointer must be the StringArray put into QDBankPrompts::user, and that array must
    // outlive the prompts it is installed with. The title is dropped.
    static_cast<juce::StringArray*>(user)->add(juce::String::fromUTF8(message));
}

// Used at construction and again after a bank scan has put its own prompts in place. The user
// pointer is left alone, since both functions ignore it.
QDBankPrompts servicePrompts()
{
    QDBankPrompts prompts;
    prompts.askFunction = askThroughServices;
    prompts.tellFunction = tellThroughServices;
    return prompts;
}

// At most this many failed files are named in the summary box.
constexpr int kListedScanFailures = 8;

} // namespace

// Delegates with default options, so the whole start-up order stands in one constructor.
VelmoraMainComponent::VelmoraMainComponent(VelmoraAudioDevices::Factory devices)
    : VelmoraMainComponent(std::move(devices), Options())
{}

// The parts made here are handed to later ones as plain pointers or references (the store to
// nearly every panel, the bank file manager to two of them), so a new part belongs after those it
// takes and must go before them in the destructor.
VelmoraMainComponent::VelmoraMainComponent(VelmoraAudioDevices::Factory devices, const Options& options)
    : options_(options),
      settings_(std::make_unique<QDAppPersistentProps>(kSettingsName, kSettingsName)),
      lookAndFeel_(sharedLookAndFeel())
{
    setName("Renderer");
    // A plug-in is created on its host's thread, perhaps in a scanner without a display: its store opens
    // no box, the editor shows the store's warning once it is opened.
    if (!devices)
        settings_->deferFolderWarning();

    // The reset check runs before anything reads or writes the store, and only on the store's own
    // folder: a store opened first would write the old values back into the folder it just deleted.
    const juce::File storeFolder = settings_->getSettingsFile().getParentDirectory();
    if (storeFolder.getFileName() == kSettingsName && storeFolder.isDirectory()) {
        QDStartupKeyChecker keyboardChecker;
        // The keyboard checker lives only for this block; a checker given in the options replaces
        // it and stays the caller's.
        QDStartupKeyChecker& checker =
            options_.startupKeyChecker != nullptr ? *options_.startupKeyChecker : keyboardChecker;
        checker.offerReset(*settings_);
    }
    // Asked after the reset check, so a folder deleted there counts as missing and makes this a
    // first run again. Starting from true means that a call which leaves the flag alone gives no
    // first run.
    bool folderExisted = true;
    const juce::String settingsPath = settings_->getSettingsDirectory(&folderExisted);
    firstRun_ = !folderExisted;
    if (firstRun_)
        settings_->setBool(kShowHelpButtonsKey, true);
    // An empty settings path gives an empty File, and the bank file manager then gets no state
    // file and loads no librarian state.
    const juce::File bankStateFile =
        settingsPath.isNotEmpty() ? juce::File(settingsPath).getChildFile(kBankStateFileName) : juce::File();

    // Done before the panels are made, so the globals already point to this store while they are
    // built.
    registerInstance();
    QDInterfaceLibGlobals::getInstance()->setUserGuideRoot(makerAddress(kUserGuideRootKey, kDefaultUserGuideRoot));

    commandManager_ = std::make_unique<juce::ApplicationCommandManager>();
    // JUCE calls getCommandInfo() for each command during this call, while layout_ is still null.
    // That is why isBankManagerShown() and isFooterShown() have answers for a missing layout.
    commandManager_->registerAllCommandsForTarget(this);
    if (auto* application = juce::JUCEApplication::getInstance(); application != nullptr)
        commandManager_->registerAllCommandsForTarget(application);
    commandManager_->setFirstCommandTarget(this);
    addKeyListener(commandManager_->getKeyMappings());
    // Lets the menu bar model hear of command changes, so the menu bar follows them. It must be
    // undone before commandManager_ goes.
    setApplicationCommandManagerToWatch(commandManager_.get());

    menuBar_ = std::make_unique<juce::MenuBarComponent>(this);
    addAndMakeVisible(*menuBar_);

    titleStrip_ = std::make_unique<QDTitleStripComponent>();
    addAndMakeVisible(*titleStrip_);

    fillHelpPageTable();

    bankFileManager_ = QDSmartPtr<QDBankFileManager>(new QDBankFileManager());
    // The prompts are in place before the librarian state is loaded.
    bankFileManager_->setPrompts(servicePrompts());
    if (bankStateFile != juce::File()) {
        bankFileManager_->setStateFile(bankStateFile);
        bankFileManager_->loadLibrarianState();
    }

    bankManager_ = std::make_unique<QDBankMgrComponent>(settings_.get(), bankFileManager_);
    addAndMakeVisible(*bankManager_);
    bankManager_->setAddRendererCallback(&VelmoraMainComponent::addRendererFromBankManager, this);

    if (options_.slideshowServerAddress.isNotEmpty())
        settings_->setString(VelmoraFooter::kServerAddressKey, options_.slideshowServerAddress);
    footer_ = std::make_unique<VelmoraFooter>(*settings_, keyboardState_);
    // Added hidden: whether it shows is left to layout_, which applies the stored choice below.
    addChildComponent(*footer_);
    // The form is taken from the factory argument because isStandalone() still answers false here:
    // devices_ is made further down.
    layout_ = std::make_unique<VelmoraShellLayout>(devices ? VelmoraShellLayout::Form::standalone
                                                           : VelmoraShellLayout::Form::plugin,
                                                   *this, *settings_, *bankManager_, *titleStrip_, *footer_);
    layout_->applyStoredFooterVisibility();
    colorScheme_ = std::make_unique<VelmoraColorScheme>(*lookAndFeel_, *this, *settings_);

    if (devices)
        devices_ = devices(*settings_);

    // This plain pointer owns nothing. setViewedComponent() with true hands the panel to the
    // viewport, which deletes it when the viewed component is replaced.
    engineDisplay_ = new QDRenderEngineDisplayComponent(commandManager_.get(), settings_.get(), bankFileManager_);
    keyboardState_.addListener(engineDisplay_);
    viewport_.setViewedComponent(engineDisplay_, true);

    presetPanel_ = std::make_unique<QDRenderMgrComponent>(settings_.get(), engineDisplay_);
    addAndMakeVisible(*presetPanel_);
    keyboardState_.addListener(presetPanel_.get());

    setOpaque(true);
    addAndMakeVisible(viewport_);

    if (devices_ != nullptr)
        devices_->connect(*engineDisplay_);

    // Posted, so it runs from the message loop after the constructor has returned. JUCE drops a
    // posted message when its component has been deleted in the meantime, so an instance destroyed
    // at once skips both steps.
    postCommandMessage(QDCommandIds::applyStoredAppValues);

    colorScheme_->applyStoredColors();
    // This is the shared object, so a further instance leaves the same look and feel as the
    // desktop's default.
    juce::LookAndFeel::setDefaultLookAndFeel(lookAndFeel_.get());

    // The cast gives null both for a missing drawable and for one that is not a composite; the
    // strip is then given no logo.
    if (const std::unique_ptr<juce::Drawable> logo = VelmoraArtwork::createLogoDrawable();
        dynamic_cast<juce::DrawableComposite*>(logo.get()) != nullptr)
        titleStrip_->setLogo(logo.get());

    if (devices_ != nullptr)
        presetPanel_->setAudioActive(true);

    footer_->updateSlideshow();
    settings_->save();
    postCommandMessage(QDCommandIds::startupInit);
    // These three go to the panels' own message handlers. The handler of this component ignores
    // the same id; its own toggleContextHelp() is reached through perform().
    presetPanel_->postCommandMessage(QDCommandIds::toggleContextHelp);
    engineDisplay_->postCommandMessage(QDCommandIds::toggleContextHelp);
    bankManager_->postCommandMessage(QDCommandIds::toggleContextHelp);
}

// Takes the parts down by hand instead of relying on member order, so that each part goes while
// the parts it points to still exist.
VelmoraMainComponent::~VelmoraMainComponent()
{
    // The devices go first: their streams call into the engine panel until they are closed.
    devices_.reset();

    // The layout refers to the bank manager, title strip and footer, so it goes before them. With
    // layout_ null, resized() returns at once if taking the children away triggers it.
    layout_.reset();
    colorScheme_.reset();

    // The preset panel was given a pointer to the engine panel, so it goes first, and it leaves
    // the keyboard state's listener list before it is deleted.
    keyboardState_.removeListener(presetPanel_.get());
    removeChildComponent(presetPanel_.get());
    presetPanel_.reset();

    keyboardState_.removeListener(engineDisplay_);
    setApplicationCommandManagerToWatch(nullptr);
    if (menuBar_ != nullptr)
        menuBar_->setModel(nullptr);
    removeAllChildren();
    menuBar_.reset();
    titleStrip_.reset();
    bankManager_.reset();
    footer_.reset();
    // Deletes the engine panel, which the viewport owns. The member would keep the old address, so
    // it is cleared right after.
    viewport_.setViewedComponent(nullptr, true);
    engineDisplay_ = nullptr;

    // Must run while settings_ still exists: it compares the registered store with this one, and
    // the globals would otherwise keep a pointer to a deleted store.
    unregisterInstance();
    // The key mappings belong to commandManager_, so the listener is removed before the manager is
    // deleted.
    removeKeyListener(commandManager_->getKeyMappings());
    settings_.reset();
    commandManager_.reset();

    if (liveInstances().empty())
        QDInterfaceLibGlobals::releaseInstance();

    bankFileManager_ = QDSmartPtr<QDBankFileManager>();
    // The last holder of the shared look and feel takes it off the desktop before it is deleted.
    if (lookAndFeel_.use_count() == 1 && &juce::LookAndFeel::getDefaultLookAndFeel() == lookAndFeel_.get())
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}

// The newest instance wins: its store replaces the one an older instance registered.
void VelmoraMainComponent::registerInstance()
{
    liveInstances().push_back(this);
    QDInterfaceLibGlobals::getInstance()->setPersistentProps(settings_.get());
}

void VelmoraMainComponent::unregisterInstance()
{
    auto& instances = liveInstances();
    instances.erase(std::remove(instances.begin(), instances.end(), this), instances.end());
    QDInterfaceLibGlobals* globals = QDInterfaceLibGlobals::getInstance();
    // The globals change only if they still point to this store. With A, B and C made in that
    // order they hold C's store: destroying A changes nothing, destroying C then hands over to B,
    // the newest one left, and destroying B leaves null.
    if (globals->getPersistentProps() == settings_.get())
        globals->setPersistentProps(instances.empty() ? nullptr : instances.back()->settings_.get());
}

// The user pointer is the component given to setAddRendererCallback(). The engine panel is made
// after the bank manager, hence the null check.
void VelmoraMainComponent::addRendererFromBankManager(void* user)
{
    if (user == nullptr)
        return;
    auto* self = static_cast<VelmoraMainComponent*>(user);
    if (self->engineDisplay_ != nullptr)
        self->engineDisplay_->addRendererFromBankSelection();
}

// Without a layout the bank manager counts as shown, the footer as hidden and the width as the
// initial one. Command registration in the constructor relies on this.
bool VelmoraMainComponent::isBankManagerShown() const { return layout_ == nullptr || layout_->isBankManagerShown(); }

bool VelmoraMainComponent::isFooterShown() const { return layout_ != nullptr && layout_->isFooterShown(); }

int VelmoraMainComponent::getLastBankManagerWidth() const
{
    return layout_ != nullptr ? layout_->getLastBankManagerWidth() : VelmoraShellLayout::kInitialBankManagerWidth;
}

void VelmoraMainComponent::userTriedToCloseWindow()
{
    if (saved_)
        return;
    // Set before anything is stored, so a call that arrives during the storing returns at once.
    // Changes to layout or colours made after this call are not stored by it again.
    saved_ = true;
    engineDisplay_->userTriedToCloseWindow();
    layout_->storeAppValues();
    colorScheme_->storeColors();
}

juce::String VelmoraMainComponent::getParameterName(int index) const
{
    return QDRenderEngineDisplayComponent::getParameterName(index);
}

juce::String VelmoraMainComponent::getParameterText(int index) const
{
    return QDRenderEngineDisplayComponent::getParameterText(index);
}

// The engine panel exists from the end of the constructor to the destructor, so the glue passes
// calls on without a check. The host must have stopped calling before the component is destroyed.
void VelmoraMainComponent::setParameter(int index, float value) { engineDisplay_->setHostParameter(index, value); }

float VelmoraMainComponent::getParameter(int index) const { return engineDisplay_->getHostParameter(index); }

int VelmoraMainComponent::getNumParameters() const { return engineDisplay_->getNumHostParameters(); }

// The function and the user pointer belong together: the callback must be given exactly this
// pointer, which is valid only as long as the component lives.
VelmoraMainComponent::MidiCallback VelmoraMainComponent::getMidiInputCallback(void*& user)
{
    user = engineDisplay_;
    return &QDRenderEngineDisplayComponent::midiInputCallback;
}

VelmoraMainComponent::AudioCallback VelmoraMainComponent::getAudioInputCallback(void*& user)
{
    user = engineDisplay_;
    return &QDRenderEngineDisplayComponent::audioInputCallback;
}

VelmoraMainComponent::AudioCallback VelmoraMainComponent::getAudioOutputCallback(void*& user)
{
    user = engineDisplay_;
    return &QDRenderEngineDisplayComponent::audioOutputCallback;
}

bool VelmoraMainComponent::prepareAudio(double inputRate, double outputRate, int blockSize, int inputChannels,
                                        int outputChannels)
{
    return engineDisplay_->prepareAudio(inputRate, outputRate, blockSize, inputChannels, outputChannels);
}

void VelmoraMainComponent::activateAudio()
{
    if (audioActivated_)
        return;
    engineDisplay_->setAudioActive(true);
    // Posted because the host may call from its own thread; the preset panel then does its step on
    // the message thread, while the engine panel is switched at once.
    presetPanel_->postCommandMessage(QDCommandIds::startupInit);
    audioActivated_ = true;
}

// The plug-in form has no devices, so this call and the next two do nothing there.
void VelmoraMainComponent::closeAudioDevices()
{
    if (devices_)
        devices_->closeAudioDevices();
}

void VelmoraMainComponent::openAudioDevices()
{
    if (devices_)
        devices_->openAudioDevices();
}

void VelmoraMainComponent::stopAudioCapture()
{
    if (devices_)
        devices_->stopAudioCapture();
}

void VelmoraMainComponent::getWindowSizeLimits(int& minWidth, int& minHeight, int& maxWidth, int& maxHeight) const
{
    maxHeight = 4096;
    if (layout_ == nullptr || layout_->isBankManagerShown()) {
        minWidth = 900;
        minHeight = 500;
        maxWidth = 4096;
        return;
    }
    // Without the bank manager the window is exactly as wide as the engine panel and its scroll bar.
    const bool overflows = engineDisplay_ != nullptr && engineDisplay_->getHeight() >= viewport_.getHeight();
    // With a preferred width of 600 and a bar 8 thick this gives 608 when the panel is at least as
    // high as the viewport, as it is after resized(), and 600 otherwise. The maximum is the same
    // number, so only the height can change.
    minWidth = engineDisplay_->getPreferredBounds().getWidth() + (overflows ? viewport_.getScrollBarThickness() : 0);
    maxWidth = minWidth;
    minHeight = 375;
}

void VelmoraMainComponent::paint(juce::Graphics& g)
{
    g.fillAll(findColour(QDLookAndFeel::windowBackgroundUpperColorId));
}

void VelmoraMainComponent::lookAndFeelChanged()
{
    // The scroll bar has colour ids of its own, so the scheme's slider colours are copied onto it
    // after each change of look and feel, and once more by startupInit().
    juce::ScrollBar& bar = viewport_.getVerticalScrollBar();
    bar.setColour(juce::ScrollBar::thumbColourId, findColour(QDLookAndFeel::sliderKnobColorId));
    bar.setColour(juce::ScrollBar::backgroundColourId, findColour(QDLookAndFeel::sliderForegroundColorId));
}

void VelmoraMainComponent::resized()
{
    if (engineDisplay_ == nullptr || layout_ == nullptr)
        return;
    const int width = getWidth();
    const int height = getHeight();
    const juce::Rectangle<int> preferred = engineDisplay_->getPreferredBounds();
    const int prefW = preferred.getWidth();
    const int prefH = preferred.getHeight();
    const int sb = viewport_.getScrollBarThickness();
    const int w = std::max(width, prefW);
    const bool grows = width < prefW;
    const int footerH = layout_->isFooterShown() ? kFooterHeight : 0;
    const int stripW = prefW + sb;
    // Where the engine column begins. With a width of 1200, a preferred width of 700, a bar of 8
    // and the bank manager shown, left is 492 and the column is 708 wide, ending at 1200; the bank
    // manager gets 486 from x 2. When it is hidden the column starts at 0.
    const int left = layout_->isBankManagerShown() ? w - prefW - sb : 0;
    // At a height of 800 with the footer shown this is 800 - 120 - 165 = 515: the viewport runs
    // from 161 to 676 and ends 4 pixels above the footer at 680.
    const int viewportH = height - footerH - 165;

    titleStrip_->setBounds(left + 2, 2, stripW - 4, kTitleStripHeight);
    menuBar_->setBounds(left + 2, kMenuBarY, stripW - 4, kMenuBarHeight);
    presetPanel_->setBounds(left + 2, kPresetPanelY, stripW, kPresetPanelHeight);
    viewport_.setBounds(left, kViewportY, stripW, viewportH);
    // At least as high as the viewport, so a short panel fills it and a taller one scrolls.
    engineDisplay_->setBounds(0, 0, prefW, std::max(prefH, viewportH));
    bankManager_->setBounds(2, 2, w - prefW - sb - 6, height - 4);
    footer_->setBounds(left + 2, height - kFooterHeight, stripW - 3, kFooterHeight);
    layout_->bankManagerLaidOut();

    // A window of 600 for a panel of 700 is widened to 700. That calls resized() again, where 700
    // is no longer less than 700, so the recursion ends after one step. The parent is told by
    // message and lays itself out after this call has finished.
    if (grows) {
        setBounds(getX(), getY(), w, height);
        if (juce::Component* parent = getParentComponent(); parent != nullptr)
            parent->postCommandMessage(QDCommandIds::relayout);
    }
}

// Runs from the message queue. The relayout id is also the one resized() posts to a parent; ids
// not listed here are ignored.
void VelmoraMainComponent::handleCommandMessage(int commandId)
{
    switch (commandId) {
    case QDCommandIds::relayout:
        resized();
        break;
    case QDCommandIds::repaintView:
        repaint();
        break;
    case QDCommandIds::applyStoredAppValues:
        applyStoredAppValues();
        break;
    case QDCommandIds::startupInit:
        startupInit();
        break;
    default:
        break;
    }
}

void VelmoraMainComponent::applyStoredAppValues()
{
    // A damaged stored layout keeps the default layout.
    try {
        layout_->applyStoredAppValues();
    }
    catch (const QDException&) {
    }
    catch (const std::exception&) {
    }
}

void VelmoraMainComponent::startupInit()
{
    lookAndFeelChanged();
    if (firstRun_) {
        juce::File folder = options_.bankScanFolder;
        if (folder == juce::File())
            folder = juce::File::getSpecialLocation(juce::File::currentApplicationFile).getParentDirectory();
        loadBanksBelow(folder);
        // The banks went straight into bankFileManager_, past the panel, so its buttons and tables
        // are brought up to date here.
        bankManager_->updateButtonStates();
        bankManager_->refreshTables();
        bankManager_->postCommandMessage(QDCommandIds::repaintView);
    }
    settings_->save();
    // Moves the component to its parent's origin and keeps its size.
    setBounds(0, 0, getWidth(), getHeight());
    startedUp_ = true;
}

void VelmoraMainComponent::loadBanksBelow(const juce::File& folder)
{
    VelmoraBankScan::Limits limits;
    limits.maxDepth = kBankScanDepth;
    limits.maxFiles = kBankScanMaxFiles;
    limits.maxFolders = kBankScanMaxFolders;
    const juce::Array<juce::File> files = VelmoraBankScan::findFiles(folder, kBankFilePattern, limits);

    juce::StringArray failures;
    QDBankPrompts collecting;
    collecting.tellFunction = collectFailure;
    collecting.user = &failures;
    // Failures are gathered instead of shown one box at a time. The prompts now point to a local
    // array, so they must be replaced before this function returns.
    bankFileManager_->setPrompts(collecting);
    juce::StringArray failedFiles;
    // Advances only after a successful load, so the loaded banks get consecutive positions. If the
    // second of three files fails, the first gets 0, the second is tried at 1 and the third gets
    // 1.
    int position = 0;
    for (const juce::File& file : files) {
        const int before = failures.size();
        bankFileManager_->loadBank(position, file);
        // Comparing the counts makes sure the message came from this file. If it caused several,
        // the last one is taken.
        const juce::String reason = failures.size() > before ? failures[failures.size() - 1] : juce::String();
        // This check decides, not the messages: a bank that loaded but also reported something
        // keeps its position, and its message is still listed.
        if (bankFileManager_->isBankLoaded(file)) {
            scannedBankFiles_.add(file);
            ++position;
            if (reason.isNotEmpty())
                failedFiles.add(reason);
        } else {
            failedFiles.add(file.getFullPathName() + ": " + (reason.isNotEmpty() ? reason : "not loaded"));
        }
    }
    bankFileManager_->setPrompts(servicePrompts());

    if (failedFiles.isEmpty())
        return;
    juce::String message;
    message << failedFiles.size() << (failedFiles.size() == 1 ? " bank file" : " bank files")
            << " could not be loaded:\n";
    // With ten entries, eight are listed and "and 2 more." follows; with eight or fewer that last
    // line is left out.
    for (int i = 0; i < std::min(failedFiles.size(), kListedScanFailures); ++i)
        message << failedFiles[i] << "\n";
    if (failedFiles.size() > kListedScanFailures)
        message << "and " << (failedFiles.size() - kListedScanFailures) << " more.";
    // Not waited for: in a plug-in this runs on the host's message thread, where a modal box must not wait.
    QDPlatformServices::get().showWarningAsync("Bank Load Failure", message.trimEnd());
}

void VelmoraMainComponent::toggleBankManager()
{
    layout_->toggleBankManager();
    // Showing or hiding the bank manager need not change this component's size, so the panels are
    // placed again explicitly.
    resized();
}

void VelmoraMainComponent::toggleKeyboardInfoPanel() { layout_->toggleKeyboardInfoPanel(); }

} // namespace quendra
