/*
 * Moves one slot between two ratings: state true means the new one is in place, so toggle writes
 * the old one and flips the state, and the following toggle does the reverse.
 */
#include "QDPopDocChangeFitnessMemo.h"

#include "QDPopulationDisplayComponent.h"

namespace quendra {

QDPopDocChangeFitnessMemo::QDPopDocChangeFitnessMemo(QDPopulationDisplayComponent* display, int32_t slot,
                                                     double newFitness)
    : QDTransactionMemo(true),
      display_(display),
      slot_(slot),
      newFitness_(newFitness),
      oldFitness_(display->getSlotFitness(slot))
{}

bool QDPopDocChangeFitnessMemo::toggle()
{
    display_->setSlotFitness(slot_, getState() ? oldFitness_ : newFitness_);
    setState(!getState());
    return getState();
}

} // namespace quendra
