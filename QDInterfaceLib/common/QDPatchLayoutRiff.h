// The stored forms of a patch view's arrangement. A layout tree "pcom" holds "view" ("zoom": a double,
// "cntr": three doubles) and one "node" chunk per node; older layouts may also hold "rout" chunks. A
// patch snapshot is the packed tree "RIFF" { "ver ", "mpat" { "data", "pcom", "meta" } } with checksum.
// Readers take a chunk only when it is present and long enough, and numbers only when finite (the zoom
// also within its range); what they refuse leaves the caller's value as it was.
#pragma once

#include "QD3Point.h"
#include "QDRiffPacker.h"
#include "QDSmartPtr.h"
#include "QDVector.h"

#include <cstdint>

namespace quendra {

class QDNetEditUiObject;
class QDPatchDisplayComponent;

class QDPatchLayoutRiff {
public:
    // Zoom range of a view: half the visible extent in view units.
    static constexpr double kMinZoom = static_cast<double>(0.001f);
    static constexpr double kMaxZoom = 1.0e6;

    struct ViewValues {
        bool hasZoom = false;
        double zoom = 1.0;
        bool hasCentre = false;
        QD3Point centre;
    };

    struct SnapshotParts {
        QDSmartPtr<QDRiffPacker> data;   // "data": the engine's patch bytes (may hold none)
        QDSmartPtr<QDRiffPacker> layout; // "pcom", or empty
        QDSmartPtr<QDRiffPacker> meta;   // "meta", or empty
    };

    // "pcom" with "view" and the "node" chunk of every node among the objects, in their order.
    static QDSmartPtr<QDRiffPacker> write(double zoom, const QD3Point& centre,
                                          const QDVector<QDSmartPtr<QDNetEditUiObject>>& objects);
    // The "view" values of a layout tree: the zoom when its "zoom" child holds 8 bytes of a finite
    // number (clamped into the zoom range), the centre when "cntr" holds 24 bytes of finite numbers.
    static ViewValues readView(const QDRiffPacker& layout);
    // Appends a node per valid "node" child, then a route per valid "rout" child; answers the number
    // of "rout" children (valid or not). Invalid children are skipped.
    static int32_t readItems(const QDRiffPacker& layout, QDPatchDisplayComponent* owner, int64_t rendererId,
                             QDVector<QDSmartPtr<QDNetEditUiObject>>& objects);
    // Parses a packed snapshot (checksum checked); false unless it holds "mpat" with "data".
    static bool readSnapshot(const void* bytes, int64_t size, SnapshotParts& parts);
    // The packed snapshot tree of the parts (empty ones are written as empty chunks), with checksum.
    static QDSmartPtr<QDRiffPacker> writeSnapshot(const void* patchBytes, int32_t patchSize,
                                                  const QDSmartPtr<QDRiffPacker>& layout,
                                                  const QDSmartPtr<QDRiffPacker>& meta);
};

} // namespace quendra
