// QDDspBase: the common base of every signal-processing primitive.
// A primitive is constructed with default settings, prepared (sample rate, active flag), processed
// block after block on the audio thread, reset when a voice or stream restarts, and deactivated or
// destroyed. Only preparation / activation may allocate; processing never allocates, locks or logs.
#pragma once

#include "QDObject.h"

namespace quendra {

class QDDspBase : public QDObject {
public:
    QDDspBase() = default;
    // A copy gets a fresh unique id and starts inactive: the source's flag is not copied.
    QDDspBase(const QDDspBase&) : QDObject() {}
    QDDspBase& operator=(const QDDspBase&) = delete;
    ~QDDspBase() override = default;

    const char* getClassName() const override { return "QDDspBase"; }
    // Every primitive clears its own running state here.
    void reset() override = 0;
};

} // namespace quendra
