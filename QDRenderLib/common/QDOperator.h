// QDOperator: the base of every signal operator of a patch. It is a network node (ports, input scales,
// input control indices), renders one block per call on the audio thread, describes its settings
// through a uniform parameter interface backed by one flat attribute block, stores itself as an
// "op  " chunk and serves per-port level meters and signal listeners ("taps").
//
// How an operator class is built (QDOpConstantPcm and QDOpPassThrough are the two small models):
//
// - Files: QDRenderLib/common/QDOpXxx.{h,cpp}; one line X(QDOpXxx) in the list of
//   QDOperatorRegistry.cpp, and QD_DEFINE_OPERATOR_FACTORY(QDOpXxx) at the end of QDOpXxx.cpp.
//   Class id, class name and display name come from kQDOperatorClassTable (QDOperatorClassIds.h).
// - Constructors: (owner) and (owner, chunk). Both construct the QDOperator part first (the chunk form
//   applies "guid", "evol" and "inpt"), initialise the members to the class's defaults, apply the
//   attribute block (default constructor: setAttributes with the default block; chunk constructor:
//   applyAttributeChunk with a block holding the defaults), then set the port counts with
//   setOperatorPortCounts (which trims or fills the per-input scale and control-index vectors).
// - Attribute block: a plain little-endian record held as a member (a struct or a single value);
//   getAttributeBlock answers its address, getAttributeBlockSize its size. setAttributes(block or
//   null) copies a whole block when given one, then wraps every value into its range (wrapToRange /
//   wrapIntToRange, never clamping) and rebuilds the signal state at the owner's sample rate. It
//   must re-initialise primitives in place where it can: a parameter setter may run it on the audio
//   thread's behalf, so it must not allocate once the operator is active.
// - Parameters: override the getters/setters the class needs (the base answers the neutral values).
//   A setter refuses (QD_REJECTED) a bad index or a value outside minimum <= x < minimum + span,
//   otherwise stores the value into the block, calls setAttributes(getAttributeBlock()) and answers
//   QD_OK. Ranges live in file-scope constants.
// - Ports: getPortName answers a new QDString for known ports, an empty pointer otherwise.
//   setPortCount stays closed (false) unless the class has a variable input count.
// - render(inputCount, inputs, outputCount, outputs, n, execDesc): compute the output blocks from the
//   input blocks (never allocate, lock, log or throw; make per-block choices before the per-sample
//   loop), then call QDOperator::render with the same six arguments: that is the tap step.
//   Inputs are always valid blocks: an unrouted input reads the owner's zero block.
// - Control inputs: a QDControlValueTrack per mapped input, bound in setActive(true) with
//   bindControlTrack; each render calls track.advance() and ramps the gain from previous x scale to
//   current x scale (constant scale when the track has no source). reset clears the track values.
//   A control read once per block uses controlledFirstSample.
// - setActive(flag): prepare (true) or release (false) working state, then QDOperator::setActive.
//   Signal objects that exist only while active must leave render silent when inactive.
// - clone: a new object through the copy constructor; the copy owns its own primitives, buffers and
//   tracks (never shares them with the source).
// - Tests: tests/QDRenderLib/QDOpXxxTest.cpp; store/reload round trips and hand-made chunks with
//   QDOperatorTestUtils.h, whole voices (plan, feedback banks, zero block, notes, release) with
//   QDTestVoice, base behaviour with QDProbeOperator (all in tests/support).
//   Benchmarks: bench/QDRenderLib/QDOpXxxBench.cpp, items processed counted in samples.
#pragma once

#include "QDCallbackInfo.h"
#include "QDControlValue.h"
#include "QDControlValueTrack.h"
#include "QDList.h"
#include "QDNetNode.h"
#include "QDFRange.h"
#include "QDIRange.h"
#include "QDResult.h"
#include "QDRiffPacker.h"
#include "QDSmartPtr.h"
#include "QDString.h"
#include "QDVector.h"

#include <atomic>
#include <cstdint>

