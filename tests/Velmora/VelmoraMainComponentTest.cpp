// The main component as the plug-in and the standalone program build it: the first run (help buttons
// switched on, the banks below the program's folder loaded in order, bad ones reported together) and
// the runs after it, the start-up reset check, the layout numbers, the save hook, the command table
// and what its commands do in both forms, the menus as the state changes, the help table and links,
// damaged stored layout and colours, several instances in one process, and a screenshot.
#include "VelmoraMainComponent.h"

#include "QDBankFile.h"
#include "QDBankMgrComponent.h"
#include "QDCommandIds.h"
#include "QDCommandRecorder.h"
#include "QDFakePlatformServices.h"
#include "QDInterfaceLibGlobals.h"
#include "QDInterfaceTest.h"
#include "QDMouseDriver.h"
#include "QDLookAndFeel.h"
#include "QDRenderEngineDisplayComponent.h"
#include "QDRenderMgrComponent.h"
#include "QDRendererDisplayComponent.h"
#include "QDStartupKeyChecker.h"
#include "QDTitleStripComponent.h"
#include "VelmoraBankScan.h"
#include "VelmoraFooter.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Prints string arrays as their items in failure messages.
namespace juce {
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// StringArray.
inline void PrintTo(const StringArray& items, std::ostream* out) { *out << "{" << items.joinIntoString(" | ") << "}"; }
} // namespace juce

namespace quendra::test {

namespace {

// Nothing listens there: the footer's slideshow check fails at once and never leaves the machine.
constexpr const char* kNoServer = "http://127.0.0.1:9/";

// A start-up check whose Shift key is held or not, as the test says.
class FixedShiftKey : public QDStartupKeyChecker {
public:
    explicit FixedShiftKey(bool down) : down_(down) {}
    bool isShiftKeyDown() override { return down_; }

private:
    bool down_;
};

// Devices of the standalone form that record what the main component asks of them.
class RecordingDevices : public VelmoraAudioDevices {
public:
    // Holds references to the test's own list and flag, which have to outlive this object: the
    // destructor still writes to the list.
    RecordingDevices(std::vector<std::string>& calls, bool& capturing) : calls_(calls), capturing_(capturing) {}
    // Recorded as a call like the others, so a test can check when in the sequence the devices are
    // deleted.
    ~RecordingDevices() override { calls_.push_back("destroyed"); }
    void connect(QDRenderEngineDisplayComponent&) override { calls_.push_back("connect"); }
    void closeAudioDevices() override { calls_.push_back("close"); }
    void openAudioDevices() override { calls_.push_back("open"); }
    void resetEngine() override { calls_.push_back("reset"); }
    void showAudioSettingsDialog() override { calls_.push_back("settings"); }
    void startAudioCapture() override { calls_.push_back("start"); }
    void appendAudioCapture() override { calls_.push_back("append"); }
    void stopAudioCapture() override { calls_.push_back("stop"); }
    // Reads the test's flag. Starting and stopping capture here don't change it; a test that wants
    // capture running sets the flag itself.
    bool isCapturing() const override { return capturing_; }

private:
    std::vector<std::string>& calls_;
    bool& capturing_;
};

// The texts of a menu's items in order; "-" for a separator, the name for a submenu.
juce::StringArray itemsOf(const juce::PopupMenu& menu)
{
    juce::StringArray items;
    // The iterator stands before the first item, so next() has to run before getItem().
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();) {
        const juce::PopupMenu::Item& item = it.getItem();
        items.add(item.isSeparator ? juce::String("-") : item.text);
    }
    return items;
}

const juce::PopupMenu* subMenuOf(const juce::PopupMenu& menu, const juce::String& name)
{
    // The returned pointer belongs to the menu passed in and is good only as long as that menu
    // lives. Null means that no item has the name, or that the first one with it has no submenu.
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (it.getItem().text == name)
            return it.getItem().subMenu.get();
    return nullptr;
}

// A valid empty bank file.
void makeBank(const juce::File& file)
{
    // The folders above the file are made first, so a path such as sub/deeper/d.qd_vmbank works in
    // an empty folder. A failed ASSERT leaves this helper, not the test.
    ASSERT_TRUE(file.getParentDirectory().createDirectory());
    QDBankFile bank;
    bank.createBankFile(file.getFullPathName().toStdString());
    ASSERT_TRUE(file.existsAsFile());
}

// Stands in for the application around the main component: the window that owns the quit command
// (bound to Ctrl+Q) and, as the program's main window does, listens to the command keys itself.
class QuitDouble : public juce::Component, public juce::ApplicationCommandTarget {
public:
    // Ends the chain of targets here: a command this window doesn't know is not passed on.
    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands(juce::Array<juce::CommandID>& ids) override
    {
        ids.add(juce::StandardApplicationCommandIDs::quit);
    }
    // The id is not looked at because this target lists a single command.
    void getCommandInfo(juce::CommandID, juce::ApplicationCommandInfo& info) override
    {
        info.setInfo("Quit", "Quits the program", "General", 0);
        // commandModifier is Ctrl on Windows and Linux, and the Command key on macOS.
        info.addDefaultKeypress('q', juce::ModifierKeys::commandModifier);
    }
    bool perform(const InvocationInfo&) override
    {
        ++quits;
        return true;
    }
    int quits = 0;
};

// Every command the command manager invokes, in order.
class InvokedCommands : public juce::ApplicationCommandManagerListener {
public:
    void applicationCommandInvoked(const juce::ApplicationCommandTarget::InvocationInfo& info) override
    {
        // Notes the commands that go through the manager; a direct call of the component's
        // perform() doesn't pass here.
        ids.push_back(info.commandID);
    }
    void applicationCommandListChanged() override {}
    std::vector<int> ids;
};

} // namespace

class VelmoraMainComponentTest : public QDInterfaceTest {
protected:
    void TearDown() override
    {
        // The component goes before the base fixture is taken down, and while the fake services
        // and the list of device calls are still there for it.
        main.reset();
        QDInterfaceTest::TearDown();
    }

