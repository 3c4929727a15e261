// The standalone program's main window, built in this process with devices that open no stream (the
// test thread stands in for the output device): its title bar and buttons, that it wraps the main
// component and takes the component's size limits plus its borders, that it lays itself out again on
// request, a picture of it playing a note, and that the metadata panes of the patch editor window and
// of the bank manager fit their windows at the default and smallest sizes.
#include "QDAppMediaDeviceManager.h"
#include "QDBankMgrComponent.h"
#include "QDCommandIds.h"
#include "QDDocumentWindow.h"
#include "QDInterfaceTest.h"
#include "QDMetadataComponent.h"
#include "QDPatchEditorComponent.h"
#include "QDRenderEngine.h"
#include "QDRenderEngineDisplayComponent.h"
#include "QDRendererDisplayComponent.h"
#include "QDStandaloneTestEngine.h"
#include "VelmoraMainComponent.h"
#include "VelmoraMainWindow.h"
#include "VelmoraStandaloneDevices.h"

#include <memory>

using namespace quendra;

namespace {

QDSmartPtr<QDMetaData> record(const char* description)
{
    QDSmartPtr<QDMetaData> meta(new QDMetaData());
    meta->setName("Glass Pad");
    meta->setAuthor("Ilse Varga");
    meta->setDescription(description);
    meta->setTimeNow();
    return meta;
}

constexpr const char* kShortDescription = "A slow pad, bright and glassy.\nBred at dusk; keys jump quickly.";
// Taller than every pane's viewport at the smallest sizes.
constexpr const char* kLongDescription = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\nLast line, gjpqy.";

// A pane fits its viewport: every shown child lies inside the pane and the description shows all of its
// text; the viewport lies inside its parent; the pane lies inside the visible area when its content fits
// there, and otherwise the viewport scrolls it vertically with the pane no wider than the visible area.
void expectPaneFits(juce::Viewport& viewport, QDMetadataComponent& pane)
{
    ASSERT_TRUE(viewport.isVisible());
    ASSERT_EQ(viewport.getViewedComponent(), &pane);
    EXPECT_TRUE(viewport.getParentComponent()->getLocalBounds().contains(viewport.getBounds()))
        << "viewport " << viewport.getBounds().toString() << " in "
        << viewport.getParentComponent()->getLocalBounds().toString();
    int contentBottom = 0;
    for (juce::Component* child : pane.getChildren()) {
        if (!child->isVisible())
            continue;
        contentBottom = std::max(contentBottom, child->getBottom());
        EXPECT_TRUE(pane.getLocalBounds().contains(child->getBounds()))
            << "child " << child->getBounds().toString() << " of pane " << pane.getLocalBounds().toString();
    }
    juce::TextEditor& description = pane.getDescriptionEditor();
    if (description.isVisible()) {
        auto* textArea = dynamic_cast<juce::Viewport*>(description.getChildComponent(0));
        ASSERT_NE(textArea, nullptr);
        EXPECT_LE(textArea->getViewedComponent()->getHeight(), textArea->getMaximumVisibleHeight())
            << "the description's last line is cut";
    }
    const juce::Rectangle<int> visible(viewport.getMaximumVisibleWidth(), viewport.getMaximumVisibleHeight());
    if (contentBottom <= viewport.getHeight()) {
        EXPECT_FALSE(viewport.getVerticalScrollBar().isVisible());
        EXPECT_TRUE(visible.contains(pane.getBounds()))
            << "pane " << pane.getBounds().toString() << " in " << visible.toString();
    } else {
        EXPECT_TRUE(viewport.getVerticalScrollBar().isVisible());
        EXPECT_LE(pane.getRight(), visible.getWidth());
        EXPECT_GE(pane.getHeight(), contentBottom);
    }
}

class VelmoraMainWindowTest : public test::QDInterfaceTest {
protected:
    void SetUp() override
    {
        test::QDInterfaceTest::SetUp();
        window_ = std::make_unique<VelmoraMainWindow>([](QDAppPersistentProps& settings) {
            return std::make_unique<VelmoraStandaloneDevices>(std::make_unique<QDAppMediaDeviceManager>(&settings));
        });
        main_ = window_->getMainComponent();
        ASSERT_NE(main_, nullptr);
        devices_ = dynamic_cast<VelmoraStandaloneDevices*>(main_->getAudioDevices());
        ASSERT_NE(devices_, nullptr) << "the main component takes its standalone form";
        pumpMessages(200);
    }
    void TearDown() override
    {
        window_.reset();
        test::QDInterfaceTest::TearDown();
    }

