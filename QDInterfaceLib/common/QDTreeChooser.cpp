/*
 * Hosts a tree view over items that this component owns, so the view must let go of a root before
 * it is freed.
 */
#include "QDTreeChooser.h"

namespace quendra {

QDTreeChooser::QDTreeChooser()
{
    treeView_.setRootItemVisible(false);
    addAndMakeVisible(treeView_);
}

QDTreeChooser::~QDTreeChooser()
{
    // The view does not own its root, so it is detached first.
    treeView_.setRootItem(nullptr);
    root_.reset();
}

void QDTreeChooser::setRootRiff(const QDSmartPtr<QDRiffPacker>& chunk)
{
    QDVector<int> path;
    path.append(0);
    auto root = std::make_unique<QDTreeChooserItem>(path, chunk);
    // The view moves to the new root before the assignment below frees the old one.
    treeView_.setRootItem(root.get());
    root_ = std::move(root);
}

QDVector<int> QDTreeChooser::getSelectedPath() const
{
    if (root_ != nullptr) {
        if (auto* item = dynamic_cast<QDTreeChooserItem*>(treeView_.getSelectedItem(0)))
            return item->getPath();
    }
    QDVector<int> none;
    none.append(-1);
    return none;
}

void QDTreeChooser::resized() { treeView_.setBounds(2, 2, getWidth(), getHeight()); }

void QDTreeChooser::paint(juce::Graphics&) {}

} // namespace quendra
