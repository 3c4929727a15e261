// The bank manager panel: a mouse-driven session on a real window (load banks, select, drag a slot
// onto another slot and onto another bank, reopen the files), the refusals of a drop, the metadata
// search, unloading, and the rule that showing a locked bank never stores its lock with a slot.
#include "QDAppPersistentProps.h"
#include "QDBankMgrComponent.h"
#include "QDBankTestUtils.h"
#include "QDFakePlatformServices.h"
#include "QDInterfaceTest.h"
#include "QDLookAndFeel.h"
#include "QDMouseDriver.h"
#include "QDPatchRiffSource.h"
#include "QDSafeFileWriter.h"

namespace quendra::test {

namespace {

// Whole contents of a file, for checking that an operation left a bank byte-identical. A file that
// cannot be read gives an empty vector.
std::vector<uint8_t> bytesOf(const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData(block);
    const auto* data = static_cast<const uint8_t*>(block.getData());
    return std::vector<uint8_t>(data, data + block.getSize());
}

// A drag source offering a patch tree, as a renderer's patch editor does.
struct PatchSource : juce::Component, QDPatchRiffSource {
    QDSmartPtr<QDRiffPacker> createPatchRiff() override { return tree; }
    // Handed out as it is. Left null, it stands for a source that has no patch to give.
    QDSmartPtr<QDRiffPacker> tree;
};

// Gives the panel tests a home folder, fake platform services and a state file. makeBank prepares
// files, openPanel builds a manager and a panel over them, and the tests then look at the panel,
// the manager, the files and what the services recorded.
class QDBankMgrComponentTest : public QDInterfaceTest {
protected:
    void SetUp() override
    {
        QDInterfaceTest::SetUp();
        // JUCE keeps only a pointer to the default look, so TearDown takes it back before the
        // member goes away.
        juce::LookAndFeel::setDefaultLookAndFeel(&lookAndFeel);
        settings = std::make_unique<QDAppPersistentProps>("Velmora_test", "Velmora_test");
        bankFolder = home().getChildFile("banks");
        bankFolder.createDirectory();
        // Used by each manager that makeManager builds, so a second one finds the banks the first
        // one listed.
        stateFile = home().getChildFile("state/Velmora_Banks.qd_bankmgr");
    }
    void TearDown() override
    {
        // The panel works on the manager and draws with the look and feel, so it goes first, then
        // the manager, then the default look.
        panel.reset();
        manager = QDSmartPtr<QDBankFileManager>();
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
        QDInterfaceTest::TearDown();
    }

    QDSmartPtr<QDBankFileManager> makeManager()
    {
        QDSmartPtr<QDBankFileManager> made(new QDBankFileManager());
        // No user pointer is set, as the callbacks ignore it and go through the platform services.
        // This is how questions and warnings end up in the lists of the fake.
        QDBankPrompts prompts;
        prompts.askFunction = [](void*, const char* title, const char* message) {
            return QDPlatformServices::get().askYesNo(title, message);
        };
        prompts.tellFunction = [](void*, const char* title, const char* message) {
            QDPlatformServices::get().showWarning(title, message);
        };
        made->setPrompts(prompts);
        // The state file has to be known before the state is loaded, and the prompts before
        // either, so that a question asked while loading is answered.
        made->setStateFile(stateFile);
        made->loadLibrarianState();
        return made;
    }

    // A bank file with the named patches in its first slots (no file is left loaded).
    juce::File makeBank(const juce::String& name, const std::vector<const char*>& patches)
    {
        const juce::File file = bankFolder.getChildFile(name + ".qd_vmbank");
        QDBankFileManager writer;
        writer.setPrompts(QDBankPrompts{});
        // A state file of its own keeps the prepared bank out of the list that the panel's manager
        // will load.
        writer.setStateFile(home().getChildFile("writer/" + name + ".qd_bankmgr"));
        writer.loadLibrarianState();
        // The file does not exist yet; loading a bank at a new path creates it.
        EXPECT_TRUE(writer.loadBank(0, file));
        writer.setBankSelected(0, true);
        for (size_t slot = 0; slot < patches.size(); ++slot) {
            // The level rises with the slot: 0.1, 0.2, 0.3 and so on, so the patches of a bank
            // differ in their bytes.
            const std::vector<uint8_t> stored = maker.makeStoredSlot(0.1 * static_cast<double>(slot + 1));
            EXPECT_EQ(writer.setSelectedBankPatchData(static_cast<int32_t>(slot), stored), QD_OK);
            QDSmartPtr<QDMetaData> meta(new QDMetaData());
            meta->setName(patches[slot]);
            meta->setAuthor("Ilse Varga");
            EXPECT_EQ(writer.setSelectedSlotMetaData(static_cast<int32_t>(slot), meta), QD_OK);
        }
        return file;
    }

