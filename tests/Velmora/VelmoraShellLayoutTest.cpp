#include "VelmoraShellLayout.h"

#include "QDAppPersistentProps.h"
#include "QDBankFileManager.h"
#include "QDBankMgrComponent.h"
#include "QDCommandIds.h"
#include "QDCommandRecorder.h"
#include "QDInterfaceTest.h"
#include "QDLookAndFeel.h"
#include "QDOutsideXClient.h"
#include "VelmoraStoredLayout.h"

#include <memory>

namespace quendra::test {

namespace {

juce::String textOf(const QDSmartPtr<QDXmlElement>& element)
{
    return juce::String::fromUTF8(element->toText(0)->getText());
}

// A bank manager layout element with the given column widths.
QDSmartPtr<QDXmlElement> bankLayout(int titleWidth, bool bankInfoOpen)
{
    QDSmartPtr<QDXmlElement> settings(new QDXmlElement(QDXmlTag("bank_mgr_settings")));
    QDXmlElement visibility(QDXmlTag("metadata_visibility"));
    visibility.setBoolAttribute("bank_meta_open", bankInfoOpen);
    visibility.setBoolAttribute("patch_meta_open", false);
    settings->appendElement(1, visibility);
    QDXmlElement banks(QDXmlTag("bank_table"));
    banks.setIntAttribute("title_width", titleWidth);
    banks.setIntAttribute("auth_width", 90);
    settings->appendElement(1, banks);
    return settings;
}

} // namespace

// A stand-in of the main component (it records the command messages it is sent) with a bank manager
// panel, a title strip and a footer, inside a window of its own that records what it is sent too.
class VelmoraShellLayoutTest : public QDInterfaceTest {
protected:
    void SetUp() override
    {
        QDInterfaceTest::SetUp();
        juce::LookAndFeel::setDefaultLookAndFeel(&lookAndFeel);
        settings = std::make_unique<QDAppPersistentProps>("Velmora_test", "Velmora_test");
        manager = QDSmartPtr<QDBankFileManager>(new QDBankFileManager());
        manager->setStateFile(home().getChildFile("Velmora_Banks.qd_bankmgr"));
        bankManager = std::make_unique<QDBankMgrComponent>(settings.get(), manager);
        main.addAndMakeVisible(*bankManager);
        main.addAndMakeVisible(titleStrip);
        main.addAndMakeVisible(footer);
        main.setBounds(0, 0, 1000, 600);
        bankManager->setBounds(2, 2, 400, 596);
        titleStrip.setBounds(450, 2, 546, 61);
        footer.setBounds(450, 480, 547, 120);
        window.addAndMakeVisible(main);
    }
    void TearDown() override
    {
        window.removeFromDesktop();
        window.removeChildComponent(&main);
        main.removeAllChildren();
        bankManager.reset();
        manager = QDSmartPtr<QDBankFileManager>();
        settings.reset();
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
        QDInterfaceTest::TearDown();
    }

    std::unique_ptr<VelmoraShellLayout> makeLayout(VelmoraShellLayout::Form form)
    {
        return std::make_unique<VelmoraShellLayout>(form, main, *settings, *bankManager, titleStrip, footer);
    }
    // Puts the window on the desktop at the bounds and waits until the window system has it there.
    void showWindow(juce::Rectangle<int> bounds)
    {
        window.setBounds(bounds);
        window.addToDesktop(0);
        window.setVisible(true);
        ASSERT_TRUE(pumpUntil([&] { return window.isShowing(); }));
        // A busy window manager may place a newly mapped window by its own policy; the window, once
        // mapped, is moved back where the test wants it.
        bool settled = windowSettlesAt(bounds);
        for (int attempt = 0; attempt < 3 && !settled; ++attempt) {
            window.getPeer()->setBounds(bounds, false);
            settled = windowSettlesAt(bounds);
        }
        ASSERT_TRUE(settled) << windowBounds().toString();
    }
    // Whether the native window reaches the bounds and holds them while the window manager's answers
    // arrive (they move the native window when the manager places it elsewhere).
    bool windowSettlesAt(juce::Rectangle<int> bounds)
    {
        return pumpUntilSteady([&] { return window.getPeer() != nullptr && window.getPeer()->getBounds() == bounds; });
    }
    juce::Rectangle<int> windowBounds() { return window.getPeer()->getBounds(); }
    bool bankInfoOpen()
    {
        const QDSmartPtr<QDXmlElement> visibility =
            bankManager->createSettingsXml()->findFirstChild("metadata_visibility");
        return visibility.get() != nullptr && visibility->getBoolAttribute("bank_meta_open");
    }

