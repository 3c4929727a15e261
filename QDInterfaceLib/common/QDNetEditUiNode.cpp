/*
 * Keeps one operator's box in the patch view: geometry, port counts, type names, meter flags and
 * per-input display data. Layout and meter flags come from a stored chunk through fromRiff, while
 * type, counts, scales and size come from the live patch through updateFromAccessor. A node fresh
 * from a chunk has zero ports, so its meter flags stay hidden, and writeRiff leaves them out,
 * until updateFromAccessor or setPortCounts supplies counts. Port geometry and hit testing are
 * computed on demand from position, size and those counts, so they follow each change.
 */
#include "QDNetEditUiNode.h"

#include "QDPatchAccessorProxy.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quendra {

namespace {

struct TypeNames {
    const char* shortName;
    const char* longName;
};

// Indexed by type minus kFirstType, so the order is the mapping: type 7 (kOutputType) lands on
// entry 5, "Out". Adding a type means appending here and raising kLastType together, because
// knownType is the only bounds check.
constexpr TypeNames kTypeNames[] = {
    {"ADSR Env", "ADSR Envelope"},
    {"Const", "Constant Value"},
    {"Delay", "Signal Delay"},
    {"MidiKeyIn", "Midi Key Input"},
    {"Osc", "Oscillator"},
    {"Out", "Signal Output"},
    {"*", "Signal Product"},
    {"Sig Shaper", "Signal Distortion Shaper"},
    {"+", "Signal Summation"},
    {"Wire", "Wire"},
    {"In", "Signal Input"},
    {"Env Follower", "Envelope Follower"},
    {"Pitch Tracker", "Signal Pitch Tracker"},
    {"Biquad", "IIR Biquad Filter"},
    {"Exp-Env", "Exponential Envelope"},
    {"Sampler", "Signal Sampler"},
    {"Noise", "Random Noise Source"},
    {"Tweaker", "Tweaker"},
    {"Value Sequence", "Multi-Stage Value Sequencer"},
    {"Time Sequence", "Multi-Stage Time Interval Sequencer"},
    {"Sample Hold", "Triggered Sampled Capture and Hold"},
    {"PWM", "Pulse Width Modulator"},
    {"Router", "Signal Router"},
    {"Sound Color", "Vocal sound color filter"},
    {"Gate", "A/B Signal Gate"},
    {"Smoother", "Low-pass Signal Smoother"},
};

constexpr float kNodeWidth = 0.4f;
constexpr double kNodeHeight = 0.25;

bool knownType(int32_t type) { return type >= QDNetEditUiNode::kFirstType && type <= QDNetEditUiNode::kLastType; }

// The array type demands exactly four characters plus the terminator, which is why shorter ids are
// padded with a space, as in "pos ".
QDSmartPtr<QDRiffPacker> dataChunk(const char (&id)[5], const void* data, int32_t length)
{
    return QDSmartPtr<QDRiffPacker>(new QDRiffPacker(QDRiffPacker::fourCC(id), data, length));
}

// The first child with the id when it holds at least `length` bytes, else null.
const uint8_t* childData(const QDRiffPacker& chunk, const char (&id)[5], int32_t length)
{
    const QDSmartPtr<QDRiffPacker> child = chunk.findChild(QDRiffPacker::fourCC(id));
    if (!child || child->getDataLength() < length)
        return nullptr;
    return child->getConstData();
}

// Three doubles; false (the point untouched) unless all are finite.
bool readTriple(const uint8_t* bytes, QD3Point& point)
{
    double v[3];
    // Copied rather than cast, since chunk bytes need not be aligned for doubles.
    std::memcpy(v, bytes, sizeof v);
    if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2]))
        return false;
    point = {v[0], v[1], v[2]};
    return true;
}

void readFlags(const QDRiffPacker& chunk, const char (&id)[5], QDVector<unsigned char>& flags)
{
    const uint32_t fourCC = QDRiffPacker::fourCC(id);
    const int32_t count = chunk.countChildren(fourCC);
    for (int32_t i = 0; i < count; ++i) {
        const QDSmartPtr<QDRiffPacker> child = chunk.findChild(fourCC, i);
        // An empty child still takes its slot as off; skipping it would shift the flags of all
        // later ports.
        const unsigned char on = child->getDataLength() >= 1 && child->getConstData()[0] != 0 ? 1 : 0;
        flags.setItem(i, on);
    }
}

} // namespace

QDNetEditUiNode::QDNetEditUiNode(QDPatchDisplayComponent* owner, int64_t rendererId, int64_t operatorId)
    : QDNetEditUiObject(owner), rendererId_(rendererId), operatorId_(operatorId)
{
    // These defaults match what the getters answer for an index with no entry: no meter, scale
    // 1.0, control -1.
    inputMeters_.setDefaultItem(0);
    outputMeters_.setDefaultItem(0);
    inputScales_.setDefaultItem(1.0);
    inputControls_.setDefaultItem(-1);
}

