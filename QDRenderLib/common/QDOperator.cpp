/*
 * Supplies what operators share: loading and saving their settings as chunks, a counter that lets
 * destruction wait for a running render, taps on the port signals, and neutral answers for
 * parameters a class does not have. A derived constructor first lets the base read the id and
 * input settings, then applies its own attributes, sets its port counts and arms the counter. Its
 * render does its own work and ends in the base render, which serves the taps. Control values are
 * looked up through a table that belongs to someone else.
 */
#include "QDOperator.h"

#include "QDOperatorChunkIds.h"
#include "QDPcmAnalyzer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace quendra {

namespace {

// The version record this system writes: 1, 4, 0, 1.
constexpr int32_t kVersionRecord[4] = {1, 4, 0, 1};
// This is kVersionRecord put through the sum in readStoredVersion: 1 x 100000 + 4 x 1000 + 0 x
// 100. The fourth field does not count.
constexpr int32_t kCurrentVersionNumber = 104000;

QDSmartPtr<QDRiffPacker> makeDataChunk(uint32_t id, const void* data, int32_t length)
{
    return QDSmartPtr<QDRiffPacker>(new QDRiffPacker(id, data, length));
}

} // namespace

QDOperator::QDOperator(QDRenderEngineAttributes* owner_) : owner_(owner_) {}

// Reads only what belongs to the base. Attributes are left to the derived constructor, since a
// virtual call made from here would not reach the derived setAttributes. Whatever the chunk lacks
// keeps its default.
QDOperator::QDOperator(QDRenderEngineAttributes* owner_, const QDSmartPtr<QDRiffPacker>& chunk) : owner_(owner_)
{
    if (chunk.isEmpty())
        return;

    const QDSmartPtr<QDRiffPacker> guid = chunk->findChild(QDOperatorChunkIds::kGuid, 0);
    // The length is checked before the copy, so a payload that is too short is ignored; of a
    // longer one only the first 8 bytes count.
    if (!guid.isEmpty() && guid->getDataLength() >= 8) {
        int64_t id = 0;
        std::memcpy(&id, guid->getConstData(), sizeof id);
        setUniqueId(id);
    }

    const QDSmartPtr<QDRiffPacker> evol = chunk->findChild(QDOperatorChunkIds::kEvolution, 0);
    if (!evol.isEmpty() && evol->getDataLength() >= 1)
        evolutionFlag_ = *static_cast<const unsigned char*>(evol->getConstData());

    const QDSmartPtr<QDRiffPacker> inputs = chunk->findChild(QDOperatorChunkIds::kInputs, 0);
    if (inputs.isEmpty())
        return;
    // No class has more than 16 inputs; entries past them would be dropped by the port count anyway. The
    // k-th scale and the k-th map are found in one pass over the entries.
    int32_t scales = 0;
    int32_t maps = 0;
    for (int32_t i = 0; i < inputs->getChildCount(); ++i) {
        const QDRiffPacker& item = *inputs->childAt(i);
        if (item.getChunkId() == QDOperatorChunkIds::kInputScale) {
            // Scales and maps are numbered separately, so scale, map, scale, map and scale, scale,
            // map, map load alike. The number is taken before the length check, so an entry that
            // is too short still uses up its port and later ones do not shift.
            const int32_t k = scales++;
            if (k >= kQDMaxOperatorPorts || item.getDataLength() < 8)
                continue;
            double scale = 1.0;
            std::memcpy(&scale, item.getConstData(), sizeof scale);
            setInputScale(k, scale);
        } else if (item.getChunkId() == QDOperatorChunkIds::kControlMap) {
            const int32_t k = maps++;
            if (k >= kQDMaxOperatorPorts || item.getDataLength() < 4)
                continue;
            int32_t index = -1;
            std::memcpy(&index, item.getConstData(), sizeof index);
            setInputControlIndex(k, index);
        }
    }
}

// Written by hand because an atomic counter cannot be copied, so a new field has to be added here
// as well. A source that is not armed gives a copy that is not armed. The control table pointer is
// copied, so both operators read the same table.
QDOperator::QDOperator(const QDOperator& other)
    : QDNetNode(other),
      owner_(other.owner_),
      // A copy made while its source renders must not start out "rendering": nothing would bring it
      // back, and its destructor would wait for ever.
      busyCounter_(other.busyCounter_.load(std::memory_order_acquire) != 0 ? 1 : 0),
      evolutionFlag_(other.evolutionFlag_),
      voiceReleased_(other.voiceReleased_),
      inputMeters_(other.inputMeters_),
      inputMeterUsers_(other.inputMeterUsers_),
      outputMeters_(other.outputMeters_),
      outputMeterUsers_(other.outputMeterUsers_),
      controlValueTable_(other.controlValueTable_),
      signalTapsEnabled_(other.signalTapsEnabled_),
      tapped_(other.tapped_)
{
    for (int32_t i = 0; i < kQDMaxOperatorPorts; ++i) {
        outputListeners_[i] = other.outputListeners_[i];
        inputListeners_[i] = other.inputListeners_[i];
    }
}