    // The window's size wraps its content exactly, the content placed inside the borders and title bar.
    void expectWrapsContent()
    {
        const juce::BorderSize<int> border = window_->getBorderThickness();
        const int titleBar = window_->getTitleBarHeight();
        EXPECT_EQ(main_->getX(), border.getLeft());
        EXPECT_EQ(main_->getY(), border.getTop() + titleBar);
        EXPECT_EQ(window_->getWidth(), main_->getWidth() + border.getLeftAndRight());
        EXPECT_EQ(window_->getHeight(), main_->getHeight() + titleBar + border.getTopAndBottom());
    }

    bool perform(int id)
    {
        juce::ApplicationCommandTarget::InvocationInfo info(id);
        return main_->perform(info);
    }

    std::unique_ptr<VelmoraMainWindow> window_;
    VelmoraMainComponent* main_ = nullptr;
    VelmoraStandaloneDevices* devices_ = nullptr;
};

TEST_F(VelmoraMainWindowTest, TitleBarButtonsAndBorderResizer)
{
    EXPECT_EQ(window_->getName(), "Velmora 1.4 Pro Edition");
    EXPECT_EQ(window_->getBackgroundColour(), juce::Colour(0xfff0ffff));
    EXPECT_NE(window_->getCloseButton(), nullptr);
    EXPECT_NE(window_->getMinimiseButton(), nullptr);
    EXPECT_NE(window_->getMaximiseButton(), nullptr);
    EXPECT_TRUE(window_->isResizable());
    EXPECT_FALSE(window_->isUsingNativeTitleBar());
    EXPECT_TRUE(window_->isOnDesktop());
    EXPECT_TRUE(window_->isVisible());
    EXPECT_TRUE(window_->getPeer() != nullptr);
    EXPECT_EQ(window_->getPeer()->getComponent().getName(), "Velmora 1.4 Pro Edition");
    // A border resizer all round, no corner resizer.
    int borderResizers = 0, cornerResizers = 0;
    for (juce::Component* child : window_->getChildren()) {
        borderResizers += dynamic_cast<juce::ResizableBorderComponent*>(child) != nullptr ? 1 : 0;
        cornerResizers += dynamic_cast<juce::ResizableCornerComponent*>(child) != nullptr ? 1 : 0;
    }
    EXPECT_EQ(borderResizers, 1);
    EXPECT_EQ(cornerResizers, 0);
}

TEST_F(VelmoraMainWindowTest, WrapsTheMainComponentWithinItsLimitsPlusBorders)
{
    int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
    main_->getWindowSizeLimits(minWidth, minHeight, maxWidth, maxHeight);
    const juce::BorderSize<int> border = window_->getBorderThickness();
    juce::ComponentBoundsConstrainer* limits = window_->getConstrainer();
    ASSERT_NE(limits, nullptr);
    EXPECT_EQ(limits->getMinimumWidth(), minWidth + border.getLeftAndRight());
    EXPECT_EQ(limits->getMinimumHeight(), minHeight + border.getTopAndBottom());
    EXPECT_EQ(limits->getMaximumWidth(), maxWidth + border.getLeftAndRight());
    EXPECT_EQ(limits->getMaximumHeight(), maxHeight + border.getTopAndBottom());
    expectWrapsContent();

    // The main component decides its own size; the window follows, and lays itself out on request.
    struct Size {
        int width, height;
    };
    for (const Size size : {Size{1100, 700}, Size{minWidth + 40, minHeight + 10}}) {
        SCOPED_TRACE(size.width);
        main_->setSize(size.width, size.height);
        window_->postCommandMessage(QDCommandIds::relayout);
        pumpMessages(100);
        EXPECT_EQ(main_->getWidth(), size.width);
        EXPECT_EQ(main_->getHeight(), size.height);
        expectWrapsContent();
    }
    // A window made larger by its resizer hands its content the room; the wrap still holds.
    window_->setSize(window_->getWidth() + 30, window_->getHeight() + 20);
    pumpMessages(100);
    expectWrapsContent();
}

// The bank manager hidden and shown again, also after Tile, measured on the window the window manager
// placed: hidden, the window takes the narrow width the limits fix; shown, it gets its left edge and width
// back; shown after Tile it stays inside the screen at no less than the shown minimum.
TEST_F(VelmoraMainWindowTest, BankManagerHideShowAndTileThenShowKeepTheWindowOnScreenAtItsLimits)
{
    const juce::Rectangle<int> screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    const juce::BorderSize<int> border = window_->getBorderThickness();
    const auto limits = [&] {
        int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
        main_->getWindowSizeLimits(minWidth, minHeight, maxWidth, maxHeight);
        return juce::Rectangle<int>(minWidth, minHeight, maxWidth, maxHeight);
    };
    const juce::Rectangle<int> shownLimits = limits();
    EXPECT_EQ(shownLimits, juce::Rectangle<int>(900, 500, 4096, 4096));
    const juce::Rectangle<int> start(100, 60, 1100, 700);
    window_->setBounds(start);
    ASSERT_TRUE(pumpUntil([&] { return window_->getBounds() == start; })) << window_->getBounds().toString();
    const int bankWidth = main_->getBankManager()->getWidth();
    const int scrollBar = main_->getViewport().getScrollBarThickness();

    main_->toggleBankManager();
    const juce::Rectangle<int> hiddenLimits = limits();
    EXPECT_EQ(hiddenLimits.getX(), hiddenLimits.getWidth()) << "hidden, the width is fixed";
    EXPECT_TRUE(hiddenLimits.getX() == 550 || hiddenLimits.getX() == 550 + scrollBar) << hiddenLimits.getX();
    EXPECT_EQ(hiddenLimits.getY(), 375);
    const int hiddenWidth = hiddenLimits.getX() + border.getLeftAndRight();
    EXPECT_TRUE(pumpUntil([&] {
        return window_->getWidth() == hiddenWidth && main_->getWidth() == hiddenLimits.getX();
    })) << window_->getBounds().toString()
        << " content " << main_->getWidth();
    EXPECT_EQ(window_->getX(), start.getX() + bankWidth);

    main_->toggleBankManager();
    EXPECT_TRUE(pumpUntil([&] { return window_->getBounds() == start; })) << window_->getBounds().toString();

    // Hidden, tiled (the only window fills the screen), then shown.
    main_->toggleBankManager();
    ASSERT_TRUE(pumpUntil([&] { return window_->getWidth() == hiddenWidth; })) << window_->getBounds().toString();
    ASSERT_TRUE(perform(QDCommandIds::tileAllWindows));
    pumpMessages(300);
    main_->toggleBankManager();
    const auto onScreenAndWide = [&] {
        const juce::Rectangle<int> r = window_->getBounds();
        return screen.contains(r) && r.getWidth() >= shownLimits.getX() + border.getLeftAndRight();
    };
    EXPECT_TRUE(pumpUntil(onScreenAndWide)) << window_->getBounds().toString() << " on " << screen.toString();
    pumpMessages(300);
    EXPECT_TRUE(onScreenAndWide()) << window_->getBounds().toString() << " on " << screen.toString();
    EXPECT_EQ(main_->getWidth() + border.getLeftAndRight(), window_->getWidth());
    writeScreenshot(window_->createComponentSnapshot(window_->getLocalBounds()), "main_window_tile_then_show_banks");
}

TEST_F(VelmoraMainWindowTest, MainWindowPlayingANote)
{
    QDRenderEngineDisplayComponent* panel = main_->getEngineDisplay();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->isAudioActive()) << "the devices switched the engine's audio on";
    test::QDStandaloneTestEngine::playReferenceSynth(panel->getRenderEngine(), 2);
    ASSERT_TRUE(pumpUntil([&] { return panel->getStripCount() >= 1; })) << "the renderer's strip";
    const uint8_t note[] = {0x90, 69, 100};
    QDRenderEngineDisplayComponent::midiInputCallback(panel, note, 1, 3);
    std::vector<float> block(256 * 2);
    double level = 0.0;
    for (int i = 0; i < 200; ++i) {
        VelmoraStandaloneDevices::audioOutputCallback(devices_, block.data(), 2, 256);
        for (const float sample : block)
            level = std::max(level, std::abs(static_cast<double>(sample)));
        if (i % 10 == 0)
            pumpMessages(10);
    }
    EXPECT_GT(level, 0.1) << "the note is heard";
    window_->toFront(true);
    pumpMessages(300);
    const juce::Image picture = window_->createComponentSnapshot(window_->getLocalBounds());
    writeScreenshot(picture, "VelmoraMainWindowPlaying");
    // The title bar carries the window's name on the left; the strip shows below it.
    EXPECT_EQ(picture.getWidth(), window_->getWidth());
    const juce::Colour titleBar = pixel(picture, window_->getWidth() / 2, window_->getBorderThickness().getTop() + 2);
    const juce::Colour content = pixel(picture, window_->getWidth() / 2, window_->getHeight() / 2);
    EXPECT_NE(titleBar, content);
}

