// QDOpSignalShaper: a waveshaper. Every input sample, times a drive gain that the control value
// mapped onto the input ramps from block to block, is mapped through a transfer curve of 2 to 16
// breakpoints (x along the input axis, 0 for -1 and 1 for +1; y the output level, 0 for -1 and 1
// for +1) by a QDSignalDistorter in breakpoint mode.
//
// The curve is stored as codes 0..32767 standing for 0.0..1.0. setAttributes brings any block to a
// valid curve (count wrapped into 2..16, codes cut to 15 bits, first x 0 and last x 1, points sorted
// by x with a repeated x replaced by the later point) and re-derives the codes from the curve's
// doubles by truncation. Two older stored layouts of whole doubles are converted on reading.
#pragma once

#include "QDControlValueTrack.h"
#include "QDOperator.h"
#include "QDSignalDistorter.h"

#include <cstdint>
#include <memory>

namespace quendra {

class QDOpSignalShaper : public QDOperator {
public:
    static constexpr int32_t kMaxPoints = 16;

    // The attribute block as stored: 132 little-endian bytes.
    struct Attributes {
        int32_t codes[2 * kMaxPoints]; // x0, y0, x1, y1, ... each 0..32767
        int32_t count;                 // points in use, 2..16
    };
    static_assert(sizeof(Attributes) == 132);

    explicit QDOpSignalShaper(QDRenderEngineAttributes* owner);
    QDOpSignalShaper(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk);
    QDOpSignalShaper(const QDOpSignalShaper& other); // the copy builds its own distorter from the curve
    ~QDOpSignalShaper() override;                    // waits for a running render step

    QDOpSignalShaper* clone() const override;
    const char* getClassName() const override;
    void reset() override; // the drive track's values back to 0
    uint32_t getClassId() const override;
    // Activation builds the distorter's table and binds the drive track; deactivation frees the table.
    void setActive(bool active) override;
    void* getAttributeBlock() override;
    int32_t getAttributeBlockSize() const override;
    QDSmartPtr<QDString> getPortName(int32_t kind, int32_t index) const override;
    const char* getDisplayName() const override;
    const char* getDescription() const override;
    void setAttributes(const void* block) override;
    void render(int32_t inputCount, const double* const* inputs, int32_t outputCount, double* const* outputs,
                int32_t sampleCount, const QDNodeExecDesc* execDesc) override;

    int32_t getParameterCount() const override;
    const char* getParameterName(int32_t index) const override;
    const char* getParameterDescription(int32_t index) const override;
    int32_t getParameterType(int32_t index) const override;
    int32_t getEnumerationOptionCount(int32_t index) const override;
    // The curve as (x, y) pairs of doubles, valid until the next change of the curve.
    int32_t getBreakpointParameter(int32_t index, const double** points) const override;
    // Takes the first min(count, 16) pairs (x0, y0, x1, y1, ...), each coordinate x 32767 truncated.
    QDResult setBreakpointParameter(int32_t index, int32_t count, const double* points) override;

    const QDSignalDistorter& getDistorter() const { return *distorter_; }
    const QDControlValueTrack& getDriveTrack() const { return driveControlLink_; }

private:
    Attributes block_;
    std::unique_ptr<QDSignalDistorter> distorter_;
    double breakpoints_[2 * kMaxPoints] = {}; // the curve as the distorter holds it, x and y in 0..1
    QDControlValueTrack driveControlLink_;    // the control value mapped onto input 0
};

} // namespace quendra
