// QDPopDocChangeFitnessMemo: one rating change of a population display's slot. The display keeps it
// open while the user presses the rating keys on one genotype and moves its new rating along.
#pragma once

#include "QDTransactionMemo.h"

#include <cstdint>

namespace quendra {

class QDPopulationDisplayComponent;

class QDPopDocChangeFitnessMemo : public QDTransactionMemo {
public:
    // Reads the slot's present rating as the old one; state true: the next toggle restores it.
    QDPopDocChangeFitnessMemo(QDPopulationDisplayComponent* display, int32_t slot, double newFitness);

    void setNewFitness(double fitness) { newFitness_ = fitness; }
    int32_t getSlot() const { return slot_; }
    double getOldFitness() const { return oldFitness_; }
    double getNewFitness() const { return newFitness_; }

    bool toggle() override;

private:
    QDPopulationDisplayComponent* display_;
    int32_t slot_;
    double newFitness_;
    double oldFitness_;
};

} // namespace quendra