    // Keeps a test to itself: banks are looked for in a folder below the test's home, and the
    // slideshow address is one that doesn't answer.
    VelmoraMainComponent::Options options() const
    {
        VelmoraMainComponent::Options result;
        result.bankScanFolder = home().getChildFile("program");
        result.slideshowServerAddress = kNoServer;
        return result;
    }
    // Builds the component (plug-in form without devices) and runs the start-up messages it posted.
    VelmoraMainComponent& make(VelmoraAudioDevices::Factory devices = {}, VelmoraMainComponent::Options opts = {})
    {
        // Options without a scan folder are replaced as a whole, so other fields set on them would
        // be lost. A test that wants to change one field starts from options().
        if (opts.bankScanFolder == juce::File())
            opts = options();
        // The new component is built before the assignment deletes an old one. Tests that stand
        // for a restart therefore reset main first, or two components would share the settings
        // file for a while.
        main = std::make_unique<VelmoraMainComponent>(std::move(devices), opts);
        main->setSize(1024, 650);
        // Start-up goes on in posted messages after the constructor, so without this wait a test
        // would look at a half-started component.
        EXPECT_TRUE(pumpUntil([this] { return main->hasStartedUp(); }));
        return *main;
    }
    VelmoraAudioDevices::Factory recordingDevices()
    {
        // The factory is what makes the component take the standalone form. It refers to members
        // of the fixture and must not be used after the fixture is gone.
        return [this](QDAppPersistentProps&) { return std::make_unique<RecordingDevices>(deviceCalls, capturing); };
    }
    // A settings store on the same file as the component's.
    static std::unique_ptr<QDAppPersistentProps> store()
    {
        return std::make_unique<QDAppPersistentProps>(VelmoraMainComponent::kSettingsName,
                                                      VelmoraMainComponent::kSettingsName);
    }
    // Gives the paths in the order the manager holds them, because the loading order is part of
    // what is tested.
    juce::StringArray bankPaths()
    {
        juce::StringArray paths;
        const auto& banks = main->getBankFileManager();
        for (int32_t i = 0; i < banks->getBankCount(); ++i)
            paths.add(banks->getBankPath(i));
        return paths;
    }
    bool perform(int id)
    {
        // Calls the component directly, past the command manager, so the answer is the component's
        // own and not that of another target.
        juce::ApplicationCommandTarget::InvocationInfo info(id);
        return main->perform(info);
    }

    QDFakePlatformServices services;
    std::vector<std::string> deviceCalls;
    bool capturing = false;
    // Declared last and so destroyed first, ahead of the services and device calls it may still
    // use.
    std::unique_ptr<VelmoraMainComponent> main;
};

TEST_F(VelmoraMainComponentTest, FirstRunSwitchesHelpOnAndLoadsBanksBelowTheProgramFolderInOrderLaterRunsScanNothing)
{
    const juce::File program = home().getChildFile("program");
    // Made in the order b, a, so that the expected order can't come from the order of creation.
    makeBank(program.getChildFile("b.qd_vmbank"));
    makeBank(program.getChildFile("a.qd_vmbank"));
    makeBank(program.getChildFile("sub/c.qd_vmbank"));
    makeBank(program.getChildFile("sub/deeper/d.qd_vmbank"));
    // A link to a bank and a link to its folder, both leading out of the program folder. If either
    // were followed, linked.qd_vmbank would turn up among the loaded banks.
    makeBank(home().getChildFile("elsewhere/linked.qd_vmbank"));
    ASSERT_TRUE(home()
                    .getChildFile("elsewhere/linked.qd_vmbank")
                    .createSymbolicLink(program.getChildFile("linked.qd_vmbank"), true));
    ASSERT_TRUE(home().getChildFile("elsewhere").createSymbolicLink(program.getChildFile("loop"), true));
    // Two files with the right ending but no bank inside. Two are needed to tell one common
    // warning from one warning for each file.
    ASSERT_TRUE(program.getChildFile("broken.qd_vmbank").replaceWithText("not a bank"));
    ASSERT_TRUE(program.getChildFile("worse.qd_vmbank").replaceWithText("nor this"));

    make();
    EXPECT_TRUE(main->isFirstRun());
    EXPECT_TRUE(main->getSettings().getBool("show_help_buttons"));
    // The loading may still be going on after start-up, so the test waits for the count; the paths
    // are compared only then.
    ASSERT_TRUE(pumpUntil([&] { return main->getBankFileManager()->getBankCount() == 4; }));
    // The files of a folder come first, by name, then those of its subfolders: a, b, sub/c,
    // sub/deeper/d.
    const juce::StringArray expected{program.getChildFile("a.qd_vmbank").getFullPathName(),
                                     program.getChildFile("b.qd_vmbank").getFullPathName(),
                                     program.getChildFile("sub/c.qd_vmbank").getFullPathName(),
                                     program.getChildFile("sub/deeper/d.qd_vmbank").getFullPathName()};
    EXPECT_EQ(bankPaths(), expected);
    // Both bad files in one box.
    ASSERT_EQ(services.warnings.size(), 1u);
    EXPECT_EQ(services.warnings[0].title, "Bank Load Failure");
    EXPECT_TRUE(services.warnings[0].message.startsWith("2 bank files could not be loaded"));
    EXPECT_TRUE(services.warnings[0].message.contains("broken.qd_vmbank"));
    EXPECT_TRUE(services.warnings[0].message.contains("worse.qd_vmbank"));
    // The list of loaded banks lies beside the settings file; from it the next run gets its banks
    // back without a scan.
    EXPECT_TRUE(main->getSettings().getSettingsFile().getSiblingFile("Velmora_Banks.qd_bankmgr").existsAsFile());

    // Later runs keep the stored flag and the loaded banks and scan nothing.
    main->getSettings().setBool("show_help_buttons", false);
    // Deletes the first component before the second is built, as when the program is closed and
    // started again.
    main.reset();
    // Added between the runs, so it would appear in the list if the second run scanned again.
    makeBank(program.getChildFile("new.qd_vmbank"));
    make();
    // Allows time for a scan or load that should not happen; without it the checks could pass just
    // because they came too early.
    pumpMessages(100);
    EXPECT_FALSE(main->isFirstRun());
    EXPECT_FALSE(main->getSettings().getBool("show_help_buttons"));
    EXPECT_TRUE(main->getScannedBankFiles().isEmpty());
    EXPECT_EQ(bankPaths(), expected);
    // Still the one warning of the first run: the two broken files are not tried again.
    EXPECT_EQ(services.warnings.size(), 1u);
}

