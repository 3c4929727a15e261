/*
 * Copies an operator's ports, parameters and attribute block into plain members once, in the
 * constructor, and afterwards answers from those members alone. Routes are the exception: they
 * start empty and arrive later through setInputSource, which grows its two route vectors together.
 * The parameter getters go through parameterAt, which turns a bad index into null, and each then
 * falls back to zero, false, null or a default range. Raw pointers handed out lead into the
 * mirror's own storage, so they must not outlive it.
 */
#include "QDOperator_proxy.h"

#include "QDOperator.h"

#include <cstring>

namespace quendra {

namespace {

// The operator's port names are fresh strings of its own; the mirror still takes its own copy so
// that nothing it holds is ever shared with the live patch.
QDSmartPtr<QDString> copyName(const QDSmartPtr<QDString>& name)
{
    // A port without a name stays an empty pointer instead of becoming an empty string, so a
    // reader can still tell the two apart.
    if (!name)
        return {};
    return QDSmartPtr<QDString>(new QDString(name->getText(), name->length()));
}

} // namespace

QDOperator_proxy::QDOperator_proxy(QDOperator& source)
{
    classId_ = source.getClassId();
    const int32_t inputs = source.getPortCount(QD_PORT_INPUT);
    const int32_t outputs = source.getPortCount(QD_PORT_OUTPUT);
    // The counts read above set the inherited port counts and also bound the loops below, so the
    // name lists and the port counts agree.
    setPortCount(QD_PORT_INPUT, inputs);
    setPortCount(QD_PORT_OUTPUT, outputs);
    // Assigning a null pointer to a std::string is undefined, so a missing text leaves the member
    // empty.
    if (const char* text = source.getDisplayName())
        displayName_ = text;
    if (const char* text = source.getDescription())
        description_ = text;
    // A negative count would become a huge size_t in the resize below, so it is cut to 0 here.
    parameterCount_ = source.getParameterCount() > 0 ? source.getParameterCount() : 0;
    canAddInputs_ = source.canAddPort(QD_PORT_INPUT);
    canAddOutputs_ = source.canAddPort(QD_PORT_OUTPUT);
    for (int32_t i = 0; i < inputs; ++i) {
        setInputScale(i, source.getInputScale(i));
        setInputControlIndex(i, source.getInputControlIndex(i));
        // An entry is pushed for each input even when its name is empty; the position in the
        // vector is the port number.
        inputNames_.push_back(copyName(source.getPortName(QD_PORT_INPUT, i)));
        inputMappable_.push_back(source.isInputMappable(i));
    }
    for (int32_t i = 0; i < outputs; ++i)
        outputNames_.push_back(copyName(source.getPortName(QD_PORT_OUTPUT, i)));

    parameters_.resize(static_cast<size_t>(parameterCount_));
    for (int32_t i = 0; i < parameterCount_; ++i) {
        Parameter& p = parameters_[static_cast<size_t>(i)];
        if (const char* text = source.getParameterName(i)) {
            p.hasName = true;
            p.name = text;
        }
        if (const char* text = source.getParameterDescription(i)) {
            p.hasDescription = true;
            p.description = text;
        }
        p.type = source.getParameterType(i);
        p.integerRange = source.getIntegerParameterRange(i);
        p.realRange = source.getRealParameterRange(i);
        const int32_t options = source.getEnumerationOptionCount(i);
        for (int32_t option = 0; option < options; ++option) {
            // The three option vectors grow in step, one entry per option. optionNamed keeps a
            // missing name apart from an empty one, since both are stored as "".
            p.optionCodes.push_back(source.getEnumerationOptionCode(i, option));
            const char* text = source.getEnumerationOptionName(i, option);
            p.optionNamed.push_back(text != nullptr);
            p.optionNames.emplace_back(text ? text : "");
        }
        // Each kind of value is asked for, whatever type the parameter reports. Matching the
        // getter to the type is left to the reader, as QDPatchAccessorProxy does in
        // typedParameter.
        p.integerValue = source.getIntegerParameter(i);
        p.realValue = source.getRealParameter(i);
        p.enumerationValue = source.getEnumerationParameter(i);
        p.booleanValue = source.getBooleanParameter(i);
        const double* data = nullptr;
        // The count is in points while the data is in doubles: 3 points copy 6 doubles, laid out
        // x, y, x, y, x, y.
        const int32_t points = source.getBreakpointParameter(i, &data);
        if (points > 0 && data)
            p.breakpoints.assign(data, data + 2 * static_cast<size_t>(points));
        // Cleared so that the breakpoint pointer cannot pass for a value array if the next call
        // leaves data alone. Here the count is already in doubles, so nothing is doubled.
        data = nullptr;
        const int32_t values = source.getValueArrayParameter(i, &data);
        if (values > 0 && data)
            p.values.assign(data, data + values);
    }

    const int32_t blockSize = source.getAttributeBlockSize();
    const void* block = source.getAttributeBlock();
    // Both the size and the pointer must be usable; otherwise the vector stays empty and the
    // mirror reports a null block of size 0.
    if (blockSize > 0 && block) {
        attributeBlock_.resize(static_cast<size_t>(blockSize));
        std::memcpy(attributeBlock_.data(), block, attributeBlock_.size());
    }
}

QDOperator_proxy::~QDOperator_proxy() = default;

QDSmartPtr<QDString> QDOperator_proxy::getPortName(int32_t kind, int32_t index) const
{
    const std::vector<QDSmartPtr<QDString>>* names = kind == QD_PORT_INPUT ? &inputNames_
        : kind == QD_PORT_OUTPUT                                           ? &outputNames_
                                                                           : nullptr;
    if (!names || index < 0 || static_cast<size_t>(index) >= names->size())
        return {};
    // Hands out the stored smart pointer itself, so callers share the mirror's string and must not
    // change its text.
    return (*names)[static_cast<size_t>(index)];
}

const QDOperator_proxy::Parameter* QDOperator_proxy::parameterAt(int32_t index) const
{
    if (index < 0 || static_cast<size_t>(index) >= parameters_.size())
        return nullptr;
    return &parameters_[static_cast<size_t>(index)];
}

int32_t QDOperator_proxy::getParameterType(int32_t index) const
{
    const Parameter* p = parameterAt(index);
    return p ? p->type : 0;
}

bool QDOperator_proxy::isInputMappable(int32_t input) const
{
    return input >= 0 && static_cast<size_t>(input) < inputMappable_.size()
        && inputMappable_[static_cast<size_t>(input)];
}

void QDOperator_proxy::setInputSource(int32_t input, int64_t sourceId, int32_t sourcePort)
{
    if (input < 0)
        return;
    const size_t at = static_cast<size_t>(input);
    // Both vectors are resized together, so one size check covers both in getInputSource.
    // Recording input 3 first gives each 4 entries, with 0 to 2 reading as unconnected (id 0, port
    // -1).
    if (inputSourceIds_.size() <= at) {
        inputSourceIds_.resize(at + 1, 0);
        inputSourcePorts_.resize(at + 1, -1);
    }
    inputSourceIds_[at] = sourceId;
    inputSourcePorts_[at] = sourcePort;
}

bool QDOperator_proxy::getInputSource(int32_t input, int64_t& sourceId, int32_t& sourcePort) const
{
    // The outputs are set before the range check, so an input that no route was recorded for reads
    // the same as an unconnected one.
    sourceId = 0;
    sourcePort = -1;
    if (input >= 0 && static_cast<size_t>(input) < inputSourceIds_.size()) {
        sourceId = inputSourceIds_[static_cast<size_t>(input)];
        sourcePort = inputSourcePorts_[static_cast<size_t>(input)];
    }
    return true;
}

int32_t QDOperator_proxy::getIntegerValue(int32_t index) const
{
    const Parameter* p = parameterAt(index);
    return p ? p->integerValue : 0;
}

double QDOperator_proxy::getRealValue(int32_t index) const
{
    const Parameter* p = parameterAt(index);
    return p ? p->realValue : 0.0;
}

int32_t QDOperator_proxy::getEnumerationValue(int32_t index) const
{
    const Parameter* p = parameterAt(index);
    return p ? p->enumerationValue : 0;
}

bool QDOperator_proxy::getBooleanValue(int32_t index) const
{
    const Parameter* p = parameterAt(index);
    return p && p->booleanValue;
}

int32_t QDOperator_proxy::getValueArray(int32_t index, const double** values) const
{
    const Parameter* p = parameterAt(index);
    // With nothing to return, the caller's pointer is left as it was; a caller that wants null
    // there has to set it beforehand.
    if (!p || p->values.empty())
        return 0;
    if (values)
        *values = p->values.data();
    return static_cast<int32_t>(p->values.size());
}

int32_t QDOperator_proxy::getBreakpoints(int32_t index, const double** points) const
{
    const Parameter* p = parameterAt(index);
    if (!p || p->breakpoints.empty())
        return 0;
    if (points)
        *points = p->breakpoints.data();
    // Converts stored doubles back to points: 6 doubles answer 3.
    return static_cast<int32_t>(p->breakpoints.size() / 2);
}

QDIRange QDOperator_proxy::getIntegerRange(int32_t index) const
{
    const Parameter* p = parameterAt(index);
    return p ? p->integerRange : QDIRange();
}

QDFRange QDOperator_proxy::getRealRange(int32_t index) const
{
    const Parameter* p = parameterAt(index);
    return p ? p->realRange : QDFRange();
}

const std::string* QDOperator_proxy::getParameterName(int32_t index) const
{
    const Parameter* p = parameterAt(index);
    return p && p->hasName ? &p->name : nullptr;
}

const std::string* QDOperator_proxy::getParameterDescription(int32_t index) const
{
    const Parameter* p = parameterAt(index);
    return p && p->hasDescription ? &p->description : nullptr;
}

int32_t QDOperator_proxy::getOptionCount(int32_t index) const
{
    const Parameter* p = parameterAt(index);
    return p ? static_cast<int32_t>(p->optionCodes.size()) : 0;
}

int64_t QDOperator_proxy::getOptionCode(int32_t index, int32_t option) const
{
    const Parameter* p = parameterAt(index);
    if (!p || option < 0 || static_cast<size_t>(option) >= p->optionCodes.size())
        return 0;
    return p->optionCodes[static_cast<size_t>(option)];
}

const std::string* QDOperator_proxy::getOptionName(int32_t index, int32_t option) const
{
    const Parameter* p = parameterAt(index);
    // optionNamed has the same length as optionNames, so the one range check covers both lookups.
    if (!p || option < 0 || static_cast<size_t>(option) >= p->optionNames.size()
        || !p->optionNamed[static_cast<size_t>(option)])
        return nullptr;
    return &p->optionNames[static_cast<size_t>(option)];
}

} // namespace quendra
