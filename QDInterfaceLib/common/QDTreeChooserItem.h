// One item of a tree chooser, made from a node of a chunk tree: its text is the node's "text" child (a
// string chunk) and its sub-items are its "item" children, in order. `path` is 0 followed by the
// indices that lead from the root to the item ({0} for the root).
#pragma once

#include "QDRiffPacker.h"
#include "QDSmartPtr.h"
#include "QDVector.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace quendra {

class QDTreeChooserItem : public juce::TreeViewItem {
public:
    static constexpr int kItemHeight = 20;
    static constexpr int kWidthPerCharacter = 10;
    static constexpr uint32_t kTextChunkId = QDRiffPacker::fourCC("text");
    static constexpr uint32_t kItemChunkId = QDRiffPacker::fourCC("item");

    // Builds the item and, from the chunk's "item" children, all items below it. An empty chunk gives
    // a leaf with empty text.
    QDTreeChooserItem(const QDVector<int>& path, const QDSmartPtr<QDRiffPacker>& chunk);
    ~QDTreeChooserItem() override;

    QDVector<int> getPath() const { return path_; }
    const juce::String& getText() const { return text_; }

    bool mightContainSubItems() override { return hasChildren_; }
    juce::String getUniqueName() const override { return text_; }
    int getItemWidth() const override { return text_.length() * kWidthPerCharacter; }
    int getItemHeight() const override { return kItemHeight; }
    bool canBeSelected() const override { return true; }
    std::unique_ptr<juce::Component> createItemComponent() override { return nullptr; }
    void paintItem(juce::Graphics& g, int width, int height) override;
    juce::var getDragSourceDescription() override { return "Selection Items"; }
    void itemOpennessChanged(bool isNowOpen) override;

private:
    QDVector<int> path_;
    juce::String text_;
    bool hasChildren_ = false;
};

} // namespace quendra
