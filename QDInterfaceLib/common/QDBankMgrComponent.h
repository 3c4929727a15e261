// The librarian panel: a table of the loaded banks above a table of the slots of the selected bank,
// a row of buttons over each, a metadata search and two metadata panes (bank and slot) that fold out
// beside the tables. Every change goes through the shared bank file manager; the panel never opens a
// bank file itself. Message thread only.
//
// Drag and drop. A slot row dragged out of the slot table carries the description
// "QDBankItemSelectComponent_patchData"; the panel takes the patch of the slot that was selected when
// the drag started (so the highlight may follow the mouse while dragging) and accepts it on another
// slot of the slot table or on a bank row (the bank's first empty slot). A renderer's patch arrives as
// "qd_renderer_patch" from a source component that offers it (`QDPatchRiffSource`) and lands in the
// slot under the mouse. A drop whose data does not read as a patch is refused and changes nothing.
#pragma once

#include "QDBankFileManager.h"
#include "QDDragDropContainerComponent.h"
#include "QDDropListTable.h"
#include "QDMap.h"
#include "QDMetadataComponent.h"
#include "QDSearchBar.h"
#include "QDVector.h"
#include "QDXmlElement.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace quendra {

class QDAppPersistentProps;
class QDBankItemSelectComponent;
class QDBankSelectComponent;

class QDBankMgrComponent : public QDDragDropContainerComponent,
                           public juce::DragAndDropTarget,
                           public juce::Button::Listener,
                           public QDSearchBar::Listener,
                           public juce::TableHeaderComponent::Listener {
public:
    using AddRendererCallback = void (*)(void* user);

    static constexpr const char* kSlotDragDescription = "QDBankItemSelectComponent_patchData";
    static constexpr const char* kRendererDragDescription = "qd_renderer_patch";
    static constexpr const char* kBankPathKey = "default_vmbank_file_path";
    static constexpr const char* kPatchPathKey = "default_patch_file_path";
    static constexpr const char* kHiddenWord = "quorbandex";

    // settings may be null only in tests that never choose files.
    QDBankMgrComponent(QDAppPersistentProps* settings, const QDSmartPtr<QDBankFileManager>& bankManager);
    ~QDBankMgrComponent() override;

    void setAddRendererCallback(AddRendererCallback callback, void* user)
    {
        addRendererCallback_ = callback;
        addRendererUser_ = user;
    }
    void refreshTables();
    void updateButtonStates();
    QDSmartPtr<QDXmlElement> createSettingsXml();
    void applySettingsXml(const QDSmartPtr<QDXmlElement>& element);

    // Used by the table models.
    int getListedBankCount() const { return listedBankCount_; }
    int getPatchRowCount();
    int bankOfRow(int row);
    int slotOfRow(int row);
    void paintBankCell(juce::Graphics& g, int row, int column, int width, int height);
    void paintPatchCell(juce::Graphics& g, int row, int column, int width, int height);
    void bankRowClicked(int row, const juce::MouseEvent& event);
    void patchRowClicked(int row, const juce::MouseEvent& event);
    void patchRowDoubleClicked(int row);
    // Called when a slot row drag starts: remembers the patch of the selected slot as the payload.
    void slotDragStarted();

    // The actions behind the buttons, also used by tests that give the answers through the dialog seam.
    void showBankMenu();
    void unloadSelectedBanks();
    void addPatchFile();
    void removeSelectedPatches();
    void showWebMenu();
    void splitImageToSlots();
    // Writes a dropped patch (a renderer blob or a patch snapshot tree) into the single selected slot,
    // with the refusals of a drop; answers whether the slot was written.
    bool dropPatchBytes(const std::vector<uint8_t>& bytes);

    // Children, for the shell's layout and for tests.
    juce::TableListBox& getBankTable() { return bankTable_; }
    QDDropListTable& getPatchTable() { return patchTable_; }
    QDMetadataComponent& getBankPane() { return *bankPane_; }
    QDMetadataComponent& getPatchPane() { return *patchPane_; }
    juce::Viewport& getBankPaneViewport() { return bankPaneViewport_; }
    juce::Viewport& getPatchPaneViewport() { return patchPaneViewport_; }
    QDSearchBar& getSearchBar() { return searchBar_; }
    juce::ImageButton* findButton(const juce::String& name) const;
    bool isBankInfoOpen() const { return bankInfoOpen_; }
    bool isPatchInfoOpen() const { return patchInfoOpen_; }
    const juce::String& getTypedKeys() const { return typedKeys_; }

    void resized() override;
    void paint(juce::Graphics& g) override;
    void lookAndFeelChanged() override;
    bool keyPressed(const juce::KeyPress& key) override;
    void handleCommandMessage(int id) override;
    void buttonClicked(juce::Button* button) override;
    void searchBarChanged(QDSearchBar* searchBar) override;
    void tableColumnsChanged(juce::TableHeaderComponent* header) override;
    void tableColumnsResized(juce::TableHeaderComponent*) override {}
    void tableSortOrderChanged(juce::TableHeaderComponent*) override {}
    // Interest follows the description and the source alone (the toolkit asks without a position);
    // the slot under a patch dragged over the slot table is highlighted as the drag moves.
    bool isInterestedInDragSource(const SourceDetails& details) override;
    void itemDragEnter(const SourceDetails& details) override { itemDragMove(details); }
    void itemDragMove(const SourceDetails& details) override;
    void itemDropped(const SourceDetails& details) override;

private:
    struct ButtonSpec;
    static const ButtonSpec kButtons[];

    juce::ImageButton& button(int index) { return *buttons_[static_cast<size_t>(index)]; }
    void leaveSearchMode();
    void selectOnlyBank(int bank);
    void showSlotInPane(int slot);
    bool isSelectedBankLocked() const;
    void dropOnSlot(const std::vector<uint8_t>& bytes);
    void dropOnBank(int bank);
    void hoverSlotRow(int row);
    void layoutPanes();
    static void bankPaneChanged(void* user);
    static void patchPaneChanged(void* user);

    QDAppPersistentProps* settings_;
    QDSmartPtr<QDBankFileManager> bankManager_;
    std::unique_ptr<QDBankSelectComponent> bankModel_;
    std::unique_ptr<QDBankItemSelectComponent> patchModel_;
    juce::TableListBox bankTable_;
    QDDropListTable patchTable_;
    QDMetadataComponent* bankPane_;
    QDMetadataComponent* patchPane_;
    juce::Viewport bankPaneViewport_;
    juce::Viewport patchPaneViewport_;
    QDSearchBar searchBar_;
    std::vector<std::unique_ptr<juce::ImageButton>> buttons_;
    bool bankInfoOpen_ = false;
    bool patchInfoOpen_ = false;
    int lastClickedBank_ = -1;
    int lastClickedSlot_ = -1;
    QDMap<int, int> bankRowMap_;
    int listedBankCount_ = 0;
    std::vector<QDMap<int, int>> patchRowMaps_;
    juce::Image lockImage_;
    juce::String typedKeys_;
    AddRendererCallback addRendererCallback_ = nullptr;
    void* addRendererUser_ = nullptr;
    // The patch of the slot a running slot drag started from (a renderer blob), empty when none.
    std::vector<uint8_t> dragPayload_;
};

} // namespace quendra
