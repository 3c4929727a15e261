/*
 * Shows the loaded banks above the slots of the one selected bank, with a metadata pane beside
 * each table, and turns clicks, drops, buttons and keys into calls on the bank manager. The
 * selection lives in the manager, not in the tables. refreshTables rebuilds the maps from table
 * rows to banks and slots, for the whole list or for the matches of a search, and resets the
 * selection; updateButtonStates then derives buttons, panes and layout from the manager. Dropped
 * patches travel as packed bytes and end in dropPatchBytes, which writes to the single selected
 * slot.
 */
#include "QDBankMgrComponent.h"

#include "QDAppPersistentProps.h"
#include "QDBankItemSelectComponent.h"
#include "QDBankSelectComponent.h"
#include "QDCommandKeys.h"
#include "QDCommandIds.h"
#include "QDImageRiff.h"
#include "QDInterfaceLibGlobals.h"
#include "QDLookAndFeel.h"
#include "QDPatchDropData.h"
#include "QDPatchRiffSource.h"
#include "QDPictureCheck.h"
#include "QDPlatformServices.h"

#include <algorithm>
#include <cmath>

namespace quendra {

namespace {

constexpr const char* kBanksTitle = "BANKS";

// The font of the two table titles.
juce::Font titleFont() { return juce::Font(18.0f, juce::Font::bold); }

// These values index both kButtons and buttons_, which the constructor fills in the same order. A
// new button needs its enumerator and its table row at the same place, and kButtonCount has to
// stay last because the loops over the buttons run up to it.
enum ButtonIndex {
    kAddBank,
    kUnloadBank,
    kWeb,
    kShowBankInfo,
    kMoveBanksUp,
    kMoveBanksDown,
    kHelp,
    kAddPatch,
    kRemovePatch,
    kMovePatchUp,
    kMovePatchDown,
    kShowPatchInfo,
    kButtonCount
};

constexpr int kLockIcon = 43;
constexpr int kInfoClosedIcon = 36;
constexpr int kInfoOpenIcon = 35;
constexpr const char* kAborted = "Operation aborted";
constexpr const char* kUnreadableDrop = "The dropped patch could not be read.";
constexpr const char* kLockedBank = "A locked bank may not be altered.";
constexpr const char* kSlotNotWritten =
    "The patch could not be written to the bank file (is the disk full or the file write-protected?).  "
    "The slot was left as it was.";
constexpr const char* kUnreadablePatchFile = "The patch file could not be read.  No slot was changed.";

// The text is read as UTF-8, so names and authors beyond ASCII come out right.
juce::String textOf(const QDString& text) { return juce::String::fromUTF8(text.getText()); }

// Draws the metadata's picture, or the word "none" when there is no metadata or its picture gives
// no valid image. The picture goes into a fixed 80 by 50 box, the widest picture column and the
// tall row of the slot table, and keeps its proportions; width and height only place the text.
void drawImageCell(juce::Graphics& g, const QDSmartPtr<QDMetaData>& meta, int width, int height)
{
    const juce::Image picture = meta.get() != nullptr ? imageFromRiff(meta->getImageRiff()) : juce::Image();
    if (!picture.isValid()) {
        g.drawText("none", 2, 0, width - 4, height, juce::Justification::centred, true);
        return;
    }
    g.drawImageWithin(picture, 0, 0, 80, 50, juce::RectanglePlacement::centred);
}

} // namespace

// The name becomes the component name that findButton compares, and the icon is the number handed
// to the globals' getImage when the colours are applied.
struct QDBankMgrComponent::ButtonSpec {
    const char* name;
    const char* tooltip;
    int icon;
};

// The rows follow ButtonIndex. The two info buttons carry the closed icon here; lookAndFeelChanged
// gives them the open icon for their switched-on state.
const QDBankMgrComponent::ButtonSpec QDBankMgrComponent::kButtons[] = {
    {"ADD AND/OR CREATE BANK", "Add or Create Patch Bank", 17},
    {"UNLOAD BANK", "Unload Selected Patch Banks", 18},
    {"Web Resources", "Web Resources", 47},
    {"SHOW BANK INFO", "Show Patch Bank Metadata", kInfoClosedIcon},
    {"MOVE BANKS UP", "Move Selected Banks Up", 38},
    {"MOVE BANKS DOWN", "Move Selected Banks Down", 37},
    {"HELP", "Context Help", 22},
    {"ADD PATCH", "Load Patch File to Bank", 17},
    {"REMOVE PATCH", "Unload Selected Patches from Bank", 18},
    {"MOVE PATCH UP", "Move Selected Patches Up", 38},
    {"MOVE PATCH DOWN", "Move Selected Patches Down", 37},
    {"SHOW PATCH INFO", "Show Patch Metadata", kInfoClosedIcon},
};

// Builds both tables, the search bar, the buttons and the panes, then selects the first bank if
// there is one. The buttons must exist before updateButtonStates or resized runs, since both reach
// them by index.
QDBankMgrComponent::QDBankMgrComponent(QDAppPersistentProps* settings, const QDSmartPtr<QDBankFileManager>& bankManager)
    : settings_(settings),
      bankManager_(bankManager),
      patchTable_(this),
      bankPane_(new QDMetadataComponent(settings)),
      patchPane_(new QDMetadataComponent(settings)),
      searchBar_("Search Metadata")
{
    bankModel_ = std::make_unique<QDBankSelectComponent>(this, bankManager_.get(), settings_);
    patchModel_ = std::make_unique<QDBankItemSelectComponent>(this, bankManager_.get(), settings_);

    bankTable_.setModel(bankModel_.get());
    bankTable_.getHeader().addListener(this);
    QDBankSelectComponent::setUpColumns(bankTable_);
    addAndMakeVisible(bankTable_);

    patchTable_.setModel(patchModel_.get());
    patchTable_.getHeader().addListener(this);
    QDBankItemSelectComponent::setUpColumns(patchTable_);
    addAndMakeVisible(patchTable_);

    searchBar_.addListener(this);
    addAndMakeVisible(searchBar_);

    for (int i = 0; i < kButtonCount; ++i) {
        auto created = std::make_unique<juce::ImageButton>(kButtons[i].name);
        created->setTooltip(kButtons[i].tooltip);
        created->addListener(this);
        addAndMakeVisible(*created);
        buttons_.push_back(std::move(created));
    }
    // The info buttons keep an on/off state of their own, which has to agree with bankInfoOpen_
    // and patchInfoOpen_.
    button(kShowBankInfo).setClickingTogglesState(true);
    button(kShowPatchInfo).setClickingTogglesState(true);
    button(kHelp).setVisible(settings_ != nullptr && settings_->getBool("show_help_buttons"));

    // The true argument makes the viewport the owner of the pane, which it deletes itself;
    // bankPane_ must not be deleted anywhere else. The same holds for patchPane_ below.
    bankPaneViewport_.setViewedComponent(bankPane_, true);
    bankPane_->setChangeCallback(&QDBankMgrComponent::bankPaneChanged, this);
    bankPane_->setCommandTarget(this);
    bankPane_->setEmptyText("Select a single bank to display bank metadata in this space.");
    // Added without being shown: updateButtonStates makes the viewport visible once its info flag
    // is set.
    addChildComponent(bankPaneViewport_);
    patchPaneViewport_.setViewedComponent(patchPane_, true);
    patchPane_->setChangeCallback(&QDBankMgrComponent::patchPaneChanged, this);
    patchPane_->setCommandTarget(this);
    patchPane_->setEmptyText("Select a single bank and patch to display patch metadata in this space.");
    addChildComponent(patchPaneViewport_);

    if (bankManager_->getBankCount() > 0) {
        bankManager_->deselectAllBanks();
        bankManager_->setBankSelected(0, true);
        bankPane_->setMetaData(bankManager_->getBankMetaData(0));
    }
    lockImage_ = QDInterfaceLibGlobals::getInstance()->getImage(kLockIcon);
    setWantsKeyboardFocus(true);
    updateButtonStates();
    refreshTables();
    // Posted, not called, so it runs from the message loop after construction has ended. Only then
    // do the buttons get their images, the tables their colours and the lock image its tint.
    postCommandMessage(QDCommandIds::colorsChanged);
}

// The tables drop their models and the headers drop this listener before any member is destroyed,
// so no table can call into a model that is already gone.
QDBankMgrComponent::~QDBankMgrComponent()
{
    bankTable_.getHeader().removeListener(this);
    patchTable_.getHeader().removeListener(this);
    bankTable_.setModel(nullptr);
    patchTable_.setModel(nullptr);
}

// Gives the first button with exactly this name, or null when none has it.
juce::ImageButton* QDBankMgrComponent::findButton(const juce::String& name) const
{
    for (const auto& candidate : buttons_)
        if (candidate->getName() == name)
            return candidate.get();
    return nullptr;
}

// Tables -----------------------------------------------------------------------------------------

int QDBankMgrComponent::bankOfRow(int row)
{
    // A row outside the map gives -1. That covers the -1 a table reports for a position below its
    // last row, so callers need only test for a negative bank.
    const int* bank = bankRowMap_.find(row);
    return bank != nullptr ? *bank : -1;
}

// Rows have slots only while exactly one bank is selected, and that bank's own map is used. If a
// search matched slots 5 and 9 of it, row 0 gives 5, row 1 gives 9 and row 2 gives -1. Without a
// search the row and the slot number are the same.
int QDBankMgrComponent::slotOfRow(int row)
{
    int bank = -1;
    if (bankManager_->getSelectedBankCount(&bank) != 1 || bank < 0 || bank >= static_cast<int>(patchRowMaps_.size()))
        return -1;
    const int* slot = patchRowMaps_[static_cast<size_t>(bank)].find(row);
    return slot != nullptr ? *slot : -1;
}

// 64 rows without a search, the number of matching slots during one, and 0 while no bank or
// several are selected, which empties the slot table.
int QDBankMgrComponent::getPatchRowCount()
{
    int bank = -1;
    if (bankManager_->getSelectedBankCount(&bank) != 1 || bank < 0 || bank >= static_cast<int>(patchRowMaps_.size()))
        return 0;
    return patchRowMaps_[static_cast<size_t>(bank)].size();
}

// Rebuilds the row maps from the manager and the search bar, then selects bank 0 alone and no
// slot. The earlier selection is lost, so a caller that wants another bank selected has to do that
// after this call. It must run whenever banks were added or removed or the search changed, or rows
// would point at the wrong banks.
void QDBankMgrComponent::refreshTables()
{
    bankRowMap_.clear();
    patchRowMaps_.clear();
    listedBankCount_ = 0;
    const int count = bankManager_->getBankCount();
    // With an empty list the maps stay empty, so the row lookups answer -1 and 0, and no bank is
    // selected because there is no bank 0.
    if (count == 0) {
        bankPane_->setMetaData({});
        patchPane_->setMetaData({});
        updateButtonStates();
        return;
    }
    // Indexed by bank, not by table row, so a bank that the search leaves out still has its
    // (empty) map here.
    patchRowMaps_.resize(static_cast<size_t>(count));
    if (!searchBar_.isSearchActive()) {
        for (int bank = 0; bank < count; ++bank) {
            bankRowMap_.insertOrAssign(bank, bank);
            for (int slot = 0; slot < QDBankFileManager::kSlotCount; ++slot)
                patchRowMaps_[static_cast<size_t>(bank)].insertOrAssign(slot, slot);
            ++listedBankCount_;
        }
    } else {
        const juce::String text = searchBar_.getSearchText();
        for (int bank = 0; bank < count; ++bank) {
            const QDSmartPtr<QDMetaData> bankMeta = bankManager_->getBankMetaData(bank);
            // A bank is listed when its own metadata or that of at least one slot matches. One
            // that matches only by its own metadata is listed with no slot rows.
            bool matched = bankMeta.get() != nullptr && bankMeta->matches(text.toRawUTF8());
            int row = 0;
            for (int slot = 0; slot < QDBankFileManager::kSlotCount; ++slot) {
                const QDSmartPtr<QDMetaData> slotMeta = bankManager_->getBankSlotMetaData(bank, slot);
                if (slotMeta.get() != nullptr && slotMeta->matches(text.toRawUTF8())) {
                    // Rows are numbered without gaps while the slot numbers may jump, which is why
                    // the map is needed at all.
                    patchRowMaps_[static_cast<size_t>(bank)].insertOrAssign(row++, slot);
                    matched = true;
                }
            }
            if (matched)
                bankRowMap_.insertOrAssign(listedBankCount_++, bank);
        }
    }
    bankManager_->deselectAllBanks();
    bankManager_->setBankSelected(0, true);
    bankManager_->deselectAllSlots();
    bankTable_.scrollToEnsureRowIsOnscreen(0);
    bankPane_->setMetaData(bankManager_->getBankMetaData(0));
    patchPane_->setMetaData({});
    updateButtonStates();
}

// Brings buttons, panes and tables into line with the manager's selection, and is to be called
// after each change of it. Without a selected bank, the bank and patch buttons are off. With
// several banks or a locked one, only the bank buttons can be used. A search switches both groups
// off, because moving and adding rely on rows being equal to bank and slot numbers.
void QDBankMgrComponent::updateButtonStates()
{
    const bool searching = searchBar_.isSearchActive();
    int bank = -1;
    const int selectedBanks = bankManager_->getSelectedBankCount(&bank);
    const int bankButtons[] = {kUnloadBank, kMoveBanksUp, kMoveBanksDown, kWeb};
    const int patchButtons[] = {kAddPatch, kRemovePatch, kMovePatchUp, kMovePatchDown};
    if (selectedBanks == 0) {
        for (int index : bankButtons)
            button(index).setEnabled(false);
        for (int index : patchButtons)
            button(index).setEnabled(false);
    } else {
        for (int index : bankButtons)
            button(index).setEnabled(!searching);
        // The lock covers the content of a bank, not its place in the list: a locked bank can
        // still be moved or unloaded.
        if (selectedBanks >= 2 || isSelectedBankLocked()) {
            for (int index : patchButtons)
                button(index).setEnabled(false);
        } else {
            const bool slotSelected = bankManager_->getSelectedSlotCount() >= 1;
            button(kAddPatch).setEnabled(!searching);
            for (int index : {kRemovePatch, kMovePatchUp, kMovePatchDown})
                button(index).setEnabled(slotSelected && !searching);
        }
    }
    for (int index : {kAddBank, kShowBankInfo, kShowPatchInfo, kHelp})
        button(index).setEnabled(true);

    // The bank number is only usable when exactly one bank is selected; with several the manager
    // sets it to -1, and the pane is emptied.
    if (bankInfoOpen_)
        bankPane_->setMetaData(selectedBanks == 1 ? bankManager_->getBankMetaData(bank) : QDSmartPtr<QDMetaData>());
    bankPaneViewport_.setVisible(bankInfoOpen_);

    int slot = -1;
    // Empty slots have nothing to show, so the pane is filled only for a single selected slot that
    // is occupied. This happens even while the pane is closed, so it is up to date when opened.
    if (selectedBanks == 1 && bankManager_->getSelectedSlotCount(&slot) == 1 && bankManager_->isSlotOccupied(slot))
        showSlotInPane(slot);
    else
        patchPane_->setMetaData({});
    patchPaneViewport_.setVisible(patchInfoOpen_);

    bankTable_.updateContent();
    bankTable_.repaint();
    patchTable_.repaint();
    // Places the panes for their open or closed state and also calls updateContent on the slot
    // table, whose row count depends on the selected bank.
    resized();
}

// Compares the metadata objects by pointer, not by content, and leaves the pane alone when it
// already holds this one. updateButtonStates can therefore call it each time without resetting the
// pane.
void QDBankMgrComponent::showSlotInPane(int slot)
{
    const QDSmartPtr<QDMetaData> meta = bankManager_->getSelectedSlotMetaData(slot);
    if (patchPane_->getMetaData().get() != meta.get())
        patchPane_->setMetaData(meta);
}

// Also false when no bank or several are selected and when the bank has no metadata. A false
// answer alone does not mean that there is one bank to write to, which is why splitImageToSlots
// tests the count as well.
bool QDBankMgrComponent::isSelectedBankLocked() const
{
    int bank = -1;
    if (bankManager_->getSelectedBankCount(&bank) != 1)
        return false;
    const QDSmartPtr<QDMetaData> meta = bankManager_->getBankMetaData(bank);
    return meta.get() != nullptr && meta->isLocked();
}

// Columns go by id: 1 is the picture, 2 the name, 3 the author. The cell fills its own background
// from the manager's selection.
void QDBankMgrComponent::paintBankCell(juce::Graphics& g, int row, int column, int width, int height)
{
    const int bank = bankOfRow(row);
    if (bank < 0)
        return;
    const juce::Colour background =
        findColour(bankManager_->isBankSelected(bank) ? QDLookAndFeel::userSelectionColorId
                                                      : QDLookAndFeel::patchEditorBackgroundColorId);
    g.fillAll(background);
    g.setColour(background.contrasting(1.0f));
    const QDSmartPtr<QDMetaData> meta = bankManager_->getBankMetaData(bank);
    if (meta.get() == nullptr)
        return;
    const auto just = juce::Justification::centredLeft;
    if (column == 1) {
        drawImageCell(g, meta, width, height);
    } else if (column == 2) {
        if (meta->isLocked()) {
            // The lock is 9 wide at x 2 and so ends at 11, where the name begins. In a cell 100
            // wide the name gets 85 and ends at 96; without a lock it runs from 2 to 98.
            g.drawImageWithin(lockImage_, 2, 2, 9, 11, juce::RectanglePlacement::centred);
            g.drawText(textOf(meta->getName()), 11, 0, width - 15, height, just, true);
        } else {
            g.drawText(textOf(meta->getName()), 2, 0, width - 4, height, just, true);
        }
    } else if (column == 3) {
        g.drawText(textOf(meta->getAuthor()), 2, 0, width - 4, height, just, true);
    }
}

// Columns go by id: 1 is the slot number counted from 0, 2 the picture, 3 the name, 4 the author.
// An empty slot shows only its number and "--empty--", in a text colour with half the contrast.
void QDBankMgrComponent::paintPatchCell(juce::Graphics& g, int row, int column, int width, int height)
{
    const int slot = slotOfRow(row);
    if (slot < 0)
        return;
    const juce::Colour background =
        findColour(bankManager_->isSlotSelected(slot) ? QDLookAndFeel::userSelectionColorId
                                                      : QDLookAndFeel::patchEditorBackgroundColorId);
    g.fillAll(background);
    juce::Colour text = background.contrasting(1.0f);
    if (slot >= QDBankFileManager::kSlotCount)
        return;
    const bool occupied = bankManager_->isSlotOccupied(slot);
    // Painting reads the slot as shown (locked while its bank is); it never stores anything.
    const QDSmartPtr<QDMetaData> meta = bankManager_->getSelectedSlotMetaData(slot);
    if (!occupied)
        text = background.contrasting(0.5f);
    if (meta.get() == nullptr)
        return;
    g.setColour(text);
    const auto just = juce::Justification::centredLeft;
    if (column == 1) {
        g.drawText(juce::String(slot), 2, 0, width - 4, height, just, true);
    } else if (column == 2) {
        if (occupied)
            drawImageCell(g, meta, width, height);
    } else if (column == 3) {
        const juce::String name = occupied ? textOf(meta->getName()) : juce::String("--empty--");
        if (meta->isLocked()) {
            g.drawImageWithin(lockImage_, 2, 2, 9, 11, juce::RectanglePlacement::centred);
            g.drawText(name, 11, 0, width - 15, height, just, true);
        } else {
            g.drawText(name, 2, 0, width - 4, height, just, true);
        }
    } else if (column == 4 && occupied) {
        g.drawText(textOf(meta->getAuthor()), 2, 0, width - 4, height, just, true);
    }
}

// A plain click selects one bank, Ctrl toggles the clicked one and Shift extends from the single
// selected one. A popup click only offers to show the bank's file and leaves the selection as it
// is.
void QDBankMgrComponent::bankRowClicked(int row, const juce::MouseEvent& event)
{
    const int bank = bankOfRow(row);
    if (bank < 0)
        return;
    if (event.mods.isPopupMenu()) {
        const juce::String path = bankManager_->getBankPath(bank);
        if (path.isNotEmpty()) {
            juce::PopupMenu menu;
            menu.addItem(1, "Show file location");
            if (QDPlatformServices::get().showMenu(menu) == 1)
                QDPlatformServices::get().revealFile(juce::File(path));
        }
        return;
    }
    // The anchor for a Shift click must be read before the selection changes. With none or several
    // banks selected there is no anchor, and the click is handled as if Shift were not held.
    int selected = -1;
    if (bankManager_->getSelectedBankCount(&selected) != 1)
        selected = -1;
    if (event.mods.isShiftDown() && selected >= 0) {
        const int step = bank > selected ? 1 : -1;
        // The anchor is already selected, so the loop starts one step past it and stops one step
        // past the clicked bank. From 2 to 5 it selects 3, 4 and 5; from 5 to 2 it selects 4, 3
        // and 2. A click on the anchor itself runs no step.
        for (int b = selected + step; b != bank + step; b += step)
            bankManager_->setBankSelected(b, true);
    } else if (event.mods.isCtrlDown()) {
        bankManager_->setBankSelected(bank, !bankManager_->isBankSelected(bank));
    } else {
        bankManager_->deselectAllBanks();
        bankManager_->setBankSelected(bank, true);
    }
    lastClickedBank_ = bank;
    if (bankManager_->getSelectedBankCount() == 1) {
        bankPane_->setMetaData(bankManager_->getBankMetaData(lastClickedBank_));
        int slot = -1;
        if (bankManager_->getSelectedSlotCount(&slot) == 1)
            showSlotInPane(slot);
    } else {
        bankPane_->setMetaData({});
        patchPane_->setMetaData({});
    }
    // The slot table now belongs to another bank or to none, so its row count is taken anew before
    // the layout.
    patchTable_.updateContent();
    resized();
    updateButtonStates();
}

// Works like bankRowClicked, except that a search allows only one selected slot: the rows then
// need not be neighbouring slots, so a range from one row to another would take in slots that are
// not listed.
void QDBankMgrComponent::patchRowClicked(int row, const juce::MouseEvent& event)
{
    int selected = -1;
    if (bankManager_->getSelectedSlotCount(&selected) != 1)
        selected = -1;
    const int slot = slotOfRow(row);
    if (slot < 0)
        return;
    if (searchBar_.isSearchActive()) {
        bankManager_->deselectAllSlots();
        bankManager_->setSlotSelected(slot, true);
    } else if (event.mods.isShiftDown() && selected >= 0) {
        const int step = slot > selected ? 1 : -1;
        // Same walk as for banks: with slot 10 selected, a Shift click on slot 7 adds 9, 8 and 7.
        for (int s = selected + step; s != slot + step; s += step)
            bankManager_->setSlotSelected(s, true);
    } else if (event.mods.isCtrlDown()) {
        bankManager_->setSlotSelected(slot, !bankManager_->isSlotSelected(slot));
    } else {
        bankManager_->deselectAllSlots();
        bankManager_->setSlotSelected(slot, true);
    }
    lastClickedSlot_ = slot;
    resized();
    updateButtonStates();
}

// Selects the slot alone and, if it is occupied, calls the add-renderer callback. An empty slot is
// only selected.
void QDBankMgrComponent::patchRowDoubleClicked(int row)
{
    const int slot = slotOfRow(row);
    if (slot < 0)
        return;
    bankManager_->deselectAllSlots();
    bankManager_->setSlotSelected(slot, true);
    lastClickedSlot_ = slot;
    updateButtonStates();
    // The callback gets its user pointer but no slot number, so the slot must already be the
    // manager's single selected one at this point.
    if (bankManager_->isSlotOccupied(slot) && addRendererCallback_ != nullptr)
        addRendererCallback_(addRendererUser_);
}

// Drag and drop -----------------------------------------------------------------------------------

void QDBankMgrComponent::slotDragStarted()
{
    // Emptied first, so a drag that cannot start leaves no bytes of an earlier drag behind. The
    // patch is copied at the start because hoverSlotRow moves the selection while the mouse moves;
    // by the time of the drop the source slot is no longer the selected one.
    dragPayload_.clear();
    int slot = -1;
    if (bankManager_->getSelectedBankCount() != 1 || bankManager_->getSelectedSlotCount(&slot) != 1
        || !bankManager_->isSlotOccupied(slot))
        return;
    dragPayload_ = QDBankFileManager::packPatchWithMetaData(bankManager_->getSelectedSlotMetaData(slot),
                                                            bankManager_->getSelectedBankPatchData(slot));
}

// Makes the slot under the mouse the single selected one during a drag, since dropPatchBytes
// writes to that slot. Outside the rows the last slot stays selected, and a move within the same
// row returns early without a new layout.
void QDBankMgrComponent::hoverSlotRow(int row)
{
    int selected = -1;
    if (bankManager_->getSelectedSlotCount(&selected) != 1)
        selected = -1;
    const int slot = slotOfRow(row);
    if (slot < 0 || slot == selected)
        return;
    bankManager_->deselectAllSlots();
    bankManager_->setSlotSelected(slot, true);
    showSlotInPane(slot);
    resized();
    updateButtonStates();
}

// A renderer drag is accepted from any component. A slot drag counts only when it comes from this
// panel's own table, because the text names no slot and the bytes are in this panel's
// dragPayload_.
bool QDBankMgrComponent::isInterestedInDragSource(const SourceDetails& details)
{
    const juce::String description = details.description.toString();
    if (description == kRendererDragDescription)
        return true;
    return description == kSlotDragDescription && details.sourceComponent.get() == &patchTable_;
}

void QDBankMgrComponent::itemDragMove(const SourceDetails& details)
{
    const juce::Point<int> position = details.localPosition;
    if (!isInterestedInDragSource(details) || !patchTable_.getBounds().contains(position))
        return;
    // The drag position is relative to the panel while the table expects its own coordinates. With
    // the table at (6, 333), a position of (50, 400) becomes (44, 67).
    hoverSlotRow(
        patchTable_.getRowContainingPosition(position.x - patchTable_.getX(), position.y - patchTable_.getY()));
}

// Sorts a drop by source and place: an own slot on the bank table goes to that bank's first empty
// slot, while an own slot or a renderer on the slot table goes to the selected slot. A drop
// anywhere else does nothing.
void QDBankMgrComponent::itemDropped(const SourceDetails& details)
{
    const juce::String description = details.description.toString();
    const juce::Point<int> position = details.localPosition;
    const bool ownSlot = description == kSlotDragDescription && details.sourceComponent.get() == &patchTable_;
    if (ownSlot && bankTable_.getBounds().contains(position)) {
        dropOnBank(bankOfRow(
            bankTable_.getRowContainingPosition(position.x - bankTable_.getX(), position.y - bankTable_.getY())));
        return;
    }
    if (!patchTable_.getBounds().contains(position))
        return;
    if (searchBar_.isSearchActive()) {
        searchBar_.setSearchActive(false);
        refreshTables();
        postCommandMessage(QDCommandIds::repaintView);
    }
    if (ownSlot) {
        dropOnSlot(dragPayload_);
        return;
    }
    if (description != kRendererDragDescription)
        return;
    // The source component may have been deleted during the drag or may not provide patches; the
    // cast then gives null and the drop is ignored.
    auto* source = dynamic_cast<QDPatchRiffSource*>(details.sourceComponent.get());
    if (source == nullptr)
        return;
    const QDSmartPtr<QDRiffPacker> tree = source->createPatchRiff();
    std::vector<uint8_t> bytes;
    // The buffer has to have the full packed size before pack writes into it. Without a valid tree
    // the bytes stay empty and are passed on like that.
    if (tree.get() != nullptr && tree->isValid()) {
        bytes.resize(static_cast<size_t>(tree->getPackedSize()));
        tree->pack(bytes.data(), false);
    }
    dropOnSlot(bytes);
}

void QDBankMgrComponent::dropOnSlot(const std::vector<uint8_t>& bytes)
{
    // The slot the drag came from, when it is also the target, needs no write.
    int slot = -1;
    // Only a slot drag can equal the payload. The selected slot is packed again in the same way
    // and compared by content, so dropping a patch on its own slot, or on one with the very same
    // content, ends here without the overwrite question.
    if (bankManager_->getSelectedSlotCount(&slot) == 1 && !bytes.empty() && bytes == dragPayload_) {
        const std::vector<uint8_t> current = QDBankFileManager::packPatchWithMetaData(
            bankManager_->getSelectedSlotMetaData(slot), bankManager_->getSelectedBankPatchData(slot));
        if (current == bytes)
            return;
    }
    dropPatchBytes(bytes);
}

// Stores a packed patch in the single selected slot and answers true only when it was written. The
// bytes are read first, then bank, lock and slot are checked, and only then is the user asked, so
// nobody confirms an overwrite that could not take place. Each way out with false leaves the
// slot's stored patch as it was.
bool QDBankMgrComponent::dropPatchBytes(const std::vector<uint8_t>& bytes)
{
    QDPlatformServices& services = QDPlatformServices::get();
    QDSmartPtr<QDMetaData> meta;
    std::vector<uint8_t> stored;
    if (!QDPatchDropData::read(bytes.data(), bytes.size(), meta, stored)) {
        services.showWarning(kAborted, kUnreadableDrop);
        return false;
    }
    int bank = -1;
    if (bankManager_->getSelectedBankCount(&bank) != 1) {
        services.showWarning(kAborted, "You must select a bank first.");
        return false;
    }
    const QDSmartPtr<QDMetaData> bankMeta = bankManager_->getBankMetaData(bank);
    if (bankMeta.get() == nullptr || bankMeta->isLocked()) {
        services.showWarning(kAborted, kLockedBank);
        return false;
    }
    int slot = -1;
    // Without exactly one selected slot there is no target, and the drop ends with no message.
    if (bankManager_->getSelectedSlotCount(&slot) != 1 || slot < 0)
        return false;
    // Only an occupied slot raises the question, so a drop on an empty one is stored at once.
    if (bankManager_->isSlotOccupied(slot)
        && !services.askYesNo("Drop Patch to Bank",
                              "This operation will overwrite the current patch, with no "
                              "possibility of recovery.  Do you wish to proceed?"))
        return false;
    // Patch and metadata go to the file in one write, so a failed write leaves the old patch whole.
    if (bankManager_->storeSelectedSlot(slot, meta, stored) != QD_OK) {
        services.showWarning(kAborted, kSlotNotWritten);
        updateButtonStates();
        return false;
    }
    patchPane_->setMetaData(bankManager_->getSelectedSlotMetaData(slot));
    updateButtonStates();
    return true;
}

// Puts the dragged slot into the first empty slot of another bank. The payload and the target's
// lock are checked before the selection is touched, so a refusal on either ground leaves the user
// where they were.
void QDBankMgrComponent::dropOnBank(int bank)
{
    // A drop below the last bank row arrives as -1.
    if (bank < 0 || bank >= bankManager_->getBankCount())
        return;
    QDPlatformServices& services = QDPlatformServices::get();
    QDSmartPtr<QDMetaData> meta;
    std::vector<uint8_t> stored;
    if (!QDPatchDropData::read(dragPayload_.data(), dragPayload_.size(), meta, stored)) {
        services.showWarning(kAborted, kUnreadableDrop);
        return;
    }
    const QDSmartPtr<QDMetaData> bankMeta = bankManager_->getBankMetaData(bank);
    if (bankMeta.get() == nullptr || bankMeta->isLocked()) {
        services.showWarning(kAborted, kLockedBank);
        return;
    }
    if (searchBar_.isSearchActive()) {
        searchBar_.setSearchActive(false);
        refreshTables();
    }
    // The manager's slot calls work on the single selected bank, so the target has to be selected
    // before its empty slot is looked up. It also has to come after refreshTables, which would
    // select bank 0 again.
    selectOnlyBank(bank);
    const int slot = bankManager_->getFirstEmptySlot();
    // The manager answers 64, one past the last slot 63, when there is no empty slot.
    if (slot >= QDBankFileManager::kSlotCount) {
        services.showWarning(kAborted, "The bank is full.");
        updateButtonStates();
        return;
    }
    // dropPatchBytes takes its target from the selection. The slot chosen here is not occupied, so
    // no overwrite question follows.
    bankManager_->deselectAllSlots();
    bankManager_->setSlotSelected(slot, true);
    if (!dropPatchBytes(dragPayload_))
        return;
    patchTable_.scrollToEnsureRowIsOnscreen(slot);
    postCommandMessage(QDCommandIds::repaintView);
}

// Buttons and their actions -------------------------------------------------------------------------

void QDBankMgrComponent::leaveSearchMode()
{
    // Outside a search this does nothing and the selection stays. Ending a search goes through
    // refreshTables, so a caller then finds bank 0 selected and no slot.
    if (!searchBar_.isSearchActive())
        return;
    searchBar_.setSearchActive(false);
    refreshTables();
    postCommandMessage(QDCommandIds::repaintView);
}

// Uses the bank number as the table row as well. That holds only without a search, when row n is
// bank n, so the search has to be ended before this is called.
void QDBankMgrComponent::selectOnlyBank(int bank)
{
    bankManager_->deselectAllBanks();
    bankManager_->setBankSelected(bank, true);
    bankTable_.scrollToEnsureRowIsOnscreen(bank);
    bankPane_->setMetaData(bankManager_->getBankMetaData(bank));
    patchTable_.updateContent();
}

void QDBankMgrComponent::buttonClicked(juce::Button* clicked)
{
    if (clicked == &button(kAddBank)) {
        showBankMenu();
    } else if (clicked == &button(kUnloadBank)) {
        unloadSelectedBanks();
    } else if (clicked == &button(kWeb)) {
        showWebMenu();
    } else if (clicked == &button(kShowBankInfo)) {
        // The button has already flipped its own toggle state on the click; the flag is flipped
        // along with it so that both stay equal.
        bankInfoOpen_ = !bankInfoOpen_;
        updateButtonStates();
    } else if (clicked == &button(kShowPatchInfo)) {
        patchInfoOpen_ = !patchInfoOpen_;
        updateButtonStates();
    } else if (clicked == &button(kMoveBanksUp) || clicked == &button(kMoveBanksDown)) {
        // A repaint is enough after a move: these buttons are off during a search, so row n still
        // stands for bank n and only the content behind it has changed. The same goes for moving
        // patches below.
        bankManager_->shiftSelectedBanks(clicked == &button(kMoveBanksUp) ? -1 : 1);
        postCommandMessage(QDCommandIds::repaintView);
    } else if (clicked == &button(kMovePatchUp) || clicked == &button(kMovePatchDown)) {
        bankManager_->shiftSelectedPatches(clicked == &button(kMovePatchUp) ? -1 : 1);
        postCommandMessage(QDCommandIds::repaintView);
    } else if (clicked == &button(kHelp)) {
        QDInterfaceLibGlobals::getInstance()->showHelpPage("QDBankMgrComponent");
    } else if (clicked == &button(kAddPatch)) {
        addPatchFile();
    } else if (clicked == &button(kRemovePatch)) {
        removeSelectedPatches();
    }
}

// Loads a bank file or creates one, appends it to the list and selects it. Cancelling the menu or
// the file dialog leaves the list as it was.
void QDBankMgrComponent::showBankMenu()
{
    leaveSearchMode();
    juce::PopupMenu menu;
    menu.addItem(1, "Load Bank File...");
    menu.addItem(2, "Create New Bank...");
    QDPlatformServices& services = QDPlatformServices::get();
    const int choice = services.showMenu(menu);
    if (choice != 1 && choice != 2)
        return;
    const juce::String start = settings_ != nullptr ? settings_->getString(kBankPathKey) : juce::String();
    const juce::File initial = start.isNotEmpty() ? juce::File(start) : juce::File();
    juce::File file = choice == 1
        ? services.chooseFileToOpen("Choose a Velmora bank file to load", initial, "*.qd_vmbank")
        : services.chooseFileToSave("Choose a Velmora bank file to create", initial, "*.qd_vmbank");
    if (file == juce::File())
        return;
    // Only a name typed without any extension gets one; another extension is kept.
    if (choice == 2 && file.getFileExtension().isEmpty())
        file = file.withFileExtension(".qd_vmbank");
    if (settings_ != nullptr)
        settings_->setString(kBankPathKey, file.getParentDirectory().getFullPathName());
    // Must come before the deletion below: creating a bank under the name of a loaded one would
    // otherwise delete the file that bank is using.
    if (bankManager_->isBankLoaded(file)) {
        services.showWarning(kAborted, "The bank file you selected is already loaded");
        return;
    }
    // The old file is removed so that loadBank gets a path without a file and the new bank does
    // not take over the old content.
    if (choice == 2 && file.existsAsFile())
        file.deleteFile();
    // The count before loading is both the position to append at and the new bank's number: with 3
    // banks loaded, the new one becomes bank 3. refreshTables selects bank 0, so the new bank is
    // selected after it.
    const int count = bankManager_->getBankCount();
    if (!bankManager_->loadBank(count, file))
        return;
    refreshTables();
    selectOnlyBank(count);
    updateButtonStates();
}

// Unloads the selected banks and then selects a neighbour that was kept. Going from the last to
// the first keeps the numbers of the banks still to be visited valid.
void QDBankMgrComponent::unloadSelectedBanks()
{
    leaveSearchMode();
    int keep = -1;
    for (int i = bankManager_->getBankCount() - 1; i >= 0; --i) {
        if (!bankManager_->isBankSelected(i))
            continue;
        bankManager_->unloadBank(i);
        // keep follows the bank to select afterwards. With 1 and 3 of 0 to 4 selected, it becomes
        // 2 and then 0. With 0 and 2 of 0 to 3 selected, it becomes 1 and then, as bank 0 goes and
        // the rest move down, 0, which is the former bank 1.
        if (i >= 1 && !bankManager_->isBankSelected(i - 1))
            keep = i - 1;
        else
            keep = keep - 1;
    }
    refreshTables();
    // keep is negative when, for example, only bank 0 was unloaded; the choice of refreshTables,
    // the new bank 0, then stands.
    if (keep >= 0 && keep < bankManager_->getBankCount())
        selectOnlyBank(keep);
    updateButtonStates();
}

// Reads a patch file into the first empty slot of the selected bank. It makes no lock test of its
// own but relies on updateButtonStates, which enables the button only for a single unlocked bank;
// another caller would have to test that first.
void QDBankMgrComponent::addPatchFile()
{
    leaveSearchMode();
    QDPlatformServices& services = QDPlatformServices::get();
    const juce::String start = settings_ != nullptr ? settings_->getString(kPatchPathKey) : juce::String();
    const juce::File file =
        services.chooseFileToOpen("Choose a Velmora patch file to load",
                                  start.isNotEmpty() ? juce::File(start) : juce::File(), "*.qd_patch;*.qd_vmpatch");
    if (file == juce::File() || !file.existsAsFile())
        return;
    if (settings_ != nullptr)
        settings_->setString(kPatchPathKey, file.getFullPathName());
    juce::MemoryBlock block;
    QDSmartPtr<QDMetaData> meta(new QDMetaData());
    std::vector<uint8_t> stored;
    // The file is read and unpacked, with its checksum verified, before a slot is looked for, so a
    // file that cannot be used changes nothing in the bank.
    if (!file.loadFileAsData(block)
        || !QDBankFileManager::unpackPatchWithMetaData(block.getData(), block.getSize(), true, meta, stored)) {
        services.showWarning(kAborted, kUnreadablePatchFile);
        return;
    }
    const int slot = bankManager_->getFirstEmptySlot();
    if (slot >= QDBankFileManager::kSlotCount) {
        services.showWarning(kAborted, "The bank is full.");
        return;
    }
    // Storing leaves the new slot selected, so the others are deselected first to make it the only
    // one.
    bankManager_->deselectAllSlots();
    const QDResult written = bankManager_->storeSelectedSlot(slot, meta, stored);
    if (written == QD_OK) {
        patchTable_.scrollToEnsureRowIsOnscreen(slot);
        patchPane_->setMetaData(meta);
        updateButtonStates();
        bankManager_->setSlotSelected(slot, true);
    } else {
        // Only a failed write gets this message; any other refusal just empties the pane.
        if (written == QD_FAILED)
            services.showWarning(kAborted, kSlotNotWritten);
        patchPane_->setMetaData({});
    }
}

// Clears the selected slots once the user agrees. As with adding, the lock is kept by the button
// being off for a locked bank.
void QDBankMgrComponent::removeSelectedPatches()
{
    if (!QDPlatformServices::get().askYesNo("Delete Patches",
                                            "All selected patches will be permanently lost.  Do you wish to proceed?"))
        return;
    // Must run before leaveSearchMode, which deselects the slots when it ends a search and would
    // leave nothing to clear.
    bankManager_->clearSelectedSlots();
    updateButtonStates();
    leaveSearchMode();
}

void QDBankMgrComponent::showWebMenu()
{
    juce::PopupMenu menu;
    menu.addItem(1, "Media Share Forum");
    menu.addItem(2, "Media Downloads");
    const int choice = QDPlatformServices::get().showMenu(menu);
    if (choice == 1)
        QDInterfaceLibGlobals::getInstance()->openNamedUrl("app_media_share_forum_url");
    else if (choice == 2)
        QDInterfaceLibGlobals::getInstance()->openNamedUrl("app_media_download_url");
}

// Cuts one tall picture into 64 bands, top to bottom, and makes each band the picture of the slot
// with its number. Names, authors and patch bytes are not touched here. It is started from
// keyPressed and has no button.
void QDBankMgrComponent::splitImageToSlots()
{
    const juce::File file = QDPlatformServices::get().chooseFileToOpen("Choose an image file to subdivide",
                                                                       juce::File(), "*.png;*.jpg;*.jpeg;*.gif");
    if (file == juce::File() || !file.existsAsFile())
        return;
    // A locked bank is never altered.
    if (bankManager_->getSelectedBankCount() != 1 || isSelectedBankLocked())
        return;
    const juce::Image picture = QDPictureCheck::decodeFile(file, QDPictureCheck::kPaneLimits, "QDBankMgrComponent");
    const int tile = picture.isValid() ? picture.getHeight() / QDBankFileManager::kSlotCount : 0;
    for (int slot = 0; slot < QDBankFileManager::kSlotCount; ++slot) {
        const QDSmartPtr<QDMetaData> meta = bankManager_->getSelectedSlotMetaData(slot);
        if (meta.get() == nullptr)
            continue;
        // A band of height 0 cannot be stored as a picture: the slot then keeps no picture.
        QDSmartPtr<QDRiffPacker> chunk;
        if (tile > 0) {
            // Each band is stretched to 142 by 89 whatever its own proportions.
            const juce::Image band = picture.getClippedImage({0, slot * tile, picture.getWidth(), tile})
                                         .rescaled(142, 89, juce::Graphics::mediumResamplingQuality);
            chunk = imageToRiff(band);
        }
        meta->setImageRiff(chunk);
        // The selected flag is noted before the store and put back after it, so the user's slot
        // selection comes out of the loop unchanged.
        const bool wasSelected = bankManager_->isSlotSelected(slot);
        bankManager_->setSelectedSlotMetaData(slot, meta);
        bankManager_->setSlotSelected(slot, wasSelected);
    }
}

// Metadata panes ----------------------------------------------------------------------------------

void QDBankMgrComponent::patchPaneChanged(void* user)
{
    // The pane calls back through a plain function pointer, so the panel comes in as the user
    // pointer that the constructor registered.
    auto* panel = static_cast<QDBankMgrComponent*>(user);
    QDBankFileManager& manager = *panel->bankManager_;
    int slot = -1;
    const QDSmartPtr<QDMetaData> meta = panel->patchPane_->getMetaData();
    // A slot of a locked bank is shown locked without being so: nothing of it is ever stored.
    if (manager.getSelectedSlotCount(&slot) == 1 && meta.get() != nullptr && !panel->isSelectedBankLocked())
        manager.setSelectedSlotMetaData(slot, meta);
    panel->postCommandMessage(QDCommandIds::repaintView);
    panel->patchPane_->updateLockState();
}

void QDBankMgrComponent::bankPaneChanged(void* user)
{
    auto* panel = static_cast<QDBankMgrComponent*>(user);
    QDBankFileManager& manager = *panel->bankManager_;
    int bank = -1;
    if (manager.getSelectedBankCount(&bank) == 1) {
        // The edited bank is written first. The slot is then fetched again because it is shown
        // locked while its bank is, so a changed bank lock has to reach the slot pane too.
        manager.storeBankMetaData(bank);
        int slot = -1;
        if (manager.getSelectedSlotCount(&slot) == 1)
            panel->patchPane_->setMetaData(manager.getSelectedSlotMetaData(slot));
    }
    panel->postCommandMessage(QDCommandIds::repaintView);
    panel->patchPane_->updateLockState();
}

// Layout, painting, settings ------------------------------------------------------------------------

void QDBankMgrComponent::layoutPanes()
{
    // Fits the panes to their viewports, whose bounds must therefore be set before.
    bankPane_->fitToViewport(bankPaneViewport_, bankPaneViewport_.getWidth());
    patchPane_->fitToViewport(patchPaneViewport_, patchPaneViewport_.getWidth() - 4);
}

// Places everything from the current size and the two info flags. updateButtonStates calls this
// method, so calling it from here would never end.
void QDBankMgrComponent::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int inner = w - 12;
    const int half = inner / 2;
    const float h2 = static_cast<float>(h) * 0.5f;
    // With a size of 612 by 600 the bank table runs from y 33 to 300 and the slot table from 333
    // to 594, leaving 33 above each for title and buttons and 6 at the bottom. An open pane
    // narrows its table to 296, so it ends at 302 and the pane starts at 306.
    bankTable_.setBounds(6, 33, bankInfoOpen_ ? half - 4 : inner, static_cast<int>(std::floor(h2 - 33.0f)));
    patchTable_.setBounds(6, static_cast<int>(std::floor(h2 + 33.0f)), patchInfoOpen_ ? half - 4 : inner,
                          static_cast<int>(std::floor(h2 - 33.0f - 6.0f)));

