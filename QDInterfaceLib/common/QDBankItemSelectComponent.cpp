/*
 * Adapts the slot table to the panel: the row count, cell painting and clicks are handed on to the
 * panel, which knows the slot behind a row. The table's own row selection, passed in as a flag, is
 * ignored; the highlight comes from the bank manager's slot selection. Panel and manager are
 * borrowed pointers and must outlive the table's use of this model.
 */
#include "QDBankItemSelectComponent.h"

#include "QDBankFileManager.h"
#include "QDBankMgrComponent.h"
#include "QDLookAndFeel.h"

namespace quendra {

QDBankItemSelectComponent::QDBankItemSelectComponent(QDBankMgrComponent* panel, QDBankFileManager* bankManager,
                                                     QDAppPersistentProps* settings)
    : panel_(panel), bankManager_(bankManager), settings_(settings)
{}

QDBankItemSelectComponent::~QDBankItemSelectComponent() = default;

// paintPatchCell picks its content by the column ids given here, not by position, so the picture
// (id 2) can stand left of the number (id 1). Author lacks the visible flag: it starts hidden and
// can be switched on from the column menu.
void QDBankItemSelectComponent::setUpColumns(juce::TableListBox& table)
{
    using Header = juce::TableHeaderComponent;
    const int flags = Header::defaultFlags;
    const int hidden = Header::resizable | Header::draggable | Header::appearsOnColumnMenu;
    Header& header = table.getHeader();
    header.addColumn("Image", 2, 80, 40, 80, flags);
    header.addColumn("#", 1, 20, 22, -1, flags);
    header.addColumn("Patch", 3, 100, 30, -1, flags);
    header.addColumn("Author", 4, 100, 30, -1, hidden);
    header.setStretchToFitActive(true);
    table.setRowHeight(50);
}

int QDBankItemSelectComponent::getNumRows() { return panel_->getPatchRowCount(); }

void QDBankItemSelectComponent::paintRowBackground(juce::Graphics& g, int row, int, int, bool)
{
    const int slot = panel_->slotOfRow(row);
    g.fillAll(panel_->findColour(slot >= 0 && bankManager_->isSlotSelected(slot)
                                     ? QDLookAndFeel::userSelectionColorId
                                     : QDLookAndFeel::patchEditorBackgroundColorId));
}

void QDBankItemSelectComponent::paintCell(juce::Graphics& g, int row, int column, int width, int height, bool)
{
    panel_->paintPatchCell(g, row, column, width, height);
}

void QDBankItemSelectComponent::cellClicked(int row, int, const juce::MouseEvent& event)
{
    panel_->patchRowClicked(row, event);
}

void QDBankItemSelectComponent::cellDoubleClicked(int row, int, const juce::MouseEvent&)
{
    panel_->patchRowDoubleClicked(row);
}

juce::String QDBankItemSelectComponent::getCellTooltip(int, int)
{
    return "click to select patch, double-click to load";
}

// The panel copies the slot's bytes now; the returned text only names the kind of drag.
juce::var QDBankItemSelectComponent::getDragSourceDescription(const juce::SparseSet<int>&)
{
    panel_->slotDragStarted();
    return juce::String(QDBankMgrComponent::kSlotDragDescription);
}

} // namespace quendra
