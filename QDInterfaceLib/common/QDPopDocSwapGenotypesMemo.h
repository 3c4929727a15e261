// QDPopDocSwapGenotypesMemo: the replacement of one slot's genotype in a population display (adding,
// removing or exchanging). It keeps the genotype bytes, rating and parent flag of both sides; restoring
// a genotype adds it to the population again from its bytes, where it gets a new id.
#pragma once

#include "QDTransactionMemo.h"

#include <cstdint>
#include <vector>

namespace quendra {

class QDPopulationDisplayComponent;

class QDPopDocSwapGenotypesMemo : public QDTransactionMemo {
public:
    // State false: the next toggle puts the new contents (empty bytes: none) into the slot. The slot's
    // present contents are read as the old ones.
    QDPopDocSwapGenotypesMemo(QDPopulationDisplayComponent* display, int32_t slot, bool newParentFlag, bool state,
                              std::vector<uint8_t> newBytes, double newFitness);

    int32_t getSlot() const { return slot_; }

    bool toggle() override;

private:
    void put(const std::vector<uint8_t>& bytes, double fitness, bool parentFlag);

    QDPopulationDisplayComponent* display_;
    int32_t slot_;
    std::vector<uint8_t> newBytes_;
    double newFitness_;
    bool newParentFlag_;
    std::vector<uint8_t> oldBytes_;
    double oldFitness_;
    bool oldParentFlag_;
};

} // namespace quendra