TEST_F(VelmoraMainComponentTest, BankScanStopsAtItsDepthAndFileCountAndFollowsNoLinks)
{
    const juce::File root = home().getChildFile("scan");
    makeBank(root.getChildFile("1.qd_vmbank"));
    makeBank(root.getChildFile("x/2.qd_vmbank"));
    makeBank(root.getChildFile("x/y/3.qd_vmbank"));
    makeBank(root.getChildFile("x/y/z/4.qd_vmbank"));
    // Leads from the deepest folder back up to x. A scan that followed it would find the same
    // files over and over until a limit stopped it.
    ASSERT_TRUE(root.getChildFile("x").createSymbolicLink(root.getChildFile("x/y/z/up"), true));
    ASSERT_TRUE(root.getChildFile("x/y/3.qd_vmbank").createSymbolicLink(root.getChildFile("x/link.qd_vmbank"), true));

    // The three limits are varied one at a time, with the others set high enough not to matter.
    struct Case {
        int maxDepth;
        int maxFiles;
        int maxFolders;
        std::vector<const char*> found;
    };
    // Depth 0 is the root folder alone, and depth 1 adds x. With three files the scan stops before
    // x/y/z/4. With two folders, the root counts as one and x as the other, so 3 and 4 are not
    // reached.
    const Case cases[] = {
        {0, 100, 100, {"1"}},
        {1, 100, 100, {"1", "x/2"}},
        {8, 100, 100, {"1", "x/2", "x/y/3", "x/y/z/4"}},
        {8, 3, 100, {"1", "x/2", "x/y/3"}},
        {8, 100, 2, {"1", "x/2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << c.maxDepth << " files " << c.maxFiles << " folders "
                                        << c.maxFolders);
        const juce::Array<juce::File> files =
            VelmoraBankScan::findFiles(root, "*.qd_vmbank", {c.maxDepth, c.maxFiles, c.maxFolders});
        juce::StringArray found;
        // Makes a path relative and cuts the ending, so that root/x/2.qd_vmbank becomes x/2.
        for (const juce::File& file : files)
            found.add(file.getRelativePathFrom(root).upToLastOccurrenceOf(".", false, false));
        juce::StringArray expected;
        for (const char* name : c.found)
            expected.add(name);
        EXPECT_EQ(found, expected);
    }
}

TEST_F(VelmoraMainComponentTest, ShiftHeldAtStartOffersTheResetAndOnlyYesClearsTheSettings)
{
    // A file in a folder next to the store's own; a reset that deleted one level too high would
    // take it along.
    const juce::File neighbour =
        store()->getSettingsFile().getParentDirectory().getSiblingFile("Another_Program").getChildFile("keep.txt");
    ASSERT_TRUE(neighbour.getParentDirectory().createDirectory());
    ASSERT_TRUE(neighbour.replaceWithText("kept"));
    // No comes first: the settings have to survive it. Yes follows and has to clear them.
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        // The last component is gone before the marker is written, so it can't write its own
        // settings over it.
        main.reset();
        // Stored before the component is built, so the marker shows afterwards whether the old
        // settings are still there.
        store()->setInt("qd_marker", 7);
        services.questions.clear();
        services.answerOk = yes;
        FixedShiftKey shift(true);
        VelmoraMainComponent::Options opts = options();
        opts.startupKeyChecker = &shift;
        make({}, opts);
        EXPECT_EQ(services.questions, juce::StringArray{"Application Reset"});
        // A number that isn't stored reads as -1, so -1 means that the marker was cleared. After
        // Yes the component also counts as on its first run.
        EXPECT_EQ(main->getSettings().getInt("qd_marker"), yes ? -1 : 7);
        EXPECT_EQ(main->isFirstRun(), yes);
        // The reset deletes the folder, so it has to be made again for the new settings.
        EXPECT_TRUE(main->getSettings().getSettingsFile().getParentDirectory().isDirectory());
        // The reset deletes the store's own folder and nothing beside it.
        EXPECT_EQ(neighbour.loadFileAsString(), "kept");
    }
    // Without Shift nothing is asked.
    main.reset();
    services.questions.clear();
    FixedShiftKey noShift(false);
    VelmoraMainComponent::Options opts = options();
    opts.startupKeyChecker = &noShift;
    make({}, opts);
    EXPECT_TRUE(services.questions.isEmpty());
}