    bankPaneViewport_.setBounds(half + 6, bankTable_.getY(), half, bankTable_.getHeight());
    patchPaneViewport_.setBounds(half + 6, patchTable_.getY(), half, patchTable_.getHeight());
    layoutPanes();

    for (juce::TableListBox* table : {&bankTable_, static_cast<juce::TableListBox*>(&patchTable_)}) {
        table->getHeader().setBounds(table->getHeader().getX(), table->getHeader().getY(),
                                     table->getHeader().getWidth(), 24);
        table->setHeaderHeight(24);
        table->setOutlineThickness(2);
        table->updateContent();
    }

    // The buttons are placed upwards from the top of their table, so the tables must have their
    // bounds by now.
    const int yb = bankTable_.getY();
    button(kAddBank).setBounds(3, yb - 31, 29, 29);
    button(kUnloadBank).setBounds(33, yb - 31, 29, 29);
    button(kWeb).setBounds(63, yb - 31, 29, 29);
    button(kMoveBanksDown).setBounds(w - 31, yb - 13, 25, 11);
    button(kMoveBanksUp).setBounds(w - 31, button(kMoveBanksDown).getY() - 13, 25, 11);
    button(kShowBankInfo).setBounds(w - 67, yb - 27, 33, 25);
    button(kHelp).setBounds(w - 88, yb - 27, 19, 19);
    // The search bar is shown from a panel width of 363 on. At width 400 the room is 157; if the
    // title pushes the field 30 to the right, it starts at 180 and is 127 wide. In a wide panel it
    // stops growing at 200.
    const int room = w - 243;
    if (room < 120) {
        searchBar_.setVisible(false);
    } else {
        // The field starts at 150 unless the "BANKS" title reaches further; it gives up that much width.
        const int titleRight = button(kWeb).getRight() + 2 + titleFont().getStringWidth(kBanksTitle) + 6;
        const int shift = std::max(0, titleRight - 150);
        searchBar_.setBounds(150 + shift, yb - 29, std::min(room - shift, 200), 27);
        searchBar_.setVisible(true);
    }
    const int yp = patchTable_.getY();
    button(kAddPatch).setBounds(3, yp - 31, 29, 29);
    button(kRemovePatch).setBounds(33, yp - 31, 29, 29);
    button(kMovePatchDown).setBounds(w - 31, yp - 13, 25, 11);
    button(kMovePatchUp).setBounds(w - 31, button(kMovePatchDown).getY() - 14, 25, 11);
    button(kShowPatchInfo).setBounds(w - 67, yp - 28, 33, 25);
}

