#include "QDNetNodeSet.h"

namespace quendra {

QDNetNodeSet::QDNetNodeSet(QDVector<QDNetNode*>* nodeVector) : nodes(nodeVector) {}

void QDNetNodeSet::resetNodes()
{
    if (nodes == nullptr)
        return;
    for (int32_t i = 0; i < nodes->size(); ++i)
        if (QDNetNode* node = *nodes->itemPtrAt(i))
            node->reset();
}

void QDNetNodeSet::deleteNodes()
{
    if (nodes == nullptr)
        return;
    for (int32_t i = 0; i < nodes->size(); ++i) {
        delete *nodes->itemPtrAt(i);
        *nodes->itemPtrAt(i) = nullptr;
    }
    nodes->clear();
}

void QDNetNodeSet::setNode(int32_t index, QDNetNode* node)
{
    if (nodes == nullptr || index < 0)
        return;
    if (index < nodes->size()) {
        QDNetNode* old = *nodes->itemPtrAt(index);
        if (old != node)
            delete old;
    }
    nodes->setItem(index, node);
}

QDNetNode* QDNetNodeSet::getNode(int32_t index) const
{
    if (nodes == nullptr || index < 0 || index >= nodes->size())
        return nullptr;
    return *nodes->itemPtrAt(index);
}

} // namespace quendra
