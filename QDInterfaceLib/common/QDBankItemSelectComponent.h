// The model of the slot table: one row per listed slot of the single selected bank, painted, clicked
// and double-clicked through the panel. A dragged row carries the slot drag description.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quendra {

class QDAppPersistentProps;
class QDBankFileManager;
class QDBankMgrComponent;

class QDBankItemSelectComponent : public juce::Component, public juce::TableListBoxModel {
public:
    QDBankItemSelectComponent(QDBankMgrComponent* panel, QDBankFileManager* bankManager,
                              QDAppPersistentProps* settings);
    ~QDBankItemSelectComponent() override;

    // Sets the columns and the row height of the slot table.
    static void setUpColumns(juce::TableListBox& table);

    void paint(juce::Graphics&) override {}
    int getNumRows() override;
    void paintRowBackground(juce::Graphics& g, int row, int width, int height, bool selected) override;
    void paintCell(juce::Graphics& g, int row, int column, int width, int height, bool selected) override;
    void cellClicked(int row, int column, const juce::MouseEvent& event) override;
    void cellDoubleClicked(int row, int column, const juce::MouseEvent& event) override;
    juce::String getCellTooltip(int row, int column) override;
    juce::var getDragSourceDescription(const juce::SparseSet<int>& rows) override;

private:
    QDBankMgrComponent* panel_;
    QDBankFileManager* bankManager_;
    QDAppPersistentProps* settings_;
};

} // namespace quendra