QDSmartPtr<QDNetEditUiNode> QDNetEditUiNode::fromRiff(QDPatchDisplayComponent* owner, int64_t rendererId,
                                                      const QDSmartPtr<QDRiffPacker>& chunk)
{
    if (!chunk)
        return {};
    const uint8_t* guid = childData(*chunk, "guid", 8);
    const uint8_t* pos = childData(*chunk, "pos ", 24);
    const uint8_t* dim = childData(*chunk, "dim ", 24);
    if (!guid || !pos || !dim)
        return {};
    int64_t operatorId = 0;
    std::memcpy(&operatorId, guid, sizeof operatorId);
    QDSmartPtr<QDNetEditUiNode> node(new QDNetEditUiNode(owner, rendererId, operatorId));
    QD3Point point;
    // A rejected triple leaves the point as it was, so the setter is called only on success;
    // otherwise a bad "dim " would receive the position's values.
    if (readTriple(pos, point))
        node->setPosition(point);
    if (readTriple(dim, point))
        node->setSize(point);
    if (const uint8_t* selected = childData(*chunk, "selt", 1))
        node->setSelected(selected[0] != 0);
    readFlags(*chunk, "imet", node->inputMeters_);
    readFlags(*chunk, "omet", node->outputMeters_);
    return node;
}

bool QDNetEditUiNode::updateFromAccessor(const QDPatchAccessorProxy* accessor, bool& changed)
{
    changed = false;
    bool ok = true;
    int32_t type = kUnknownType;
    // An unknown type counts as a failed lookup even when the call succeeds. While the failure
    // lasts, each refresh reports a change, even if nothing differs from the previous one.
    if (!accessor || accessor->getOperatorType(operatorId_, &type) != QD_OK || type == kUnknownType) {
        ok = false;
        changed = true;
    } else if (type != type_) {
        changed = true;
    }
    type_ = type;
    // A type beyond the table, such as 28, is shown as "Error" but does not by itself make the
    // refresh fail.
    if (knownType(type_)) {
        shortName_ = kTypeNames[type_ - kFirstType].shortName;
        longName_ = kTypeNames[type_ - kFirstType].longName;
    } else {
        shortName_ = "Error";
    }

    for (const int32_t kind : {kInputPort, kOutputPort}) {
        int32_t& stored = kind == kInputPort ? inputCount_ : outputCount_;
        int32_t count = 0;
        const QDResult answer = accessor ? accessor->getPortCount(operatorId_, kind, &count) : QD_NOT_READY;
        if (answer == QD_OK && count >= 0) {
            if (count != stored)
                changed = true;
            stored = count;
        } else {
            // -1 marks an operator the patch does not know; other failures, a missing accessor
            // included, give 0. Both values keep the input loop below from running.
            stored = answer == QD_UNKNOWN_ID ? -1 : 0;
            ok = false;
            changed = true;
        }
    }

    inputScales_.clear();
    inputControls_.clear();
    for (int32_t i = 0; i < inputCount_; ++i) {
        double scale = 1.0;
        int32_t control = -1;
        // The accessor can be used unchecked here: without one, inputCount_ was set to 0 above and
        // the loop body is never reached. A failed scale or control lookup falls back to its
        // default and does not affect the result.
        if (accessor->getInputScale(operatorId_, i, &scale) != QD_OK)
            scale = 1.0;
        if (accessor->getInputControlIndex(operatorId_, i, &control) != QD_OK)
            control = -1;
        inputScales_.append(scale);
        inputControls_.append(control);
    }
    // Replaces the size read from the layout chunk, so a stored "dim " lasts only until the first
    // refresh.
    setSize(sizeForPortCount(std::max(inputCount_, outputCount_)));
    return ok;
}

QDSmartPtr<QDRiffPacker> QDNetEditUiNode::writeRiff() const
{
    QDSmartPtr<QDRiffPacker> node(new QDRiffPacker(QDRiffPacker::fourCC("node")));
    const QD3Point position = getPosition();
    const QD3Point size = getSize();
    const double pos[3] = {position.x, position.y, position.z};
    const double dim[3] = {size.x, size.y, size.z};
    const unsigned char selected = isSelected() ? 1 : 0;
    node->addChild(dataChunk("pos ", pos, sizeof pos));
    node->addChild(dataChunk("dim ", dim, sizeof dim));
    node->addChild(dataChunk("selt", &selected, 1));
    node->addChild(dataChunk("guid", &operatorId_, sizeof operatorId_));
    // One chunk is written per port, even when its meter is off, because readFlags recovers the
    // port index from the chunk's place in the sequence.
    for (int32_t i = 0; i < inputCount_; ++i) {
        const unsigned char on = hasPortMeter(kInputPort, i) ? 1 : 0;
        node->addChild(dataChunk("imet", &on, 1));
    }
    for (int32_t i = 0; i < outputCount_; ++i) {
        const unsigned char on = hasPortMeter(kOutputPort, i) ? 1 : 0;
        node->addChild(dataChunk("omet", &on, 1));
    }
    return node;
}