    // Loads the banks in the given order, each at the end of the list. With no earlier state, the
    // position in the argument is the bank index the tests use.
    void openPanel(const std::vector<juce::File>& banks)
    {
        manager = makeManager();
        for (const juce::File& bank : banks)
            ASSERT_TRUE(manager->loadBank(manager->getBankCount(), bank));
        panel = std::make_unique<QDBankMgrComponent>(settings.get(), manager);
        // Without a size the tables would have no rows on screen and the row centres would mean
        // nothing.
        panel->setBounds(0, 0, 900, 760);
        pumpMessages(10);
    }

    // Waits until the drag is over and its fading image has left the screen (it would take the next
    // clicks at its place).
    bool dragFinished()
    {
        // The drag image is a desktop window of its own, so a count of one leaves just the panel.
        // This only holds for a panel that was itself added to the desktop.
        return pumpUntil(
            [&] { return !panel->isDragAndDropActive() && juce::Desktop::getInstance().getNumComponents() == 1; });
    }

    // Centre of a table row in the table's own pixels.
    static juce::Point<int> rowCentre(juce::TableListBox& table, int row)
    {
        // Header height plus the rows above plus half a row: with a header of 28 and rows of 20,
        // row 3 has its centre at 28 + 60 + 10 = 98. This assumes that the table is scrolled to
        // the top.
        return {table.getWidth() / 2, table.getHeaderHeight() + row * table.getRowHeight() + table.getRowHeight() / 2};
    }

