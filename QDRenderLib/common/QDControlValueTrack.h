// QDControlValueTrack: how an operator follows one mapped control value from block to block, so
// that the gain it derives from the value ramps linearly across each block instead of stepping.
#pragma once

#include "QDControlValue.h"

namespace quendra {

struct QDControlValueTrack {
    QDControlValue* source = nullptr; // entry of the voice's control-value table; not owned; null: not mapped
    double current = 0.0;             // value taken at the latest block
    double previous = 0.0;            // value taken at the block before

    // Once per block, before the value is used: previous <- current, current <- the source's value.
    // A track without a source keeps both values.
    void advance()
    {
        if (source == nullptr)
            return;
        previous = current;
        current = source->getCurrentValue();
    }

    void clearValues()
    {
        current = 0.0;
        previous = 0.0;
    }
};

} // namespace quendra