namespace quendra {

class QDNodeExecDesc;
class QDRenderEngineAttributes;

// Most inputs or outputs an operator can have (one listener list per port 0 to 15).
inline constexpr int32_t kQDMaxOperatorPorts = 16;

// Type codes of operator parameters (5 is not used).
enum QDParameterType : int32_t {
    QD_PARAMETER_NONE = 0,
    QD_PARAMETER_REAL = 1,
    QD_PARAMETER_INTEGER = 2,
    QD_PARAMETER_ENUMERATION = 3,
    QD_PARAMETER_BOOLEAN = 4,
    QD_PARAMETER_VALUE_ARRAY = 6,
    QD_PARAMETER_BREAKPOINTS = 7,
};

// Meter callback: (user, operator unique id, address of a double holding the block's peak, 0).
using QDMeterCallback = void (*)(void* user, int64_t operatorId, uint64_t levelAddress, uint64_t unused);
// Signal listener: (user, operator unique id, null, null, the port's sample block, sample count).
using QDSignalListenerCallback = void (*)(void* user, int64_t operatorId, const void* unused1, const void* unused2,
                                          const void* block, int32_t sampleCount);
using QDSignalListenerInfo = QDCallbackInfo<QDSignalListenerCallback>;

class QDOperator : public QDNetNode {
public:
    explicit QDOperator(QDRenderEngineAttributes* owner);
    // Restores unique id ("guid"), evolution flag ("evol"), input scales and control indices ("inpt").
    // Reading "attr" is the derived class's work (applyAttributeChunk).
    QDOperator(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk);
    QDOperator(const QDOperator& other);
    QDOperator& operator=(const QDOperator&) = delete;
    ~QDOperator() override;

    const char* getClassName() const override;
    void setActive(bool active) override; // stores the flag and clears the voice-released flag

    QDSmartPtr<QDString> getPortName(int32_t kind, int32_t index) const override;
    bool setPortCount(int32_t kind, int32_t count) override; // refused unless a class opens it

    virtual const char* getDisplayName() const;
    virtual const char* getDescription() const;
    virtual void setAttributes(const void* block);

    // Renders one block on the audio thread. The base performs the tap step; derived renders compute
    // their outputs and then call it with the same arguments.
    virtual void render(int32_t inputCount, const double* const* inputs, int32_t outputCount, double* const* outputs,
                        int32_t sampleCount, const QDNodeExecDesc* execDesc);
    // One voice's call of `render`: the operator and the arguments the voice's walk hands it.
    struct VoiceBlock {
        QDOperator* op;
        int32_t inputCount;
        const double* const* inputs;
        int32_t outputCount;
        double* const* outputs;
        const QDNodeExecDesc* execDesc;
    };
    // Renders the same operator of several voices of one patch (every block's `op` is of this class),
    // writing what each voice's own `render` would. The base renders them in turn; an operator whose
    // sample loop waits on its own previous sample overrides it to run two voices' loops as one.
    virtual void renderVoices(const VoiceBlock* blocks, int32_t voiceCount, int32_t sampleCount);
    // True for an operator whose render draws on something every voice shares (the process-wide random
    // generator): a voice holding one renders alone, so each voice's draws come in the order of its walk.
    virtual bool drawsOnSharedState() const { return false; }

    virtual void setControlValueTable(QDVector<QDControlValue*>* table);
    virtual void noteEvent(int32_t key, double velocity); // velocity <= 0 is a note-off
    virtual void setPitchControl(QDControlValue* pitch);
    virtual void startVoice(double velocity);
    virtual void releaseVoice();
    virtual bool isVoiceFinished();

    // The operator as an "op  " chunk: "clas", "attr", "guid", "ver ", "inpt".
    virtual QDSmartPtr<QDRiffPacker> writeRiff();

    // Parameter interface; the base answers the neutral values and refuses every setter.
    virtual int32_t getParameterCount() const;
    virtual bool canAddPort(int32_t kind) const;
    virtual const char* getParameterName(int32_t index) const;
    virtual const char* getParameterDescription(int32_t index) const;
    virtual int32_t getParameterType(int32_t index) const;
    virtual QDIRange getIntegerParameterRange(int32_t index) const;
    virtual QDFRange getRealParameterRange(int32_t index) const;
    virtual bool hasRealParameterDefault(int32_t index) const;
    virtual double getRealParameterDefault(int32_t index) const;
    virtual int32_t getEnumerationOptionCount(int32_t index) const;
    virtual int64_t getEnumerationOptionCode(int32_t index, int32_t option) const;
    virtual const char* getEnumerationOptionName(int32_t index, int32_t option) const;
    virtual int32_t getIntegerParameter(int32_t index) const;
    virtual double getRealParameter(int32_t index) const;
    virtual int32_t getEnumerationParameter(int32_t index) const;
    // Answers the number of points; the address of the x, y pairs goes through `points`.
    virtual int32_t getBreakpointParameter(int32_t index, const double** points) const;
    virtual int32_t getValueArrayParameter(int32_t index, const double** values) const;
    virtual bool getBooleanParameter(int32_t index) const;
    virtual QDResult setIntegerParameter(int32_t index, int32_t value);
    virtual QDResult setRealParameter(int32_t index, double value);
    virtual QDResult setEnumerationParameter(int32_t index, int32_t option);
    virtual QDResult setBreakpointParameter(int32_t index, int32_t count, const double* points);
    virtual QDResult setValueArrayParameter(int32_t index, int32_t count, const double* values);
    virtual QDResult setBooleanParameter(int32_t index, bool value);
    virtual bool isInputMappable(int32_t input) const;
    virtual void setSignalTapsEnabled(bool enabled);