    // Declared first and so destroyed last, after the panel that draws with it.
    QDLookAndFeel lookAndFeel;
    QDFakePlatformServices services;
    QDBankPatchMaker maker;
    // The panel gets a plain pointer to the settings, so they have to live longer than the panel.
    std::unique_ptr<QDAppPersistentProps> settings;
    juce::File bankFolder;
    juce::File stateFile;
    QDSmartPtr<QDBankFileManager> manager;
    std::unique_ptr<QDBankMgrComponent> panel;
};

} // namespace

// Plays a whole session with real mouse events, then drops panel and manager and reads the files
// with a new manager, so the final checks see only what was stored.
TEST_F(QDBankMgrComponentTest, MouseSessionOnARealWindowEndsUpInTheFiles)
{
    const juce::File alpha = makeBank("Alpha", {"Glass Pad", "Low Drone", "Bell"});
    const juce::File beta = makeBank("Beta", {"Pluck"});
    openPanel({});
    panel->setTopLeftPosition(60, 60);
    panel->addToDesktop(0);
    panel->setVisible(true);
    // The window system shows the window in its own time. Mouse events sent before that would not
    // reach the panel.
    ASSERT_TRUE(pumpUntil([&] { return panel->getPeer() != nullptr && panel->isShowing(); }));
    QDMouseDriver mouse(*panel);
    pumpMessages(200);

    // Open both banks of the folder through the bank menu.
    juce::ImageButton& addBank = *panel->findButton("ADD AND/OR CREATE BANK");
    // The menu choice and the file are set before the click, because the fake services answer as
    // soon as the panel asks. Choice 1 is the first menu entry, loading a bank, and 2 is creating
    // one.
    for (const juce::File& bank : {alpha, beta}) {
        services.menuChoices.push_back(1);
        services.chosenFile = bank;
        mouse.click(addBank, addBank.getLocalBounds().getCentre());
    }
    ASSERT_EQ(manager->getBankCount(), 2);
    EXPECT_EQ(services.menus.front(), (juce::StringArray{"Load Bank File...", "Create New Bank..."}));
    // A bank already in the list is refused; a new one gets the bank extension.
    services.menuChoices.push_back(1);
    // The chosen file is still Beta from the loop above, so this click tries to load it a second
    // time.
    mouse.click(addBank, addBank.getLocalBounds().getCentre());
    ASSERT_EQ(services.warnings.size(), 1u);
    EXPECT_EQ(services.warnings[0].message, "The bank file you selected is already loaded");
    // Emptied so that the later checks for no warnings cover only the drags.
    services.warnings.clear();
    services.menuChoices.push_back(2);
    services.chosenFile = bankFolder.getChildFile("Gamma");
    mouse.click(addBank, addBank.getLocalBounds().getCentre());
    ASSERT_EQ(manager->getBankCount(), 3);
    EXPECT_TRUE(bankFolder.getChildFile("Gamma.qd_vmbank").existsAsFile());
    EXPECT_TRUE(manager->isBankSelected(2)) << "the new bank is the selected one";
    // The panel remembers the folder of the chosen file, not the file itself.
    EXPECT_EQ(settings->getString(QDBankMgrComponent::kBankPathKey), bankFolder.getFullPathName());

    // Select Alpha and its first slot.
    juce::TableListBox& banks = panel->getBankTable();
    QDDropListTable& slots = panel->getPatchTable();
    // A plain click replaces the selection, so the newly created Gamma is no longer selected and
    // Alpha is alone.
    mouse.click(banks, rowCentre(banks, 0));
    ASSERT_EQ(manager->getSelectedBankCount(), 1);
    ASSERT_TRUE(manager->isBankSelected(0));
    mouse.click(slots, rowCentre(slots, 0));
    // Starts at an invalid slot, so a 0 afterwards was really filled in by the call.
    int32_t slot = -1;
    ASSERT_EQ(manager->getSelectedSlotCount(&slot), 1);
    EXPECT_EQ(slot, 0);
    EXPECT_STREQ(panel->getPatchPane().getMetaData()->getName().getText(), "Glass Pad");
    QDSmartPtr<QDMetaData> meta;
    std::vector<uint8_t> original;
    // Taken before the drags, as the reference for both copies after the reopen.
    ASSERT_EQ(manager->getBankPatch(0, 0, meta, original), QD_OK);

    // Drag it onto the empty slot 3 of the same bank, then onto the bank Beta.
    mouse.drag(slots, rowCentre(slots, 0), slots, rowCentre(slots, 3));
    ASSERT_TRUE(dragFinished());
    EXPECT_TRUE(manager->isSlotOccupied(3));
    EXPECT_TRUE(services.warnings.empty());
    // The drag before may have moved the selection to its target, so the source is picked again.
    mouse.click(slots, rowCentre(slots, 0));
    mouse.drag(slots, rowCentre(slots, 0), banks, rowCentre(banks, 1));
    ASSERT_TRUE(dragFinished());
    EXPECT_TRUE(manager->isBankSelected(1)) << "the bank dropped on is shown";
    // Beta has "Pluck" in slot 0, so a drop on the bank itself goes to slot 1.
    EXPECT_TRUE(manager->isSlotOccupied(1)) << "Beta's first empty slot";
    EXPECT_TRUE(services.warnings.empty());

    // Dropping onto an occupied slot asks first; "No" keeps it.
    services.answerOk = false;
    // Dropping on Beta made it the shown bank, so Alpha has to be selected again before its slots
    // can be dragged.
    mouse.click(banks, rowCentre(banks, 0));
    mouse.click(slots, rowCentre(slots, 2));
    // Drags "Bell" onto "Low Drone". That "Low Drone" survives is checked below, after the reopen.
    mouse.drag(slots, rowCentre(slots, 2), slots, rowCentre(slots, 1));
    ASSERT_TRUE(dragFinished());
    EXPECT_EQ(services.questions, juce::StringArray{"Drop Patch to Bank"});

    // A double-click opens an occupied slot in a new renderer, never an empty one.
    int renderersAdded = 0;
    // The counter is passed as the user pointer, so the callback can count without capturing
    // something.
    panel->setAddRendererCallback([](void* user) { ++*static_cast<int*>(user); }, &renderersAdded);
    // Slot 4 was never filled. The double-click still selects it but must not add a renderer.
    mouse.doubleClick(slots, rowCentre(slots, 4));
    EXPECT_TRUE(manager->isSlotSelected(4));
    EXPECT_EQ(renderersAdded, 0);
    mouse.doubleClick(slots, rowCentre(slots, 1));
    EXPECT_EQ(renderersAdded, 1);

    // Reopen everything from the files.
    panel.reset();
    manager = QDSmartPtr<QDBankFileManager>();
    QDSmartPtr<QDBankFileManager> reopened = makeManager();
    ASSERT_EQ(reopened->getBankCount(), 3);
    struct Expect {
        int bank, slot;
        const char* name;
    };
    // The rows cover the source, the copy within Alpha, the copy in Beta, and two patches that no
    // drag was allowed to change.
    for (const Expect e : {Expect{0, 0, "Glass Pad"}, Expect{0, 3, "Glass Pad"}, Expect{1, 1, "Glass Pad"},
                           Expect{1, 0, "Pluck"}, Expect{0, 1, "Low Drone"}}) {
        SCOPED_TRACE(e.slot);
        std::vector<uint8_t> stored;
        ASSERT_EQ(reopened->getBankPatch(e.bank, e.slot, meta, stored), QD_OK);
        EXPECT_STREQ(meta->getName().getText(), e.name);
        // The original bytes belong to "Glass Pad", so only its copies can be compared with them.
        if (std::string(e.name) == "Glass Pad") {
            EXPECT_EQ(stored, original);
        }
    }
    std::vector<uint8_t> copied;
    ASSERT_EQ(reopened->getBankPatch(1, 1, meta, copied), QD_OK);
    EXPECT_EQ(maker.render(copied), maker.render(original)) << "the copy plays as the original";
}

// Drops directly on the panel, without a mouse, and expects one warning and unchanged files for
// each unusable patch or selection. At the end the same kind of drop succeeds, which shows that
// the refusals came from the arranged conditions.
TEST_F(QDBankMgrComponentTest, DropsThatCannotBeTakenAreRefusedAndChangeNothing)
{
    const juce::File alpha = makeBank("Alpha", {"Glass Pad"});
    const juce::File beta = makeBank("Beta", {});
    openPanel({alpha, beta});
    manager->setSlotSelected(0, true);

    // The level 0.7 differs from the 0.1 that makeBank gave slot 0, so a drop that slipped through
    // would change the bytes.
    const std::vector<uint8_t> dropped = maker.makeStoredSlot(0.7);
    QDSmartPtr<QDRiffPacker> goodTree(new QDRiffPacker(dropped.data(), static_cast<int64_t>(dropped.size()), false));
    // A tree with a child, but not the data child in which a patch is expected.
    QDSmartPtr<QDRiffPacker> noData(new QDRiffPacker(QDRiffPacker::fourCC("RIFF")));
    noData->addChild(QDSmartPtr<QDRiffPacker>(new QDRiffPacker(QDRiffPacker::fourCC("pcom"))));

    struct Case {
        const char* what;
        QDSmartPtr<QDRiffPacker> tree;
        std::function<void()> arrange;
        const char* message; // empty: no warning
    };
    // Here the data child exists but holds nothing, which must be refused just the same.
    QDSmartPtr<QDRiffPacker> emptyData(new QDRiffPacker(QDRiffPacker::fourCC("RIFF")));
    emptyData->addChild(QDSmartPtr<QDRiffPacker>(new QDRiffPacker(QDRiffPacker::fourCC("data"))));
    // The locked case comes last because its lock stays in the bank after the loop; earlier it
    // would make the cases after it fail for the wrong reason.
    const Case cases[] = {
        {"no patch data", noData, [] {}, "The dropped patch could not be read."},
        {"empty patch data", emptyData, [] {}, "The dropped patch could not be read."},
        {"no tree", QDSmartPtr<QDRiffPacker>(), [] {}, "The dropped patch could not be read."},
        {"two banks selected", goodTree, [&] { manager->setBankSelected(1, true); }, "You must select a bank first."},
        {"locked bank", goodTree,
         [&] {
             // Arranging writes the lock into the bank file, which is why the file contents are
             // read only after arrange has run.
             manager->getBankMetaData(0)->setLock(true, "pw");
             manager->storeBankMetaData(0);
         },
         "A locked bank may not be altered."},
    };
    PatchSource source;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A case may leave two banks selected, so each round starts again from one bank and one
        // slot.
        manager->deselectAllBanks();
        manager->setBankSelected(0, true);
        manager->setSlotSelected(0, true);
        c.arrange();
        const std::vector<uint8_t> alphaBefore = bytesOf(alpha);
        const std::vector<uint8_t> betaBefore = bytesOf(beta);
        services.warnings.clear();
        source.tree = c.tree;
        // The drop position counts in the panel's pixels, so the table's own position is added to
        // the centre of the row.
        const juce::Point<int> onSlot = panel->getPatchTable().getPosition() + rowCentre(panel->getPatchTable(), 0);
        panel->itemDropped(
            juce::DragAndDropTarget::SourceDetails(QDBankMgrComponent::kRendererDragDescription, &source, onSlot));
        ASSERT_EQ(services.warnings.size(), 1u);
        EXPECT_EQ(services.warnings[0].title, "Operation aborted");
        EXPECT_EQ(services.warnings[0].message, c.message);
        EXPECT_EQ(bytesOf(alpha), alphaBefore);
        EXPECT_EQ(bytesOf(beta), betaBefore);
    }

