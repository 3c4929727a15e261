// A small utility over one vector of node pointers that it refers to (it does not own the
// vector) and whose nodes it owns: reset, delete, replace and read them. Nothing in the
// system uses it at present; `deleteNodes` is how its owner releases the nodes.
#pragma once

#include "QDNetNode.h"
#include "QDVector.h"

#include <cstdint>

namespace quendra {

class QDNetNodeSet {
public:
    explicit QDNetNodeSet(QDVector<QDNetNode*>* nodes);

    // Calls `reset` on every node, first to last.
    void resetNodes();
    // Deletes every node, first to last, then empties the vector.
    void deleteNodes();
    // Deletes the node at the index (when there is one and it is not the new node), then
    // stores the new node there; an index past the end grows the vector, a negative index
    // changes nothing (the caller keeps the node).
    void setNode(int32_t index, QDNetNode* node);
    // The node at the index, null when the index lies outside the vector.
    QDNetNode* getNode(int32_t index) const;

private:
    QDVector<QDNetNode*>* nodes_;
};

} // namespace quendra
