/*
 * Binds an operator's parameters to rows of a property sheet in both directions. The constructor
 * adds the rows, records in parameterOfRow_ which parameter each one shows, and then installs the
 * change callback. An edit comes back through changed to applyRow, which reads the row with the
 * getter that fits the parameter's type, limits or refuses the value, and calls the operator's
 * setter. Sheet and operator are held by reference, so both have to outlive this object.
 */
#include "QDOperatorParameterSheet.h"

#include "QDOperator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quendra {

namespace {

juce::String textOf(const char* text) { return text != nullptr ? juce::String::fromUTF8(text) : juce::String(); }

bool allFinite(const std::vector<double>& values)
{
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

} // namespace

QDOperatorParameterSheet::QDOperatorParameterSheet(QDGenericPropertiesComponent& sheet, QDOperator& op)
    : sheet_(sheet), operator_(op)
{
    const int32_t count = op.getParameterCount();
    for (int32_t p = 0; p < count; ++p) {
        const juce::String name = textOf(op.getParameterName(p));
        int32_t row = -1;
        switch (op.getParameterType(p)) {
        case QD_PARAMETER_REAL: {
            const QDFRange range = op.getRealParameterRange(p);
            const double value = op.getRealParameter(p);
            row = op.hasRealParameterDefault(p)
                ? sheet.addSkewedSliderInputter(name, range, value, op.getRealParameterDefault(p))
                : sheet.addDoubleSliderInputter(name, range, value);
            break;
        }
        case QD_PARAMETER_INTEGER:
            row = sheet.addIntSliderInputter(name, op.getIntegerParameterRange(p), op.getIntegerParameter(p));
            break;
        case QD_PARAMETER_ENUMERATION: {
            QDVector<juce::String> options;
            for (int32_t o = 0; o < op.getEnumerationOptionCount(p); ++o)
                options.append(textOf(op.getEnumerationOptionName(p, o)));
            row = sheet.addComboInputter(name, options, op.getEnumerationParameter(p));
            break;
        }
        case QD_PARAMETER_BOOLEAN:
            row = sheet.addToggleInputter(name, op.getBooleanParameter(p));
            break;
        case QD_PARAMETER_VALUE_ARRAY: {
            const double* values = nullptr;
            const int32_t n = op.getValueArrayParameter(p, &values);
            // A null pointer forces the count to 0, whatever the operator answered.
            row = sheet.addSliderArrayInputter(name, values != nullptr ? n : 0, values);
            break;
        }
        case QD_PARAMETER_BREAKPOINTS: {
            const double* points = nullptr;
            const int32_t n = op.getBreakpointParameter(p, &points);
            row = sheet.addBreakpointInputter(name, points != nullptr ? n : 0, points);
            break;
        }
        default:
            break;
        }
        if (row >= 0) {
            // Row numbers have to rise from one added row to the next: the resize fills skipped
            // rows with -1, and a smaller number would cut entries off the map. If rows 0 and 2
            // are added, entry 1 holds -1.
            parameterOfRow_.resize(static_cast<size_t>(row) + 1, -1);
            parameterOfRow_[static_cast<size_t>(row)] = p;
        }
    }
    // Installed last, so that a change can't arrive before the map is complete.
    sheet.setChangeCallback(&QDOperatorParameterSheet::changed, this, op.getUniqueId());
}

QDOperatorParameterSheet::~QDOperatorParameterSheet() { sheet_.setChangeCallback(nullptr, nullptr, 0); }

int32_t QDOperatorParameterSheet::getParameterOfRow(int32_t row) const
{
    return row >= 0 && row < static_cast<int32_t>(parameterOfRow_.size()) ? parameterOfRow_[static_cast<size_t>(row)]
                                                                          : -1;
}

int32_t QDOperatorParameterSheet::getRowOfParameter(int32_t parameter) const
{
    const auto it = std::find(parameterOfRow_.begin(), parameterOfRow_.end(), parameter);
    // The sign check is needed because a search for -1 would otherwise find a filler entry.
    return parameter >= 0 && it != parameterOfRow_.end() ? static_cast<int32_t>(it - parameterOfRow_.begin()) : -1;
}

void QDOperatorParameterSheet::changed(void* user, int32_t, int32_t row, int64_t, int64_t)
{
    static_cast<QDOperatorParameterSheet*>(user)->applyRow(row);
}

QDResult QDOperatorParameterSheet::applyRow(int32_t row)
{
    const int32_t p = getParameterOfRow(row);
    QDResult result = QD_REJECTED;
    switch (p < 0 ? QD_PARAMETER_NONE : operator_.getParameterType(p)) {
    case QD_PARAMETER_REAL: {
        const double value = sheet_.getDoubleSliderValue(row);
        const QDFRange range = operator_.getRealParameterRange(p);
        const double top = range.minimum + range.span;
        // An infinite or empty range is refused here, because std::clamp needs ordered limits and
        // no value below the top would exist.
        if (std::isfinite(value) && std::isfinite(range.minimum) && std::isfinite(top) && top > range.minimum) {
            const double limited = std::clamp(value, range.minimum, top);
            // The top itself is outside the range. For a minimum of 0 and a span of 1, a slider at
            // 1.0 is sent as the next double below 1, while 0.5 goes through unchanged.
            result = operator_.setRealParameter(p, limited < top ? limited : std::nextafter(top, range.minimum));
        }
        break;
    }
    case QD_PARAMETER_INTEGER: {
        const QDIRange range = operator_.getIntegerParameterRange(p);
        if (range.length > 0) {
            // The last valid integer is start + length - 1, so start 0 and length 4 limit the
            // value to 0 ... 3.
            const int64_t value =
                std::clamp<int64_t>(sheet_.getIntSliderValue(row), range.start, range.start + range.length - 1);
            result = operator_.setIntegerParameter(p, static_cast<int32_t>(value));
        }
        break;
    }
    case QD_PARAMETER_ENUMERATION: {
        // A choice outside the options is refused, not limited to the nearest one.
        const int32_t option = sheet_.getComboIndex(row);
        if (option >= 0 && option < operator_.getEnumerationOptionCount(p))
            result = operator_.setEnumerationParameter(p, option);
        break;
    }
    case QD_PARAMETER_BOOLEAN:
        result = operator_.setBooleanParameter(p, sheet_.getToggleValue(row));
        break;
    case QD_PARAMETER_VALUE_ARRAY:
        result = applyArray(row, p, 1);
        break;
    case QD_PARAMETER_BREAKPOINTS:
        result = applyArray(row, p, 2);
        break;
    default:
        break;
    }
    // Refused edits are recorded too, so the count tells how many rows were tried, not how many
    // were accepted.
    lastResult_ = result;
    ++appliedCount_;
    return result;
}

QDResult QDOperatorParameterSheet::applyArray(int32_t row, int32_t parameter, int32_t doublesPerItem)
{
    int32_t byteSize = 0;
    // The block is a 4-byte count followed by that many items of one or two doubles: three
    // breakpoints make 4 + 3 * 16 = 52 bytes.
    const auto* block = static_cast<const uint8_t*>(sheet_.getDataValue(row, byteSize));
    if (block == nullptr || byteSize < 4)
        return QD_REJECTED;
    int32_t count = 0;
    std::memcpy(&count, block, sizeof count);
    const int64_t itemBytes = static_cast<int64_t>(doublesPerItem) * 8;
    // The product is taken in 64 bits, so a huge count can't wrap round and match the block's
    // size.
    if (count < 0 || 4 + static_cast<int64_t>(count) * itemBytes != byteSize)
        return QD_REJECTED;
    // The buffer takes exactly what the row reports, however many points or values that is.
    buffer_.assign(static_cast<size_t>(count) * static_cast<size_t>(doublesPerItem), 0.0);
    if (!buffer_.empty())
        std::memcpy(buffer_.data(), block + 4, buffer_.size() * sizeof(double));
    // Checked before the limiting, because std::clamp passes NaN through.
    if (!allFinite(buffer_))
        return QD_REJECTED;
    // Values and point coordinates live in 0 ... 1.
    for (double& v : buffer_)
        v = std::clamp(v, 0.0, 1.0);
    return doublesPerItem == 1 ? operator_.setValueArrayParameter(parameter, count, buffer_.data())
                               : operator_.setBreakpointParameter(parameter, count, buffer_.data());
}

} // namespace quendra
