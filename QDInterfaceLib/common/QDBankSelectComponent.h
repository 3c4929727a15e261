// The model of the bank table: one row per listed bank, painted and clicked through the panel, which
// owns the row-to-bank map. Bank rows are not dragged.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quendra {

class QDAppPersistentProps;
class QDBankFileManager;
class QDBankMgrComponent;

class QDBankSelectComponent : public juce::TableListBoxModel {
public:
    QDBankSelectComponent(QDBankMgrComponent* panel, QDBankFileManager* bankManager, QDAppPersistentProps* settings);
    ~QDBankSelectComponent() override;

    // Sets the columns and the row height of the bank table.
    static void setUpColumns(juce::TableListBox& table);

    int getNumRows() override;
    void paintRowBackground(juce::Graphics& g, int row, int width, int height, bool selected) override;
    void paintCell(juce::Graphics& g, int row, int column, int width, int height, bool selected) override;
    void cellClicked(int row, int column, const juce::MouseEvent& event) override;
    juce::String getCellTooltip(int row, int column) override;
    juce::var getDragSourceDescription(const juce::SparseSet<int>& rows) override;

private:
    QDBankMgrComponent* panel_;
    QDBankFileManager* bankManager_;
    QDAppPersistentProps* settings_;
};

} // namespace quendra
