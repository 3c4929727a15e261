// QDPopDocSetPopulationMemo: a snapshot of every slot of a population display (genotype bytes and
// rating). Undoing a change the engine made by itself (a breeding run, removing the unfit) is a pair of
// them: the one with state true empties the slots, the other restores its snapshot.
#pragma once

#include "QDTransactionMemo.h"

#include <cstdint>
#include <vector>

namespace quendra {

class QDPopulationDisplayComponent;

class QDPopDocSetPopulationMemo : public QDTransactionMemo {
public:
    // Reads slots 0 .. count - 1. State true: the next toggle empties them; false: it restores them.
    QDPopDocSetPopulationMemo(QDPopulationDisplayComponent* display, int32_t count, bool state);

    int32_t getCount() const { return count_; }

    bool toggle() override;

private:
    QDPopulationDisplayComponent* display_;
    int32_t count_;
    std::vector<std::vector<uint8_t>> bytes_;
    std::vector<double> fitness_;
};

} // namespace quendra
