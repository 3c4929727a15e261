/*
 * Exchanges the contents of one slot between an old and a new side. The constructor reads the old
 * side from the display, so it must run before the slot is changed; toggle then picks the side by
 * the state, and put writes it.
 */
#include "QDPopDocSwapGenotypesMemo.h"

#include "QDPopulationDisplayComponent.h"

namespace quendra {

QDPopDocSwapGenotypesMemo::QDPopDocSwapGenotypesMemo(QDPopulationDisplayComponent* display, int32_t slot,
                                                     bool newParentFlag, bool state, std::vector<uint8_t> newBytes,
                                                     double newFitness)
    : QDTransactionMemo(state),
      display_(display),
      slot_(slot),
      newBytes_(std::move(newBytes)),
      newFitness_(newFitness),
      newParentFlag_(newParentFlag),
      oldBytes_(display->getSlotGenotypeBytes(slot)),
      oldFitness_(display->getSlotFitness(slot)),
      oldParentFlag_(display->getSlotParentFlag(slot))
{}

void QDPopDocSwapGenotypesMemo::put(const std::vector<uint8_t>& bytes, double fitness, bool parentFlag)
{
    // Empty bytes stand for an empty slot, so that side's rating and parent flag are not used.
    if (bytes.empty()) {
        display_->removeSlotGenotype(slot_);
        return;
    }
    display_->setSlotGenotype(slot_, bytes.data(), static_cast<int32_t>(bytes.size()));
    display_->setSlotFitness(slot_, fitness);
    display_->setSlotParentFlag(slot_, parentFlag);
}

bool QDPopDocSwapGenotypesMemo::toggle()
{
    if (getState())
        put(oldBytes_, oldFitness_, oldParentFlag_);
    else
        put(newBytes_, newFitness_, newParentFlag_);
    setState(!getState());
    return getState();
}

} // namespace quendra
