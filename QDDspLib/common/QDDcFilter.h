// QDDcFilter: one-pole DC blocker, y = (y[-1] + x - x[-1]) * coefficient, run in place on every
// output channel of a patch renderer. A state that has become non-finite is cleared after the block.
#pragma once

#include <cstdint>

#include "QDDspBase.h"
#include "QDMath.h"

namespace quendra {

class QDDcFilter : public QDDspBase {
public:
    static constexpr double kDefaultCoefficient = qdSingle(0.995f);

    QDDcFilter() = default;
    QDDcFilter(const QDDcFilter&) = default;
    ~QDDcFilter() override = default;

    QDDcFilter* clone() const override { return new QDDcFilter(*this); }
    const char* getClassName() const override { return "QDDcFilter"; }
    // `setActive` (true).
    void reset() override;
    // Clears the previous input and output; the flag is not stored.
    void setActive(bool active) override;

    // In place.
    virtual void process(double* buffer, int32_t count);
    virtual void setCoefficient(double coefficient);

    double getCoefficient() const { return coefficient_; }

private:
    double previousOutput_ = 0.0;
    double previousInput_ = 0.0;
    double coefficient_ = kDefaultCoefficient;
};

} // namespace quendra