// Paints the rounded background, a dark strip fading to the right above each table, the two titles
// and the border. The strips and titles take their places from the tables and buttons, so they
// follow what resized has set.
void QDBankMgrComponent::paint(juce::Graphics& g)
{
    const float w = static_cast<float>(getWidth());
    g.setColour(findColour(QDLookAndFeel::panelBackgroundUpperColorId));
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 10.0f);
    const juce::ColourGradient shade(juce::Colours::black, 0.0f, 0.0f, juce::Colours::transparentBlack, w, 0.0f, false);
    g.setGradientFill(shade);
    const int bankBottom = bankTable_.getBottom();
    g.fillRoundedRectangle(3.0f, 2.0f, w - 3.0f, 29.0f, 15.0f);
    g.fillRoundedRectangle(3.0f, static_cast<float>(bankBottom + 2), w - 3.0f, 29.0f, 15.0f);
    g.setColour(juce::Colour(0xff9696ffu));
    g.setFont(titleFont());
    g.drawText(kBanksTitle, button(kWeb).getRight() + 2, 3, 100, 27, juce::Justification::centredLeft, true);
    g.drawText("PATCHES", button(kRemovePatch).getRight() + 2, bankBottom + 3, 125, 27,
               juce::Justification::centredLeft, true);
    g.setColour(findColour(QDLookAndFeel::highlightEdgeColorId));
    g.drawRoundedRectangle(getLocalBounds().toFloat().reduced(1.0f), 10.0f, 2.0f);
}

