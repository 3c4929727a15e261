/*
 * Copies the contents of a display's slots when built and later empties or refills those slots.
 * The copy is taken for either state, so the memo must be built while the display still shows the
 * contents it is to bring back.
 */
#include "QDPopDocSetPopulationMemo.h"

#include "QDPopulationDisplayComponent.h"

namespace quendra {

QDPopDocSetPopulationMemo::QDPopDocSetPopulationMemo(QDPopulationDisplayComponent* display, int32_t count, bool state)
    : QDTransactionMemo(state), display_(display), count_(count)
{
    bytes_.reserve(static_cast<size_t>(count));
    fitness_.reserve(static_cast<size_t>(count));
    for (int32_t slot = 0; slot < count; ++slot) {
        bytes_.push_back(display->getSlotGenotypeBytes(slot));
        fitness_.push_back(display->getSlotFitness(slot));
    }
}

bool QDPopDocSetPopulationMemo::toggle()
{
    for (int32_t slot = 0; slot < count_; ++slot) {
        if (getState()) {
            display_->setSlotGenotype(slot, nullptr, 0);
        } else {
            const std::vector<uint8_t>& bytes = bytes_[static_cast<size_t>(slot)];
            // A slot that was empty in the snapshot is emptied again, whatever it holds now.
            display_->setSlotGenotype(slot, bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
            display_->setSlotFitness(slot, fitness_[static_cast<size_t>(slot)]);
        }
    }
    setState(!getState());
    return getState();
}

} // namespace quendra
