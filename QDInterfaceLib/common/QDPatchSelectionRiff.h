// The selection tree "psel" that the patch editor puts on the clipboard and pastes from: one "node"
// per copied operator ("type", "info" when present, "pos ", "dim ", "sclr" when present), one "rout"
// per route between two copied operators ("src " and "dest" name the nodes by their place among the
// "node" chunks, "sprt" and "dprt" the ports) and "boun" (six doubles: x, y, 0, width, height, 0).
// Operators carry no ids, so a paste gives the copies new ones. The reader takes a child only when it
// is there at full length with finite numbers; a "node" without a usable "type" or "pos " is kept as
// unusable, so the route numbers still count every "node" child.
#pragma once

#include "QD3Point.h"
#include "QDRiffPacker.h"
#include "QDSmartPtr.h"

#include <cstdint>
#include <vector>

namespace quendra {

class QDPatchSelectionRiff {
public:
    static constexpr uint32_t kRootId = QDRiffPacker::fourCC("psel");
    // Largest number of input scales taken from one "sclr" chunk.
    static constexpr int32_t kMaxScales = 64;

    struct Node {
        bool usable = false; // "type" and "pos " were read
        int32_t type = 1;
        std::vector<uint8_t> info; // the operator's attribute block, empty when none
        QD3Point position;
        QD3Point size;
        std::vector<double> scales; // input 0 first
    };
    struct Route {
        int32_t source = -1;
        int32_t destination = -1;
        int32_t sourcePort = 0;
        int32_t destinationPort = 0;
    };
    struct Selection {
        std::vector<Node> nodes;
        std::vector<Route> routes;
        bool hasBounds = false;
        double bounds[6] = {};
    };

    static QDSmartPtr<QDRiffPacker> write(const Selection& selection);
    // False (the selection left empty) unless the tree's root is "psel".
    static bool read(const QDRiffPacker& tree, Selection& selection);
};

} // namespace quendra