// Applies the current colours to tables, scroll bars, button images and panes. Colours set on a
// table or scroll bar are fixed values, so a changed colour scheme shows only after this has run
// again.
void QDBankMgrComponent::lookAndFeelChanged()
{
    for (juce::TableListBox* table : {&bankTable_, static_cast<juce::TableListBox*>(&patchTable_)}) {
        table->setColour(juce::ListBox::backgroundColourId, findColour(QDLookAndFeel::patchEditorBackgroundColorId));
        table->setColour(juce::ListBox::textColourId, findColour(QDLookAndFeel::patchEditorForegroundColorId));
        table->setColour(juce::ListBox::outlineColourId, findColour(QDLookAndFeel::highlightEdgeColorId));
        for (juce::ScrollBar* bar : {&table->getVerticalScrollBar(), &table->getHorizontalScrollBar()}) {
            bar->setColour(juce::ScrollBar::thumbColourId, findColour(QDLookAndFeel::sliderKnobColorId));
            bar->setColour(juce::ScrollBar::backgroundColourId, findColour(QDLookAndFeel::sliderForegroundColorId));
        }
    }
    for (juce::Viewport* viewport : {&bankPaneViewport_, &patchPaneViewport_}) {
        viewport->getVerticalScrollBar().setColour(juce::ScrollBar::thumbColourId,
                                                   findColour(QDLookAndFeel::sliderKnobColorId));
        viewport->getVerticalScrollBar().setColour(juce::ScrollBar::backgroundColourId,
                                                   findColour(QDLookAndFeel::sliderForegroundColorId));
    }
    const juce::Colour c1 = findColour(QDLookAndFeel::buttonColorId);
    const juce::Colour c2 = findColour(QDLookAndFeel::buttonAccentColorId);
    QDInterfaceLibGlobals* globals = QDInterfaceLibGlobals::getInstance();
    for (int i = 0; i < kButtonCount; ++i) {
        // The tint starts from the globals' icon each time, not from the image in use, so repeated
        // colour changes do not add up. The web icon keeps its own colours.
        const juce::Image icon = globals->getImage(kButtons[i].icon);
        const juce::Image normal = i == kWeb ? icon : QDLookAndFeel::tintImage(icon, c1, c2);
        juce::Image down = normal;
        // An image button shows its down image while it is switched on, so this is how an open
        // pane gets the open icon.
        if (i == kShowBankInfo || i == kShowPatchInfo)
            down = QDLookAndFeel::tintImage(globals->getImage(kInfoOpenIcon), c1, c2);
        juce::ImageButton& target = button(i);
        const juce::Point<int> position = target.getPosition();
        // The first argument resizes the button to its image, and the last one makes nearly
        // transparent pixels ignore the mouse.
        target.setImages(true, false, true, normal, 1.0f, juce::Colours::transparentBlack, normal, 1.0f,
                         juce::Colours::transparentBlack, down, 1.0f, juce::Colour(0x4cff0000), 0.1f);
        target.setTopLeftPosition(position);
    }
    lockImage_ = QDLookAndFeel::tintImage(globals->getImage(kLockIcon), c1, c2);
    bankPane_->lookAndFeelChanged();
    patchPane_->lookAndFeelChanged();
    searchBar_.lookAndFeelChanged();
    repaint();
}

