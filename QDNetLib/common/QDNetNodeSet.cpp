/*
 * Works on a node vector that belongs to someone else and treats a null vector as an empty one:
 * each method returns before touching it.
 */
#include "QDNetNodeSet.h"

namespace quendra {

QDNetNodeSet::QDNetNodeSet(QDVector<QDNetNode*>* nodeVector) : nodes_(nodeVector) {}

void QDNetNodeSet::resetNodes()
{
    if (nodes_ == nullptr)
        return;
    for (int32_t i = 0; i < nodes_->size(); ++i)
        if (QDNetNode* node = *nodes_->itemPtrAt(i))
            node->reset();
}

void QDNetNodeSet::deleteNodes()
{
    if (nodes_ == nullptr)
        return;
    for (int32_t i = 0; i < nodes_->size(); ++i) {
        delete *nodes_->itemPtrAt(i);
        *nodes_->itemPtrAt(i) = nullptr;
    }
    nodes_->clear();
}

void QDNetNodeSet::setNode(int32_t index, QDNetNode* node)
{
    if (nodes_ == nullptr || index < 0)
        return;
    if (index < nodes_->size()) {
        QDNetNode* old = *nodes_->itemPtrAt(index);
        // Storing the node that is already there must not delete it, or the slot would keep a
        // dangling pointer.
        if (old != node)
            delete old;
    }
    nodes_->setItem(index, node);
}

QDNetNode* QDNetNodeSet::getNode(int32_t index) const
{
    if (nodes_ == nullptr || index < 0 || index >= nodes_->size())
        return nullptr;
    return *nodes_->itemPtrAt(index);
}

} // namespace quendra