    // A renderer's patch lands in the slot under the mouse once the bank is open again.
    manager->getBankMetaData(0)->setLock(false, "pw");
    manager->storeBankMetaData(0);
    manager->deselectAllBanks();
    manager->setBankSelected(0, true);
    source.tree = goodTree;
    services.warnings.clear();
    const juce::Point<int> onSlot2 = panel->getPatchTable().getPosition() + rowCentre(panel->getPatchTable(), 2);
    const juce::DragAndDropTarget::SourceDetails details(QDBankMgrComponent::kRendererDragDescription, &source,
                                                         onSlot2);
    EXPECT_TRUE(panel->isInterestedInDragSource(details));
    // Moving over row 2 selects that slot, and the drop that follows lands there.
    panel->itemDragMove(details);
    EXPECT_TRUE(manager->isSlotSelected(2)) << "the highlight follows the mouse";
    panel->itemDropped(details);
    EXPECT_TRUE(services.warnings.empty());
    // Compared by sound, because the dropped tree is packed anew when it is stored and only the
    // patch itself has to be the same.
    EXPECT_EQ(maker.render(manager->getSelectedBankPatchData(2)), maker.render(dropped));
    // Two empty renderings would also be equal, so the comparison above needs this to mean
    // something.
    EXPECT_FALSE(maker.render(dropped).empty());
    // Source and position are the same as before; the description alone decides whether the panel
    // takes part.
    EXPECT_FALSE(
        panel->isInterestedInDragSource(juce::DragAndDropTarget::SourceDetails("somethingElse", &source, onSlot2)));
}

