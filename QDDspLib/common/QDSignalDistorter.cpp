/*
 * Shapes samples by table lookup. setActive(true) is where a curve gets built, while setBreakpoint
 * and resetShape only mark the stored one as outdated through tableCurrent_. table_ tells process
 * whether to shape at all, and tableStorage_ keeps the memory behind it, so switching off and on
 * again costs neither an allocation nor a rebuild.
 */
#include "QDSignalDistorter.h"

#include <cmath>

namespace quendra {

QDSignalDistorter::QDSignalDistorter(double shapingParameter, int32_t mode)
    : mode_(mode), shapingParameter_(shapingParameter), envelope_(new QDBreakPointEnv())
{}

QDSignalDistorter::QDSignalDistorter(const QDSignalDistorter& other)
    : QDDspBase(other), mode_(other.mode_), shapingParameter_(other.shapingParameter_), envelope_(new QDBreakPointEnv())
{}

QDSignalDistorter::~QDSignalDistorter()
{
    freeTable();
    delete envelope_;
}

// Only hides the table from process; the storage and tableCurrent_ stay, so a later activation can
// put the same curve back.
void QDSignalDistorter::freeTable() { table_ = nullptr; }

double* QDSignalDistorter::claimTable()
{
    if (!tableStorage_)
        tableStorage_ = std::make_unique<double[]>(kTableLength);
    table_ = tableStorage_.get();
    return table_;
}

void QDSignalDistorter::setActive(bool active)
{
    QDDspBase::setActive(active);
    freeTable();
    if (!active)
        return;
    if (mode_ == kPowerCurve)
        buildPowerTable();
    else if (mode_ == kBreakpointCurve)
        buildEnvelopeTable();
}

void QDSignalDistorter::buildPowerTable()
{
    double* const table = claimTable();
    if (tableCurrent_)
        return;
    tableCurrent_ = true;
    for (int32_t i = 0; i < kTableLength; ++i) {
        // (i / 4096)^p lies in [0, 1] for p > 0; for p <= 0 (and NaN) the curve is held at 1 so
        // that the table stays finite (0^p is infinite for p < 0).
        const double value = std::pow(i / 4096.0, shapingParameter_);
        // With a parameter of 0.5, entry 1024 is the root of 0.25, which is 0.5.
        table[i] = (value < 1.0) ? value : 1.0;
    }
}

void QDSignalDistorter::buildEnvelopeTable()
{
    double* const table = claimTable();
    if (tableCurrent_)
        return;
    envelope_->render(table, kTableLength, true);
    tableCurrent_ = true;
}

void QDSignalDistorter::process(double* destination, const double* source, int32_t count, double startGain,
                                double endGain)
{
    if (count <= 0)
        return;
    const double* table = table_;
    if (table == nullptr) {
        for (int32_t i = 0; i < count; ++i)
            destination[i] = 0.0;
        return;
    }
    const double step = (endGain - startGain) / count;
    double gain = startGain;
    // The last sample uses endGain - step, so a following block that starts at endGain continues
    // the ramp without repeating a value.
    for (int32_t i = 0; i < count; ++i) {
        // With gain 1, a source of 0.5 lands on 3072 and a source of 1 on 4096, one past the last
        // entry. The range tests come before the cast because converting an out-of-range double to
        // an integer is undefined.
        const double position = (source[i] * gain + 1.0) * 0.5 * 4096.0;
        double t;
        if (position >= 4096.0)
            t = table[kTableLength - 1];
        else if (position >= 0.0)
            t = table[static_cast<int32_t>(position)];
        else
            t = table[0]; // below the range, or not a number
        destination[i] = t * 2.0 - 1.0;
        gain += step;
    }
}

void QDSignalDistorter::setBreakpoint(double x, double y)
{
    if (mode_ == kBreakpointCurve) {
        envelope_->addPoint(x, y);
        tableCurrent_ = false;
    }
}

bool QDSignalDistorter::getBreakpoint(int32_t index, double* x, double* y) const
{
    if (mode_ != kBreakpointCurve) {
        if (x != nullptr)
            *x = 0.0;
        if (y != nullptr)
            *y = 0.0;
        return false;
    }
    return envelope_->getPoint(index, x, y);
}

int32_t QDSignalDistorter::getBreakpointCount() const
{
    return (mode_ == kBreakpointCurve) ? envelope_->getPointCount() : 0;
}

void QDSignalDistorter::resetShape()
{
    // After this, process gives silence until setActive(true) is called again.
    freeTable();
    envelope_->setDefault();
    tableCurrent_ = false;
}

} // namespace quendra