// The patch editor window shown at its default size, made larger and brought back, and at its smallest
// size: the metadata pane fits (hidden at the smallest size, where there is no room for it) and nothing
// of the editor lies over it.
TEST_F(VelmoraMainWindowTest, PatchEditorMetadataPaneFitsTheWindowAtItsSizes)
{
    QDRenderEngineDisplayComponent* panel = main_->getEngineDisplay();
    test::QDStandaloneTestEngine::playReferenceSynth(panel->getRenderEngine(), 2);
    ASSERT_TRUE(pumpUntil([&] { return panel->getStripCount() >= 1; }));
    QDRendererDisplayComponent* strip = panel->getStrip(0);
    QDPatchEditorComponent& editor = strip->getPatchEditor();
    QDDocumentWindow& window = strip->getEditorWindow();
    strip->togglePatchEditor();
    ASSERT_TRUE(pumpUntil([&] { return window.isShowing(); }));
    ASSERT_EQ(window.getWidth(), 550);
    ASSERT_EQ(window.getHeight(), 400);
    editor.getInfoButton().triggerClick();

    struct Case {
        const char* description;
        int width, height;
    };
    const Case cases[] = {
        {kShortDescription, 550, 400}, {kLongDescription, 550, 400},  {kShortDescription, 1200, 900},
        {kShortDescription, 550, 400}, {kShortDescription, 213, 128},
    };
    const juce::BorderSize<int> border = window.getContentComponentBorder();
    for (const Case& c : cases) {
        SCOPED_TRACE(juce::String(c.width) + " x " + juce::String(c.height) + ", " + c.description);
        editor.setMetaDataRiff(record(c.description)->writeRiff());
        window.setSize(c.width, c.height);
        ASSERT_TRUE(pumpUntil([&] {
            return editor.getWidth() == c.width - border.getLeftAndRight()
                && editor.getHeight() == c.height - border.getTopAndBottom();
        })) << window.getBounds().toString();
        pumpMessages(100);
        if (c.width == 213) {
            EXPECT_FALSE(editor.getMetadataViewport().isVisible()) << "no room for the pane";
            EXPECT_FALSE(editor.getInfoButton().getToggleState());
            continue;
        }
        if (!editor.getInfoButton().getToggleState())
            editor.getInfoButton().triggerClick();
        expectPaneFits(editor.getMetadataViewport(), editor.getMetadataPane());
        // Nothing in front of the viewport covers the pane.
        juce::Viewport& viewport = editor.getMetadataViewport();
        for (int i = editor.getIndexOfChildComponent(&viewport) + 1; i < editor.getNumChildComponents(); ++i) {
            juce::Component* above = editor.getChildComponent(i);
            EXPECT_FALSE(above->isVisible() && above->getBounds().intersects(viewport.getBounds()))
                << above->getName() << " " << above->getBounds().toString() << " over the pane at "
                << viewport.getBounds().toString();
        }
        if (c.width == 550 && c.description == kShortDescription)
            writeScreenshot(window.createComponentSnapshot(window.getLocalBounds()), "patch_editor_window_metadata");
    }
}

