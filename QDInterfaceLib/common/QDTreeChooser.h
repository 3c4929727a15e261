// A tree view built from a chunk tree (a node with a "text" child and "item" children, as the bank file
// manager writes its tree of banks and patches); the selection is answered as a path of indices.
#pragma once

#include "QDRiffPacker.h"
#include "QDSmartPtr.h"
#include "QDTreeChooserItem.h"
#include "QDVector.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace quendra {

class QDTreeChooser : public juce::Component {
public:
    QDTreeChooser();
    ~QDTreeChooser() override;

    // Builds the items from the chunk (root path {0}) and shows them under a hidden root.
    void setRootRiff(const QDSmartPtr<QDRiffPacker>& chunk);
    // The path of the first selected item; {-1} when nothing is selected or there is no root.
    QDVector<int> getSelectedPath() const;

    juce::TreeView& getTreeView() { return treeView_; }
    QDTreeChooserItem* getRootItem() const { return root_.get(); }

    void resized() override;
    void paint(juce::Graphics& g) override;

private:
    juce::TreeView treeView_;
    std::unique_ptr<QDTreeChooserItem> root_;
};

} // namespace quendra