TEST_F(VelmoraMainComponentTest, LayoutFollowsTheFooterAndBankManagerAndWidensWhenTooNarrow)
{
    // Takes the place of the window around the component and counts the commands sent to it; it is
    // larger than every size used below.
    QDCommandRecorder parent;
    parent.setSize(2000, 1200);
    make();
    parent.addAndMakeVisible(*main);
    main->getEngineDisplay()->addRenderer();
    ASSERT_TRUE(pumpUntil([&] { return main->getEngineDisplay()->getStripCount() == 1; }));
    // Read from the viewport and not fixed, because the thickness belongs to the look and feel.
    const int sb = main->getViewport().getScrollBarThickness();
    // The width of the engine panel; the strip on the right is this plus the scroll bar.
    const int prefW = 550;

    struct Case {
        bool footer;
        bool bankManager;
        int width;
        int height;
    };
    const Case cases[] = {
        {true, true, 1024, 650},  {false, true, 1024, 650}, {true, false, 1024, 650},
        {false, false, 900, 800}, {true, true, 1300, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "footer " << c.footer << " bank manager " << c.bankManager << " " << c.width
                                        << "x" << c.height);
        // Toggled only if the state differs, since a toggle is the one way used here to reach a
        // state.
        if (main->isFooterShown() != c.footer)
            main->toggleKeyboardInfoPanel();
        if (main->isBankManagerShown() != c.bankManager)
            main->toggleBankManager();
        main->setBounds(0, 0, c.width, c.height);
        // setBounds() calls resized() only if the size changes, and the first cases share one
        // size; the explicit call lays out anew each time.
        main->resized();
        const int footerH = c.footer ? 120 : 0;
        // With the bank manager shown, the strip is pushed to the right edge: at a width of 1024
        // it starts at 1024 - 550 - sb. Without it, the strip starts at 0 and any width beyond
        // stripW stays free.
        const int left = c.bankManager ? c.width - prefW - sb : 0;
        const int stripW = prefW + sb;
        // From the top: the title strip takes 2 to 63, the menu bar 65 to 90, the preset panel 94
        // to 161, and the viewport starts at 161.
        EXPECT_EQ(main->getTitleStrip()->getBounds(), juce::Rectangle<int>(left + 2, 2, stripW - 4, 61));
        EXPECT_EQ(main->getMenuBar()->getBounds(), juce::Rectangle<int>(left + 2, 65, stripW - 4, 25));
        EXPECT_EQ(main->getPresetPanel()->getBounds(), juce::Rectangle<int>(left + 2, 94, stripW, 67));
        // At a height of 650 with the footer, this is 650 - 120 - 165 = 365, so the viewport ends
        // at 526, four pixels above the footer at 530.
        EXPECT_EQ(main->getViewport().getBounds(), juce::Rectangle<int>(left, 161, stripW, c.height - footerH - 165));
        // The panel inside the viewport is never lower than 100. These cases stay above that; the
        // lowest is 400 - 120 - 165 = 115.
        EXPECT_EQ(main->getEngineDisplay()->getBounds(),
                  juce::Rectangle<int>(0, 0, prefW, std::max(100, c.height - footerH - 165)));
        // The bounds are the same whether the footer is shown or not; hiding it changes its
        // visibility and gives its height to the viewport.
        EXPECT_EQ(main->getFooter()->getBounds(), juce::Rectangle<int>(left + 2, c.height - 120, stripW - 3, 120));
        EXPECT_EQ(main->getFooter()->isVisible(), c.footer);
        EXPECT_EQ(main->getBankManager()->isVisible(), c.bankManager);
        if (c.bankManager) {
            EXPECT_EQ(main->getBankManager()->getBounds(),
                      juce::Rectangle<int>(2, 2, c.width - prefW - sb - 6, c.height - 4));
            // The width is remembered while the manager is shown, so it is checked in those cases
            // alone.
            EXPECT_EQ(main->getLastBankManagerWidth(), c.width - prefW - sb - 6);
        }
    }
    // The footer's state is stored.
    EXPECT_FALSE(main->getSettings().getBool("hide_footer_panel"));

    // Narrower than the engine panel: the component widens itself and asks its parent to lay out.
    parent.received.clear();
    // 400 is less than the 550 the engine panel needs, so the component sets its own width to 550.
    main->setBounds(0, 0, 400, 600);
    EXPECT_EQ(main->getWidth(), prefW);
    EXPECT_TRUE(pumpUntil([&] { return parent.count(QDCommandIds::relayout) > 0; }));
    // Pumps on after the first request, so that a second one would be counted; widening must not
    // start a round of layouts.
    pumpMessages(20);
    EXPECT_EQ(parent.count(QDCommandIds::relayout), 1);
    // The parent is a local and goes before the component, so the two are parted here.
    parent.removeChildComponent(main.get());
}

TEST_F(VelmoraMainComponentTest, SaveHookStoresLayoutAndColoursOnlyOnce)
{
    make();
    QDAppPersistentProps& settings = main->getSettings();
    // Overwrites what start-up may have stored, so that the texts found below come from the save
    // hook.
    settings.setString("qd_custom_app_values", "");
    settings.setString("qd_custom_look_and_feel", "");
    main->userTriedToCloseWindow();
    EXPECT_TRUE(settings.getString("qd_custom_app_values").startsWith("<dimension_settings"));
    EXPECT_TRUE(settings.getString("qd_custom_look_and_feel").startsWith("<customized_color_map"));
    // Markers the hook would replace if it saved again. The second call has to leave them: one
    // component saves once, however often the hook is called.
    settings.setString("qd_custom_app_values", "x");
    settings.setString("qd_custom_look_and_feel", "y");
    main->userTriedToCloseWindow();
    EXPECT_EQ(settings.getString("qd_custom_app_values"), "x");
    EXPECT_EQ(settings.getString("qd_custom_look_and_feel"), "y");
}

TEST_F(VelmoraMainComponentTest, DamagedStoredLayoutAndColoursKeepTheDefaults)
{
    // Taken from a fresh look and feel, which has read no settings, so it is the default to
    // compare with.
    const juce::Colour brandMenu = QDLookAndFeel().findColour(QDLookAndFeel::menuColorId);
    // In turn: a text cut off inside an attribute, one that is no XML, a colour without an id and
    // with a value over 255, and one with an id but a red of 300 and no closing tag.
    const char* damaged[] = {
        "<dimension_settings><main_window_rect x=\"1\" y=",
        "<<<>>>",
        "<customized_color_map><custom_color red=\"999\"/></customized_color_map>",
        "<customized_color_map><custom_color color_id=\"-1091629048\" red=\"300\" green=\"0\" blue=\"0\"/>",
    };
    for (const char* text : damaged) {
        SCOPED_TRACE(text);
        main.reset();
        auto settings = store();
        // Each text goes under both keys, so the reader of the layout also meets colour data and
        // the other way round.
        settings->setString("qd_custom_app_values", juce::String::fromUTF8(text));
        settings->setString("qd_custom_look_and_feel", juce::String::fromUTF8(text));
        make();
        EXPECT_EQ(main->getLookAndFeel().findColour(QDLookAndFeel::menuColorId), brandMenu);
        EXPECT_TRUE(main->isBankManagerShown());
    }
}

