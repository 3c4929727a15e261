// QDSignalSmoother: one-pole low-pass for control signals, value += (x - value) * coefficient.
// A value that has become non-finite is cleared after the block. A constant block on which the value
// has settled (a step would leave it where it is) is filled with the value, without the loop.
#pragma once

#include <cstdint>

#include "QDDspBase.h"

namespace quendra {

class QDSignalSmoother : public QDDspBase {
public:
    QDSignalSmoother() = default;
    QDSignalSmoother(const QDSignalSmoother&) = default;
    ~QDSignalSmoother() override = default;

    QDSignalSmoother* clone() const override { return new QDSignalSmoother(*this); }
    const char* getClassName() const override { return "QDSignalSmoother"; }
    // Value back to 0.
    void reset() override;
    // `reset`; the flag is not stored.
    void setActive(bool active) override;

    virtual void process(double* destination, const double* source, int32_t count);
    virtual void processInPlace(double* buffer, int32_t count);
    virtual void setCoefficient(double coefficient);

    double getValue() const { return value_; }
    // Starts the smoother settled on a value, as if it had been there for ever.
    void setValue(double value) { value_ = value; }
    // A step towards x leaves the value as it is: a block of constant x would output the value in
    // every sample.
    bool isSettledOn(double x) const { return (x - value_) * coefficient_ + value_ == value_; }
    double getCoefficient() const { return coefficient_; }

private:
    double value_ = 0.0;
    double coefficient_ = 0.5;
};

} // namespace quendra