    QDLookAndFeel lookAndFeel;
    std::unique_ptr<QDAppPersistentProps> settings;
    QDSmartPtr<QDBankFileManager> manager;
    std::unique_ptr<QDBankMgrComponent> bankManager;
    QDCommandRecorder window;
    QDCommandRecorder main;
    juce::Component titleStrip;
    juce::Component footer;
};

TEST_F(VelmoraShellLayoutTest, HidingAndShowingTheBankManagerMovesTheWindowsLeftEdgeAndBack)
{
    showWindow({300, 100, 1000, 600});
    auto layout = makeLayout(VelmoraShellLayout::Form::standalone);
    EXPECT_TRUE(layout->isBankManagerShown());
    EXPECT_EQ(layout->getLastBankManagerWidth(), 300);

    layout->toggleBankManager();
    EXPECT_FALSE(layout->isBankManagerShown());
    EXPECT_FALSE(bankManager->isVisible());
    EXPECT_EQ(layout->getLastBankManagerWidth(), 400);
    // The left edge moves right by the panel's width; the window narrows to the title strip plus 2.
    // The window hears of its new limits before its bounds change (the window manager holds it to the
    // limits it knows) and once more afterwards.
    EXPECT_TRUE(windowSettlesAt({700, 100, 548, 600})) << windowBounds().toString();
    ASSERT_TRUE(pumpUntil([&] { return window.count(QDCommandIds::windowLimitsChanged) == 2; }));

    // Shown again, the window gets back the left edge and the width it had before hiding.
    layout->toggleBankManager();
    EXPECT_TRUE(layout->isBankManagerShown());
    EXPECT_TRUE(bankManager->isVisible());
    EXPECT_TRUE(windowSettlesAt({300, 100, 1000, 600})) << windowBounds().toString();
    ASSERT_TRUE(pumpUntil([&] { return window.count(QDCommandIds::windowLimitsChanged) == 4; }));
    EXPECT_EQ(main.count(QDCommandIds::windowLimitsChanged), 0);

    // The width is remembered only while the panel is laid out visible.
    bankManager->setBounds(2, 2, 350, 596);
    layout->bankManagerLaidOut();
    EXPECT_EQ(layout->getLastBankManagerWidth(), 350);
    bankManager->setVisible(false);
    bankManager->setBounds(2, 2, 200, 596);
    layout->bankManagerLaidOut();
    EXPECT_EQ(layout->getLastBankManagerWidth(), 350);
}

TEST_F(VelmoraShellLayoutTest, WithoutANativeWindowOnlyThePanelsVisibilityChanges)
{
    auto layout = makeLayout(VelmoraShellLayout::Form::plugin);
    layout->toggleBankManager();
    EXPECT_FALSE(bankManager->isVisible());
    EXPECT_EQ(layout->getLastBankManagerWidth(), 300);
    layout->toggleBankManager();
    EXPECT_TRUE(bankManager->isVisible());
    pumpMessages(20);
    EXPECT_EQ(window.count(QDCommandIds::windowLimitsChanged), 0);
}

TEST_F(VelmoraShellLayoutTest, FooterToggleIsStoredAndRelaysTheMainComponent)
{
    auto layout = makeLayout(VelmoraShellLayout::Form::plugin);
    layout->applyStoredFooterVisibility();
    EXPECT_TRUE(layout->isFooterShown());
    EXPECT_TRUE(footer.isVisible());

    layout->toggleKeyboardInfoPanel();
    EXPECT_FALSE(layout->isFooterShown());
    EXPECT_FALSE(footer.isVisible());
    EXPECT_TRUE(settings->getBool("hide_footer_panel"));
    ASSERT_TRUE(pumpUntil([&] { return main.count(QDCommandIds::relayout) == 1; }));

    // A new layout starts from the stored setting.
    auto next = makeLayout(VelmoraShellLayout::Form::plugin);
    footer.setVisible(true);
    next->applyStoredFooterVisibility();
    EXPECT_FALSE(next->isFooterShown());
    EXPECT_FALSE(footer.isVisible());
    next->toggleKeyboardInfoPanel();
    EXPECT_TRUE(footer.isVisible());
    EXPECT_FALSE(settings->getBool("hide_footer_panel"));
    ASSERT_TRUE(pumpUntil([&] { return main.count(QDCommandIds::relayout) == 2; }));
}

TEST_F(VelmoraShellLayoutTest, StoredLayoutRestoresTheBankManagerPanel)
{
    // The panel's table header fits its columns to the table, so the flags are what comes back exactly.
    bankManager->applySettingsXml(bankLayout(150, true));
    pumpMessages(50);
    auto layout = makeLayout(VelmoraShellLayout::Form::plugin);
    layout->storeAppValues();
    const juce::String stored = settings->getString("qd_custom_app_values");
    EXPECT_TRUE(stored.startsWith("<dimension_settings>")) << stored;
    EXPECT_TRUE(stored.contains("<bank_mgr_settings>"));
    EXPECT_FALSE(stored.contains("main_window_rect"));

    bankManager->applySettingsXml(bankLayout(60, false));
    ASSERT_FALSE(bankInfoOpen());
    layout->applyStoredAppValues();
    EXPECT_TRUE(bankInfoOpen());
}

TEST_F(VelmoraShellLayoutTest, DamagedOrMissingStoredLayoutKeepsTheDefaults)
{
    showWindow({100, 80, 1000, 600});
    bankManager->applySettingsXml(bankLayout(150, true));
    pumpMessages(50);
    const juce::String before = textOf(bankManager->createSettingsXml());
    // Each text would close the bank information pane if it were read as a layout.
    const char* const texts[] = {
        "",
        "garbage \x01\x02 <bank_mgr_settings><metadata_visibility bank_meta_open=\"QD_FALSE\"/>",
        "<app_visual_settings><bank_mgr_settings><metadata_visibility bank_meta_open=\"QD_FALSE\"/>"
        "</bank_mgr_settings></app_visual_settings>",
        "<dimension_sett<bank_mgr_settings><metadata_visibility bank_meta_open=\"QD_FALSE\"/>",
        "<dimension_settings><main_window_rect x=\"5\" y=\"5\" width=\"-3\" height=\"0\" "
        "bank_mgr_displayed=\"QD_TRUE\"/></dimension_settings>",
    };
    auto layout = makeLayout(VelmoraShellLayout::Form::standalone);
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        settings->setString("qd_custom_app_values", text);
        layout->applyStoredAppValues();
        pumpMessages(20);
        EXPECT_TRUE(bankInfoOpen());
        EXPECT_EQ(textOf(bankManager->createSettingsXml()), before);
        EXPECT_TRUE(layout->isBankManagerShown());
        EXPECT_TRUE(bankManager->isVisible());
        EXPECT_EQ(windowBounds(), juce::Rectangle<int>(100, 80, 1000, 600));
    }
}

