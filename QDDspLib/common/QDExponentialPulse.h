// QDExponentialPulse: a one-shot rise-and-fall envelope. After `trigger` the level rises from the
// level last rendered to the peak along (position / rise)^risePower, then falls to the end level
// along 1 - (position / fall)^(1 / fallPower), and holds the end level until the next trigger.
// The curve terms are limited to 1, so a negative power makes its segment a step instead of
// overshooting the levels.
//
// The last rendered level is also kept as a fixed-point integer written atomically, so a trigger
// from another thread reads a whole value; the integer saturates at its range instead of wrapping.
// The position stops counting once the pulse has ended, so a pulse left idle for hours stays finished.
#pragma once

#include <atomic>
#include <cstdint>

#include "QDDspBase.h"

namespace quendra {

class QDExponentialPulse : public QDDspBase {
public:
    // A fall length of 0 is stored as 1; a fall power of exactly 0 as 0.0001 (single precision).
    QDExponentialPulse(int32_t riseLength, int32_t fallLength, double fallPower, double peakLevel, double endLevel,
                       double startLevel, double risePower);
    // A copy has the settings and the state of a reset pulse.
    QDExponentialPulse(const QDExponentialPulse& other);
    ~QDExponentialPulse() override = default;

    QDExponentialPulse* clone() const override { return new QDExponentialPulse(*this); }
    const char* getClassName() const override { return "QDExponentialPulse"; }
    // Finished, with every level at the end level.
    void reset() override;
    // Calls `reset`; the flag is not stored.
    void setActive(bool active) override;

    // Restarts the rise from the level last rendered.
    virtual void trigger();
    virtual void process(double* output, int32_t count);

    bool isFinished() const { return position_ >= totalLength_; }
    int64_t getPosition() const { return position_; }
    double getLastOutput() const { return lastOutput_; }

private:
    static int32_t toSharedLevel(double level);

    int64_t position_ = 0; // samples since the last trigger, stops at finishedPosition_
    double startLevel_ = 0.0;
    double lastOutput_ = 0.0;
    std::atomic<int32_t> sharedLevel_{0}; // lastOutput_ * 2147483647, saturated; audio and trigger threads
    int32_t riseLength_ = 0;
    int32_t fallLength_ = 1;
    int64_t totalLength_ = 0;      // rise + fall as given (before 0 -> 1)
    int64_t finishedPosition_ = 0; // first position at which every branch gives the end level
    double peakLevel_ = 0.0;
    double endLevel_ = 0.0;
    double risePower_ = 1.0;
    double fallPower_ = 1.0;
};

} // namespace quendra
