/*
 * Answers the bank table's questions by passing them to the panel: the row count, the cell
 * painting and the clicks all go to panel_. Only the row background is decided here, from the
 * panel's row-to-bank map and the bank manager's selection. Neither pointer is checked or owned,
 * so both objects must outlive the table's use of this model.
 */
#include "QDBankSelectComponent.h"

#include "QDBankFileManager.h"
#include "QDBankMgrComponent.h"
#include "QDLookAndFeel.h"

namespace quendra {

QDBankSelectComponent::QDBankSelectComponent(QDBankMgrComponent* panel, QDBankFileManager* bankManager,
                                             QDAppPersistentProps* settings)
    : panel_(panel), bankManager_(bankManager), settings_(settings)
{}

QDBankSelectComponent::~QDBankSelectComponent() = default;

void QDBankSelectComponent::setUpColumns(juce::TableListBox& table)
{
    using Header = juce::TableHeaderComponent;
    const int flags = Header::defaultFlags;
    // Without the visible flag the Author column starts hidden; the header's column menu can
    // switch it on.
    const int hidden = Header::resizable | Header::draggable | Header::appearsOnColumnMenu;
    Header& header = table.getHeader();
    header.addColumn("Image", 1, 80, 40, 80, flags);
    header.addColumn("Bank", 2, 80, 30, -1, flags);
    header.addColumn("Author", 3, 100, 30, -1, hidden);
    header.setStretchToFitActive(true);
    table.setRowHeight(50);
}

int QDBankSelectComponent::getNumRows() { return panel_->getListedBankCount(); }

void QDBankSelectComponent::paintRowBackground(juce::Graphics& g, int row, int, int, bool)
{
    // The table's own selected flag is ignored in favour of the bank manager's selection. A
    // negative index gets the plain background and is not looked up.
    const int bank = panel_->bankOfRow(row);
    g.fillAll(panel_->findColour(bank >= 0 && bankManager_->isBankSelected(bank)
                                     ? QDLookAndFeel::userSelectionColorId
                                     : QDLookAndFeel::patchEditorBackgroundColorId));
}

void QDBankSelectComponent::paintCell(juce::Graphics& g, int row, int column, int width, int height, bool)
{
    panel_->paintBankCell(g, row, column, width, height);
}

void QDBankSelectComponent::cellClicked(int row, int, const juce::MouseEvent& event)
{
    panel_->bankRowClicked(row, event);
}

juce::String QDBankSelectComponent::getCellTooltip(int, int) { return "Click to select bank"; }

juce::var QDBankSelectComponent::getDragSourceDescription(const juce::SparseSet<int>&) { return {}; }

} // namespace quendra
