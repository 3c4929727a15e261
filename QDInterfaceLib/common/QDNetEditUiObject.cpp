/*
 * Tests a point against an item's box axis by axis; with centre 0, size 1 and tolerance 0.1,
 * coordinates from -0.6 to 0.6 pass.
 */
#include "QDNetEditUiObject.h"

namespace quendra {

QDNetEditUiObject::~QDNetEditUiObject() = default;

bool QDNetEditUiObject::hitTest(double x, double y, double z, double tolerance) const
{
    const auto inside = [tolerance](double v, double centre, double extent) {
        return v >= centre - extent / 2.0 - tolerance && v <= centre + extent / 2.0 + tolerance;
    };
    return inside(x, position_.x, size_.x) && inside(y, position_.y, size_.y) && inside(z, position_.z, size_.z);
}

} // namespace quendra