// Command keys are refused so that they travel on to the parent; other keys count as handled here.
// Typed characters are collected until a full stop clears them.
bool QDBankMgrComponent::keyPressed(const juce::KeyPress& key)
{
    if (isCommandKey(key))
        return false;
    const juce::juce_wchar character = key.getTextCharacter();
    if (character == '.') {
        typedKeys_.clear();
    } else if (character != 0) {
        typedKeys_ += juce::String::charToString(character);
        // The whole text since the last full stop must equal the word. Were it "abc", then ".abc"
        // would match and ".xabc" would not, and a full stop would be needed before the next try.
        if (typedKeys_ == kHiddenWord)
            splitImageToSlots();
    }
    return true;
}

// Receives the messages posted by this panel and others, which arrive from the message loop after
// the posting call has returned.
void QDBankMgrComponent::handleCommandMessage(int id)
{
    switch (id) {
    case QDCommandIds::relayout:
        resized();
        break;
    case QDCommandIds::repaintView:
        // Only repaints: the row maps and the button states stay as they are, so a change of
        // either needs refreshTables or updateButtonStates as well.
        bankTable_.repaint();
        patchTable_.repaint();
        bankPane_->repaint();
        patchPane_->repaint();
        break;
    case QDCommandIds::colorsChanged:
        lookAndFeelChanged();
        break;
    case QDCommandIds::toggleContextHelp:
        // The setting is read again here, so it must be stored before the message is sent.
        button(kHelp).setVisible(settings_ != nullptr && settings_->getBool("show_help_buttons"));
        bankPane_->postCommandMessage(QDCommandIds::toggleContextHelp);
        patchPane_->postCommandMessage(QDCommandIds::toggleContextHelp);
        break;
    case QDCommandIds::relayoutPanels:
        layoutPanes();
        break;
    default:
        break;
    }
}