TEST_F(VelmoraMainComponentTest, CommandTableListsTwentyNineCommandsWithTheirNamesAndKeys)
{
    make();
    struct Expected {
        int id;
        const char* shortName;
        const char* description;
        juce::KeyPress key;
    };
    // Built with the platform's command key, as the defaults of the table are.
    const auto ctrl = [](int code) { return juce::KeyPress(code, juce::ModifierKeys::commandModifier, 0); };
    // The order counts: entry i is compared with id i of getAllCommands(). A command added or
    // moved in the component has to be added or moved here at the same place. The Hide texts hold
    // because the first run has switched the help on and shows both panels.
    const Expected expected[] = {
        {0x4008, "Audio settings...", "Adjust audio/midi device settings", {}},
        {0x4003, "Reset", "Resets engine and all components to initial state", ctrl('x')},
        {0x4037, "All Off", "Immediately stops all sounds", ctrl('k')},
        {0x4038, "Start audio capture...", "Begin audio capture to a new WAVE file", ctrl('r')},
        {0x4039, "Append audio capture", "Continue audio capture to last specified WAVE file", {}},
        {0x403A, "Stop audio capture...", "Turn audio capture off", ctrl('.')},
        {0x4009, "Map MIDI CC Input...", "Map midi controllers to UI elements", {}},
        {0x400A, "Map MIDI Key Input...", "Map midi controllers to UI elements", {}},
        {0x400B, "Stop Midi Input Mapping", "Stop Midi controller to UI elements mapping", {}},
        {0x403D, "Color Map...", "Customize user interface colors", {}},
        {0x403F, "Load Color Map...", "Load user interface colors from file", {}},
        {0x403E, "Save Color Map...", "Save user interface colors to file", {}},
        {0x4040, "Brand Colors", "Reset interface colors to Quendra default", ctrl('d')},
        {0x4041, "Randomize Colors", "Randomize user interface colors", {}},
        {0x400C, "About...", "", {}},
        {0x402B, "Hide Context Help Buttons", "Makes context help buttons invisible", {}},
        {0x403C, "Open User Guide...", "Open help documentation in default browser", {}},
        {0x400D, "Quendra on the Web...", "Open Quendra web site in default browser", {}},
        {0x4032, "New Renderer", "Creates a new independent renderer for quendra patches", ctrl('n')},
        {0x4030, "New Population", "Creates a new empty population of genotypes", ctrl('p')},
        {0x4031, "Load Population...", "Builds a population from a persistent population file", {}},
        {0x4000, "Load Patch...", "Invokes file dialog to load patch from file to new renderer.", ctrl('l')},
        {0x4033, "Load Preset...", "Invokes file dialog to load global preset from file.", {}},
        {0x4035, "Save Preset...", "Saves renderer preset to current file.", ctrl('s')},
        {0x4034, "Save Preset As...", "Invokes file dialog to save renderer preset to file.", {}},
        {0x4043, "Hide Bank Manager", "Hide Bank Manager Panel", {}},
        {0x4044, "Hide Keyboard Info Panel", "Hide Keyboard Info Panel", {}},
        {0x4029, "Tile all windows", "Tile all open Velmora windows to fill screen", {}},
        {0x402A, "Stack all windows", "Stack all open Velmora windows over main screen", {}},
    };
    juce::Array<juce::CommandID> ids;
    main->getAllCommands(ids);
    // An ASSERT, because the loop below reads 29 entries.
    ASSERT_EQ(ids.size(), 29);
    juce::KeyPressMappingSet& keys = *main->getCommandManager().getKeyMappings();
    for (int i = 0; i < 29; ++i) {
        const Expected& e = expected[i];
        SCOPED_TRACE(e.shortName);
        EXPECT_EQ(ids[i], e.id);
        juce::ApplicationCommandInfo info(e.id);
        main->getCommandInfo(e.id, info);
        EXPECT_EQ(info.shortName, e.shortName);
        EXPECT_EQ(info.description, e.description);
        EXPECT_EQ(info.categoryName, "General");
        EXPECT_EQ(info.flags, 0);
        const juce::Array<juce::KeyPress> bound = keys.getKeyPressesAssignedToCommand(e.id);
        // An empty KeyPress is not valid and stands for a command without a key, for which no
        // binding may exist.
        if (e.key.isValid()) {
            ASSERT_EQ(bound.size(), 1);
            EXPECT_TRUE(bound[0] == e.key);
            // The way back from key to command shows that no other command has taken the same key.
            EXPECT_EQ(keys.findCommandForKeyPress(e.key), e.id);
        } else {
            EXPECT_TRUE(bound.isEmpty());
        }
    }

    // The two-form texts follow the state they switch.
    main->getSettings().setBool("show_help_buttons", false);
    // Each state is changed in its own way, the help by its setting and the panels by their
    // toggles; the names are then asked for anew.
    main->toggleBankManager();
    main->toggleKeyboardInfoPanel();
    for (const auto& [id, name] :
         {std::pair{0x402B, "Show Context Help Buttons"}, std::pair{0x4043, "Show Bank Manager"},
          std::pair{0x4044, "Show Keyboard Info Panel"}}) {
        juce::ApplicationCommandInfo info(id);
        main->getCommandInfo(id, info);
        EXPECT_EQ(info.shortName, name);
    }
    // An id outside the table must leave the info as it was, with an empty name.
    juce::ApplicationCommandInfo unknown(0x4011);
    main->getCommandInfo(0x4011, unknown);
    EXPECT_TRUE(unknown.shortName.isEmpty());
}

