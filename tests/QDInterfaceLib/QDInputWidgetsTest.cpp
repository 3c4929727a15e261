/*
 * Tests a set of small input widgets: slider, image button, search bar, tree chooser, OK/Cancel
 * frame, file button and field, and folding panel. Most checks call the mouse or listener methods
 * directly and then look at state, bounds or pixels of a snapshot. Where a widget answers through
 * the message loop, such as typing, triggered clicks and the end of a modal dialog, the test pumps
 * it first. Recording helpers note what a parent panel or a listener was told, and the fixture
 * keeps a QDLookAndFeel as JUCE's default while a test runs.
 */
#include "QDFakePlatformServices.h"
#include "QDFilenameComponent.h"
#include "QDFoldOpenPanel.h"
#include "QDImageButton.h"
#include "QDInterfaceTest.h"
#include "QDLoadFileButton.h"
#include "QDLookAndFeel.h"
#include "QDMouseEvents.h"
#include "QDOkCancelComponent.h"
#include "QDSearchBar.h"
#include "QDSlider.h"
#include "QDString.h"
#include "QDTreeChooser.h"

#include <vector>

namespace quendra::test {

namespace {

// A panel that records the presses and moves it is given, in its own coordinates.
struct RecordingPanel : juce::Component {
    void mouseDown(const juce::MouseEvent& e) override { presses.push_back(e.getPosition()); }
    void mouseMove(const juce::MouseEvent& e) override { moves.push_back(e.getPosition()); }
    std::vector<juce::Point<int>> presses;
    std::vector<juce::Point<int>> moves;
};

struct RecordingListener : QDSearchBar::Listener {
    // Stores the state the bar has at the moment of the call, so the list shows both how often and
    // with what result the listener was told.
    void searchBarChanged(QDSearchBar* bar) override { states.push_back(bar->isSearchActive()); }
    std::vector<bool> states;
};

// Builds one tree item chunk: an optional text child, then the sub-items in the order given, which
// is the order the selection paths count in. A null text leaves the text child out altogether,
// unlike an empty string.
QDSmartPtr<QDRiffPacker> node(const char* text, std::vector<QDSmartPtr<QDRiffPacker>> children)
{
    QDSmartPtr<QDRiffPacker> chunk(new QDRiffPacker(QDTreeChooserItem::kItemChunkId));
    if (text != nullptr)
        chunk->addChild(QDString(text).writeRiff(QDTreeChooserItem::kTextChunkId));
    for (auto& child : children)
        chunk->addChild(child);
    return chunk;
}

// Copies into a std::vector so that a path can be compared with a literal one.
std::vector<int> toStd(const QDVector<int>& path)
{
    std::vector<int> result;
    for (int32_t i = 0; i < path.size(); ++i)
        result.push_back(path.itemAt(i));
    return result;
}

} // namespace

class QDInputWidgetsTest : public QDInterfaceTest {
protected:
    void SetUp() override
    {
        QDInterfaceTest::SetUp();
        juce::LookAndFeel::setDefaultLookAndFeel(&laf);
    }
    void TearDown() override
    {
        // JUCE does not own the default look and feel, so it must be let go before the member laf
        // is destroyed.
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
        QDInterfaceTest::TearDown();
    }
    QDLookAndFeel laf;
};

TEST_F(QDInputWidgetsTest, SliderAndImageButtonPassPressesToTheirParent)
{
    RecordingPanel panel;
    panel.setSize(300, 200);
    QDSlider slider("s");
    slider.setRange(0.0, 1.0);
    slider.setSliderStyle(juce::Slider::LinearHorizontal);
    // Without a text box the track can use the whole width, so a press near the right edge means a
    // value near 1.
    slider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    panel.addAndMakeVisible(slider);
    slider.setBounds(20, 30, 200, 40);
    slider.setValue(0.5, juce::dontSendNotification);

    // A right-button press reaches the panel but does not move the slider; a left press does both.
    slider.mouseDown(mouseAt(slider, 190, 20, juce::ModifierKeys::rightButtonModifier));
    ASSERT_EQ(panel.presses.size(), 1u);
    // The panel sees the press in its own coordinates: (190, 20) in the slider plus the slider's
    // position (20, 30).
    EXPECT_EQ(panel.presses[0], juce::Point<int>(210, 50));
    EXPECT_EQ(slider.getValue(), 0.5);
    slider.mouseDown(mouseAt(slider, 190, 20));
    EXPECT_EQ(panel.presses.size(), 2u);
    // x 190 of 200 is close to the end of the track. The check is a bound and not an exact value
    // because the usable track may be shorter than the slider.
    EXPECT_GT(slider.getValue(), 0.8);
    slider.mouseMove(mouseAt(slider, 5, 6, {}));
    ASSERT_EQ(panel.moves.size(), 1u);
    EXPECT_EQ(panel.moves[0], juce::Point<int>(25, 36));

    // Hover text in the highlight colour, in the band 25 pixels above the bottom edge, while over it.
    slider.setHoverText("HOVER");
    // Taken with the text already set but the mouse not over the slider. If the text were painted
    // here too, the two images would agree and the yellow count below would stay at 0.
    const juce::Image before = snapshot(slider);
    slider.mouseEnter(mouseAt(slider, 5, 5, {}));
    EXPECT_TRUE(slider.isMouseOverSlider());
    const juce::Image over = snapshot(slider);
    int yellow = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x)
            if (pixel(over, x, y) != pixel(before, x, y)) {
                // With a height of 40 the changed pixels must lie in rows 15 to 34. The test
                // counts those that are strongly red with little blue as highlight yellow, which
                // leaves out blended text edges.
                EXPECT_GE(y, 40 - 25) << x << "," << y;
                EXPECT_LT(y, 40 - 5) << x << "," << y;
                yellow += pixel(over, x, y).getRed() > 200 && pixel(over, x, y).getBlue() < 100 ? 1 : 0;
            }
    EXPECT_GT(yellow, 5);
    slider.mouseExit(mouseAt(slider, 5, 5, {}));
    EXPECT_FALSE(slider.isMouseOverSlider());