TEST_F(VelmoraShellLayoutTest, StandaloneLayoutRestoresTheWindowAndThePanelsVisibility)
{
    showWindow({200, 150, 1000, 600});
    auto layout = makeLayout(VelmoraShellLayout::Form::standalone);
    layout->storeAppValues();
    const VelmoraStoredLayout::Values stored =
        VelmoraStoredLayout::readText(settings->getString("qd_custom_app_values").toRawUTF8());
    ASSERT_TRUE(stored.hasWindowRect);
    EXPECT_EQ(stored.windowRect.x, 200);
    EXPECT_EQ(stored.windowRect.width, 1000);
    EXPECT_TRUE(stored.windowRect.bankManagerShown);

    // Hidden panel and a moved window: the stored layout shows the panel and moves the window back.
    layout->toggleBankManager();
    ASSERT_TRUE(windowSettlesAt(windowBounds())) << "the narrowed window";
    window.getPeer()->setBounds({20, 30, 700, 500}, false);
    ASSERT_TRUE(windowSettlesAt({20, 30, 700, 500}));
    layout->applyStoredAppValues();
    EXPECT_TRUE(layout->isBankManagerShown());
    EXPECT_TRUE(bankManager->isVisible());
    EXPECT_EQ(windowBounds(), juce::Rectangle<int>(200, 150, 1000, 600)) << "the rectangle the layout asked for";
    EXPECT_TRUE(windowSettlesAt({200, 150, 1000, 600})) << windowBounds().toString();

    // The plug-in's form leaves the window and the panel alone.
    auto plugin = makeLayout(VelmoraShellLayout::Form::plugin);
    settings->setString("qd_custom_app_values",
                        "<dimension_settings><main_window_rect x=\"5\" y=\"6\" "
                        "width=\"700\" height=\"500\" bank_mgr_displayed=\"QD_FALSE\"/>"
                        "</dimension_settings>");
    plugin->applyStoredAppValues();
    pumpMessages(50);
    EXPECT_TRUE(plugin->isBankManagerShown());
    EXPECT_TRUE(bankManager->isVisible());
    EXPECT_EQ(windowBounds(), juce::Rectangle<int>(200, 150, 1000, 600));
    plugin->storeAppValues();
    EXPECT_FALSE(settings->getString("qd_custom_app_values").contains("main_window_rect"));
}