TEST_F(VelmoraMainComponentTest, MenuShortcutsReachTheirCommandsAfterAClickOnAnyArea)
{
    // The standalone form, because Ctrl+R has to reach audio capture, which the plug-in form
    // doesn't perform.
    make(recordingDevices());
    QuitDouble window;
    window.setBounds(40, 40, 1024, 650);
    window.addAndMakeVisible(*main);
    main->setTopLeftPosition(0, 0);
    // Puts the window's quit command into the component's own manager, so Ctrl+Q is found in the
    // same key table as the others.
    main->getCommandManager().registerAllCommandsForTarget(&window);
    // The window hears the keys that no component below it has used; without this listener the
    // shortcuts would end there.
    window.addKeyListener(main->getCommandManager().getKeyMappings());
    window.addToDesktop(juce::ComponentPeer::windowHasTitleBar);
    window.setVisible(true);
    ASSERT_TRUE(pumpUntil([&] { return window.isShowing() && window.getPeer() != nullptr; }));
    InvokedCommands invoked;
    main->getCommandManager().addListener(&invoked);
    ASSERT_TRUE(perform(QDCommandIds::newRenderer));
    ASSERT_TRUE(pumpUntil([&] { return main->getEngineDisplay()->getStripCount() == 1; }));
    main->resized();
    QDMouseDriver mouse(window);

    QDBankMgrComponent& banks = *main->getBankManager();
    VelmoraFooter& footer = *main->getFooter();
    const auto centreOf = [](juce::Component& c) { return c.getLocalBounds().getCentre(); };
    // A name for failure messages and the click that puts the focus in that area.
    struct Area {
        const char* name;
        std::function<void()> click;
    };
    const Area areas[] = {
        {"title strip", [&] { mouse.click(*main->getTitleStrip(), centreOf(*main->getTitleStrip())); }},
        {"bank table",
         [&] {
             mouse.click(banks.getBankTable(), {60, 40});
         }},
        {"patch slot table",
         [&] {
             mouse.click(banks.getPatchTable(), {60, 40});
         }},
        {"engine panel",
         [&] {
             // The strip is looked up at the time of the click, since the Ctrl+N of each round
             // adds renderers.
             mouse.click(*main->getEngineDisplay()->getStrip(0), {100, 40});
         }},
        {"footer slideshow", [&] { mouse.click(footer.getSlideshow(), centreOf(footer.getSlideshow())); }},
        {"footer keyboard",
         [&] {
             // Brings up the keyboard, which hides the slideshow. This area stands last because
             // nothing switches back. The click may be tried several times, and each try pushes
             // the choice its own menu uses up.
             services.menuChoices.push_back(VelmoraFooter::showKeyboardItem);
             footer.buttonClicked(&footer.getModeButton());
             mouse.click(footer.getKeyboard(), {20, 20});
         }},
    };
    // Uses the Ctrl key itself, which is also the command key on Windows and Linux.
    const auto ctrl = [](int code) { return juce::KeyPress(code, juce::ModifierKeys::ctrlModifier, 0); };
    const std::pair<int, int> shortcuts[] = {{'q', juce::StandardApplicationCommandIDs::quit},
                                             {'s', QDCommandIds::savePreset},
                                             {'n', QDCommandIds::newRenderer},
                                             {'r', QDCommandIds::startAudioCapture},
                                             {'k', QDCommandIds::allOff},
                                             {'p', QDCommandIds::newPopulation}};
    int quits = 0;
    for (const Area& area : areas) {
        SCOPED_TRACE(area.name);
        // Other tests' windows share the display: the window is brought to the front (again) until the
        // click leaves the keyboard focus in the main component.
        ASSERT_TRUE(pumpUntil([&] {
            // A click in a window without the focus proves nothing, so the window is raised first
            // and the click left to a later try.
            if (!window.getPeer()->isFocused()) {
                window.toFront(true);
                return false;
            }
            area.click();
            juce::Component* focused = juce::Component::getCurrentlyFocusedComponent();
            return focused != nullptr && (focused == main.get() || main->isParentOf(focused));
        })) << "the click leaves the keyboard focus in the main component";
        for (const auto& [code, command] : shortcuts) {
            invoked.ids.clear();
            // Handed to the peer, so that the key starts at the focused component and goes up
            // through its parents, as a typed one does.
            window.getPeer()->handleKeyPress(ctrl(code));
            // Compares the whole list: the command must come exactly once, neither missing nor run
            // by two listeners.
            EXPECT_EQ(invoked.ids, std::vector<int>{command}) << "Ctrl+" << static_cast<char>(code);
        }
        // One Ctrl+Q for each area, so the total goes up by one in each round.
        EXPECT_EQ(window.quits, ++quits);
        // Ctrl+P has opened a population window, which could hold the focus when the next area is
        // clicked.
        main->getEngineDisplay()->closeAllPopulationWindows();
        pumpMessages(50);
    }
    // The listener and the window are locals and end before the component does; the manager must
    // not keep a pointer to them.
    main->getCommandManager().removeListener(&invoked);
    window.removeKeyListener(main->getCommandManager().getKeyMappings());
    window.removeChildComponent(main.get());
}

TEST_F(VelmoraMainComponentTest, PerformAnswersDependOnTheForm)
{
    // Plug-in form: capture is not performed, audio settings is handled without doing anything.
    make();
    // True means that the command was taken, even if nothing came of it, as with the audio
    // settings here. The last two ids are not in the command table and are refused.
    for (const auto& [id, answer] :
         {std::pair{0x4038, false}, std::pair{0x4039, false}, std::pair{0x403A, false}, std::pair{0x4008, true},
          std::pair{0x4003, true}, std::pair{0x4037, true}, std::pair{0x4011, false}, std::pair{0x4027, false}}) {
        SCOPED_TRACE(testing::Message() << std::hex << id);
        EXPECT_EQ(perform(id), answer);
    }
    // Commands that reach the engine panel.
    EXPECT_TRUE(perform(QDCommandIds::newRenderer));
    ASSERT_TRUE(pumpUntil([&] { return main->getEngineDisplay()->getStripCount() == 1; }));
    EXPECT_TRUE(perform(QDCommandIds::mapMidiKeyInput));
    // Mode 2 is key input mapping and 0 is no mapping.
    EXPECT_EQ(main->getEngineDisplay()->getMidiMappingMode(), 2);
    EXPECT_TRUE(perform(QDCommandIds::stopMidiInputMapping));
    EXPECT_EQ(main->getEngineDisplay()->getMidiMappingMode(), 0);
    EXPECT_TRUE(perform(QDCommandIds::toggleKeyboardInfoPanel));
    EXPECT_FALSE(main->getFooter()->isVisible());
    // The setting says hidden, not shown, so it is the reverse of the footer's visibility.
    EXPECT_TRUE(main->getSettings().getBool("hide_footer_panel"));

    // Standalone form: the device commands go to the devices and every command answers true.
    main.reset();
    deviceCalls.clear();
    make(recordingDevices());
    EXPECT_TRUE(main->isStandalone());
    // Start-up connects the devices and does no more with them; opening them is left to the
    // caller.
    EXPECT_EQ(deviceCalls, std::vector<std::string>{"connect"});
    for (int id : {0x4003, 0x4008, 0x4038, 0x4039, 0x403A})
        EXPECT_TRUE(perform(id));
    // One entry for each command, in the order they were performed, after the connect of start-up.
    EXPECT_EQ(deviceCalls, (std::vector<std::string>{"connect", "reset", "settings", "start", "append", "stop"}));
    main->closeAudioDevices();
    main->openAudioDevices();
    main->stopAudioCapture();
    main.reset();
    // The devices are the first thing the component deletes.
    EXPECT_EQ(deviceCalls,
              (std::vector<std::string>{"connect", "reset", "settings", "start", "append", "stop", "close", "open",
                                        "stop", "destroyed"}));
}