// The bank manager's two panes, folded out, at the main window's default size (its smallest with the
// bank manager shown), larger, and back at the smallest.
TEST_F(VelmoraMainWindowTest, BankManagerMetadataPanesFitTheWindowAtItsSizes)
{
    QDBankMgrComponent* banks = main_->getBankManager();
    ASSERT_NE(banks, nullptr);
    banks->findButton("SHOW BANK INFO")->triggerClick();
    banks->findButton("SHOW PATCH INFO")->triggerClick();
    pumpMessages(100);
    banks->getBankPane().setMetaData(record(kShortDescription));
    banks->getPatchPane().setMetaData(record(kLongDescription));
    int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
    main_->getWindowSizeLimits(minWidth, minHeight, maxWidth, maxHeight);
    ASSERT_EQ(main_->getWidth(), minWidth) << "the default size is the smallest";
    ASSERT_EQ(main_->getHeight(), minHeight);

    struct Size {
        int width, height;
    };
    for (const Size size : {Size{minWidth, minHeight}, Size{1300, 900}, Size{minWidth, minHeight}}) {
        SCOPED_TRACE(juce::String(size.width) + " x " + juce::String(size.height));
        main_->setSize(size.width, size.height);
        window_->postCommandMessage(QDCommandIds::relayout);
        ASSERT_TRUE(pumpUntil([&] { return main_->getWidth() == size.width && main_->getHeight() == size.height; }));
        pumpMessages(100);
        {
            SCOPED_TRACE("bank pane");
            expectPaneFits(banks->getBankPaneViewport(), banks->getBankPane());
        }
        {
            SCOPED_TRACE("patch pane");
            expectPaneFits(banks->getPatchPaneViewport(), banks->getPatchPane());
        }
    }
    writeScreenshot(window_->createComponentSnapshot(window_->getLocalBounds()), "main_window_metadata_panes");
}

} // namespace