    // Signal taps (the render engine changes them under its engine lock).
    QDResult addPortSignalListener(int32_t kind, int32_t index, QDMeterCallback callback, void* user);
    // Removes every port meter registered with that callback and user; answers how many went.
    int32_t removePortSignalListeners(QDMeterCallback callback, void* user);
    QDResult addOutputSignalListener(QDSignalListenerCallback callback, void* user);
    QDResult removeOutputSignalListener(QDSignalListenerCallback callback, void* user);
    bool areSignalTapsEnabled() const { return signalTapsEnabled_; }

    QDRenderEngineAttributes* getOwner() const { return owner_; }
    QDVector<QDControlValue*>* getControlValueTable() const { return controlValueTable_; }
    unsigned char getEvolutionFlag() const { return evolutionFlag_; }
    bool isVoiceReleased() const { return voiceReleased_; }
    // The busy guard of the standalone program (how it works: QDOperatorRenderStep.h). Switched on once,
    // by the program's entry point, before any operator renders; off, render steps never skip or wait.
    static void setBusyGuardEnabled(bool enabled);
    static bool isBusyGuardEnabled();
    // 0 disarmed, 1 armed and idle, 2 a render step is running.
    int32_t getBusyCounter() const { return busyCounter_.load(std::memory_order_acquire); }

    // The version number of the first "ver " child of an operator chunk
    // (major x 100000 + minor x 1000 + maintenance x 100): `missing` when there is none, and the
    // current format's 104000 (1.4.0.1) when it holds fewer than 16 bytes.
    static int32_t readStoredVersion(const QDSmartPtr<QDRiffPacker>& chunk, int32_t missing);

protected:
    // Sets the port counts as an operator's constructors do: outputs, then inputs (the per-input
    // vectors are trimmed or filled with 1.0 and -1), whatever the class's setPortCount answers.
    void setOperatorPortCounts(int32_t outputCount, int32_t inputCount);

    // Applies the first "attr" child of `chunk`: an empty or missing payload calls setAttributes(null);
    // otherwise the first min(payload, blockSize) bytes are copied over `defaults` (a block holding the
    // class's defaults, blockSize bytes) and setAttributes(defaults) is called. Extra bytes are ignored
    // and nothing past the payload is read.
    void applyAttributeChunk(const QDSmartPtr<QDRiffPacker>& chunk, void* defaults, int32_t blockSize);

    // Busy guard, for the threads that rebuild what a render step uses (never the rendering thread):
    // waits (1 ms steps, no time-out) until no render step runs and disarms; arm lets steps run again.
    void waitAndDisarm();
    void arm();

    // The control-value table entry named by `controlIndex`, or null (no table, index out of range).
    QDControlValue* controlValueAt(int32_t controlIndex) const;
    // Binds a track to the control value mapped onto `input` (getInputControlIndex), or null.
    void bindControlTrack(QDControlValueTrack& track, int32_t input) const;
    // The first sample of an input block times the mapped control value, when one is mapped.
    double controlledFirstSample(int32_t input, const double* block) const;

private:
    void tapPorts(int32_t portCount, const double* const* blocks, int32_t sampleCount,
                  const QDVector<QDVector<QDMeterCallback>>& meters, const QDVector<QDVector<void*>>& meterUsers,
                  const QDList<QDSignalListenerInfo>* lists);

    QDRenderEngineAttributes* owner_; // not owned; outlives the operator
    friend class QDOperatorRenderStep;
    std::atomic<int32_t> busyCounter_{0}; // render steps (audio thread) and the disarming threads
    unsigned char evolutionFlag_ = 0;
    bool voiceReleased_ = false;
    QDVector<QDVector<QDMeterCallback>> inputMeters_;
    QDVector<QDVector<void*>> inputMeterUsers_;
    QDVector<QDVector<QDMeterCallback>> outputMeters_;
    QDVector<QDVector<void*>> outputMeterUsers_;
    QDList<QDSignalListenerInfo> outputListeners_[kQDMaxOperatorPorts];
    QDList<QDSignalListenerInfo> inputListeners_[kQDMaxOperatorPorts];
    QDVector<QDControlValue*>* controlValueTable_ = nullptr; // not owned
    bool signalTapsEnabled_ = true;
    // Set by the first meter or listener added and never cleared: until then the tap step is skipped.
    bool tapped_ = false;
};

} // namespace quendra
