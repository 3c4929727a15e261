// QDWaveforms: the process-wide set of eleven read-only waveform tables of 32768 doubles each
// (sine, square, triangle, sawtooth, Hann, square pulse, parabolic pulse, glottal pulse, inverse
// glottal pulse, sinc, pulse slope). Each table is built exactly once, on first request, even when
// several threads ask at the same time; `buildAllTables` builds them up front so that the audio
// thread never has to allocate one. A built table is never changed or rebuilt.
#pragma once

#include <cstdint>
#include <mutex>

#include "QDSmartPtr.h"

namespace quendra {

class QDWaveforms {
public:
    static constexpr int32_t kTableLength = 32768;
    static constexpr int32_t kTypeCount = 11;

    enum Type : int32_t {
        kSine = 1,
        kSquare = 2,
        kTriangle = 3,
        kSawtooth = 4,
        kHann = 5,
        kSquarePulse = 6,
        kParabolicPulse = 7,
        kGlottalPulse = 8,
        kInverseGlottalPulse = 9,
        kSinc = 10,
        kPulseSlope = 11
    };

    QDWaveforms();
    QDWaveforms(const QDWaveforms&) = delete;
    QDWaveforms& operator=(const QDWaveforms&) = delete;
    virtual ~QDWaveforms();

    // The process-wide set, created on the first call (no table built yet).
    static QDWaveforms* getInstance();

    // Stores kTableLength into *length (when not null) for any type, builds the table when
    // needed and answers it; a type outside 1..11 answers null.
    const double* getTable(int32_t type, int32_t* length);

    // Builds all eleven tables now (call before audio starts).
    void buildAllTables();

    void buildSineTable();
    void buildSquareTable();
    void buildTriangleTable();
    void buildSawtoothTable();
    void buildHannTable();
    void buildSquarePulseTable();
    void buildParabolicPulseTable();
    void buildGlottalPulseTable();
    void buildInverseGlottalPulseTable();
    void buildSincTable();
    void buildPulseSlopeTable();

private:
    using Filler = void (QDWaveforms::*)(double*);
    void buildOnce(int32_t type, Filler filler);

    void fillSine(double* t);
    void fillSquare(double* t);
    void fillTriangle(double* t);
    void fillSawtooth(double* t);
    void fillHann(double* t);
    void fillSquarePulse(double* t);
    void fillParabolicPulse(double* t);
    void fillGlottalPulse(double* t);
    void fillInverseGlottalPulse(double* t);
    void fillSinc(double* t);
    void fillPulseSlope(double* t);

    double* tables_[kTypeCount] = {};
    std::once_flag built_[kTypeCount];
};

} // namespace quendra
