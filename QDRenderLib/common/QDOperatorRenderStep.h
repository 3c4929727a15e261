// One render step of an operator that guards its render against rebuilding on other threads.
//
// In the standalone program the audio device's thread renders operators while other threads switch
// them on and off, reset and delete them, and several operators free and rebuild the signal objects
// their render uses when that happens. Each operator carries a busy counter: 0 disarmed (render steps
// are skipped, the outputs keep what they held), 1 armed and idle, 2 a step is running. A step enters by
// an atomic compare-and-swap 1 -> 2 and leaves by storing 1; a thread that rebuilds first waits for
// 1 -> 0 (QDOperator::waitAndDisarm, polling every millisecond while a step runs), so no step can start
// until it arms again (QDOperator::arm). Only one thread renders a given operator at a time, so the
// counter never leaves 0..2. With the guard switched off (the plug-ins) steps touch nothing.
#pragma once

#include "QDOperator.h"

namespace quendra {

class QDOperatorRenderStep {
public:
    explicit QDOperatorRenderStep(QDOperator& op);
    ~QDOperatorRenderStep();

    QDOperatorRenderStep(const QDOperatorRenderStep&) = delete;
    QDOperatorRenderStep& operator=(const QDOperatorRenderStep&) = delete;

    // False when the operator is disarmed: the step must compute nothing.
    bool isEntered() const { return entered_; }

private:
    QDOperator& op_;
    bool guarded_ = false;
    bool entered_ = true;
};

} // namespace quendra