    QDImageButton button("b");
    button.setClickingTogglesState(true);
    panel.addAndMakeVisible(button);
    button.setBounds(100, 100, 20, 20);
    button.mouseDown(mouseAt(button, 3, 4, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ(panel.presses.back(), juce::Point<int>(103, 104));
    EXPECT_FALSE(button.isDown());
    button.mouseDown(mouseAt(button, 3, 4));
    // Two presses came from the slider and two from the button: the right one, which leaves the
    // button up, and the left one, which also presses it.
    EXPECT_EQ(panel.presses.size(), 4u);
    EXPECT_TRUE(button.isDown());
    // juce::Button declares mouseUp protected, so it is called through the base class, where it is
    // public. Virtual dispatch still reaches the button, which is thus released before it is
    // destroyed.
    static_cast<juce::Component&>(button).mouseUp(mouseAt(button, 3, 4));
}

TEST_F(QDInputWidgetsTest, SearchBarStatesAndListeners)
{
    QDSearchBar bar("Search Metadata");
    bar.setSize(300, 27);
    EXPECT_EQ(bar.getTextEditor().getBounds(), juce::Rectangle<int>(2, 2, 272, 23));
    EXPECT_EQ(bar.getSearchButton().getBounds(), juce::Rectangle<int>(274, 1, 25, 25));
    EXPECT_EQ(bar.getTextEditor().getTooltip(), "Search string");
    EXPECT_EQ(bar.getSearchButton().getTooltip(), "Search Metadata");
    RecordingListener first;
    RecordingListener second;
    bar.addListener(&first);
    // Adding a listener twice must not make it hear each change twice, and a null listener must be
    // ignored; the single entries in first.states further down depend on both.
    bar.addListener(&first);
    bar.addListener(&second);
    bar.addListener(nullptr);

    // The button with an empty field does nothing and tells nobody.
    bar.buttonClicked(&bar.getSearchButton());
    EXPECT_FALSE(bar.isSearchActive());
    EXPECT_TRUE(first.states.empty());
    // Return with an empty field starts a search; the button is not shown as on.
    bar.textEditorReturnKeyPressed(bar.getTextEditor());
    EXPECT_TRUE(bar.isSearchActive());
    EXPECT_FALSE(bar.getSearchButton().getToggleState());
    EXPECT_EQ(first.states, std::vector<bool>{true});
    EXPECT_EQ(second.states, std::vector<bool>{true});
    // Typing into an active search ends it and tells the listeners once.
    // (the editor tells its listeners of typing through the message loop)
    bar.getTextEditor().insertTextAtCaret("a");
    pumpUntil([&bar] { return !bar.isSearchActive(); });
    EXPECT_FALSE(bar.isSearchActive());
    bar.getTextEditor().insertTextAtCaret("b");
    // The search has already ended, so typing "b" must not report anything. The pumping gives a
    // wrong second notification time to arrive.
    pumpMessages(20);
    EXPECT_EQ(first.states, (std::vector<bool>{true, false}));
    // With text the button starts a search (shown as on) and then ends it.
    bar.buttonClicked(&bar.getSearchButton());
    EXPECT_TRUE(bar.isSearchActive());
    EXPECT_TRUE(bar.getSearchButton().getToggleState());
    EXPECT_EQ(bar.getSearchText(), "ab");
    bar.buttonClicked(&bar.getSearchButton());
    EXPECT_FALSE(bar.isSearchActive());
    EXPECT_FALSE(bar.getSearchButton().getToggleState());
    EXPECT_EQ(first.states, (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(second.states.size(), 4u);

    // A listener that deletes the bar stops the round.
    auto doomed = std::make_unique<QDSearchBar>("x");
    struct Deleter : QDSearchBar::Listener {
        void searchBarChanged(QDSearchBar*) override { owner->reset(); }
        std::unique_ptr<QDSearchBar>* owner = nullptr;
    } deleter;
    deleter.owner = &doomed;
    RecordingListener earlier;
    doomed->addListener(&earlier);
    doomed->addListener(&deleter);
    doomed->textEditorReturnKeyPressed(doomed->getTextEditor());
    EXPECT_EQ(doomed, nullptr);
    // Holds only if the deleter, though added last, is called before this listener and the round
    // then ends.
    EXPECT_TRUE(earlier.states.empty());

    // Colours come from the look and feel.
    bar.lookAndFeelChanged();
    EXPECT_EQ(bar.getTextEditor().findColour(juce::TextEditor::backgroundColourId), juce::Colour(0xff000000));
    EXPECT_EQ(bar.getTextEditor().findColour(juce::TextEditor::textColourId), juce::Colour(0xffffffff));
    const juce::Image shot = snapshot(bar);
    // The frame shows on the left edge and on the bottom row 26. Column 1 lies between the frame
    // and the text field, which starts at x 2, so the bar's own background is visible there.
    EXPECT_EQ(pixel(shot, 0, 13), juce::Colour(0xffffff00));
    EXPECT_EQ(pixel(shot, 150, 26), juce::Colour(0xffffff00));
    EXPECT_EQ(pixel(shot, 1, 13), juce::Colour(0xff009000));
}

// A path starts with 0 for the hidden root and then gives the index at each level, so "two" in
// "Bank A" is {0, 0, 1}. With nothing selected the path is the single entry -1.
TEST_F(QDInputWidgetsTest, TreeChooserAnswersSelectionPaths)
{
    const auto tree =
        node("root",
             {node("Bank A", {node("one", {}), node("two", {})}), node("Bank B", {node("x", {})}), node(nullptr, {})});
    QDTreeChooser chooser;
    chooser.setSize(200, 300);
    EXPECT_EQ(chooser.getTreeView().getBounds(), juce::Rectangle<int>(2, 2, 200, 300));
    EXPECT_EQ(toStd(chooser.getSelectedPath()), std::vector<int>{-1});
    chooser.setRootRiff(tree);
    QDTreeChooserItem* root = chooser.getRootItem();
    ASSERT_NE(root, nullptr);
    EXPECT_FALSE(chooser.getTreeView().isRootItemVisible());
    ASSERT_EQ(root->getNumSubItems(), 3);
    EXPECT_TRUE(root->mightContainSubItems());
    auto* bankA = dynamic_cast<QDTreeChooserItem*>(root->getSubItem(0));
    auto* leaf = dynamic_cast<QDTreeChooserItem*>(root->getSubItem(2));
    ASSERT_NE(bankA, nullptr);
    EXPECT_EQ(bankA->getUniqueName(), "Bank A");
    EXPECT_EQ(leaf->getText(), "");
    EXPECT_FALSE(leaf->mightContainSubItems());
    EXPECT_EQ(toStd(chooser.getSelectedPath()), std::vector<int>{-1});
    bankA->getSubItem(1)->setSelected(true, true);
    EXPECT_EQ(toStd(chooser.getSelectedPath()), (std::vector<int>{0, 0, 1}));
    // Selecting with the second argument true clears the other selections first, so the path moves
    // to the new item.
    root->getSubItem(1)->getSubItem(0)->setSelected(true, true);
    EXPECT_EQ(toStd(chooser.getSelectedPath()), (std::vector<int>{0, 1, 0}));

    auto* two = dynamic_cast<QDTreeChooserItem*>(bankA->getSubItem(1));
    EXPECT_EQ(two->getItemWidth(), 30);
    EXPECT_EQ(two->getItemHeight(), 20);
    EXPECT_TRUE(two->canBeSelected());
    EXPECT_EQ(two->getDragSourceDescription().toString(), "Selection Items");

    // A selected row is tinted blue at alpha 0.3 behind black text.
    juce::Image row(juce::Image::ARGB, 100, 20, true);
    {
        juce::Graphics g(row);
        two->setSelected(true, true);
        two->paintItem(g, 100, 20);
    }
    // The sample sits near the right end, at the top, away from the short text. The image starts
    // transparent, so the tint keeps its alpha of 0.3.
    EXPECT_TRUE(near(pixel(row, 95, 2), juce::Colour(0xff0000ff).withAlpha(0.3f), 2));
    // A new root replaces the old one whole.
    chooser.setRootRiff(node("other", {}));
    // The root is fetched again and not taken from the earlier pointer, which belongs to the
    // replaced tree.
    EXPECT_EQ(chooser.getRootItem()->getNumSubItems(), 0);
    EXPECT_EQ(toStd(chooser.getSelectedPath()), std::vector<int>{-1});
}

// Each of the three texts stands for one button, and an empty text means no button. The remaining
// buttons keep their index, so OK is still 2 when the middle one is absent, and that index is the
// dialog's result.
TEST_F(QDInputWidgetsTest, OkCancelFrameLaysOutButtonsAndEndsTheDialog)
{
    juce::Component content;
    {
        QDOkCancelComponent frame("Cancel", "", "OK");
        EXPECT_EQ(frame.getButtonCount(), 2);
        EXPECT_EQ(frame.getButton(1), nullptr);
        frame.setContentComponent(&content);
        frame.setSize(350, 200);
        // Margins of 2 at both sides and a gap of 2 leave 350 - 6 = 344 pixels, 172 for each
        // button. The button row takes the lowest 30 pixels and the content gets the 170 above.
        EXPECT_EQ(frame.getButton(0)->getBounds(), juce::Rectangle<int>(2, 170, 172, 26));
        EXPECT_EQ(frame.getButton(2)->getBounds(), juce::Rectangle<int>(176, 170, 172, 26));
        EXPECT_EQ(content.getBounds(), juce::Rectangle<int>(0, 0, 350, 170));
        // On a snapshot: both buttons painted across their widths, nothing in the 2-pixel gap or
        // above the button row.
        const juce::Image shot = snapshot(frame);
        const int rowY = 170 + 13;
        for (int x : {4, 100, 171, 178, 300, 345})
            EXPECT_GT(pixel(shot, x, rowY).getAlpha(), 200) << x;
        EXPECT_EQ(pixel(shot, 175, rowY).getAlpha(), 0);
        EXPECT_EQ(pixel(shot, 100, 100).getAlpha(), 0);
        EXPECT_EQ(frame.getButton(2)->getButtonText(), "OK");
        frame.buttonClicked(frame.getButton(2)); // no dialog window: nothing happens
    }
    // The frame only borrows this component: it must detach it on destruction and not delete it.
    EXPECT_EQ(content.getParentComponent(), nullptr); // the content outlives the frame

    // The width is what remains after the side margins and the gaps, divided by the count: 292 / 3
    // gives 97 for three buttons. With no texts there is nothing to divide among, and the 0 is
    // never compared since every button is null.
    const std::tuple<const char*, const char*, const char*, int, int> layouts[] = {
        {"A", "B", "C", 3, (300 - 6 - 2) / 3}, {"", "", "OK", 1, 300 - 4}, {"", "", "", 0, 0}};
    for (auto [a, b, c, count, width] : layouts) {
        QDOkCancelComponent frame(a, b, c);
        frame.setSize(300, 100);
        EXPECT_EQ(frame.getButtonCount(), count);
        for (int i = 0; i < 3; ++i) {
            if (frame.getButton(i) != nullptr) {
                EXPECT_EQ(frame.getButton(i)->getWidth(), width) << a << b << c;
            }
        }
    }

    // Inside a dialog window each button ends the modal state with its own index.
    for (int index : {0, 2}) {
        // setContentOwned below passes ownership to the window, which deletes the frame at the end
        // of each round.
        auto* frame = new QDOkCancelComponent("Cancel", "", "Apply");
        frame->setSize(300, 100);
        juce::DialogWindow window("dialog", juce::Colours::grey, true, true);
        window.setContentOwned(frame, true);
        window.enterModalState(false);
        // Starts below every button index, so a result of 0 from the first button can be told from
        // no result yet.
        int result = -1;
        // JUCE attaches a callback only to a component that is already modal, so this has to come
        // after enterModalState. The result is delivered through the message loop, hence the
        // pumping.
        juce::ModalComponentManager::getInstance()->attachCallback(
            &window, juce::ModalCallbackFunction::create([&result](int r) { result = r; }));
        frame->buttonClicked(frame->getButton(index));
        EXPECT_TRUE(pumpUntil([&result] { return result >= 0; }));
        EXPECT_EQ(result, index);
    }
}

TEST_F(QDInputWidgetsTest, LoadFileButtonFilenameFieldAndFoldingPanel)
{
    QDFakePlatformServices services;
    QDLoadFileButton button("Load", "*.wav;*.aif");
    services.chosenFile = juce::File("/tmp/one.wav");
    button.triggerClick();
    EXPECT_TRUE(pumpUntil([&] { return button.getFileNames().size() == 1; }));
    EXPECT_EQ(services.chooserTitles[0], "Choose a file");
    EXPECT_EQ(button.getFileNames()[0], "/tmp/one.wav");
    // An empty file is how the fake chooser reports a cancel. No visible change marks its end, so
    // the test waits a fixed time and not for a condition.
    services.chosenFile = juce::File(); // cancelled: the names stay
    button.triggerClick();
    pumpMessages(20);
    EXPECT_EQ(button.getFileNames().size(), 1);
    EXPECT_FALSE(button.isInterestedInFileDrag({"/tmp/a.txt"}));
    // One matching file is enough for the drag to be of interest, and the pattern ignores case.
    EXPECT_TRUE(button.isInterestedInFileDrag({"/tmp/a.txt", "/tmp/b.AIF"}));
    button.filesDropped({"/tmp/a.txt", "/tmp/b.aif", "/tmp/c.wav"}, 0, 0);
    // A drop keeps only the files that match and replaces the earlier names instead of adding to
    // them, so one.wav is gone.
    EXPECT_EQ(button.getFileNames(), juce::StringArray({"/tmp/b.aif", "/tmp/c.wav"}));

    QDFilenameComponent name("file", {}, true, false, false, "*.qd_pln", ".qd_pln", "(none)");
    // With no file chosen the text reads back as empty, not as the "(none)" passed to the
    // constructor.
    EXPECT_EQ(name.getCurrentFileText(), "");

    QDFoldOpenPanel panel("Details");
    juce::Component content;
    panel.setContentComponent(&content);
    panel.setSize(200, 120);
    EXPECT_EQ(panel.getFoldButton().getBounds(), juce::Rectangle<int>(2, 2, 15, 15));
    // The header takes 19 pixels, the 15-pixel button with 2 above and 2 below, and the content
    // gets the remaining 101.
    EXPECT_EQ(content.getBounds(), juce::Rectangle<int>(0, 19, 200, 101));
    panel.getFoldButton().triggerClick();
    EXPECT_TRUE(pumpUntil([&] { return panel.isFolded(); }));
    // Folded, only the header height is left. The panel has to remember its open height, since
    // unfolding must bring back 120 without being told.
    EXPECT_EQ(panel.getHeight(), 19);
    EXPECT_FALSE(content.isVisible());
    panel.setFolded(false);
    EXPECT_EQ(panel.getHeight(), 120);
    EXPECT_TRUE(content.isVisible());
}

} // namespace quendra::test