int32_t QDNetEditUiNode::getPortCount(int32_t kind) const
{
    if (kind == kInputPort)
        return inputCount_;
    if (kind == kOutputPort)
        return outputCount_;
    return 0;
}

QD3Point QDNetEditUiNode::getPortSize(int32_t kind) const
{
    const int32_t count = getPortCount(kind);
    if (count <= 0)
        return {-1.0, -1.0, -1.0};
    const QD3Point size = getSize();
    return {size.x / 8.0, size.y / count, 0.0};
}

QD3Point QDNetEditUiNode::getPortPosition(int32_t kind, int32_t index) const
{
    const int32_t count = getPortCount(kind);
    if (count <= 0)
        return {-1.0, -1.0, -1.0};
    const QD3Point position = getPosition();
    const QD3Point size = getSize();
    const double left = position.x - size.x / 2.0;
    const double top = position.y - size.y / 2.0;
    const double x = kind == kInputPort ? left + 7.0 * size.x / 8.0 : left;
    return {x, top + index * size.y / count, 0.0};
}

// The outer eighths of the width are the port columns, matching getPortPosition; the middle hits
// nothing. On false, kind and index are left untouched.
bool QDNetEditUiNode::hitTestPort(const QD3Point& point, int32_t& kind, int32_t& index) const
{
    if (!hitTest(point.x, point.y, point.z, 0.0))
        return false;
    const QD3Point position = getPosition();
    const QD3Point size = getSize();
    const double left = position.x - size.x / 2.0;
    const double top = position.y - size.y / 2.0;
    const auto slot = [&](int32_t count) {
        // With height 0.45 and three ports a band is 0.15 high, so a point 0.2 below the top gives
        // 1.33 and port 1. The bottom edge gives 3, which the outer clamp turns into port 2. A
        // zero height can yield NaN, taken as 0, and clamping before the cast keeps the value
        // within int32_t.
        double band = (point.y - top) / (size.y / count);
        if (!std::isfinite(band))
            band = 0.0;
        return std::clamp(static_cast<int32_t>(std::clamp(band, 0.0, static_cast<double>(count))), 0, count - 1);
    };
    if (point.x <= left + size.x * 0.125) {
        if (outputCount_ <= 0)
            return false;
        kind = kOutputPort;
        index = slot(outputCount_);
        return true;
    }
    if (point.x >= left + size.x * 0.875 && inputCount_ > 0) {
        kind = kInputPort;
        index = slot(inputCount_);
        return true;
    }
    return false;
}

bool QDNetEditUiNode::hasPortMeter(int32_t kind, int32_t index) const
{
    if (index < 0 || index >= getPortCount(kind))
        return false;
    // Other kinds have count 0 and have already returned, so anything but input means output here.
    // The flag list may be shorter than the port count; missing entries read as off.
    const QDVector<unsigned char>& flags = kind == kInputPort ? inputMeters_ : outputMeters_;
    return index < flags.size() && flags.itemAt(index) != 0;
}

bool QDNetEditUiNode::setPortMeter(int32_t kind, int32_t index, bool on)
{
    if (index < 0 || index >= getPortCount(kind))
        return false;
    QDVector<unsigned char>& flags = kind == kInputPort ? inputMeters_ : outputMeters_;
    flags.setItem(index, on ? 1 : 0);
    return true;
}

void QDNetEditUiNode::clearPortMeters()
{
    inputMeters_.clear();
    outputMeters_.clear();
}

int32_t QDNetEditUiNode::getInputControlMapIndex(int32_t index) const
{
    return index >= 0 && index < inputControls_.size() ? inputControls_.itemAt(index) : -1;
}

double QDNetEditUiNode::getInputScale(int32_t index) const
{
    return index >= 0 && index < inputScales_.size() ? inputScales_.itemAt(index) : 1.0;
}

// Touches only the counts: size, scales and control indices stay as they were, and the getters
// give their defaults for inputs without an entry.
void QDNetEditUiNode::setPortCounts(int32_t inputs, int32_t outputs)
{
    inputCount_ = std::max(inputs, -1);
    outputCount_ = std::max(outputs, -1);
}

QD3Point QDNetEditUiNode::defaultSize() { return {static_cast<double>(kNodeWidth), kNodeHeight, 0.0}; }

QD3Point QDNetEditUiNode::sizeForPortCount(int32_t ports)
{
    if (ports < 2)
        return defaultSize();
    // Each port after the first adds 0.1 to the height: two ports give 0.35, three give 0.45.
    const float height = static_cast<float>(ports - 1) * 0.1f + 0.25f;
    return {static_cast<double>(kNodeWidth), static_cast<double>(height), 0.0};
}

const char* QDNetEditUiNode::shortNameOfType(int32_t type)
{
    return knownType(type) ? kTypeNames[type - kFirstType].shortName : "Error";
}

const char* QDNetEditUiNode::longNameOfType(int32_t type)
{
    return knownType(type) ? kTypeNames[type - kFirstType].longName : "";
}

} // namespace quendra
