// QDSurroundMixer: adds a mono signal into a set of output channels with a constant-power pan
// law (square-root table of a power-curve QDSignalDistorter) and a gain ramp. One process-wide
// mixer is shared by every output operator; mix keeps no state between calls.
//
// Channel layouts: one channel takes the source under the gain ramp; two channels take the
// stereo law, left T(1 - p) and right T(p) with p = pan * pan scale (0 hard left, 1 hard right,
// T(v) = sqrt(v) from the table); with more channels (an odd count loses its last channel) either
// the last pair alone takes the stereo law with the unscaled pan (position signal starting at
// exactly 1.0), or every pair of channels takes the stereo law. A pan that is not a number counts
// as the centre.
#pragma once

#include <cstdint>

#include "QDDspBase.h"
#include "QDSignalDistorter.h"

namespace quendra {

class QDSurroundMixer : public QDDspBase {
public:
    QDSurroundMixer();
    QDSurroundMixer(const QDSurroundMixer& other);
    ~QDSurroundMixer() override;

    QDSurroundMixer* clone() const override { return new QDSurroundMixer(*this); }
    const char* getClassName() const override { return "QDSurroundMixer"; }
    void reset() override {}
    // Passes the flag to the distorter (deactivating frees its table: mix then adds nothing).
    void setActive(bool active) override;

    // The process-wide mixer, created on the first call (call it once before audio starts so the
    // audio thread never creates it). Later calls take no lock.
    static QDSurroundMixer* getInstance();
    // Drops the process-wide mixer; also happens at process exit.
    static void release();

    // Adds count samples of source into the channels. unusedA and unusedB are not read.
    virtual void mix(double** channels, int32_t channelCount, const double* source, int32_t count, const double* pan,
                     double panScaleStart, double panScaleEnd, const double* position, double unusedA, double unusedB,
                     double gainStart, double gainEnd);

private:
    QDSurroundMixer& operator=(const QDSurroundMixer&) = delete;

    QDSignalDistorter* distorter_;
};

} // namespace quendra