TEST_F(VelmoraMainComponentTest, MenusAreBuiltFromTheCurrentState)
{
    make();
    // The plug-in form has no Window menu, so Help has index 4 here and index 5 in the standalone
    // form.
    EXPECT_EQ(main->getMenuBarNames(), (juce::StringArray{"File", "Evolver", "Audio", "View", "Help"}));
    EXPECT_EQ(
        itemsOf(main->getMenuForIndex(0, "File")),
        (juce::StringArray{"Load Patch...", "Load Preset...", "Save Preset...", "Save Preset As...", "New Renderer"}));
    EXPECT_EQ(itemsOf(main->getMenuForIndex(1, "Evolver")),
              (juce::StringArray{"Load Population...", "New Population"}));
    // No strip: only Reset and All Off.
    EXPECT_EQ(itemsOf(main->getMenuForIndex(2, "Audio")), (juce::StringArray{"Reset", "All Off"}));
    // Kept in a variable because the submenu read below belongs to this menu and would go with a
    // temporary.
    const juce::PopupMenu view = main->getMenuForIndex(3, "View");
    // There is no item for the bank manager in the plug-in form; the standalone form adds it, as
    // checked further down.
    EXPECT_EQ(itemsOf(view), (juce::StringArray{"Color...", "Hide Keyboard Info Panel"}));
    ASSERT_NE(subMenuOf(view, "Color..."), nullptr);
    EXPECT_EQ(itemsOf(*subMenuOf(view, "Color...")),
              (juce::StringArray{"Color Map...", "Load Color Map...", "Save Color Map...", "Randomize Colors",
                                 "Brand Colors"}));
    EXPECT_EQ(itemsOf(main->getMenuForIndex(4, "Help")),
              (juce::StringArray{"Hide Context Help Buttons", "Open User Guide...", "-", "Quendra on the Web...",
                                 "About..."}));
    // An index past the last menu gives an empty menu.
    EXPECT_TRUE(itemsOf(main->getMenuForIndex(5, "")).isEmpty());

    // The mapping items appear once there is a strip with controls to map.
    main->getEngineDisplay()->addRenderer();
    ASSERT_TRUE(pumpUntil([&] { return main->getEngineDisplay()->hasStrips(); }));
    EXPECT_EQ(itemsOf(main->getMenuForIndex(2, "Audio")),
              (juce::StringArray{"Reset", "All Off", "-", "Map MIDI CC Input...", "Map MIDI Key Input..."}));
    // While a mapping mode is on, both mapping items give way to the one that stops it.
    main->getEngineDisplay()->setMidiMappingMode(1);
    EXPECT_EQ(itemsOf(main->getMenuForIndex(2, "Audio")),
              (juce::StringArray{"Reset", "All Off", "-", "Stop Midi Input Mapping"}));
    main->getEngineDisplay()->setMidiMappingMode(0);
    main->toggleContextHelp();
    EXPECT_EQ(itemsOf(main->getMenuForIndex(4, "Help"))[0], "Show Context Help Buttons");

    // Standalone form: a Window menu, the device items and the capture items as capture runs.
    main.reset();
    // Built with devices, which is what turns the component into the standalone form.
    make(recordingDevices());
    EXPECT_EQ(main->getMenuBarNames(), (juce::StringArray{"File", "Evolver", "Audio", "View", "Window", "Help"}));
    // The standalone form's first start makes one renderer.
    ASSERT_TRUE(pumpUntil([&] { return main->getEngineDisplay()->hasStrips(); }));
    const juce::StringArray mapping{"-", "Map MIDI CC Input...", "Map MIDI Key Input..."};
    // The device and capture items frame Reset and All Off; the mapping items follow at the end
    // because a strip exists.
    juce::StringArray notCapturing{"Audio settings...",   "Reset", "All Off", "-", "Start audio capture...",
                                   "Append audio capture"};
    notCapturing.addArray(mapping);
    EXPECT_EQ(itemsOf(main->getMenuForIndex(2, "Audio")), notCapturing);
    // Nothing tells the component of the change: the menu is built anew at each call and asks the
    // devices then.
    capturing = true;
    juce::StringArray whileCapturing{"Audio settings...", "Reset", "All Off", "-", "Stop audio capture..."};
    whileCapturing.addArray(mapping);
    EXPECT_EQ(itemsOf(main->getMenuForIndex(2, "Audio")), whileCapturing);
    EXPECT_EQ(itemsOf(main->getMenuForIndex(3, "View")),
              (juce::StringArray{"Color...", "-", "Hide Bank Manager", "Hide Keyboard Info Panel"}));
    EXPECT_EQ(itemsOf(main->getMenuForIndex(4, "Window")),
              (juce::StringArray{"Tile all windows", "Stack all windows"}));
    EXPECT_EQ(itemsOf(main->getMenuForIndex(5, "Help")).size(), 5);
}

