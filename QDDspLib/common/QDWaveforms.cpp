/*
 * Fills single-cycle and pulse-shaped lookup tables on demand and hands out pointers to them. A
 * request passes from getTable through the builder for its type into buildOnce, which allocates
 * the array, runs the matching fill method and publishes the pointer in tables_. Type t uses slot
 * t - 1 in both tables_ and built_. Two tables are derived from the glottal pulse, so their
 * builders make that one first.
 */
#include "QDWaveforms.h"
#include "QDMath.h"

#include <cmath>

#include "QDVectorizedFuncs.h"

namespace quendra {

namespace {

// Single-precision 2*pi, widened: the tables are defined in terms of it.
constexpr double kTwoPiSingle = 6.2831854820251465;
// 100 / 32768: the slope of the square tables' edges.
constexpr double kEdgeStep = 0.0030517578125;
// 0.999 in single precision: the plateau level of the square tables.
constexpr double kPlateau = qdSingle(0.999f);

} // namespace

QDWaveforms::QDWaveforms() = default;

QDWaveforms::~QDWaveforms()
{
    // Slots whose table was never requested still hold null, which delete[] accepts. Pointers
    // obtained from getTable dangle once this has run.
    for (double*& table : tables_) {
        delete[] table;
        table = nullptr;
    }
}

QDWaveforms* QDWaveforms::getInstance()
{
    static QDSmartPtr<QDWaveforms> instance;
    static std::once_flag created;
    // Threads racing on the first call wait here until one of them has stored the object, so they
    // all get the same set.
    std::call_once(created, [] { instance.reset(new QDWaveforms()); });
    return instance.get();
}

const double* QDWaveforms::getTable(int32_t type, int32_t* length)
{
    // Written before the type is checked, so an unknown type still reports 32768 alongside a null
    // table.
    if (length != nullptr)
        *length = kTableLength;
    switch (type) {
    case kSine:
        buildSineTable();
        break;
    case kSquare:
        buildSquareTable();
        break;
    case kTriangle:
        buildTriangleTable();
        break;
    case kSawtooth:
        buildSawtoothTable();
        break;
    case kHann:
        buildHannTable();
        break;
    case kSquarePulse:
        buildSquarePulseTable();
        break;
    case kParabolicPulse:
        buildParabolicPulseTable();
        break;
    case kGlottalPulse:
        buildGlottalPulseTable();
        break;
    case kInverseGlottalPulse:
        buildInverseGlottalPulseTable();
        break;
    case kSinc:
        buildSincTable();
        break;
    case kPulseSlope:
        buildPulseSlopeTable();
        break;
    default:
        // Leaving here keeps the index below in range: type 0 would otherwise read tables_[-1].
        return nullptr;
    }
    return tables_[type - 1];
}

void QDWaveforms::buildAllTables()
{
    for (int32_t type = 1; type <= kTypeCount; ++type)
        getTable(type, nullptr);
}

void QDWaveforms::buildOnce(int32_t type, Filler filler)
{
    // The table pointer is published inside call_once, so every thread that returns from here sees
    // the complete table and no table is built twice.
    std::call_once(built_[type - 1], [this, type, filler] {
        // If this allocation throws, the once flag stays unset and the slot stays null, so a later
        // request tries again.
        double* table = new double[kTableLength];
        (this->*filler)(table);
        tables_[type - 1] = table;
    });
}

void QDWaveforms::buildSineTable() { buildOnce(kSine, &QDWaveforms::fillSine); }
void QDWaveforms::buildSquareTable() { buildOnce(kSquare, &QDWaveforms::fillSquare); }
void QDWaveforms::buildTriangleTable() { buildOnce(kTriangle, &QDWaveforms::fillTriangle); }
void QDWaveforms::buildSawtoothTable() { buildOnce(kSawtooth, &QDWaveforms::fillSawtooth); }
void QDWaveforms::buildHannTable() { buildOnce(kHann, &QDWaveforms::fillHann); }
void QDWaveforms::buildSquarePulseTable() { buildOnce(kSquarePulse, &QDWaveforms::fillSquarePulse); }
void QDWaveforms::buildParabolicPulseTable() { buildOnce(kParabolicPulse, &QDWaveforms::fillParabolicPulse); }
void QDWaveforms::buildGlottalPulseTable() { buildOnce(kGlottalPulse, &QDWaveforms::fillGlottalPulse); }
void QDWaveforms::buildInverseGlottalPulseTable()
{
    // The fill reads the glottal slot directly, so it must be filled by now; when it already is,
    // this call does nothing.
    buildGlottalPulseTable();
    buildOnce(kInverseGlottalPulse, &QDWaveforms::fillInverseGlottalPulse);
}
void QDWaveforms::buildSincTable() { buildOnce(kSinc, &QDWaveforms::fillSinc); }
void QDWaveforms::buildPulseSlopeTable()
{
    buildGlottalPulseTable();
    buildOnce(kPulseSlope, &QDWaveforms::fillPulseSlope);
}

void QDWaveforms::fillSine(double* t)
{
    // Entry 8192 is a quarter cycle, near 1. The cycle's end point is not stored, since it would
    // repeat entry 0.
    for (int32_t i = 0; i < kTableLength; ++i)
        t[i] = std::sin(static_cast<double>(i) * kTwoPiSingle * (1.0 / 32768.0));
}

void QDWaveforms::fillSquare(double* t)
{
    for (int32_t i = 0; i <= 326; ++i)
        t[i] = i * kEdgeStep;
    for (int32_t i = 327; i <= 16055; ++i)
        t[i] = kPlateau;
    // Falls through zero in the middle of the cycle: entry 16056 is 327 steps (about 0.998), 16383
    // is 0 and 16710 is -327 steps.
    for (int32_t i = 16056; i <= 16710; ++i)
        t[i] = (327 - (i - 16056)) * kEdgeStep;
    for (int32_t i = 16711; i <= 32439; ++i)
        t[i] = -kPlateau;
    // Climbs back to one step below zero at entry 32767, so wrapping to entry 0 continues the
    // slope.
    for (int32_t i = 32440; i < kTableLength; ++i)
        t[i] = (i - 32768) * kEdgeStep;
}

void QDWaveforms::fillTriangle(double* t)
{
    for (int32_t i = 0; i <= 16383; ++i)
        t[i] = -1.0 + i / 8192.0;
    // Entries 16383 and 16384 are both 1 - 1/8192, and the last entry is exactly -1, equal to
    // entry 0.
    for (int32_t i = 16384; i < kTableLength; ++i)
        t[i] = 1.0 - (i - 16383) / 8192.0;
}

void QDWaveforms::fillSawtooth(double* t)
{
    for (int32_t i = 0; i < kTableLength; ++i)
        t[i] = -1.0 + i / 16384.0;
}

void QDWaveforms::fillHann(double* t)
{
    // The angle is accumulated, not multiplied, as the stored tables have always been made.
    const double step = kTwoPiSingle / 32768.0;
    double a = 0.0;
    for (int32_t i = 0; i < kTableLength; ++i) {
        t[i] = (1.0 - std::cos(a)) * 0.5;
        a += step;
    }
}

void QDWaveforms::fillSquarePulse(double* t)
{
    for (int32_t i = 0; i <= 326; ++i)
        t[i] = i * kEdgeStep;
    for (int32_t i = 327; i <= 32111; ++i)
        t[i] = kPlateau;
    // The pulse closes with the square wave's falling edge, reaching 0 at 32439, and rests at 0
    // for the remaining entries, so the whole table length reads as one pulse.
    for (int32_t i = 32112; i <= 32439; ++i)
        t[i] = (327 - (i - 32112)) * kEdgeStep;
    for (int32_t i = 32440; i < kTableLength; ++i)
        t[i] = 0.0;
}

void QDWaveforms::fillParabolicPulse(double* t)
{
    for (int32_t i = 0; i < kTableLength; ++i) {
        // Runs from -4 to just under 4, so the result is 0 at entry 0 and peaks at 1 at entry
        // 16384.
        const double x = -4.0 + i / 4096.0;
        t[i] = 1.0 - x * x * 0.0625;
    }
}

void QDWaveforms::fillGlottalPulse(double* t)
{
    for (int32_t i = 0; i < kTableLength; ++i) {
        const double x = i / 32768.0;
        // Squaring the phase makes the rise slower than the fall: the peak comes where x * x is
        // 0.5, near entry 23170 rather than 16384. Angle and cosine are single precision, so
        // switching to double would change the stored values.
        const float angle = static_cast<float>(x * x) * 6.2831855f;
        const float value = (1.0f - std::cos(angle)) * 0.5f;
        t[i] = static_cast<double>(value);
    }
}

void QDWaveforms::fillInverseGlottalPulse(double* t)
{
    const double* glottal = tables_[kGlottalPulse - 1];
    for (int32_t i = 0; i < kTableLength; ++i)
        t[i] = glottal[kTableLength - 1 - i];
}

void QDWaveforms::fillSinc(double* t)
{
    for (int32_t i = 0; i < kTableLength; ++i) {
        const double x = -20.0 + i * 0.001220703125;
        const double a = x * 3.1415927410125732;
        // The step is exactly 40/32768, so x is exactly 0 at entry 16384; the test catches that
        // entry, which would otherwise be 0/0.
        t[i] = (a == 0.0) ? 1.0 : std::sin(a) / a;
    }
}

void QDWaveforms::fillPulseSlope(double* t)
{
    const double* glottal = tables_[kGlottalPulse - 1];
    for (int32_t i = 0; i < kTableLength - 1; ++i)
        t[i] = glottal[i + 1] - glottal[i];
    // The last entry has no successor to subtract from, so it repeats its neighbour's slope. This
    // must precede the scaling, which covers the whole table.
    t[kTableLength - 1] = t[kTableLength - 2];
    QDVectorizedFuncs::normalizePeak(t, kTableLength, 1.0);
}

} // namespace quendra
