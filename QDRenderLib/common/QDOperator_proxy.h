// A read-only copy of one operator as it stood when a patch snapshot was taken: ports, input
// scales and mappings, routes in, and every typed parameter value. It shares nothing with the live
// operator, so the interface may read it on any thread while the audio thread keeps playing.
#pragma once

#include "QDFRange.h"
#include "QDIRange.h"
#include "QDNetNode.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quendra {

class QDOperator;

class QDOperator_proxy : public QDNetNode {
public:
    // Copies everything the interface asks about; afterwards the operator is never read again.
    explicit QDOperator_proxy(QDOperator& source);
    QDOperator_proxy(const QDOperator_proxy&) = delete;
    QDOperator_proxy& operator=(const QDOperator_proxy&) = delete;
    ~QDOperator_proxy() override;

    uint32_t getClassId() const override { return classId_; }
    void* getAttributeBlock() override { return attributeBlock_.empty() ? nullptr : attributeBlock_.data(); }
    int32_t getAttributeBlockSize() const override { return static_cast<int32_t>(attributeBlock_.size()); }
    // Kind 1 the input names, kind 2 the output names; an empty pointer otherwise.
    QDSmartPtr<QDString> getPortName(int32_t kind, int32_t index) const override;

    const std::string& getDisplayName() const { return displayName_; }
    const std::string& getDescription() const { return description_; }
    int32_t getParameterCount() const { return parameterCount_; }
    int32_t getParameterType(int32_t index) const; // 0 for an index outside the parameters
    bool canAddInputs() const { return canAddInputs_; }
    bool canAddOutputs() const { return canAddOutputs_; }
    bool isInputMappable(int32_t input) const;

    // Records the route into an input; the network copies routes after the mirrors exist.
    void setInputSource(int32_t input, int64_t sourceId, int32_t sourcePort);
    // Always true: id 0 and port -1 for an unconnected input or an index outside the inputs.
    bool getInputSource(int32_t input, int64_t& sourceId, int32_t& sourcePort) const;

    // Copied values by parameter index; zero (or null and 0) for an index outside the copies.
    int32_t getIntegerValue(int32_t index) const;
    double getRealValue(int32_t index) const;
    int32_t getEnumerationValue(int32_t index) const;
    bool getBooleanValue(int32_t index) const;
    int32_t getValueArray(int32_t index, const double** values) const;
    int32_t getBreakpoints(int32_t index, const double** points) const; // 2 doubles per point
    QDIRange getIntegerRange(int32_t index) const;
    QDFRange getRealRange(int32_t index) const;
    const std::string* getParameterName(int32_t index) const;        // null when the operator had none
    const std::string* getParameterDescription(int32_t index) const; // likewise
    int32_t getOptionCount(int32_t index) const;
    int64_t getOptionCode(int32_t index, int32_t option) const;
    const std::string* getOptionName(int32_t index, int32_t option) const;

private:
    struct Parameter {
        bool hasName = false;
        bool hasDescription = false;
        std::string name;
        std::string description;
        int32_t type = 0;
        QDIRange integerRange;
        QDFRange realRange;
        std::vector<int64_t> optionCodes;
        std::vector<std::string> optionNames;
        std::vector<bool> optionNamed;
        int32_t integerValue = 0;
        double realValue = 0.0;
        int32_t enumerationValue = 0;
        bool booleanValue = false;
        std::vector<double> breakpoints; // x, y per point
        std::vector<double> values;
    };

    const Parameter* parameterAt(int32_t index) const;

    uint32_t classId_ = 0;
    std::string displayName_;
    std::string description_;
    int32_t parameterCount_ = 0;
    bool canAddInputs_ = false;
    bool canAddOutputs_ = false;
    std::vector<QDSmartPtr<QDString>> inputNames_;
    std::vector<QDSmartPtr<QDString>> outputNames_;
    std::vector<bool> inputMappable_;
    std::vector<int64_t> inputSourceIds_;   // 0 where no route comes in
    std::vector<int32_t> inputSourcePorts_; // -1 where no route comes in
    std::vector<Parameter> parameters_;
    std::vector<unsigned char> attributeBlock_;
};

} // namespace quendra