// Lets writes break off and feeds in a file that is no patch. Each case must leave the bank file
// byte-identical, show one message and keep the bank loaded.
TEST_F(QDBankMgrComponentTest, AWriteThatFailsOrAFileThatCannotBeReadChangesNoSlotAndSaysSo)
{
    const juce::File alpha = makeBank("Alpha", {"Glass Pad"});
    openPanel({alpha});
    const std::vector<uint8_t> dropped = maker.makeStoredSlot(0.7);
    QDSmartPtr<QDRiffPacker> tree(new QDRiffPacker(dropped.data(), static_cast<int64_t>(dropped.size()), false));
    const juce::File goodPatch = home().getChildFile("good.qd_patch");
    const std::vector<uint8_t> goodBytes = qdPackTree(tree, true);
    goodPatch.replaceWithData(goodBytes.data(), goodBytes.size());
    const juce::File badPatch = home().getChildFile("bad.qd_patch");
    badPatch.replaceWithText("not a patch");

    // Each case does its work in act, while the loop sets the limit around it, so preparing the
    // selection and reading the results are not affected by the failure.
    struct Case {
        const char* what;
        std::function<void()> act;
        int64_t failAfterBytes; // negative: the disk has room
        const char* message;
    };
    const char* notWritten = "The patch could not be written to the bank file (is the disk full or the file "
                             "write-protected?).  The slot was left as it was.";
    const Case cases[] = {
        {"drop on an occupied slot, disk full",
         [&] {
             // Slot 0 is occupied, so the panel asks first. The yes lets the drop go on as far as
             // the write that fails.
             manager->setSlotSelected(0, true);
             services.answerOk = true;
             panel->dropPatchBytes(qdPackTree(tree));
         },
         100, notWritten},
        {"add patch, disk full",
         [&] {
             services.chosenFile = goodPatch;
             // buttonClicked is called directly because triggerClick only posts a message: the
             // work would then run after the limit had been lifted.
             panel->buttonClicked(panel->findButton("ADD PATCH"));
         },
         100, notWritten},
        {"add patch, unreadable file",
         [&] {
             services.chosenFile = badPatch;
             panel->buttonClicked(panel->findButton("ADD PATCH"));
         },
         -1, "The patch file could not be read.  No slot was changed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        manager->deselectAllBanks();
        manager->setBankSelected(0, true);
        const std::vector<uint8_t> before = bytesOf(alpha);
        services.warnings.clear();
        QDSafeFileWriter::setFailAfterBytes(c.failAfterBytes);
        c.act();
        // Lifted straight after the action, so the failure cannot reach the next case or the final
        // store.
        QDSafeFileWriter::setFailAfterBytes(-1);
        EXPECT_EQ(bytesOf(alpha), before) << "the bank file is byte-identical";
        ASSERT_EQ(services.warnings.size(), 1u);
        EXPECT_EQ(services.warnings[0].message, c.message);
        EXPECT_EQ(manager->getBankCount(), 1) << "the bank stays loaded";
        // Slot 0 was the target of the drop and slot 1 the first empty slot for an added patch;
        // neither may have changed its state.
        EXPECT_TRUE(manager->isSlotOccupied(0));
        EXPECT_FALSE(manager->isSlotOccupied(1));
    }
    // With room on the disk the same patch file lands in the first empty slot.
    services.chosenFile = goodPatch;
    services.warnings.clear();
    // Slot 0 is taken, so the patch goes to slot 1. This also shows that the earlier failures were
    // due to the limit and not to the file.
    panel->buttonClicked(panel->findButton("ADD PATCH"));
    EXPECT_TRUE(services.warnings.empty());
    EXPECT_EQ(maker.render(manager->getSelectedBankPatchData(1)), maker.render(dropped));
}

// The panel shows the slots of a locked bank as locked. The test paints them, opens one and tries
// to rename it, then unlocks the bank and expects no slot to have kept a lock.
TEST_F(QDBankMgrComponentTest, ShowingALockedBankNeverStoresItsLockWithASlot)
{
    const juce::File alpha = makeBank("Alpha", {"Glass Pad", "Bell"});
    openPanel({alpha});
    manager->getBankMetaData(0)->setLock(true, "pw");
    manager->storeBankMetaData(0);
    // The lock was set through the manager and not through the panel, so the panel has to be told
    // to look again.
    panel->updateButtonStates();
    EXPECT_FALSE(panel->findButton("ADD PATCH")->isEnabled());
    manager->setSlotSelected(1, true);
    panel->updateButtonStates();
    writeScreenshot(snapshot(*panel), "bank_manager_locked"); // paints every slot of the locked bank
    QDMetadataComponent& pane = panel->getPatchPane();
    // The slot has no lock of its own; what the pane shows here comes from the bank.
    ASSERT_TRUE(pane.getMetaData()->isLocked());
    // An empty password opens a slot that is locked only by its bank, but nothing of it is stored.
    services.passwords = {"anything"};
    pane.getLockButton().triggerClick();
    // triggerClick is delivered as a message, so the click takes effect only while messages are
    // pumped.
    pumpMessages(30);
    // A synchronous notification runs the label's listeners before this returns, so a store would
    // already have happened when the file is checked.
    pane.getNameLabel().setText("Renamed", juce::sendNotificationSync);
    pane.getHelpButton().triggerClick();
    pumpMessages(30);

    manager->getBankMetaData(0)->setLock(false, "pw");
    manager->storeBankMetaData(0);
    // Read once by bank index and once through the selection, since either way could hand out
    // metadata with the bank's lock still in it.
    for (int32_t slot : {0, 1}) {
        EXPECT_FALSE(manager->getBankSlotMetaData(0, slot)->isLocked()) << slot;
        EXPECT_FALSE(manager->getSelectedSlotMetaData(slot)->isLocked()) << slot;
    }
    // "Renamed" was only typed into the pane; the bank still has the name makeBank gave the slot.
    EXPECT_STREQ(manager->getBankSlotMetaData(0, 1)->getName().getText(), "Bell");
}

// Edits the name and tags in the pane and finds them in the bank, then locks the slot and finds
// that a further edit is not taken over.
TEST_F(QDBankMgrComponentTest, PatchPaneEditsAreStoredInTheBank)
{
    const juce::File alpha = makeBank("Alpha", {"Glass Pad"});
    openPanel({alpha});
    panel->findButton("SHOW PATCH INFO")->triggerClick();
    pumpMessages(20);
    EXPECT_TRUE(panel->isPatchInfoOpen());
    manager->setSlotSelected(0, true);
    // The selection was changed through the manager, so this call brings the slot's metadata into
    // the pane before it is edited.
    panel->updateButtonStates();
    QDMetadataComponent& pane = panel->getPatchPane();
    ASSERT_NE(pane.getMetaData().get(), nullptr);
    pane.getNameLabel().setText("Ice Pad", juce::sendNotificationSync);
    pane.getTagsLabel().setText("5, 6", juce::sendNotificationSync);
    EXPECT_STREQ(manager->getBankSlotMetaData(0, 0)->getName().getText(), "Ice Pad");
    // The text is split at the comma, so "5, 6" gives two tags.
    EXPECT_EQ(manager->getBankSlotMetaData(0, 0)->getTagCount(), 2);
    // A slot locked with its own password stays locked in the file and refuses edits.
    services.passwords = {"pw", "pw"};
    pane.getLockButton().triggerClick();
    pumpMessages(30);
    EXPECT_TRUE(manager->getBankSlotMetaData(0, 0)->isLocked());
    pane.getNameLabel().setText("Stolen", juce::sendNotificationSync);
    EXPECT_STREQ(manager->getBankSlotMetaData(0, 0)->getName().getText(), "Ice Pad");
}

// With an empty list the buttons that need a bank or a slot are off, while adding a bank, the two
// info panes and the help stay available.
TEST_F(QDBankMgrComponentTest, WithoutBanksOnlyTheAlwaysOnButtonsAreEnabled)
{
    openPanel({});
    panel->refreshTables();
    for (const char* name : {"ADD AND/OR CREATE BANK", "SHOW BANK INFO", "SHOW PATCH INFO", "HELP"})
        EXPECT_TRUE(panel->findButton(name)->isEnabled()) << name;
    for (const char* name : {"UNLOAD BANK", "MOVE BANKS UP", "MOVE BANKS DOWN", "Web Resources", "ADD PATCH",
                             "REMOVE PATCH", "MOVE PATCH UP", "MOVE PATCH DOWN"})
        EXPECT_FALSE(panel->findButton(name)->isEnabled()) << name;
    EXPECT_EQ(panel->getBankTable().getNumRows(), 0);
    EXPECT_EQ(panel->getPatchTable().getNumRows(), 0);
    // At a width of 362 the search bar gives way; the last test shows it still visible at 380.
    panel->setSize(362, 700);
    EXPECT_FALSE(panel->getSearchBar().isVisible()) << "too narrow for the search";
}

// Searches for a patch name, a bank name and a text that occurs nowhere, and checks which rows
// remain and which bank or slot each row stands for.
TEST_F(QDBankMgrComponentTest, SearchListsMatchingBanksAndSlots)
{
    const juce::File alpha = makeBank("Alpha", {"One", "ABC", "Two"});
    const juce::File beta = makeBank("Beta", {"Other"});
    openPanel({alpha, beta});
    struct Case {
        const char* text;
        int listedBanks;
        int firstBank;
        std::vector<int> slotsOfFirst;
    };
    // "ab" finds "ABC" in slot 1 of Alpha, so case does not matter. "beta" finds the second bank,
    // so row 0 stands for bank 1. "zzz" leaves no row, and row 0 gives -1.
    for (const Case& c : {Case{"ab", 1, 0, {1}}, Case{"beta", 1, 1, {}}, Case{"zzz", 0, -1, {}}}) {
        SCOPED_TRACE(c.text);
        // Return in the field starts the search.
        panel->getSearchBar().getTextEditor().setText(c.text, false);
        panel->getSearchBar().textEditorReturnKeyPressed(panel->getSearchBar().getTextEditor());
        ASSERT_TRUE(panel->getSearchBar().isSearchActive());
        EXPECT_EQ(panel->getListedBankCount(), c.listedBanks);
        EXPECT_EQ(panel->bankOfRow(0), c.firstBank);
        EXPECT_TRUE(manager->isBankSelected(0)) << "the first loaded bank stays selected";
        // The bank is still selected, yet unloading is off during a search.
        EXPECT_FALSE(panel->findButton("UNLOAD BANK")->isEnabled());
        // The patch table shows the selected bank, which stays the first one, so its rows are
        // checked only where that bank is listed.
        if (c.firstBank == 0) {
            ASSERT_EQ(panel->getPatchRowCount(), static_cast<int>(c.slotsOfFirst.size()));
            for (size_t row = 0; row < c.slotsOfFirst.size(); ++row)
                EXPECT_EQ(panel->slotOfRow(static_cast<int>(row)), c.slotsOfFirst[row]);
        }
    }
    panel->getSearchBar().setSearchActive(false);
    // Switching the search off from code does not go through the user's path, so the panel is told
    // of the change by hand.
    panel->searchBarChanged(&panel->getSearchBar());
    EXPECT_EQ(panel->getListedBankCount(), 2);
    // All 64 slots are listed again, the empty ones included.
    EXPECT_EQ(panel->getPatchRowCount(), 64);
}

// Unloads different groups out of six banks and checks which single bank is selected afterwards.
TEST_F(QDBankMgrComponentTest, UnloadKeepsTheBankBeforeTheUnloadedOnesSelected)
{
    struct Case {
        std::vector<int> unloaded;
        juce::String selectedAfter;
    };
    // Banks 1 and 3 go: b0 stands before the first of them. Bank 0 goes: nothing stands before it,
    // so the new first bank b1 is taken. Banks 2 and 3 go: b1 stands before them.
    for (const Case& c : {Case{{1, 3}, "b0"}, Case{{0}, "b1"}, Case{{2, 3}, "b1"}}) {
        SCOPED_TRACE(c.selectedAfter);
        std::vector<juce::File> files;
        for (int i = 0; i < 6; ++i)
            files.push_back(bankFolder.getChildFile("b" + juce::String(i) + ".qd_vmbank"));
        // Without deleting the state file the new manager would begin with the banks left from the
        // previous case, and the indices would no longer match the names.
        panel.reset();
        stateFile.deleteFile();
        openPanel(files);
        manager->deselectAllBanks();
        for (int bank : c.unloaded)
            manager->setBankSelected(bank, true);
        panel->unloadSelectedBanks();
        EXPECT_EQ(manager->getBankCount(), 6 - static_cast<int>(c.unloaded.size()));
        int32_t selected = -1;
        ASSERT_EQ(manager->getSelectedBankCount(&selected), 1);
        // Compared by file name, because the indices move up when banks are unloaded.
        EXPECT_EQ(juce::File(manager->getBankPath(selected)).getFileNameWithoutExtension(), c.selectedAfter);
    }
}

// Saves the layout with one pane open, then applies elements that hold only part of the settings.
// Whatever an element does not mention must stay as it is.
TEST_F(QDBankMgrComponentTest, LayoutElementRoundTripsAndPartialElementsTouchOnlyTheirTable)
{
    openPanel({});
    // Only the bank pane is opened, so the saved text has to show one flag of each value.
    panel->findButton("SHOW BANK INFO")->triggerClick();
    pumpMessages(20);
    QDSmartPtr<QDXmlElement> saved = panel->createSettingsXml();
    const juce::String text = juce::String::fromUTF8(saved->toText(0)->getText());
    EXPECT_TRUE(text.contains("bank_meta_open=\"QD_TRUE\"")) << text;
    EXPECT_TRUE(text.contains("patch_meta_open=\"QD_FALSE\"")) << text;

    QDXmlElement visibility("<bank_mgr_settings><metadata_visibility bank_meta_open=\"QD_FALSE\" "
                            "patch_meta_open=\"QD_TRUE\"/></bank_mgr_settings>");
    // The parsed object wraps the settings element, so the element itself is looked up by name and
    // passed on.
    panel->applySettingsXml(visibility.findFirstChild("bank_mgr_settings"));
    EXPECT_FALSE(panel->isBankInfoOpen());
    EXPECT_TRUE(panel->isPatchInfoOpen());
    // The button has to follow the applied state, or its next click would start from the wrong
    // position.
    EXPECT_TRUE(panel->findButton("SHOW PATCH INFO")->getToggleState());

    // Noted before the next element is applied, so that the width can be compared whatever its
    // default is.
    const int patchWidth = panel->getPatchTable().getHeader().getColumnWidth(3);
    QDXmlElement banksOnly("<bank_mgr_settings><bank_table title_width=\"55\" auth_width=\"66\"/>"
                           "</bank_mgr_settings>");
    panel->applySettingsXml(banksOnly.findFirstChild("bank_mgr_settings"));
    EXPECT_EQ(panel->getPatchTable().getHeader().getColumnWidth(3), patchWidth) << "no item_table: untouched";
    EXPECT_TRUE(panel->isPatchInfoOpen()) << "no metadata_visibility: untouched";
}

// Types the word twice, once after another letter and once after a dot. The chooser must open only
// once, so the first attempt may neither trigger it nor disturb the second.
TEST_F(QDBankMgrComponentTest, TypedWordStartsTheSlotPictureFeatureOnlyAfterADot)
{
    openPanel({});
    for (const char* typed : {"xquorbandex", ".quorbandex"})
        for (const char* c = typed; *c != '\0'; ++c)
            panel->keyPressed(juce::KeyPress(*c, {}, static_cast<juce::juce_wchar>(*c)));
    EXPECT_EQ(services.chooserTitles, juce::StringArray{"Choose an image file to subdivide"});
}

// Brings both panes and a locked bank into one picture. Besides the image it checks that the panes
// are visible and that both banks are listed.
TEST_F(QDBankMgrComponentTest, ScreenshotWithTwoBanksAndBothPanes)
{
    const juce::File alpha = makeBank("Alpha", {"Glass Pad", "Low Drone", "Bell", "Choir"});
    const juce::File beta = makeBank("Beta", {"Pluck", "Brass"});
    openPanel({alpha, beta});
    manager->getBankMetaData(1)->setLock(true, "pw");
    manager->storeBankMetaData(1);
    panel->findButton("SHOW BANK INFO")->triggerClick();
    panel->findButton("SHOW PATCH INFO")->triggerClick();
    // The two clicks are still waiting as messages; the panes open while these are pumped, before
    // the slot is selected.
    pumpMessages(30);
    manager->setSlotSelected(1, true);
    panel->updateButtonStates();
    pumpMessages(30);
    const juce::Image shot = snapshot(*panel);
    writeScreenshot(shot, "bank_manager_two_banks");
    EXPECT_TRUE(panel->getBankPaneViewport().isVisible());
    EXPECT_TRUE(panel->getPatchPaneViewport().isVisible());
    EXPECT_EQ(panel->getListedBankCount(), 2);
}

// The "BANKS" title stays readable: the search field starts to the right of its last letter, at the
// widths where the field shows.
TEST_F(QDBankMgrComponentTest, SearchFieldLeavesTheBanksTitleUncovered)
{
    openPanel({makeBank("Alpha", {"Glass Pad"})});
    // One wide, one middle and one narrow panel, the last not far above the width at which the
    // field disappears.
    for (const int width : {900, 500, 380}) {
        SCOPED_TRACE(width);
        panel->setSize(width, 760);
        QDSearchBar& search = panel->getSearchBar();
        ASSERT_TRUE(search.isVisible());
        // The field is hidden for this picture, since it could cover the very letters whose end is
        // being looked for.
        search.setVisible(false);
        const juce::Image title = snapshot(*panel);
        search.setVisible(true);
        // Scans the title's strip for pixels close to the title colour and keeps the largest x.
        // The start value -1 remains if nothing was drawn, and the check after the loops then
        // fails.
        int lastLetter = -1;
        for (int y = 3; y < 30; ++y)
            for (int x = 0; x < width; ++x)
                if (near(pixel(title, x, y), juce::Colour(0xff9696ffu), 40))
                    lastLetter = std::max(lastLetter, x);
        ASSERT_GT(lastLetter, 94) << "the title is drawn";
        EXPECT_GT(search.getX(), lastLetter);
        // The last 88 pixels are kept free: in a panel 380 wide the field must end at 292 or
        // before.
        EXPECT_LE(search.getRight(), panel->getWidth() - 88) << "clear of the help button";
        if (width == 900)
            writeScreenshot(snapshot(*panel).getClippedImage({0, 0, 420, 40}), "bank_manager_title_and_search");
    }
}

} // namespace quendra::test
