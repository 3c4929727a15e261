/*
 * Fills one output with a stored number, block after block, and takes no input. The number arrives
 * through an attribute block or through the parameter setter, and both ways end in setAttributes,
 * which wraps it into the allowed range. render passes it to held_, which keeps track of output
 * blocks that already contain the value; reset and activation changes clear that record.
 */
#include "QDOpConstantPcm.h"

#include "QDMath.h"
#include "QDOperatorClassFactory.h"
#include "QDOperatorClassIds.h"

#include <algorithm>
#include <cstring>

namespace quendra {

namespace {
// The second argument is the span, not the upper end; with a minimum of 0 the two are equal.
const QDFRange kValueRange(0.0, 32768.0);
constexpr int32_t kValueParameter = 0;
} // namespace

// The value goes through setAttributes like a loaded one, so the range rule also covers the
// default. The port counts are one output and no inputs.
QDOpConstantPcm::QDOpConstantPcm(QDRenderEngineAttributes* owner) : QDOperator(owner)
{
    const double defaults = kDefaultValue;
    setAttributes(&defaults);
    setOperatorPortCounts(1, 0);
}

QDOpConstantPcm::QDOpConstantPcm(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk)
    : QDOperator(owner, chunk)
{
    double defaults = kDefaultValue;
    applyAttributeChunk(chunk, &defaults, sizeof defaults);
    setOperatorPortCounts(1, 0);
}

QDOpConstantPcm* QDOpConstantPcm::clone() const { return new QDOpConstantPcm(*this); }

const char* QDOpConstantPcm::getClassName() const { return "QDOpConstantPcm"; }

// Forgets which buffers were filled, so the next block does not rely on what an earlier one left
// in them. The constant itself is a setting, not running state, and stays.
void QDOpConstantPcm::reset() { held_.clear(); }

uint32_t QDOpConstantPcm::getClassId() const { return QDOperatorClassIds::kConstantPcm; }

void QDOpConstantPcm::setActive(bool active)
{
    held_.clear();
    QDOperator::setActive(active);
}

void* QDOpConstantPcm::getAttributeBlock() { return &constantValue_; }

int32_t QDOpConstantPcm::getAttributeBlockSize() const { return sizeof constantValue_; }

QDSmartPtr<QDString> QDOpConstantPcm::getPortName(int32_t kind, int32_t index) const
{
    if (kind == QD_PORT_OUTPUT && index == 0)
        return QDSmartPtr<QDString>(new QDString("Output Value"));
    return QDSmartPtr<QDString>();
}

const char* QDOpConstantPcm::getDisplayName() const { return "Constant"; }

const char* QDOpConstantPcm::getDescription() const { return "Generation of a constant, unvarying value."; }

// A null block keeps the current value and just wraps it again. Out-of-range values are brought
// into the range here, not refused as in setRealParameter.
void QDOpConstantPcm::setAttributes(const void* block)
{
    if (block != nullptr)
        std::memmove(&constantValue_, block, sizeof constantValue_); // block may be our own
    constantValue_ = kValueRange.wrap(constantValue_);
}

void QDOpConstantPcm::render(int32_t inputCount, const double* const* inputs, int32_t outputCount,
                             double* const* outputs, int32_t sampleCount, const QDNodeExecDesc* execDesc)
{
    // With no output or no samples there is nothing to fill and outputs[0] may not exist, but the
    // base class render still runs.
    if (outputCount > 0 && sampleCount > 0)
        held_.fill(outputs[0], sampleCount, constantValue_);
    QDOperator::render(inputCount, inputs, outputCount, outputs, sampleCount, execDesc);
}

int32_t QDOpConstantPcm::getParameterCount() const { return 1; }

const char* QDOpConstantPcm::getParameterName(int32_t index) const
{
    return index == kValueParameter ? "value" : nullptr;
}

const char* QDOpConstantPcm::getParameterDescription(int32_t index) const
{
    return index == kValueParameter ? "Constant value" : nullptr;
}

int32_t QDOpConstantPcm::getParameterType(int32_t index) const
{
    return index == kValueParameter ? QD_PARAMETER_REAL : QD_PARAMETER_NONE;
}

// The one parameter is real, so the answer is the same for any index.
QDIRange QDOpConstantPcm::getIntegerParameterRange(int32_t) const { return QDIRange(-1, 0, true); }

QDFRange QDOpConstantPcm::getRealParameterRange(int32_t index) const
{
    return index == kValueParameter ? kValueRange : QDFRange(0.0, 0.0);
}

bool QDOpConstantPcm::hasRealParameterDefault(int32_t index) const { return index == kValueParameter; }

double QDOpConstantPcm::getRealParameterDefault(int32_t index) const { return index == kValueParameter ? 0.0 : -1.0; }

int32_t QDOpConstantPcm::getEnumerationOptionCount(int32_t) const { return 0; }

double QDOpConstantPcm::getRealParameter(int32_t index) const
{
    // The type test doubles as the index check: an index other than 0 has no type and reads as
    // 0.0.
    return getParameterType(index) == QD_PARAMETER_REAL ? constantValue_ : 0.0;
}

// A value outside the range is rejected and the old one stays. Setting -1, for example, changes
// nothing, whereas the same number in an attribute block would be wrapped.
QDResult QDOpConstantPcm::setRealParameter(int32_t index, double value)
{
    // Written so that NaN fails the range test.
    if (index != kValueParameter || !kValueRange.contains(value))
        return QD_REJECTED;
    constantValue_ = value;
    // The source is the member itself, which is why setAttributes copies with memmove.
    setAttributes(&constantValue_);
    return QD_OK;
}

QD_DEFINE_OPERATOR_FACTORY(QDOpConstantPcm)

} // namespace quendra