TEST_F(VelmoraMainComponentTest, HelpTableLinksAndHelpCommands)
{
    // Stored before the component is built, so that the stored address is there when the links are
    // set up.
    store()->setString(VelmoraMainComponent::kForumKey, "https://forum.example.org/");
    make();
    QDInterfaceLibGlobals* globals = QDInterfaceLibGlobals::getInstance();
    // Keys are a panel's name, in some cases with a part after an underscore, such as a module's
    // name. A page may carry a place within it after the #. A key that isn't known gives an empty
    // page and no error.
    const std::pair<const char*, const char*> pages[] = {
        {"AppName", "Velmora"},
        {"user_guide", "index.html"},
        {"QDBankMgrComponent", "01000000_bank_manager.html"},
        {"QDRendererDisplayComponent_Population", "00900000_population_window.html#Population Synth Panel|outline"},
        {"QDRenderMgrComponent_preset", "00500000_presets_panel.html"},
        {"QDPatchDisplayComponent_+", "00830500_module_sum.html"},
        {"QDPatchDisplayComponent_Env Follower", "00831100_module_env_follower.html"},
        {"QDPatchDisplayComponent_Smoother", "00832600_module_smoother.html"},
        {"QDPatchEditorComponent", "00700000_patch_editor.html"},
        {"QDNoSuchPanel", ""},
    };
    for (const auto& [key, page] : pages)
        EXPECT_EQ(globals->getHelpPage(key), page) << key;
    // The stored address takes the place of the default; the download address, for which nothing
    // was stored, keeps its default.
    EXPECT_EQ(globals->getNamedUrl("app_media_share_forum_url"), "https://forum.example.org/");
    EXPECT_EQ(globals->getNamedUrl("app_media_download_url"), VelmoraMainComponent::kDefaultDownloads);
    EXPECT_EQ(globals->getUserGuideRoot(), VelmoraMainComponent::kDefaultUserGuideRoot);

    // The address is the guide's root followed by the page for user_guide; the fake services note
    // it and open nothing.
    main->openUserGuide();
    EXPECT_EQ(services.opened,
              juce::StringArray{juce::String(VelmoraMainComponent::kDefaultUserGuideRoot) + "index.html"});

    // Toggling twice gives the setting and the panels' help buttons back.
    juce::ImageButton* help = main->getBankManager()->findButton("HELP");
    // Without the button the waits below would use a null pointer, so the test stops here.
    ASSERT_NE(help, nullptr);
    const bool before = main->getSettings().getBool("show_help_buttons");
    // The buttons follow the setting through messages, so their visibility is waited for while the
    // setting itself is read at once.
    ASSERT_TRUE(pumpUntil([&] { return help->isVisible() == before; }));
    main->toggleContextHelp();
    EXPECT_EQ(main->getSettings().getBool("show_help_buttons"), !before);
    EXPECT_TRUE(pumpUntil([&] { return help->isVisible() == !before; }));
    main->toggleContextHelp();
    EXPECT_EQ(main->getSettings().getBool("show_help_buttons"), before);
    EXPECT_TRUE(pumpUntil([&] { return help->isVisible() == before; }));

    // The web site opens through the desktop services; a failure is reported.
    services.opened.clear();
    main->openWebSite();
    EXPECT_EQ(services.opened, juce::StringArray{VelmoraMainComponent::kDefaultWebSite});
    EXPECT_TRUE(services.warnings.empty());
    // From here on the fake browser fails to open, and the failure has to reach the user as a
    // warning.
    services.browserWorks = false;
    main->openWebSite();
    ASSERT_EQ(services.warnings.size(), 1u);
    EXPECT_EQ(services.warnings[0].title, "Open");
    EXPECT_EQ(services.warnings[0].message, "Could not open.");
    // An address the opener refuses is never handed on as something else.
    services.browserWorks = true;
    // Emptied so that the count of 1 below belongs to the refused address and not to the failure
    // before it.
    services.warnings.clear();
    main->getSettings().setString(VelmoraMainComponent::kWebSiteKey, "file:///etc/passwd");
    main->openWebSite();
    ASSERT_EQ(services.warnings.size(), 1u);
    EXPECT_EQ(services.warnings[0].title, "Open");
}

TEST_F(VelmoraMainComponentTest, TwoInstancesShareGlobalsAndLookAndFeelAndCloseInEitherOrder)
{
    // Both orders are needed because the second instance registers its settings over those of the
    // first, so closing the one or the other takes a different path.
    for (const bool firstGoesFirst : {true, false}) {
        SCOPED_TRACE(firstGoesFirst ? "first closed first" : "second closed first");
        auto first = std::make_unique<VelmoraMainComponent>(VelmoraAudioDevices::Factory{}, options());
        auto second = std::make_unique<VelmoraMainComponent>(VelmoraAudioDevices::Factory{}, options());
        first->setSize(1024, 650);
        second->setSize(1024, 650);
        ASSERT_TRUE(pumpUntil([&] { return first->hasStartedUp() && second->hasStartedUp(); }));
        EXPECT_EQ(&first->getLookAndFeel(), &second->getLookAndFeel());
        EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), &first->getLookAndFeel());
        // The registered store is that of the instance built last.
        EXPECT_EQ(QDInterfaceLibGlobals::getInstance()->getPersistentProps(), &second->getSettings());

        // References to the two owners, so the code below is the same for either order and
        // resetting closed really deletes that instance.
        std::unique_ptr<VelmoraMainComponent>& closed = firstGoesFirst ? first : second;
        std::unique_ptr<VelmoraMainComponent>& left = firstGoesFirst ? second : first;
        closed->userTriedToCloseWindow();
        // Deletes one instance while the other lives; what they share has to stay.
        closed.reset();
        pumpMessages(20);
        // The registered store is the one still alive, and the look and feel still works.
        EXPECT_EQ(QDInterfaceLibGlobals::getInstance()->getPersistentProps(), &left->getSettings());
        EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), &left->getLookAndFeel());
        // The help table is shared too and must not go with the first instance.
        EXPECT_EQ(QDInterfaceLibGlobals::getInstance()->getHelpPage("user_guide"), "index.html");
        (void)snapshot(*left);
        left->userTriedToCloseWindow();
        left.reset();
        pumpMessages(20);
        // With the last instance gone, no store may stay registered, since the pointer would lead
        // to freed settings.
        EXPECT_EQ(QDInterfaceLibGlobals::getInstance()->getPersistentProps(), nullptr);
        // The desktop's default is not the freed look and feel.
        (void)juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::Label::textColourId);
    }
}

TEST_F(VelmoraMainComponentTest, ScreenshotOfTheWholeComponentWithOneStrip)
{
    make();
    // In the plug-in form this brings the first renderer; its strip arrives through messages,
    // hence the wait.
    main->activateAudio();
    ASSERT_TRUE(pumpUntil([&] { return main->getEngineDisplay()->getStripCount() == 1; }));
    // Lays out again now that the strip is there, so the picture shows it in its final place.
    main->resized();
    pumpMessages(100);
    const juce::Image image = snapshot(*main);
    writeScreenshot(image, "VelmoraMainComponent");
    // The size is checked first because the pixel positions below are reckoned from 1024 x 650.
    ASSERT_EQ(image.getWidth(), 1024);
    ASSERT_EQ(image.getHeight(), 650);
    const juce::Colour background = main->getLookAndFeel().findColour(QDLookAndFeel::windowBackgroundUpperColorId);
    // The title strip lies 2 pixels inside the right-hand part, so this gives that part's left
    // edge. The strip ends at 2 + 61 = 63 and the menu bar starts at 65, so row 63 is in the gap.
    const int left = main->getTitleStrip()->getX() - 2;
    // The gap between the title strip and the menu bar shows the window background.
    EXPECT_TRUE(near(pixel(image, left + 200, 63), background)) << pixel(image, left + 200, 63).toDisplayString(true);
    // The footer's body is black inside its outline.
    EXPECT_TRUE(near(pixel(image, main->getFooter()->getX() + 4, 650 - 60), juce::Colours::black, 8))
        << pixel(image, main->getFooter()->getX() + 4, 650 - 60).toDisplayString(true);
}

} // namespace quendra::test
