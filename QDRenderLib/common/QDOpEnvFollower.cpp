/*
 * Wraps an envelope follower as an operator with one input, one output and one real parameter, the
 * decay. The value lives in decayRate_, which is both the attribute block and what the follower is
 * given, and setAttributes brings it into range. setActive builds or drops the follower, and the
 * methods that use it afterwards test for it first. A decay can therefore change in either state:
 * it is stored at once, and a later activation picks it up.
 */
#include "QDOpEnvFollower.h"

#include "QDMath.h"
#include "QDOperatorClassFactory.h"
#include "QDOperatorClassIds.h"
#include "QDRenderEngineAttributes.h"

#include <algorithm>
#include <cstring>

namespace quendra {

namespace {

constexpr int32_t kDecayParameter = 0;
// From 0.005 in single precision to 10.
const QDFRange kDecayRange(0.004999999888241291, 9.995000000111759);
// Upper end for the wrapping in setAttributes; it equals the minimum plus the span of kDecayRange.
constexpr double kMaxDecayRate = 10.0;

} // namespace

QDOpEnvFollower::QDOpEnvFollower(QDRenderEngineAttributes* owner) : QDOperator(owner)
{
    // There is no follower yet, so setAttributes stores and wraps the value and stops there.
    const double defaults = kDefaultDecayRate;
    setAttributes(&defaults);
    setOperatorPortCounts(1, 1);
}

QDOpEnvFollower::QDOpEnvFollower(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk)
    : QDOperator(owner, chunk)
{
    double defaults = kDefaultDecayRate;
    applyAttributeChunk(chunk, &defaults, sizeof defaults);
    setOperatorPortCounts(1, 1);
}

QDOpEnvFollower* QDOpEnvFollower::clone() const { return new QDOpEnvFollower(*this); }

const char* QDOpEnvFollower::getClassName() const { return "QDOpEnvFollower"; }

void QDOpEnvFollower::reset()
{
    if (follower_)
        follower_->reset();
}

uint32_t QDOpEnvFollower::getClassId() const { return QDOperatorClassIds::kEnvFollower; }

void QDOpEnvFollower::setActive(bool active)
{
    QDOperator::setActive(active);
    // The old follower goes in both directions, so activating twice in a row also starts from a
    // fresh level.
    follower_.reset();
    if (active) {
        follower_.emplace();
        // A new follower knows neither the rate nor the decay, including a decay that was set
        // while the operator was inactive, so both are handed over here.
        follower_->prepare(true, getOwner()->getEngineSampleRate());
        follower_->setDecay(decayRate_);
    }
}

void* QDOpEnvFollower::getAttributeBlock() { return &decayRate_; }

int32_t QDOpEnvFollower::getAttributeBlockSize() const { return sizeof decayRate_; }

QDSmartPtr<QDString> QDOpEnvFollower::getPortName(int32_t kind, int32_t index) const
{
    if (kind == QD_PORT_INPUT && index == 0)
        return QDSmartPtr<QDString>(new QDString("Input Signal"));
    if (kind == QD_PORT_OUTPUT && index == 0)
        return QDSmartPtr<QDString>(new QDString("Output Follower Signal"));
    return QDSmartPtr<QDString>();
}

const char* QDOpEnvFollower::getDisplayName() const { return "Env Follower"; }

const char* QDOpEnvFollower::getDescription() const
{
    return "An implementation of a positive value asignal amplitude envelope follower, varying decay time.";
}

void QDOpEnvFollower::setAttributes(const void* block)
{
    // A null block keeps the current value, which is still wrapped and passed on below.
    if (block != nullptr)
        std::memmove(&decayRate_, block, sizeof decayRate_); // the block may be our own
    decayRate_ = wrapToRange(decayRate_, kDecayRange.minimum, kMaxDecayRate);
    if (follower_)
        follower_->setDecay(decayRate_);
}

void QDOpEnvFollower::render(int32_t inputCount, const double* const* inputs, int32_t outputCount,
                             double* const* outputs, int32_t sampleCount, const QDNodeExecDesc* execDesc)
{
    // The output is filled even when the operator is inactive or has no input, so a reader of the
    // buffer does not get an earlier block's samples.
    if (outputCount >= 1 && sampleCount > 0) {
        if (follower_ && inputCount >= 1)
            follower_->process(outputs[0], inputs[0], sampleCount);
        else
            std::fill(outputs[0], outputs[0] + sampleCount, 0.0);
    }
    QDOperator::render(inputCount, inputs, outputCount, outputs, sampleCount, execDesc);
}

int32_t QDOpEnvFollower::getParameterCount() const { return 1; }

const char* QDOpEnvFollower::getParameterName(int32_t index) const
{
    return index == kDecayParameter ? "Decay Rate" : nullptr;
}

const char* QDOpEnvFollower::getParameterDescription(int32_t index) const
{
    return index == kDecayParameter ? "A decay factor for following envelope (larger = longer)." : nullptr;
}

int32_t QDOpEnvFollower::getParameterType(int32_t index) const
{
    return index == kDecayParameter ? QD_PARAMETER_REAL : QD_PARAMETER_NONE;
}

QDIRange QDOpEnvFollower::getIntegerParameterRange(int32_t) const { return QDIRange(-1, 0, true); }

QDFRange QDOpEnvFollower::getRealParameterRange(int32_t index) const
{
    return index == kDecayParameter ? kDecayRange : QDFRange(0.0, 0.0);
}

bool QDOpEnvFollower::hasRealParameterDefault(int32_t index) const { return index == kDecayParameter; }

double QDOpEnvFollower::getRealParameterDefault(int32_t index) const
{
    return index == kDecayParameter ? kDecayRange.minimum : -1.0;
}

int32_t QDOpEnvFollower::getEnumerationOptionCount(int32_t) const { return 0; }

double QDOpEnvFollower::getRealParameter(int32_t index) const
{
    return getParameterType(index) == QD_PARAMETER_REAL ? decayRate_ : 0.0;
}

// Accepts the minimum but not the upper end: 0.5 passes, while 10.0 is refused although a stored
// block may hold it. A refused value leaves the current decay as it was. At 0.5 per second a level
// of 1.0 takes two seconds to fall to 0.
QDResult QDOpEnvFollower::setRealParameter(int32_t index, double value)
{
    // Written so that NaN fails the range test.
    if (index != kDecayParameter || !(value >= kDecayRange.minimum && value < kDecayRange.minimum + kDecayRange.span))
        return QD_REJECTED;
    decayRate_ = value;
    // Source and destination are the same double here; the call is made to hand the new decay to a
    // running follower.
    setAttributes(&decayRate_);
    return QD_OK;
}

QD_DEFINE_OPERATOR_FACTORY(QDOpEnvFollower)

} // namespace quendra
