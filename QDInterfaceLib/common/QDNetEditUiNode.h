// The view's item for one operator of a renderer's patch: its box, its ports (outputs along the left
// edge, inputs along the right edge, so signal flows from right to left), its type and names, and what
// the drawing needs of its inputs (scales, mapped controls). Everything but the position, selection
// and meter flags is refreshed from a patch accessor; the rest is stored as a "node" chunk of the
// view's layout tree.
#pragma once

#include "QDNetEditUiObject.h"
#include "QDRiffPacker.h"
#include "QDSmartPtr.h"
#include "QDString.h"
#include "QDVector.h"

#include <cstdint>

namespace quendra {

class QDPatchAccessorProxy;

class QDNetEditUiNode : public QDNetEditUiObject {
public:
    static constexpr int32_t kInputPort = 1;
    static constexpr int32_t kOutputPort = 2;
    static constexpr int32_t kUnknownType = 1;
    static constexpr int32_t kOutputType = 7;
    static constexpr int32_t kFirstType = 2;
    static constexpr int32_t kLastType = 27;

    QDNetEditUiNode(QDPatchDisplayComponent* owner, int64_t rendererId, int64_t operatorId);
    // A node read from a "node" chunk; empty when the chunk lacks a "guid", "pos " or "dim " child of
    // full length. Non-finite stored numbers leave the position or size at zero.
    static QDSmartPtr<QDNetEditUiNode> fromRiff(QDPatchDisplayComponent* owner, int64_t rendererId,
                                                const QDSmartPtr<QDRiffPacker>& chunk);

    // Refreshes type, names, port counts, input scales, control indices and size; answers false when
    // any lookup failed. `changed` is set when the type or a port count moved or a lookup failed.
    bool updateFromAccessor(const QDPatchAccessorProxy* accessor, bool& changed);
    // A new "node" chunk: "pos ", "dim ", "selt", "guid", one "imet" per input, one "omet" per output.
    QDSmartPtr<QDRiffPacker> writeRiff() const;

    int64_t getRendererId() const { return rendererId_; }
    int64_t getOperatorId() const { return operatorId_; }
    int32_t getType() const { return type_; }
    QDString getShortName() const { return shortName_; }
    QDString getLongName() const { return longName_; }

    // Input count for kind 1, output count for kind 2, 0 otherwise.
    int32_t getPortCount(int32_t kind) const;
    // (width/8, height/count, 0); (-1, -1, -1) for another kind or no ports of the kind.
    QD3Point getPortSize(int32_t kind) const;
    // Top-left corner of the port; (-1, -1, -1) for another kind or no ports of the kind.
    QD3Point getPortPosition(int32_t kind, int32_t index) const;
    // The port under a point in view units. A point on the bottom edge belongs to the last port.
    bool hitTestPort(const QD3Point& point, int32_t& kind, int32_t& index) const;

    bool hasPortMeter(int32_t kind, int32_t index) const;
    // False (nothing changes) for an index at or beyond the port count of the kind.
    bool setPortMeter(int32_t kind, int32_t index, bool on);
    void clearPortMeters();

    int32_t getInputControlMapIndex(int32_t index) const;
    double getInputScale(int32_t index) const;

    // Port counts as the drawing and the route layout take them until the next refresh (for a node
    // made before its operator can be read); negative counts are stored as -1.
    void setPortCounts(int32_t inputs, int32_t outputs);

    static QD3Point defaultSize();
    // The size of a node with that many ports on its fuller side.
    static QD3Point sizeForPortCount(int32_t ports);
    // Names of a type index; "Error" and an empty long name for an unknown type.
    static const char* shortNameOfType(int32_t type);
    static const char* longNameOfType(int32_t type);

private:
    int64_t rendererId_;
    int64_t operatorId_;
    int32_t type_ = kUnknownType;
    int32_t inputCount_ = 0;
    int32_t outputCount_ = 0;
    QDVector<unsigned char> inputMeters_;
    QDVector<unsigned char> outputMeters_;
    QDVector<double> inputScales_;
    QDVector<int> inputControls_;
    QDString shortName_;
    QDString longName_;
};

} // namespace quendra
