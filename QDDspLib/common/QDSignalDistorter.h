// QDSignalDistorter: a wave shaper that maps every sample through a 4096-entry transfer table
// over the input range [-1, 1], built as a power curve (mode 1) or by rendering its own breakpoint
// envelope (mode 2). The table exists only while the distorter is active.
#pragma once

#include <cstdint>
#include <memory>

#include "QDBreakPointEnv.h"
#include "QDDspBase.h"

namespace quendra {

class QDSignalDistorter : public QDDspBase {
public:
    static constexpr int32_t kTableLength = 4096;
    enum Mode : int32_t { kPowerCurve = 1, kBreakpointCurve = 2 };

    QDSignalDistorter(double shapingParameter, int32_t mode);
    // Copies mode and parameter; the copy has its own default envelope and no table until it
    // is activated.
    QDSignalDistorter(const QDSignalDistorter& other);
    ~QDSignalDistorter() override;

    QDSignalDistorter* clone() const override { return new QDSignalDistorter(*this); }
    const char* getClassName() const override { return "QDSignalDistorter"; }
    void reset() override {}
    // Activating (re)builds the table; deactivating frees it.
    void setActive(bool active) override;

    // destination[i] = 2 * table[k] - 1 with k = (source[i] * gain + 1) * 2048 truncated and
    // clamped to the table, the gain ramping from startGain by (endGain - startGain) / count per
    // sample. Without a table (inactive, or a mode that builds none) the output is silence.
    virtual void process(double* destination, const double* source, int32_t count, double startGain, double endGain);
    // Mode 2: adds a point (x and y in [0, 1]) to the envelope; used at the next activation.
    virtual void setBreakpoint(double x, double y);

    // Mode 2: the envelope's point (true when it exists); otherwise false.
    bool getBreakpoint(int32_t index, double* x, double* y) const;
    int32_t getBreakpointCount() const;
    // Frees the table and puts the envelope back to its default points.
    void resetShape();
    const double* getTable() const { return table_; }

private:
    QDSignalDistorter& operator=(const QDSignalDistorter&) = delete;
    void buildPowerTable();
    void buildEnvelopeTable();
    void freeTable();
    double* claimTable();

    int32_t mode_;
    double shapingParameter_;
    double* table_ = nullptr; // the table while it is present: tableStorage_ or null
    // Made on the first activation and kept until destruction, so that rebuilding the table when a
    // shape changes on the audio path never allocates.
    std::unique_ptr<double[]> tableStorage_;
    // The storage holds the curve of the present parameter and envelope (which only this class changes):
    // an activation then finds the table in place instead of building it again.
    bool tableCurrent_ = false;
    QDBreakPointEnv* envelope_ = nullptr;
};

} // namespace quendra
