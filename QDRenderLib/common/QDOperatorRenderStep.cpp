/*
 * Marks a guarded operator as busy from construction to destruction of a scope object.
 */
#include "QDOperatorRenderStep.h"

namespace quendra {

QDOperatorRenderStep::QDOperatorRenderStep(QDOperator& op) : op_(op)
{
    if (!QDOperator::isBusyGuardEnabled())
        return;
    // A disarmed counter of 0 fails the exchange, so entered_ becomes false and the destructor
    // leaves the 0 in place.
    int32_t expected = 1;
    entered_ = op_.busyCounter_.compare_exchange_strong(expected, 2, std::memory_order_acq_rel);
    guarded_ = entered_;
}

QDOperatorRenderStep::~QDOperatorRenderStep()
{
    if (guarded_)
        op_.busyCounter_.store(1, std::memory_order_release);
}

} // namespace quendra