TEST_F(VelmoraShellLayoutTest, TheStoredRectangleIsWhereTheWindowIsEvenBeforeTheProgramHasReadTheMove)
{
    // A quit that arrives while the move's events wait unread in the program's queue (a busy or starved
    // program) still stores where the user left the window.
    showWindow({200, 150, 1000, 600});
    auto layout = makeLayout(VelmoraShellLayout::Form::standalone);
    QDOutsideXClient user;
    ASSERT_TRUE(user.isOpen());
    const auto handle = reinterpret_cast<unsigned long>(window.getPeer()->getNativeHandle());
    user.moveResize(handle, {340, 210, 900, 520});
    // Waits on the server alone: this thread's event loop does not run until the layout is stored.
    QDOutsideXClient::Rect now;
    for (int poll = 0; poll < 2000; ++poll) {
        now = user.rectOf(handle);
        if (now.width == 900 && now.height == 520 && now.x != 200)
            break;
        juce::Thread::sleep(10);
    }
    ASSERT_EQ(now.width, 900) << "the window manager did not resize the window";

    layout->storeAppValues();
    const VelmoraStoredLayout::Values stored =
        VelmoraStoredLayout::readText(settings->getString("qd_custom_app_values").toRawUTF8());
    ASSERT_TRUE(stored.hasWindowRect);
    EXPECT_EQ(stored.windowRect.x, now.x);
    EXPECT_EQ(stored.windowRect.y, now.y);
    EXPECT_EQ(stored.windowRect.width, 900);
    EXPECT_EQ(stored.windowRect.height, 520);
}

} // namespace quendra::test