// A changed search means other rows, so the maps are rebuilt, which also moves the selection back
// to bank 0.
void QDBankMgrComponent::searchBarChanged(QDSearchBar* searchBar)
{
    if (searchBar != &searchBar_)
        return;
    refreshTables();
    updateButtonStates();
    postCommandMessage(QDCommandIds::repaintView);
}

// Rows are 50 high while the picture column is shown and 20 without it. The picture has id 1 in
// the bank table but id 2 in the slot table.
void QDBankMgrComponent::tableColumnsChanged(juce::TableHeaderComponent* header)
{
    if (header == &bankTable_.getHeader())
        bankTable_.setRowHeight(header->isColumnVisible(1) ? 50 : 20);
    else if (header == &patchTable_.getHeader())
        patchTable_.setRowHeight(header->isColumnVisible(2) ? 50 : 20);
}

// Saves the open state of the panes and the widths of the text columns. The widths of the picture
// columns and the shown or hidden state of columns are not part of it.
QDSmartPtr<QDXmlElement> QDBankMgrComponent::createSettingsXml()
{
    auto width = [](juce::TableListBox& table, int column) {
        // The false argument counts hidden columns too, so a hidden author column keeps its width;
        // 0 stands for a column id the table does not have.
        return table.getHeader().getIndexOfColumnId(column, false) >= 0 ? table.getHeader().getColumnWidth(column) : 0;
    };
    QDSmartPtr<QDXmlElement> root(new QDXmlElement(QDXmlTag("bank_mgr_settings")));
    QDXmlElement visibility(QDXmlTag("metadata_visibility"));
    visibility.setBoolAttribute("bank_meta_open", bankInfoOpen_);
    visibility.setBoolAttribute("patch_meta_open", patchInfoOpen_);
    root->appendElement(1, visibility);
    QDXmlElement banks(QDXmlTag("bank_table"));
    banks.setLongAttribute("title_width", width(bankTable_, 2));
    banks.setLongAttribute("auth_width", width(bankTable_, 3));
    root->appendElement(1, banks);
    QDXmlElement items(QDXmlTag("item_table"));
    items.setLongAttribute("num_width", width(patchTable_, 1));
    items.setLongAttribute("title_width", width(patchTable_, 3));
    items.setLongAttribute("auth_width", width(patchTable_, 4));
    root->appendElement(1, items);
    return root;
}

