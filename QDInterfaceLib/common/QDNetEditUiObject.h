// One drawable item of the patch network view: a box in view units (centre and size, y growing
// downwards) with a selection flag. Nodes (operators) and routes (connections) derive from it; the
// view, its selection and the editor share items through QDSmartPtr. Items have no locks of their own:
// the view's lock guards them.
#pragma once

#include "QD3Point.h"

namespace quendra {

class QDPatchDisplayComponent;

class QDNetEditUiObject {
public:
    explicit QDNetEditUiObject(QDPatchDisplayComponent* owner) : owner_(owner) {}
    virtual ~QDNetEditUiObject();
    QDNetEditUiObject(const QDNetEditUiObject&) = delete;
    QDNetEditUiObject& operator=(const QDNetEditUiObject&) = delete;

    // Whether the point lies in the box widened by the tolerance on every side (bounds inclusive).
    virtual bool hitTest(double x, double y, double z, double tolerance) const;
    virtual QD3Point getPosition() const { return position_; }
    virtual void setPosition(const QD3Point& position) { position_ = position; }
    virtual QD3Point getSize() const { return size_; }
    virtual void setSize(const QD3Point& size) { size_ = size; }
    virtual void setSelected(bool selected) { selected_ = selected; }
    virtual bool isSelected() const { return selected_; }

    QDPatchDisplayComponent* getOwner() const { return owner_; }
    // Flags a node that the column layout has already placed during one arrangement.
    bool isPlaced() const { return placed_; }
    void setPlaced(bool placed) { placed_ = placed; }

private:
    QDPatchDisplayComponent* owner_;
    QD3Point position_;
    QD3Point size_;
    bool placed_ = false;
    bool selected_ = false;
};

} // namespace quendra