// Does not wait for a render. A derived destructor must call waitAndDisarm itself, while its own
// members still exist.
QDOperator::~QDOperator() = default;

namespace {
// One flag for the whole process, not one per operator, and off until it is switched on.
std::atomic<bool> busyGuardEnabled{false};
}

void QDOperator::setBusyGuardEnabled(bool enabled) { busyGuardEnabled.store(enabled, std::memory_order_release); }

bool QDOperator::isBusyGuardEnabled() { return busyGuardEnabled.load(std::memory_order_acquire); }

// Counter values are 0 for disarmed, 1 for armed and idle, and anything else while a render step
// runs. This moves 1 to 0 in one atomic step, so no render can slip in between the check and the
// change. When already disarmed it returns at once, so a second call does no harm.
void QDOperator::waitAndDisarm()
{
    for (;;) {
        // Set again on each turn, because a failed exchange overwrites it with the value it found.
        int32_t expected = 1;
        if (busyCounter_.compare_exchange_strong(expected, 0, std::memory_order_acq_rel))
            return;
        if (expected == 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Belongs at the end of a derived constructor. The release store makes the finished setup visible
// to a thread that reads the counter with acquire.
void QDOperator::arm() { busyCounter_.store(1, std::memory_order_release); }

const char* QDOperator::getClassName() const { return "QDOperator"; }

// Clears the released mark when switching off as well as on, so a voice starts its next use
// unreleased.
void QDOperator::setActive(bool active)
{
    QDNetNode::setActive(active);
    voiceReleased_ = false;
}

QDSmartPtr<QDString> QDOperator::getPortName(int32_t, int32_t) const { return QDSmartPtr<QDString>(); }

// Refuses changes from outside. Derived classes fix their counts through setOperatorPortCounts,
// which goes past this override.
bool QDOperator::setPortCount(int32_t, int32_t) { return false; }

const char* QDOperator::getDisplayName() const { return "base-operator"; }

const char* QDOperator::getDescription() const { return "no description"; }

void QDOperator::setAttributes(const void*) {}

// Derived renders call this after filling their outputs, since it reads the output blocks as they
// are at that moment.
void QDOperator::render(int32_t inputCount, const double* const* inputs, int32_t outputCount, double* const* outputs,
                        int32_t sampleCount, const QDNodeExecDesc*)
{
    // An operator that was never given a meter or listener has nothing to tap.
    if (!signalTapsEnabled_ || !tapped_)
        return;
    tapPorts(inputCount, inputs, sampleCount, inputMeters_, inputMeterUsers_, inputListeners_);
    tapPorts(outputCount, outputs, sampleCount, outputMeters_, outputMeterUsers_, outputListeners_);
}

// Runs the voices one after another in array order, each through its own render and all with the
// same sample count.
void QDOperator::renderVoices(const VoiceBlock* blocks, int32_t voiceCount, int32_t sampleCount)
{
    for (int32_t v = 0; v < voiceCount; ++v) {
        const VoiceBlock& b = blocks[v];
        b.op->render(b.inputCount, b.inputs, b.outputCount, b.outputs, sampleCount, b.execDesc);
    }
}

void QDOperator::tapPorts(int32_t portCount, const double* const* blocks, int32_t sampleCount,
                          const QDVector<QDVector<QDMeterCallback>>& meters,
                          const QDVector<QDVector<void*>>& meterUsers, const QDList<QDSignalListenerInfo>* lists)
{
    // Meter slots can outlive a shrinking port count: never look past the blocks render was given.
    const int32_t ports = std::min({meters.size(), portCount, kQDMaxOperatorPorts});
    if (blocks == nullptr)
        return;
    const int64_t id = getUniqueId();
    for (int32_t i = 0; i < ports; ++i) {
        const double* block = blocks[i];
        const QDVector<QDMeterCallback>* callbacks = meters.itemPtrAt(i);
        const QDVector<void*>* users = meterUsers.itemPtrAt(i);
        const int32_t meterCount = callbacks != nullptr ? callbacks->size() : 0;
        // The peak is worked out once per port and only when a meter is attached. Without a block
        // the meters are still called, with level 0.
        double level = 0.0;
        if (meterCount > 0 && block != nullptr)
            level = QDPcmAnalyzer::peak(block, sampleCount);
        for (int32_t k = 0; k < meterCount; ++k) {
            const QDMeterCallback callback = *callbacks->itemPtrAt(k);
            void* const* user = users != nullptr ? users->itemPtrAt(k) : nullptr;
            // The level travels as the address of a local variable, so a callback must read it
            // before it returns and must not keep the address.
            if (callback != nullptr)
                callback(user != nullptr ? *user : nullptr, id, reinterpret_cast<uint64_t>(&level), 0);
        }
        for (const QDSignalListenerInfo& info : lists[i])
            if (info.callback != nullptr)
                info.callback(info.userData, id, nullptr, nullptr, block, sampleCount);
    }
}

// The table is not owned: it is never deleted here, so it must outlive its use by this operator or
// be replaced first.
void QDOperator::setControlValueTable(QDVector<QDControlValue*>* table) { controlValueTable_ = table; }

void QDOperator::noteEvent(int32_t, double) {}

void QDOperator::setPitchControl(QDControlValue*) {}

void QDOperator::startVoice(double) {}

void QDOperator::releaseVoice() { voiceReleased_ = true; }

// The base has no tail to play out, so it reports finished whether or not releaseVoice was called.
bool QDOperator::isVoiceFinished() { return true; }

// Builds the chunk that the loading constructor and applyAttributeChunk read back. The class id
// and attribute block come from virtual calls, so a derived class gets its own data saved without
// overriding this.
QDSmartPtr<QDRiffPacker> QDOperator::writeRiff()
{
    QDSmartPtr<QDRiffPacker> chunk(new QDRiffPacker(QDOperatorChunkIds::kOperator));

    const int32_t classId = static_cast<int32_t>(getClassId());
    chunk->addChild(makeDataChunk(QDOperatorChunkIds::kClass, &classId, sizeof classId));

    const int32_t blockSize = getAttributeBlockSize();
    const void* block = getAttributeBlock();
    // A class without an attribute block writes an empty chunk, which applyAttributeChunk treats
    // like a missing one.
    chunk->addChild(makeDataChunk(QDOperatorChunkIds::kAttributes, block, block != nullptr ? blockSize : 0));

    const int64_t id = getUniqueId();
    chunk->addChild(makeDataChunk(QDOperatorChunkIds::kGuid, &id, sizeof id));
    chunk->addChild(makeDataChunk(QDOperatorChunkIds::kVersion, kVersionRecord, sizeof kVersionRecord));

    QDSmartPtr<QDRiffPacker> inputs(new QDRiffPacker(QDOperatorChunkIds::kInputs));
    const int32_t inputCount = getPortCount(QD_PORT_INPUT);
    // Each input adds two children, a scale and a control map.
    inputs->reserveChildren(2 * inputCount);
    // Every port is written, even one with default settings, because loading finds the port by
    // counting entries and a gap would shift those after it.
    for (int32_t i = 0; i < inputCount; ++i) {
        const double scale = getInputScale(i);
        const int32_t controlIndex = getInputControlIndex(i);
        inputs->addChild(makeDataChunk(QDOperatorChunkIds::kInputScale, &scale, sizeof scale));
        inputs->addChild(makeDataChunk(QDOperatorChunkIds::kControlMap, &controlIndex, sizeof controlIndex));
    }
    chunk->addChild(inputs);
    return chunk;
}

// Gives the stored version as one comparable number. The caller chooses the answer for a chunk
// without a version record, while a record that is too short counts as the current version.
int32_t QDOperator::readStoredVersion(const QDSmartPtr<QDRiffPacker>& chunk, int32_t missing)
{
    if (chunk.isEmpty())
        return missing;
    const QDSmartPtr<QDRiffPacker> version = chunk->findChild(QDOperatorChunkIds::kVersion, 0);
    if (version.isEmpty())
        return missing;
    if (version->getDataLength() < 16)
        return kCurrentVersionNumber;
    int32_t record[4];
    std::memcpy(record, version->getConstData(), sizeof record);
    // A record of 1, 3, 2 gives 103200. The sum is done in 64 bits because large stored fields
    // would overflow 32, and the way back through unsigned types keeps the low 32 bits.
    const int64_t number = int64_t{record[0]} * 100000 + int64_t{record[1]} * 1000 + int64_t{record[2]} * 100;
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(number)));
}

// From here on come the answers of a class without parameters: queries return neutral values and
// setters refuse. A class with parameters overrides those that apply to its types.
int32_t QDOperator::getParameterCount() const { return 0; }
bool QDOperator::canAddPort(int32_t) const { return false; }
const char* QDOperator::getParameterName(int32_t) const { return nullptr; }
const char* QDOperator::getParameterDescription(int32_t) const { return nullptr; }
int32_t QDOperator::getParameterType(int32_t) const { return QD_PARAMETER_NONE; }
QDIRange QDOperator::getIntegerParameterRange(int32_t) const { return QDIRange(0, 0, true); }
QDFRange QDOperator::getRealParameterRange(int32_t) const { return QDFRange(0.0, 0.0); }
bool QDOperator::hasRealParameterDefault(int32_t) const { return false; }
double QDOperator::getRealParameterDefault(int32_t) const { return -1.0; }
int32_t QDOperator::getEnumerationOptionCount(int32_t) const { return -1; }
int64_t QDOperator::getEnumerationOptionCode(int32_t, int32_t) const { return 0; }
const char* QDOperator::getEnumerationOptionName(int32_t, int32_t) const { return nullptr; }
int32_t QDOperator::getIntegerParameter(int32_t) const { return 0; }
double QDOperator::getRealParameter(int32_t) const { return 0.0; }
int32_t QDOperator::getEnumerationParameter(int32_t) const { return 0; }

int32_t QDOperator::getBreakpointParameter(int32_t, const double** points) const
{
    // Clearing the caller's pointer keeps it from using an old array along with the count of 0.
    if (points != nullptr)
        *points = nullptr;
    return 0;
}

int32_t QDOperator::getValueArrayParameter(int32_t, const double** values) const
{
    if (values != nullptr)
        *values = nullptr;
    return 0;
}

bool QDOperator::getBooleanParameter(int32_t) const { return false; }
QDResult QDOperator::setIntegerParameter(int32_t, int32_t) { return QD_REJECTED; }
QDResult QDOperator::setRealParameter(int32_t, double) { return QD_REJECTED; }
QDResult QDOperator::setEnumerationParameter(int32_t, int32_t) { return QD_REJECTED; }
QDResult QDOperator::setBreakpointParameter(int32_t, int32_t, const double*) { return QD_REJECTED; }
QDResult QDOperator::setValueArrayParameter(int32_t, int32_t, const double*) { return QD_REJECTED; }
QDResult QDOperator::setBooleanParameter(int32_t, bool) { return QD_REJECTED; }
bool QDOperator::isInputMappable(int32_t) const { return false; }

// Only pauses the taps. Registered meters and listeners stay and are served again once this is
// switched back on.
void QDOperator::setSignalTapsEnabled(bool enabled) { signalTapsEnabled_ = enabled; }

// Attaches a meter to one port. A callback can be on a port only once: adding it with user A and
// then with user B leaves just B, moved to the end.
QDResult QDOperator::addPortSignalListener(int32_t kind, int32_t index, QDMeterCallback callback, void* user)
{
    if (kind != QD_PORT_INPUT && kind != QD_PORT_OUTPUT)
        return QD_OUT_OF_RANGE;
    // The index must lie within the operator's real port count and also within the fixed limit
    // that the per-port arrays are sized for.
    if (index < 0 || index >= getPortCount(kind) || index >= kQDMaxOperatorPorts)
        return QD_OUT_OF_RANGE;
    QDVector<QDVector<QDMeterCallback>>& meters = kind == QD_PORT_INPUT ? inputMeters_ : outputMeters_;
    QDVector<QDVector<void*>>& users = kind == QD_PORT_INPUT ? inputMeterUsers_ : outputMeterUsers_;
    // Slots are created up to the requested port, so a meter on port 3 leaves empty slots for
    // lower ports that had none.
    if (meters.size() <= index)
        meters.setSize(index + 1);
    if (users.size() <= index)
        users.setSize(index + 1);
    // Taken only after both outer vectors have grown, because growing may move their elements.
    QDVector<QDMeterCallback>& portMeters = *meters.itemPtrAt(index);
    QDVector<void*>& portUsers = *users.itemPtrAt(index);
    const int32_t present = portMeters.indexOf(callback);
    if (present >= 0) {
        // Callbacks and users are parallel vectors, so each removal or append must be done on both
        // at the same index.
        portMeters.removeAt(present);
        portUsers.removeAt(present);
    }
    portMeters.append(callback);
    portUsers.append(user);
    // The removal methods do not clear this mark, so render goes on visiting the ports after the
    // last meter has gone.
    tapped_ = true;
    return QD_OK;
}

// Takes the meter off all input and output ports and returns how many entries went. Here both
// callback and user must match, whereas adding compares the callback alone.
int32_t QDOperator::removePortSignalListeners(QDMeterCallback callback, void* user)
{
    int32_t removed = 0;
    for (const int32_t kind : {QD_PORT_INPUT, QD_PORT_OUTPUT}) {
        QDVector<QDVector<QDMeterCallback>>& meters = kind == QD_PORT_INPUT ? inputMeters_ : outputMeters_;
        QDVector<QDVector<void*>>& users = kind == QD_PORT_INPUT ? inputMeterUsers_ : outputMeterUsers_;
        for (int32_t port = 0; port < meters.size() && port < users.size(); ++port) {
            QDVector<QDMeterCallback>& portMeters = *meters.itemPtrAt(port);
            QDVector<void*>& portUsers = *users.itemPtrAt(port);
            // Runs backwards so that a removal shifts only entries already checked.
            for (int32_t k = std::min(portMeters.size(), portUsers.size()) - 1; k >= 0; --k) {
                if (*portMeters.itemPtrAt(k) == callback && *portUsers.itemPtrAt(k) == user) {
                    portMeters.removeAt(k);
                    portUsers.removeAt(k);
                    ++removed;
                }
            }
        }
    }
    return removed;
}

// Listeners attach to output 0 only. There is no check for duplicates, so adding the same pair
// twice stores two entries, and each removal takes away one.
QDResult QDOperator::addOutputSignalListener(QDSignalListenerCallback callback, void* user)
{
    if (getPortCount(QD_PORT_OUTPUT) <= 0)
        return QD_OUT_OF_RANGE;
    QDSignalListenerInfo info;
    info.callback = callback;
    info.userData = user;
    outputListeners_[0].append(info);
    tapped_ = true;
    return QD_OK;
}

QDResult QDOperator::removeOutputSignalListener(QDSignalListenerCallback callback, void* user)
{
    if (getPortCount(QD_PORT_OUTPUT) <= 0)
        return QD_OUT_OF_RANGE;
    QDSignalListenerInfo info;
    info.callback = callback;
    info.userData = user;
    const int32_t at = outputListeners_[0].indexOf(info);
    if (at < 0)
        return QD_NOT_FOUND;
    outputListeners_[0].removeAt(at);
    return QD_OK;
}

// Outputs come first in the argument list. The calls name QDNetNode because the override in this
// class would refuse them.
void QDOperator::setOperatorPortCounts(int32_t outputCount, int32_t inputCount)
{
    QDNetNode::setPortCount(QD_PORT_OUTPUT, outputCount);
    QDNetNode::setPortCount(QD_PORT_INPUT, inputCount);
}

// Lays the stored bytes over the caller's defaults and applies the result: 24 stored bytes for a
// 40-byte block leave the last 16 at their defaults, and surplus bytes are dropped. With nothing
// stored the defaults go unused and setAttributes gets null, so each class must accept that. Call
// it from the derived constructor, where the virtual call reaches that class.
void QDOperator::applyAttributeChunk(const QDSmartPtr<QDRiffPacker>& chunk, void* defaults, int32_t blockSize)
{
    QDSmartPtr<QDRiffPacker> attr;
    if (!chunk.isEmpty())
        attr = chunk->findChild(QDOperatorChunkIds::kAttributes, 0);
    const int32_t length = attr.isEmpty() ? 0 : attr->getDataLength();
    if (length <= 0 || defaults == nullptr || blockSize <= 0) {
        setAttributes(nullptr);
        return;
    }
    std::memcpy(defaults, attr->getConstData(), static_cast<size_t>(std::min(length, blockSize)));
    setAttributes(defaults);
}

// Null means that no control applies: there is no table, or the index is negative or past its end.
// Callers have to check for it.
QDControlValue* QDOperator::controlValueAt(int32_t controlIndex) const
{
    if (controlValueTable_ == nullptr || controlIndex < 0 || controlIndex >= controlValueTable_->size())
        return nullptr;
    return controlValueTable_->itemAt(controlIndex);
}

// The source becomes null when the input has no control, which also replaces any earlier binding.
void QDOperator::bindControlTrack(QDControlValueTrack& track, int32_t input) const
{
    track.source = controlValueAt(getInputControlIndex(input));
}

double QDOperator::controlledFirstSample(int32_t input, const double* block) const
{
    double sample = block[0];
    if (const QDControlValue* control = controlValueAt(getInputControlIndex(input)))
        sample *= control->getCurrentValue();
    return sample;
}

} // namespace quendra