// Takes back what createSettingsXml wrote. Each part is optional, and a missing one leaves the
// panel's present values. The element and column names here have to match those written there.
void QDBankMgrComponent::applySettingsXml(const QDSmartPtr<QDXmlElement>& element)
{
    if (element.get() == nullptr)
        return;
    if (const QDSmartPtr<QDXmlElement> visibility = element->findFirstChild("metadata_visibility");
        visibility.get() != nullptr) {
        bankInfoOpen_ = visibility->getBoolAttribute("bank_meta_open");
        patchInfoOpen_ = visibility->getBoolAttribute("patch_meta_open");
        // Set without notification: a notified change would count as a click, and buttonClicked
        // would flip the flag that was just restored.
        button(kShowBankInfo).setToggleState(bankInfoOpen_, juce::dontSendNotification);
        button(kShowPatchInfo).setToggleState(patchInfoOpen_, juce::dontSendNotification);
    }
    if (const QDSmartPtr<QDXmlElement> banks = element->findFirstChild("bank_table"); banks.get() != nullptr) {
        bankTable_.getHeader().setColumnWidth(2, banks->getIntAttribute("title_width"));
        bankTable_.getHeader().setColumnWidth(3, banks->getIntAttribute("auth_width"));
    }
    if (const QDSmartPtr<QDXmlElement> items = element->findFirstChild("item_table"); items.get() != nullptr) {
        patchTable_.getHeader().setColumnWidth(1, items->getIntAttribute("num_width"));
        patchTable_.getHeader().setColumnWidth(3, items->getIntAttribute("title_width"));
        patchTable_.getHeader().setColumnWidth(4, items->getIntAttribute("auth_width"));
    }
    // Shows or hides the panes for the restored flags and lays the panel out; the posted message
    // repeats the layout once the caller has finished.
    updateButtonStates();
    postCommandMessage(QDCommandIds::relayout);
}

} // namespace quendra
