// Fills a property sheet with one row per parameter of an operator, from the operator's parameter
// interface, and writes the sheet's edits back through the operator's typed setters: a real parameter
// becomes a real slider (skewed about the default when the operator reports one), an integer one an
// integer slider, an enumeration a choice row of the option names, a boolean a toggle, a value array a
// slider-array row and a breakpoint set a breakpoint row.
//
// The sheet is the operator's seam to the interface: it takes the operator itself (the operator lives
// as long as the sheet's rows are edited). Every value read from the sheet is checked before it goes to
// the operator: a value that is not finite is refused, and numbers are limited to the parameter's range
// (ranges are half-open, so a slider at its top end gives the largest value the range holds). Array
// and breakpoint rows are read into buffers sized from the block the row reports. The binding is
// destroyed before its sheet (it then clears the sheet's callback). Message thread only.
#pragma once

#include "QDGenericPropertiesComponent.h"
#include "QDResult.h"

#include <cstdint>
#include <vector>

namespace quendra {

class QDOperator;

class QDOperatorParameterSheet {
public:
    // Adds the rows to `sheet` and becomes its change callback (tag: the operator's unique id).
    QDOperatorParameterSheet(QDGenericPropertiesComponent& sheet, QDOperator& op);
    ~QDOperatorParameterSheet();
    QDOperatorParameterSheet(const QDOperatorParameterSheet&) = delete;
    QDOperatorParameterSheet& operator=(const QDOperatorParameterSheet&) = delete;

    // The parameter shown by a row, -1 for none; and the row of a parameter, -1 for none (parameters of
    // a type the sheet does not know get no row).
    int32_t getParameterOfRow(int32_t row) const;
    int32_t getRowOfParameter(int32_t parameter) const;

    // Writes the row's value to the operator: the setter's answer, or QD_REJECTED without calling it
    // when the value cannot be given (not finite, no such row, a malformed block).
    QDResult applyRow(int32_t row);
    // The answer of the latest write (QD_OK before any).
    QDResult getLastResult() const { return lastResult_; }
    int32_t getAppliedCount() const { return appliedCount_; }

private:
    static void changed(void* user, int32_t changing, int32_t row, int64_t value, int64_t spare);
    QDResult applyArray(int32_t row, int32_t parameter, int32_t doublesPerItem);

    QDGenericPropertiesComponent& sheet_;
    QDOperator& operator_;
    std::vector<int32_t> parameterOfRow_;
    std::vector<double> buffer_; // the values of an array or breakpoint row, sized per write
    QDResult lastResult_ = QD_OK;
    int32_t appliedCount_ = 0;
};

} // namespace quendra
